#pragma once

#include "plots/ChannelAxisRect.h"

// Axis rect of one electrode of a wireless headstage, in mV. Its creator places it in the
// plot's layout.
class ProbeAxisRect : public ChannelAxisRect
{
    Q_OBJECT

public:
    static constexpr double valueFloor = -25;
    static constexpr double valueCeiling = 25;

    ProbeAxisRect(QCustomPlot* plot, bool setupDefaultAxes = true);

    void setElectrodeNumber(int number);
    int getElectrodeNumber() const;
    void applyProbeTheme();

public slots:
    void setRangeY(const QCPRange& range) override;

private slots:
    void onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                             QMouseEvent* event) override;

protected:
    void initAxes() override;
    void initDefaultRanges() override;
    void initInteractions() override;

private:
    QString electrodeLabel() const;

    int mElectrodeNumber = 0;
};
