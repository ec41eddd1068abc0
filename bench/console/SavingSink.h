#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>

#include "bench/BenchMemory.h"
#include "console/ConsoleRecorder.h"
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
        mTaken += qint64(data.total());
        mBacklog.release(qint64(data.total()), DataAsyncSaver::backlogBytesOf(data));
    }
    // The values of every block taken so far (any thread).
    qint64 taken() const { return mTaken.load(); }

private:
    SavingBacklog& mBacklog;
    std::atomic<qint64> mTaken{0};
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
// was full), handed nothing over, or the process grew past the ceiling: either way the figure
// would not be one of saving.
inline bool savingStillMeasured(benchmark::State& state, const SavingBacklog& backlog, qint64 handedThisRequest,
                                double ceilingMiB = 4096.0)
{
    if (backlog.heldBack() > 0) {
        state.SkipWithError("a save request was refused: the saving backlog was full");
        return false;
    }
    if (handedThisRequest <= 0) {
        state.SkipWithError("a save request handed nothing to the saver");
        return false;
    }
    if (residentMiB() > ceilingMiB) {
        state.SkipWithError("the process passed its memory ceiling");
        return false;
    }
    return true;
}

// What a run's counters say besides its time: the values handed to the saver per request
// and the process's resident memory at the end (the traces keep only their display's
// history, so it stays flat however long the run).
inline void reportSaving(benchmark::State& state, qint64 takenWhileTimed)
{
    // One request per second of signal: the time of one, per second, is the share.
    state.counters["seconds_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["values_per_request"] =
        state.iterations() > 0 ? double(takenWhileTimed) / double(state.iterations()) : 0.0;
    state.counters["rss_MiB"] = residentMiB();
}

// The console's owners delete its parts with deleteLater, which only a running event loop
// carries out: the benchmark, which has none, deletes them itself before the next case, so
// that cases do not pile up consoles, their threads and their traces.
inline void deleteLeftParts()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A benchmark's saving thread: the sink on a thread of its own, taking what the console's
// recorder hands its saver, and the values handed over while timed. The thread ends with it.
class SavingRun
{
public:
    explicit SavingRun(ConsoleRecorder& recorder) : mBacklog(recorder.getSavingBacklog()), mSink(mBacklog)
    {
        mSink.moveToThread(&mThread);
        QObject::connect(&recorder, &ConsoleRecorder::sendSaveDataOverflowed, &mSink, &SavingSink::take,
                         Qt::QueuedConnection);
        mThread.start();
    }
    ~SavingRun()
    {
        mThread.quit();
        mThread.wait();
    }
    SavingRun(const SavingRun&) = delete;
    SavingRun& operator=(const SavingRun&) = delete;

    // A saver that keeps up takes what was handed over before the next second, and before the
    // console's own timers run (its arrival save would otherwise find the block still in flight
    // and count itself held back).
    void settle() const
    {
        waitUntilTaken(mBacklog);
        QCoreApplication::processEvents();
        waitUntilTaken(mBacklog);
    }

    // One request timed (called with timing paused), then settled untimed; false when the run
    // must end (savingStillMeasured), else timing runs again.
    template <class Request>
    bool timed(benchmark::State& state, Request request)
    {
        const qint64 before = mSink.taken();
        state.ResumeTiming();
        request();
        state.PauseTiming();
        settle();
        const qint64 handed = mSink.taken() - before;
        mTakenWhileTimed += handed;
        if (!savingStillMeasured(state, mBacklog, handed))
            return false;
        state.ResumeTiming();
        return true;
    }

    // The run's counters (reportSaving) and its label.
    void report(benchmark::State& state, const char* label) const
    {
        reportSaving(state, mTakenWhileTimed);
        state.SetLabel(label);
    }

private:
    SavingBacklog& mBacklog;
    QThread mThread;
    SavingSink mSink;
    qint64 mTakenWhileTimed = 0;
};

// The benchmarks' main: a widget application on the offscreen platform, then every benchmark.
inline int runConsoleBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
#define CONSOLE_BENCHMARK_MAIN()                                                                                       \
    int main(int argc, char** argv) { return runConsoleBenchmarks(argc, argv); }
