#pragma once

#include <QDialog>
#include <QSharedPointer>
#include <QThread>
#include <QTime>

#include "common/HasAccessToQtAwesome.h"
#include "consoledevices/TimeSeriesProperties.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class StopWatchTimer;

// The dialog with which the user runs a time series on a console: a number of series, each
// active for a time ON and separated by an interval, on every channel together. It edits its
// record in place, shows the total duration and, while a series runs, the elapsed time from a
// stopwatch on a thread of its own. It ends the run when the total is reached; the box runs
// the series itself.
class TimeSeries : public QDialog, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit TimeSeries(QWidget* parent = nullptr);
    // Waits until the stopwatch thread has finished.
    ~TimeSeries() override;

    QSharedPointer<TimeSeriesProperties> getTimeSeriesProperties() const { return mProperties; }
    bool isRunning() const { return mIsRunning; }
    QThread* stopWatchThread() const { return mThread.data(); }

    // "d:hh:mm:ss:zzz": 1000 ms give 0:00:00:01:000 (the signal editors' duration text).
    static QString formatDuration(quint64 ms);

signals:
    void sendTimeSeriesProperties(QSharedPointer<TimeSeriesProperties> timeSeriesProp);
    void sendStartTimeSeries(bool isStarted);

public slots:
    void blockLaunching(bool isBlocked);
    void reject() override;

private slots:
    void onLaunchToggled(bool isToggled);
    void updateProgress();
    void onNumberOfSeriesChanged(int numberOfSequences);
    void onDelayBetweenSeriesChanged(QTime delay);
    void onTimeONChanged(QTime timeON);
    void onSavingOptionsChanged(bool isChecked);

private:
    void buildForm();
    void updateTotalDuration();
    void startSeries();
    void stopSeries();
    void setLaunchButtonState(bool isRunning);
    void resetProgress();
    void setSettingsEditable(bool editable);
    bool confirmStop();
    void updateLaunchEnabled();
    static int toMs(const QTime& time);

    QSharedPointer<TimeSeriesProperties> mProperties;
    QSharedPointer<QThread> mThread;
    StopWatchTimer* mStopWatch = nullptr;
    bool mIsRunning = false;
    qint64 mStartTime = 0;
    bool mIsBlocked = false;
    bool mIsTotalValid = true;

    QGroupBox* gb_settings = nullptr;
    QGroupBox* gb_savingOpt = nullptr;
    QGroupBox* gb_progress = nullptr;
    QSpinBox* sb_nbOfSeries = nullptr;
    QTimeEdit* te_timeOn = nullptr;
    QTimeEdit* te_intervalBetSeries = nullptr;
    QLineEdit* le_totalDuration = nullptr;
    QRadioButton* rb_singleFile = nullptr;
    QRadioButton* rb_multiFile = nullptr;
    QProgressBar* progressBar = nullptr;
    QLineEdit* le_timeElapsed = nullptr;
    QPushButton* pb_launch = nullptr;
};
