#pragma once

#include "camera/CameraWorker.h"
#include "platform/dshowlib/DShowLib.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>


// The frame callback of a camera, called on the camera library's thread. Frames of a
// photometry camera (device name with "UX249") are numbered from the camera's own sample
// information, gaps are filled with black frames, and each leaves as a deep-copied cv::Mat
// through the worker; every other camera's buffers are handed on unread.
class CListener : public DShowLib::GrabberListener
{
public:
    explicit CListener(int bitDepth);
    ~CListener() override;

    void frameReady(DShowLib::Grabber& caller, smart_ptr<DShowLib::MemBuffer> buffer,
                    unsigned long frameNumber) override;
    void deviceLost(DShowLib::Grabber& caller) override;

    void setWorker(CameraWorker* worker);
    // The next frame is a first frame: numbering, time stamps and ring position re-base on it.
    void resetAcquisition();
    // The next frame re-bases the numbering only.
    void startNewSequence();
    void setStartDelay(double delayMs);

    void processPendingBuffers(const smart_ptr<DShowLib::MemBuffer>& buffer);
    void handleNQLXFrameFromBuffer(smart_ptr<DShowLib::MemBuffer> buffer);
    // A frame on the buffer's memory (no copy); 32-bit buffers become 3-channel BGR in new memory.
    cv::Mat bufferToMat(const smart_ptr<DShowLib::MemBuffer>& buffer) const;

    // Black frames emitted at most for one gap; a longer gap is logged and jumped.
    static constexpr std::uint32_t kMaxFillerFrames = 300;
    static_assert(kMaxFillerFrames < std::uint32_t(CameraWorker::kMinFramesInFlight),
                  "a whole gap's black frames must fit the worker's bound");

private:
    int mBitDepth;
    CameraWorker* mWorker = nullptr;
    std::int32_t mFirstFrameNumber = 0;
    std::uint32_t mLastFrameNumber = 0;
    std::uint64_t mFirstTimeStamp = 0;
    std::atomic<std::uint64_t> mDelay{0};
    int mNextPosition = 0;
    std::atomic<bool> mStartPending{true};
    std::atomic<bool> mRenumberPending{false};
    DShowLib::MediaSampleInfoDataStore mSampleInfo;
    std::atomic<std::uint32_t> mOutputCounter{0};
};
