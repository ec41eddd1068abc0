/*
 * Draws one voltage curve over time, follows its newest sample and lets the user put labelled
 * markers on it. addData only stores and trims points; updateScrollProgression moves the time
 * window and redraws, so the caller decides how often that happens. Range changes, whether from
 * scrolling, zooming or dragging, pass through setRangeX and setRangeY, which hold the lower ends
 * at their floors. The plot owns the markers as its items, while mMarkers lists them so that
 * clearData can remove them with the curve.
 */
#include "lightsource/ScopePlot.h"

#include <QToolTip>

#include "lightsource/LightSourcePreviewPlot.h"
#include "lightsource/LightSourceTexts.h"
#include "plotbase/QCPPointMarker.h"

namespace
{
constexpr double timeFloor = 0.0;
constexpr double voltageFloor = -0.5;
const QColor curveColor(78, 156, 207);
} // namespace

ScopePlot::ScopePlot(QWidget* parent) : QCPAbstractPlot(parent)
{
    connect(this, &QCustomPlot::plottableDoubleClick, this, &ScopePlot::addMarkerAt, Qt::UniqueConnection);
    connect(this, &QCustomPlot::itemDoubleClick, this, &ScopePlot::removeMarker, Qt::UniqueConnection);

    // OpenGL stays off (the default): the curve is thinned per pixel column instead.
    mRect = addDraggableAxisRect(*this, Qt::Horizontal | Qt::Vertical);
    mTimeAxis = xAxis;
    mVoltageAxis = yAxis;
    mVoltageAxis->setLabel(scopeTexts::voltageAxisLabel);
    mVoltageAxis->setRange(mDefaultVoltageRange);
    mTimeAxis->setRange(0.0, mAutoscrollingWindowSize);
    connect(mTimeAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this, &ScopePlot::setRangeX);
    connect(mVoltageAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this, &ScopePlot::setRangeY);

    QCPGraph* curve = addGraph(mTimeAxis, mVoltageAxis);
    curve->setPen(QPen(QBrush(curveColor), 1, Qt::SolidLine));
    curve->setLineStyle(QCPGraph::lsLine);
    curve->setAntialiased(false);
    // Draws a few points per pixel column whatever the graph holds.
    curve->setAdaptiveSampling(true);
    setTheme();
    setNotAntialiasedElements(QCP::aePlottables);
    // Set again after setTheme() so that this colour stands whatever the theme does to the graph's
    // pen.
    curve->setPen(QPen(QBrush(curveColor), 1, Qt::SolidLine));

    QSharedPointer<QCPAxisTickerTime> ticker(new QCPAxisTickerTime);
    ticker->setTimeFormat(scopeTexts::timeTickerFormat);
    mTimeAxis->setTicker(ticker);
}

void ScopePlot::addData(double key, double value)
{
    QCPGraph* curve = graph(0);
    if (!curve)
        return;
    curve->addData(key, value);
    const QSharedPointer<QCPGraphDataContainer> data = curve->data();
    // Trimming in batches keeps it rare: after a cut, droppedPoints more samples fit before the
    // next one. droppedPoints must not exceed maxPoints, or the iterator below would run past the
    // last point.
    if (data->size() > maxPoints) {
        // The points are in key order: everything before the 301st point goes at once.
        const double cut = (data->constBegin() + droppedPoints)->key;
        // Removes keys below cut only, so points sharing the cut's key stay.
        data->removeBefore(cut);
    }
}

void ScopePlot::clearData()
{
    for (QCPAxisRect* rect : axisRects())
        for (QCPGraph* g : rect->graphs())
            g->data()->clear();
    // removeItem deletes the marker, so the list is emptied right after; hasItem skips pointers
    // the plot no longer holds.
    for (QCPPointMarker* marker : qAsConst(mMarkers))
        if (hasItem(marker))
            removeItem(marker);
    mMarkers.clear();
    replot(QCustomPlot::rpQueuedReplot);
}

// The time range is a fixed 0 to 10 s, not the autoscroll window; with autoscroll on, the next
// updateScrollProgression replaces it.
void ScopePlot::resetZoom()
{
    mTimeAxis->setRange(0.0, 10.0);
    mVoltageAxis->setRange(mDefaultVoltageRange);
    replot(QCustomPlot::rpQueuedReplot);
}

// Only stored: the view changes at the next updateScrollProgression with autoscroll on.
void ScopePlot::setAutoscrollingWindowSize(double autoscrollingWindowSize)
{
    mAutoscrollingWindowSize = autoscrollingWindowSize;
}

