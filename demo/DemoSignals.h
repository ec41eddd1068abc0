#pragma once

#include <QMap>
#include <QRandomGenerator>
#include <QtGlobal>

// The signals the demo boxes play: what a sensor, an electrode or a photodetector would give,
// with noise. Each box has its own source, seeded apart, so that two demo boxes never give the
// same traces; one box's draws come from one generator in the order the box asks for them.
class DemoSignals
{
public:
    DemoSignals();

    // Noise of standard deviation 1.
    double gaussian();
    // A sensor's emission after `dt` more seconds: a baseline that bleaches slowly and
    // calcium-like transients (fast rise, decay of about 0.6 s) about every 3 s, each `source`
    // (an analog input's plain trace, or a carrier's) on its own.
    double fluorescence(int source, double dt);
    // A wireless headstage's electrode `electrode` (0-3) on antenna stream `streamId` at `t` s,
    // in counts: a slow field potential, noise, and now and then a spike.
    double headstageElectrode(quint8 streamId, int electrode, double t);
    // The Intan port's electrode `electrode` at `t` s, in counts.
    double intanElectrode(int electrode, double t);
    // The photodetector behind the light heads at `t` s, in scope counts (0-255): a 10 Hz light
    // pulse train with a little noise.
    double photodetector(double t);
    // The pulse generator's input lines at `t` s: line 1 a 1 Hz square wave (bit 0), line 2
    // bursts of 5 Hz every other second (bit 1).
    static quint8 pulseInputLines(double t);

private:
    QRandomGenerator mRandom;
    QMap<int, double> mTransients;
    QMap<int, double> mTraceTime;
};
