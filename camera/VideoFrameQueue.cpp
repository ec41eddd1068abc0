/*
 * Holds frames in a deque with a byte total, a peak and two counters beside it, all under one
 * mutex, so a reading is consistent but may be out of date once returned. push and pop share the
 * pending-wake flag: with a wake function set, a push that finds the flag clear sets it and calls
 * the function, and only a pop that finds the queue empty clears it. The consumer therefore has to
 * pop until it gets false, or later pushes wake nobody.
 */
#include "camera/VideoFrameQueue.h"

#include <cmath>

namespace {

qint64 bytesOf(const cv::Mat& image)
{
    return qint64(image.total()) * qint64(image.elemSize());
}

} // namespace

int VideoFrameQueue::framesFor(double fps, double seconds)
{
    if (!std::isfinite(fps) || fps <= 0.0)
        fps = 30.0;
    // Rounds up to whole frames: 7.5 fps for 3 s is 22.5 and gives 23.
    return qMax(2, int(std::ceil(fps * seconds)));
}

VideoFrameQueue::VideoFrameQueue(int maxFrames, qint64 maxBytes)
    : mMaxFrames(qMax(1, maxFrames))
    , mMaxBytes(qMax<qint64>(1, maxBytes))
{
}

void VideoFrameQueue::setWake(std::function<void()> wake)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mWake = std::move(wake);
}

bool VideoFrameQueue::hasRoomFor(qint64 bytes) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return !mClosed && int(mFrames.size()) < mMaxFrames && mBytes + bytes <= mMaxBytes;
}

bool VideoFrameQueue::push(cv::Mat image, bool isColor, qint64 sequence)
{
    const qint64 size = bytesOf(image);
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mClosed)
            return false;
        // Decided afresh under this lock, since the room hasRoomFor saw may be gone by now. A
        // frame larger than mMaxBytes is dropped even from an empty queue.
        if (int(mFrames.size()) >= mMaxFrames || mBytes + size > mMaxBytes) {
            ++mDropped;
            return false;
        }
        mFrames.push_back(Frame{std::move(image), isColor, sequence});
        mBytes += size;
        mPeakBytes = qMax(mPeakBytes, mBytes);
        ++mPushed;
        if (!mWakePending && mWake) {
            mWakePending = true;
            wake = mWake;
        }
    }
    // The mutex is not recursive: a wake that popped at once would deadlock if called under the
    // lock.
    if (wake)
        wake();
    return true;
}

void VideoFrameQueue::countDropped()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mClosed)
        ++mDropped;
}

bool VideoFrameQueue::pop(Frame* frame)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mFrames.empty()) {
        mWakePending = false;
        return false;
    }
    *frame = std::move(mFrames.front());
    mFrames.pop_front();
    mBytes -= bytesOf(frame->image);
    return true;
}

void VideoFrameQueue::close()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mClosed = true;
}

bool VideoFrameQueue::isClosed() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mClosed;
}

int VideoFrameQueue::size() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return int(mFrames.size());
}

qint64 VideoFrameQueue::bytes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBytes;
}

qint64 VideoFrameQueue::peakBytes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPeakBytes;
}

qint64 VideoFrameQueue::pushed() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPushed;
}

qint64 VideoFrameQueue::dropped() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDropped;
}
