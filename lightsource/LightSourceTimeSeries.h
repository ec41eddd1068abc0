#pragma once

#include <QDialog>
#include <QSharedPointer>
#include <QTime>

#include "common/HasAccessToQtAwesome.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class StopWatchTimer;

// Parameters and progress of a timed series.
struct TimeSeriesState
{
    qint32 delayBetweenSeriesMs = 0;
    qint32 nbOfSeries = 1;
    qint32 timeOnMs = 1000;
    qint32 seriesDone = 0;
    bool isOn = false;
    bool isInvalid = false;
};

// The non-modal "Time Series" window: switches every channel of the tab on and off a number of
// times. It sends nothing to the box itself; its owner follows sendTimeSeriesState.
class LightSourceTimeSeries : public QDialog, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit LightSourceTimeSeries(QWidget* parent = nullptr);
    ~LightSourceTimeSeries() override;

    TimeSeriesState state() const { return *mState; }
    bool isRunning() const;
    // Ends a running series at once (safety stops): the owner hears false.
    void stopSeries();

signals:
    void sendTimeSeriesState(bool isStarted);

public slots:
    void reject() override;
    void onLaunchToggled(bool isChecked);
    void onNumberOfSeriesChanged(int nbOfSeries);
    void onDelayBetweenSeriesChanged(QTime timeBetSeries);
    void onTimeONChanged(QTime timeON);
    void updateProgress();
    void updateTimeSerieCount();

private:
    void buildForm();
    void updateTotalDuration();
    void setLaunchButtonState(bool isOn);
    void setEditorsEnabled(bool enabled);

    QSharedPointer<TimeSeriesState> mState;
    StopWatchTimer* mSeriesTimer = nullptr;
    StopWatchTimer* mProgressTimer = nullptr;
    QSpinBox* mNbOfSeries = nullptr;
    QTimeEdit* mTimeOn = nullptr;
    QTimeEdit* mInterval = nullptr;
    QTimeEdit* mTotal = nullptr;
    QProgressBar* mProgress = nullptr;
    QTimeEdit* mElapsed = nullptr;
    QPushButton* mLaunch = nullptr;
};
