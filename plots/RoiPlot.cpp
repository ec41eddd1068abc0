/*
 * Plots intensity over time and keeps the axes, the stored ranges and connected plots in step.
 * Drags, the wheel, the rubber band and scrolling change an axis; the rangeChanged signals of
 * xAxis and yAxis then lead to setRangeX and setRangeY, which store the range, limit what is shown
 * and queue a redraw. setRangeX also announces its range to other plots. Press, move and release
 * share the rubber band and the axis rect chosen at the press. Graph colours follow a graph's
 * position, so adding a graph styles the whole plot again.
 */
#include "plots/RoiPlot.h"

#include "plotbase/TickSpacing.h"
#include "plots/CmosRyzTraceTag.h"

#include <QMouseEvent>
#include <QRubberBand>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace {
const QColor backgroundColor(48, 47, 47);
const QColor axisBlue(78, 156, 207);
const QColor graphGreen(46, 204, 113);
const QColor graphRed(231, 76, 60);
const QColor graphTeal(0, 150, 100);
const QColor graphMagenta(210, 50, 210);

QPen linePen(const QColor& color, double width = 1, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(QBrush(color), width, style, Qt::SquareCap, Qt::BevelJoin);
}

// The count starts at 0. In a scroll area graphs 0, 1, 2, 3 and 4 become magenta, green, red, teal
// and magenta; elsewhere graphs 0, 1 and 2 become green, red and green.
QColor graphColor(int count, bool inScrollArea)
{
    if (inScrollArea) {
        switch (count) {
        case 1:
            return graphGreen;
        case 2:
            return graphRed;
        case 3:
            return graphTeal;
        default:
            return graphMagenta;
        }
    }
    return count == 1 ? graphRed : graphGreen;
}
} // namespace

RoiPlot::RoiPlot(QWidget* parent) : QCustomPlot(parent)
{
    // The parent's object name is read once, here, so it must be set before the plot is created;
    // renaming the parent later does not change the look.
    const QString parentName = parent ? parent->objectName() : QString();
    mIsInScrollArea = parentName == QLatin1String("roiGraphScrollArea") || parentName == QLatin1String("roiXAxisArea");

    mRubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    mRubberBand->hide();

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    if (!mIsInScrollArea) {
        // The new row 0 pushes the default axis rect down to row 1 and leaves room for the title
        // above it.
        plotLayout()->insertRow(0);
        auto* title = new QCPTextElement(this, roiPlotTitle, QFont(QStringLiteral("lato"), 12));
        title->setTextColor(Qt::gray);
        plotLayout()->addElement(0, 0, title);
    }

    QSharedPointer<QCPAxisTickerTime> ticker(new QCPAxisTickerTime);
    ticker->setTimeFormat(roiPlotTimeFormat);
    xAxis->setTicker(ticker);
    xAxis->setRange(mRangeX);
    xAxis->setLabel(roiPlotTimeLabel);
    yAxis->setLabel(roiPlotIntensityLabel);
    yAxis->setRange(mRangeY);
    // Connected after the initial ranges are set, so those do not run the slots. From here on,
    // drags and zooms of these two axes reach the stored ranges through these connections.
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &RoiPlot::setRangeX);
    connect(yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &RoiPlot::setRangeY);

    if (QCPAxisRect* rect = axisRect()) {
        rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
        rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
        rect->setRangeZoomAxes(xAxis, yAxis);
    }

    // The plot is redrawn for every frame.
    setNotAntialiasedElements(QCP::aeAll);
    setNoAntialiasingOnDrag(true);
    // OpenGL stays off (QCustomPlot's default); asking for it off again only logs, in builds
    // without its OpenGL support.

    applyStyle();
    TickSpacing::keepApart(this);
}

RoiPlot::~RoiPlot()
{
    // The QPointer is null if the band is already gone, and deleting null does nothing.
    delete mRubberBand.data();
}

// addGraph can return null, for example when the plot has no axes to attach to; callers get that
// null back.
QCPGraph* RoiPlot::addRoiGraph()
{
    QCPGraph* graph = addGraph();
    if (graph)
        graph->setAdaptiveSampling(true);
    applyStyle();
    return graph;
}

QCPGraph* RoiPlot::addRoiGraph(const QString& name)
{
    QCPGraph* graph = addGraph();
    if (graph) {
        graph->setAdaptiveSampling(true);
        graph->setName(name);
    }
    applyStyle();
    return graph;
}

