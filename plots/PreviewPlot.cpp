/*
 * Shows a waveform on one time axis, with the area down to zero filled. Each new curve replaces
 * the graph with a fresh one, so an old trace cannot linger, and then sets the visible time range.
 * Changes of that range pass through a slot that cuts off negative time. The axis setters change
 * only label and range and leave the curve alone. Filling works per pixel column, so the number of
 * rectangles drawn depends on the plot's width and not on the number of points.
 */
#include "plots/PreviewPlot.h"

#include <algorithm>
#include <cmath>

#include "common/Constants.h"
#include "plots/PreviewPlotTexts.h"
#include "plotbase/TickSpacing.h"
#include "plots/QCPAbstractPlot.h"

namespace {
// Beyond this many points the whole curve is not fitted: the first 10 s are shown.
constexpr int kMaxKeysFitted = 40000;
// In seconds, like the keys.
constexpr double kRangeOfLongCurves = 10.0;
// The trace of a preview. Its fill is the area between the curve and zero, drawn per pixel
// column as the band from the column's lowest to its highest point (zero included): the same
// picture as a polygon under every point, without filling a polygon of a million corners.
class PreviewTraceGraph : public QCPGraph
{
public:
    using QCPGraph::QCPGraph;

protected:
    // Replaces QCPGraph's polygon fill. It reads the data container itself, so the prepared line
    // points go unused, and it draws nothing when the key axis is not horizontal.
    void drawFill(QCPPainter* painter, QVector<QPointF>* lines) const override
    {
        Q_UNUSED(lines)
        if (painter->brush().style() == Qt::NoBrush || painter->brush().color().alpha() == 0)
            return;
        QCPAxis* keys = keyAxis();
        QCPAxis* values = valueAxis();
        if (!keys || !values || mDataContainer->isEmpty() || keys->orientation() != Qt::Horizontal)
            return;
        const QRect area = keys->axisRect()->rect();
        const int width = area.width();
        if (width <= 0)
            return;
        const double left = area.left();
        // Bands are kept in value coordinates and turned into pixels only when drawn.
        QVector<double> low(width, 0.0);
        QVector<double> high(width, 0.0);
        QVector<bool> used(width, false);
        // floor() sends a pixel half a step left of the rect to column -1, which take() rejects; a
        // plain cast would round it to column 0.
        auto columnOf = [&](double pixel) { return int(std::floor(pixel - left)); };
        auto take = [&](int column, double value) {
            if (column < 0 || column >= width || !std::isfinite(value))
                return;
            // The first value opens the band from zero: 3 gives 0 to 3, and a later -1 widens it
            // to -1 to 3. NaN and infinite values never get here.
            if (!used[column]) {
                used[column] = true;
                low[column] = std::min(0.0, value);
                high[column] = std::max(0.0, value);
            } else {
                low[column] = std::min(low[column], value);
                high[column] = std::max(high[column], value);
            }
        };
        // The true argument also takes the neighbouring point beyond each end of the range, so
        // that segments crossing the plot's edges are filled up to the edge.
        auto begin = mDataContainer->findBegin(keys->range().lower, true);
        auto end = mDataContainer->findEnd(keys->range().upper, true);
        if (begin == end)
            return;
        double previousPixel = keys->coordToPixel(begin->key);
        double previousValue = begin->value;
        take(columnOf(previousPixel), previousValue);
        for (auto it = begin + 1; it != end; ++it) {
            const double pixel = keys->coordToPixel(it->key);
            const int from = columnOf(previousPixel);
            const int to = columnOf(pixel);
            // A segment over several columns passes each of them: the value where it enters.
            if (to > from + 1 && pixel > previousPixel) {
                // Limiting the columns to the rect keeps the loop short when a zoomed-in segment
                // starts or ends far outside it.
                const int first = std::max(from + 1, 0);
                const int last = std::min(to - 1, width - 1);
                for (int c = first; c <= last; ++c) {
                    // For a segment from pixel 2.5 (value 0) to 6.5 (value 4), counted from the
                    // left edge, column 3 is entered at (3 - 2.5) / 4 = 0.125, value 0.5, and left
                    // at 0.375, value 1.5. Taking both ends covers the slope within the column.
                    const double at = (left + c - previousPixel) / (pixel - previousPixel);
                    const double v = previousValue + at * (it->value - previousValue);
                    take(c, v);
                    const double atEnd = (left + c + 1 - previousPixel) / (pixel - previousPixel);
                    take(c, previousValue + atEnd * (it->value - previousValue));
                }
            }
            take(to, it->value);
            previousPixel = pixel;
            previousValue = it->value;
        }
        applyFillAntialiasingHint(painter);
        painter->setPen(Qt::NoPen);
        // Columns that no point or segment reached stay empty.
        for (int c = 0; c < width; ++c) {
            if (!used[c])
                continue;
            const double top = values->coordToPixel(high[c]);
            const double bottom = values->coordToPixel(low[c]);
            // min() and abs() keep the height positive for negative values and for a reversed
            // value axis.
            painter->drawRect(QRectF(left + c, std::min(top, bottom), 1.0, std::abs(bottom - top)));
        }
    }
};

} // namespace

