#pragma once

#include "plots/ChannelPlot.h"

// Plot of a wireless-headstage channel: four electrode rects stacked above the LED rect
// (the main rect), the electrodes sharing one value range.
class TavoChannelPlot : public ChannelPlot
{
    Q_OBJECT

public:
    explicit TavoChannelPlot(QWidget* parent = nullptr);

    void addAxisRect(const QSharedPointer<ChannelAxisRect>& rect);
    QCPRange getProbeRangeY() const { return mProbeRangeY; }

    void setGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties) override;
    void updateGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties) override;
    void buildContextMenu(const QPoint& position, QCPAxisRect* axisRect) override;

public slots:
    void setRangeY(QCPRange range) override;
    void setTheme() override;

private:
    // Every rect of the plot takes the left margin of the one that needs most (at least the
    // plot's own): the value axes stay in one line and no title runs past the plot's edge.
    void shareLeftMargin(ChannelAxisRect* rect);
    QCPMarginGroup* mLeftMargins = nullptr;
    QCPRange mProbeRangeY = QCPRange(-6, 6);
};

// The properties of one source, a trace number 0 first and the others after it in order.
QList<QSharedPointer<GraphProperties>> propertiesOfDataModel(const QList<QSharedPointer<GraphProperties>>& all,
                                                             int physicalDataModelIdx);
