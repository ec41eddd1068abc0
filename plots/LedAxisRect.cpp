/*
 * Sets up the axis rect that plots an LED current in mA. The constructor fills the default ranges
 * first, because the axis setup reads the default value range, then puts the rect in a new layout
 * row and themes it. Changes of the left axis range come back through one slot that clamps them.
 */
#include "plots/LedAxisRect.h"

#include "plots/ChannelPlot.h"

LedAxisRect::LedAxisRect(QCustomPlot* plot, bool setupDefaultAxes) : ChannelAxisRect(plot, setupDefaultAxes)
{
    mAxisRectType = Led;
    initDefaultRanges();
    initAxes();
    initInteractions();
    addToNewLayoutRow();
    applyTheme();
    setMinimumSize(0, 100);
}

void LedAxisRect::initDefaultRanges()
{
    mDefaultX = QSharedPointer<QCPRange>::create(0, 10);
    mDefaultY = QSharedPointer<QCPRange>::create(-1, 200);
}

void LedAxisRect::initAxes()
{
    QCPAxis* left = axis(QCPAxis::atLeft);
    QCPAxis* bottom = axis(QCPAxis::atBottom);
    left->setLabelPadding(5);
    left->setLabel(QStringLiteral("LED\n(mA)"));
    left->setTickLabels(true);
    bottom->setTickLabels(true);
    tieAxesToPlot(false);
    // setRangeY sets this same axis, which signals again; QCPAxis stays silent when the range is
    // equal, and that ends the loop.
    connect(left, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &LedAxisRect::setRangeY);
    setRangeY(*mDefaultY);
}

void LedAxisRect::initInteractions()
{
    setRangeDrag(Qt::Horizontal);
    setRangeZoom(Qt::Horizontal);
}

void LedAxisRect::setRangeY(const QCPRange& range)
{
    axis(QCPAxis::atLeft)->setRange(clampValueRange(range, valueFloor, valueCeiling));
}

void LedAxisRect::onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                                      QMouseEvent* event)
{
    Q_UNUSED(selectedPart);
    Q_UNUSED(event);
    openAxisRangeDialog(axisClicked, QStringLiteral(" mA"), QCPRange(0, 250));
}
