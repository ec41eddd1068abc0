#pragma once

#include <QtGlobal>

#include <atomic>

// What a producer has handed to a saving thread and the thread has not taken yet, in items
// (samples, rows, frames) and bytes, bounded as a camera bounds the frames waiting for its
// thread: about two seconds of items at the producer's rate, at least a floor of items, and
// never more than a ceiling of bytes.
//
// Two forms use it. A producer that can hold its data (the samples stay in its data model)
// asks isFull() before it takes the next block, and counts it with add(): while the saver is
// behind, the samples wait with the producer and go later in one larger block; holding that goes
// on for the persistent hold time, or whose samples would take too much of the machine's memory,
// ends its recording. A producer that cannot hold them (frames from the network) asks admit():
// past the bound the item is dropped and counted, and drops that go on for the persistent time
// end its recording.
//
// The producer's thread adds and admits; the saving thread releases what it took.
class SavingBacklog
{
public:
    static constexpr double secondsInFlight = 2.0;
    static constexpr qint64 defaultMaxBytes = qint64(256) * 1024 * 1024;
    // Drops that go on this long, with nothing admitted in between, end the recording.
    static constexpr qint64 defaultPersistentDropMs = 10000;
    // Holding that goes on this long, with nothing handed over in between, ends the recording
    // (nothing is lost while it holds, so it may last far longer than drops).
    static constexpr qint64 defaultPersistentHoldMs = 120000;
    // Nor may what waits take more than this share of the memory the machine had free for it.
    static constexpr double heldMemoryShare = 0.25;

    explicit SavingBacklog(qint64 floorItems, qint64 maxBytes = defaultMaxBytes);

    // Items a second of the producer (0 or unknown: the floor alone).
    void setRate(double itemsPerSecond);
    // A fixed bound whatever the rate (tests of small streams); 0: the rate's bound again.
    void setFixedMaxItems(qint64 items);
    qint64 maxItems() const { return mMaxItems.load(); }
    qint64 maxBytes() const { return mMaxBytes; }

    // Back-pressure: the saver is behind (something waits and the bound is reached); the
    // producer keeps its next block. Never full while nothing waits.
    bool isFull() const;
    // Counts a block handed over (whatever its size).
    void add(qint64 items, qint64 bytes);
    // Dropping: true when the items fit (they are counted); false when they do not (they are
    // counted as dropped). The first block always fits when nothing waits.
    bool admit(qint64 items, qint64 bytes, qint64 nowMs);
    // Saving thread: a block handed over earlier was taken.
    void release(qint64 items, qint64 bytes);

    qint64 queuedItems() const { return mItems.load(); }
    qint64 queuedBytes() const { return mBytes.load(); }
    // The largest backlog seen since the last reset.
    qint64 peakItems() const { return mPeakItems.load(); }
    qint64 peakBytes() const { return mPeakBytes.load(); }
    // The largest single block handed over since the last reset: the backlog may pass its
    // bound by at most one block (a block after a stall holds everything that waited).
    qint64 largestItems() const { return mLargestItems.load(); }
    qint64 largestBytes() const { return mLargestBytes.load(); }
    // Times the producer kept its block because the saver was behind, since the last reset.
    qint64 heldBack() const { return mHeldBack.load(); }
    void countHeldBack() { ++mHeldBack; }
    // The same, at nowMs: holding starts then unless it goes on (producer's thread).
    void countHeldBack(qint64 nowMs);
    // How long the producer has kept its blocks, with nothing handed over since (0: it is not
    // holding).
    qint64 holdingForMs(qint64 nowMs) const { return mHoldingSinceMs < 0 ? 0 : nowMs - mHoldingSinceMs; }
    // Holding has gone on for the persistent hold time, or what waits (heldBytes with the
    // producer and what was handed over) takes more than the memory share of what the machine
    // has free besides it.
    bool holdPersists(qint64 nowMs, qint64 heldBytes) const;
    void setPersistentHoldMs(qint64 ms) { mPersistentHoldMs = ms; }
    qint64 persistentHoldMs() const { return mPersistentHoldMs; }
    // Items dropped since the last reset (producer's thread).
    qint64 droppedItems() const { return mDropped; }
    // Drops have gone on for the persistent time with nothing admitted (producer's thread).
    bool dropsPersist(qint64 nowMs) const;
    void setPersistentDropMs(qint64 ms) { mPersistentDropMs = ms; }
    qint64 persistentDropMs() const { return mPersistentDropMs; }

    // How far saving is behind, in seconds of the producer's rate: what it handed over and the
    // saver has not taken, and heldItems more it keeps for the next block (0 when the rate is not
    // known).
    double waitingSeconds(qint64 heldItems) const;

    // A new recording: the counts and peaks start again (what waits stays counted).
    void resetCounts();

private:
    void notePeaks(qint64 items, qint64 bytes);

    const qint64 mFloorItems;
    qint64 mFixedMaxItems = 0;
    const qint64 mMaxBytes;
    std::atomic<qint64> mMaxItems;
    double mRate = 0.0;
    std::atomic<qint64> mItems{0};
    std::atomic<qint64> mBytes{0};
    std::atomic<qint64> mPeakItems{0};
    std::atomic<qint64> mPeakBytes{0};
    std::atomic<qint64> mHeldBack{0};
    std::atomic<qint64> mLargestItems{0};
    std::atomic<qint64> mLargestBytes{0};
    qint64 mDropped = 0;
    qint64 mDroppingSinceMs = -1;
    qint64 mPersistentDropMs = defaultPersistentDropMs;
    qint64 mHoldingSinceMs = -1;
    qint64 mPersistentHoldMs = defaultPersistentHoldMs;
};
