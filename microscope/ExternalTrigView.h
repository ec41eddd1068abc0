#pragma once

#include <QWidget>

#include "common/HasAccessToQtAwesome.h"
#include "microscope/ExternalTrigModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

// Starts and stops an acquisition on an external trigger, in normal mode (a number of frames
// per trigger) or gated mode (frames while the trigger input is high).
class ExternalTrigView : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit ExternalTrigView(QWidget* parent = nullptr);

    ExternalTrigModel* getModel() { return &mModel; }
    bool isGated() const { return mIsGated; }

signals:
    void startExternalTrig();
    void stopExternalTrig();
    void closing();
    void setFilenameClicked();

public slots:
    void setFilename(QString filename);
    void on_gatedModeCheckBox_clicked(bool enable);
    void nbPointChanged(int value);
    void startClicked(bool toggled);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    ExternalTrigModel mModel;
    QString mNormalModeText;
    QString mGatedModeText;
    bool mIsGated = false;
    QCheckBox* gatedModeCheckBox;
    QLabel* lb_mode;
    QWidget* w_gated;
    QLabel* lb_nbPoints;
    QSpinBox* sb_nbPoints;
    QLineEdit* le_filename;
    QProgressBar* progressBar;
    QPushButton* pb_start;
};