PreviewPlot::PreviewPlot(QWidget* parent) : QCustomPlot(parent)
{
    TickSpacing::keepApart(this);
    QCPGraph* graph = addGraph(xAxis, yAxis);
    graph->setLineStyle(QCPGraph::lsLine);

    QSharedPointer<QCPAxisTickerTime> ticker(new QCPAxisTickerTime);
    ticker->setTimeFormat(plotTimeFormat);
    xAxis->setTicker(ticker);
    // Connected before the first setRange below, so the starting range passes through the slot
    // too.
    connect(xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this, &PreviewPlot::setRange);

    xAxis->setRange(previewTimeRange);
    yAxis->setLabel(voltageAxisLabel.arg(QStringLiteral("V")));
    yAxis->setRange(previewVoltageRange);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    axisRect()->setRangeZoomAxes(xAxis, nullptr);
    connect(this, &QCustomPlot::mouseDoubleClick, this, &PreviewPlot::resetZoom);

    setNotAntialiasedElements(QCP::aeAll);
    setNoAntialiasingOnDrag(true);
    // OpenGL stays off (the default); asking for it explicitly only logs a warning here.

    for (QCPAxisRect* rect : axisRects()) {
        for (QCPAxis* axis : rect->axes())
            QCPAbstractPlot::applyAxisTheme(axis, true, plotSelectionColor);
    }
    setBackground(QBrush(plotBackgroundColor, Qt::SolidPattern));
    replot(QCustomPlot::rpRefreshHint);
}