void RoiPlot::applyStyle()
{
    // The count runs on across axis rects, so the first graph of a second rect continues the
    // colour sequence instead of restarting it.
    int count = 0;
    for (QCPAxisRect* rect : axisRects()) {
        for (QCPGraph* graph : rect->graphs())
            graph->setPen(linePen(graphColor(count++, mIsInScrollArea)));
        for (QCPAxis* axis : rect->axes()) {
            axis->setLabelColor(Qt::gray);
            axis->setTickLabelColor(Qt::gray);
            axis->setBasePen(linePen(axisBlue));
            axis->setTickPen(linePen(axisBlue));
            axis->setSubTickPen(linePen(Qt::gray));
            axis->grid()->setSubGridVisible(false);
            axis->grid()->setPen(linePen(axisBlue, 0.5, Qt::DotLine));
            axis->setSelectedLabelColor(axisBlue);
            axis->setSelectedTickLabelColor(axisBlue);
            axis->setSelectedBasePen(linePen(axisBlue));
            axis->setSelectedTickPen(linePen(axisBlue));
            axis->setSelectedSubTickPen(linePen(axisBlue));
            if (mIsInScrollArea)
                axis->setNumberPrecision(5);
        }
    }
    setBackground(QBrush(backgroundColor, Qt::SolidPattern));
    replot(QCustomPlot::rpRefreshHint);
}

void RoiPlot::setYLabel(const QString& label)
{
    yAxis->setLabel(label);
}

void RoiPlot::setGridVisible(bool visible)
{
    for (QCPAxisRect* rect : axisRects()) {
        for (QCPAxis* axis : rect->axes())
            axis->grid()->setVisible(visible);
    }
}

void RoiPlot::setXAxisVisible(bool visible)
{
    xAxis->setVisible(visible);
}

void RoiPlot::setYRange(const QCPRange& range)
{
    setRangeY(range);
}

QList<QCPGraph*> RoiPlot::allGraphs() const
{
    QList<QCPGraph*> graphs;
    for (QCPAxisRect* rect : axisRects())
        graphs += rect->graphs();
    return graphs;
}

void RoiPlot::forgetItems()
{
    mItems.clear();
}

void RoiPlot::clearAllData()
{
    // The data goes first, so that resetZoom finds empty graphs and returns x to its default range
    // and y to 0 up to the ceiling.
    for (int i = 0; i < graphCount(); ++i)
        graph(i)->data()->clear();
    resetZoom(false);
    replot(QCustomPlot::rpQueuedReplot);
}

void RoiPlot::rescaleAndReplot()
{
    rescaleAxes(false);
    replot(QCustomPlot::rpQueuedReplot);
}

// Widens the default x range to the latest key of the graphs: last keys of 3 and 12 give 0 to 12,
// while 3 alone leaves 0 to 5. A live reset leaves the y range as it is.
void RoiPlot::resetZoom(bool isLive)
{
    QCPRange rangeX = roiPlotDefaultRangeX;
    for (int i = 0; i < graphCount(); ++i) {
        const QSharedPointer<QCPGraphDataContainer> data = graph(i)->data();
        if (data->isEmpty())
            continue;
        // The container keeps its points sorted by key, so the last one has the largest key. The
        // empty check above is needed because there is no element before constEnd in an empty
        // container.
        const double lastKey = (data->constEnd() - 1)->key;
        if (lastKey > rangeX.upper)
            rangeX.upper = lastKey;
    }
    setRangeX(rangeX);
    if (!isLive)
        setRangeY(QCPRange(0, mMaxY));
    // Needed even though the setters replot: they return early when the range is already stored.
    // Queued replots are merged into one.
    replot(QCustomPlot::rpQueuedReplot);
}

void RoiPlot::setRangeX(QCPRange range)
{
    // The exact comparison also ends the echo between connected plots: a range sent back by a
    // neighbour is already stored here and goes no further.
    if (range.lower == mRangeX.lower && range.upper == mRangeX.upper)
        return;
    // Setting an axis re-enters through its rangeChanged signal. The range is stored first, so
    // that only a clamped range (0 .. upper) passes again and is announced before this one; this
    // outer call finishes last, so the stored range is the one it was given.
    mRangeX = range;
    const QCPRange shown = range.lower < 0 ? QCPRange(0, range.upper) : range;
    for (QCPAxisRect* rect : axisRects()) {
        if (QCPAxis* bottom = rect->axis(QCPAxis::atBottom))
            bottom->setRange(shown);
    }
    mRangeX = range;
    emit sendRangeX(range);
    replot(QCustomPlot::rpQueuedReplot);
}

// The first matching limit wins, and the yAxis signal brings the result back in for the next one.
// With a ceiling of 1025, a request for -5 to 2000 first sets 0 to 2000; the nested call then
// takes the ceiling branch and the axis ends at 0 to 1025.
void RoiPlot::setRangeY(QCPRange range)
{
    if (range.lower == mRangeY.lower && range.upper == mRangeY.upper)
        return;
    for (QCPAxisRect* rect : axisRects()) {
        QCPAxis* left = rect->axis(QCPAxis::atLeft);
        if (!left)
            continue;
        if (range.lower < 0)
            left->setRange(QCPRange(0, range.upper));
        else if (range.upper > mMaxY)
            left->setRange(QCPRange(range.lower, mMaxY));
        else if (range.upper - range.lower < 1)
            range = mRangeY; // a span under one count is refused
        else
            left->setRange(range);
    }
    mRangeY = range;
    replot(QCustomPlot::rpQueuedReplot);
}

