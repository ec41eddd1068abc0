#include "cmosryz/CmosRyzSavingBacklog.h"

#include "camera/CameraWorker.h"

void CmosRyzSavingBacklog::setFrameRate(double fps)
{
    mMaxFrames = CameraWorker::framesInFlightFor(qMin(fps, 1e6));
}

qint64 CmosRyzSavingBacklog::maxBytes()
{
    return CameraWorker::kMaxBytesInFlight;
}

bool CmosRyzSavingBacklog::admit(int frames, qint64 bytes, qint64 nowMs)
{
    const int waitingFrames = mFrames.load();
    const qint64 waitingBytes = mBytes.load();
    const bool empty = waitingFrames == 0 && waitingBytes == 0;
    if (!empty && (waitingFrames + frames > mMaxFrames.load() || waitingBytes + bytes > maxBytes())) {
        mDropped += frames;
        if (mDroppingSinceMs < 0)
            mDroppingSinceMs = nowMs;
        return false;
    }
    mDroppingSinceMs = -1;
    const int nowFrames = mFrames.fetch_add(frames) + frames;
    const qint64 nowBytes = mBytes.fetch_add(bytes) + bytes;
    if (nowFrames > mPeakFrames.load())
        mPeakFrames = nowFrames;
    if (nowBytes > mPeakBytes.load())
        mPeakBytes = nowBytes;
    return true;
}

void CmosRyzSavingBacklog::release(int frames, qint64 bytes)
{
    mFrames.fetch_sub(frames);
    mBytes.fetch_sub(bytes);
}

bool CmosRyzSavingBacklog::dropsPersist(qint64 nowMs) const
{
    return mDroppingSinceMs >= 0 && nowMs - mDroppingSinceMs >= mPersistentDropMs;
}

void CmosRyzSavingBacklog::resetCounts()
{
    mDropped = 0;
    mDroppingSinceMs = -1;
    mPeakFrames = mFrames.load();
    mPeakBytes = mBytes.load();
}
