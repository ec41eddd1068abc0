/*
 * Manages one axis rect of a plot of stacked rects: its graphs, default ranges, axis links and
 * clicked-point markers. Graph records become styled graphs on the bottom and left axes, and
 * clicks on those graphs become markers that the plot owns and mPointMarkers lists, so a removal
 * has to update both. The default ranges start as null pointers and must be allocated before
 * tieAxesToPlot, which dereferences them. Signals of the plot reach all its rects, so the slots
 * first check that the graph, marker or axis belongs to this one.
 */
#include "plots/ChannelAxisRect.h"

#include <QDebug>
#include <QMouseEvent>
#include <QVarLengthArray>

#include "plots/AxisRangeOpener.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "common/Constants.h"
#include "plots/QCPAbstractPlot.h"
#include "plotbase/QCPPointMarker.h"
#include "common/LogCategories.h"

namespace {
void registerAxisRectMetaTypes()
{
    // The static initialiser runs once per process, however many rects are constructed.
    static const bool registered = [] {
        qRegisterMetaType<QCPAbstractPlottable*>("QCPAbstractPlottable*");
        qRegisterMetaType<QCPAbstractItem*>("QCPAbstractItem*");
        qRegisterMetaType<QCPAxis*>("QCPAxis*");
        qRegisterMetaType<QCPAxis::SelectablePart>("QCPAxis::SelectablePart");
        qRegisterMetaType<QCPPointMarker*>("QCPPointMarker*");
        qRegisterMetaType<QCPRange>("QCPRange");
        return true;
    }();
    Q_UNUSED(registered);
}
} // namespace

// With a floor of 0 and a ceiling of 10, -5 to 20 becomes 0 to 10, 2 to 15 becomes 2 to 10, and 3
// to 7 stays as it is.
QCPRange clampValueRange(const QCPRange& range, double floor, double ceiling)
{
    QCPRange result = range;
    if (range.lower < floor)
        result = QCPRange(floor, qMin(range.upper, ceiling));
    else if (range.upper > ceiling)
        result = QCPRange(range.lower, ceiling);
    result.normalize();
    return result;
}

ChannelAxisRect::ChannelAxisRect(QCustomPlot* plot, bool setupDefaultAxes)
    : QCPAxisRect(plot, setupDefaultAxes), mPlot(plot)
{
    registerAxisRectMetaTypes();
    setMinimumMargins(QMargins(95, 0, 0, 0));
    // The left margin stays fixed so that the value axes of stacked rects line up.
    setAutoMargins(QCP::msRight | QCP::msTop | QCP::msBottom);
    // Of the margins set here only the left one lasts; the automatic sides are worked out again at
    // each layout.
    if (auto* channelPlot = qobject_cast<ChannelPlot*>(plot)) {
        setMargins(channelPlot->getAxisRectMargins());
        connect(channelPlot, &ChannelPlot::deleteMarker, this, &ChannelAxisRect::onDeleteMarkerReceived);
    } else {
        setMargins(QMargins(95, 0, 0, 0));
    }
    // The signal comes for the axes of all rects of the plot, not just this one. The slot is
    // virtual, so a subclass's override is reached through this connection.
    if (plot)
        connect(plot, &QCustomPlot::axisDoubleClick, this, &ChannelAxisRect::onAxisDoubleClicked);
}

ChannelAxisRect::~ChannelAxisRect() = default;

void ChannelAxisRect::update(UpdatePhase phase)
{
    if (phase != upPreparation) {
        QCPAxisRect::update(phase);
        return;
    }
    // The axes keep their settings: ticks and labels are off only while the ticks are worked out.
    struct Quiet
    {
        QCPAxis* axis;
        bool ticks;
        bool labels;
    };
    // Four places hold the default axes without a heap allocation.
    QVarLengthArray<Quiet, 4> quiet;
    for (QCPAxis* rectAxis : axes()) {
        // QCustomPlot skips an axis's tick work only when ticks, tick labels and grid are all off,
        // so an axis with a visible grid is left alone, and one with both settings already off
        // needs no change.
        if (rectAxis->visible() || rectAxis->grid()->visible() || (!rectAxis->ticks() && !rectAxis->tickLabels()))
            continue;
        // The settings are read before the setters below overwrite them; an axis with ticks on and
        // labels off gets exactly that back.
        quiet.append({rectAxis, rectAxis->ticks(), rectAxis->tickLabels()});
        rectAxis->setTicks(false);
        rectAxis->setTickLabels(false);
    }
    QCPAxisRect::update(phase);
    for (const Quiet& q : quiet) {
        q.axis->setTicks(q.ticks);
        q.axis->setTickLabels(q.labels);
    }
}

