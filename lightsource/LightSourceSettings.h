#pragma once

#include <QList>
#include <QMetaType>

// The value records of the light-source driver: what a channel is, how it is driven and
// which pulse programme it plays. Every light-source signal carries them by value.
namespace nsLightSources
{
// Description of one channel as the box identifies it (channel-information reply), or of
// one scope input as the device layer numbers it.
struct ChannelInfo
{
    int lightType = 0;
    int channelIndex = 0;
    int maxCurrent = 0; // mA
    int wavelength = 0; // nm
    int maxPower = 0;   // mW
    int spare = 0;      // the box's extended-features flag; no channel reads it
};

// Which part of a setting changed, and so which commands carry it to the box.
enum UpdateTypes
{
    CurrentUpdate = 0, // the current only
    FullUpdate = 1,    // TTL output, mode and trigger, overdrive, current
    OptionsUpdate = 2, // overdrive, current, TTL output
};

// First decimal digit of the type number stored in a head's EEPROM; 0 without EEPROM data.
// Digits without their own behaviour act as EepromNone.
enum EPROMLightType : int
{
    EepromNone = 0,
    EepromHalfCurrent = 3,       // descriptions show half the maximum current
    EepromYCable = 4,            // a Y cable (splitter)
    EepromColourTemperature = 5, // the wavelength field holds a colour temperature in K
};

// Pulse type codes of a pulse block.
enum PulseType
{
    SquarePulse = 0,
    TrianglePulse = 1,
    RampUpPulse = 2,
    RampDownPulse = 3,
    DelayPulse = 4,
    CwPulse = 5,
};

// Operating modes of a channel.
enum Mode
{
    ModeOff = 0,
    ModeContinuousWave = 1,
    ModeExternalTtl = 2,
    ModeExternalAnalog = 3,
    ModeSquareSequence = 4,
    ModeComplexSequence = 5,
    ModeScopeAcquisition = 6,
    ModeExternalControl = 10, // the microscope drives the current itself
};

// One pulse block: the square train of a channel, or one row of a complex sequence.
struct PulseSettings
{
    bool isValid = true; // the timing is possible; set by the editing forms
    bool isSmoothed = false;
    int risingTimeInMs = 0;
    int fallingTimeInMs = 0;
    int pulseType = SquarePulse;
    int maxCurrent = 0; // mA
    int current = 0;    // mA
    int startingDelayInMs = 0;
    int nbOfSequence = 1;
    int delayBetweenSequenceInMs = 0;
    int nbPulsePerSequence = 0;
    double frequencyInHz = 10.0;
    double timeOnInMs = 50.0;
    double dutyCycle = 50.0; // %
    double periodInMs = 100.0;
    int totalDurationInMs = 0;

    bool operator==(const PulseSettings& other) const;
    bool operator!=(const PulseSettings& other) const { return !(*this == other); }
};

// The whole setting of one channel. A setting belongs to the channel whose channelIndex and
// lightType both equal its own. The row list is implicitly shared: copies share it until one
// of them changes it.
struct Settings
{
    Settings();

    int lightType = 0;
    int generalType = 0; // 0 LED, 1 laser, 2 Ce:YAG, 3 EEPROM LED, 4 scope input
    int mode = ModeOff;
    int triggerMode = 0; // 0 manual, 1 triggered, 2 gated
    EPROMLightType eepromLightType = EepromNone;
    int channelIndex = 0; // light channels count from 0, scope channels from 1
    int current = 0;      // mA
    int maxCurrent = 0;   // mA
    int wavelength = 0;   // nm, or K for EepromColourTemperature
    int maxPower = 0;     // mW
    bool isValid = false;
    bool ttlOutput = false;
    bool overdrive = false; // the whole maxCurrent may be used; else half of it
    bool isLowPower = false;
    int totalDurationInMs = 0;
    double samplingRate = 13513.0;
    PulseSettings pulse;
    QList<PulseSettings> sequences;

    // True when this setting is addressed to the channel of that index and type.
    bool isAddressedTo(int otherChannelIndex, int otherLightType) const
    {
        return channelIndex == otherChannelIndex && lightType == otherLightType;
    }
};

// Registers the records with Qt's meta-type system (they cross queued connections).
void registerLightSourceMetaTypes();
} // namespace nsLightSources

Q_DECLARE_METATYPE(nsLightSources::ChannelInfo)
Q_DECLARE_METATYPE(nsLightSources::PulseSettings)
Q_DECLARE_METATYPE(nsLightSources::Settings)
Q_DECLARE_METATYPE(nsLightSources::UpdateTypes)
Q_DECLARE_METATYPE(nsLightSources::EPROMLightType)
