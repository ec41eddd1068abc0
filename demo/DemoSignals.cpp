/*
 * Computes the demo traces one sample at a time. The noisy signals draw from one generator, so the
 * order of calls shapes their values. The fluorescence trace also carries its time and transient
 * from call to call, while the other signals take the time as an argument.
 */
#include "demo/DemoSignals.h"

#include <QAtomicInt>

#include <cmath>

namespace {
// Each demo box its own noise: the n-th box of the program run gets the n-th seed.
quint32 nextDemoSeed()
{
    static QAtomicInt boxes(0);
    // The atomic add gives each box a different number even when two are built on different
    // threads.
    return 20261218u + 7919u * quint32(boxes.fetchAndAddRelaxed(1));
}
} // namespace

DemoSignals::DemoSignals() : mRandom(nextDemoSeed()) {}

double DemoSignals::gaussian()
{
    // The floor keeps the logarithm finite when the generator returns 0.
    const double u1 = qMax(1e-12, mRandom.generateDouble());
    const double u2 = mRandom.generateDouble();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

double DemoSignals::fluorescence(int source, double dt)
{
    double &time = mTraceTime[source];
    double &transient = mTransients[source];
    time += dt;
    transient *= std::exp(-dt / 0.6);
    // The chance scales with dt, which keeps the mean rate independent of the sampling rate: at dt
    // = 0.001 s it is 1 in 3000 per call.
    if (mRandom.generateDouble() < dt / 3.0)
        transient += 0.15 + 0.25 * mRandom.generateDouble();
    const double baseline = 0.6 + 0.2 * std::exp(-time / 120.0) + 0.02 * std::sin(2.0 * M_PI * 0.05 * time + source);
    return baseline * (1.0 + transient);
}

double DemoSignals::headstageElectrode(quint8 streamId, int electrode, double t)
{
    double counts = 2500.0 * std::sin(2.0 * M_PI * (6.0 + electrode) * t + streamId) + 300.0 * gaussian();
    // Electrode 0 runs three cycles a second, and its spike fills 0.001 of each, about 0.33 ms.
    const double phase = std::fmod(t * (3.0 + electrode), 1.0);
    if (phase < 0.001)
        counts -= 9000.0 * std::sin(M_PI * phase / 0.001);
    return counts;
}

double DemoSignals::intanElectrode(int electrode, double t)
{
    double counts = 1500.0 * std::sin(2.0 * M_PI * (4.0 + electrode * 0.5) * t) + 250.0 * gaussian();
    const double phase = std::fmod(t * (2.0 + 0.3 * electrode), 1.0);
    if (phase < 0.0012)
        counts -= 7000.0 * std::sin(M_PI * phase / 0.0012);
    return counts;
}

double DemoSignals::photodetector(double t)
{
    const bool lit = std::fmod(t * 10.0, 1.0) < 0.5;
    return qBound(0.0, (lit ? 180.0 : 20.0) + 4.0 * gaussian(), 255.0);
}

quint8 DemoSignals::pulseInputLines(double t)
{
    const bool line1 = std::fmod(t, 1.0) < 0.5;
    const bool line2 = std::fmod(t, 2.0) < 1.0 && std::fmod(t * 5.0, 1.0) < 0.5;
    return quint8((line1 ? 1 : 0) | (line2 ? 2 : 0));
}
