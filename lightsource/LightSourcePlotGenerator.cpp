#include "lightsource/LightSourcePlotGenerator.h"

#include <cmath>

namespace {
// Times are whole milliseconds while the curve is built. A step read from a double field is
// cut toward zero when it is added; values beyond what a double holds exactly are held there,
// so that a nonsense block cannot overflow the running time.
constexpr double kTimeLimitMs = 9.0e15;

qint64 truncMs(double ms)
{
    if (std::isnan(ms))
        return 0;
    return qint64(std::trunc(qBound(-kTimeLimitMs, ms, kTimeLimitMs)));
}

// Writes the points straight into vectors sized once for the most points a shape can add.
class CurveBuilder
{
public:
    explicit CurveBuilder(qint64 capacity)
        : mTimes(int(capacity)), mLevels(int(capacity)), mTime(mTimes.data()), mLevel(mLevels.data())
    {
    }
    void add(qint64 timeMs, double level)
    {
        if (mCount == mTimes.size())
            grow(); // never expected: the capacities are upper bounds
        mTime[mCount] = double(timeMs) / 1000.0;
        mLevel[mCount] = level;
        ++mCount;
    }
    LightSourcePlotGenerator::Curve take()
    {
        mTimes.resize(mCount);
        mLevels.resize(mCount);
        return {mTimes, mLevels};
    }

private:
    void grow()
    {
        const int size = qMax(8, mTimes.size() * 2);
        mTimes.resize(size);
        mLevels.resize(size);
        mTime = mTimes.data();
        mLevel = mLevels.data();
    }

    QVector<double> mTimes;
    QVector<double> mLevels;
    double* mTime;
    double* mLevel;
    int mCount = 0;
};

qint64 nonNegative(int value)
{
    return value > 0 ? value : 0;
}

// A train too long to draw pulse by pulse: one block from the start to its end, or to one
// day when its duration is not known.
void addBlock(CurveBuilder& curve, qint64 t0, int current, int totalDurationInMs)
{
    const qint64 end = totalDurationInMs != 0 ? totalDurationInMs : LightSourcePlotGenerator::oneDayInMs;
    curve.add(t0, 0);
    curve.add(t0, current);
    curve.add(end, current);
    curve.add(end, 0);
}

LightSourcePlotGenerator::Curve square(const nsLightSources::PulseSettings& p)
{
    const qint64 rise = p.risingTimeInMs;
    const qint64 fall = p.fallingTimeInMs;
    const qint64 flat = truncMs(p.timeOnInMs - double(rise + fall));
    const qint64 off = truncMs(p.periodInMs - p.timeOnInMs);
    const double level = p.current;

    // The pulse count in 64 bits: a sequence count times a pulse count overflows an int.
    qint64 sequences = p.nbOfSequence;
    qint64 pulsesPerSequence = p.nbPulsePerSequence;
    const qint64 count = pulsesPerSequence != 0 ? sequences * pulsesPerSequence
                                                : LightSourcePlotGenerator::defaultSquarePulseCount;
    if (p.nbPulsePerSequence == 0 || p.nbOfSequence == 0) {
        sequences = 1;
        pulsesPerSequence = count;
    }

    qint64 t = p.startingDelayInMs;
    if (count > LightSourcePlotGenerator::maxDrawnPulses) {
        CurveBuilder curve(5);
        curve.add(t, 0);
        addBlock(curve, t, p.current, p.totalDurationInMs);
        return curve.take();
    }
    const qint64 toDraw = qMax<qint64>(count, 0);
    CurveBuilder curve(1 + toDraw * 4 + qBound<qint64>(0, sequences, toDraw + 1) * 2);
    curve.add(t, 0);
    qint64 drawn = 0;
    for (qint64 s = 0; s < sequences && drawn < toDraw; ++s) {
        for (qint64 n = 0; n < pulsesPerSequence && drawn < toDraw; ++n, ++drawn) {
            t += rise;
            curve.add(t, level);
            t += flat;
            curve.add(t, level);
            t += fall;
            curve.add(t, 0);
            t += off;
            curve.add(t, 0);
        }
        // The pause is drawn between sequences, not after the last one.
        if (s + 1 < sequences && p.delayBetweenSequenceInMs > 0) {
            curve.add(t, 0);
            t += p.delayBetweenSequenceInMs;
            curve.add(t, 0);
        }
    }
    return curve.take();
}

enum class Shape
{
    Triangle,
    RampUp,
    RampDown
};

LightSourcePlotGenerator::Curve shaped(const nsLightSources::PulseSettings& p, Shape shape)
{
    const qint64 sequences = nonNegative(p.nbOfSequence);
    const qint64 pulsesPerSequence = nonNegative(p.nbPulsePerSequence);
    const qint64 off = truncMs(p.periodInMs - p.timeOnInMs);
    const double level = p.current;

    qint64 t = p.startingDelayInMs;
    // A complex row may ask for 65535 x 65535 pulses: as long a train as the square one is
    // drawn as one block too.
    if (sequences * pulsesPerSequence > LightSourcePlotGenerator::maxDrawnPulses) {
        CurveBuilder curve(5);
        curve.add(t, 0);
        addBlock(curve, t, p.current, p.totalDurationInMs);
        return curve.take();
    }
    if (pulsesPerSequence == 0) {
        // Only the pauses: one straight line at level 0 draws them all.
        CurveBuilder curve(2);
        curve.add(t, 0);
        if (sequences > 0 && p.delayBetweenSequenceInMs > 0)
            curve.add(t + sequences * p.delayBetweenSequenceInMs, 0);
        return curve.take();
    }
    CurveBuilder curve(1 + sequences * (pulsesPerSequence * 4 + 1));
    curve.add(t, 0);
    for (qint64 s = 0; s < sequences; ++s) {
        for (qint64 n = 0; n < pulsesPerSequence; ++n) {
            curve.add(t, 0);
            switch (shape) {
            case Shape::Triangle:
                t = truncMs(double(t) + p.timeOnInMs * 0.5);
                curve.add(t, level);
                t = truncMs(double(t) + p.timeOnInMs * 0.5);
                curve.add(t, 0);
                break;
            case Shape::RampUp:
                t = truncMs(double(t) + p.timeOnInMs);
                curve.add(t, level);
                curve.add(t, 0);
                break;
            case Shape::RampDown:
                curve.add(t, level);
                t = truncMs(double(t) + p.timeOnInMs);
                curve.add(t, 0);
                break;
            }
            t += off;
            curve.add(t, 0);
        }
        // Unlike the square train, these shapes pause after every sequence, the last included.
        if (p.delayBetweenSequenceInMs > 0) {
            t += p.delayBetweenSequenceInMs;
            curve.add(t, 0);
        }
    }
    return curve.take();
}
} // namespace