QSharedPointer<QCPRange> ChannelAxisRect::getDefaultX() const { return mDefaultX; }
QSharedPointer<QCPRange> ChannelAxisRect::getDefaultY() const { return mDefaultY; }

// Writes into the shared range rather than replacing it, so holders of the pointer from
// getDefaultX see the new values. While no range is allocated, the call is logged and its value
// dropped.
void ChannelAxisRect::setDefaultX(const QCPRange& range)
{
    if (!mDefaultX) {
        qCDebug(lcPlots) << Q_FUNC_INFO << " mDefaultX.isNull";
        return;
    }
    *mDefaultX = range;
}

void ChannelAxisRect::setDefaultY(const QCPRange& range)
{
    if (!mDefaultY) {
        qCDebug(lcPlots) << Q_FUNC_INFO << " mDefaultY.isNull";
        return;
    }
    *mDefaultY = range;
}

int ChannelAxisRect::getAxisRectType() const { return mAxisRectType; }
int ChannelAxisRect::getPhysicalDataModelIdx() const { return mPhysicalDataModelIdx; }
QList<QCPPointMarker*> ChannelAxisRect::getPointMarkers() const { return mPointMarkers; }
// Null when the plot is not a ChannelPlot, which callers have to check.
ChannelPlot* ChannelAxisRect::getPlot() const { return qobject_cast<ChannelPlot*>(mPlot); }

QList<ChannelGraph*> ChannelAxisRect::channelGraphs() const
{
    QList<ChannelGraph*> result;
    for (QCPGraph* graph : graphs()) {
        if (auto* channelGraph = dynamic_cast<ChannelGraph*>(graph))
            result.append(channelGraph);
    }
    return result;
}

void ChannelAxisRect::replotPlot(QCustomPlot::RefreshPriority priority)
{
    if (mPlot)
        mPlot->replot(priority);
}

void ChannelAxisRect::addToNewLayoutRow()
{
    if (!mPlot)
        return;
    // This rect already counts among the plot's axis rects only once it is in the layout.
    int row = 0;
    // The number of other rects is the first row to try: with three of them, row 3.
    for (QCPAxisRect* rect : mPlot->axisRects()) {
        if (rect != this)
            ++row;
    }
    QCPLayoutGrid* grid = mPlot->plotLayout();
    // Elements that are not axis rects also take rows. With a title in row 0 and rects in rows 1
    // and 2, the count gives the occupied row 2, so the rect goes to the new row 3; addElement
    // refuses a cell that is taken.
    if (row < grid->rowCount() && grid->hasElement(row, 0))
        row = grid->rowCount();
    grid->addElement(row, 0, this);
    // Has to follow addElement, since axisRect(0) finds only rects that are in the layout.
    adoptDefaultAxes();
}

void ChannelAxisRect::adoptDefaultAxes()
{
    // QCustomPlot fills in its default axes only when axes are added to a rect that is
    // already the first of the layout; these rects get their axes before they join it.
    if (!mPlot || mPlot->axisRectCount() == 0 || mPlot->axisRect(0) != this || mPlot->xAxis)
        return;
    mPlot->xAxis = axis(QCPAxis::atBottom);
    mPlot->yAxis = axis(QCPAxis::atLeft);
    mPlot->xAxis2 = axis(QCPAxis::atTop);
    mPlot->yAxis2 = axis(QCPAxis::atRight);
}

// Gives the graph its look from a record that must not be null; both callers skip null ones. The
// pen is set on the graph and also handed to a ChannelGraph as a shared object, a new one at each
// call.
static void styleGraph(QCPGraph* graph, const QSharedPointer<GraphProperties>& record)
{
    graph->setName(record->graphName);
    auto pen = QSharedPointer<QPen>::create(record->graphColor, record->penSize,
                                            static_cast<Qt::PenStyle>(record->penStyle));
    graph->setPen(*pen);
    if (auto* channelGraph = dynamic_cast<ChannelGraph*>(graph))
        channelGraph->setSharedPen(pen);
    graph->setScatterStyle(QCPScatterStyle(static_cast<QCPScatterStyle::ScatterShape>(record->ptsStyle), 6));
}

