#include "plots/ChannelGraph.h"

#include "common/GallopingSearch.h"
#include "plotbase/AxisPixels.h"
#include "plotbase/ColumnLines.h"
#include "usb/DataModel.h"
#include "common/TraceKinds.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>

ChannelGraph::ChannelGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPGraph(keyAxis, valueAxis),
      mPen(QSharedPointer<QPen>::create(QColor(QStringLiteral("red")), 1, Qt::SolidLine))
{
    setPen(*mPen);
}

ChannelGraph::~ChannelGraph() = default;

void ChannelGraph::setGraphProperties(const QSharedPointer<GraphProperties> &properties)
{
    if (!properties)
        return;
    QSharedPointer<DataModel> model = mDataModel;
    if (model) {
        // The trace is re-described: its old points no longer match what it shows.
        model->getData()->clear();
    } else {
        model = QSharedPointer<DataModel>::create(nullptr);
    }

    model->setDeviceIdentifier(properties->deviceIdentifier);
    model->setGraphType(properties->graphType);
    model->setChannelIndex(properties->associateGraphChannel);
    model->setGraph(this);

    switch (properties->graphType) {
    case nsTraceKinds::Physical:
    case nsTraceKinds::Input:
        model->setDataIndex(properties->physicalDataModelIdx);
        model->setExtraIndex1(properties->relatedInterDataModelIdxFirst);
        model->setExtraIndex2(properties->relatedInterDataModelIdxSecond);
        break;
    case nsTraceKinds::Sequential:
    case nsTraceKinds::Mean:
        // Interleaved traces are fed from the series that follow the eight channel series.
        model->setDataIndex(properties->associateGraphChannel + 8);
        model->setReferenceIndex(properties->interleavedDataModelIdx);
        break;
    case nsTraceKinds::Lockin:
        model->setReferenceIndex(properties->interleavedDataModelIdx);
        model->setDataIndex(properties->physicalDataModelIdx);
        break;
    case nsTraceKinds::Filtered:
        model->setDataIndex(properties->physicalDataModelIdx);
        break;
    default:
        break;
    }
    model->setName(properties->graphName);
    setDataModel(model);
    if (mParentPlot)
        mParentPlot->replot(QCustomPlot::rpRefreshHint);
}

void ChannelGraph::setDataModel(QSharedPointer<DataModel> model)
{
    mDataModel = model;
    mColumns.clear();
    if (!model) {
        // Back to a container of the graph's own, empty.
        setData(QSharedPointer<QCPGraphDataContainer>(new QCPGraphDataContainer));
        return;
    }
    // The graph's own container is released (not cleared: it may be the container of the model
    // the graph drew before, which still holds that model's points).
    setData(model->getData());
}

QSharedPointer<DataModel> ChannelGraph::getDataModel() const
{
    return mDataModel;
}

void ChannelGraph::removeDataBefore(double key)
{
    if (mDataModel && mDataModel->getData().data() == mDataContainer.data()) {
        mDataModel->removeDataBefore(key);
        return;
    }
    const int dropped = int(mDataContainer->findBegin(key, false) - mDataContainer->constBegin());
    if (dropped <= 0)
        return;
    mDataContainer->removeBefore(key);
    mOwnJournal = true;
    mOwnDroppedFront += quint64(dropped);
}

bool ChannelGraph::changeJournal(quint64* droppedFront, quint64* reshapes) const
{
    if (mDataModel && mDataModel->getData().data() == mDataContainer.data()) {
        *droppedFront = mDataModel->getDroppedFrontCount();
        *reshapes = mDataModel->getReshapeCount();
        return true;
    }
    if (mOwnJournal) {
        *droppedFront = mOwnDroppedFront;
        *reshapes = 0;
        return true;
    }
    return false;
}

void ChannelGraph::setSharedPen(const QSharedPointer<QPen> &pen)
{
    mPen = pen;
}