void ScopePlot::updateScrollProgression()
{
    if (mAutoscroll) {
        QCPGraph* curve = graph(0);
        const double last = curve && !curve->data()->isEmpty() ? (curve->data()->constEnd() - 1)->key : 0.0;
        const QCPRange shown = mTimeAxis->range();
        const double w = mAutoscrollingWindowSize;
        double right = 0;
        // The window stands still until the newest sample reaches 60 % of it, then moves along.
        // With w = 10 and 0 to 10 shown, a last key of 3 keeps 0 to 10; 6 gives right = 6 + 4 =
        // 10, so there is no jump; 7 gives 1 to 11.
        if (last < shown.upper && last < 0.6 * w)
            right = w;
        else
            right = last + 0.4 * (shown.upper - shown.lower);
        mTimeAxis->setRange(right - w, right);
    }
    replot(QCustomPlot::rpQueuedReplot);
}

// Cuts the lower end and keeps the upper one, so -2 to 8 becomes 0 to 8. The inner setRange
// signals again, but the lower end is then at the floor and the recursion ends.
void ScopePlot::setRangeX(QCPRange range)
{
    if (range.lower < timeFloor) {
        mTimeAxis->setRange(timeFloor, range.upper);
        replot(QCustomPlot::rpQueuedReplot);
    }
}

// Works like setRangeX with a floor just below zero: -1 to 4 becomes -0.5 to 4.
void ScopePlot::setRangeY(QCPRange range)
{
    if (range.lower < voltageFloor)
        mVoltageAxis->setRange(voltageFloor, range.upper);
}

void ScopePlot::addMarkerAt(QCPAbstractPlottable* plottable, int dataIndex, QMouseEvent* event)
{
    Q_UNUSED(dataIndex);
    QCPGraph* curve = graph(0);
    if (!curve || plottable != curve || !event || curve->data()->isEmpty())
        return;
    const double key = mTimeAxis->pixelToCoord(event->pos().x());
    // The item registers itself with the plot, which owns it from here on.
    auto* marker = new QCPPointMarker(this);
    marker->setGraph(curve);
    marker->setGraphKey(key);
    marker->setStyle(QCPItemTracer::tsCircle);
    marker->setSize(9);
    marker->setPen(QPen(Qt::red));
    marker->setBrush(QBrush(Qt::red, Qt::SolidPattern));
    marker->setSelectable(true);
    // This default layer lies above the one of the curve, so the marker is not covered by it.
    marker->setLayer(QStringLiteral("legend"));
    marker->setInterpolating(true);
    marker->setValid(true);
    // onDeleteMarker removes only markers that are not notes.
    marker->setIsNote(false);

    // The sample just before the key; the first one when none is.
    auto sample = curve->data()->findBegin(key, false);
    // findBegin gives the first sample at or after the key, hence the step back. With samples at
    // 1.0 and 1.1, a click at 1.06 finds 1.1 and labels the marker with the sample at 1.0, while
    // the interpolating marker itself sits on the line at 1.06.
    if (sample != curve->data()->constBegin() && (sample == curve->data()->constEnd() || sample->key >= key))
        --sample;
    marker->setLabel(pointMarkerLabel(sample->key, sample->value));
    mMarkers.append(marker);
    connect(marker, &QCPPointMarker::deleteMarker, this, &ScopePlot::onDeleteMarker);
    replot(QCustomPlot::rpQueuedReplot);
}

void ScopePlot::removeMarker(QCPAbstractItem* item, QMouseEvent* event)
{
    Q_UNUSED(event);
    // Double clicks on other kinds of items give null here and remove nothing.
    auto* marker = qobject_cast<QCPPointMarker*>(item);
    if (!mMarkers.isEmpty() && marker)
        dropMarker(marker);
    replot(QCustomPlot::rpQueuedReplot);
}

void ScopePlot::onDeleteMarker(QCPPointMarker* marker)
{
    if (marker && !marker->isNote())
        dropMarker(marker);
    replot(QCustomPlot::rpQueuedReplot);
}

void ScopePlot::dropMarker(QCPPointMarker* marker)
{
    // Taken off the list first, since removeItem deletes the marker and would leave a dangling
    // pointer there.
    mMarkers.removeAll(marker);
    if (hasItem(marker))
        removeItem(marker);
}

void ScopePlot::mouseMoveEvent(QMouseEvent* event)
{
    // The false also finds items that are not selectable; the cast then leaves only markers, whose
    // label becomes the tooltip.
    auto* marker = qobject_cast<QCPPointMarker*>(itemAt(event->pos(), false));
    if (marker) {
        QToolTip::showText(event->globalPos(), marker->getLabel(), this);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    QCPAbstractPlot::mouseMoveEvent(event);
}

void ScopePlot::wheelEvent(QWheelEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl zooms the time axis and Shift the voltage axis; with both held, Ctrl wins. The
    // direction is set on the rects before the base class does the zooming.
    if (modifiers & Qt::ControlModifier) {
        for (QCPAxisRect* rect : axisRects())
            rect->setRangeZoom(Qt::Horizontal);
    } else if (modifiers & Qt::ShiftModifier) {
        for (QCPAxisRect* rect : axisRects())
            rect->setRangeZoom(Qt::Vertical);
    } else {
        // A plain wheel belongs to nobody: neither the plot nor the area around it moves.
        event->accept();
        return;
    }
    QCPAbstractPlot::wheelEvent(event);
}
