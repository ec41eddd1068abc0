#include "plotbase/TraceSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double noMinimum = std::numeric_limits<double>::infinity();
constexpr double noMaximum = -std::numeric_limits<double>::infinity();

bool samePoint(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Blocks that have left the container are erased once they make up an eighth of a level: the
// moving of the others then costs, spread over the points dropped, a fixed amount per point,
// and the summary's memory stays within an eighth of what the container holds.
constexpr size_t minimumErase = 256;

} // namespace

void TraceSummary::clear()
{
    for (Level& level : mLevels) {
        level.blocks.clear();
        level.head = 0;
        level.firstBlock = 0;
    }
    mBase = 0;
    mCount = 0;
}

bool TraceSummary::sync(const QCPGraphDataContainer& data, const Journal& journal)
{
    const int n = data.size();
    if (n == 0) {
        clear();
        mJournal = journal;
        return false;
    }

    bool incremental = mCount > 0 && journal.known == mJournal.known;
    quint64 dropped = 0;
    if (incremental && journal.known) {
        if (journal.reshapes != mJournal.reshapes || journal.droppedFront < mJournal.droppedFront)
            incremental = false;
        else
            dropped = journal.droppedFront - mJournal.droppedFront;
    }
    // Every summarised point gone: nothing to keep.
    if (incremental && dropped >= quint64(mCount))
        incremental = false;
    int kept = 0;
    if (incremental) {
        kept = mCount - int(dropped);
        // The last point summarised must still be where the journal says; otherwise the
        // container was changed behind the journal's back.
        if (n < kept) {
            incremental = false;
        } else {
            const QCPGraphData& last = *(data.constBegin() + (kept - 1));
            if (!samePoint(last.key, mLastKey) || !samePoint(last.value, mLastValue))
                incremental = false;
        }
        if (incremental && !journal.known) {
            const QCPGraphData& first = *data.constBegin();
            if (!samePoint(first.key, mFirstKey) || !samePoint(first.value, mFirstValue))
                incremental = false;
        }
    }

    const bool rebuilt = !incremental;
    if (rebuilt) {
        clear();
        append(data, 0);
    } else {
        dropFront(dropped);
        append(data, kept);
    }
    mJournal = journal;
    const QCPGraphData& first = *data.constBegin();
    const QCPGraphData& last = *(data.constEnd() - 1);
    mFirstKey = first.key;
    mFirstValue = first.value;
    mLastKey = last.key;
    mLastValue = last.value;
    return rebuilt;
}

void TraceSummary::append(const QCPGraphDataContainer& data, int from)
{
    const int n = data.size();
    if (from >= n) {
        mCount = n;
        return;
    }

    // Level 0 from the points.
    {
        Level& level = mLevels[0];
        const int s = shift(0);
        quint64 g = mBase + quint64(from);
        if (level.blocks.empty())
            level.firstBlock = g >> s;
        auto it = data.constBegin() + from;
        const auto end = data.constEnd();
        while (it != end) {
            const quint64 b = g >> s;
            if (b >= level.firstBlock + level.blocks.size())
                level.blocks.push_back({noMinimum, noMaximum});
            Extremes& e = level.blocks.back();
            // The points of this block that arrived now.
            const quint64 blockEnd = (b + 1) << s;
            double mn = e.minimum;
            double mx = e.maximum;
            for (; it != end && g < blockEnd; ++it, ++g) {
                const double v = it->value;
                if (v < mn)
                    mn = v;
                if (v > mx)
                    mx = v;
            }
            e.minimum = mn;
            e.maximum = mx;
        }
    }

    // Every further level from the blocks of the level below that changed.
    for (int l = 1; l < levelCount; ++l) {
        const Level& below = mLevels[size_t(l - 1)];
        Level& level = mLevels[size_t(l)];
        const quint64 firstChanged = (mBase + quint64(from)) >> shift(l - 1);
        const quint64 lastChild = below.firstBlock + below.blocks.size();
        if (level.blocks.empty())
            level.firstBlock = firstChanged >> levelBits;
        for (quint64 c = firstChanged; c < lastChild; ++c) {
            const quint64 b = c >> levelBits;
            if (b >= level.firstBlock + level.blocks.size())
                level.blocks.push_back({noMinimum, noMaximum});
            Extremes& e = level.blocks.back();
            const Extremes& child = below.blocks[size_t(c - below.firstBlock)];
            if (child.minimum < e.minimum)
                e.minimum = child.minimum;
            if (child.maximum > e.maximum)
                e.maximum = child.maximum;
        }
    }
    mCount = n;
}

