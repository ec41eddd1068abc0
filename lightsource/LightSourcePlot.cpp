/*
 * Draws the merged curves as one graph over a time axis, with a vertical cursor line that the view
 * can follow. New curves and cursor moves both end in followCursor, which shifts the time window
 * when autoscroll is on and queues the replot. Each later change of the time range, by the user or
 * by the code, also passes through onTimeRangeChanged.
 */
#include "lightsource/LightSourcePlot.h"

#include "common/Constants.h"
#include "common/constants/PreviewPlotConstants.h"
#include "lightsource/LightSourcePreviewPlot.h"

namespace {
const QCPRange kDefaultTimeRange(0.0, 10.0);
const QColor kCursorColor(231, 76, 60);
} // namespace

LightSourcePlot::LightSourcePlot(QWidget* parent) : QCPAbstractPlot(parent)
{
    QCPAxisRect* rect = addDraggableAxisRect(*this, Qt::Horizontal);
    mTimeAxis = xAxis;
    mCurrentAxis = yAxis;
    mCurrentAxis->setLabel(currentAxisLabel.arg(QStringLiteral("mA")));
    mCurrentAxis->setRange(mCurrentRange);
    mTimeAxis->setRange(kDefaultTimeRange);

    QCPGraph* graph = addGraph(mTimeAxis, mCurrentAxis);
    graph->setPen(themePen(plotSelectionColor));
    graph->setBrush(Qt::NoBrush);
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setAntialiased(false);
    graph->setAdaptiveSampling(true);
    setTheme();

    QSharedPointer<QCPAxisTickerTime> ticker(new QCPAxisTickerTime);
    ticker->setTimeFormat(QStringLiteral("%d:") + plotTimeFormat);
    mTimeAxis->setTicker(ticker);

    mCursorLine = new QCPItemStraightLine(this);
    mCursorLine->setPen(QPen(QBrush(kCursorColor), 3, Qt::SolidLine));
    mCursorLine->setClipToAxisRect(true);
    mCursorLine->setClipAxisRect(rect);
    mCursorLine->setLayer(QStringLiteral("overlay"));
    for (QCPItemPosition* position : {mCursorLine->point1, mCursorLine->point2}) {
        position->setAxisRect(rect);
        position->setAxes(mTimeAxis, mCurrentAxis);
    }
    setCursorPosition(0.0);

    // Connected last, so the range changes made during construction do not reach the slot.
    connect(mTimeAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
            &LightSourcePlot::onTimeRangeChanged);
}

void LightSourcePlot::setCurves(const QList<Curve>& curves)
{
    // Kept aside because clearCurves moves the cursor back to 0.
    const double cursor = mCursorTime;
    clearCurves();
    // The true flag promises QCustomPlot that the points are already sorted by time, so
    // mergeCurves must return them in ascending order.
    if (QCPGraph* target = graph(0))
        target->data()->set(mergeCurves(curves), true);
    setCursorPosition(cursor);
}

void LightSourcePlot::clearCurves()
{
    for (QCPAxisRect* rect : axisRects()) {
        for (QCPGraph* g : rect->graphs())
            g->data()->clear();
    }
    setCursorPosition(0.0);
}

void LightSourcePlot::setCursorPosition(double seconds)
{
    mCursorTime = seconds;
    // Two points at the same time but different heights make the line vertical; it runs on past
    // both, so 0 and 1 do not limit its length.
    mCursorLine->point1->setCoords(seconds, 0.0);
    mCursorLine->point2->setCoords(seconds, 1.0);
    followCursor();
}

void LightSourcePlot::setCurrentRange(const QCPRange& range)
{
    // Queues no replot itself, so the new range appears with the next one.
    for (QCPAxisRect* rect : axisRects()) {
        if (QCPAxis* left = rect->axis(QCPAxis::atLeft))
            left->setRange(range);
    }
}

void LightSourcePlot::resetZoom()
{
    mTimeAxis->setRange(kDefaultTimeRange);
    replot(QCustomPlot::rpQueuedReplot);
}

void LightSourcePlot::onTimeRangeChanged(QCPRange range)
{
    showTimeRangeFromZero(*this, range);
}

void LightSourcePlot::followCursor()
{
    if (mAutoscroll) {
        const double t = mCursorTime;
        const QCPRange shown = mTimeAxis->range();
        // With w and the shown span both 10, a cursor at 5 keeps 0 .. 10, one at 6 still gives 0
        // .. 10, so nothing jumps at the switch, and one at 8 gives 2 .. 12.
        const double w = mAutoscrollingWindowSize;
        // The window stays at 0 .. w until the cursor passes 60 % of it; from then on the
        // cursor sits 40 % of the visible span before the right edge.
        if (shown.upper > t && 0.6 * w > t)
            mTimeAxis->setRange(w, w, Qt::AlignRight);
        else
            mTimeAxis->setRange(t + 0.4 * shown.size(), w, Qt::AlignRight);
    }
    setNotAntialiasedElements(QCP::aePlottables);
    // Queued replots are merged, so the two cursor moves within setCurves cost one repaint.
    replot(QCustomPlot::rpQueuedReplot);
}
