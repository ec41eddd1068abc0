#pragma once

#include <QDialog>
#include <QSharedPointer>

class QCustomPlot;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class TavoSettings;

// The shape of one LED pulse of a wireless headstage: rise, plateau and fall times, whose sum
// (the active time) must be positive and shorter than the pulse period. Every change goes into
// the settings page's record at once, with a preview of one period; OK keeps the edits, and
// Cancel, Escape or the window's close button put back what the record held when the dialog was
// given it.
class TavoSmoothingEdgeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TavoSmoothingEdgeDialog(QWidget* parent = nullptr);
    ~TavoSmoothingEdgeDialog() override;

    // Edits this record (shared with the settings page, not copied).
    void setSettings(QSharedPointer<TavoSettings> settings);
    bool isEdgeTimingValid() const;
    // The five points of one period (time in s, level 0 or 1).
    QVector<QPointF> pulseShape() const;

public slots:
    // Every way of leaving without OK restores the record.
    void reject() override;

private slots:
    void onRisingTimeChanged(int timeMs);
    void onPlateauTimeChanged(double timeMs);
    void onFallingTimeChanged(int timeMs);
    void onAcceptClicked(bool invalidClick = false);
    void onCancelClicked(bool invalidClick = false);

private:
    void buildForm();
    void initPlot();
    int activeTime() const;
    void updateActiveTime();
    void updatePreview();

    QSharedPointer<TavoSettings> mSettings;
    int mSavedPlateauMs = 0;
    int mSavedRisingEdgeMs = 0;
    int mSavedFallingEdgeMs = 0;

    QGridLayout* mGrid = nullptr;
    QSpinBox* sb_risingTime = nullptr;
    QSpinBox* sb_fallingTime = nullptr;
    QDoubleSpinBox* sb_plateauTime = nullptr;
    QSpinBox* sb_timeON = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QCustomPlot* plot = nullptr;
    QLabel* lb_error = nullptr;
    QPushButton* pb_ok = nullptr;
    QPushButton* pb_cancel = nullptr;
};