void TraceSummary::dropFront(quint64 count)
{
    if (count == 0)
        return;
    mBase += count;
    mCount -= int(count);
    for (int l = 0; l < levelCount; ++l) {
        Level& level = mLevels[size_t(l)];
        const quint64 firstLive = mBase >> shift(l);
        if (firstLive <= level.firstBlock)
            continue;
        level.head = size_t(std::min<quint64>(firstLive - level.firstBlock, level.blocks.size()));
        if (level.head >= minimumErase && 8 * level.head >= level.blocks.size()) {
            level.blocks.erase(level.blocks.begin(), level.blocks.begin() + std::ptrdiff_t(level.head));
            level.firstBlock += level.head;
            level.head = 0;
        }
    }
}

bool TraceSummary::extremes(const QCPGraphDataContainer& data, int first, int last, double& minimum,
                            double& maximum) const
{
    double mn = noMinimum;
    double mx = noMaximum;
    if (first < 0)
        first = 0;
    if (last > mCount)
        last = mCount;
    quint64 a = mBase + quint64(first);
    const quint64 b = mBase + quint64(std::max(first, last));

    // Units of size s: points for s = 0, blocks of level s - 1 above. The run is covered by
    // climbing from single points to ever larger blocks up to the largest block boundary it
    // holds, then coming down again: a few units of each size on either side.
    const auto take = [&](int s, quint64 from, quint64 count) {
        if (s == 0) {
            auto it = data.constBegin() + qptrdiff(from - mBase);
            for (const auto end = it + qptrdiff(count); it != end; ++it) {
                const double v = it->value;
                if (v < mn)
                    mn = v;
                if (v > mx)
                    mx = v;
            }
            return;
        }
        const Level& level = mLevels[size_t(s - 1)];
        const Extremes* e = level.blocks.data() + (from >> shift(s - 1)) - level.firstBlock;
        for (const Extremes* end = e + count; e != end; ++e) {
            if (e->minimum < mn)
                mn = e->minimum;
            if (e->maximum > mx)
                mx = e->maximum;
        }
    };

    int s = 0;
    while (s < levelCount) {
        const quint64 next = quint64(1) << unitShift(s + 1);
        const quint64 aligned = (a + next - 1) & ~(next - 1);
        if (aligned + next > b)
            break;
        take(s, a, (aligned - a) >> unitShift(s));
        a = aligned;
        ++s;
    }
    for (; s >= 0; --s) {
        const quint64 count = (b - a) >> unitShift(s);
        if (count > 0) {
            take(s, a, count);
            a += count << unitShift(s);
        }
    }
    minimum = mn;
    maximum = mx;
    return mn <= mx;
}

void TraceSummary::prefetch(const QCPGraphDataContainer& data, int index) const
{
    if (index < 0 || index >= mCount)
        return;
    // `extremes` reads up to seven units of each size on either side of a run's ends: the points
    // and the blocks of the two lowest levels around `index` (larger blocks are few and stay
    // cached). Both sides are fetched, as `index` ends one run and starts the next.
    const QCPGraphData* point = &*(data.constBegin() + index);
    __builtin_prefetch(point);
    if (index >= 7)
        __builtin_prefetch(point - 7);
    if (index + 7 < mCount)
        __builtin_prefetch(point + 7);
    const quint64 g = mBase + quint64(index);
    for (int l = 0; l < 2; ++l) {
        const Level& level = mLevels[size_t(l)];
        const quint64 b = g >> shift(l);
        if (b < level.firstBlock || b - level.firstBlock >= level.blocks.size())
            continue;
        const size_t at = size_t(b - level.firstBlock);
        const Extremes* block = level.blocks.data() + at;
        __builtin_prefetch(block);
        if (at >= 7)
            __builtin_prefetch(block - 7);
        if (at + 7 < level.blocks.size())
            __builtin_prefetch(block + 7);
    }
}
