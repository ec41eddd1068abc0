/*
 * Declares a channel axis rect for voltages, which replaces the base class's ranges, axes,
 * interactions and value limits with its own.
 */
#pragma once

#include "plots/ChannelAxisRect.h"

// Axis rect of an analog input, in volts.
class VoltAxisRect : public ChannelAxisRect
{
    Q_OBJECT

public:
    // Both limits serve setRangeY and the range dialog, so changing them here affects both.
    static constexpr double valueFloor = -25;
    static constexpr double valueCeiling = 25;

    VoltAxisRect(QCustomPlot* plot, bool setupDefaultAxes = true);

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
