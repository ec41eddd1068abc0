/*
 * Builds a plot that is first emptied, then themed, so subclasses start without QCustomPlot's
 * default axis rect. Theming walks the axis rects present at that moment and passes each axis to
 * applyAxisTheme. Axes added later keep their own look until they are styled or setTheme runs
 * again.
 */
#include "plots/QCPAbstractPlot.h"

#include "common/Constants.h"
#include "plotbase/TickSpacing.h"

QCPAbstractPlot::QCPAbstractPlot(QWidget* parent) : QCustomPlot(parent)
{
    // clearPlot has to come first: setTheme then finds no axis rects and sets just the background.
    // The virtual call in this constructor runs this class's setTheme, not an override.
    clearPlot();
    setTheme();
    TickSpacing::keepApart(this);
}

void QCPAbstractPlot::clearPlot()
{
    for (QCPAxisRect* rect : axisRects()) {
        for (QCPGraph* graph : rect->graphs())
            removeGraph(graph);
    }
    // Deleting the layout elements also makes QCustomPlot forget xAxis, yAxis and the legend.
    plotLayout()->clear();
    setNotAntialiasedElements(QCP::aePlottables);
    replot(QCustomPlot::rpRefreshHint);
}

QPen QCPAbstractPlot::themePen(const QColor& color, qreal width)
{
    return QPen(QBrush(color, Qt::SolidPattern), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void QCPAbstractPlot::applyAxisTheme(QCPAxis* axis, bool hideSubGrid, const QColor& selectedColor)
{
    if (!axis)
        return;
    axis->setLabelColor(plotForegroundColor);
    axis->setTickLabelColor(plotForegroundColor);
    const QPen pen = themePen(plotForegroundColor);
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(pen);
    axis->grid()->setPen(QPen(plotForegroundColor, 0.5, Qt::DotLine));
    if (hideSubGrid)
        axis->grid()->setSubGridVisible(false);
    // An invalid colour, such as the default QColor(), selects the accent colour.
    const QColor selectedParts = selectedColor.isValid() ? selectedColor : accentColor;
    axis->setSelectedTickLabelColor(selectedParts);
    axis->setSelectedLabelColor(selectedParts);
    const QPen selected = themePen(selectedParts);
    axis->setSelectedBasePen(selected);
    axis->setSelectedSubTickPen(selected);
    axis->setSelectedTickPen(selected);
}

void QCPAbstractPlot::setTheme()
{
    for (QCPAxisRect* rect : axisRects()) {
        for (QCPAxis* axis : rect->axes())
            applyAxisTheme(axis);
    }
    setBackground(QBrush(plotBackgroundColor, Qt::SolidPattern));
    replot(QCustomPlot::rpRefreshHint);
}
