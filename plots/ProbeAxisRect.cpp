/*
 * Sets up the axis rect of one electrode, in mV, with its time axis reduced to grid lines. The
 * constructor fills the default ranges before the axis setup, which reads the default value range,
 * and applies the theme last. The electrode number shows only in the left axis label, which is
 * rebuilt when the number changes. Ranges set through the value slot are clamped to the class's
 * bounds.
 */
#include "plots/ProbeAxisRect.h"

#include "plots/ChannelPlot.h"
#include "common/Constants.h"
#include "plots/QCPAbstractPlot.h"

ProbeAxisRect::ProbeAxisRect(QCustomPlot* plot, bool setupDefaultAxes) : ChannelAxisRect(plot, setupDefaultAxes)
{
    mAxisRectType = Volt;
    initDefaultRanges();
    initAxes();
    initInteractions();
    applyProbeTheme();
    setMinimumSize(0, 100);
}

void ProbeAxisRect::initDefaultRanges()
{
    mDefaultX = QSharedPointer<QCPRange>::create(0, 10);
    mDefaultY = QSharedPointer<QCPRange>::create(-6, 6);
}

QString ProbeAxisRect::electrodeLabel() const
{
    // Number 3 gives "Electrode 3" with "(mV)" on the line below; until a number is set the label
    // shows 0.
    return QStringLiteral("Electrode %1\n(mV)").arg(mElectrodeNumber);
}

void ProbeAxisRect::initAxes()
{
    QCPAxis* left = axis(QCPAxis::atLeft);
    QCPAxis* bottom = axis(QCPAxis::atBottom);
    bottom->setVisible(true);
    axis(QCPAxis::atTop)->setVisible(false);
    axis(QCPAxis::atRight)->setVisible(false);
    left->setLabelPadding(5);
    left->ticker()->setTickCount(3);
    // The axis stays visible with its pens off because QCustomPlot hides the grid together with
    // its axis.
    bottom->setBasePen(Qt::NoPen);
    bottom->setTickPen(Qt::NoPen);
    bottom->setSubTickPen(Qt::NoPen);
    left->setLabel(electrodeLabel());
    left->setTickLabels(true);
    bottom->setTickLabels(false);
    // The grid lines follow the plot's time ticks.
    if (mPlot && mPlot->xAxis)
        bottom->setTicker(mPlot->xAxis->ticker());
    tieAxesToPlot(true);
    setRangeY(*mDefaultY);
}

void ProbeAxisRect::initInteractions()
{
    setRangeDrag(Qt::Horizontal | Qt::Vertical);
    setRangeZoom(Qt::Horizontal | Qt::Vertical);
}

void ProbeAxisRect::setElectrodeNumber(int number)
{
    mElectrodeNumber = number;
    axis(QCPAxis::atLeft)->setLabel(electrodeLabel());
}

int ProbeAxisRect::getElectrodeNumber() const { return mElectrodeNumber; }

void ProbeAxisRect::applyProbeTheme()
{
    for (QCPAxis* rectAxis : axes()) {
        // The bottom axis gets a grid pen and skips the shared theme, so the pens turned off in
        // initAxes stay off.
        if (rectAxis->axisType() == QCPAxis::atBottom) {
            rectAxis->grid()->setPen(QPen(plotForegroundColor, 0.5, Qt::DotLine));
            continue;
        }
        QCPAbstractPlot::applyAxisTheme(rectAxis);
    }
}

void ProbeAxisRect::setRangeY(const QCPRange& range)
{
    // The slot changes the range without a replot; the double-click handler below asks for one
    // itself.
    axis(QCPAxis::atLeft)->setRange(clampValueRange(range, valueFloor, valueCeiling));
}

void ProbeAxisRect::onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                                        QMouseEvent* event)
{
    Q_UNUSED(selectedPart);
    Q_UNUSED(event);
    openAxisRangeDialog(axisClicked, QStringLiteral(" mV"), QCPRange(valueFloor, valueCeiling));
    replotPlot();
}
