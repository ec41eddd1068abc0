/*
 * Turns signal settings into curves for a plot, x in seconds and y in output level. The two entry
 * points for records pick a generator by mode, copy the timing with timingOf and fill in the
 * levels; the generators turn milliseconds into seconds and lay the points down in drawing order.
 * Trains with too many pulses are drawn as one block instead of pulse by pulse. Finished points go
 * through toCurve, and an empty curve means there is nothing to draw. No state is kept between
 * calls.
 */
#include "signals/SignalPreview.h"

#include <cmath>
#include <utility>

#include "signals/AOutSettings.h"
#include "common/Constants.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "pulsesettings/ZEKASettings.h"

namespace nsSignalPreview {

namespace {

// One bad coordinate discards the whole curve, not just its point. The loop runs over x and reads
// y at the same index, so y must be at least as long.
Curve toCurve(QVector<double> x, QVector<double> y)
{
    // Values from a damaged file must never reach a plot as inf or NaN points.
    // Read-only access: a non-const index would detach (copy) a vector shared with the caller.
    for (int i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x.at(i)) || !std::isfinite(y.at(i)))
            return Curve();
    }
    return Curve{std::move(x), std::move(y)};
}

// The points of a curve in drawing order.
class CurvePoints
{
public:
    void add(double px, double py)
    {
        mX.append(px);
        mY.append(py);
    }
    void reserve(int count)
    {
        mX.reserve(count);
        mY.reserve(count);
    }
    // Moves the points out, so it is the last call on the object.
    Curve curve() { return toCurve(std::move(mX), std::move(mY)); }

private:
    QVector<double> mX;
    QVector<double> mY;
};

bool isUsable(double value)
{
    return std::isfinite(value);
}

bool isPositive(double value)
{
    return value > 0 && std::isfinite(value);
}

// Counts a delay between sequences but none after the last: 2 sequences of 5 pulses at 100 ms,
// starting at 50 ms with 200 ms between them, last 1000 + 50 + 200 = 1250 ms. An endless train has
// no total and gives 0.
double totalTimeMs(const PulsePreviewParameters& p, double periodMs)
{
    if (p.nbPulsePerSequence == 0)
        return 0;
    return p.nbPulsePerSequence * periodMs * p.nbOfSequence + p.startingDelayInMs
        + (p.nbOfSequence - 1) * p.delayBetweenSequenceInMs;
}

// The kinds share the pulse loop and differ in the lead-in, the level between sequences, the
// source of the off-time and the closing point.
enum class TrainKind
{
    Square,
    ZEKA
};

