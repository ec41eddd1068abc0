#pragma once

#include "plots/ChannelPlot.h"

// Plot of an Intan headstage channel: one rect per selected electrode, stacked, sharing one
// value range symmetric about zero; the last visible rect carries the time axis.
class IntanChannelPlot : public ChannelPlot
{
    Q_OBJECT

public:
    explicit IntanChannelPlot(QWidget* parent = nullptr);

    void addAxisRect(const QSharedPointer<ChannelAxisRect>& rect);
    QList<QSharedPointer<GraphProperties>> getGraphsPropertiesOfDataModel(int index) const;
    QCPRange getElectrodeRangeY() const { return mElectrodeRangeY; }

    void setGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties) override;
    void updateGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties) override;
    void setAxisRectsVisibility(const QVector<bool>& flags) override;
    void buildContextMenu(const QPoint& position, QCPAxisRect* axisRect) override;

public slots:
    void setRangeY(QCPRange range) override;
    void setTheme() override;

private:
    QCPRange mElectrodeRangeY = QCPRange(-10, 10);
};
