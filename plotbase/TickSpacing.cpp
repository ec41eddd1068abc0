/*
 * Lowers the tick counts of a plot's axes until their labels no longer crowd each other. One
 * helper object per plot listens for the signal sent before each replot; for each axis it tries
 * falling counts on the ticker, testing the labels that ticker really generates, and remembers the
 * result until the axis length, range width or ticker changes. The counts are set on the tickers
 * only after all axes have been visited.
 */
#include "plotbase/TickSpacing.h"

#include <QFontMetrics>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace
{
const char* const spacingName = "orvexTickSpacing";
} // namespace

void TickSpacing::keepApart(QCustomPlot* plot)
{
    // The object name marks a plot that already has its helper; a second one would repeat the work
    // at every replot.
    if (!plot || plot->findChild<TickSpacing*>(QLatin1String(spacingName), Qt::FindDirectChildrenOnly))
        return;
    new TickSpacing(plot);
}

TickSpacing::TickSpacing(QCustomPlot* plot) : QObject(plot), mPlot(plot)
{
    setObjectName(QLatin1String(spacingName));
    connect(plot, &QCustomPlot::beforeReplot, this, &TickSpacing::fit);
}

bool TickSpacing::labelsApart(QCPAxis* axis, QCPAxisTicker* ticker) const
{
    QVector<double> ticks;
    QVector<QString> labels;
    const QString format = axis->numberFormat();
    ticker->generate(axis->range(), mPlot->locale(), format.isEmpty() ? QLatin1Char('g') : format.at(0),
                     axis->numberPrecision(), ticks, nullptr, &labels);
    const QFontMetrics fm(axis->tickLabelFont());
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    // Labels side by side need two digits' width between them, stacked ones a quarter of the line
    // height.
    const int gap = horizontal ? fm.horizontalAdvance(QStringLiteral("00")) : fm.height() / 4;
    QVector<QPair<double, double>> spans;
    for (int i = 0; i < ticks.size() && i < labels.size(); ++i) {
        if (!axis->range().contains(ticks.at(i)) || labels.at(i).isEmpty())
            continue;
        const QRect box = fm.boundingRect(QRect(), Qt::TextDontClip, labels.at(i));
        const double at = axis->coordToPixel(ticks.at(i));
        const double half = (horizontal ? box.width() : box.height()) / 2.0;
        spans.append({at - half, at + half});
    }
    // Pixel positions may fall as coordinates rise, as on a vertical axis, so neighbours are found
    // by sorting. With a gap of 14, spans 10 to 40 and 50 to 80 fail, as 50 < 54.
    std::sort(spans.begin(), spans.end());
    for (int i = 1; i < spans.size(); ++i)
        if (spans.at(i).first < spans.at(i - 1).second + gap)
            return false;
    return true;
}

void TickSpacing::fit()
{
    // Axes may share a ticker (stacked rects on one time axis): it gets the smallest count any
    // of its axes can take.
    QHash<QCPAxisTicker*, int> counts;
    for (QCPAxisRect* rect : mPlot->axisRects()) {
        for (QCPAxis* axis : rect->axes()) {
            const QSharedPointer<QCPAxisTicker> ticker = axis->ticker();
            if (!ticker || !axis->visible() || !axis->tickLabels() || axis->tickLabelRotation() != 0)
                continue;
            const int length = axis->orientation() == Qt::Horizontal ? rect->width() : rect->height();
            if (length <= 0)
                continue;
            Fitted& fitted = mFitted[axis];
            // Length -1 never matches a real axis, so a new ticker forces a fresh search.
            if (fitted.ticker != ticker.data())
                fitted = Fitted{ticker.data(), std::max(1, ticker->tickCount()), -1, 0, 0};
            // Scrolling keeps the length and the range's width: the count found before holds.
            const double span = axis->range().size();
            if (fitted.length != length || std::abs(span - fitted.span) > 1e-9 * std::abs(span)) {
                fitted.length = length;
                fitted.span = span;
                int count = fitted.wanted;
                // A count of 1 is accepted untested, so the search always ends with a usable
                // count.
                for (; count > 1; --count) {
                    ticker->setTickCount(count);
                    if (labelsApart(axis, ticker.data()))
                        break;
                }
                fitted.count = count;
            }
            const auto known = counts.constFind(ticker.data());
            counts[ticker.data()] = known == counts.constEnd() ? fitted.count : std::min(*known, fitted.count);
        }
    }
    // Also undoes the trial counts the search left on a ticker.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.key()->tickCount() != it.value())
            it.key()->setTickCount(it.value());
}
