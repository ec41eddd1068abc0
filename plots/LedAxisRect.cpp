#include "plots/LedAxisRect.h"

#include "plots/AxisRangeOpener.h"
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
    left->setRange(*mDefaultY);
    bottom->setRange(*mDefaultX);
    left->setSelectableParts(QCPAxis::spAxis | QCPAxis::spTickLabels);
    bottom->setSelectableParts(QCPAxis::spAxis | QCPAxis::spTickLabels);
    axis(QCPAxis::atTop)->setSelectableParts(QCPAxis::spNone);
    axis(QCPAxis::atRight)->setSelectableParts(QCPAxis::spNone);
    if (ChannelPlot* plot = getPlot()) {
        connect(left, &QCPAxis::selectionChanged, plot, &ChannelPlot::groupSelection);
        connect(bottom, &QCPAxis::selectionChanged, plot, &ChannelPlot::groupSelection);
        connect(bottom, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot, &ChannelPlot::setRangeX);
    }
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
    if (axisClicked && axisClicked == axis(QCPAxis::atLeft))
        openValueRangeDialog(axisClicked, QStringLiteral(" mA"), QCPRange(0, 250));
    else if (axisClicked && axisClicked == axis(QCPAxis::atBottom))
        openTimeRangeDialog(axisClicked);
}
