/*
 * Provides a test double for the code that runs Operations. run works on a copy of the data it
 * gets and, without a run hook, passes a non-empty file path on to process, which may also be
 * called directly and from several threads at once. The logs are guarded by mMutex and the
 * counters are atomic, so tests can read both during the work. The setters take no lock, so call
 * them before the work starts.
 */
#pragma once

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>

#include "pluginframework/Operation.h"

// An operation that records what the queue asks of it. process appends its suffix to the
// path it is given (a new "product"), unless told to leave files alone; it polls its
// canceled flag in small steps for stepMs.
class RecordingOperation : public Operation
{
    Q_OBJECT

public:
    explicit RecordingOperation(const QString& suffix = QStringLiteral("_op"), QObject* parent = nullptr)
        : Operation(parent)
    {
        mSuffix = suffix;
    }

    void setConcurrent(bool concurrent) { mRunsConcurrently = concurrent; }
    void setLastInWorkflow(bool last) { mLastInWorkflow = last; }
    void setStepMs(int ms) { mStepMs = ms; }
    void setRunHook(std::function<void(operationData&)> hook) { mRunHook = std::move(hook); }
    void setProcessHook(std::function<void(const QString&)> hook) { mProcessHook = std::move(hook); }

    void process(QString& file) override
    {
        {
            // The lock ends before the hook and the waiting loop. Held longer, it would make
            // parallel calls run one by one, and the peak would not rise above 1.
            QMutexLocker lock(&mMutex);
            mProcessed << file;
            mSingleSeen << isSingleDataSet();
            mFileMapSeen << !fileMap().isNull();
        }
        const int running = ++mRunningNow;
        int peak = mPeak.load();
        // Raises the peak without a lock. A failed exchange reloads peak: with running 3 and
        // another thread having just stored 4, the loop ends and keeps the 4.
        while (running > peak && !mPeak.compare_exchange_weak(peak, running)) {
        }
        if (mProcessHook)
            mProcessHook(file);
        bool canceled = false;
        // With the default of 0 steps the flag is not polled, so the call completes even when
        // canceled.
        for (int t = 0; t < mStepMs; ++t) {
            if (isCanceled()) {
                canceled = true;
                break;
            }
            QThread::msleep(1);
        }
        --mRunningNow;
        // A canceled call leaves the path as it was and reports no progress.
        if (canceled) {
            ++mCanceledCount;
            return;
        }
        file = file + mSuffix;
        if (!isSingleDataSet())
            emit concurrentProgress(QStringLiteral("file done"), 1);
    }

    void run(operationData& data) override
    {
        {
            QMutexLocker lock(&mMutex);
            mRunThreads << QThread::currentThread();
            mSingleSeen << isSingleDataSet();
            mFileMapSeen << !fileMap().isNull();
            mRunSuffixes << data.suffix;
        }
        mData = data;
        if (mRunHook)
            mRunHook(mData);
        else if (!mData.filePath.isEmpty())
            process(mData.filePath);
        // Hands the result back to the caller, including the path that process has extended.
        data = mData;
    }

    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }
    void readOptions() override {}

    QStringList processed() const
    {
        QMutexLocker lock(&mMutex);
        return mProcessed;
    }
    QList<bool> singleSeen() const
    {
        QMutexLocker lock(&mMutex);
        return mSingleSeen;
    }
    QList<bool> fileMapSeen() const
    {
        QMutexLocker lock(&mMutex);
        return mFileMapSeen;
    }
    QList<QThread*> runThreads() const
    {
        QMutexLocker lock(&mMutex);
        return mRunThreads;
    }
    QStringList runSuffixes() const
    {
        QMutexLocker lock(&mMutex);
        return mRunSuffixes;
    }
    int peakConcurrency() const { return mPeak.load(); }
    int canceledCount() const { return mCanceledCount.load(); }

private:
    // Mutable so that the const getters can lock it while they copy a list.
    mutable QMutex mMutex;
    QStringList mProcessed;
    QList<bool> mSingleSeen;
    QList<bool> mFileMapSeen;
    QList<QThread*> mRunThreads;
    QStringList mRunSuffixes;
    std::atomic_int mRunningNow{0};
    std::atomic_int mPeak{0};
    std::atomic_int mCanceledCount{0};
    int mStepMs = 0;
    std::function<void(operationData&)> mRunHook;
    std::function<void(const QString&)> mProcessHook;
};
