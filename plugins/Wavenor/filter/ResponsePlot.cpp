/*
 * Draws the gain curve of a filter and keeps the cut-off boxes of a form within what can be
 * designed. DspFilterOperation calls hasInvalidCutoff first and plotResponse only when that
 * returns false. Each drawing designs a filter of its own through DspFilterFactory and drops it
 * afterwards; what lasts between drawings is the plot's graph, whose points are replaced.
 */
#include "plugins/Wavenor/filter/ResponsePlot.h"

#include "platform/dsp/Dsp.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <memory>

ResponsePlot::ResponsePlot(QWidget* parent) : QCPProcessing(parent) {}

ResponsePlot::~ResponsePlot() = default;

// Ignores its arguments: QCustomPlot::addGraph without axes uses the plot's default pair.
QCPGraph* ResponsePlot::addTraceGraph(QCPAxis*, QCPAxis*, bool)
{
    return QCustomPlot::addGraph();
}

namespace filterform {

void plotResponse(ResponsePlot* plot, const DspFilterFactory::DspFilterParam& param)
{
    if (!plot)
        return;
    // createFilter hands over ownership and gives null for an unknown family or type, so the
    // design is tested together with isValid() below.
    const std::unique_ptr<Dsp::Filter> design(DspFilterFactory::createFilter(param));
    if (plot->graphCount() == 0) {
        QCPGraph* graph = plot->addPlotGraph(nullptr, nullptr, true);
        if (!graph)
            return;
        graph->setPen(QPen(QColor(ResponsePlot::curveColor)));
    } else {
        // Emptied before the design is tested, so that a refused filter does not leave the
        // previous curve standing.
        for (int i = 0; i < plot->graphCount(); ++i)
            plot->graph(i)->data()->clear();
    }

    const double rate = param.samplingRate;
    if (design && design->isValid() && rate > 0.0 && std::isfinite(rate)) {
        QVector<QCPGraphData> points;
        points.reserve(static_cast<int>(std::ceil(rate)));
        // With a rate of 1000, i = 1 gives f = 0.0005, drawn at 0.5 Hz, and the last step, i =
        // 999, gives 0.4995, drawn at 499.5 Hz.
        for (int i = 0; i < rate; ++i) {
            // The normalised frequency, 0 up to just under 0.5.
            const double f = static_cast<double>(static_cast<float>(i) / static_cast<float>(rate)) / 2.0;
            const double magnitude = std::abs(design->response(f));
            // The lower bound keeps log10 away from 0: 1e-5 gives 20 * -5 = -100 dB, and a
            // magnitude of 1 gives 0 dB.
            const float gain = 20.0f * std::log10(static_cast<float>(std::max(1e-5, magnitude)));
            if (!std::isnan(gain))
                points.append(QCPGraphData(f * rate, gain));
        }
        // The flag tells the container that the points are already sorted, which holds because f
        // rises with i.
        plot->graph(0)->data()->set(points, true);
    }

    QCPAxis* x = plot->axisRect(0)->axis(QCPAxis::atBottom);
    QCPAxis* y = plot->axisRect(0)->axis(QCPAxis::atLeft);
    x->setScaleType(QCPAxis::stLogarithmic);
    x->setRange(1.0, (rate > 0.0 && std::isfinite(rate) ? rate : 0.0) + 10.0);
    y->setRange(ResponsePlot::floorDb, 5.0);
    plot->replot(QCustomPlot::rpRefreshHint);
}

bool hasInvalidCutoff(QDoubleSpinBox* low, QDoubleSpinBox* high, double rate, const QString& type)
{
    // Colours are cleared first, so a box that was red turns normal once its value is right.
    low->setStyleSheet(normalStyle);
    high->setStyleSheet(normalStyle);
    const double half = rate * 0.5;
    {
        // Bringing a value down to the new maximum is part of this check, not a new edit.
        const QSignalBlocker blockLow(low);
        const QSignalBlocker blockHigh(high);
        // With a rate of 1008 both boxes stop at 504. A value of 600 becomes 504, which is still
        // not below half of the rate, so a box in use turns red.
        high->setMaximum(half);
        low->setMaximum(half);
    }
    const bool band = type == DspFilterFactory::bandPassTypeName || type == DspFilterFactory::bandStopTypeName;
    const bool usesLow = band || type == DspFilterFactory::highPassTypeName;
    const bool usesHigh = band || type == DspFilterFactory::lowPassTypeName;
    // A cut-off at half of the rate (where the box stops) cannot be designed either.
    auto outOfRange = [half](double v) { return !(v > 0.0) || !(v < half); };
    // The high value is tested first and the method returns at the first fault, so with both
    // values out of range only the high box turns red.
    if (usesHigh && outOfRange(high->value())) {
        high->setStyleSheet(invalidStyle);
        return true;
    }
    if (usesLow && outOfRange(low->value())) {
        low->setStyleSheet(invalidStyle);
        return true;
    }
    if (band && low->value() >= high->value()) {
        low->setStyleSheet(invalidStyle);
        high->setStyleSheet(invalidStyle);
        return true;
    }
    return false;
}

} // namespace filterform
