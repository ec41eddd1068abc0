#pragma once

#include <QDialog>
#include <QSharedPointer>

#include "consoledevices/TimeSeriesProperties.h"

class QPushButton;
class QSpinBox;

// The time-series dialog: how many series, how long each records, the pause between them.
// "Launch" hands the settings on and starts the run; the same button stops it.
class TimeSeries : public QDialog
{
    Q_OBJECT

public:
    explicit TimeSeries(QWidget* parent = nullptr);

    QSharedPointer<TimeSeriesProperties> getTimeSeriesProperties() const { return mProperties; }
    bool isRunning() const { return mRunning; }

public slots:
    // Starts (emits the settings, then sendStartTimeSeries(true)) or stops a run.
    void onLaunchClicked();

signals:
    void sendTimeSeriesProperties(QSharedPointer<TimeSeriesProperties> timeSeriesProp);
    void sendStartTimeSeries(bool isStarted);

private:
    QSharedPointer<TimeSeriesProperties> mProperties;
    QSpinBox* mSeries = nullptr;
    QSpinBox* mTimeOn = nullptr;
    QSpinBox* mDelay = nullptr;
    QPushButton* mLaunch = nullptr;
    bool mRunning = false;
};
