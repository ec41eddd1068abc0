/*
 * Builds output records for an analog input's reference signals and hands them over without
 * keeping them. An interleaving code is turned into a frequency, one record is built for each
 * output of the pair and the second is shifted by half a period; a lock-in carrier takes its
 * values from the lock-in settings instead. A request that cannot be met comes back as a null
 * pointer or an empty list, which the caller has to test for.
 */
#include "signals/ReferenceOutputs.h"

#include "common/constants/SignalConstants.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TTLSettings.h"

namespace
{
// Divides by frequencyHz, so it must be above 0; both factories check that first. The pulse count
// of 0 makes the train endless, which leaves its end to the gate.
template <typename Record>
void makeSquareReference(Record& record, int frequencyHz)
{
    record.setModeName(squareModeName);
    record.setMode(nsConsoleDevices::SquareMode);
    record.setStartingDelayInMs(1.0);
    record.setFrequencyInHz(frequencyHz);
    // The on-time is 60% of the half period, so the two shifted waves of a pair are not high
    // together: at 10 Hz the half is 50 ms and the on-time 30 ms, which leaves 20 ms between one
    // wave's fall and the other's rise.
    const double half = 1000.0 / frequencyHz * 0.5;
    record.setTimeOnInMs(half - half * 0.4);
    record.setNbOfSequence(1);
    record.setNbPulsePerSequence(0);
    record.setDelayBetweenSequenceInMs(0);
    record.setTriggerMode(nsConsoleDevices::GatedTrigger);
    record.setTriggerModeName(gatedTriggerModeName);
    // Started with the box's own start: the output runs while the analog-input acquisition runs.
    record.setTriggerSource(nsConsoleDevices::ListedManualTrigger);
    record.setTriggerSourceName(analogInTriggerSourceName);
    record.setIsValid(true);
    record.setNeedToAddView(true);
}

template <typename Record, typename Make>
QList<QSharedPointer<SignalSettings>> makePair(int code, Make make)
{
    // A code of no known frequency (0 "Custom", whose outputs the user sets up, or a code
    // read from a file) builds nothing: a 0 Hz square wave has no period to time it by.
    const int f = interleavingFrequencies().value(code, 0);
    if (f <= 0)
        return {};
    // Two calls give two separate records, so moving the second leaves the first in place. Code 1
    // is 10 Hz: the first starts at 1 ms, the second at 1 + 50 = 51 ms.
    QSharedPointer<Record> first = make(f);
    QSharedPointer<Record> second = make(f);
    second->setStartingDelayInMs(first->getStartingDelayInMs() + 1000.0 / f * 0.5);
    return {first, second};
}
} // namespace

QMap<int, int> interleavingFrequencies()
{
    return {{1, 10}, {2, 20}, {3, 50}, {4, 100}, {5, 200}, {6, 500}};
}

QSharedPointer<AOutSettings> createInterleavedAnalogOutReference(int frequencyHz)
{
    if (frequencyHz <= 0)
        return {};
    auto record = QSharedPointer<AOutSettings>::create();
    makeSquareReference(*record, frequencyHz);
    return record;
}

QSharedPointer<TTLSettings> createInterleavedDigitalReference(int frequencyHz)
{
    if (frequencyHz <= 0)
        return {};
    auto record = QSharedPointer<TTLSettings>::create();
    makeSquareReference(*record, frequencyHz);
    return record;
}

QList<QSharedPointer<SignalSettings>> createInterleavedAnalogOutReferences(int code)
{
    return makePair<AOutSettings>(code, createInterleavedAnalogOutReference);
}

QList<QSharedPointer<SignalSettings>> createInterleavedDigitalReferences(int code, int channel1, int channel2)
{
    QList<QSharedPointer<SignalSettings>> pair = makePair<TTLSettings>(code, createInterleavedDigitalReference);
    // An unknown code gave an empty list, which has no entries to number.
    if (pair.size() != 2)
        return pair;
    pair.at(0)->setChannelIndex(channel1);
    pair.at(1)->setChannelIndex(channel2);
    return pair;
}

QSharedPointer<AOutSettings> createLockInCarrierSettings(QSharedPointer<AInSettings> input, int k)
{
    if (!input)
        return {};
    const QList<QSharedPointer<LockinSettings>> lockins = input->getLockinSettings();
    if (k < 0 || k >= lockins.size() || !lockins.at(k))
        return {};
    // The reference stays valid because lockins is a local list that lives until the return.
    const QSharedPointer<LockinSettings>& lock = lockins.at(k);
    auto carrier = QSharedPointer<AOutSettings>::create();
    carrier->setMode(nsConsoleDevices::LockinCarrierMode);
    carrier->setModeName(sineModeName);
    carrier->setChannelIndex(lock->getCarrierChannel());
    carrier->setFrequencyInHz(lock->getReferenceFrequency());
    carrier->setMaxVoltage(lock->getMaximumVoltage());
    carrier->setMinVoltage(lock->getMinimumVoltage());
    carrier->setTriggerMode(nsConsoleDevices::GatedTrigger);
    carrier->setTriggerModeName(gatedTriggerModeName);
    carrier->setTriggerSource(nsConsoleDevices::ListedManualTrigger);
    carrier->setTriggerSourceName(analogInTriggerSourceName);
    carrier->setNeedToAddView(true);
    carrier->setIsValid(true);
    return carrier;
}
