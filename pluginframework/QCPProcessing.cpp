#include "pluginframework/QCPProcessing.h"

#include "plotbase/ImageBuffer.h"
#include "plotbase/QCPPointMarker.h"
#include "plotbase/TickSpacing.h"
#include "pluginframework/TraceGraph.h"

#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
const QString kTag = QStringLiteral("tag");
const QString kMaster = QStringLiteral("qcp_master");

QPen solidPen(const QColor& color)
{
    QPen pen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}
} // namespace

QCPProcessing::QCPProcessing(QWidget* parent) : QCustomPlot(parent)
{
    // The lowest paint buffer, which the graphs paint on, is an image: the trace graphs set
    // their lines' pixels in it directly.
    mPaintBuffers.clear();
    mPaintBuffers.append(QSharedPointer<QCPAbstractPaintBuffer>(new ImageBuffer(viewport().size(), mBufferDevicePixelRatio)));
    TickSpacing::keepApart(this);
    qRegisterMetaType<QCPRange>("QCPRange");
    mPalettes = {
        {QColor(QStringLiteral("#3498db")), QColor(QStringLiteral("#e67e22")), QColor(Qt::gray), QColor(48, 47, 47)},
        {QColor(78, 156, 207), QColor(212, 84, 0), QColor(Qt::black), QColor(Qt::white)},
    };
    applyTheme(0);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setNotAntialiasedElements(QCP::aeAll);
    setNoAntialiasingOnDrag(true);
}

QCPProcessing::~QCPProcessing()
{
    // The cursor's items belong to the plot, which is going: the cursor must not touch them.
    delete mCursor.data();
}

QColor QCPProcessing::paletteColor(int role) const
{
    return mPalettes.at(mCurrentPalette).value(role);
}

QCPGraph* QCPProcessing::addTraceGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, bool hideCursor)
{
    if (hideCursor)
        mCursorVisible = false;
    // QCustomPlot::addGraph's checks, with a graph that draws long traces from a summary.
    if (!keyAxis)
        keyAxis = xAxis;
    if (!valueAxis)
        valueAxis = yAxis;
    if (!keyAxis || !valueAxis || keyAxis->parentPlot() != this || valueAxis->parentPlot() != this)
        return nullptr;
    QCPGraph* graph = new TraceGraph(keyAxis, valueAxis);
    graph->setName(QLatin1String("Graph ") + QString::number(graphCount()));
    graph->setPen(QPen(paletteColor(0), 1, Qt::SolidLine));
    graph->setAdaptiveSampling(true);
    if (!mCursorEnabled) {
        replot(QCustomPlot::rpQueuedReplot);
        return graph;
    }
    if (!mCursor) {
        mCursor = new QCPVerticalCursor(this);
        mCursor->setPosition(0);
        replot();
    }
    mCursor->addGraph(graph);
    // The new read-out takes the cursor's visibility; the others only when it changes.
    if (mCursor->isVisible() != mCursorVisible)
        mCursor->setVisible(mCursorVisible);
    // Queued: a caller adding many graphs gets one redraw, not one per graph (each redraw
    // draws every graph added so far).
    replot(QCustomPlot::rpQueuedReplot);
    return graph;
}

bool QCPProcessing::isEmpty() const
{
    return axisRectCount() == 0;
}

void QCPProcessing::applyTheme(int index)
{
    if (index < 0 || index >= mPalettes.size())
        return;
    mCurrentPalette = index;
    const QVector<QColor>& c = mPalettes.at(index);
    for (QCPAxisRect* rect : axisRects())
        applyThemeTo(rect);
    if (legend) {
        legend->setBrush(QBrush(c.at(3)));
        legend->setBorderPen(solidPen(c.at(0)));
        legend->setTextColor(c.at(0));
        legend->setSelectedBorderPen(solidPen(c.at(1)));
        legend->setSelectedIconBorderPen(solidPen(c.at(1)));
        legend->setSelectedTextColor(c.at(1));
    }
    if (plotLayout()->elementCount() > 0) {
        if (auto* title = qobject_cast<QCPTextElement*>(plotLayout()->elementAt(0)))
            title->setTextColor(c.at(2));
    }
    setBackground(QBrush(c.at(3)));
    replot();
}

