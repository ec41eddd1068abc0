/*
 * Sets up the one axis rect of a filter plot and keeps its view within fixed frequency and
 * attenuation limits. The constructor creates the default ranges first, because the axes are set
 * from them and a double click later returns to them. The response graph comes after the rect has
 * joined the plot's layout, as it is drawn on the rect's own axes. Changes of the attenuation
 * range run back through the clamp by way of the axis signal, while frequency is capped only when
 * setRangeX is called.
 */
#include "plots/FilterResponseAxisRect.h"

#include "plots/QCPAbstractPlot.h"

FilterResponseAxisRect::FilterResponseAxisRect(QCustomPlot* plot, bool setupDefaultAxes)
    : ChannelAxisRect(plot, setupDefaultAxes)
{
    mAxisRectType = FilterResponse;
    initDefaultRanges();
    initAxes();
    initInteractions();
    if (mPlot) {
        mPlot->plotLayout()->setMargins(QMargins(0, 0, 0, 0));
        mPlot->plotLayout()->addElement(0, 0, this);
        adoptDefaultAxes();
    }
    setupResponseGraph();
    applyTheme();
}

void FilterResponseAxisRect::initDefaultRanges()
{
    mDefaultX = QSharedPointer<QCPRange>::create(frequencyLower, frequencyUpper);
    mDefaultY = QSharedPointer<QCPRange>::create(attenuationLower, attenuationUpper);
}

void FilterResponseAxisRect::initAxes()
{
    // The full box ties the right axis to the left and the top axis to the bottom; those two are
    // hidden further down.
    setupFullAxesBox(true);
    setMinimumMargins(QMargins(0, 0, 0, 0));
    // Alone in its plot, the rect's left margin grows to its title and tick labels: a fixed
    // margin cut the title off on narrow forms.
    setAutoMargins(QCP::msAll);
    setMargins(QMargins(57, 0, 0, 0));
    QCPAxis* left = axis(QCPAxis::atLeft);
    QCPAxis* bottom = axis(QCPAxis::atBottom);
    left->setLabel(QStringLiteral("Attenuation (dB)"));
    bottom->setLabel(QStringLiteral("Frequency (Hz)"));
    left->setRange(*mDefaultY);
    bottom->setRange(*mDefaultX);
    for (QCPAxis* rectAxis : axes())
        rectAxis->setSelectableParts(QCPAxis::spNone);
    left->setSelectableParts(QCPAxis::spAxis);
    bottom->setSelectableParts(QCPAxis::spAxis);
    axis(QCPAxis::atTop)->setVisible(false);
    axis(QCPAxis::atRight)->setVisible(false);
    // A clamped range set from inside this signal fires it once more. The second pass finds
    // nothing to cut, and an axis given its present range emits nothing, so the loop ends.
    connect(left, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &FilterResponseAxisRect::setRangeY);
}

void FilterResponseAxisRect::initInteractions()
{
    setRangeDrag(Qt::Horizontal | Qt::Vertical);
    setRangeZoom(Qt::Horizontal | Qt::Vertical);
    if (mPlot)
        connect(mPlot, &QCustomPlot::mouseDoubleClick, this, &FilterResponseAxisRect::onFilterDoubleClicked);
}

void FilterResponseAxisRect::setupResponseGraph()
{
    if (!mPlot)
        return;
    // Expects a plot that has no graph yet: the pen below goes to graph 0, which is this new graph
    // only if none came before it.
    mPlot->addGraph(axis(QCPAxis::atBottom), axis(QCPAxis::atLeft));
    const QPen blue = QCPAbstractPlot::themePen(Qt::blue);
    mPlot->graph(0)->setPen(blue);
    if (QCPAxis* frequency = mPlot->xAxis) {
        // A logarithmic axis needs a range that stays above zero, which the default of 1 to 13000
        // does.
        frequency->setScaleType(QCPAxis::stLogarithmic);
        frequency->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
        frequency->setSubTicks(true);
        frequency->setSubTickPen(blue);
    }
    mPlot->replot(QCustomPlot::rpRefreshHint);
}

void FilterResponseAxisRect::setRangeX(const QCPRange& range)
{
    QCPRange capped = range;
    if (capped.upper > frequencyUpper)
        capped.upper = frequencyUpper;
    axis(QCPAxis::atBottom)->setRange(capped);
}

void FilterResponseAxisRect::setRangeY(const QCPRange& range)
{
    // The signal passes a reference to the axis's own range, so the limits are applied to a copy.
    // A drag to -150..20, for example, ends as -105..10.
    QCPRange capped = range;
    if (capped.upper > attenuationUpper)
        capped.upper = attenuationUpper;
    if (capped.lower < attenuationLower)
        capped.lower = attenuationLower;
    axis(QCPAxis::atLeft)->setRange(capped);
}

void FilterResponseAxisRect::onFilterDoubleClicked(QMouseEvent* event)
{
    Q_UNUSED(event);
    axis(QCPAxis::atBottom)->setRange(*mDefaultX);
    axis(QCPAxis::atLeft)->setRange(*mDefaultY);
    if (mPlot)
        mPlot->replot(QCustomPlot::rpRefreshHint);
}
