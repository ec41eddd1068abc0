/*
 * Keeps a running count of the items and bytes between a producer and its saving thread, and
 * judges from it when the producer should wait, drop or give up. add() and a successful admit()
 * raise the count, release() lowers it, so each release must pass the same sizes that were added.
 * The counts both threads touch are atomic, while the hold and drop start times are plain fields
 * for the producer's thread, with -1 meaning not running.
 */
#include "datafile/SavingBacklog.h"

#include "common/SystemMemory.h"

#include <algorithm>
#include <cmath>

SavingBacklog::SavingBacklog(qint64 floorItems, qint64 maxBytes)
    : mFloorItems(qMax<qint64>(1, floorItems)), mMaxBytes(qMax<qint64>(1, maxBytes)), mMaxItems(mFloorItems)
{
}

void SavingBacklog::setFixedMaxItems(qint64 items)
{
    mFixedMaxItems = qMax<qint64>(0, items);
    mMaxItems = mFixedMaxItems > 0 ? mFixedMaxItems : mFloorItems;
}

void SavingBacklog::setRate(double itemsPerSecond)
{
    // Checked before the cast: a rate of NaN or far beyond any instrument keeps the floor or
    // the largest count, never a wrapped one.
    const double wanted = std::isfinite(itemsPerSecond) && itemsPerSecond > 0
                              ? std::min(itemsPerSecond * secondsInFlight, 1e15)
                              : 0.0;
    // Taken from the capped value and stored even under a fixed bound, because waitingSeconds()
    // divides by it.
    mRate = wanted / secondsInFlight;
    if (mFixedMaxItems > 0)
        return;
    mMaxItems = qMax(mFloorItems, qint64(std::ceil(wanted)));
}

double SavingBacklog::waitingSeconds(qint64 heldItems) const
{
    if (!(mRate > 0))
        return 0.0;
    return double(std::max<qint64>(0, mItems.load()) + std::max<qint64>(0, heldItems)) / mRate;
}

bool SavingBacklog::isFull() const
{
    const qint64 items = mItems.load();
    const qint64 bytes = mBytes.load();
    if (items <= 0 && bytes <= 0)
        return false;
    return items >= mMaxItems.load() || bytes >= mMaxBytes;
}

void SavingBacklog::add(qint64 items, qint64 bytes)
{
    // A handover ends any hold, so the persistent hold time counts from the next block kept back.
    mHoldingSinceMs = -1;
    if (items > mLargestItems.load())
        mLargestItems = items;
    if (bytes > mLargestBytes.load())
        mLargestBytes = bytes;
    // fetch_add returns the count before the addition, so the block is added again to get the new
    // total.
    notePeaks(mItems.fetch_add(items) + items, mBytes.fetch_add(bytes) + bytes);
}

bool SavingBacklog::admit(qint64 items, qint64 bytes, qint64 nowMs)
{
    const qint64 waitingItems = mItems.load();
    const qint64 waitingBytes = mBytes.load();
    const bool empty = waitingItems <= 0 && waitingBytes <= 0;
    // Reaching the bound exactly still fits: with a bound of 100 and 90 waiting, 10 are admitted
    // and 11 dropped. A release in between can only make room.
    if (!empty && (waitingItems + items > mMaxItems.load() || waitingBytes + bytes > mMaxBytes)) {
        mDropped += items;
        if (mDroppingSinceMs < 0)
            mDroppingSinceMs = nowMs;
        return false;
    }
    mDroppingSinceMs = -1;
    add(items, bytes);
    return true;
}

void SavingBacklog::release(qint64 items, qint64 bytes)
{
    mItems.fetch_sub(items);
    mBytes.fetch_sub(bytes);
}

bool SavingBacklog::dropsPersist(qint64 nowMs) const
{
    return mDroppingSinceMs >= 0 && nowMs - mDroppingSinceMs >= mPersistentDropMs;
}

void SavingBacklog::countHeldBack(qint64 nowMs)
{
    countHeldBack();
    if (mHoldingSinceMs < 0)
        mHoldingSinceMs = nowMs;
}

bool SavingBacklog::holdPersists(qint64 nowMs, qint64 heldBytes) const
{
    if (mHoldingSinceMs < 0)
        return false;
    if (nowMs - mHoldingSinceMs >= mPersistentHoldMs)
        return true;
    // Unknown free memory leaves the time alone to decide.
    const qint64 available = SystemMemory::availableBytes();
    const qint64 waiting = std::max<qint64>(0, heldBytes) + std::max<qint64>(0, mBytes.load());
    // Waiting data already occupies memory, so it is added back to the free amount: 300 MB waiting
    // with 800 MB free exceeds a quarter of 1100 MB.
    return available >= 0 && double(waiting) > heldMemoryShare * double(available + waiting);
}

void SavingBacklog::resetCounts()
{
    mDropped = 0;
    mDroppingSinceMs = -1;
    mHoldingSinceMs = -1;
    mHeldBack = 0;
    mLargestItems = 0;
    mLargestBytes = 0;
    // Blocks not yet released still count, so the peaks restart from them and not from zero.
    mPeakItems = mItems.load();
    mPeakBytes = mBytes.load();
}

void SavingBacklog::notePeaks(qint64 items, qint64 bytes)
{
    // Only the producer's thread raises the count, so a plain compare and store is enough.
    if (items > mPeakItems.load())
        mPeakItems = items;
    if (bytes > mPeakBytes.load())
        mPeakBytes = bytes;
}
