#pragma once

#include <opencv2/core.hpp>

#include <QMetaType>
#include <QtGlobal>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The frames of one recording on their way to the video writer, bounded in memory. The camera
// side pushes (any thread); the writer pops on its own thread. A frame that does not fit is
// dropped and counted, so a writer that falls behind never makes the program grow: the queue
// holds at most maxFrames frames and maxBytes bytes of pixels.
//
// The writer is woken once per batch: the first push into a queue nobody is draining calls the
// wake function (from the pushing thread); the writer then pops until the queue is empty.
class VideoFrameQueue
{
public:
    struct Frame
    {
        cv::Mat image;
        bool isColor = true;
        // The camera's own number of the frame (-1: none), so that the writer can leave the
        // time of a frame that never reached it empty in the video.
        qint64 sequence = -1;
    };

    // A few seconds of frames or a fixed amount of memory, whichever is smaller.
    static constexpr double kDefaultSeconds = 3.0;
    static constexpr qint64 kDefaultMaxBytes = qint64(512) * 1024 * 1024;
    // The frame count for seconds of a camera at fps (at least two frames).
    static int framesFor(double fps, double seconds = kDefaultSeconds);

    VideoFrameQueue(int maxFrames, qint64 maxBytes);

    // Called (outside the lock) when a batch waits and no drain is pending.
    void setWake(std::function<void()> wake);

    // Whether a frame of so many bytes would fit now; a closed queue takes nothing.
    bool hasRoomFor(qint64 bytes) const;
    // Takes the frame or counts it dropped. False when dropped or closed.
    bool push(cv::Mat image, bool isColor, qint64 sequence = -1);
    // A frame that never reached the queue (the camera side could not copy it): counted dropped.
    void countDropped();
    // The oldest frame; false when none waits. Clears the pending wake when it finds the queue empty.
    bool pop(Frame* frame);
    // No more pushes are taken (the recording stopped); what waits is still popped.
    void close();
    bool isClosed() const;

    int maxFrames() const { return mMaxFrames; }
    qint64 maxBytes() const { return mMaxBytes; }
    int size() const;
    qint64 bytes() const;
    qint64 peakBytes() const;
    qint64 pushed() const;
    qint64 dropped() const;

private:
    const int mMaxFrames;
    const qint64 mMaxBytes;
    mutable std::mutex mMutex;
    std::deque<Frame> mFrames;
    std::function<void()> mWake;
    bool mWakePending = false;
    bool mClosed = false;
    qint64 mBytes = 0;
    qint64 mPeakBytes = 0;
    qint64 mPushed = 0;
    qint64 mDropped = 0;
};

// How a queue crosses threads (registered as "VideoFrameQueuePointer").
using VideoFrameQueuePointer = std::shared_ptr<VideoFrameQueue>;
Q_DECLARE_METATYPE(VideoFrameQueuePointer)
