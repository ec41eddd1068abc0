#pragma once

#include "plots/ChannelAxisRect.h"

// Axis rect of one electrode of an Intan headstage, in mV. Only the last rect of a plot
// shows the time axis.
class IntanAxisRect : public ChannelAxisRect
{
    Q_OBJECT

public:
    static constexpr double valueFloor = -10;
    static constexpr double valueCeiling = 10;

    IntanAxisRect(QCustomPlot* plot, bool setupDefaultAxes = true);

    void setAxisLabel(const QString& label);
    void showTimeAxis();

public slots:
    void setRangeY(const QCPRange& range) override;

private slots:
    void onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                             QMouseEvent* event) override;

protected:
    void initAxes() override;
    void initDefaultRanges() override;
    void initInteractions() override;
};
