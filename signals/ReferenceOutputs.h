#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>

class AInSettings;
class AOutSettings;
class SignalSettings;
class TTLSettings;

// The reference outputs an analog input needs in interleaved and lock-in mode, built the same
// way for every caller (console controllers and the channel configuration dialog): two square
// waves half a period apart for an interleaved input, one sine carrier per lock-in. Only records
// are built here; sending them is the caller's business.

// Interleaving code (1-6) to the reference square-wave frequency in Hz; other codes give 0.
QMap<int, int> interleavingFrequencies();
// Code 0: the user sets the references up himself ("Custom"); nothing is built for it.
constexpr int customInterleavingCode = 0;

// One square-wave reference at f Hz, gated by the analog-input acquisition; null for f <= 0.
QSharedPointer<AOutSettings> createInterleavedAnalogOutReference(int frequencyHz);
QSharedPointer<TTLSettings> createInterleavedDigitalReference(int frequencyHz);

// The pair for an interleaving code; the second starts half a period after the first. The
// analog pair keeps the default channel index (the caller sets it); the digital pair takes
// channel1 and channel2. A code outside 1-6 gives an empty list, never a 0 Hz pair.
QList<QSharedPointer<SignalSettings>> createInterleavedAnalogOutReferences(int code);
QList<QSharedPointer<SignalSettings>> createInterleavedDigitalReferences(int code, int channel1, int channel2);

// The carrier of lock-in number k of the input: a lock-in carrier sine on the lock-in's analog
// output. Null when k is not an index of the input's lock-in list.
QSharedPointer<AOutSettings> createLockInCarrierSettings(QSharedPointer<AInSettings> input, int k);
