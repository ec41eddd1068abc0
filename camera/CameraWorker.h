#pragma once

#include "datafile/CvMatMetaType.h"
#include "platform/dshowlib/DShowLib.h"

#include <QMetaType>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

class VideoFrameQueue;

Q_DECLARE_METATYPE(smart_ptr<DShowLib::MemBuffer>)

// Carries the frame listener's results into Qt. It lives in the camera's thread but is
// emitted from the camera library's thread, so its receivers get queued calls; every frame
// it emits is a deep copy, and buffers travel as reference-counted pointers.
//
// Nothing piles up in the camera's thread when it is slow:
// - buffers for the picture are coalesced: one waits at a time, a newer one replaces it;
// - numbered frames (every one feeds a trace) are bounded once the receiver reports the frames
//   it handled: at most two seconds of frames and kMaxBytesInFlight bytes wait; past that a
//   frame is dropped and counted;
// - while a recording queue is set, every buffer is also turned into an upright frame on the
//   library's thread and pushed into that bounded queue, so a recording does not depend on
//   the camera's thread keeping up.
class CameraWorker : public QObject
{
    Q_OBJECT

public:
    // Numbered frames waiting for the camera's thread: two seconds of the camera's rate, at
    // least kMinFramesInFlight (the black frames of a whole gap fit), and never more than
    // kMaxBytesInFlight.
    static constexpr double kSecondsInFlight = 2.0;
    static constexpr int kMinFramesInFlight = 320;
    static constexpr qint64 kMaxBytesInFlight = qint64(256) * 1024 * 1024;

    explicit CameraWorker(QObject* parent = nullptr);
    ~CameraWorker() override;

    // A deep copy of the frame leaves with the other values unchanged (unless the bound drops it).
    void emitFrameReadyWithNumber(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame);
    // The buffer leaves as it is, without a pixel copy, coalesced with any still waiting.
    void emitImageReady(smart_ptr<DShowLib::MemBuffer> image);

    // Numbered frames are bounded once the receiver says when it has handled each one.
    void setBounded(bool on) { mBounded = on; }
    // The camera's frame rate, for the bound (0: unknown, kMinFramesInFlight frames).
    void setFrameRate(double fps);
    // The frames that may wait at that rate.
    static int framesInFlightFor(double fps);
    int maxFramesInFlight() const { return mMaxFramesInFlight.load(); }
    // The receiver has handled a numbered frame (its thread).
    void frameHandled(const cv::Mat& frame);

    // Where the frames of a running recording go (null: none). Any thread.
    void setRecordingQueue(std::shared_ptr<VideoFrameQueue> queue);
    // Numbered frames dropped because the camera's thread fell behind.
    qint64 droppedFrames() const { return mDroppedNumbered.load(); }
    // Buffers for the picture replaced by a newer one before they were shown.
    qint64 coalescedImages() const { return mCoalesced.load(); }

    // An upright copy of a buffer that owns its pixels: BGR for colour buffers, 8-bit grey for
    // the others (16-bit grey scaled down). Empty for a buffer whose header does not fit it.
    static cv::Mat frameFromBuffer(const DShowLib::MemBuffer& buffer, bool* isColor = nullptr);

signals:
    void deviceLost();
    void frameReady(cv::Mat frame);
    void frameReadyWithNumber(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame);
    void imageReady(smart_ptr<DShowLib::MemBuffer> image);
    // Numbered frames were dropped (the running total), at most once a second.
    void framesDropped(qint64 total);

public slots:
    void pollFrameReady(cv::Mat frame);
    void emitDeviceLost();

private slots:
    void deliverLatestImage();

private:
    void recordBuffer(const smart_ptr<DShowLib::MemBuffer>& image);

    std::mutex mMutex;
    smart_ptr<DShowLib::MemBuffer> mLatestImage;
    bool mImagePending = false;
    std::shared_ptr<VideoFrameQueue> mRecordingQueue;
    std::atomic<bool> mBounded{false};
    std::atomic<int> mFramesInFlight{0};
    std::atomic<int> mMaxFramesInFlight{kMinFramesInFlight};
    std::atomic<qint64> mBytesInFlight{0};
    std::atomic<qint64> mDroppedNumbered{0};
    std::atomic<qint64> mCoalesced{0};
    std::atomic<qint64> mLastDropReport{-1};
};