QSharedPointer<QPen> ChannelGraph::getSharedPen() const
{
    return mPen;
}

namespace {

// Walks the points [first, last) of `data` one pixel column at a time and hands each column's
// run of points [i, j) to `column`, with the column's entry of `cache` when that entry holds
// exactly the same run. Columns are told apart as the painter places an unsmoothed line's ends:
// by the rounded pixel position of the key, so that everything drawn for a column lands in
// that column of pixels.
//
// `cache` holds the columns of the previous walk, numbered by container position counted from
// the summary's first point ever (`base` is the number of the container's first point): a
// scrolling trace that moved by whole columns finds most of its columns there. A cached column
// is taken after checking its first and last key and the key after it against the current
// pixel positions, all three read from the cache: the container's points are read only for
// columns that are new (or for the key after a column that was the last one).
template <typename Column>
void forEachColumn(const QCPGraphDataContainer& data, const TraceSummary* summary, const QCPAxis* keyAxis, int first,
                   int last, const std::vector<ChannelGraph::CachedColumn>* cache, quint64 base, Column column)
{
    const auto points = data.constBegin();
    const auto keyAt = [&](int i) { return (points + i)->key; };
    // Points far outside the axis (the one before and after the visible range QCustomPlot
    // hands over) stay columns of their own; their pixel position does not fit an int.
    constexpr double farPixel = 1e8;
    const KeyPixels keys(keyAxis);
    const auto columnOfKey = [&](double key, bool& far) {
        const double pixel = keys.x(key);
        far = !(std::abs(pixel) < farPixel);
        return far ? 0 : qRound(pixel);
    };
    const auto columnOf = [&](int i, bool& far) { return columnOfKey(keyAt(i), far); };

    // The cached column that may start at the current point: the cache is in container order.
    auto cached = cache ? cache->cbegin() : std::vector<ChannelGraph::CachedColumn>::const_iterator();
    const auto cacheEnd = cache ? cache->cend() : cached;
    // Whether the cached column is exactly the run of points from i on under the current pixel
    // positions, all of them on column c.
    const auto isWholeColumn = [&](int i, const ChannelGraph::CachedColumn& entry, int& c) {
        const int j = int(entry.end - base);
        bool far = false;
        c = columnOfKey(entry.headKey, far);
        if (far || j <= i + 1 || j > last || columnOfKey(entry.tailKey, far) != c || far)
            return false;
        if (j == last)
            return true;
        const double next = std::isnan(entry.nextKey) ? keyAt(j) : entry.nextKey;
        return columnOfKey(next, far) != c || far;
    };

    // How many columns ahead the summary is asked to fetch: far enough for the memory to answer
    // while the columns in between are summarised.
    constexpr int prefetchColumns = 8;
    int step = 1;
    int i = first;
    while (i < last) {
        int j = i + 1;
        const ChannelGraph::CachedColumn* hit = nullptr;
        if (cache && j < last) {
            const quint64 at = base + quint64(i);
            while (cached != cacheEnd && cached->first < at)
                ++cached;
            int c = 0;
            if (cached != cacheEnd && cached->first == at && cached->end <= base + quint64(last)
                && isWholeColumn(i, *cached, c)) {
                hit = &*cached;
                j = int(cached->end - base);
                step = j - i;
            }
        }
        if (!hit) {
            bool far = false;
            const int c = columnOf(i, far);
            if (!far && j < last) {
                // First key of the next column, then the first point at or after it, searched
                // from where the previous column's length puts it.
                const double nextKey = keyAxis->pixelToCoord(c + 0.5);
                j = gallopingSearch::firstFalse(i, step, last, [&](int k) { return keyAt(k) < nextKey; });
                // The boundary key is a rounded figure; the pixel positions decide.
                bool farJ = false;
                while (j < last && columnOf(j, farJ) == c && !farJ)
                    ++j;
                while (j - 1 > i && (columnOf(j - 1, farJ) != c || farJ))
                    --j;
                step = std::max(1, j - i);
                // What the column a few columns ahead will read, fetched while this one is
                // summarised.
                if (summary)
                    summary->prefetch(data, j + prefetchColumns * step);
            }
        }
        column(i, j, hit);
        i = j;
    }
}

bool summaryFits(const QCPAxis* keyAxis)
{
    return KeyPixels::fits(keyAxis);
}

} // namespace

