#pragma once

#include <QtGlobal>
#include <array>
#include <vector>

#include <qcustomplot.h>

// Minimum and maximum of the values of a sorted point container, kept for runs of 8, 64, 512,
// ... consecutive points, so that the extremes of any run of points are found by looking at a
// few dozen numbers, however many points the run holds. A live trace uses it to draw one
// column of pixels from its first point, its extremes and its last point.
//
// The summary follows its container through `sync`: points appended at the end are folded in,
// points dropped from the front are forgotten (both at a cost proportional to the points
// concerned); any other change makes it start again from the whole container.
class TraceSummary
{
public:
    // What the owner of the container knows of its changes (see DataModel's journal).
    struct Journal
    {
        bool known = false;
        quint64 droppedFront = 0;
        quint64 reshapes = 0;
    };

    // Brings the summary in step with `data`. Returns true when it had to start again from
    // the whole container.
    bool sync(const QCPGraphDataContainer& data, const Journal& journal);

    // Extremes of the values of the points at indices [first, last) of the container the
    // summary was last brought in step with. NaN values are left out; false when the run holds
    // no other value.
    bool extremes(const QCPGraphDataContainer& data, int first, int last, double& minimum, double& maximum) const;

    // Asks the processor for what `extremes` will read around the container index `index`.
    void prefetch(const QCPGraphDataContainer& data, int index) const;

    int size() const { return mCount; }
    // Number of the container's first point, counted from the first point summarised since
    // the last rebuild: stays with a point while points leave the front.
    quint64 base() const { return mBase; }
    void clear();

private:
    static constexpr int levelCount = 6;
    // The first level summarises 8 points, each further level 8 blocks of the level below.
    static constexpr int firstLevelBits = 3;
    static constexpr int levelBits = 3;

    struct Extremes
    {
        double minimum;
        double maximum;
    };
    // Extremes of consecutive blocks of one level; block b of the level holds the global
    // points [b << shift, (b + 1) << shift). Blocks before `head` have left the container.
    struct Level
    {
        std::vector<Extremes> blocks;
        size_t head = 0;
        quint64 firstBlock = 0; // global number of blocks[0]
    };

    void append(const QCPGraphDataContainer& data, int from);
    void dropFront(quint64 count);
    // log2 of the points in a block of `level`.
    static int shift(int level) { return firstLevelBits + levelBits * level; }
    // log2 of the points in a unit of size s: a point for s = 0, a block of level s - 1 above.
    static int unitShift(int s) { return s == 0 ? 0 : shift(s - 1); }
    const Extremes& block(int level, quint64 globalBlock) const
    {
        const Level& l = mLevels[size_t(level)];
        return l.blocks[size_t(globalBlock - l.firstBlock)];
    }

    std::array<Level, levelCount> mLevels;
    // Global number of the container's first point: points dropped since the last rebuild.
    quint64 mBase = 0;
    int mCount = 0;
    // The container's last point at the last sync, to notice changes made behind the journal.
    double mLastKey = 0;
    double mLastValue = 0;
    double mFirstKey = 0;
    double mFirstValue = 0;
    Journal mJournal;
};
