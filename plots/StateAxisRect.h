#pragma once

#include "plots/ChannelAxisRect.h"

// Axis rect of an analog output or digital line, drawn as OFF/ON. Its value range is fixed.
class StateAxisRect : public ChannelAxisRect
{
    Q_OBJECT

public:
    StateAxisRect(QCustomPlot* plot, bool setupDefaultAxes = true);

    // The value range of a state never follows the plot's.
    void setRangeY(const QCPRange& range) override;

private slots:
    void onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                             QMouseEvent* event) override;

protected:
    void initAxes() override;
    void initDefaultRanges() override;
    void initInteractions() override;
};
