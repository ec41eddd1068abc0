/*
 * Gives each channel kind its names, icons, default settings and its answers to the modes and
 * driver versions the box reports. The constructors write the defaults into mSettings, the state
 * shared with the base class, and the text methods build their strings from it at each call, so a
 * changed limit or wavelength shows the next time a text is asked for. For lasers and Ce:YAG
 * sources a reported mode first updates mSettings and then leaves through two signals, which
 * LightSourceController passes on to the view and to the USB encoder. The LED kinds add no mode
 * handling of their own, and scope inputs ignore modes.
 */
#include "lightsource/LightSourceChannels.h"

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "usb/BoxCodes.h"

namespace {
// The leading colon makes these Qt resource paths, so the names must match the resource entries
// exactly, letter case included.
const QString ledActiveIcon = QStringLiteral(":/images/images/LED_bleu.png");
const QString ledSelectedIcon = QStringLiteral(":/images/images/LED_blanc.png");
const QString laserActiveIcon = QStringLiteral(":/images/images/Laser2_bleu.png");
const QString laserSelectedIcon = QStringLiteral(":/images/images/Laser2_blanc.png");
const QString yagActiveIcon = QStringLiteral(":/images/images/YAG2_bleu.png");
const QString yagSelectedIcon = QStringLiteral(":/images/images/YAG2_blanc.png");
const QString scopeActiveIcon = QStringLiteral(":/images/images/AIn-Normal_Bleu.png");
const QString scopeSelectedIcon = QStringLiteral(":/images/images/AIn-Normal_Blanc.png");
const QString yCableDescription = QStringLiteral("Y Cable (Splitter)");
const QString scopeChannelLabel = QStringLiteral("Scope Channel");

// Chained arg() calls fill the lowest-numbered marker first, so the type name goes in before the
// current.
QString shortDescription(const QString& typeName, int maxCurrent)
{
    return nsLightSources::channelDescriptionFormat.arg(typeName).arg(maxCurrent);
}

// The reaction of lasers and Ce:YAG sources to a continuous mode: a level without delay.
void makeContinuous(nsLightSources::PulseSettings& pulse)
{
    pulse.pulseType = nsLightSources::CwPulse;
    pulse.timeOnInMs = 0.0;
    pulse.startingDelayInMs = 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
LEDChannel::LEDChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent)
    : LightSourceChannel(info, numberOfChannels, parent)
{
    // The number tells the kinds apart: 0 here, 1 for lasers, 2 for Ce:YAG, 3 for EEPROM LEDs,
    // while a scope input answers 4 through its own getGeneralType(). The controller tests for 4
    // to keep scope inputs out of its information queries and channel count.
    mSettings.generalType = 0;
    mSettings.overdrive = false;
    // The head takes what the box reported, never more: the type's full scale only bounds
    // the raw current field.
    mSettings.pulse.maxCurrent = mSettings.maxCurrent;
    setIconFiles(ledActiveIcon, ledSelectedIcon);
}

QString LEDChannel::getLightTypeName() const
{
    return lightSourceTypeNames::led;
}

QString LEDChannel::getDescription() const
{
    return shortDescription(getLightTypeName(), mSettings.maxCurrent);
}

QString LEDChannel::getChannelLabel() const
{
    // A wavelength of 0 counts as not known and gives the short text; 470 with a limit of 1000
    // gives "(470 nm / 1000 mA)" after the type name.
    if (mSettings.wavelength != 0)
        return QStringLiteral("%1 (%2 nm / %3 mA)")
            .arg(getLightTypeName())
            .arg(mSettings.wavelength)
            .arg(mSettings.maxCurrent);
    return shortDescription(getLightTypeName(), mSettings.maxCurrent);
}

// ---------------------------------------------------------------------------------------------
LaserChannel::LaserChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent)
    : LightSourceChannel(info, numberOfChannels, parent)
{
    mSettings.generalType = 1;
    mSettings.overdrive = true;
    setIconFiles(laserActiveIcon, laserSelectedIcon);
}

QString LaserChannel::getLightTypeName() const
{
    return lightSourceTypeNames::laser;
}

QString LaserChannel::getDescription() const
{
    return shortDescription(getLightTypeName(), mSettings.maxCurrent);
}

QString LaserChannel::getChannelLabel() const
{
    if (mSettings.wavelength != 0)
        return QStringLiteral("%1 (%2 nm / %3 mW / %4 mA)")
            .arg(getLightTypeName())
            .arg(mSettings.wavelength)
            .arg(mSettings.maxPower)
            .arg(mSettings.maxCurrent);
    return shortDescription(getLightTypeName(), mSettings.maxCurrent);
}

// The encoding signal can send messages back to the box. The controller drops the mode command of
// an arming mode from them unless the channel is started and starts are allowed, so a mode report
// alone does not light the laser.
void LaserChannel::onModeReceivedFromDriver(int mode)
{
    mSettings.mode = mode;
    // Set again here, so overdrive holds after a mode report whatever the setting carried before.
    mSettings.overdrive = true;
    mSettings.isValid = mode != nsLightSources::ModeOff;
    // Leaving continuous wave brings back only the pulse type; the on time and delay stay at zero
    // until another setting replaces them.
    if (mode == nsLightSources::ModeContinuousWave)
        makeContinuous(mSettings.pulse);
    else
        mSettings.pulse.pulseType = nsLightSources::SquarePulse;
    emit sendNewModeToView(mSettings);
    emit sendNewSettingForEncoding(mSettings, nsLightSources::FullUpdate);
}