// Walks a running time t through the train and adds four points per pulse, two of them at the same
// t where an edge is vertical. A square with a 100 ms period, 30 ms on and no delay or edges gives
// high at 0 and 0.03 s, then low at 0.03 and 0.1 s.
Curve generatePulseTrain(const PulsePreviewParameters& p, TrainKind kind)
{
    const bool zeka = kind == TrainKind::ZEKA;
    // A period that is no period (zero, negative, not a number) has nothing to draw.
    if (p.isFrequency && !isPositive(p.frequencyInHz))
        return Curve();
    // A square takes its off-time from periodInMs even when the frequency was entered, so it needs
    // a valid period in both cases; the ZEKA kind works from the frequency alone.
    if ((!p.isFrequency || !zeka) && !isPositive(p.periodInMs))
        return Curve();
    if (!isUsable(p.startingDelayInMs) || !isUsable(p.timeOnInMs) || !isUsable(p.delayBetweenSequenceInMs)
        || !isUsable(p.dutyCycle))
        return Curve();

    const double periodMs = p.isFrequency ? 1000.0 / p.frequencyInHz : p.periodInMs;
    const double total = totalTimeMs(p, periodMs);
    const double truncatedTotal = std::trunc(total);
    // The block ends on a whole second: 2500.7 ms is cut to 2500 ms, then to 2 s.
    const double blockEnd = std::trunc(truncatedTotal == 0 ? kBlockEndWhenEndless : truncatedTotal / 1000.0);

    // Counted in 64 bits: sequences x pulses from a file can exceed 32 bits, and a negative
    // count (damaged values) is no count. Either one draws the block form of long trains.
    const qint64 pulseCount = p.nbPulsePerSequence == 0
        ? qint64(kPulsesOfEndlessTrain)
        : qint64(p.nbOfSequence) * qint64(p.nbPulsePerSequence);
    const bool drawPulses = pulseCount >= 0 && pulseCount <= qint64(kMaxDrawnPulses)
        && p.nbOfSequence >= 0 && p.nbPulsePerSequence >= 0;
    int sequences = p.nbOfSequence;
    qint64 pulsesPerSequence = p.nbPulsePerSequence;
    // An endless train becomes one sequence of the fixed pulse count. With 0 sequences the count
    // is 0 as well, so the loop adds no pulse.
    if (p.nbPulsePerSequence == 0 || p.nbOfSequence == 0) {
        sequences = 1;
        pulsesPerSequence = pulseCount;
    }

    const double s = p.startingDelayInMs / 1000.0;
    CurvePoints points;
    if (zeka) {
        // With a delay, the idle level is drawn from time 0 up to the start; without one, both
        // points would fall on the same spot.
        if (p.startingDelayInMs != 0)
            points.add(0, p.lowLevel);
        points.add(s, p.lowLevel);
    } else {
        points.add(s, 0);
    }

    if (drawPulses) {
        points.reserve(int(pulseCount) * 4 + sequences * 2 + 4);
        const double gapLevel = zeka ? p.lowLevel : 0.0;
        const double periodS = p.isFrequency ? 1.0 / p.frequencyInHz : p.periodInMs / 1000.0;
        const double onS = p.isTimeOn ? p.timeOnInMs / 1000.0 : p.dutyCycle / 100.0 * periodS;
        const double offS = zeka ? periodS - onS : (p.periodInMs - p.timeOnInMs) / 1000.0;
        double t = s;
        qint64 drawn = 0;
        for (int seq = 0; seq < sequences; ++seq) {
            for (qint64 pulse = 0; pulse < pulsesPerSequence && drawn < pulseCount; ++pulse, ++drawn) {
                // The on-time includes both edges: with 30 ms on and edges of 5 ms each, the level
                // is high from 5 to 25 ms and low again at 30 ms.
                t += p.risingEdgeOrPhase / 1000.0;
                points.add(t, p.highLevel);
                t += (p.timeOnInMs - (p.risingEdgeOrPhase + p.fallingEdge)) / 1000.0;
                points.add(t, p.highLevel);
                t += p.fallingEdge / 1000.0;
                points.add(t, p.lowLevel);
                t += offS;
                points.add(t, p.lowLevel);
            }
            // Gaps lie between sequences only, so the last one adds none; a delay of 0 or less
            // adds none either.
            if (seq < sequences - 1 && p.delayBetweenSequenceInMs / 1000.0 > 0) {
                points.add(t, gapLevel);
                t += p.delayBetweenSequenceInMs / 1000.0;
                points.add(t, gapLevel);
            }
        }
        if (zeka)
            points.add(t, 0);
    } else {
        // Too many pulses, or a negative count: one rectangle at the high level stands for the
        // train.
        points.add(s, p.lowLevel);
        points.add(s, p.highLevel);
        points.add(blockEnd, p.highLevel);
        points.add(blockEnd, p.lowLevel);
    }
    return points.curve();
}

} // namespace

// An on-time of 0 means without end, and the level is then held up to kEndlessHorizon. With a 1000
// ms delay and 2000 ms on, the level is reached at 1 s, held until 3 s and left one kEdgeStep
// later, which makes the edges look vertical.
Curve generateCwPreview(double startingDelayInMs, double timeOnInMs, double level, double offLevel)
{
    const double s = startingDelayInMs / 1000.0;
    const double t = timeOnInMs / 1000.0;
    QVector<double> x;
    QVector<double> y;
    if (s != 0) {
        x << 0 << s - kEdgeStep << s;
        y << offLevel << offLevel << level;
    } else {
        x << 0;
        y << level;
    }
    if (t != 0) {
        x << s + t << s + t + kEdgeStep;
        y << level << offLevel;
    } else {
        x << kEndlessHorizon;
        y << level;
    }
    return toCurve(std::move(x), std::move(y));
}

Curve generateSquarePreview(const PulsePreviewParameters& p)
{
    return generatePulseTrain(p, TrainKind::Square);
}

Curve generateZEKAPulsePreview(const PulsePreviewParameters& p)
{
    return generatePulseTrain(p, TrainKind::ZEKA);
}

