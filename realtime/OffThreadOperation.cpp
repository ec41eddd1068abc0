#include "realtime/OffThreadOperation.h"

#include "common/HandOver.h"
#include "common/UsableCores.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// The threads every off-thread operation of the process shares: one fewer than the cores the
// process may use (the feeding thread keeps one), between 1 and 4. An operation stays on the
// thread it was given, so its blocks run one after the other, in order.
class WorkerThreads
{
public:
    WorkerThreads()
    {
        const int count = std::clamp(usableCores() - 1, 1, 4);
        for (int i = 0; i < count; ++i) {
            auto *thread = new QThread;
            thread->setObjectName(QStringLiteral("realtime operations %1").arg(i + 1));
            handOver::finishedWith(thread);
            thread->start();
            mThreads.push_back(thread);
        }
    }
    ~WorkerThreads()
    {
        for (QThread *thread : mThreads)
            thread->quit();
        for (QThread *thread : mThreads) {
            thread->wait();
            handOver::joined(thread);
            delete thread;
        }
    }
    QThread *next() { return mThreads[mNext++ % mThreads.size()]; }

private:
    std::vector<QThread *> mThreads;
    std::atomic<unsigned> mNext{0};
};

WorkerThreads &workerThreads()
{
    static WorkerThreads threads;
    return threads;
}

} // namespace

// How many tasks the worker has finished; the feeding thread waits on it in flush() and when
// the worker is maxBlocksInFlight blocks behind.
struct OffThreadOperation::Progress
{
    std::mutex mutex;
    std::condition_variable changed;
    quint64 completed = 0;
};

// A block of output on its way from the worker to the feeding thread, as the argument of a
// queued signal. Qt copies it into its event on the worker's thread (after anything the worker
// could state before it emits) and the slot copies it out on the feeding thread, after an event
// queue hand-over the thread sanitizer cannot see: each copy states that hand-over, so the
// points the operation made happen before anything read from them.
struct OffThreadOutput
{
    OffThreadOutput() = default;
    OffThreadOutput(quint64 generation_, QVector<QPointF> points_)
        : generation(generation_)
        , points(std::move(points_))
    {
        handOver::release(this);
    }
    OffThreadOutput(const OffThreadOutput &other) { copyFrom(other); }
    OffThreadOutput &operator=(const OffThreadOutput &other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }
    ~OffThreadOutput() = default;

    quint64 generation = 0;
    QVector<QPointF> points;

private:
    void copyFrom(const OffThreadOutput &other)
    {
        handOver::acquire(&other);
        generation = other.generation;
        points = other.points;
        handOver::release(this);
    }
};
Q_DECLARE_METATYPE(OffThreadOutput)

// Lives on a worker thread with the wrapped operation; runs the tasks handed to it, in order.
class OffThreadWorker : public QObject
{
    Q_OBJECT

public:
    using Task = OffThreadOperation::Task;

    OffThreadWorker(RealTimeOperation *operation, std::shared_ptr<OffThreadOperation::Progress> progress,
                    const void *receiver)
        : mOperation(operation)
        , mProgress(std::move(progress))
        , mReceiver(receiver)
    {
        // Called on the worker thread, inside the operation's own calls.
        connect(
            mOperation.get(), &RealTimeOperation::sendProcessedData, this,
            [this](const QVector<QPointF> &points) {
                handOver::release(mReceiver);
                emit output(OffThreadOutput(mGeneration, points));
            },
            Qt::DirectConnection);
    }

