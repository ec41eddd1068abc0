/*
 * Queues frames under one mutex, dropping the oldest when a new one exceeds the capacity.
 */
#include "driver/ImageServer.h"

ImageServer::ImageServer(QObject* parent)
    : QObject(parent)
{
}

void ImageServer::tryEnqueue(QSharedPointer<Image> image)
{
    QMutexLocker locker(&mLock);
    mQueue.append(image);
    while (mQueue.size() > capacity)
        mQueue.removeFirst();
}

void ImageServer::clear()
{
    QMutexLocker locker(&mLock);
    mQueue.clear();
}

QSharedPointer<Image> ImageServer::takeImage()
{
    {
        QMutexLocker locker(&mLock);
        if (!mQueue.isEmpty())
            return mQueue.takeFirst();
    }
    // Built outside the lock; callers get a non-null pointer and must check the image itself.
    return QSharedPointer<Image>(new Image);
}

bool ImageServer::hasImage()
{
    QMutexLocker locker(&mLock);
    return !mQueue.isEmpty();
}
