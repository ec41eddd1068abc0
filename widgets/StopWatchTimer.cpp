/*
 * Adds up running time over several runs. A valid elapsed timer marks a run in progress; stopping
 * folds that run into the total, so runs of 300 ms and 200 ms read 500.
 */
#include "widgets/StopWatchTimer.h"

StopWatchTimer::StopWatchTimer(QObject* parent) : QObject(parent) {}

StopWatchTimer::~StopWatchTimer()
{
    if (mTimer)
        mTimer->stop();
    if (mElapsed)
        mElapsed->invalidate();
}

// Each public query and control goes through here first, since both timers are null until then.
void StopWatchTimer::ensureInit()
{
    if (!mTimer)
        init();
}

void StopWatchTimer::init()
{
    mElapsed = QSharedPointer<QElapsedTimer>::create();
    mElapsed->invalidate();
    mTimer = QSharedPointer<QTimer>::create();
    mTimer->setInterval(tickIntervalMs);
    mTimer->setTimerType(Qt::PreciseTimer);
    mTotal = 0;
    connect(mTimer.data(), &QTimer::timeout, this, &StopWatchTimer::timeout);
}

void StopWatchTimer::start()
{
    ensureInit();
    mElapsed->start();
    mTimer->start();
}

void StopWatchTimer::stop()
{
    ensureInit();
    // A second stop finds the timer invalid and adds nothing.
    if (mElapsed->isValid()) {
        mTotal += static_cast<quint32>(mElapsed->elapsed());
        mElapsed->invalidate();
    }
    mTimer->stop();
}

void StopWatchTimer::reset()
{
    ensureInit();
    mTotal = 0;
    if (mElapsed->isValid())
        mElapsed->restart();
}

qint64 StopWatchTimer::elapsed()
{
    ensureInit();
    qint64 ms = mTotal;
    if (mElapsed->isValid())
        ms += mElapsed->elapsed();
    return ms;
}

bool StopWatchTimer::isRunning()
{
    ensureInit();
    return mTimer->isActive();
}
