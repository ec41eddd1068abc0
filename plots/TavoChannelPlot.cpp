/*
 * Distributes trace settings, value ranges and the theme over a main rect and the rects added to
 * it. Settings arrive as one flat list: the main rect takes its first record and the others take
 * the records of their data model. Value changes come back through setRangeY, which uses the
 * signal's sender to tell the LED range from the one shared by the probes. addAxisRect also ties
 * the left margins together.
 */
#include "plots/TavoChannelPlot.h"

#include <QMenu>

#include "common/Constants.h"
#include "plots/LedAxisRect.h"
#include "plots/ProbeAxisRect.h"

// Null records are skipped. Trace numbers 2, 0, 1 come out as 0, 2, 1; if several records have
// number 0, the last of them ends up first.
QList<QSharedPointer<GraphProperties>> propertiesOfDataModel(const QList<QSharedPointer<GraphProperties>>& all,
                                                             int physicalDataModelIdx)
{
    QList<QSharedPointer<GraphProperties>> result;
    for (const QSharedPointer<GraphProperties>& record : all) {
        if (!record || record->physicalDataModelIdx != physicalDataModelIdx)
            continue;
        if (record->traceIdx == 0)
            result.prepend(record);
        else
            result.append(record);
    }
    return result;
}

TavoChannelPlot::TavoChannelPlot(QWidget* parent) : ChannelPlot(parent)
{
    mAxisRectMargins = QMargins(65, 0, 0, 0);
    setRubberBandZoomEnabled(false);
}

void TavoChannelPlot::addAxisRect(const QSharedPointer<ChannelAxisRect>& rect)
{
    if (!rect)
        return;
    mAxisRects.append(rect);
    connectDoubleClicks(rect.data());
    // The main rect is not in mAxisRects, so it is brought into the margin group here; repeating
    // this on later calls sets the same values.
    if (mMainAxisRect)
        shareLeftMargin(mMainAxisRect.data());
    shareLeftMargin(rect.data());
}

void TavoChannelPlot::shareLeftMargin(ChannelAxisRect* rect)
{
    if (!mLeftMargins)
        mLeftMargins = new QCPMarginGroup(this);
    QMargins minimum = rect->minimumMargins();
    minimum.setLeft(mAxisRectMargins.left());
    rect->setMinimumMargins(minimum);
    // A margin group and a minimum margin act only on sides that are calculated automatically, so
    // the left side must be one of them.
    rect->setAutoMargins(rect->autoMargins() | QCP::msLeft);
    rect->setMarginGroup(QCP::msLeft, mLeftMargins);
}

void TavoChannelPlot::setGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties)
{
    mGraphsProperties = properties;
    if (mMainAxisRect) {
        QList<QSharedPointer<GraphProperties>> first;
        if (!properties.isEmpty())
            first.append(properties.first());
        mMainAxisRect->createGraphs(first);
    }
    for (const QSharedPointer<ChannelAxisRect>& rect : qAsConst(mAxisRects)) {
        auto* probe = qobject_cast<ProbeAxisRect*>(rect.data());
        // Rects that are not probes get an empty list.
        rect->createGraphs(probe ? propertiesOfDataModel(properties, probe->getElectrodeNumber())
                                 : QList<QSharedPointer<GraphProperties>>());
    }
}

void TavoChannelPlot::updateGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties)
{
    QList<QSharedPointer<GraphProperties>> ordered;
    for (const QSharedPointer<GraphProperties>& record : properties) {
        // Records with channel -1 move to the front, so that one of them, if present, becomes the
        // main rect's record below.
        if (record && record->associateGraphChannel == -1)
            ordered.prepend(record);
        else
            ordered.append(record);
    }
    mGraphsProperties = ordered;
    if (mMainAxisRect) {
        QList<QSharedPointer<GraphProperties>> first;
        if (!ordered.isEmpty())
            first.append(ordered.first());
        mMainAxisRect->applyGraphsProperties(first);
    }
    for (int k = 0; k < mAxisRects.size(); ++k)
        mAxisRects.at(k)->applyGraphsProperties(propertiesOfDataModel(ordered, k + 1));
}

void TavoChannelPlot::setRangeY(QCPRange range)
{
    // sender() is null when this is called directly rather than by a signal; no stored range
    // changes then, and the range is just announced.
    auto* senderAxis = qobject_cast<QCPAxis*>(sender());
    QCPAxisRect* senderRect = senderAxis ? senderAxis->axisRect() : nullptr;
    if (qobject_cast<LedAxisRect*>(senderRect)) {
        if (range == mRangeY)
            return;
        mRangeY = range;
    } else if (qobject_cast<ProbeAxisRect*>(senderRect)) {
        if (range == mProbeRangeY)
            return;
        // Stored before the loop, so that a probe rect reporting this same range back stops at the
        // comparison above.
        mProbeRangeY = range;
        // Each probe rect clamps the range and reports its own change back here, so a range
        // beyond the clamp is first announced clamped, then as asked.
        for (ChannelAxisRect* rect : channelAxisRects()) {
            if (qobject_cast<ProbeAxisRect*>(rect))
                rect->setRangeY(range);
        }
    }
    emit rangeYChanged(range);
    replot(rpRefreshHint);
}

void TavoChannelPlot::setTheme()
{
    for (QCPAxisRect* rect : axisRects()) {
        // Probe rects have a theme of their own, which the general axis theme must not overwrite.
        if (auto* probe = qobject_cast<ProbeAxisRect*>(rect)) {
            probe->applyProbeTheme();
            continue;
        }
        for (QCPAxis* axis : rect->axes())
            applyAxisTheme(axis);
    }
    setBackground(QBrush(plotBackgroundColor, Qt::SolidPattern));
    replot(rpRefreshHint);
}

void TavoChannelPlot::buildContextMenu(const QPoint& position, QCPAxisRect* axisRect)
{
    QMenu* menu = newContextMenu();
    if (axisRect) {
        addBaseMenuEntries(menu, position, axisRect);
        menu->addSeparator();
    }
    addMenuEntry(menu, QStringLiteral("Graph(s) visibility"), 0xF013, QVariantList{GraphVisibility, position});
    // popup returns at once, so the menu has to outlive this call.
    menu->popup(mapToGlobal(position));
}