Curve generateSinePreview(const PulsePreviewParameters& p)
{
    // A period of 0 gives an infinite frequency, which the next test turns into an empty curve.
    const double f = p.isFrequency ? p.frequencyInHz : 1000.0 / p.periodInMs;
    if (!isPositive(f) || !isUsable(p.startingDelayInMs) || !isUsable(p.delayBetweenSequenceInMs))
        return Curve();
    const double total = totalTimeMs(p, 1000.0 / f);
    const long long cycleCount = p.nbPulsePerSequence == 0
        ? 1000
        : static_cast<long long>(p.nbOfSequence) * static_cast<long long>(p.nbPulsePerSequence);

    const double s = p.startingDelayInMs / 1000.0;
    CurvePoints points;
    if (s != 0) {
        points.add(0, 0);
        points.add(s - kEdgeStep, 0);
    }

    // The sine swings by a around the offset o: levels 5 and 1 give a = 2 and o = 3. The shared
    // edge field holds the phase in degrees here, so 90 starts at the peak.
    const double a = (p.highLevel - p.lowLevel) / 2.0;
    const double o = (p.highLevel + p.lowLevel) / 2.0;
    const double phi = p.risingEdgeOrPhase * M_PI / 180.0;
    const double step = 1.0 / f / kPointsPerCycle;
    const double d = p.delayBetweenSequenceInMs / 1000.0;
    // The level one full cycle on, equal to the first sample's, so the closing point completes the
    // last cycle.
    const double closing = o + a * std::sin(2.0 * M_PI + phi);
    // Every cycle has the same levels: computed once, not once per drawn point (the largest
    // preview has a million points).
    QVector<double> level(kPointsPerCycle);
    for (int k = 0; k < kPointsPerCycle; ++k)
        level[k] = o + a * std::sin(2.0 * M_PI * k / kPointsPerCycle + phi);
    // Time spent in drawn cycles so far, without delays. It is carried from one drawSequence call
    // to the next, so sequences must be drawn in order from 0.
    double e = 0;

    // One sequence of `cycles` whole cycles; sequence n > 0 starts after a gap at level 0.
    auto drawSequence = [&](int n, int cycles) {
        const double base = n * d + s;
        for (int c = 0; c < cycles; ++c) {
            if (n > 0 && d != 0 && c == 0) {
                // The last sample moved e one step past itself; stepping back puts the gap's first
                // point right after that sample. The second point lies just before the next
                // sequence starts.
                e -= step;
                points.add((n - 1) * d + s + kEdgeStep + e, 0);
                points.add(base + e - kEdgeStep, 0);
            }
            const double start = n == 0 ? s : base;
            for (int k = 0; k < kPointsPerCycle; ++k) {
                points.add(start + e, level[k]);
                e += step;
            }
        }
        return base;
    };

    // Three forms follow: the exact cycles when there are few enough, a fixed number of cycles for
    // an endless sine, and a block for the rest.
    if (p.nbPulsePerSequence > 0 && p.nbOfSequence >= 0 && cycleCount >= 0
        && cycleCount <= static_cast<long long>(kMaxDrawnPulses)) {
        points.reserve(int(cycleCount) * kPointsPerCycle + p.nbOfSequence * 2 + 3);
        double base = 0;
        for (int n = 0; n < p.nbOfSequence; ++n)
            base = drawSequence(n, p.nbPulsePerSequence);
        if (p.nbOfSequence > 1)
            points.add(base + e, closing);
    } else if (p.nbPulsePerSequence == 0) {
        points.reserve(kCyclesOfEndlessSine * (kPointsPerCycle + 2) + 3);
        double base = 0;
        // Each cycle is drawn as a sequence of its own; with no delay between sequences they join
        // up without a gap.
        for (int b = 0; b < kCyclesOfEndlessSine; ++b)
            base = drawSequence(b, 1);
        points.add(base + e, closing);
    } else {
        // The block rises over one kEdgeStep after the start and falls over one after the total
        // time.
        points.add(s + kEdgeStep, p.lowLevel);
        points.add(s + 2 * kEdgeStep, p.highLevel);
        points.add(total / 1000.0, p.highLevel);
        points.add(total / 1000.0 + kEdgeStep, p.lowLevel);
    }
    return points.curve();
}

