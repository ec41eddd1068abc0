#pragma once

#include <QtGlobal>

#include <atomic>

// The chunks handed to the photometry saving thread and not yet written, bounded as a camera
// bounds the frames waiting for its thread: two seconds of frames at the camera's rate, at
// least 320 frames, and never more than 256 MiB of pixels. The GUI thread asks to queue a
// chunk (admit); the saving thread gives back what it wrote (release). A chunk past the bound
// is not queued with its pixels: its frames are dropped and counted. The first chunk is
// always admitted when nothing waits, so a chunk larger than the bound still gets through a
// saver that keeps up.
class CmosRyzSavingBacklog
{
public:
    // Drops that go on this long, with no chunk admitted in between, end the recording.
    static constexpr qint64 defaultPersistentDropMs = 10000;

    // Frames per second of the camera (0 or unknown: the frame floor alone).
    void setFrameRate(double fps);
    int maxFrames() const { return mMaxFrames.load(); }
    static qint64 maxBytes();

    // GUI thread. True when the chunk's frames and bytes may wait (they are counted); false
    // when they do not fit (its frames are counted as dropped).
    bool admit(int frames, qint64 bytes, qint64 nowMs);
    // Saving thread: a chunk admitted earlier has been written.
    void release(int frames, qint64 bytes);

    int queuedFrames() const { return mFrames.load(); }
    qint64 queuedBytes() const { return mBytes.load(); }
    // The largest backlog seen since the last reset, in frames and bytes.
    int peakFrames() const { return mPeakFrames.load(); }
    qint64 peakBytes() const { return mPeakBytes.load(); }
    // Frames dropped since the last reset (GUI thread).
    qint64 droppedFrames() const { return mDropped; }
    // Drops have gone on for the persistent time with no chunk admitted (GUI thread).
    bool dropsPersist(qint64 nowMs) const;
    void setPersistentDropMs(qint64 ms) { mPersistentDropMs = ms; }
    qint64 persistentDropMs() const { return mPersistentDropMs; }

    // A new recording: the drop count and peaks start again (what waits stays counted).
    void resetCounts();

private:
    std::atomic<int> mMaxFrames{320};
    std::atomic<int> mFrames{0};
    std::atomic<qint64> mBytes{0};
    std::atomic<int> mPeakFrames{0};
    std::atomic<qint64> mPeakBytes{0};
    qint64 mDropped = 0;
    // When the drops began (-1: the last chunk was admitted).
    qint64 mDroppingSinceMs = -1;
    qint64 mPersistentDropMs = defaultPersistentDropMs;
};
