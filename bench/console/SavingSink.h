#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include "bench/BenchMemory.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/SavingBacklog.h"

// Stands in for the console's saving thread: takes each block and releases it from the
// console's saving backlog, as the saver does when a block comes off its queue, but writes
// nothing. Without the release the backlog fills after about two seconds and every later
// request is refused: the benchmark would time requests that take nothing.
class SavingSink : public QObject
{
public:
    explicit SavingSink(SavingBacklog& backlog) : mBacklog(backlog) {}
    void take(cv::Mat data, DataAsyncSaver::savingHeaders, QString, QString)
    {
        mBacklog.release(qint64(data.total()), DataAsyncSaver::backlogBytesOf(data));
    }

private:
    SavingBacklog& mBacklog;
};

// Waits (at most 10 s) until the sink has taken every block handed over.
inline void waitUntilTaken(const SavingBacklog& backlog)
{
    QElapsedTimer waited;
    waited.start();
    while (backlog.queuedItems() > 0 && waited.elapsed() < 10000)
        QThread::msleep(1);
}

// Fails the run when a request was refused (the console kept its block because the backlog
// was full) or the process grew past the ceiling: either way the figure would not be one of
// saving.
inline bool savingStillMeasured(benchmark::State& state, const SavingBacklog& backlog, double ceilingMiB = 4096.0)
{
    if (backlog.heldBack() > 0) {
        state.SkipWithError("a save request was refused: the saving backlog was full");
        return false;
    }
    if (residentMiB() > ceilingMiB) {
        state.SkipWithError("the process passed its memory ceiling");
        return false;
    }
    return true;
}