void PreviewPlot::resetGraph()
{
    // Deletes the old graph along with its data. The new one registers itself with the plot
    // through its axes, and the plot then owns it, so graph(0) finds it and nothing here deletes
    // it.
    clearGraphs();
    QCPGraph* graph = new PreviewTraceGraph(xAxis, yAxis);
    graph->setName(QStringLiteral("Graph 0"));
    graph->setBrush(QBrush(plotFillColor, Qt::SolidPattern));
    graph->setPen(QPen(QBrush(plotSelectionColor, Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    graph->setAntialiased(false);
    graph->setLineStyle(QCPGraph::lsLine);
}

void PreviewPlot::setPreviewData(const QList<QVector<double>>& curve)
{
    resetGraph();
    // An empty (damaged) preview shows nothing: the previous curve must not stay on screen.
    if (curve.size() < 2 || curve[0].size() != curve[1].size() || curve[0].isEmpty()) {
        replot(QCustomPlot::rpRefreshHint);
        return;
    }
    const QVector<double>& keys = curve[0];
    // Generated curves are almost always in time order already; sorting is then skipped.
    graph(0)->setData(keys, curve[1], std::is_sorted(keys.cbegin(), keys.cend()));
    // 40000 points are shown from 0 to the last key; with 40001 the view is 0 to 10 s, and a
    // double click brings up the rest.
    xAxis->setRange(0, keys.size() <= kMaxKeysFitted ? keys.last() : kRangeOfLongCurves);
    replot(QCustomPlot::rpRefreshHint);
}

void PreviewPlot::setPreviewVectors(const QList<QVector<double>>& curve)
{
    setPreviewData(curve);
}

// Common end of the voltage, current and state setters, which differ only in label and range.
void PreviewPlot::setValueAxis(const QString& label, const QCPRange& range)
{
    yAxis->setLabel(label);
    yAxis->setRange(range);
    replot(QCustomPlot::rpRefreshHint);
}

void PreviewPlot::setVoltageAxis(const QString& unit)
{
    setValueAxis(voltageAxisLabel.arg(unit), previewVoltageRange);
}

void PreviewPlot::setCurrentAxis(const QString& unit)
{
    setValueAxis(currentAxisLabel.arg(unit), previewCurrentRange);
}

void PreviewPlot::setStateAxis(const QString& unit)
{
    setValueAxis(stateAxisLabel.arg(unit), previewStateRange);
}

// Does not replot; the new range shows at the caller's next replot. The same holds for
// setStateRangeY.
void PreviewPlot::setRangeY(const QCPRange& range)
{
    for (QCPAxisRect* rect : axisRects())
        rect->axis(QCPAxis::atLeft)->setRange(range);
}

void PreviewPlot::setStateRangeY(const QCPRange& range)
{
    for (QCPAxisRect* rect : axisRects()) {
        // A text ticker labels only the ticks it is given, so the axis reads OFF at 0 and ON at 1
        // and shows no other numbers.
        QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
        ticker->addTick(0, QStringLiteral("OFF"));
        ticker->addTick(1, QStringLiteral("ON"));
        QCPAxis* left = rect->axis(QCPAxis::atLeft);
        left->setTicker(ticker);
        left->setRange(range);
    }
}

// Call this after setPreviewData: that replaces the graph, and the name set here goes with the old
// one.
void PreviewPlot::showFrequencyLegend(double frequency, bool visible)
{
    legend->setVisible(visible);
    legend->setTextColor(plotForegroundColor);
    legend->setFont(QFont(QStringLiteral("sans"), 10, QFont::Normal));
    legend->setBrush(QBrush(plotBackgroundColor));
    legend->setBorderPen(QPen(QColor(Qt::gray), 2));
    // The row shows text only, without a line sample.
    legend->setIconSize(0, 0);
    if (QCPAxisRect* rect = axisRect()) {
        QCPLayoutInset* inset = rect->insetLayout();
        // Taken out first, so that a repeated call does not leave the legend in the inset twice.
        if (inset->elements(false).contains(legend))
            inset->take(legend);
        inset->addElement(legend, Qt::AlignTop | Qt::AlignRight);
        inset->setMargins(QMargins(12, 12, 12, 12));
    }
    if (QCPGraph* trace = graph(0)) {
        // Six significant digits: 12.5 reads "Frequency: 12.5 Hz". addToLegend adds no second row
        // for a trace already listed.
        trace->setName(QStringLiteral("Frequency: ") + QString::number(frequency, 'g', 6) + QStringLiteral(" Hz"));
        trace->addToLegend();
    }
    replot(QCustomPlot::rpRefreshHint);
}

void PreviewPlot::setRange(QCPRange range)
{
    for (QCPAxisRect* rect : axisRects()) {
        QCPAxis* bottom = rect->axis(QCPAxis::atBottom);
        // The range is cut, not shifted: -2 to 8 becomes 0 to 8. Setting it on the time axis calls
        // this slot again with 0 to 8, which changes nothing more.
        bottom->setRange(range.lower < 0 ? QCPRange(0, range.upper) : range);
    }
}

void PreviewPlot::resetZoom(QMouseEvent*)
{
    QCPGraph* trace = graph(0);
    if (!trace || trace->data()->isEmpty())
        return;
    // The container is sorted by key, so its last point has the largest time, even when the curve
    // arrived unsorted.
    xAxis->setRange(0, (trace->data()->constEnd() - 1)->key);
    replot(QCustomPlot::rpRefreshHint);
}

void PreviewPlot::wheelEvent(QWheelEvent* event)
{
    Qt::Orientations direction = Qt::Horizontal | Qt::Vertical;
    if (event->modifiers() & Qt::ControlModifier)
        direction = Qt::Horizontal;
    else if (event->modifiers() & Qt::ShiftModifier)
        direction = Qt::Vertical;
    // Set before the base class handles the event, which reads the direction from the rect. The
    // setting stays until the next wheel turn.
    for (QCPAxisRect* rect : axisRects())
        rect->setRangeZoom(direction);
    QCustomPlot::wheelEvent(event);
}