void QCPProcessing::applyThemeTo(QCPAxisRect* rect)
{
    if (!rect)
        return;
    const QVector<QColor>& c = mPalettes.at(mCurrentPalette);
    for (QCPAxis* axis : rect->axes()) {
        axis->setLabelColor(c.at(2));
        axis->setTickLabelColor(c.at(2));
        axis->setBasePen(solidPen(c.at(2)));
        axis->setTickPen(solidPen(c.at(2)));
        axis->setSubTickPen(solidPen(c.at(2)));
        axis->grid()->setSubGridVisible(false);
        axis->setSelectedLabelColor(c.at(0));
        axis->setSelectedTickLabelColor(c.at(0));
        axis->setSelectedBasePen(solidPen(c.at(0)));
        axis->setSelectedTickPen(solidPen(c.at(0)));
        axis->setSelectedSubTickPen(solidPen(c.at(0)));
    }
}

void QCPProcessing::setDrawnOnlyWhenSeen(bool on)
{
    mDrawnOnlyWhenSeen = on;
    if (!on && (mRedrawQueued || mRedrawWhenShown)) {
        mRedrawQueued = false;
        mRedrawWhenShown = false;
        QCustomPlot::replot();
    }
}

void QCPProcessing::replot(QCustomPlot::RefreshPriority refreshPriority)
{
    if (!mDrawnOnlyWhenSeen) {
        QCustomPlot::replot(refreshPriority);
        return;
    }
    if (!isVisible()) {
        // Nobody sees it: drawn when it is shown.
        mRedrawWhenShown = true;
        return;
    }
    if (refreshPriority == QCustomPlot::rpImmediateRefresh) {
        mRedrawQueued = false;
        mRedrawWhenShown = false;
        QCustomPlot::replot(refreshPriority);
        return;
    }
    // A refill asks for a redraw at every step: they are drawn together, once. (QCustomPlot's
    // own queue cannot be used: its queued call arrives here again.)
    if (mRedrawQueued)
        return;
    mRedrawQueued = true;
    QMetaObject::invokeMethod(this, &QCPProcessing::drawQueued, Qt::QueuedConnection);
}

void QCPProcessing::drawQueued()
{
    if (!mRedrawQueued)
        return;
    mRedrawQueued = false;
    if (!isVisible()) {
        mRedrawWhenShown = true;
        return;
    }
    mRedrawWhenShown = false;
    QCustomPlot::replot(QCustomPlot::rpRefreshHint);
}

void QCPProcessing::showEvent(QShowEvent* event)
{
    QCustomPlot::showEvent(event);
    if (mDrawnOnlyWhenSeen && mRedrawWhenShown) {
        // Queued, so that what the shower changes next is drawn with it; a paint that comes
        // first draws it then.
        mRedrawWhenShown = false;
        replot(QCustomPlot::rpQueuedReplot);
    }
}

void QCPProcessing::paintEvent(QPaintEvent* event)
{
    if (mDrawnOnlyWhenSeen && (mRedrawQueued || mRedrawWhenShown)) {
        // Never a stale picture: the waiting redraw is done before the paint.
        mRedrawQueued = false;
        mRedrawWhenShown = false;
        QCustomPlot::replot(QCustomPlot::rpRefreshHint);
    }
    QCustomPlot::paintEvent(event);
}

void QCPProcessing::setAxisLabel(QCPAxisRect* rect, const QString& header)
{
    if (!rect || !rect->axis(QCPAxis::atLeft))
        return;
    QString label = header;
    const int underscore = label.indexOf(QLatin1Char('_'));
    if (underscore >= 0)
        label.replace(underscore, 1, QLatin1Char('\n'));
    rect->axis(QCPAxis::atLeft)->setLabel(label);
}

QString QCPProcessing::traceName(QCPAxisRect* rect)
{
    if (!rect || !rect->axis(QCPAxis::atLeft))
        return QString();
    QString name = rect->axis(QCPAxis::atLeft)->label();
    return name.remove(QLatin1Char('\n'));
}

void QCPProcessing::removeTrace(const QString& name)
{
    for (QCPAxisRect* rect : axisRects()) {
        if (traceName(rect) != name)
            continue;
        rect->setVisible(false);
        if (QCPLayout* layout = rect->layout())
            layout->take(rect);
        plotLayout()->simplify();
        break;
    }
    for (int i = 0; i < graphCount(); ++i) {
        if (graph(i)->name() != name)
            continue;
        if (mCursor)
            mCursor->removeGraphAt(i);
        removeGraph(i);
        if (i == 0 && mCursor)
            mCursor->resetLine();
        break;
    }
    if (axisRectCount() == 0 && mCursor) {
        mCursor->deleteLater();
        mCursor = nullptr;
    }
    replot();
}

