/*
 * Sets up one electrode's rect with a fixed value range, fixed margins and a time axis that stays
 * hidden until showTimeAxis is called. Range changes leave through the axis signals: time goes
 * straight to the plot, while a value range is first clamped here and then passed on, so that the
 * plot can bring its other rects into line. Without a ChannelPlot around it the rect still clamps
 * its own values.
 */
#include "plots/IntanAxisRect.h"

#include "plots/ChannelPlot.h"
#include "common/Constants.h"
#include "plots/QCPAbstractPlot.h"

IntanAxisRect::IntanAxisRect(QCustomPlot* plot, bool setupDefaultAxes) : ChannelAxisRect(plot, setupDefaultAxes)
{
    mAxisRectType = Intan;
    setMinimumSize(0, 40);
    // These virtual steps run from this constructor because a base constructor cannot reach the
    // overrides. The ranges come first, as initAxes dereferences them.
    initDefaultRanges();
    initAxes();
    initInteractions();
    addToNewLayoutRow();
    applyTheme();
}

void IntanAxisRect::initDefaultRanges()
{
    mDefaultX = QSharedPointer<QCPRange>::create(0, 10);
    mDefaultY = QSharedPointer<QCPRange>::create(-10, 10);
}

void IntanAxisRect::initAxes()
{
    QCPAxis* left = axis(QCPAxis::atLeft);
    QCPAxis* bottom = axis(QCPAxis::atBottom);
    bottom->setTickLabels(false);
    bottom->setRange(*mDefaultX);
    bottom->setVisible(false);
    left->setLabelPadding(5);
    left->setRange(*mDefaultY);
    left->setSelectableParts(QCPAxis::spAxis | QCPAxis::spTickLabels | QCPAxis::spAxisLabel);
    axis(QCPAxis::atTop)->setSelectableParts(QCPAxis::spNone);
    axis(QCPAxis::atRight)->setSelectableParts(QCPAxis::spNone);
    left->grid()->setZeroLinePen(Qt::NoPen);
    left->grid()->setPen(Qt::NoPen);
    left->grid()->setSubGridPen(Qt::NoPen);
    left->grid()->setVisible(false);
    left->grid()->setSubGridVisible(false);
    auto ticker = QSharedPointer<QCPAxisTickerFixed>::create();
    // Tick steps are whole multiples of 0.01, so zooming in never puts ticks closer than that.
    ticker->setTickStep(0.01);
    ticker->setTickStepStrategy(QCPAxisTicker::tssReadability);
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    left->setTicker(ticker);
    setAutoMargins(QCP::msNone);
    // The left margin is the same with and without the time axis, so stacked rects keep their
    // value axes in one line.
    setMargins(QMargins(45, 5, 0, 5));
    if (ChannelPlot* plot = getPlot())
        connect(bottom, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot, &ChannelPlot::setRangeX);
    // The axis reports its range by reference to its own member, which the clamp below
    // changes: the plot must still see the range the user dragged to, so it is copied first.
    connect(left, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange& range) {
        const QCPRange dragged = range;
        setRangeY(dragged);
        if (ChannelPlot* plot = getPlot())
            plot->setRangeY(dragged);
    });
    setRangeY(*mDefaultY);
}

void IntanAxisRect::initInteractions()
{
    setRangeDrag(Qt::Horizontal | Qt::Vertical);
    setRangeZoom(Qt::Horizontal | Qt::Vertical);
    if (ChannelPlot* plot = getPlot()) {
        connect(axis(QCPAxis::atLeft), &QCPAxis::selectionChanged, plot, &ChannelPlot::groupSelection);
        connect(axis(QCPAxis::atBottom), &QCPAxis::selectionChanged, plot, &ChannelPlot::groupSelection);
    }
}

void IntanAxisRect::setAxisLabel(const QString& label)
{
    axis(QCPAxis::atLeft)->setLabel(label);
}

void IntanAxisRect::showTimeAxis()
{
    QCPAxis* bottom = axis(QCPAxis::atBottom);
    auto ticker = QSharedPointer<QCPAxisTickerTime>::create();
    ticker->setTimeFormat(plotTimeFormat);
    bottom->setTicker(ticker);
    bottom->setVisible(true);
    bottom->setTickLabels(true);
    // The bottom margin grows from 5 to 20 pixels to make room for the time labels, as automatic
    // margins are off.
    setMargins(QMargins(45, 5, 0, 20));
    setMinimumSize(0, 40);
    bottom->grid()->setPen(Qt::NoPen);
    bottom->grid()->setSubGridPen(Qt::NoPen);
    bottom->grid()->setSubGridVisible(false);
}

void IntanAxisRect::setRangeY(const QCPRange& range)
{
    // The double-click dialog is given the same two limits, so typed and dragged ranges share one
    // set of bounds.
    axis(QCPAxis::atLeft)->setRange(clampValueRange(range, valueFloor, valueCeiling));
}

void IntanAxisRect::onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                                        QMouseEvent* event)
{
    Q_UNUSED(selectedPart);
    Q_UNUSED(event);
    openAxisRangeDialog(axisClicked, QStringLiteral(" mV"), QCPRange(valueFloor, valueCeiling));
    replotPlot();
}
