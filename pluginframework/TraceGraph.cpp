#include "pluginframework/TraceGraph.h"

#include "common/GallopingSearch.h"
#include "plotbase/ColumnLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Samples read for the fingerprint of a container: enough to notice a trace replaced by a
// processed one, few enough to cost nothing next to a replot.
constexpr int kFingerprintSamples = 256;
// Pixel positions beyond this (samples far outside the axis range) are columns of their own.
constexpr double kFarPixel = 1e8;
// Below this many samples per pixel column on average, the columns are read off the samples
// rather than looked up in the summary (measured on the analyzers' plots: at ten samples a
// column the look-ups cost more than the samples they save).
constexpr double kScanSamplesPerColumn = 32;

bool summaryFits(const QCPAxis* keyAxis)
{
    return keyAxis && keyAxis->scaleType() == QCPAxis::stLinear && keyAxis->orientation() == Qt::Horizontal
        && !keyAxis->rangeReversed() && keyAxis->axisRect();
}

quint64 mix(quint64 hash, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    hash ^= bits;
    return hash * 0x100000001b3ULL;
}

// The pixel column of each sample, as drawLinePlot places the ends of the lines (the rounded
// pixel position), from QCPAxis::coordToPixel step for step, without a call per sample.
class Columns
{
public:
    Columns(const QCPGraphDataContainer& data, const QCPAxis* keyAxis)
        : mPoints(data.constBegin()),
          mLower(keyAxis->range().lower),
          mSize(keyAxis->range().size()),
          mWidth(keyAxis->axisRect()->width()),
          mLeft(keyAxis->axisRect()->left())
    {
    }

    // The column of sample i; false for a sample far outside the axis range.
    bool column(int i, int& c) const
    {
        const double pixel = ((mPoints + i)->key - mLower) / mSize * mWidth + mLeft;
        if (!(std::abs(pixel) < kFarPixel))
            return false;
        c = qRound(pixel);
        return true;
    }

    bool inColumn(int i, int c) const
    {
        int other = 0;
        return column(i, other) && other == c;
    }

    // The first sample after i (which lies in column c) that does not, below last; searched
    // from where `step` (the previous column's length) puts it.
    int columnEnd(int i, int c, int step, int last) const
    {
        return gallopingSearch::firstFalse(i, step, last, [&](int k) { return inColumn(k, c); });
    }

private:
    QCPGraphDataContainer::const_iterator mPoints;
    double mLower;
    double mSize;
    double mWidth;
    double mLeft;
};

} // namespace

TraceGraph::TraceGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

void TraceGraph::dataChanged()
{
    mSummary.clear();
    mSummarised = nullptr;
}

quint64 TraceGraph::fingerprint() const
{
    const QCPGraphDataContainer& data = *mDataContainer;
    const int n = data.size();
    quint64 hash = 0xcbf29ce484222325ULL ^ quint64(n);
    if (n == 0)
        return hash;
    const auto points = data.constBegin();
    const int samples = std::min(n, kFingerprintSamples);
    for (int s = 0; s < samples; ++s) {
        const QCPGraphData& p = *(points + int(qint64(n - 1) * s / std::max(1, samples - 1)));
        hash = mix(mix(hash, p.key), p.value);
    }
    return hash;
}

TraceGraph::Drawing TraceGraph::prepareSummary(const QCPGraphDataContainer::const_iterator& begin,
                                               const QCPGraphDataContainer::const_iterator& end) const
{
    const QCPAxis* keyAxis = mKeyAxis.data();
    if (!mAdaptiveSampling || !summaryFits(keyAxis) || begin == end || keyAxis->range().size() <= 0)
        return Drawing::everySample;
    // Fewer than two samples per column: drawing them all costs no more than summarising.
    const double pixelSpan = std::abs(keyAxis->coordToPixel((end - 1)->key) - keyAxis->coordToPixel(begin->key));
    const double columns = std::min(pixelSpan, kFarPixel);
    if (double(end - begin) < 2 * columns + 2)
        return Drawing::everySample;
    // Few samples per column: reading them costs less than the summary's look-ups (and its
    // check of the container), so the columns are taken from the samples.
    if (double(end - begin) < kScanSamplesPerColumn * columns)
        return Drawing::scannedColumns;

    const QCPGraphDataContainer* container = mDataContainer.data();
    const QCPGraphData* storage = &*container->constBegin();
    const quint64 print = fingerprint();
    if (container != mSummarised || storage != mStorage || print != mFingerprint)
        mSummary.clear();
    // Without a journal the summary folds in samples appended at the end and starts again on
    // any other change it can see.
    mSummary.sync(*container, TraceSummary::Journal());
    mSummarised = container;
    mStorage = storage;
    mFingerprint = print;
    return Drawing::summarisedColumns;
}

void TraceGraph::getOptimizedLineData(QVector<QCPGraphData>* lineData,
                                      const QCPGraphDataContainer::const_iterator& begin,
                                      const QCPGraphDataContainer::const_iterator& end) const
{
    if (!lineData)
        return;
    const Drawing drawing = prepareSummary(begin, end);
    if (drawing == Drawing::everySample) {
        QCPGraph::getOptimizedLineData(lineData, begin, end);
        return;
    }
    const bool summarised = drawing == Drawing::summarisedColumns;
    const QCPGraphDataContainer& data = *mDataContainer;
    const auto points = data.constBegin();
    const int first = int(begin - points);
    const int last = int(end - points);
    const Columns columns(data, mKeyAxis.data());
    // How many columns ahead the summary is asked to fetch: far enough for the memory to answer
    // while the columns in between are drawn.
    constexpr int prefetchColumns = 8;

    lineData->clear();
    lineData->reserve(4 * (mKeyAxis->axisRect()->width() + 4));
    int step = 1;
    for (int i = first; i < last;) {
        int c = 0;
        if (!columns.column(i, c)) {
            lineData->append(*(points + i));
            ++i;
            continue;
        }
        // The column's end and extremes: from the summary, or read off its samples (NaN
        // values left out, as the summary leaves them out).
        int j = i + 1;
        double minimum = std::numeric_limits<double>::infinity();
        double maximum = -std::numeric_limits<double>::infinity();
        if (summarised) {
            j = columns.columnEnd(i, c, step, last);
            mSummary.prefetch(data, j + prefetchColumns * (j - i));
        } else {
            const double firstValue = (points + i)->value;
            if (!std::isnan(firstValue))
                minimum = maximum = firstValue;
            for (; j < last && columns.inColumn(j, c); ++j) {
                const double v = (points + j)->value;
                if (v < minimum)
                    minimum = v;
                if (v > maximum)
                    maximum = v;
            }
        }
        step = j - i;
        if (j - i <= 4) {
            for (int k = i; k < j; ++k)
                lineData->append(*(points + k));
        } else {
            // Every key between the column's first and last sample lies in the column's pixel,
            // so the extremes are drawn there.
            const QCPGraphData& head = *(points + i);
            const QCPGraphData& tail = *(points + (j - 1));
            lineData->append(head);
            const bool found = summarised ? mSummary.extremes(data, i, j, minimum, maximum) : minimum <= maximum;
            if (found) {
                const double span = tail.key - head.key;
                lineData->append(QCPGraphData(head.key + span / 3, minimum));
                lineData->append(QCPGraphData(head.key + 2 * span / 3, maximum));
            }
            lineData->append(tail);
        }
        i = j;
    }
}

void TraceGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    if (!painter || painter->pen().style() == Qt::NoPen || painter->pen().color().alpha() == 0)
        return;
    applyDefaultAntialiasingHint(painter);
    if (!drawColumnLines(painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}
