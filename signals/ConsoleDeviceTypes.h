#pragma once

#include <QMetaType>
#include <QtGlobal>

// The enumerations shared by every part of a console: which block a channel belongs to, how an
// acquisition was started, and the signal form and trigger of an output. Each value is held
// as a 32-bit integer and, in the settings records, stored beside its display name.
namespace nsConsoleDevices
{
enum ConsoleDeviceIdentifier : qint32
{
    Uninitialized = -1,
    DigitalIO = 0,
    Hdmi = 1, // the HDMI-style port, which also carries an Intan headstage
    AnalogOut = 2,
    AnalogIn = 3,
    Antenna1 = 4, // the two receivers of wireless headstages
    Antenna2 = 5
};

// How an acquisition was started. A console saves exactly when it is not a live start.
// Both spellings name the same three values.
enum StartingMethod : qint32
{
    LiveStart = 0,
    RecordStart = 1,
    TimeSeriesStart = 2,
    Live = LiveStart,
    Record = RecordStart,
    TimeSeriesRun = TimeSeriesStart
};

enum ChannelModes : qint32
{
    ContinuousWaveMode = 1,
    SquareMode = 2,
    SineMode = 3,
    InputMode = 4,
    // The carrier output a console derives from an analog input's lock-in; no form offers it.
    LockinCarrierMode = 5
};

// How an analog input acquires: its samples as they come, interleaved with the reference
// outputs, or demodulated by a lock-in. The code its record stores and the box is sent.
enum AcquisitionMode : qint32
{
    LinearAcquisition = 0,
    InterleavedAcquisition = 1,
    LockInAcquisition = 2
};

enum TriggerMode : qint32
{
    NormalTrigger = 0,
    GatedTrigger = 1
};

// 0 is manual; 1 to 4 are the digital I/O lines 1 to 4 used as trigger inputs. 9 is "Manual" too,
// as the output, digital-line and headstage records and every source list built from a console's
// lines carry it: the box gets it as its own start (0x85), so a headstage set to it starts with the
// console's acquisition.
enum TriggerSource : qint32
{
    ManualTrigger = 0,
    DigitalIOTrigger1 = 1,
    DigitalIOTrigger2 = 2,
    DigitalIOTrigger3 = 3,
    DigitalIOTrigger4 = 4,
    ListedManualTrigger = 9
};

inline bool isValidDeviceIdentifier(int identifier)
{
    return identifier >= DigitalIO && identifier <= Antenna2;
}

// Registers the enumerations for queued signals (once; safe from any thread).
void registerMetaTypes();
} // namespace nsConsoleDevices

Q_DECLARE_METATYPE(nsConsoleDevices::ConsoleDeviceIdentifier)
Q_DECLARE_METATYPE(nsConsoleDevices::StartingMethod)
Q_DECLARE_METATYPE(nsConsoleDevices::ChannelModes)
Q_DECLARE_METATYPE(nsConsoleDevices::TriggerMode)
Q_DECLARE_METATYPE(nsConsoleDevices::TriggerSource)
