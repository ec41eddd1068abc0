/*
 * Declares a channel axis rect with fixed bounds for LED values, overriding the base class's setup
 * steps and its handling of ranges and double clicks.
 */
#pragma once

#include "plots/ChannelAxisRect.h"

// Axis rect of a wireless headstage's LED current, in mA.
class LedAxisRect : public ChannelAxisRect
{
    Q_OBJECT

public:
    // Bounds in mA to which setRangeY clamps the value axis.
    static constexpr double valueFloor = -1;
    static constexpr double valueCeiling = 250;

    LedAxisRect(QCustomPlot* plot, bool setupDefaultAxes = true);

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
