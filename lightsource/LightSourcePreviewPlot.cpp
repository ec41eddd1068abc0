/*
 * Draws the programme preview: the curves handed over are merged into the data of a single graph,
 * seen through a time axis that the user drags and zooms. The setters end in a queued replot, so
 * several changes made in one go cost one drawing. A new range on the time axis comes back through
 * the axis's own signal to showTimeRangeFromZero, which cuts it at 0. The free functions take the
 * plot as a parameter and keep nothing themselves.
 */
#include "lightsource/LightSourcePreviewPlot.h"

#include <algorithm>

#include "common/Constants.h"
#include "common/constants/PreviewPlotConstants.h"
#include "plotbase/TickSpacing.h"
#include "plots/QCPAbstractPlot.h"
#include "lightsource/StatusConstants.h"

namespace {
const QCPRange kDefaultTimeRange(0.0, 10.0);
const QCPRange kDefaultCurrentRange(-0.5, 2000.0);
constexpr double kLowestCurrent = -0.5;
} // namespace

// Appends the curves one after another and sorts only if some time falls below the one before it:
// curves over 0 to 5 s and 5 to 8 s stay as they are, curves over 0 to 5 s and 0 to 2 s are
// sorted. A curve with fewer than two vectors is skipped, and of unequal vectors only the common
// length is used.
QVector<QCPGraphData> mergeCurves(const QList<QList<QVector<double>>>& curves)
{
    int count = 0;
    for (const auto& curve : curves) {
        if (curve.size() >= 2)
            count += qMin(curve.at(0).size(), curve.at(1).size());
    }
    QVector<QCPGraphData> points;
    points.reserve(count);
    bool ordered = true;
    for (const auto& curve : curves) {
        if (curve.size() < 2)
            continue;
        const QVector<double>& keys = curve.at(0);
        const QVector<double>& values = curve.at(1);
        const int n = qMin(keys.size(), values.size());
        for (int i = 0; i < n; ++i) {
            if (!points.isEmpty() && keys.at(i) < points.constLast().key)
                ordered = false;
            points.append(QCPGraphData(keys.at(i), values.at(i)));
        }
    }
    // A stable sort: points that share a time are the two ends of a vertical edge and must
    // keep their order, or the edge is drawn the wrong way round.
    if (!ordered)
        std::stable_sort(points.begin(), points.end(),
                         [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
    return points;
}

LightSourcePreviewPlot::LightSourcePreviewPlot(QWidget* parent) : QCustomPlot(parent)
{
    TickSpacing::keepApart(this);
    QCPGraph* graph = addGraph();
    graph->setBrush(QBrush(plotFillColor, Qt::SolidPattern));
    graph->setPen(QCPAbstractPlot::themePen(plotSelectionColor));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setAntialiased(false);
    graph->setAdaptiveSampling(true);

    QSharedPointer<QCPAxisTickerTime> ticker(new QCPAxisTickerTime);
    ticker->setTimeFormat(plotTimeFormat);
    xAxis->setTicker(ticker);
    // The slot sets the range on the very axis that sent the signal. The loop ends there, since
    // QCPAxis emits nothing when given the range it already has.
    connect(xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
            &LightSourcePreviewPlot::setRangeForTimeAxis);

    xAxis->setLabel(timeAxisLabel);
    xAxis->setRange(kDefaultTimeRange);
    yAxis->setLabel(currentAxisLabel.arg(QStringLiteral("mA")));
    yAxis->setRange(kDefaultCurrentRange);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setNotAntialiasedElements(QCP::aeAll);
    setNoAntialiasingOnDrag(true);
    if (QCPAxisRect* rect = axisRect()) {
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        // No vertical axis is handed over, so the current axis keeps the range from
        // setCurrentRange whatever orientation wheelEvent picks.
        rect->setRangeZoomAxes(xAxis, nullptr);
        rect->setRangeDragAxes(xAxis, nullptr);
    }
    connect(this, &QCustomPlot::mouseDoubleClick, this, &LightSourcePreviewPlot::resetZoom);
    applyTheme();
}

void LightSourcePreviewPlot::setCurves(const QList<Curve>& curves)
{
    clearCurves();
    // The flag tells the container that the points are in time order already. A sort of its own
    // could swap the two ends of a vertical edge.
    if (QCPGraph* target = graph(0))
        target->data()->set(mergeCurves(curves), true);
    replot(QCustomPlot::rpQueuedReplot);
}

// Empties the data but keeps the graph, so the pen and brush set in the constructor still apply to
// the next curves.
void LightSourcePreviewPlot::clearCurves()
{
    for (QCPAxisRect* rect : axisRects()) {
        for (QCPGraph* g : rect->graphs())
            g->data()->clear();
    }
    replot(QCustomPlot::rpQueuedReplot);
}

void LightSourcePreviewPlot::setCurrentRange(const QCPRange& range)
{
    for (QCPAxisRect* rect : axisRects()) {
        if (QCPAxis* left = rect->axis(QCPAxis::atLeft))
            left->setRange(kLowestCurrent, range.upper);
    }
    replot(QCustomPlot::rpQueuedReplot);
}

// A range of -2 to 8 s becomes 0 to 8 s: the upper end stays where the user put it.
void showTimeRangeFromZero(QCustomPlot& plot, QCPRange range)
{
    // Dragging or zooming past 0 narrows the view instead of showing negative times.
    if (range.lower < 0.0)
        range = QCPRange(0.0, range.upper);
    for (QCPAxisRect* rect : plot.axisRects()) {
        if (QCPAxis* bottom = rect->axis(QCPAxis::atBottom))
            bottom->setRange(range);
    }
    plot.replot(QCustomPlot::rpQueuedReplot);
}

QCPAxisRect* addDraggableAxisRect(QCustomPlot& plot, Qt::Orientations orientations)
{
    auto* rect = new QCPAxisRect(&plot, true);
    plot.plotLayout()->setMargins(QMargins(0, 0, 0, 0));
    // The first cell of the plot's layout must be empty when this is called; the layout then owns
    // the rect.
    plot.plotLayout()->addElement(0, 0, rect);
    rect->setupFullAxesBox(true);
    plot.xAxis = rect->axis(QCPAxis::atBottom);
    plot.yAxis = rect->axis(QCPAxis::atLeft);
    plot.xAxis2 = rect->axis(QCPAxis::atTop);
    plot.yAxis2 = rect->axis(QCPAxis::atRight);

    plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.setNoAntialiasingOnDrag(true);
    rect->setRangeDrag(orientations);
    rect->setRangeZoom(orientations);
    // With a null vertical axis the drag and zoom have nothing to move on the current axis, even
    // if the orientation is changed later.
    QCPAxis* vertical = orientations.testFlag(Qt::Vertical) ? plot.yAxis : nullptr;
    rect->setRangeZoomAxes(plot.xAxis, vertical);
    rect->setRangeDragAxes(plot.xAxis, vertical);
    return rect;
}

void LightSourcePreviewPlot::setRangeForTimeAxis(QCPRange range)
{
    showTimeRangeFromZero(*this, range);
}

void LightSourcePreviewPlot::resetZoom(QMouseEvent* event)
{
    Q_UNUSED(event)
    xAxis->setRange(kDefaultTimeRange);
    replot(QCustomPlot::rpQueuedReplot);
}

void LightSourcePreviewPlot::wheelEvent(QWheelEvent* event)
{
    // Ctrl is tested first and wins when both keys are held. The orientation is set before the
    // base class handles the event, because the axis rects read it there.
    Qt::Orientations orientation = Qt::Horizontal | Qt::Vertical;
    if (event->modifiers() & Qt::ControlModifier)
        orientation = Qt::Horizontal;
    else if (event->modifiers() & Qt::ShiftModifier)
        orientation = Qt::Vertical;
    for (QCPAxisRect* rect : axisRects())
        rect->setRangeZoom(orientation);
    QCustomPlot::wheelEvent(event);
}

void LightSourcePreviewPlot::applyTheme()
{
    for (QCPAxisRect* rect : axisRects()) {
        for (QCPAxis* axis : rect->axes())
            QCPAbstractPlot::applyAxisTheme(axis, true, plotSelectionColor);
    }
    setBackground(QBrush(plotBackgroundColor, Qt::SolidPattern));
    replot(QCustomPlot::rpQueuedReplot);
}
