#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

#include "pluginframework/AbstractProcessor.h"
#include "pluginframework/Operation.h"
#include "pluginframework/OperationData.h"

// Runs processing operations for one analyzer, away from the GUI thread. The queue lives
// in a thread of its own; operations run on Qt's global thread pool.
//
// Direct run (applyOperations): one data set; the record comes back through
// finishedOperationProcess. Batch (startBatchForFilenames): a workflow applied to every
// file, each file handed from step to step through the file map shared with the
// operations; the end is announced by finishBatchWithMsg. Inputs are processed in
// ascending order of their paths, each once.
//
// Use: setOperations (and setFileCount for a batch) from the GUI thread while the queue is
// idle, then invoke "applyOperations" or "startBatchForFilenames" by name, queued; invoke
// "cancel" by name with a direct connection (a queued one would wait behind the run).
// A cancel reaches only the run in progress: every run starts as running.
class OperationQueue : public AbstractProcessor
{
    Q_OBJECT

public:
    enum State
    {
        Idle = 0,
        Running = 1,
        Canceled = 2,
        Finished = 3,
    };

    explicit OperationQueue(QObject* parent = nullptr);
    ~OperationQueue() override;

    void setOperations(const QList<QSharedPointer<Operation>>& operations);
    void setFileCount(int count) { mFileCount.store(count); }
    void setBatchFileCount(int count) { setFileCount(count); }
    // Drops the operations, the file map and the record; the state and the current
    // operation stay.
    void reset();

    int state() const { return mState.load(); }
    QSharedPointer<Operation> currentOperation() const;

signals:
    void finishBatchWithMsg();
    void clearProgress();
    void globalProgressCount();
    void finishedOperationProcess(operationData data);
    // A batch starts: the analyzer empties its error list here, so reports of an earlier,
    // canceled batch never join this one's.
    void batchStarted();

public slots:
    void startBatchForFilenames(QStringList filePaths);
    void applyOperations(operationData data);
    void cancel();

private:
    void setInputFiles(const QStringList& files);
    void runBatch();
    void processOperation(const QSharedPointer<Operation>& operation);
    void processFilesConcurrently(const QSharedPointer<Operation>& operation);
    void processFilesSequentially(const QSharedPointer<Operation>& operation);
    void setCurrentOperation(const QSharedPointer<Operation>& operation);
    bool isCanceledRun() const { return mState.load() == Canceled; }

    std::atomic_int mFileCount{0};
    QList<QSharedPointer<Operation>> mOperations;
    // The GUI thread's cancel reads the current operation (a standard mutex: its ordering is
    // visible to the thread sanitizer).
    mutable std::mutex mCurrentMutex;
    QSharedPointer<Operation> mCurrentOperation;
    QSharedPointer<Operation::FileMap> mFileMap;
    std::atomic_int mState{Idle};
    operationData mData;
};
