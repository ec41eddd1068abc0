/*
 * Spreads trace properties, value range and visibility over a stack of axis rects. The main rect,
 * where there is one, comes first and the added rects follow in the order they were added;
 * properties and visibility flags are matched to them by that order. A value range changed on one
 * electrode rect arrives in setRangeY, is made symmetric about zero and goes out to the other
 * electrode rects. Each change of visibility picks anew the rect that carries the time axis.
 */
#include "plots/IntanChannelPlot.h"

#include <QMenu>

#include "common/Constants.h"
#include "plots/IntanAxisRect.h"
#include "plots/TavoChannelPlot.h"

IntanChannelPlot::IntanChannelPlot(QWidget* parent) : ChannelPlot(parent)
{
    mAxisRectMargins = QMargins(0, 0, 0, 0);
}

void IntanChannelPlot::addAxisRect(const QSharedPointer<ChannelAxisRect>& rect)
{
    if (!rect)
        return;
    rect->setAutoMargins(QCP::msNone);
    // The position in this list decides which properties and which visibility flag the rect gets
    // later.
    mAxisRects.append(rect);
    connectDoubleClicks(rect.data());
    setLegendVisible(true);
}

QList<QSharedPointer<GraphProperties>> IntanChannelPlot::getGraphsPropertiesOfDataModel(int index) const
{
    return propertiesOfDataModel(mGraphsProperties, index);
}

void IntanChannelPlot::setGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties)
{
    mGraphsProperties = properties;
    QList<ChannelAxisRect*> rects;
    if (mMainAxisRect)
        rects.append(mMainAxisRect.data());
    for (const auto& rect : qAsConst(mAxisRects))
        rects.append(rect.data());

    // Walks the list once, giving each rect one entry, or two when neighbours share a physical
    // index. Indices 3, 3, 5 give the first rect two traces and the second one. Equal entries must
    // be adjacent to be paired, and rects left over get an empty list.
    int next = 0;
    for (ChannelAxisRect* rect : rects) {
        QList<QSharedPointer<GraphProperties>> taken;
        if (next < properties.size()) {
            const QSharedPointer<GraphProperties> first = properties.at(next++);
            taken.append(first);
            if (first && next < properties.size() && properties.at(next)
                && properties.at(next)->physicalDataModelIdx == first->physicalDataModelIdx)
                taken.append(properties.at(next++));
        }
        rect->createGraphs(taken);
    }
}

void IntanChannelPlot::updateGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties)
{
    // Stored first because the lookups below read this list. Here rects find their traces by
    // physical index, not by position.
    mGraphsProperties = properties;
    if (mMainAxisRect)
        mMainAxisRect->applyGraphsProperties(getGraphsPropertiesOfDataModel(mMainAxisRect->getPhysicalDataModelIdx()));
    for (const auto& rect : qAsConst(mAxisRects))
        rect->applyGraphsProperties(getGraphsPropertiesOfDataModel(rect->getPhysicalDataModelIdx()));
}

void IntanChannelPlot::setRangeY(QCPRange range)
{
    // Only the width of the range counts: -2..6 has a half width of 4 and becomes -4..4, while
    // -20..10 gives -15..15 and is cut to -10..10.
    const double half = (range.upper - range.lower) / 2.0;
    QCPRange symmetric(-half, half);
    if (symmetric.upper > IntanAxisRect::valueCeiling)
        symmetric.upper = IntanAxisRect::valueCeiling;
    if (symmetric.lower < IntanAxisRect::valueFloor)
        symmetric.lower = IntanAxisRect::valueFloor;
    // Setting the rects below makes their axes signal back into this method. The new range is
    // stored before that loop, so those calls end here.
    if (symmetric == mElectrodeRangeY)
        return;
    mElectrodeRangeY = symmetric;
    for (ChannelAxisRect* rect : channelAxisRects()) {
        if (qobject_cast<IntanAxisRect*>(rect))
            rect->setRangeY(symmetric);
    }
    replot(rpRefreshHint);
    emit rangeYChanged(symmetric);
}

