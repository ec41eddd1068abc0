#include "pluginframework/TraceGraph.h"

#include "common/GallopingSearch.h"
#include "plotbase/AxisPixels.h"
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

quint64 mix(quint64 hash, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    hash ^= bits;
    return hash * 0x100000001b3ULL;
}

// The pixel column of each sample, as drawLinePlot places the ends of the lines (the rounded
// pixel position of QCPAxis::coordToPixel).
class Columns
{
public:
    Columns(const QCPGraphDataContainer& data, const KeyPixels& pixels) : mPoints(data.constBegin()), mPixels(pixels) {}

    // The column of sample i; false for a sample far outside the axis range.
    bool column(int i, int& c) const
    {
        const double pixel = mPixels.x((mPoints + i)->key);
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
    // from where `step` (the previous column's length) puts it. The keys are sorted, so the
    // samples of a column follow one another.
    int columnEnd(int i, int c, int step, int last) const
    {
        return gallopingSearch::firstFalse(i, step, last, [&](int k) { return inColumn(k, c); });
    }

private:
    QCPGraphDataContainer::const_iterator mPoints;
    const KeyPixels& mPixels;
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
    if (!mAdaptiveSampling || !KeyPixels::fits(keyAxis) || begin == end || keyAxis->range().size() <= 0)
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

template <typename Point, typename Few, typename Column>
void TraceGraph::forEachColumn(Drawing drawing, int first, int last, Point point, Few few, Column column) const
{
    const bool summarised = drawing == Drawing::summarisedColumns;
    const QCPGraphDataContainer& data = *mDataContainer;
    const auto points = data.constBegin();
    const KeyPixels pixels(mKeyAxis.data());
    const Columns columns(data, pixels);
    // How many columns ahead the summary is asked to fetch: far enough for the memory to answer
    // while the columns in between are drawn.
    constexpr int prefetchColumns = 8;

    int step = 1;
    for (int i = first; i < last;) {
        int c = 0;
        if (!columns.column(i, c)) {
            point(*(points + i));
            ++i;
            continue;
        }
        const int j = columns.columnEnd(i, c, step, last);
        step = j - i;
        if (summarised)
            mSummary.prefetch(data, j + prefetchColumns * (j - i));
        if (j - i <= 4) {
            if (j - i == 1)
                point(*(points + i));
            else
                few(i, j);
            i = j;
            continue;
        }
        // The column's extremes: from the summary, or read off its samples (NaN values left
        // out, as the summary leaves them out).
        double minimum = std::numeric_limits<double>::infinity();
        double maximum = -std::numeric_limits<double>::infinity();
        if (summarised) {
            mSummary.extremes(data, i, j, minimum, maximum);
        } else {
            for (auto it = points + i, end = points + j; it != end; ++it) {
                const double v = it->value;
                minimum = v < minimum ? v : minimum;
                maximum = v > maximum ? v : maximum;
            }
        }
        column(*(points + i), *(points + (j - 1)), minimum <= maximum, minimum, maximum);
        i = j;
    }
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
    const auto points = mDataContainer->constBegin();
    lineData->clear();
    lineData->reserve(4 * (mKeyAxis->axisRect()->width() + 4));
    forEachColumn(
        drawing, int(begin - points), int(end - points), [&](const QCPGraphData& p) { lineData->append(p); },
        [&](int i, int j) {
            for (int k = i; k < j; ++k)
                lineData->append(*(points + k));
        },
        [&](const QCPGraphData& head, const QCPGraphData& tail, bool found, double minimum, double maximum) {
            // Every key between the column's first and last sample lies in the column's pixel,
            // so the extremes are drawn there.
            lineData->append(head);
            if (found) {
                const double span = tail.key - head.key;
                lineData->append(QCPGraphData(head.key + span / 3, minimum));
                lineData->append(QCPGraphData(head.key + 2 * span / 3, maximum));
            }
            lineData->append(tail);
        });
}

void TraceGraph::draw(QCPPainter* painter)
{
    if (!drawPlainLine(painter))
        QCPGraph::draw(painter);
}

bool TraceGraph::drawPlainLine(QCPPainter* painter) const
{
    const QCPAxis* keyAxis = mKeyAxis.data();
    const QCPAxis* valueAxis = mValueAxis.data();
    if (!painter || mLineStyle != lsLine || !mScatterStyle.isNone() || !selection().isEmpty()
        || (mBrush.style() != Qt::NoBrush && mBrush.color().alpha() != 0) || !KeyPixels::fits(keyAxis)
        || !ValuePixels::fits(valueAxis) || keyAxis->range().size() <= 0 || mDataContainer->isEmpty())
        return false;
    // What QCPGraph::draw leaves the painter with, and the points it draws the line through.
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    QCPGraphDataContainer::const_iterator begin;
    QCPGraphDataContainer::const_iterator end;
    getVisibleDataBounds(begin, end, QCPDataRange(0, dataCount()));
    if (begin == end || mPen.style() == Qt::NoPen || mPen.color().alpha() == 0)
        return true;
    applyDefaultAntialiasingHint(painter);
    ColumnLineStream stream(painter, 4 * (keyAxis->axisRect()->width() + 4));
    if (!stream.isReady())
        return false;

    const Drawing drawing = prepareSummary(begin, end);
    const auto points = mDataContainer->constBegin();
    const int first = int(begin - points);
    const int last = int(end - points);
    const KeyPixels x(keyAxis);
    const ValuePixels y(valueAxis);
    // The positions must round to whole pixels (drawColumnLines' check, position by position);
    // a column's all round to its first one's, so that one is kept a pixel further in.
    constexpr double limit = ColumnLineStream::limit;
    bool inside = true;
    const auto within = [&](double pixel, double bound) { inside = inside && !(std::abs(pixel) > bound); };
    mParts.clear();
    const auto point = [&](const QCPGraphData& p) {
        const LinePart part{false, x.x(p.key), y.y(p.value), 0, 0, 0};
        within(part.x, limit);
        within(part.yFirst, limit);
        mParts.push_back(part);
    };
    if (drawing == Drawing::everySample) {
        // QCustomPlot draws every visible sample, unless it thins them itself (at two samples
        // a column or more, which the columns here read otherwise).
        const double span = std::abs(keyAxis->coordToPixel(begin->key) - keyAxis->coordToPixel((end - 1)->key));
        if (mAdaptiveSampling && 2 * span + 2 < double(std::numeric_limits<int>::max())
            && last - first >= int(2 * span + 2))
            return false;
        // The positions' bounds from those of the keys and values (both conversions keep the
        // order), before anything is drawn.
        double keyLow = std::numeric_limits<double>::infinity();
        double keyHigh = -keyLow;
        double valueLow = keyLow;
        double valueHigh = -keyLow;
        for (auto it = begin; it != end; ++it) {
            keyLow = it->key < keyLow ? it->key : keyLow;
            keyHigh = it->key > keyHigh ? it->key : keyHigh;
            valueLow = it->value < valueLow ? it->value : valueLow;
            valueHigh = it->value > valueHigh ? it->value : valueHigh;
        }
        if (keyLow <= keyHigh) {
            within(x.x(keyLow), limit);
            within(x.x(keyHigh), limit);
        }
        if (valueLow <= valueHigh) {
            within(y.y(valueLow), limit);
            within(y.y(valueHigh), limit);
        }
        if (!inside)
            return false;
        for (auto it = begin; it != end; ++it)
            stream.add(QPointF(x.x(it->key), y.y(it->value)));
        stream.finish();
        return true;
    }
    // A column drawn from its first sample, its extremes and its last sample, whose positions
    // all round to the first one's column.
    const auto wholeColumn = [&](const QCPGraphData& head, const QCPGraphData& tail, double minimum, double maximum) {
        LinePart part{true, x.x(head.key), y.y(head.value), 0, 0, y.y(tail.value)};
        part.yLow = minimum == head.value ? part.yFirst : minimum == tail.value ? part.yLast : y.y(minimum);
        part.yHigh = maximum == head.value ? part.yFirst : maximum == tail.value ? part.yLast : y.y(maximum);
        within(part.x, limit - 1);
        within(part.yFirst, limit);
        within(part.yLow, limit);
        within(part.yHigh, limit);
        within(part.yLast, limit);
        mParts.push_back(part);
    };
    forEachColumn(
        drawing, first, last, point,
        [&](int i, int j) {
            // Drawn one by one, the samples of a column widen its one run to their extremes: the
            // same as the column drawn whole, unless one of them is not a number.
            double minimum = std::numeric_limits<double>::infinity();
            double maximum = -minimum;
            bool numbers = true;
            for (auto it = points + i, end = points + j; it != end; ++it) {
                const double v = it->value;
                numbers = numbers && !std::isnan(v);
                minimum = v < minimum ? v : minimum;
                maximum = v > maximum ? v : maximum;
            }
            if (!numbers) {
                for (auto it = points + i, end = points + j; it != end; ++it)
                    point(*it);
                return;
            }
            wholeColumn(*(points + i), *(points + (j - 1)), minimum, maximum);
        },
        [&](const QCPGraphData& head, const QCPGraphData& tail, bool found, double minimum, double maximum) {
            if (!found) {
                point(head);
                point(tail);
                return;
            }
            const double span = tail.key - head.key;
            // The extremes' keys lie between the first key and the last (so on the column)
            // unless the span, added back, overshoots the last.
            if (!(head.key + span <= tail.key)) {
                point(head);
                point(QCPGraphData(head.key + span / 3, minimum));
                point(QCPGraphData(head.key + 2 * span / 3, maximum));
                point(tail);
                return;
            }
            wholeColumn(head, tail, minimum, maximum);
        });
    if (!inside)
        return false;
    for (const LinePart& part : mParts) {
        if (part.column)
            stream.addColumn(part.x, part.yFirst, part.yLow, part.yHigh, part.yLast);
        else
            stream.add(QPointF(part.x, part.yFirst));
    }
    stream.finish();
    return true;
}

void TraceGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    if (!painter || painter->pen().style() == Qt::NoPen || painter->pen().color().alpha() == 0)
        return;
    applyDefaultAntialiasingHint(painter);
    if (!drawColumnLines(painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}
