/*
 * Takes what arrives on the camera library's thread and passes it on as Qt signals along two
 * paths. Numbered frames are checked against shared atomic counters, raised when a frame is
 * emitted and lowered in frameHandled, so once the bound is on the receiver has to report each
 * frame it got. Picture buffers go through a single slot under mMutex, which a queued call empties
 * in the worker's own thread. Before a buffer enters that slot it is also copied into the
 * recording queue, if one is set.
 */
#include "camera/CameraWorker.h"

#include "camera/VideoFrameQueue.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include "common/HandOver.h"

namespace {

// Counts pixel bytes without row padding, so a frame and its clone give the same number: what is
// added at emission is what frameHandled takes off again.
qint64 bytesOf(const cv::Mat& frame)
{
    return qint64(frame.total()) * qint64(frame.elemSize());
}

} // namespace

CameraWorker::CameraWorker(QObject* parent)
    : QObject(parent)
{
    // A queued connection stores its arguments by type name, so both types have to be registered
    // before the first signal crosses threads.
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<smart_ptr<DShowLib::MemBuffer>>("smart_ptr<DShowLib::MemBuffer>");
}

CameraWorker::~CameraWorker() = default;

void CameraWorker::emitFrameReadyWithNumber(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame)
{
    if (mBounded.load()) {
        const qint64 bytes = bytesOf(frame);
        if (mFramesInFlight.load() >= mMaxFramesInFlight.load() || mBytesInFlight.load() + bytes > kMaxBytesInFlight) {
            // The camera's thread is behind by the whole bound: this frame is lost, and said.
            const qint64 total = ++mDroppedNumbered;
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const qint64 last = mLastDropReport.load();
            // The first drop is reported at once (-1 means none reported yet), later ones after a
            // second of silence: drops at 0, 400 and 1000 ms give two reports, with totals 1 and
            // 3.
            if (last < 0 || now - last >= 1000) {
                mLastDropReport = now;
                QMetaObject::invokeMethod(this, handOver::posted([this, total]() { emit framesDropped(total); }), Qt::QueuedConnection);
            }
            return;
        }
        // Counted before the emit: a receiver in another thread may handle the frame before the
        // emit returns, and would otherwise lower the counter first.
        ++mFramesInFlight;
        mBytesInFlight += bytes;
    }
    emit frameReadyWithNumber(frame.clone(), frameNumber, timeStamp, isGoodFrame);
}

int CameraWorker::framesInFlightFor(double fps)
{
    // Rounded up, then raised to the minimum: 30 fps gives 60 and so 320, 200 fps gives 400. Zero,
    // negative, NaN and infinite rates take the minimum, as converting them to int would mean
    // nothing.
    const int frames = fps > 0 && std::isfinite(fps) ? int(std::ceil(fps * kSecondsInFlight)) : kMinFramesInFlight;
    return qMax(kMinFramesInFlight, frames);
}

void CameraWorker::setFrameRate(double fps)
{
    mMaxFramesInFlight = framesInFlightFor(fps);
}

void CameraWorker::frameHandled(const cv::Mat& frame)
{
    // Without the bound nothing was added at emission. A frame emitted with the bound off must not
    // be reported after it is turned on, or the counters would fall below zero.
    if (!mBounded.load())
        return;
    --mFramesInFlight;
    mBytesInFlight -= bytesOf(frame);
}

void CameraWorker::emitImageReady(smart_ptr<DShowLib::MemBuffer> image)
{
    // Recorded before the slot is filled, because a buffer that a newer one replaces there would
    // otherwise be missing from the video.
    recordBuffer(image);
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mLatestImage)
            ++mCoalesced;
        mLatestImage = std::move(image);
        // One queued call serves all buffers that arrive before it runs: three in a row post once,
        // the last is delivered and mCoalesced grows by two.
        if (!mImagePending) {
            mImagePending = true;
            post = true;
        }
    }
    if (post)
        QMetaObject::invokeMethod(this, "deliverLatestImage", Qt::QueuedConnection);
}

void CameraWorker::deliverLatestImage()
{
    smart_ptr<DShowLib::MemBuffer> image;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The slot and the flag change under one lock, so a buffer arriving right afterwards posts
        // a new call. The signal is emitted after the lock is released, so receivers do not hold
        // up the library's thread.
        image = std::move(mLatestImage);
        mLatestImage = nullptr;
        mImagePending = false;
    }
    if (image)
        emit imageReady(std::move(image));
}