void ChannelAxisRect::createGraphs(const QList<QSharedPointer<GraphProperties>>& properties)
{
    for (const QSharedPointer<GraphProperties>& record : properties) {
        if (!record)
            continue;
        // The constructor registers the graph with the plot of its axes, which then owns it. The
        // bottom axis carries the keys, the left one the values.
        auto* graph = new ChannelGraph(axis(QCPAxis::atBottom), axis(QCPAxis::atLeft));
        // The last record that is not null decides the index for the whole rect.
        mPhysicalDataModelIdx = record->physicalDataModelIdx;
        styleGraph(graph, record);
        graph->setGraphProperties(record);
    }
}

void ChannelAxisRect::applyGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties)
{
    const QList<QCPGraph*> rectGraphs = graphs();
    // Having entered the loop means there is at least one graph, so the fallback to graph 0 below
    // is valid. Records beyond the number of graphs are ignored.
    for (int i = 0; i < rectGraphs.size() && i < properties.size(); ++i) {
        const QSharedPointer<GraphProperties>& record = properties.at(i);
        if (!record)
            continue;
        // The record names its graph by traceIdx, not by its place in the list: records with
        // indexes 1 and 0 style the second graph, then the first. An index out of range falls to
        // the first graph.
        const int traceIdx = record->traceIdx;
        QCPGraph* graph = (traceIdx >= 0 && traceIdx < rectGraphs.size()) ? rectGraphs.at(traceIdx)
                                                                             : rectGraphs.at(0);
        styleGraph(graph, record);
        if (auto* channelGraph = dynamic_cast<ChannelGraph*>(graph))
            channelGraph->setGraphProperties(record);
    }
}

void ChannelAxisRect::setRangeX(const QCPRange& range)
{
    QCPAxis* bottom = axis(QCPAxis::atBottom);
    if (!bottom)
        return;
    // Time does not start below 0: a range of -2 to 5 becomes 0 to 5, so the window gets shorter
    // instead of moving right.
    bottom->setRange(range.lower < 0 ? QCPRange(0, range.upper) : range);
}

void ChannelAxisRect::setRangeY(const QCPRange& range)
{
    if (QCPAxis* left = axis(QCPAxis::atLeft))
        left->setRange(range);
}

void ChannelAxisRect::onAddPointMarkerReceived(QCPAbstractPlottable* plottableClicked, int dataIndex,
                                               QMouseEvent* mouseEvent)
{
    Q_UNUSED(dataIndex);
    auto* graph = qobject_cast<QCPGraph*>(plottableClicked);
    if (graph && mouseEvent && graphs().contains(graph) && mPlot) {
        // The key comes from the click's pixel and not from dataIndex; it is only a starting point
        // until the marker snaps to a sample.
        const double key = graph->keyAxis()->pixelToCoord(mouseEvent->pos().x());
        // The plot takes ownership of the item on construction, so removal goes through
        // removeItem.
        auto* marker = new QCPPointMarker(mPlot);
        // Setting the graph also ties the marker's position to that graph's axes, which the
        // coordinates read below rely on.
        marker->setGraph(graph);
        marker->setGraphKey(key);
        marker->setClipToAxisRect(true);
        marker->setClipAxisRect(this);
        marker->setStyle(QCPItemTracer::tsCircle);
        marker->setPen(QPen(Qt::red));
        marker->setBrush(QBrush(Qt::red, Qt::SolidPattern));
        marker->setSize(9);
        marker->setSelectable(true);
        // The legend layer is drawn after the main and axes layers, so the marker lies above the
        // traces.
        marker->setLayer(QStringLiteral("legend"));
        marker->setValid(true);
        marker->setIsNote(false);
        connect(marker, &QCPPointMarker::deleteMarker, this, &ChannelAxisRect::onDeleteMarkerReceived);
        // Drawing snaps the marker to its sample; doing it here too gives the label the
        // sample's coordinates even when the plot is not on screen.
        marker->updatePosition();
        mPlot->replot(QCustomPlot::rpRefreshHint);
        // Read after updatePosition, so a click at 1.37 next to a sample at 1.40 is labelled with
        // 1.40. The label comes after the replot above; the one at the end of the method draws it.
        const QPointF coords = marker->position->coords();
        marker->setLabel(pointMarkerLabel(coords.x(), coords.y()));
        mPointMarkers.append(marker);
    }
    replotPlot();
}

void ChannelAxisRect::onRemoveTimestampReceived(QCPAbstractItem* timestamp, QMouseEvent* event)
{
    Q_UNUSED(event);
    auto* marker = qobject_cast<QCPPointMarker*>(timestamp);
    if (marker && mPointMarkers.contains(marker)) {
        // Taken off the list first, because removeItem deletes the marker. Unlike
        // onDeleteMarkerReceived, this slot removes notes too.
        mPointMarkers.removeAll(marker);
        if (mPlot && mPlot->hasItem(marker))
            mPlot->removeItem(marker);
    }
    replotPlot();
}

