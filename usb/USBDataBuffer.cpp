#include "usb/USBDataBuffer.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include "common/LogCategories.h"

USBDataBuffer::USBDataBuffer(QObject *parent)
    : QObject(parent)
{
    for (int i = 0; i < 3; ++i)
        mBuffers.append(QSharedPointer<Buffer>(new Buffer));
    for (int i = 0; i < mBuffers.size(); ++i)
        mBuffers[i]->next = mBuffers[(i + 1) % mBuffers.size()];
    mCurrentBuffer = mBuffers.first();
    mPreviousBuffer = mBuffers.last();
}

USBDataBuffer::~USBDataBuffer()
{
    // The ring holds itself by strong pointers; cut it so the buffers are freed.
    for (const QSharedPointer<Buffer> &buffer : qAsConst(mBuffers))
        buffer->next.reset();
}

int USBDataBuffer::setChannelCount(int count)
{
    count = qMax(0, count);
    for (const QSharedPointer<Buffer> &buffer : qAsConst(mBuffers))
        buffer->channels.resize(count);
    return count;
}

int USBDataBuffer::getChannelCount() const
{
    return mCurrentBuffer->channels.size();
}

void USBDataBuffer::appendToChannel(QVector<QPointF> points, int channel)
{
    appendToChannel(points.constData(), points.size(), channel);
}

void USBDataBuffer::appendToChannel(const QPointF *points, int count, int channel)
{
    QVector<QVector<QPointF>> &channels = mCurrentBuffer->channels;
    if (channel < 0 || channel >= channels.size() || count <= 0)
        return;
    QVector<QPointF> &target = channels[channel];
    const int oldSize = target.size();
    target.resize(oldSize + count);
    std::copy(points, points + count, target.begin() + oldSize);
}

bool USBDataBuffer::needToFlush()
{
    for (const QVector<QPointF> &channel : qAsConst(mCurrentBuffer->channels)) {
        if (channel.size() >= mFlushSize)
            return true;
    }
    return false;
}

void USBDataBuffer::flush()
{
    emit sendCurrentBuffer(mCurrentBuffer->channels);

    // A buffer still in use downstream is never refilled. With the points handed out as
    // independent copies this does not happen, but the guard costs nothing.
    while (!mCurrentBuffer->next->isFree)
        QCoreApplication::processEvents();

    mPreviousBuffer = mCurrentBuffer;
    mCurrentBuffer = mCurrentBuffer->next;
    mCurrentBuffer->isFree = false;
    emptyBuffer(*mPreviousBuffer);
}

void USBDataBuffer::cleanAll()
{
    emptyBuffer(*mCurrentBuffer);
    emptyBuffer(*mPreviousBuffer);
    for (const QSharedPointer<Buffer> &buffer : qAsConst(mBuffers))
        emptyBuffer(*buffer);
}

void USBDataBuffer::updateFlushSize(double samplingRate)
{
    if (!std::isfinite(samplingRate) || samplingRate <= 0.0) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "ignored sampling rate" << samplingRate;
        return;
    }
    // 10 ms of samples, at least one point so that empty channels never count as full.
    const double size = std::trunc(samplingRate / 100.0);
    mFlushSize = int(qBound(1.0, size, double(std::numeric_limits<int>::max())));
}

int USBDataBuffer::getFlushSize() const
{
    return mFlushSize;
}

void USBDataBuffer::emptyBuffer(Buffer &buffer)
{
    // The channels start anew, each with the capacity it had, so the next fill does not
    // reallocate as it grows. Neither the list nor a channel is refilled in place, even when no
    // emitted batch shares it any more: the count that says so is read without ordering
    // (QVector's detach), so the consumer's last reads on its own thread would not be ordered
    // before the refill.
    const QVector<QVector<QPointF>> &emitted = buffer.channels;
    QVector<QVector<QPointF>> fresh(emitted.size());
    for (int c = 0; c < emitted.size(); ++c)
        fresh[c].reserve(emitted.at(c).capacity());
    buffer.channels.swap(fresh);
    buffer.isFree = true;
}