bool ChannelGraph::prepareSummary(const QCPGraphDataContainer::const_iterator& begin,
                                  const QCPGraphDataContainer::const_iterator& end) const
{
    const QCPAxis* keyAxis = mKeyAxis.data();
    if (!mAdaptiveSampling || !summaryFits(keyAxis) || begin == end)
        return false;
    // Fewer than two points per pixel: drawing them all costs no more than summarising.
    const double pixelSpan = std::abs(keyAxis->coordToPixel((end - 1)->key) - keyAxis->coordToPixel(begin->key));
    if (double(end - begin) < 2 * std::min(pixelSpan, 1e8) + 2)
        return false;

    TraceSummary::Journal journal;
    journal.known = changeJournal(&journal.droppedFront, &journal.reshapes);
    // A rebuilt summary numbers the points anew: the cached columns no longer name them. A part
    // drawn alone cannot fill them in again: the next drawing should be a whole one.
    if (mSummary.sync(*mDataContainer, journal)) {
        mColumns.clear();
        mColumnsLost = mColumnWindow.active;
    }
    return true;
}

template <typename Emit>
void ChannelGraph::summarisedLine(const QCPGraphDataContainer::const_iterator& begin,
                                  const QCPGraphDataContainer::const_iterator& end, Emit out) const
{
    summarisedLine(begin, end, out, [&out](const CachedColumn& column, bool) {
        // Every key of the column rounds to the same pixel, so any key between the first and
        // the last point draws the extremes in the column.
        const double span = column.tailKey - column.headKey;
        out(column.headKey, column.headValue);
        out(column.headKey + span / 3, column.minimum);
        out(column.headKey + 2 * span / 3, column.maximum);
        out(column.tailKey, column.tailValue);
    });
}

template <typename Emit, typename EmitColumn>
void ChannelGraph::summarisedLine(const QCPGraphDataContainer::const_iterator& begin,
                                  const QCPGraphDataContainer::const_iterator& end, Emit out,
                                  EmitColumn outColumn) const
{
    const QCPGraphDataContainer& data = *mDataContainer;
    const auto points = data.constBegin();
    const int first = int(begin - points);
    const int last = int(end - points);
    const int size = data.size();
    const quint64 base = mSummary.base();
    // The columns of this drawing go to the spare list (its memory kept from drawing to drawing),
    // which then becomes the cache.
    std::vector<CachedColumn>& columns = mSpareColumns;
    columns.clear();
    columns.reserve(mColumns.size() + 16);
    forEachColumn(data, &mSummary, mKeyAxis.data(), first, last, &mColumns, base,
                  [&](int i, int j, const CachedColumn* cached) {
        if (j - i <= 4) {
            for (int k = i; k < j; ++k)
                out((points + k)->key, (points + k)->value);
            return;
        }
        CachedColumn column;
        if (cached) {
            column = *cached;
        } else {
            const QCPGraphData& head = *(points + i);
            const QCPGraphData& tail = *(points + (j - 1));
            column = CachedColumn{base + quint64(i), base + quint64(j), 0, 0, false, head.key, head.value,
                                  tail.key, tail.value, j < size ? (points + j)->key : qQNaN(),
                                  false, 0, 0, 0, 0};
            column.hasExtremes = mSummary.extremes(data, i, j, column.minimum, column.maximum);
        }
        if (column.hasExtremes) {
            outColumn(column, cached != nullptr);
        } else {
            out(column.headKey, column.headValue);
            out(column.tailKey, column.tailValue);
        }
        columns.push_back(column);
    });
    if (!mColumnWindow.active) {
        mColumns.swap(columns);
        mColumnsLost = false;
        return;
    }
    // A part drawn alone keeps the columns of the last whole drawing and adds those past its
    // end (the newest, which later parts scroll over); the ones whose points are gone leave
    // once they are half of the list.
    for (const CachedColumn& column : columns) {
        if (mColumns.empty() || column.first >= mColumns.back().end)
            mColumns.push_back(column);
    }
    const quint64 firstDrawn = base + quint64(first);
    const auto gone = std::find_if(mColumns.begin(), mColumns.end(),
                                   [&](const CachedColumn& column) { return column.end > firstDrawn; });
    if (size_t(gone - mColumns.begin()) > mColumns.size() / 2)
        mColumns.erase(mColumns.begin(), gone);
}