void ChannelAxisRect::onDeleteMarkerReceived(QCPPointMarker* markerToDelete)
{
    // The order of the tests matters: the list is searched by pointer value, and isNote is called
    // only on a marker still listed. The signal can come from both the marker and the plot, and a
    // repeated call may carry a pointer already deleted.
    if (markerToDelete && mPointMarkers.contains(markerToDelete) && !markerToDelete->isNote()) {
        mPointMarkers.removeAll(markerToDelete);
        if (mPlot && mPlot->hasItem(markerToDelete))
            mPlot->removeItem(markerToDelete);
    }
    replotPlot();
}

void ChannelAxisRect::onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                                          QMouseEvent* event)
{
    Q_UNUSED(axisClicked);
    Q_UNUSED(selectedPart);
    Q_UNUSED(event);
}

// Meant to run once per rect: a second call would double the connections and run the plot's slots
// twice per change. All four axes and both default ranges must exist.
void ChannelAxisRect::tieAxesToPlot(bool plotFollowsValueRange)
{
    QCPAxis* left = axis(QCPAxis::atLeft);
    QCPAxis* bottom = axis(QCPAxis::atBottom);
    // The ranges are set before the connections are made, so the defaults are not passed on to the
    // plot through them.
    left->setRange(*mDefaultY);
    bottom->setRange(*mDefaultX);
    left->setSelectableParts(QCPAxis::spAxis | QCPAxis::spTickLabels);
    bottom->setSelectableParts(QCPAxis::spAxis | QCPAxis::spTickLabels);
    axis(QCPAxis::atTop)->setSelectableParts(QCPAxis::spNone);
    axis(QCPAxis::atRight)->setSelectableParts(QCPAxis::spNone);
    if (ChannelPlot* plot = getPlot()) {
        connect(left, &QCPAxis::selectionChanged, plot, &ChannelPlot::groupSelection);
        connect(bottom, &QCPAxis::selectionChanged, plot, &ChannelPlot::groupSelection);
        connect(bottom, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot, &ChannelPlot::setRangeX);
        if (plotFollowsValueRange)
            connect(left, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot, &ChannelPlot::setRangeY);
    }
}

// Comparing with this rect's own axes lets just the rect that was clicked open a dialog; null, top
// and right axes are ignored.
void ChannelAxisRect::openAxisRangeDialog(QCPAxis* axisClicked, const QString& valueUnit,
                                          const QCPRange& valueLimits)
{
    if (axisClicked && axisClicked == axis(QCPAxis::atLeft))
        openValueRangeDialog(axisClicked, valueUnit, valueLimits);
    else if (axisClicked && axisClicked == axis(QCPAxis::atBottom))
        openTimeRangeDialog(axisClicked);
}

// Empty hooks for subclasses. The base constructor does not call them, and could not reach an
// override if it did.
void ChannelAxisRect::initAxes() {}
void ChannelAxisRect::initDefaultRanges() {}
void ChannelAxisRect::initInteractions() {}

void ChannelAxisRect::clearMarkers()
{
    if (!mPlot)
        return;
    for (QCPPointMarker* marker : qAsConst(mPointMarkers)) {
        if (mPlot->hasItem(marker))
            mPlot->removeItem(marker);
    }
    mPointMarkers.clear();
    // Covers markers missing from this rect's list, such as those of other rects. Counting down
    // keeps the indexes right as items go: with markers at 1 and 2, removing 2 leaves 1 in place.
    for (int i = mPlot->itemCount() - 1; i >= 0; --i) {
        if (qobject_cast<QCPPointMarker*>(mPlot->item(i)))
            mPlot->removeItem(i);
    }
    // Markers of other rects of the plot are gone too: forget them there as well.
    for (QCPAxisRect* rect : mPlot->axisRects()) {
        // Their lists would otherwise keep pointers to deleted markers.
        if (auto* channelRect = qobject_cast<ChannelAxisRect*>(rect))
            channelRect->mPointMarkers.clear();
    }
    replotPlot();
}

void ChannelAxisRect::applyTheme()
{
    for (QCPAxis* rectAxis : axes())
        QCPAbstractPlot::applyAxisTheme(rectAxis);
    if (mPlot) {
        mPlot->setBackground(QBrush(plotBackgroundColor, Qt::SolidPattern));
        // A queued replot merges repeated requests, so theming several rects in a row costs one
        // replot.
        mPlot->replot(QCustomPlot::rpQueuedReplot);
    }
}
