#pragma once

#include "plots/ChannelAxisRect.h"

// Turns a channel plot into the frequency response of a digital filter: attenuation in dB
// over frequency in Hz on a logarithmic axis, with one blue response graph (graph 0).
// Any double click on the plot restores the default view.
class FilterResponseAxisRect : public ChannelAxisRect
{
    Q_OBJECT

public:
    static constexpr double frequencyLower = 1;
    static constexpr double frequencyUpper = 13000;
    static constexpr double attenuationLower = -105;
    static constexpr double attenuationUpper = 10;

    FilterResponseAxisRect(QCustomPlot* plot, bool setupDefaultAxes = true);

    void setupResponseGraph();

public slots:
    void setRangeY(const QCPRange& range) override;
    void setRangeX(const QCPRange& range) override;

private slots:
    void onFilterDoubleClicked(QMouseEvent* event);

protected:
    void initAxes() override;
    void initDefaultRanges() override;
    void initInteractions() override;
};
