#pragma once

#include <QList>
#include <QSharedPointer>
#include <QVector>

class SignalSettings;
class ZEKASettings;

// The curves that output forms show as a preview of what a channel will produce: a sketch
// of the programme in time (x in seconds from its start, y in the record's level unit),
// not the sample stream the instrument receives. An empty list means nothing to draw.
namespace nsSignalPreview {

using Curve = QList<QVector<double>>;

struct PulsePreviewParameters
{
    double startingDelayInMs = 0;
    double timeOnInMs = 0;
    double highLevel = 0;
    int nbOfSequence = 1;
    double delayBetweenSequenceInMs = 0;
    int nbPulsePerSequence = 0; // sine: cycles per sequence; 0 = continuous
    double frequencyInHz = 0;
    double periodInMs = 0;
    double dutyCycle = 0;
    double lowLevel = 0;
    bool isFrequency = true;
    bool isTimeOn = true;
    int risingEdgeOrPhase = 0; // ramp-up in ms for pulses, start phase in degrees for a sine
    int fallingEdge = 0;
};

constexpr double kEdgeStep = 1e-6;
constexpr double kEndlessHorizon = 3600.0;
constexpr int kPointsPerCycle = 100;
constexpr unsigned kMaxDrawnPulses = 10000;
constexpr unsigned kPulsesOfEndlessTrain = 10000;
constexpr int kCyclesOfEndlessSine = 100;
constexpr double kBlockEndWhenEndless = 86400000.0;

Curve generateSignalPreview(QSharedPointer<SignalSettings> settings);
Curve generateZEKASignalPreview(QSharedPointer<ZEKASettings> settings);

Curve generateCwPreview(double startingDelayInMs, double timeOnInMs, double level, double offLevel);
Curve generateSquarePreview(const PulsePreviewParameters& p);
Curve generateZEKAPulsePreview(const PulsePreviewParameters& p);
Curve generateSinePreview(const PulsePreviewParameters& p);

} // namespace nsSignalPreview