// ---------------------------------------------------------------------------------------------
YAGChannel::YAGChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent)
    : LightSourceChannel(info, numberOfChannels, parent)
{
    mSettings.generalType = 2;
    mSettings.overdrive = true;
    setIconFiles(yagActiveIcon, yagSelectedIcon);
}

QString YAGChannel::getLightTypeName() const
{
    return lightSourceTypeNames::yag;
}

QString YAGChannel::getDescription() const
{
    return shortDescription(getLightTypeName(), mSettings.maxCurrent);
}

QString YAGChannel::getChannelLabel() const
{
    QString label = shortDescription(getLightTypeName(), mSettings.maxCurrent);
    // A version text of "4.2" appends " V4.2". The controller passes an empty text when the
    // reported major number is 0.
    if (!mVersionText.isEmpty())
        label += QStringLiteral(" V") + mVersionText;
    return label;
}

void YAGChannel::onModeReceivedFromDriver(int mode)
{
    mSettings.mode = mode;
    mSettings.isValid = mode != nsLightSources::ModeOff;
    // Unlike the laser, the pulse becomes continuous for every reported mode, off included.
    makeContinuous(mSettings.pulse);
    emit sendNewModeToView(mSettings);
    emit sendNewSettingForEncoding(mSettings, nsLightSources::FullUpdate);
}

void YAGChannel::onDriverVersionReceivedFromDriver(int major, int minor, int sminor)
{
    Q_UNUSED(minor)
    Q_UNUSED(sminor)
    // From version 4 on the driver runs the source as type 19, on another scale: what was
    // reported for the old type no longer says what the head takes, so the limit starts again
    // from the box's next report (the controller asks for it).
    if (major >= 4 && mSettings.lightType != nsBoxCodes::lightsource::kYagHead) {
        mSettings.lightType = nsBoxCodes::lightsource::kYagHead;
        startNewHead();
    }
}

// ---------------------------------------------------------------------------------------------
LEDEEPROMChannel::LEDEEPROMChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent)
    : LightSourceChannel(info, numberOfChannels, parent)
{
    mSettings.generalType = 3;
    mSettings.overdrive = false;
    setIconFiles(ledActiveIcon, ledSelectedIcon);
}

QString LEDEEPROMChannel::getLightTypeName() const
{
    return lightSourceTypeNames::led;
}

QString LEDEEPROMChannel::getDescription() const
{
    switch (mSettings.eepromLightType) {
    case nsLightSources::EepromYCable:
        return yCableDescription;
    case nsLightSources::EepromHalfCurrent:
        // Only the text is halved, by integer division (1001 shows as 500); the setting keeps the
        // full value.
        return shortDescription(getLightTypeName(), mSettings.maxCurrent / 2);
    default:
        return shortDescription(getLightTypeName(), mSettings.maxCurrent);
    }
}

QString LEDEEPROMChannel::getChannelLabel() const
{
    if (mSettings.eepromLightType == nsLightSources::EepromYCable)
        return yCableDescription;
    if (mSettings.wavelength == 0)
        return shortDescription(getLightTypeName(), mSettings.maxCurrent);
    // For colour temperature heads the wavelength field holds kelvin, so 5000 reads "5000 K". Both
    // formats have the same three markers, which lets one arg() chain serve either.
    const QString format = mSettings.eepromLightType == nsLightSources::EepromColourTemperature
                               ? QStringLiteral("%1 (%2 K / %3 mA)")
                               : QStringLiteral("%1 (%2 nm / %3 mA)");
    return format.arg(getLightTypeName()).arg(mSettings.wavelength).arg(mSettings.maxCurrent);
}

// ---------------------------------------------------------------------------------------------
ScopeChannel::ScopeChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent)
    : LightSourceChannel(info, numberOfChannels, parent), mDriverChannelNumber(info.channelIndex)
{
    mSettings.isValid = true;
    // With 4 light channels, driver input 5 becomes 1 and input 8 becomes 4; mDriverChannelNumber
    // keeps the original number.
    mSettings.channelIndex = info.channelIndex - numberOfChannels;
    setIconFiles(scopeActiveIcon, scopeSelectedIcon);
}

QString ScopeChannel::getLightTypeName() const
{
    return lightSourceTypeNames::scope;
}

QString ScopeChannel::getDescription() const
{
    return shortDescription(getLightTypeName(), mSettings.maxCurrent);
}

QString ScopeChannel::getChannelLabel() const
{
    return scopeChannelLabel;
}

// The controller picks the channel by the reply's index alone, so a mode reply can land on a scope
// input; this override then changes nothing and emits nothing.
void ScopeChannel::onModeReceivedFromDriver(int mode)
{
    // A scope input has no output mode to take.
    Q_UNUSED(mode)
}