void ChannelGraph::getOptimizedLineData(QVector<QCPGraphData>* lineData,
                                        const QCPGraphDataContainer::const_iterator& begin,
                                        const QCPGraphDataContainer::const_iterator& end) const
{
    if (!lineData)
        return;
    if (!prepareSummary(begin, end)) {
        QCPGraph::getOptimizedLineData(lineData, begin, end);
        return;
    }
    lineData->clear();
    lineData->reserve(4 * (mKeyAxis->axisRect()->width() + 4));
    summarisedLine(begin, end, [lineData](double key, double value) { lineData->append(QCPGraphData(key, value)); });
}

namespace {

// Both axes' pixel positions, as QCustomPlot's own conversion gives them.
struct PixelMap
{
    PixelMap(const QCPAxis* keyAxis, const QCPAxis* valueAxis) : keys(keyAxis), values(valueAxis) {}

    double x(double key) const { return keys.x(key); }
    double y(double value) const { return values.y(value); }

    KeyPixels keys;
    ValuePixels values;
};

} // namespace

bool ChannelGraph::plainLineBounds(QCPGraphDataContainer::const_iterator& begin,
                                         QCPGraphDataContainer::const_iterator& end) const
{
    const QCPAxis* keyAxis = mKeyAxis.data();
    const QCPAxis* valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis || mLineStyle != lsLine || !mScatterStyle.isNone() || !selection().isEmpty()
        || (mBrush.style() != Qt::NoBrush && mBrush.color().alpha() != 0) || !ValuePixels::fits(valueAxis)
        || keyAxis->range().size() <= 0 || mDataContainer->isEmpty())
        return false;
    getVisibleDataBounds(begin, end, QCPDataRange(0, dataCount()));
    if (mColumnWindow.active) {
        // The points of the window's columns, with the one before and the one after them.
        const auto from = mDataContainer->findBegin(keyAxis->pixelToCoord(mColumnWindow.left - 0.5), true);
        const auto to = mDataContainer->findEnd(keyAxis->pixelToCoord(mColumnWindow.right + 0.5), true);
        if (from > begin)
            begin = from;
        if (to < end)
            end = to;
        if (begin >= end)
            return false;
    }
    return true;
}

bool ChannelGraph::prepareSummarisedLine(QCPGraphDataContainer::const_iterator& begin,
                                         QCPGraphDataContainer::const_iterator& end) const
{
    return plainLineBounds(begin, end) && prepareSummary(begin, end);
}

bool ChannelGraph::windowPixelLine(QVector<QPointF>* lines) const
{
    QCPGraphDataContainer::const_iterator begin;
    QCPGraphDataContainer::const_iterator end;
    if (!mColumnWindow.active || !plainLineBounds(begin, end))
        return false;
    const PixelMap map(mKeyAxis.data(), mValueAxis.data());
    lines->clear();
    lines->reserve(int(end - begin));
    for (auto it = begin; it != end; ++it)
        lines->append(QPointF(map.x(it->key), map.y(it->value)));
    return true;
}

