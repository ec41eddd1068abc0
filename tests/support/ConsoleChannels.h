#pragma once

// Channel records of either console as its forms make them: valid, each asking for its dock.
#include <QList>
#include <QSharedPointer>

#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TTLSettings.h"

// An analog input shown in a dock of its own (mode 0 linear, 1 interleaved, 2 lock-in).
inline QSharedPointer<AInSettings> makeAnalogIn(int channel, int mode = 0)
{
    auto s = QSharedPointer<AInSettings>::create();
    s->setChannelIndex(channel);
    s->setAcquisitionMode(mode);
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

// An interleaved input with its references (0-3 digital lines, 4-7 analog outputs 1-4).
inline QSharedPointer<AInSettings> makeInterleaved(int channel, int code, int reference1, int reference2)
{
    auto s = makeAnalogIn(channel, 1);
    s->setInterleavedPreconfiguration(code);
    s->setInterleavedChannel1(reference1);
    s->setInterleavedChannel2(reference2);
    return s;
}

// A lock-in input with one demodulation per carrier output.
inline QSharedPointer<AInSettings> makeLockIn(int channel, const QList<int>& carriers)
{
    auto s = makeAnalogIn(channel, 2);
    s->setIsLockinSoftware(true);
    QList<QSharedPointer<LockinSettings>> lockins;
    double frequency = 200.0;
    for (int carrier : carriers) {
        auto l = QSharedPointer<LockinSettings>::create();
        l->setCarrierChannel(carrier);
        l->setReferenceFrequency(frequency);
        frequency += 100.0;
        lockins << l;
    }
    s->setLockinSettings(lockins);
    return s;
}

// A digital output line playing a square wave.
inline QSharedPointer<TTLSettings> makeDigitalOut(int channel)
{
    auto s = QSharedPointer<TTLSettings>::create();
    s->setChannelIndex(channel);
    s->setMode(nsConsoleDevices::SquareMode);
    s->setModeName(QStringLiteral("Square"));
    s->setFrequencyInHz(10.0);
    s->setTimeOnInMs(20.0);
    s->setStartingDelayInMs(1.0);
    s->setNbOfSequence(1);
    s->setTriggerSource(nsConsoleDevices::TriggerSource(9));
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

// A continuous analog output.
inline QSharedPointer<AOutSettings> makeAnalogOut(int channel, double volts)
{
    auto s = QSharedPointer<AOutSettings>::create();
    s->setChannelIndex(channel);
    s->setMode(nsConsoleDevices::ContinuousWaveMode);
    s->setModeName(QStringLiteral("CW"));
    s->setMaxVoltage(volts);
    s->setTriggerSource(nsConsoleDevices::TriggerSource(9));
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}