void RoiPlot::scrollAndReplot()
{
    // The first graph alone sets the pace; the other graphs scroll with it.
    if (graphCount() > 0 && !graph(0)->data()->isEmpty() && mAutoScroll) {
        const double lastKey = (graph(0)->data()->constEnd() - 1)->key;
        const double window = mScrollWindow;
        const QCPRange current = xAxis->range();
        // Until the data reaches three quarters of the first window, the window stays at the start.
        const double right = (current.upper > lastKey && lastKey < 0.75 * window)
                                 ? window
                                 : lastKey + 0.25 * (current.upper - current.lower);
        xAxis->setRange(right, window, Qt::AlignRight);
    }
    setNotAntialiasedElements(QCP::aePlottables);
    replot(QCustomPlot::rpQueuedReplot);
}

// Repeats a wheel zoom that another plot received. It calls the base class handler directly, so
// zoomEvent is not emitted again and connected plots do not pass the event back and forth.
void RoiPlot::applyZoomEvent(QWheelEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    Qt::Orientations orientations = Qt::Horizontal | Qt::Vertical;
    if (modifiers & Qt::ControlModifier)
        orientations = Qt::Horizontal;
    else if (modifiers & Qt::ShiftModifier)
        return; // a y zoom stays with the plot that received it
    for (QCPAxisRect* rect : axisRects())
        rect->setRangeZoom(orientations);
    QCustomPlot::wheelEvent(event);
}

void RoiPlot::mousePressEvent(QMouseEvent* event)
{
    double best = 10000;
    for (QCPAxisRect* rect : axisRects()) {
        // The second argument must stay false: a layout element answers -1 to a test for
        // selectable objects, and no rect would be found. A position outside the rect gives -1
        // too.
        const double distance = rect->selectTest(event->pos(), false);
        if (distance > -1 && distance < best) {
            best = distance;
            mActiveAxisRect = rect;
        }
    }
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        mOrigin = event->pos();
        mRubberBand->setGeometry(QRect(mOrigin, QSize()));
        mRubberBand->show();
        // Returning before the base class handler keeps a range drag from starting while the band
        // is drawn.
        return;
    }
    QCustomPlot::mousePressEvent(event);
}

void RoiPlot::mouseMoveEvent(QMouseEvent* event)
{
    // A band that is not hidden marks a zoom in progress. Normalizing lets the drag go up or left
    // from the origin as well.
    if (!mRubberBand->isHidden())
        mRubberBand->setGeometry(QRect(mOrigin, event->pos()).normalized());
    if (itemCount() > 0) {
        auto* tag = qobject_cast<CmosRyzTraceTag*>(itemAt(event->pos(), true));
        if (tag) {
            QToolTip::showText(event->globalPos(), tag->getLabel());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
    }
    QCustomPlot::mouseMoveEvent(event);
}

void RoiPlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (!mRubberBand->isHidden()) {
        const QRect band = mRubberBand->geometry();
        QCPAxis* xRef = xAxis ? xAxis : (axisRect() ? axisRect()->axis(QCPAxis::atBottom) : nullptr);
        QCPAxis* yRef = yAxis;
        if (!yRef)
            yRef = mActiveAxisRect ? mActiveAxisRect->axis(QCPAxis::atLeft)
                                   : (axisRect() ? axisRect()->axis(QCPAxis::atLeft) : nullptr);
        // The drag distance, not the inclusive pixel count of the rectangle.
        const int dragWidth = band.right() - band.left();
        const int dragHeight = band.bottom() - band.top();
        // More than 3 pixels in one direction is enough; a Control click with less movement in
        // both directions changes no range.
        if ((dragWidth > 3 || dragHeight > 3) && mActiveAxisRect && xRef && yRef) {
            const double x1 = xRef->pixelToCoord(band.left());
            const double x2 = xRef->pixelToCoord(band.right());
            // Pixels grow downwards, so on an axis that is not reversed y1 is the larger value;
            // setRange puts the two in order. After a purely horizontal drag they are equal, and
            // setRange ignores a range without extent, so y stays.
            const double y1 = yRef->pixelToCoord(band.top());
            const double y2 = yRef->pixelToCoord(band.bottom());
            if (QCPAxis* bottom = mActiveAxisRect->axis(QCPAxis::atBottom))
                bottom->setRange(x1, x2);
            if (QCPAxis* left = mActiveAxisRect->axis(QCPAxis::atLeft))
                left->setRange(y1, y2);
        }
        mRubberBand->hide();
        mActiveAxisRect = nullptr;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void RoiPlot::wheelEvent(QWheelEvent* event)
{
    // The orientation stays set on the rects after an event, so it is worked out afresh for each
    // one. Control wins when Shift is held too.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    Qt::Orientations orientations = Qt::Horizontal | Qt::Vertical;
    if (modifiers & Qt::ControlModifier)
        orientations = Qt::Horizontal;
    else if (modifiers & Qt::ShiftModifier)
        orientations = Qt::Vertical;
    for (QCPAxisRect* rect : axisRects())
        rect->setRangeZoom(orientations);
    QCustomPlot::wheelEvent(event);
    emit zoomEvent(event);
}
