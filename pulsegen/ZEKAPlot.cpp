/*
 * Draws an on/off signal over time and keeps its horizontal range in step with the incoming
 * samples. updatePlot moves the time axis; the axis's rangeChanged signal leads to setRangeX,
 * which stores the range in rangeX, passes it to the axis rects, emits rangeXChanged and asks for
 * a redraw. Scrolling and X range changes share requestReplot, where sinceReplot and replotTimer
 * limit the redraws. wheelEvent sends its event on through zoomEvent, while syncronizeZoom takes
 * in such an event without sending it further.
 */
#include "pulsegen/ZEKAPlot.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace
{
const QString stateAxisLabel = QStringLiteral("State (On-Off)");
const QString zekaTimeFormat = QStringLiteral("%d:%h:%m:%s:%z");
// The margins of 0.1 keep the lines at 0 and 1 off the plot's edges; setRangeY clips to the same
// two limits.
constexpr double lowestState = -0.1;
constexpr double highestState = 1.1;
} // namespace

ZEKAPlot::ZEKAPlot(QWidget* parent) : ChannelPlot(parent)
{
    // The base's axis-selection driven drag and zoom do not apply: this plot drags and zooms
    // along its time axis only.
    disconnect(this, SIGNAL(mousePress(QMouseEvent*)), this, SLOT(changeDragSelection(QMouseEvent*)));
    disconnect(this, SIGNAL(mouseWheel(QWheelEvent*)), this, SLOT(changeZoomSelection(QWheelEvent*)));

    auto rect = QSharedPointer<ChannelAxisRect>(new ChannelAxisRect(this, true));
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    rect->setRangeZoomAxes(rect->axis(QCPAxis::atBottom), nullptr);

    QCPAxis* valueAxis = rect->axis(QCPAxis::atLeft);
    valueAxis->setLabel(stateAxisLabel);
    auto ticker = QSharedPointer<QCPAxisTickerText>::create();
    ticker->addTick(0, QStringLiteral("OFF"));
    ticker->addTick(1, QStringLiteral("ON"));
    valueAxis->setTicker(ticker);
    valueAxis->setRange(lowestState, highestState);
    rect->axis(QCPAxis::atBottom)->setRange(rangeX);
    rect->setupFullAxesBox(true);
    connect(rect->axis(QCPAxis::atBottom), QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
            &ZEKAPlot::setRangeX);

    plotLayout()->setMargins(QMargins(0, 0, 0, 0));
    plotLayout()->addElement(0, 0, rect.data());
    replot(QCustomPlot::rpRefreshHint);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setTheme();
    setMainAxisRect(rect);
    initTimeTicker();

    replotTimer.setSingleShot(true);
    connect(&replotTimer, &QTimer::timeout, this, &ZEKAPlot::replotNow);
}

ZEKAPlot::~ZEKAPlot()
{
    mainAxisRect.clear();
}

void ZEKAPlot::setMainAxisRect(const QSharedPointer<ChannelAxisRect>& rect)
{
    mainAxisRect = rect;
    // Called before the disconnect below: a connection made in here would otherwise survive, and
    // each range change would also reach the base's setRangeX.
    ChannelPlot::setMainAxisRect(rect);
    // This plot keeps and announces its own X range (setRangeX below).
    if (rect)
        disconnect(rect->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                   &ChannelPlot::setRangeX);
    initTimeTicker();
    if (rect)
        connectDoubleClicks(rect.data());
}

void ZEKAPlot::disconnectDoubleClicks()
{
    if (!mainAxisRect)
        return;
    disconnect(this, &QCustomPlot::plottableDoubleClick, mainAxisRect.data(),
               &ChannelAxisRect::onAddPointMarkerReceived);
    disconnect(this, &QCustomPlot::itemDoubleClick, mainAxisRect.data(), &ChannelAxisRect::onRemoveTimestampReceived);
}

void ZEKAPlot::initTimeTicker()
{
    if (!mainAxisRect)
        return;
    auto ticker = QSharedPointer<QCPAxisTickerTime>::create();
    ticker->setTimeFormat(zekaTimeFormat);
    mainAxisRect->axis(QCPAxis::atBottom)->setTicker(ticker);
}

