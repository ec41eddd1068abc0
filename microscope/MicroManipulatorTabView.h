#pragma once

#include <QVariant>
#include <QWidget>

#include "microscope/MicroManipulatorTypes.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

// The stage panel: target, speed and acceleration mode in, position and state out.
// Passive: it emits what the user asks for and shows what it is told.
class MicroManipulatorTabView : public QWidget
{
    Q_OBJECT

public:
    explicit MicroManipulatorTabView(QWidget* parent = nullptr);

public slots:
    void updateValue(microman::MicroManStat key, QVariant newValue);

signals:
    void valueChangedSignal(microman::MicroManStat key, QVariant value);
    void requestValueSignal(microman::MicroManStat key);

private slots:
    void on_sb_targetpos_valueChanged(double value);
    void on_sb_speed_valueChanged(double value);
    void on_cb_accmode_currentIndexChanged(QString text);
    void on_pb_start_clicked();
    void on_pb_stop_clicked();
    void on_pb_setzero_clicked();
    void on_pb_halt_clicked();
    void on_pb_retabszero_clicked();

private:
    QDoubleSpinBox* sb_targetpos;
    QDoubleSpinBox* sb_speed;
    QComboBox* cb_accmode;
    QLabel* lb_identification;
    QLabel* lb_position;
    QLabel* lb_relativeposition;
    QLabel* lb_zerooffset;
    QLabel* lb_velocity;
    QLabel* lb_motionstate;
    QLabel* lb_errorcode;
    double mZeroOffset = 0.0;
};