    void run(Task task, const QVector<QPointF> &points, quint64 generation)
    {
        mGeneration = generation;
        switch (task) {
        case Task::Data:
            mOperation->processData(points);
            break;
        case Task::Reference:
            mOperation->addReferenceData(points);
            break;
        case Task::Flush:
            mOperation->flush();
            break;
        case Task::Reset:
            mOperation->reset();
            break;
        }
        // The task's output and its end are posted before it counts as completed: whoever
        // waits for the count finds them in its queue.
        handOver::release(mReceiver);
        emit done();
        {
            std::lock_guard<std::mutex> lock(mProgress->mutex);
            ++mProgress->completed;
        }
        mProgress->changed.notify_all();
    }

signals:
    void output(OffThreadOutput output);
    void done();

private:
    std::unique_ptr<RealTimeOperation> mOperation;
    std::shared_ptr<OffThreadOperation::Progress> mProgress;
    // The object the worker's signals are queued to: what the worker made before it emits
    // is handed over with the event.
    const void *mReceiver;
    quint64 mGeneration = 0;
};

OffThreadOperation::OffThreadOperation(RealTimeOperation *operation, QObject *parent)
    : RealTimeOperation(parent)
    , mOperation(operation)
    , mProgress(std::make_shared<Progress>())
{
    qRegisterMetaType<QVector<QPointF>>("QVector<QPointF>");
    qRegisterMetaType<quint64>("quint64");
    qRegisterMetaType<OffThreadOutput>("OffThreadOutput");
    QThread *thread = workerThreads().next();
    auto *worker = new OffThreadWorker(operation, mProgress, this);
    handOver::moveToThread(operation, thread);
    handOver::moveToThread(worker, thread);
    mWorker = worker;
    // Taken by value: the copy out of Qt's event is the one that takes the hand-over over.
    connect(
        worker, &OffThreadWorker::output, this,
        [this](OffThreadOutput output) { deliver(output.generation, std::move(output.points)); },
        Qt::QueuedConnection);
    connect(worker, &OffThreadWorker::done, this, &OffThreadOperation::blockDone, Qt::QueuedConnection);
}

OffThreadOperation::~OffThreadOperation()
{
    if (mWorker) {
        // Nothing more of it reaches this object (what is already posted goes with it); the
        // worker goes after the tasks queued before, on its own thread.
        disconnect(mWorker, nullptr, this, nullptr);
        mWorker->deleteLater();
    }
}

void OffThreadOperation::post(Task task, QVector<QPointF> points)
{
    deliverReady();
    if (mPosted - mDelivered >= quint64(maxBlocksInFlight)) {
        ++mTimesHeldUp;
        if (!mHoldUpTold) {
            mHoldUpTold = true;
            qWarning().noquote() << QStringLiteral("A trace's display operation is %1 blocks behind its input: the "
                                                   "display waits for it and lags.")
                                        .arg(maxBlocksInFlight);
        }
        while (mPosted - mDelivered >= quint64(maxBlocksInFlight)) {
            waitForCompleted(mDelivered + 1);
            deliverReady();
        }
    }
    ++mPosted;
    OffThreadWorker *worker = mWorker;
    const quint64 generation = mGeneration;
    QMetaObject::invokeMethod(
        worker,
        handOver::posted(
            [worker, task, points = std::move(points), generation] { worker->run(task, points, generation); }),
        Qt::QueuedConnection);
}

void OffThreadOperation::deliverReady()
{
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void OffThreadOperation::waitForCompleted(quint64 count)
{
    std::unique_lock<std::mutex> lock(mProgress->mutex);
    mProgress->changed.wait(lock, [&] { return mProgress->completed >= count; });
}

void OffThreadOperation::finishPending()
{
    waitForCompleted(mPosted);
    deliverReady();
}

void OffThreadOperation::reset()
{
    ++mGeneration;
    mHoldUpTold = false;
    post(Task::Reset, {});
}

void OffThreadOperation::processData(QVector<QPointF> points)
{
    post(Task::Data, std::move(points));
}

void OffThreadOperation::addReferenceData(QVector<QPointF> points)
{
    post(Task::Reference, std::move(points));
}

void OffThreadOperation::flush()
{
    post(Task::Flush, {});
    finishPending();
}

void OffThreadOperation::deliver(quint64 generation, QVector<QPointF> points)
{
    if (generation == mGeneration)
        emit sendProcessedData(points);
}

void OffThreadOperation::blockDone()
{
    ++mDelivered;
}

#include "OffThreadOperation.moc"