void ZEKAPlot::updatePlot(double xValue)
{
    if (autoscrolling && mainAxisRect) {
        QCPAxis* time = mainAxisRect->axis(QCPAxis::atBottom);
        // With a 10 s window, 5 s gives an edge of 10 and the range 0 to 10. At 6 s the second
        // case takes over with 6 + 0.4 * 10 = 10, so nothing jumps; 8 s gives 2 to 12.
        const QCPRange r = time->range();
        // The window starts at 0 until the time passes 60 % of it; then the current time
        // stays at 60 % of the shown width.
        const double edge = (xValue < r.upper && xValue < 0.6 * autoscrollingWindow)
                                ? autoscrollingWindow
                                : xValue + 0.4 * (r.upper - r.lower);
        time->setRange(edge - autoscrollingWindow, edge);
    }
    setNotAntialiasedElements(QCP::aePlottables);
    requestReplot();
}

void ZEKAPlot::requestReplot()
{
    if (replotTimer.isActive())
        return;
    // Before the first redraw sinceReplot is not valid and a whole tick counts as passed, so the
    // redraw is immediate. With 15 ms elapsed of 40, replotTimer is started for the other 25 ms.
    const qint64 since = sinceReplot.isValid() ? sinceReplot.elapsed() : qint64(displayTickMs);
    if (since >= displayTickMs)
        replotNow();
    else
        replotTimer.start(int(displayTickMs - since));
}

void ZEKAPlot::replotNow()
{
    sinceReplot.start();
    replot(QCustomPlot::rpQueuedReplot);
}

void ZEKAPlot::setRangeX(QCPRange range)
{
    if (range.lower == rangeX.lower && range.upper == rangeX.upper)
        return;
    // A negative start is cut off, not shifted: -2 to 8 becomes 0 to 8, which narrows the window
    // by 2.
    QCPRange r = range;
    if (r.lower < 0)
        r = QCPRange(0, range.upper);
    // Stored first: the axes report back here, and the equality test above ends that round.
    rangeX = r;
    for (QCPAxisRect* rect : axisRects())
        rect->axis(QCPAxis::atBottom)->setRange(r);
    emit rangeXChanged(r);
    requestReplot();
}

void ZEKAPlot::setRangeY(QCPRange range)
{
    // Clips instead of shifting: -0.5 to 3 becomes -0.1 to 1.1, and 0.2 to 3 becomes 0.2 to 1.1.
    QCPRange r = range;
    if (range.lower < lowestState)
        r = QCPRange(lowestState, qMin(range.upper, highestState));
    else if (range.upper > highestState)
        r = QCPRange(range.lower, highestState);
    for (QCPAxisRect* rect : axisRects())
        rect->axis(QCPAxis::atLeft)->setRange(r);
    replot(QCustomPlot::rpQueuedReplot);
}

void ZEKAPlot::wheelEvent(QWheelEvent* event)
{
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    const Qt::Orientations orientation = modifiers.testFlag(Qt::ControlModifier) ? Qt::Horizontal
                                         : modifiers.testFlag(Qt::ShiftModifier) ? Qt::Vertical
                                                                                 : (Qt::Horizontal | Qt::Vertical);
    for (QCPAxisRect* rect : axisRects())
        rect->setRangeZoom(orientation);
    QCustomPlot::wheelEvent(event);
    // Qt owns the event and it lasts only for this delivery, so receivers must handle it directly,
    // not through a queued connection.
    emit zoomEvent(event);
}

// Calls the QCustomPlot handler and not wheelEvent above, so zoomEvent is not emitted again and
// linked plots cannot send one event round in circles. Shift alone is ignored; Ctrl wins when both
// are held.
void ZEKAPlot::syncronizeZoom(QWheelEvent* event)
{
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (modifiers.testFlag(Qt::ShiftModifier) && !modifiers.testFlag(Qt::ControlModifier))
        return;
    const Qt::Orientations orientation =
        modifiers.testFlag(Qt::ControlModifier) ? Qt::Horizontal : (Qt::Horizontal | Qt::Vertical);
    for (QCPAxisRect* rect : axisRects())
        rect->setRangeZoom(orientation);
    QCustomPlot::wheelEvent(event);
}

void ZEKAPlot::mousePressEvent(QMouseEvent* event)
{
    // selectTest gives a negative value for a rect that is not hit; of the others the nearest
    // wins, and without a hit mPressedAxisRect stays null.
    mPressedAxisRect = nullptr;
    double best = 10000;
    for (QCPAxisRect* rect : axisRects()) {
        const double distance = rect->selectTest(event->pos(), false);
        if (distance > -1 && distance < best) {
            best = distance;
            mPressedAxisRect = rect;
        }
    }
    if (event->button() == Qt::LeftButton && QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier)) {
        mRubberBandOrigin = event->pos();
        mRubberBand->setGeometry(QRect(mRubberBandOrigin, QSize()));
        mRubberBand->show();
        // Returning here keeps the base from starting a range drag while the rubber band is drawn.
        return;
    }
    QCustomPlot::mousePressEvent(event);
}
