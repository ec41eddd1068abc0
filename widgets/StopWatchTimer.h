#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>

// Measures how long something has been running, across pauses, and ticks every 16 ms while
// running so that views can refresh a displayed time.
//
// Stopped: `elapsed` is the total of the earlier runs. Running (after `start`): the total plus
// the time since the last start. `reset` clears the time and keeps the state. The timers are
// made on first use; the total is 32-bit milliseconds (it wraps after about 49.7 days).
class StopWatchTimer : public QObject
{
    Q_OBJECT

public:
    explicit StopWatchTimer(QObject* parent = nullptr);
    ~StopWatchTimer() override;

    qint64 elapsed();
    bool isRunning();

    static constexpr int tickIntervalMs = 16;

public slots:
    void init();
    void start();
    void stop();
    void reset();

signals:
    void timeout();

private:
    void ensureInit();

    QSharedPointer<QTimer> mTimer;
    QSharedPointer<QElapsedTimer> mElapsed;
    quint32 mTotal = 0;
};
