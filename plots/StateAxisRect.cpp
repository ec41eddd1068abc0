/*
 * Sets up an axis rect that shows a two-level signal over time. The constructor fills the default
 * ranges, builds and connects the axes, then places and themes the rect. Time can be dragged,
 * zoomed and typed in, while the value axis keeps its range: setRangeY ignores requests and the
 * interactions are horizontal.
 */
#include "plots/StateAxisRect.h"

#include "plots/AxisRangeOpener.h"
#include "plots/ChannelPlot.h"

StateAxisRect::StateAxisRect(QCustomPlot* plot, bool setupDefaultAxes) : ChannelAxisRect(plot, setupDefaultAxes)
{
    mAxisRectType = State;
    // Must run before initAxes, which dereferences both default ranges.
    initDefaultRanges();
    initAxes();
    initInteractions();
    addToNewLayoutRow();
    applyTheme();
}

void StateAxisRect::initDefaultRanges()
{
    mDefaultX = QSharedPointer<QCPRange>::create(0, 10);
    // The levels are drawn at 0 and 1; the extra 0.1 on each side keeps the lines off the frame.
    mDefaultY = QSharedPointer<QCPRange>::create(-0.1, 1.1);
}

void StateAxisRect::initAxes()
{
    setupFullAxesBox(true);
    QCPAxis* left = axis(QCPAxis::atLeft);
    QCPAxis* bottom = axis(QCPAxis::atBottom);
    left->setLabel(QStringLiteral("State (ON-OFF)"));
    left->setTickLabels(true);
    bottom->setTickLabels(true);
    auto ticker = QSharedPointer<QCPAxisTickerText>::create();
    ticker->addTick(0, QStringLiteral("OFF"));
    ticker->addTick(1, QStringLiteral("ON"));
    left->setTicker(ticker);
    left->setRange(*mDefaultY);
    bottom->setRange(*mDefaultX);
    for (QCPAxis* rectAxis : axes())
        rectAxis->setSelectableParts(QCPAxis::spNone);
    if (ChannelPlot* plot = getPlot()) {
        connect(left, &QCPAxis::selectionChanged, plot, &ChannelPlot::groupSelection);
        connect(bottom, &QCPAxis::selectionChanged, plot, &ChannelPlot::groupSelection);
        // Changes of the time range go to the plot; the left axis has no such connection because
        // its range is not shared.
        connect(bottom, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot, &ChannelPlot::setRangeX);
    }
}

void StateAxisRect::initInteractions()
{
    setRangeDrag(Qt::Horizontal);
    setRangeZoom(Qt::Horizontal);
}

void StateAxisRect::setRangeY(const QCPRange& range)
{
    Q_UNUSED(range);
}

void StateAxisRect::onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                                        QMouseEvent* event)
{
    Q_UNUSED(selectedPart);
    Q_UNUSED(event);
    // Double clicks on other axes, or a null axis, do nothing.
    if (axisClicked && axisClicked == axis(QCPAxis::atBottom))
        openTimeRangeDialog(axisClicked);
}