bool ChannelGraph::summarisedPixelLine(QVector<QPointF>* lines) const
{
    QCPGraphDataContainer::const_iterator begin;
    QCPGraphDataContainer::const_iterator end;
    if (!prepareSummarisedLine(begin, end))
        return false;
    const PixelMap map(mKeyAxis.data(), mValueAxis.data());
    lines->clear();
    lines->reserve(4 * (mKeyAxis->axisRect()->width() + 4));
    summarisedLine(begin, end, [&](double key, double value) { lines->append(QPointF(map.x(key), map.y(value))); });
    return true;
}

bool ChannelGraph::drawSummarisedLine(QCPPainter* painter) const
{
    if (pen().style() != Qt::SolidLine || pen().color().alpha() != 255 || !mParentPlot
        || mParentPlot->plottingHints().testFlag(QCP::phFastPolylines))
        return false;
    QCPGraphDataContainer::const_iterator begin;
    QCPGraphDataContainer::const_iterator end;
    if (!prepareSummarisedLine(begin, end))
        return false;
    // Every position drawn lies between those of the first and the last visible point and of
    // the visible extremes: those must round to whole pixels.
    const PixelMap map(mKeyAxis.data(), mValueAxis.data());
    const auto points = mDataContainer->constBegin();
    double minimum = 0;
    double maximum = 0;
    const auto inside = [](double pixel) { return std::abs(pixel) <= ColumnLineStream::limit; };
    if (!inside(map.x(begin->key)) || !inside(map.x((end - 1)->key))
        || (mSummary.extremes(*mDataContainer, int(begin - points), int(end - points), minimum, maximum)
            && (!inside(map.y(minimum)) || !inside(map.y(maximum)))))
        return false;

    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    applyDefaultAntialiasingHint(painter);
    ColumnLineStream stream(painter, 4 * (mKeyAxis->axisRect()->width() + 4));
    if (!stream.isReady())
        return false;
    // A column taken again keeps its vertical pixel positions while the value axis maps as it
    // did when they were computed: only the columns that are new cost their conversions.
    ValueMapping mapping;
    mapping.known = true;
    mapping.reversed = map.values.reversed;
    mapping.lower = map.values.lower;
    mapping.upper = map.values.upper;
    mapping.size = map.values.size;
    mapping.height = map.values.height;
    mapping.bottom = map.values.bottom;
    const ValueMapping& before = mColumnPixelsMapping;
    const bool pixelsHold = before.known && before.reversed == mapping.reversed && before.lower == mapping.lower
        && before.upper == mapping.upper && before.size == mapping.size && before.height == mapping.height
        && before.bottom == mapping.bottom;
    if (!mColumnWindow.active)
        mColumnPixelsMapping = mapping;
    summarisedLine(
        begin, end, [&](double key, double value) { stream.add(QPointF(map.x(key), map.y(value))); },
        [&](CachedColumn& column, bool cached) {
            if (!cached || !pixelsHold || !column.hasPixels) {
                column.yHead = map.y(column.headValue);
                column.yLow = map.y(column.minimum);
                column.yHigh = map.y(column.maximum);
                column.yTail = map.y(column.tailValue);
                column.hasPixels = true;
            }
            stream.addColumn(map.x(column.headKey), column.yHead, column.yLow, column.yHigh, column.yTail);
        });
    stream.finish();
    return true;
}