void IntanChannelPlot::setAxisRectsVisibility(const QVector<bool>& flags)
{
    QList<ChannelAxisRect*> rects;
    // Added even when null, so that flag 0 stays with the main rect and flag 1 with the first
    // added one.
    rects.append(mMainAxisRect.data());
    for (const auto& rect : qAsConst(mAxisRects))
        rects.append(rect.data());
    for (int i = 0; i < flags.size() && i < rects.size(); ++i) {
        ChannelAxisRect* rect = rects.at(i);
        if (!rect)
            continue;
        if (flags.at(i)) {
            rect->setMinimumSize(0, 40);
            rect->setMaximumSize(2000, 1000);
            QCPAxis* bottom = rect->axis(QCPAxis::atBottom);
            // Every shown rect loses its time axis lines and labels here; the last visible one
            // gets them back below.
            bottom->setBasePen(Qt::NoPen);
            bottom->setTickPen(Qt::NoPen);
            bottom->setSubTickPen(Qt::NoPen);
            bottom->setTickLabels(false);
        } else {
            // A hidden rect must give up its minimum height as well, or it would still claim room
            // in the stack.
            rect->setMinimumSize(0, 0);
            rect->setMaximumSize(2000, 0);
        }
        rect->setVisible(flags.at(i));
    }

    // Only added rects are candidates, so with all of them hidden no rect is given the time axis.
    ChannelAxisRect* lastVisible = nullptr;
    for (const auto& rect : qAsConst(mAxisRects)) {
        if (rect->visible())
            lastVisible = rect.data();
    }
    if (lastVisible) {
        QCPAxis* bottom = lastVisible->axis(QCPAxis::atBottom);
        bottom->setVisible(true);
        bottom->setTickLabels(true);
        lastVisible->setMargins(QMargins(45, 5, 0, 20));
        lastVisible->setMinimumSize(0, 35);
        bottom->setBasePen(themePen(plotForegroundColor));
        bottom->setTickPen(themePen(plotForegroundColor));
        bottom->grid()->setPen(Qt::NoPen);
        bottom->grid()->setSubGridPen(Qt::NoPen);
        bottom->grid()->setSubGridVisible(false);
        // The ticker is shared with the plot's x axis, so a later change to that ticker object
        // shows here too.
        if (xAxis)
            bottom->setTicker(xAxis->ticker());
    }
    replot(rpRefreshHint);
}

void IntanChannelPlot::setTheme()
{
    for (QCPAxisRect* rect : axisRects()) {
        if (auto* intan = qobject_cast<IntanAxisRect*>(rect)) {
            intan->applyTheme();
            continue;
        }
        for (QCPAxis* axis : rect->axes()) {
            axis->setLabelColor(plotForegroundColor);
            axis->setBasePen(themePen(plotForegroundColor));
            axis->setTickPen(Qt::NoPen);
            axis->setSubTickPen(Qt::NoPen);
            axis->setSelectedTickPen(Qt::NoPen);
            axis->setSelectedSubTickPen(Qt::NoPen);
            axis->grid()->setPen(Qt::NoPen);
            axis->grid()->setSubGridPen(Qt::NoPen);
            axis->setTickLabelColor(plotForegroundColor);
            axis->grid()->setSubGridVisible(false);
        }
    }
    setBackground(QBrush(plotBackgroundColor, Qt::SolidPattern));
    replot(rpRefreshHint);
}

void IntanChannelPlot::buildContextMenu(const QPoint& position, QCPAxisRect* axisRect)
{
    QMenu* menu = newContextMenu();
    if (axisRect) {
        addBaseMenuEntries(menu, position, axisRect);
        menu->addSeparator();
    }
    // popup returns before the user has chosen, so the menu must outlive this call.
    menu->popup(mapToGlobal(position));
}