namespace {

// Works for any record with these getters, with no common base needed. Levels, edges and phase are
// not read here and are left to the caller.
template<typename Record>
PulsePreviewParameters timingOf(const Record& r)
{
    PulsePreviewParameters p;
    p.startingDelayInMs = r.getStartingDelayInMs();
    p.timeOnInMs = r.getTimeOnInMs();
    p.nbOfSequence = r.getNbOfSequence();
    p.delayBetweenSequenceInMs = r.getDelayBetweenSequenceInMs();
    p.nbPulsePerSequence = r.getNbPulsePerSequence();
    p.frequencyInHz = r.getFrequencyInHz();
    p.periodInMs = r.getPeriodInMs();
    p.dutyCycle = r.getDutyCycle();
    p.isFrequency = r.isFrequency();
    p.isTimeOn = r.isTimeOn();
    return p;
}

// A continuous output rests at 0 whatever its minimum voltage is. A mode name that matches none of
// the cases, or a sine where allowsSine is false, gives an empty curve.
Curve outputPreview(const OutputSettings& r, bool allowsSine, int phase)
{
    const QString mode = r.getModeName();
    if (mode == cwModeName)
        return generateCwPreview(r.getStartingDelayInMs(), r.getTimeOnInMs(), r.getMaxVoltage(), 0);
    PulsePreviewParameters p = timingOf(r);
    p.highLevel = r.getMaxVoltage();
    p.lowLevel = r.getMinVoltage();
    if (mode == squareModeName)
        return generateSquarePreview(p);
    if (allowsSine && mode == sineModeName) {
        p.risingEdgeOrPhase = phase;
        return generateSinePreview(p);
    }
    return Curve();
}

} // namespace

// Tries the record types in turn; a null pointer or another type fails each cast and leaves the
// curve empty.
Curve generateSignalPreview(QSharedPointer<SignalSettings> settings)
{
    Curve curve;
    if (auto ttl = qSharedPointerDynamicCast<TTLSettings>(settings)) {
        curve = outputPreview(*ttl, false, 0);
    } else if (auto aout = qSharedPointerDynamicCast<AOutSettings>(settings)) {
        curve = outputPreview(*aout, true, aout->getPhase());
    } else if (auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings)) {
        const QString mode = tavo->getModeName();
        PulsePreviewParameters p = timingOf(*tavo);
        p.highLevel = tavo->getMaxCurrent();
        p.lowLevel = tavo->getMinCurrent();
        if (mode == cwModeName) {
            curve = generateCwPreview(tavo->getStartingDelayInMs(), tavo->getTimeOnInMs(), tavo->getMaxCurrent(), 0);
        } else if (mode == squareModeName) {
            // The same field takes the rising edge in ms for a square and the phase for a sine, so
            // it is filled per mode.
            p.risingEdgeOrPhase = tavo->getRisingEdgeMs();
            p.fallingEdge = tavo->getFallingEdgeMs();
            curve = generateSquarePreview(p);
        } else if (mode == sineModeName) {
            p.risingEdgeOrPhase = tavo->getPhase();
            curve = generateSinePreview(p);
        }
    }
    // The first row holds the times. A curve that ends before time 0, as a large negative delay
    // can cause, is dropped; the emptiness tests must come first, because first and last need an
    // element.
    if (!curve.isEmpty() && !curve.first().isEmpty() && curve.first().last() < 0)
        return Curve();
    return curve;
}

// Draws logic levels 0 and 1. Inverting swaps them, so an inverted continuous output idles at 1
// before its delay ends and after its on-time.
Curve generateZEKASignalPreview(QSharedPointer<ZEKASettings> settings)
{
    if (!settings)
        return Curve();
    const double on = settings->isInverted() ? 0.0 : 1.0;
    const double off = settings->isInverted() ? 1.0 : 0.0;
    switch (settings->getMode()) {
    case nsZEKA::CW:
        return generateCwPreview(settings->getStartingDelayInMs(), settings->getTimeOnInMs(), on, off);
    case nsZEKA::Square: {
        PulsePreviewParameters p = timingOf(*settings);
        p.highLevel = on;
        p.lowLevel = off;
        return generateZEKAPulsePreview(p);
    }
    default:
        return Curve();
    }
}

} // namespace nsSignalPreview
