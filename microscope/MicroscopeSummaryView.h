#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class MicroscopeSummaryView;
}

// The microscope's box in an overview of all instruments: exposure, frame rate, first
// sensor's gain, capture status, and a Record box that arms recording.
class MicroscopeSummaryView : public QWidget
{
    Q_OBJECT

public:
    explicit MicroscopeSummaryView(QWidget* parent = nullptr);
    ~MicroscopeSummaryView() override;

signals:
    void recordToggled(bool value);

public slots:
    void setExposure(QString value);
    void setFps(QString value);
    void setGain(QString value);
    void setStatus(QString value);

private:
    Ui::MicroscopeSummaryView* ui;
};