LightSourcePlotGenerator::LightSourcePlotGenerator(QObject* parent) : QObject(parent) {}

LightSourcePlotGenerator::~LightSourcePlotGenerator() = default;

LightSourcePlotGenerator::Curve LightSourcePlotGenerator::generateCurve(const nsLightSources::PulseSettings& pulse) const
{
    switch (pulse.pulseType) {
    case nsLightSources::TrianglePulse:
        return shaped(pulse, Shape::Triangle);
    case nsLightSources::RampUpPulse:
        return shaped(pulse, Shape::RampUp);
    case nsLightSources::RampDownPulse:
        return shaped(pulse, Shape::RampDown);
    case nsLightSources::DelayPulse: {
        CurveBuilder curve(2);
        const qint64 t0 = pulse.startingDelayInMs;
        curve.add(t0, 0);
        curve.add(truncMs(double(t0) + pulse.timeOnInMs), 0);
        return curve.take();
    }
    case nsLightSources::CwPulse: {
        // The setting form previews a continuous wave with an on-time of 0: a level to one day.
        CurveBuilder curve(2);
        const qint64 t0 = pulse.startingDelayInMs;
        curve.add(t0, pulse.current);
        curve.add(pulse.timeOnInMs == 0.0 ? oneDayInMs : truncMs(double(t0) + pulse.timeOnInMs), pulse.current);
        return curve.take();
    }
    default:
        return square(pulse);
    }
}

LightSourcePlotGenerator::Curve LightSourcePlotGenerator::generateEdgePreview(
    const nsLightSources::PulseSettings& pulse) const
{
    const qint64 rise = pulse.risingTimeInMs;
    const qint64 fall = pulse.fallingTimeInMs;
    CurveBuilder curve(5);
    curve.add(0, 0);
    curve.add(rise, 1);
    curve.add(rise + truncMs(pulse.timeOnInMs - double(rise + fall)), 1);
    curve.add(truncMs(pulse.timeOnInMs), 0);
    curve.add(truncMs(pulse.periodInMs), 0);
    return curve.take();
}
