/*
 * Turns the camera library's notifications into frames for the worker. For a UX249 device a
 * notification only says how far the buffer ring has been filled: the buffers up to that position
 * are walked in order, numbered, wrapped as images and emitted, with fillers ahead of a late one.
 * Restart and renumber requests are left as flags that the next readable buffer consumes.
 */
#include "camera/CListener.h"

#include "camera/CameraWorker.h"

#include <QDebug>

#include <opencv2/imgproc.hpp>
#include "common/LogCategories.h"

CListener::CListener(int bitDepth)
    : mBitDepth(bitDepth)
{
}

CListener::~CListener() = default;

void CListener::setWorker(CameraWorker* worker)
{
    mWorker = worker;
}

void CListener::resetAcquisition()
{
    mStartPending = true;
    mOutputCounter = 0;
}

void CListener::startNewSequence()
{
    mRenumberPending = true;
}

void CListener::setStartDelay(double delayMs)
{
    // Milliseconds become nanoseconds, the unit of the sample stamps: 1.5 is stored as 1500000.
    // Zero or a negative delay gives 0.
    mDelay = delayMs > 0.0 ? static_cast<std::uint64_t>(delayMs * 1000000.0) : 0;
}

void CListener::deviceLost(DShowLib::Grabber& caller)
{
    Q_UNUSED(caller)
    if (mWorker)
        mWorker->emitDeviceLost();
}

void CListener::frameReady(DShowLib::Grabber& caller, smart_ptr<DShowLib::MemBuffer> buffer, unsigned long frameNumber)
{
    Q_UNUSED(frameNumber)
    const std::wstring name = caller.getDev().getFriendlyName();
    if (name.find(L"UX249") != std::wstring::npos)
        processPendingBuffers(buffer);
    else if (mWorker)
        mWorker->emitImageReady(buffer);
}

void CListener::processPendingBuffers(const smart_ptr<DShowLib::MemBuffer>& buffer)
{
    if (!buffer)
        return;
    const smart_ptr<DShowLib::MemBufferCollection> collection = buffer->getCollection();
    if (!collection) {
        handleNQLXFrameFromBuffer(buffer);
        return;
    }
    const int count = collection->getBufferCount();
    const int position = buffer->getCollectionPos();
    // A restart begins at the notified buffer, so older ones in the ring are not emitted.
    if (mStartPending)
        mNextPosition = position;
    // Positions from the next expected one up to the notified one, across the ring's wrap
    // (98, 99, 0, 1). A notification more than half a ring behind is one already handled.
    const int pending = ((position - mNextPosition) % count + count) % count;
    // With 100 buffers and 98 expected, position 1 gives 3, so four buffers are handled; a late
    // notification for 97 gives 99 and is ignored.
    if (pending > count / 2)
        return;
    for (int k = 0; k <= pending; ++k) {
        handleNQLXFrameFromBuffer(collection->getBuffer(mNextPosition));
        mNextPosition = (mNextPosition + 1) % count;
    }
}

void CListener::handleNQLXFrameFromBuffer(smart_ptr<DShowLib::MemBuffer> buffer)
{
    // Leaving here keeps the pending flags set, so a restart waits for a buffer with sample
    // information.
    if (!buffer || !DShowLib::MediaSampleInfoDataStore::findSampleInfo(*buffer, mSampleInfo))
        return;
    const std::uint64_t device = mSampleInfo.DeviceFrameNumber;
    const std::uint64_t stamp = mSampleInfo.SampleStartTime_ns;

    std::uint32_t r = 0;
    if (mStartPending) {
        mFirstTimeStamp = stamp;
        mFirstFrameNumber = static_cast<std::int32_t>(device);
        r = 0;
        // mLastFrameNumber still dates from before the restart. If it was 10 and the device now
        // says 13, the base becomes 12: this frame is 1, device number 14 is 2, and the raised
        // counter keeps a black frame 0 from being emitted.
        if (device - static_cast<std::uint64_t>(mLastFrameNumber) == 3) {
            qCDebug(lcCamera) << Q_FUNC_INFO << "shift problem on start?";
            // This frame is number 1 and the next ones 2, 3, ...: no two frames share a number.
            mFirstFrameNumber = static_cast<std::int32_t>(device) - 1;
            ++mOutputCounter;
            r = 1;
        }
        mStartPending = false;
    } else if (mRenumberPending) {
        mFirstFrameNumber = static_cast<std::int32_t>(device);
        r = 0;
        mRenumberPending = false;
    } else if (static_cast<std::uint32_t>(device) < mLastFrameNumber) {
        // The device counter went back (reset or wrap): the numbering goes on from where it was.
        r = mOutputCounter;
        // The base may be negative: with 5001 due and device number 2 it is -4999, and device
        // number 3 then gives 5002.
        mFirstFrameNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(device) - r);
        qCDebug(lcCamera) << Q_FUNC_INFO << "device frame counter went back from" << mLastFrameNumber << "to"
                 << static_cast<qulonglong>(device) << "; numbering continues at" << r;
    } else {
        r = static_cast<std::uint32_t>(device) - static_cast<std::uint32_t>(mFirstFrameNumber);
    }

    const std::uint64_t t = mDelay + stamp - mFirstTimeStamp;
    const cv::Mat frame = bufferToMat(buffer);
    // The counter has not moved yet, so the next usable frame finds this number missing and fills
    // it with black.
    if (frame.empty())
        return;

    std::uint32_t out = mOutputCounter;
    if (out < r && r - out > kMaxFillerFrames) {
        qCDebug(lcCamera) << Q_FUNC_INFO << r - out << "frames missing before frame" << r << "; black frames only for the last"
                 << kMaxFillerFrames;
        // With 10 due and frame 500 arriving, black frames run from 200 to 499; 10 to 199 are
        // never emitted.
        out = r - kMaxFillerFrames;
    }
    if (out < r && mWorker) {
        const cv::Mat black = cv::Mat::zeros(frame.rows, frame.cols, frame.type());
        for (; out < r; ++out)
            mWorker->emitFrameReadyWithNumber(black, out, t, false);
    }
    // Without a worker the loop is skipped, yet the counter must still pass r, or a worker set
    // later would receive the old gap.
    out = std::max(out, r);
    mOutputCounter = out + 1;
    mLastFrameNumber = static_cast<std::uint32_t>(device);
    if (mWorker)
        mWorker->emitFrameReadyWithNumber(frame, r, t, true);
}

cv::Mat CListener::bufferToMat(const smart_ptr<DShowLib::MemBuffer>& buffer) const
{
    if (!buffer)
        return cv::Mat();
    const DShowLib::BITMAPINFOHEADER* header = buffer->getBitmapInfoHeader();
    // 32 bits at depth 8 make 4 channels; a depth of 0 ends in an empty Mat, not a division by
    // zero.
    const int channels = mBitDepth > 0 ? header->biBitCount / mBitDepth : 0;
    const int rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    const int columns = header->biWidth < 0 ? -header->biWidth : header->biWidth;
    if (channels < 1 || channels > 4 || rows == 0 || columns == 0
        || buffer->getBufferSize() < static_cast<std::size_t>(rows) * columns * header->biBitCount / 8)
        return cv::Mat();
    const int depth = mBitDepth == 8 ? CV_8U : CV_16U;
    // The Mat borrows the buffer's memory, hence the cast: read it only, and only while the buffer
    // lives.
    cv::Mat frame(rows, columns, CV_MAKETYPE(depth, channels), const_cast<std::uint8_t*>(buffer->getPtr()));
    if (channels == 4) {
        cv::Mat bgr;
        cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }
    return frame;
}