void QCPProcessing::clearPlot()
{
    clearGraphs();
    clearItems();
    if (mCursor) {
        mCursor->deleteLater();
        mCursor = nullptr;
    }
    plotLayout()->clear();
    plotLayout()->simplify();
    mTimebar = nullptr;
    replot();
}

void QCPProcessing::removeTags()
{
    for (int i = itemCount() - 1; i >= 0; --i) {
        auto* tracer = qobject_cast<QCPItemTracer*>(item(i));
        if (tracer && tracer->objectName() == kTag)
            removeItem(tracer);
    }
}

void QCPProcessing::highlightGraphs(const QList<int>& indexes)
{
    for (int i = 0; i < graphCount(); ++i)
        graph(i)->setPen(QPen(paletteColor(indexes.contains(i) ? 1 : 0), 1, Qt::SolidLine));
    replot();
}

void QCPProcessing::setLowerRangeLimit(bool on, double limit)
{
    mLowerLimitOn = on;
    mLowerLimit = limit;
}

void QCPProcessing::setInteractionLocked(bool locked)
{
    mLocked = locked;
}

void QCPProcessing::setRangeX(QCPRange range)
{
    double lower = range.lower;
    if (mLowerLimitOn && mLowerLimit > lower)
        lower = mLowerLimit;
    const double upper = range.upper;
    // The same range again is a no-op: linked plots echo each other's ranges.
    if (lower == mRange.lower && upper == mRange.upper)
        return;
    mRange = QCPRange(lower, upper);
    mRange.normalize();
    for (QCPAxisRect* rect : axisRects()) {
        if (QCPAxis* axis = rect->axis(QCPAxis::atBottom))
            axis->setRange(lower, upper);
    }
    emit rangeChangedX(QCPRange(lower, upper));
    // Drawn on the next turn of the event loop: the value axes are often set right after
    // (a zoom reset), and linked plots echo the range, so redrawing now would walk every
    // point of every trace for a picture that is replaced at once.
    replot(QCustomPlot::rpQueuedReplot);
}

void QCPProcessing::setCursorVisible(bool visible)
{
    if (!mCursor)
        return;
    mCursor->setVisible(visible);
    mCursorVisible = visible;
    replot();
}

void QCPProcessing::setCursorPosition(double key)
{
    if (!mCursor)
        return;
    mCursor->setPosition(key);
    replot();
}

void QCPProcessing::refreshCursor()
{
    if (mCursor)
        mCursor->refresh();
}

void QCPProcessing::setTimebarPosition(double pos)
{
    if (!mTimebar) {
        mTimebar = new QCPItemStraightLine(this);
        mTimebar->setPen(QPen(Qt::red, 1, Qt::SolidLine));
        mTimebar->setClipToAxisRect(false);
        mTimebar->point1->setCoords(0, 0);
        mTimebar->point2->setCoords(0, 1);
        mTimebar->setLayer(QStringLiteral("axes"));
        replot();
    }
    mTimebar->point1->setCoords(pos, 0);
    mTimebar->point2->setCoords(pos, 1);
    replot();
}

void QCPProcessing::setTimebarIndex(int index)
{
    if (graphCount() == 0)
        return;
    QCPGraph* last = graph(graphCount() - 1);
    if (index >= last->data()->size())
        return;
    const int at = index < 1 ? 0 : index;
    setTimebarPosition((last->data()->constBegin() + at)->key);
}

double QCPProcessing::timebarPosition() const
{
    return mTimebar ? mTimebar->point1->key() : 0.0;
}

void QCPProcessing::resizePlot(QRect rect)
{
    setMinimumWidth(rect.width());
    auto* source = qobject_cast<QCustomPlot*>(sender());
    if (!source) {
        replot(QCustomPlot::rpImmediateRefresh);
        return;
    }
    if (source->axisRectCount() == 0)
        return;
    if (axisRectCount() > 0) {
        // Equal margins keep the stacked plots' key axes aligned.
        axisRect(0)->setMinimumMargins(source->axisRect(0)->margins());
        axisRect(0)->setMargins(source->axisRect(0)->margins());
    }
    replot(QCustomPlot::rpImmediateRefresh);
}