void CameraWorker::setRecordingQueue(std::shared_ptr<VideoFrameQueue> queue)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRecordingQueue = std::move(queue);
}

void CameraWorker::recordBuffer(const smart_ptr<DShowLib::MemBuffer>& image)
{
    // A copy of the shared pointer keeps the queue alive through the conversion, even if
    // setRecordingQueue replaces it meanwhile, and the lock is not held during the slow part.
    std::shared_ptr<VideoFrameQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        queue = mRecordingQueue;
    }
    if (!queue || !image)
        return;
    // A full queue costs no copy: the frame is counted dropped before it is converted.
    const DShowLib::BITMAPINFOHEADER* header = image->getBitmapInfoHeader();
    const qint64 pixels = qint64(std::abs(header->biWidth)) * std::abs(header->biHeight);
    // The size after conversion, not the buffer's own: 8-bit and 16-bit grey become one byte per
    // pixel, colour becomes three. A 640x480 buffer of 32 bits counts as 921600 bytes.
    const qint64 bytes = header->biBitCount / 8 == 1 || header->biBitCount / 8 == 2 ? pixels : pixels * 3;
    if (!queue->hasRoomFor(bytes)) {
        // A closed queue takes no more frames, so one that comes after the end of a recording is
        // not a dropped frame.
        if (!queue->isClosed())
            queue->countDropped();
        return;
    }
    bool isColor = true;
    cv::Mat frame = frameFromBuffer(*image, &isColor);
    if (frame.empty()) {
        queue->countDropped();
        return;
    }
    // The device's frame number goes with the frame: a frame dropped here, or lost before it
    // reached the program, leaves its time empty in the video instead of closing up the gap.
    DShowLib::MediaSampleInfoDataStore info;
    // Masking the top bit keeps the number from turning negative in a signed type, which leaves -1
    // free to mean that no number is known.
    const qint64 sequence = DShowLib::MediaSampleInfoDataStore::findSampleInfo(*image, info)
                                ? qint64(info.DeviceFrameNumber & 0x7fffffffffffffffull)
                                : -1;
    queue->push(std::move(frame), isColor, sequence);
}

cv::Mat CameraWorker::frameFromBuffer(const DShowLib::MemBuffer& image, bool* isColor)
{
    const DShowLib::BITMAPINFOHEADER* header = image.getBitmapInfoHeader();
    const int width = header->biWidth;
    const int height = std::abs(header->biHeight);
    const int bytesPerPixel = header->biBitCount / 8;
    // The buffer says its own layout; a header that does not fit its memory is not read.
    const std::size_t stride = std::size_t(width) * std::size_t(bytesPerPixel);
    if (width <= 0 || height <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 3 &&
                                      bytesPerPixel != 4) ||
        image.getBufferSize() < stride * std::size_t(height))
        return cv::Mat();
    // A positive height in a bitmap header means that the bottom row comes first, so the picture
    // has to be flipped.
    const bool bottomUp = header->biHeight > 0;
    const int type = bytesPerPixel == 4 ? CV_8UC4 : bytesPerPixel == 3 ? CV_8UC3 : bytesPerPixel == 2 ? CV_16UC1
                                                                                                        : CV_8UC1;
    // Wraps the buffer's memory without a copy. Each branch below writes into memory of its own,
    // so the returned frame outlives the buffer.
    const cv::Mat raw(height, width, type, const_cast<std::uint8_t*>(image.getPtr()), stride);

    cv::Mat frame;
    if (bytesPerPixel == 4) {
        cv::cvtColor(raw, frame, cv::COLOR_BGRA2BGR);
        if (bottomUp)
            cv::flip(frame, frame, 0);
    } else if (bytesPerPixel == 2) {
        // Keeps the high byte, roughly: 32768 becomes 128, and 65535 rounds to 256 and is clamped
        // to 255.
        raw.convertTo(frame, CV_8U, 1.0 / 256.0);
        if (bottomUp)
            cv::flip(frame, frame, 0);
    } else if (bottomUp) {
        cv::flip(raw, frame, 0);
    } else {
        frame = raw.clone();
    }
    if (isColor)
        *isColor = frame.channels() == 3;
    return frame;
}

void CameraWorker::pollFrameReady(cv::Mat frame)
{
    emit frameReady(frame.clone());
}

void CameraWorker::emitDeviceLost()
{
    emit deviceLost();
}