void ChannelGraph::draw(QCPPainter* painter)
{
    if (!painter) {
        QCPGraph::draw(painter);
        return;
    }
    // A plot that kept its picture repaints a few parts of it alone (the engine's system clip):
    // each part is drawn on its own from the points of its columns only.
    const QPaintEngine* engine = painter->paintEngine();
    const QRegion system = engine ? engine->systemClip() : QRegion();
    const QCPAxis* keyAxis = mKeyAxis.data();
    if (system.isEmpty() || !summaryFits(keyAxis) || mDataContainer->isEmpty()) {
        drawTrace(painter);
        return;
    }
    QRegion parts = system;
    if (painter->hasClipping())
        parts &= painter->clipRegion();
    for (const QRect& part : parts) {
        // Nothing of the trace near the part: nothing to draw there.
        const auto from = mDataContainer->findBegin(keyAxis->pixelToCoord(part.left() - 3.5), true);
        const auto to = mDataContainer->findEnd(keyAxis->pixelToCoord(part.right() + 3.5), true);
        if (to - from < 1)
            continue;
        painter->save();
        painter->setClipRect(part, Qt::IntersectClip);
        mColumnWindow.active = true;
        mColumnWindow.left = part.left() - 3;
        mColumnWindow.right = part.right() + 3;
        drawTrace(painter);
        mColumnWindow.active = false;
        painter->restore();
    }
}

void ChannelGraph::drawTrace(QCPPainter* painter)
{
    // Straight from the columns to the pixels where it can; else through the list of the line's
    // positions, or QCustomPlot's own drawing.
    if (drawSummarisedLine(painter))
        return;
    QVector<QPointF> lines;
    if (!summarisedPixelLine(&lines)) {
        // The few points of a part repainted alone are drawn as they are: drawing the whole
        // trace to show a few columns of it would cost what keeping the picture saves.
        if (!windowPixelLine(&lines)) {
            QCPGraph::draw(painter);
            return;
        }
    }
    // The plottable's pen (the shared pen is only the record of the trace's settings).
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    drawLinePlot(painter, lines);
}

void ChannelGraph::getOptimizedScatterData(QVector<QCPGraphData>* scatterData,
                                           QCPGraphDataContainer::const_iterator begin,
                                           QCPGraphDataContainer::const_iterator end) const
{
    if (!scatterData)
        return;
    if (!prepareSummary(begin, end) || !mValueAxis) {
        QCPGraph::getOptimizedScatterData(scatterData, begin, end);
        return;
    }
    const QCPGraphDataContainer& data = *mDataContainer;
    const auto points = data.constBegin();
    const int first = int(begin - points);
    const int last = int(end - points);
    const QCPAxis* valueAxis = mValueAxis.data();
    const double scatterSize = std::max(1.0, mScatterStyle.size());
    scatterData->clear();
    forEachColumn(data, &mSummary, mKeyAxis.data(), first, last, nullptr, 0, [&](int i, int j, const CachedColumn*) {
        if (j - i <= 4) {
            for (int k = i; k < j; ++k)
                scatterData->append(*(points + k));
            return;
        }
        const QCPGraphData& head = *(points + i);
        const QCPGraphData& tail = *(points + (j - 1));
        scatterData->append(head);
        double minimum = 0;
        double maximum = 0;
        if (mSummary.extremes(data, i, j, minimum, maximum)) {
            scatterData->append(QCPGraphData(head.key, minimum));
            scatterData->append(QCPGraphData(head.key, maximum));
            // A dense column of markers covers the span between its extremes; fill it with
            // one marker per marker size, never with more markers than the column has points.
            const double pixels = std::abs(valueAxis->coordToPixel(maximum) - valueAxis->coordToPixel(minimum));
            const int fill = std::min(j - i - 4, int(pixels / scatterSize));
            for (int k = 1; k < fill; ++k)
                scatterData->append(QCPGraphData(head.key, minimum + (maximum - minimum) * k / fill));
        }
        scatterData->append(tail);
    });
}

void ChannelGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    if (!painter || painter->pen().style() != Qt::SolidLine || painter->pen().color().alpha() != 255
        || lines.size() < 2 || !mParentPlot || mParentPlot->plottingHints().testFlag(QCP::phFastPolylines)) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    applyDefaultAntialiasingHint(painter);
    if (!drawColumnLines(painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}
