#include "pluginframework/OperationQueue.h"

#include "datafile/HDF5Manager.h"
#include "pluginframework/PluginFramework.h"

#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {
// Starts every task on the global pool and waits for all of them. Unlike waiting on a
// future, this never runs a task that has not started yet on the waiting thread: the
// operations run on the pool only, while the queue's thread stays free to wait.
// Standard mutexes hand the record and the file map over in both directions (their
// ordering is visible to the thread sanitizer, unlike Qt's futex-based primitives).
void runOnPoolAndWait(const QList<std::function<void()>>& tasks)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable finished;
        int remaining = 0;
    };
    // Held while the tasks are made and started; each task passes it before it touches
    // anything, so it sees the record and map as the queue's thread left them.
    static std::mutex handOver;
    auto shared = std::make_shared<Shared>();
    shared->remaining = tasks.size();
    QThreadPool* pool = QThreadPool::globalInstance();
    {
        std::lock_guard<std::mutex> startLock(handOver);
        for (const std::function<void()>& task : tasks) {
            pool->start(QRunnable::create([task, shared] {
                {
                    std::lock_guard<std::mutex> gate(handOver);
                }
                task();
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (--shared->remaining == 0)
                    shared->finished.notify_all();
            }));
        }
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->finished.wait(lock, [&shared] { return shared->remaining == 0; });
}
} // namespace

OperationQueue::OperationQueue(QObject* parent)
    : AbstractProcessor(parent), mFileMap(QSharedPointer<Operation::FileMap>::create())
{
}

OperationQueue::~OperationQueue() = default;

void OperationQueue::setOperations(const QList<QSharedPointer<Operation>>& operations)
{
    mOperations = operations;
}

void OperationQueue::reset()
{
    mOperations.clear();
    mFileMap.reset();
    mData = operationData();
}

QSharedPointer<Operation> OperationQueue::currentOperation() const
{
    std::lock_guard<std::mutex> lock(mCurrentMutex);
    return mCurrentOperation;
}

void OperationQueue::setCurrentOperation(const QSharedPointer<Operation>& operation)
{
    std::lock_guard<std::mutex> lock(mCurrentMutex);
    mCurrentOperation = operation;
}

void OperationQueue::setInputFiles(const QStringList& files)
{
    if (!mFileMap)
        mFileMap = QSharedPointer<Operation::FileMap>::create();
    for (const QString& file : files)
        mFileMap->insert(file, file);
    for (const QSharedPointer<Operation>& operation : qAsConst(mOperations))
        operation->setFileMap(mFileMap);
}

void OperationQueue::applyOperations(operationData data)
{
    // Every run starts as running, whatever a cancel did while the queue was idle.
    mState.store(Running);
    if (!data.filePath.isEmpty())
        setInputFiles(QStringList{data.filePath});
    for (const QSharedPointer<Operation>& operation : qAsConst(mOperations))
        operation->setSingleDataSet(true);
    mData = data;

    const QList<QSharedPointer<Operation>> operations = mOperations;
    for (const QSharedPointer<Operation>& operation : operations) {
        if (isCanceledRun())
            break;
        setCurrentOperation(operation);
        mData.suffix = operation->suffix();
        operation->clearCanceled();
        // A cancel may have reached the operation just before its flag was cleared.
        if (isCanceledRun())
            operation->cancel();
        Operation* op = operation.data();
        operationData& record = mData;
        runOnPoolAndWait({[op, &record] { op->run(record); }});
    }

    const QSharedPointer<Operation> current = currentOperation();
    if (!isCanceledRun() && current) {
        emit reportProgress(pluginTexts::done, 100);
        // An operation that wrote a file but left the caller's record alone still hands
        // its product back; an empty own path never replaces the caller's.
        const QString ownPath = current->data().filePath;
        if (!ownPath.isEmpty() && ownPath != mData.filePath)
            mData.filePath = ownPath;
        emit finishedOperationProcess(mData);
        current->clearData();
    }
    mState.store(Finished);
    reset();
}

void OperationQueue::startBatchForFilenames(QStringList filePaths)
{
    mState.store(Running);
    emit batchStarted();
    setInputFiles(filePaths);
    runBatch();
    if (!isCanceledRun()) {
        emit reportProgress(pluginTexts::done, 100);
        emit finishBatchWithMsg();
    }
    mState.store(Finished);
    reset();
}

void OperationQueue::runBatch()
{
    // A file that cannot be read is a line of the batch's error log; the data-file layer
    // shows no box per file (the tasks on the pool hold their own threads' messages).
    FileMessagesHeld held;
    const QList<QSharedPointer<Operation>> operations = mOperations;
    for (const QSharedPointer<Operation>& operation : operations) {
        emit globalProgressCount();
        setCurrentOperation(operation);
        operation->setSingleDataSet(mFileCount.load() == 1);
        if (!isCanceledRun()) {
            operation->clearCanceled();
            if (isCanceledRun())
                operation->cancel();
            processOperation(operation);
            emit clearProgress();
        }
        operation->clearData();
    }
}

void OperationQueue::processOperation(const QSharedPointer<Operation>& operation)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const bool freeThread = pool->maxThreadCount() - pool->activeThreadCount() > 0;
    if (operation->runsConcurrently() && freeThread)
        processFilesConcurrently(operation);
    else
        processFilesSequentially(operation);
}

void OperationQueue::processFilesConcurrently(const QSharedPointer<Operation>& operation)
{
    // Each task writes only its own value; the map's structure does not change while the
    // tasks run (the operations only look keys up).
    QList<QString*> values;
    for (auto it = mFileMap->begin(); it != mFileMap->end(); ++it)
        values.append(&it.value());
    Operation* op = operation.data();
    QList<std::function<void()>> tasks;
    tasks.reserve(values.size());
    for (QString* value : qAsConst(values))
        tasks.append([op, value] {
            FileMessagesHeld held;
            op->process(*value);
        });
    runOnPoolAndWait(tasks);
}

void OperationQueue::processFilesSequentially(const QSharedPointer<Operation>& operation)
{
    for (auto it = mFileMap->begin(); it != mFileMap->end(); ++it) {
        if (isCanceledRun())
            break;
        operation->clearCanceled();
        if (isCanceledRun())
            break;
        operation->process(it.value());
    }
}

void OperationQueue::cancel()
{
    // Only a run in progress can be canceled; a cancel while idle is dropped, so it can
    // never stop a later run.
    int expected = Running;
    if (!mState.compare_exchange_strong(expected, Canceled))
        return;
    emit reportProgress(pluginTexts::canceling, -1);
    const QSharedPointer<Operation> current = currentOperation();
    if (current)
        QMetaObject::invokeMethod(current.data(), "cancel", Qt::DirectConnection);
}
