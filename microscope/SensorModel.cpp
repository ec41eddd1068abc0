#include "microscope/SensorModel.h"

#include "datafile/AsyncSaver.h"
#include "datafile/SavingBacklog.h"
#include "microscope/MicroscopeModel.h"
#include "common/HandOver.h"

#include <QDateTime>
#include <QThread>

namespace
{
qint64 pixelBytesOf(const QVector<QSharedPointer<Image>>& images)
{
    qint64 bytes = 0;
    for (const auto& image : images)
        if (image)
            bytes += qint64(image->getMat().total() * image->getMat().elemSize());
    return bytes;
}
} // namespace

SensorModel::SensorModel(MicroscopeModel* parent)
    : QObject(parent), mBacklog(std::make_shared<SavingBacklog>(kMinFramesInFlight))
{
    AsyncSaver::registerMetaTypes();
    mSaver = new AsyncSaver(nullptr);
    mThread = new QThread(this);
    handOver::finishedWith(mThread);
    mThread->setObjectName(QStringLiteral("Microscope image saver"));
    connect(mThread, &QThread::started, mSaver, &AsyncSaver::initialize);
    connect(mThread, &QThread::finished, mSaver, &QObject::deleteLater);
    // The suffix of the name makes exactly one of the two write the batch.
    connect(this, &SensorModel::saveStack, mSaver, &AsyncSaver::saveStack, Qt::QueuedConnection);
    connect(this, &SensorModel::saveStack, mSaver, &AsyncSaver::saveStackHDF5, Qt::QueuedConnection);
    // Queued behind the two writers: the batch is off the saver's queue once both had it.
    connect(
        this, &SensorModel::saveStack, mSaver,
        [backlog = mBacklog](QVector<QSharedPointer<Image>> imageList) {
            backlog->release(imageList.size(), pixelBytesOf(imageList));
        },
        Qt::QueuedConnection);
    connect(mSaver, &AsyncSaver::saveFailed, this, &SensorModel::saveFailed, Qt::QueuedConnection);
    connect(mSaver, &AsyncSaver::savedUnderFreeName, this, &SensorModel::savedUnderFreeName, Qt::QueuedConnection);
    handOver::moveToThread(mSaver, mThread);
    mThread->start(QThread::HighPriority);
    mBuffers[0].reserve(kBufferLimit);
    mBuffers[1].reserve(kBufferLimit);
}

SensorModel::~SensorModel()
{
    if (mThread->isRunning()) {
        // Batches already queued are written before the thread ends: nothing handed over is lost.
        QMetaObject::invokeMethod(mSaver, "clear", Qt::BlockingQueuedConnection);
        mThread->quit();
        mThread->wait();
        handOver::joined(mThread);
    }
}

void SensorModel::addImage(QSharedPointer<Image> image, bool streaming)
{
    if (!image)
        return;
    const bool due = streaming && !mBuffers[mActive].isEmpty() && mActiveSince.isValid()
                     && mActiveSince.elapsed() >= kStreamingHandOverMs;
    if (due || mBuffers[mActive].size() + 1 > kBufferLimit) {
        const int full = mActive;
        mActive = 1 - mActive;
        emit shouldSaveBuffer(mBuffers[full]);
        // The saver holds its own shared copy of the full list; this one is reused.
        mBuffers[mActive].resize(0);
    }
    if (mBuffers[mActive].isEmpty())
        mActiveSince.start();
    mBuffers[mActive].append(image);
    ++mFrameCount;
}

void SensorModel::setDemo(bool demo)
{
    mSaver->setDemo(demo);
}

void SensorModel::clearBuffers()
{
    mBuffers[0].resize(0);
    mBuffers[1].resize(0);
    mActive = 0;
    mFrameCount = 0;
    mHandedFrames = 0;
    mBacklog->resetCounts();
    QMetaObject::invokeMethod(mSaver, "clear", Qt::QueuedConnection);
}

qint64 SensorModel::getDroppedFrames() const
{
    return mBacklog->droppedItems();
}

void SensorModel::save(QVector<QSharedPointer<Image>> imageList, QString filename,
                       HDF5MicroscopeManager::ImageReference imageRef)
{
    const qint64 frames = imageList.size();
    const qint64 bytes = pixelBytesOf(imageList);
    if (imageRef == HDF5MicroscopeManager::MiddleImages) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (!mBacklog->admit(frames, bytes, now)) {
            emit framesDropped(mBacklog->droppedItems(), mBacklog->dropsPersist(now));
            return;
        }
    } else {
        // A file's first or last batch always goes: without it the file would not be whole.
        mBacklog->add(frames, bytes);
    }
    mHandedFrames += frames;
    emit saveStack(imageList, filename, imageRef);
}
