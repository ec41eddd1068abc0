#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;

// The panel that stands for one behaviour camera on the summary tab: exposure, frame rate,
// gain and capture status as texts, and the box that marks the camera for recording.
class CameraSummaryView : public QWidget
{
    Q_OBJECT

public:
    explicit CameraSummaryView(QWidget* parent = nullptr);

signals:
    void recordToggled(bool value);

public slots:
    void setExposure(QString value);
    void setFps(QString value);
    void setGain(QString value);
    void setStatus(QString value);

private:
    QLabel* lb_exposure = nullptr;
    QLabel* lb_fps = nullptr;
    QLabel* lb_gain = nullptr;
    QLabel* lb_status = nullptr;
    QCheckBox* cb_record = nullptr;
};
