/*
 * Sets up an axis rect for voltages over time, with both directions open to drag and zoom. Value
 * ranges requested through setRangeY or the double-click dialog are given the same floor and
 * ceiling. The constructor prepares ranges, axes and interactions before it places and themes the
 * rect.
 */
#include "plots/VoltAxisRect.h"

#include "plots/ChannelPlot.h"

VoltAxisRect::VoltAxisRect(QCustomPlot* plot, bool setupDefaultAxes) : ChannelAxisRect(plot, setupDefaultAxes)
{
    mAxisRectType = Volt;
    // The virtual calls in this constructor run this class's versions, even when a further
    // subclass overrides them.
    initDefaultRanges();
    initAxes();
    initInteractions();
    addToNewLayoutRow();
    applyTheme();
}

void VoltAxisRect::initDefaultRanges()
{
    mDefaultX = QSharedPointer<QCPRange>::create(0, 10);
    mDefaultY = QSharedPointer<QCPRange>::create(-0.5, 5.5);
}

void VoltAxisRect::initAxes()
{
    setupFullAxesBox(true);
    QCPAxis* left = axis(QCPAxis::atLeft);
    QCPAxis* bottom = axis(QCPAxis::atBottom);
    left->setLabelPadding(22);
    left->setLabel(QStringLiteral("Voltage (V)"));
    left->setTickLabels(true);
    bottom->setTickLabels(true);
    tieAxesToPlot(true);
}

void VoltAxisRect::initInteractions()
{
    setRangeDrag(Qt::Horizontal | Qt::Vertical);
    setRangeZoom(Qt::Horizontal | Qt::Vertical);
}

void VoltAxisRect::setRangeY(const QCPRange& range)
{
    axis(QCPAxis::atLeft)->setRange(clampValueRange(range, valueFloor, valueCeiling));
}

void VoltAxisRect::onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                                       QMouseEvent* event)
{
    Q_UNUSED(selectedPart);
    Q_UNUSED(event);
    // The limits match those in setRangeY.
    openAxisRangeDialog(axisClicked, QStringLiteral(" V"), QCPRange(valueFloor, valueCeiling));
}