QCPAxisRect* QCPProcessing::rectUnder(const QPoint& pos) const
{
    // The data area only: a double click on an axis's labels or in a margin names no time.
    for (QCPAxisRect* rect : axisRects()) {
        if (rect->realVisibility() && rect->rect().contains(pos))
            return rect;
    }
    return nullptr;
}

double QCPProcessing::keyAt(const QPoint& pos) const
{
    QCPAxisRect* rect = axisRect(0);
    QCPAxis* bottom = rect ? rect->axis(QCPAxis::atBottom) : nullptr;
    return bottom ? bottom->pixelToCoord(pos.x()) : 0.0;
}

void QCPProcessing::resizeEvent(QResizeEvent* event)
{
    if (mDrawnOnlyWhenSeen) {
        // QCustomPlot's own handler draws at once, seen or not.
        setViewport(rect());
        replot(QCustomPlot::rpQueuedRefresh);
    } else {
        QCustomPlot::resizeEvent(event);
    }
    emit graphResized(viewport());
}

void QCPProcessing::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || axisRectCount() == 0) {
        event->accept();
        return;
    }
    emit graphClickedAtX(keyAt(event->pos()));
    QCustomPlot::mouseReleaseEvent(event);
}

void QCPProcessing::mouseDoubleClickEvent(QMouseEvent* event)
{
    auto* tracer = qobject_cast<QCPItemTracer*>(itemAt(event->pos(), true));
    QCPAxisRect* rect = rectUnder(event->pos());
    if (tracer && tracer->objectName() == kTag && objectName() == kMaster) {
        emit removeSpike(tracer->graphKey(), rect ? rect->objectName() : QString());
        removeItem(tracer);
        replot();
    } else if (rect) {
        emit sendTimeOnDoubleClick(keyAt(event->pos()), rect->objectName());
    }
    QCustomPlot::mouseDoubleClickEvent(event);
}

void QCPProcessing::mouseMoveEvent(QMouseEvent* event)
{
    if (auto* marker = qobject_cast<QCPPointMarker*>(itemAt(event->pos(), false))) {
        QToolTip::showText(event->globalPos(), marker->getLabel());
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    QCustomPlot::mouseMoveEvent(event);
}

void QCPProcessing::wheelEvent(QWheelEvent* event)
{
    if (mLocked) {
        event->accept();
        return;
    }
    const Qt::Orientation zoom = (event->modifiers() & Qt::ShiftModifier) ? Qt::Vertical : Qt::Horizontal;
    for (QCPAxisRect* rect : axisRects())
        rect->setRangeZoom(zoom);
    QCustomPlot::wheelEvent(event);
}

void QCPProcessing::keyPressEvent(QKeyEvent* event)
{
    if (mLocked) {
        event->accept();
        return;
    }
    QCustomPlot::keyPressEvent(event);
}

void QCPProcessing::rescaleValueAxisInKeyRange(QCPGraph* graph)
{
    QCPAxis* keyAxis = graph ? graph->keyAxis() : nullptr;
    QCPAxis* valueAxis = graph ? graph->valueAxis() : nullptr;
    if (!keyAxis || !valueAxis)
        return;
    // QCustomPlot's own pass builds a range object per point through a call into its library:
    // over a trace of ten million points that is most of the cost of showing it. The
    // logarithmic case keeps the library's own rules for the sign of the values.
    if (valueAxis->scaleType() != QCPAxis::stLinear) {
        graph->rescaleValueAxis(false, true);
        return;
    }
    const QCPRange keys = keyAxis->range();
    const QSharedPointer<QCPGraphDataContainer> data = graph->data();
    bool found = false;
    double lower = 0;
    double upper = 0;
    for (auto it = data->findBegin(keys.lower, false), end = data->findEnd(keys.upper, false); it != end; ++it) {
        const double value = it->value;
        if (it->key < keys.lower || it->key > keys.upper || std::isnan(value))
            continue;
        if (!found) {
            lower = upper = value;
            found = true;
            continue;
        }
        lower = std::min(lower, value);
        upper = std::max(upper, value);
    }
    if (!found)
        return;
    QCPRange fitted(lower, upper);
    if (!QCPRange::validRange(fitted)) {
        // Constant points: the range keeps its size, centred on them.
        const double centre = (fitted.lower + fitted.upper) * 0.5;
        const double half = valueAxis->range().size() / 2.0;
        fitted.lower = centre - half;
        fitted.upper = centre + half;
    }
    valueAxis->setRange(fitted);
}
