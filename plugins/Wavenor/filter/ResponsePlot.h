#pragma once

#include "pluginframework/QCPProcessing.h"
#include "plugins/Wavenor/filter/DspFilterFactory.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

// The plot of a filter's magnitude response: the analyzers' trace plot whose graphs are
// plain graphs on the default axes, without the trace cursor.
class ResponsePlot : public QCPProcessing
{
    Q_OBJECT

public:
    explicit ResponsePlot(QWidget* parent = nullptr);
    ~ResponsePlot() override;

    QCPGraph* addTraceGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, bool hideCursor) override;

    static inline const QString curveColor = QStringLiteral("#3d8ec9");
    // The gain floor of the drawing, dB.
    static constexpr double floorDb = -100.0;
};

namespace filterform {

// Draws the response of the described filter at the description's sampling rate R: one
// point every 0.5 Hz from 0 to just under R / 2 (R points), the gain in dB floored at
// -100, on a logarithmic frequency axis from 1 to R + 10 Hz. No design, or R not above 0:
// the curve is emptied and the axes set.
void plotResponse(ResponsePlot* plot, const DspFilterFactory::DspFilterParam& param);

// The cut-off limits and colours of the filter forms: both boxes get half of rate as their
// maximum (a larger value is brought down to it); a cut-off the type uses that is not above
// 0 Hz and below half of the rate, or band edges out of order, turn their box red. True when
// the values cannot be drawn.
bool hasInvalidCutoff(QDoubleSpinBox* low, QDoubleSpinBox* high, double rate, const QString& type);

// The filter a form describes. Both filter forms name their boxes alike but for the family
// box; the sampling-rate box holds the rate as its items' data.
template <class Form>
DspFilterFactory::DspFilterParam formParam(const Form& ui, const QComboBox* family)
{
    DspFilterFactory::DspFilterParam p;
    p.family = family->currentText();
    p.type = ui.cb_type->currentText();
    p.lowCutoff = ui.dsb_low->value();
    p.highCutoff = ui.dsb_high->value();
    p.order = ui.sb_order->value();
    p.passBandRipple = ui.dsb_passRipple->value();
    p.stopBandRipple = ui.dsb_stopRipple->value();
    p.samplingRate = ui.cb_samplingRate->currentData().toDouble();
    return p;
}

// The style sheets of the cut-off boxes.
inline const QString normalStyle = QString();
inline const QString invalidStyle = QStringLiteral("background-color: red;");

} // namespace filterform
