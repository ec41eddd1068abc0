/*
 * Keeps one channel's setting in step with two sources: settings from forms or files, and reports
 * from the driver box. A setting that arrives through the slots passes the address check, then
 * withBoxLimits, and is stored in mSettings before it is announced for encoding. The box's limit
 * and head type are held outside mSettings, so replacing the setting cannot change them. Reports
 * are written straight into mSettings. After a head swap startNewHead has to run before the new
 * limit arrives, because setMaxCurrent otherwise just lowers the limit held. The free functions at
 * the end build a channel by type code and name a driver from its channels.
 */
#include "lightsource/LightSourceChannel.h"

#include <QSize>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "lightsource/LightSourceChannels.h"
#include "lightsource/LightSourceUSBEncoder.h"
#include "usb/BoxCodes.h"

namespace {
// The size the icon files are drawn at; giving it lets QIcon load them only when drawn,
// so that a channel can be built outside the GUI thread.
constexpr QSize kIconSize(64, 64);
} // namespace

// Stands outside the unnamed namespace above because Q_INIT_RESOURCE cannot be used inside a
// namespace.
static void initLightSourceResourcesOnce()
{
    // A function-local static is initialised once even if two threads build their first channel
    // together; later calls skip the lambda.
    static const bool done = [] {
        Q_INIT_RESOURCE(lightsource);
        return true;
    }();
    Q_UNUSED(done)
}

LightSourceChannel::LightSourceChannel(nsLightSources::ChannelInfo info, int numberOfChannels, QObject* parent)
    : QObject(parent), mNumberOfChannels(numberOfChannels)
{
    initLightSourceResourcesOnce();
    nsLightSources::registerLightSourceMetaTypes();
    mSettings.lightType = info.lightType;
    mSettings.channelIndex = info.channelIndex;
    mSettings.wavelength = info.wavelength;
    mSettings.maxPower = info.maxPower;
    // The identification's maximum current is the box's first report; without one (0) the
    // channel waits for its channel information and gets 0 mA until then.
    mSettings.maxCurrent = 0;
    if (info.maxCurrent > 0) {
        mBoxMaxCurrent = info.maxCurrent;
        mSettings.maxCurrent = info.maxCurrent;
        mHasBoxLimit = true;
    }
}

LightSourceChannel::~LightSourceChannel() = default;

LightSourceChannel::HeadReport LightSourceChannel::plausibleHead(int lightType, int channelIndex,
                                                               const HeadReport& reported, const HeadReport& kept,
                                                               QStringList* notes)
{
    // A type missing from the table gives 0 and leaves at once, so its wavelength and power go
    // unjudged too.
    const int fullScale = nsLightSources::lightTypeFullScale.value(lightType, 0);
    if (fullScale <= 0)
        return reported;
    // Indexes count from 0 but texts from 1: index 0 reads "Ch.1".
    const QString name = QStringLiteral("Ch.%1").arg(channelIndex + 1);
    auto note = [notes, &name](const QString& text) {
        if (notes)
            notes->append(name + QStringLiteral(": ") + text);
    };
    // Starts from the report and replaces single fields, so one damaged value does not cost the
    // other two.
    HeadReport taken = reported;
    // No head of the type takes more than its full scale: a higher report is a damaged one.
    if (reported.maxCurrent > fullScale) {
        taken.maxCurrent = fullScale;
        note(QStringLiteral("the box reported a limit of %1 mA, more than a type %2 head takes (%3 mA): not taken, "
                            "the lower limit holds")
                 .arg(reported.maxCurrent)
                 .arg(lightType)
                 .arg(fullScale));
    }
    // An EEPROM head may report a colour temperature in the wavelength field.
    const int highest = lightType == 8 ? nsLightSources::maxHeadColourTemperature : nsLightSources::maxHeadWavelength;
    // A wavelength of 0 means none was reported and passes without a note. Both bounds are
    // themselves accepted.
    if (reported.wavelength != 0 &&
        (reported.wavelength < nsLightSources::minHeadWavelength || reported.wavelength > highest)) {
        taken.wavelength = kept.wavelength;
        note(QStringLiteral("the box reported a wavelength of %1, outside %2-%3; %4 is shown")
                 .arg(reported.wavelength)
                 .arg(nsLightSources::minHeadWavelength)
                 .arg(highest)
                 .arg(kept.wavelength == 0 ? QStringLiteral("none") : QString::number(kept.wavelength)));
    }
    if (reported.maxPower < 0 || reported.maxPower > nsLightSources::maxHeadPower) {
        taken.maxPower = kept.maxPower;
        note(QStringLiteral("the box reported a power of %1 mW, more than %2 mW; %3 is shown")
                 .arg(reported.maxPower)
                 .arg(nsLightSources::maxHeadPower)
                 .arg(kept.maxPower == 0 ? QStringLiteral("none") : QStringLiteral("%1 mW").arg(kept.maxPower)));
    }
    return taken;
}

int LightSourceChannel::getGeneralType() const
{
    return mSettings.generalType;
}

// Stores the setting as given, without the address check or withBoxLimits; mBoxMaxCurrent keeps
// its value.
void LightSourceChannel::setSettings(nsLightSources::Settings settings)
{
    mSettings = settings;
}

void LightSourceChannel::setModeFromSettings(nsLightSources::Settings settings)
{
    mSettings.mode = settings.mode;
}

// Current, pulse type and mode change together, and the view alone is told: no encoding signal
// follows.
void LightSourceChannel::setDriverCurrent(int current)
{
    mSettings.current = current;
    mSettings.pulse.maxCurrent = current;
    mSettings.pulse.pulseType = nsLightSources::CwPulse;
    mSettings.mode = nsLightSources::ModeExternalControl;
    emit sendNewCurrentValueToView(mSettings);
}

// Scales linearly and drops the fraction. With a full scale of 1000 mA and a raw range of 4000,
// raw 1001 is 250.25 and returns 250. An unknown light type has full scale 0 and so returns 0 mA.
int LightSourceChannel::currentFromRaw(int raw) const
{
    int fullScale = mSettings.lightType == nsBoxCodes::lightsource::kYagHead ? nsLightSources::yagDriveFullScale
                                              : nsLightSources::lightTypeFullScale.value(mSettings.lightType, 0);
    // The low-power range replaces the type's own only when that is at least as large, so the flag
    // can never raise the result.
    if (mSettings.isLowPower && fullScale >= nsLightSources::lowPowerFullScale)
        fullScale = nsLightSources::lowPowerFullScale;
    const float product = float(fullScale) * float(raw);
    return int(double(product) / double(nsLightSources::rawFullScale));
}

// Writes both copies of the limit; mBoxMaxCurrent is the one that counts, since an incoming
// setting replaces mSettings. A negative value becomes 0. mHasBoxLimit is left to the caller:
// startNewHead clears it, setMaxCurrent sets it.
void LightSourceChannel::setBoxMaxCurrent(int maxCurrent)
{
    mBoxMaxCurrent = qMax(0, maxCurrent);
    mSettings.maxCurrent = mBoxMaxCurrent;
}

// Clearing the flag as well as the value lets the next setMaxCurrent take a limit above the old
// head's. The stored currents must go too: onModeReceivedFromDriver sends mSettings as it stands,
// so currents left here would reach the new head.
void LightSourceChannel::startNewHead()
{
    mHasBoxLimit = false;
    setBoxMaxCurrent(0);
    mSettings.current = 0;
    mSettings.pulse.current = 0;
    mSettings.pulse.maxCurrent = 0;
    for (auto& row : mSettings.sequences)
        row.current = 0;
    emit sendNewEEPROMStatusToView(mSettings);
}

// An identity of -1 stands for no report yet. The call also stores the identity, so a swap is
// announced once: reports 5, 5, 7, 7 give false, false, true, false. The limits are not reset
// here; the caller has to do that on true.
bool LightSourceChannel::isNewHead(qint64 headIdentity)
{
    const bool changed = mHeadIdentity >= 0 && headIdentity != mHeadIdentity;
    mHeadIdentity = headIdentity;
    return changed;
}

// Works on its own copy and leaves the channel untouched, so it can also be asked what would
// happen to a setting. With `changes` null the same cuts are made without texts.
nsLightSources::Settings LightSourceChannel::withBoxLimits(nsLightSources::Settings settings,
                                                           QStringList* changes) const
{
    // A scope input drives no current.
    if (getGeneralType() == 4)
        return settings;
    const QString name = QStringLiteral("Ch.%1").arg(mSettings.channelIndex + 1);
    const QString why = mHasBoxLimit ? QStringLiteral("the box's limit for this channel")
                                     : QStringLiteral("waiting for the box to report this channel's limit");
    auto report = [&](const QString& text) {
        if (changes)
            changes->append(name + QStringLiteral(", ") + text);
    };
    // What the head takes is the box's to say, never a file's or a form's.
    settings.maxCurrent = mBoxMaxCurrent;
    settings.eepromLightType = mBoxEepromLightType;
    // Judged by the head type the box reported, not by the one that came with the setting, which
    // has just been overwritten.
    const bool noOverdrive = mBoxEepromLightType == nsLightSources::EepromHalfCurrent ||
                             mBoxEepromLightType == nsLightSources::EepromYCable;
    if (settings.overdrive && noOverdrive) {
        settings.overdrive = false;
        report(QStringLiteral("overdrive: this head takes none; switched off"));
    }
    // Only the EEPROM LED head has a low-power range; elsewhere the flag would rescale the
    // current field to 200 mA while the box still reads it on the head's full scale.
    if (settings.isLowPower && settings.lightType != 8) {
        settings.isLowPower = false;
        report(QStringLiteral("low power: this head has no low-power range; switched off"));
    }
    // Computed after the maximum current, head type, overdrive and low-power flag have been
    // settled; taken earlier, the limit could rest on a range the head does not have.
    const int limit = LightSourceUSBEncoder::currentLimit(settings);
    // With a limit of 500 mA, 700 becomes 500 with one text, while 500 passes silently. The
    // variable is changed after the report, which still needs the value asked.
    auto cut = [&](int& current, const QString& what) {
        if (current <= limit)
            return;
        report(QStringLiteral("%1: %2 mA asked, %3 mA sent (%4)").arg(what).arg(current).arg(limit).arg(why));
        current = limit;
    };
    cut(settings.current, QStringLiteral("current"));
    cut(settings.pulse.current, QStringLiteral("square train current"));
    for (int i = 0; i < settings.sequences.size(); ++i) {
        if (settings.sequences.at(i).current > limit)
            cut(settings.sequences[i].current, QStringLiteral("complex row %1 current").arg(i + 1));
    }
    // General types 0 and 3 are the LED kinds. This step comes after the cuts, so the rows it
    // compares with half the maximum are already within the limit.
    const bool isLed = getGeneralType() == 0 || getGeneralType() == 3;
    if (isLed && settings.overdrive)
        keepOverdrivePulsed(settings, report);
    return settings;
}

void LightSourceChannel::keepOverdrivePulsed(nsLightSources::Settings& settings,
                                             const std::function<void(const QString&)>& report) const
{
    // An overdriven LED survives its current only in pulses: above half its maximum it may
    // never be lit for more than half of any period, whatever form or file asked it.
    const QString why = QStringLiteral("an overdriven LED may only pulse");
    // Once changed to External TTL the setting meets neither sequence check below, so nothing
    // further is altered.
    if (settings.mode == nsLightSources::ModeContinuousWave) {
        settings.mode = nsLightSources::ModeExternalTtl;
        settings.triggerMode = 2; // gated, as the form sets External TTL
        settings.pulse.pulseType = nsLightSources::CwPulse;
        report(QStringLiteral("overdrive: %1; Continuous Wave changed to External TTL").arg(why));
    }
    // Shortens the on time and keeps the period: 7 ms on in 10 ms becomes 5 ms. The duty cycle is
    // set along with it so that the two fields still agree.
    auto halfPeriod = [&](nsLightSources::PulseSettings& p, const QString& what) {
        const double most = p.periodInMs * 0.5;
        if (!(p.timeOnInMs > most))
            return;
        report(QStringLiteral("%1: %2 ms on in %3 ms asked, %4 ms sent (%5)")
                   .arg(what)
                   .arg(p.timeOnInMs)
                   .arg(p.periodInMs)
                   .arg(most)
                   .arg(why));
        p.timeOnInMs = most;
        p.dutyCycle = 50.0;
    };
    // The square train is held to half its period whatever its current; the exemption for low
    // currents applies to complex rows alone.
    if (settings.mode == nsLightSources::ModeSquareSequence)
        halfPeriod(settings.pulse, QStringLiteral("square train"));
    if (settings.mode != nsLightSources::ModeComplexSequence)
        return;
    // With a box limit of 1000 mA a row at 500 may stay lit, while one at 501 has to pulse.
    // Integer division rounds an odd limit down, so 1001 also gives 500.
    const int half = mBoxMaxCurrent / 2;
    for (int i = 0; i < settings.sequences.size(); ++i) {
        nsLightSources::PulseSettings& row = settings.sequences[i];
        if (row.current <= half)
            continue;
        const QString what = QStringLiteral("complex row %1").arg(i + 1);
        // Relies on the pulsed types having consecutive values from SquarePulse to RampDownPulse.
        // A type outside that range counts as unpulsed and has its current cut instead of its on
        // time.
        const bool pulses = row.pulseType >= nsLightSources::SquarePulse && row.pulseType <= nsLightSources::RampDownPulse;
        if (pulses) {
            halfPeriod(row, what);
        } else {
            report(QStringLiteral("%1: %2 mA without pulses asked, %3 mA sent (%4)")
                       .arg(what)
                       .arg(row.current)
                       .arg(half)
                       .arg(why));
            row.current = half;
        }
    }
}

// The limited setting is stored before the texts go out, so a slot that calls getSettings in
// response sees the values that hold.
void LightSourceChannel::takeSetting(const nsLightSources::Settings& settings)
{
    QStringList changes;
    mSettings = withBoxLimits(settings, &changes);
    for (const auto& text : qAsConst(changes))
        emit settingLimited(text);
}

bool LightSourceChannel::isAddressedToMe(const nsLightSources::Settings& settings) const
{
    return settings.isAddressedTo(mSettings.channelIndex, mSettings.lightType);
}

void LightSourceChannel::onNewSettingReceived(nsLightSources::Settings settings)
{
    if (!isAddressedToMe(settings))
        return;
    takeSetting(settings);
    // An invalid setting is kept from the view but is still encoded below.
    if (mSettings.isValid)
        emit sendNewSettingToView(mSettings);
    emit sendNewSettingForEncoding(mSettings, nsLightSources::FullUpdate);
}

// Nothing but the address is read from the setting; the channel's own setting is switched off
// through reinitialize.
void LightSourceChannel::onInvalidSettingReceived(nsLightSources::Settings settings)
{
    if (isAddressedToMe(settings))
        reinitialize();
}

// Differs from onNewSettingReceived in that the view is not told and the caller's update type is
// passed on in place of FullUpdate.
void LightSourceChannel::onUpdatedSettingReceived(nsLightSources::Settings settings,
                                                  nsLightSources::UpdateTypes updateType)
{
    if (!isAddressedToMe(settings))
        return;
    takeSetting(settings);
    emit sendNewSettingForEncoding(mSettings, updateType);
}

// A report that switches low power on is still read on the old range: at a full scale of 2000 mA,
// raw 400 of 4000 gives 200 mA, and the new flag counts from the next report.
void LightSourceChannel::onCurrentReceivedFromDriver(int current, bool isLowPower)
{
    // The report is read on the range the box was in before it (the flag as it stood).
    const int mA = currentFromRaw(current);
    mSettings.current = mA;
    mSettings.pulse.current = mA;
    // Only the EEPROM LED head has a low-power range.
    mSettings.isLowPower = mSettings.lightType == 8 ? isLowPower : false;
    emit sendNewCurrentValueToView(mSettings);
}

// Reports of 1000, 1200 and 800 leave limits of 1000, 1000 and 800, and a stored current of 900
// drops to 800 with the last. The flag is needed because the limit starts at 0: by value alone,
// the first report would look like a rise and be dropped. A report that is not taken emits
// nothing.
void LightSourceChannel::setMaxCurrent(int maxI)
{
    maxI = qMax(0, maxI);
    // The head's own limit and the channel's both hold: whichever the box reports lower wins,
    // in whatever order the replies come.
    if (mHasBoxLimit && maxI >= mBoxMaxCurrent)
        return;
    mHasBoxLimit = true;
    setBoxMaxCurrent(maxI);
    if (maxI < mSettings.current) {
        mSettings.current = maxI;
        mSettings.pulse.maxCurrent = maxI;
    }
    emit sendNewEEPROMStatusToView(mSettings);
}

void LightSourceChannel::setWavelength(int wavelength)
{
    mSettings.wavelength = wavelength;
}

void LightSourceChannel::setMaxPower(int maxPower)
{
    mSettings.maxPower = maxPower;
}

// The separate copy is what withBoxLimits writes over incoming settings. Overdrive can be switched
// off here but never on, so a later change to another head type does not bring it back.
void LightSourceChannel::setEPROMLightType(nsLightSources::EPROMLightType type)
{
    mBoxEepromLightType = type;
    mSettings.eepromLightType = type;
    if (type == nsLightSources::EepromHalfCurrent || type == nsLightSources::EepromYCable)
        mSettings.overdrive = false;
    emit sendNewEEPROMStatusToView(mSettings);
}

// Currents, pulses and sequences keep their values; validity, mode and trigger are reset. The view
// gets no signal from here.
void LightSourceChannel::reinitialize()
{
    mSettings.isValid = false;
    mSettings.mode = nsLightSources::ModeOff;
    mSettings.triggerMode = 0;
    emit sendNewSettingForEncoding(mSettings, nsLightSources::FullUpdate);
}

// Each mode report clears overdrive, and any mode but off makes the setting valid. Modes not
// listed in the switch, off among them, leave pulse and trigger as they were.
void LightSourceChannel::onModeReceivedFromDriver(int mode)
{
    mSettings.mode = mode;
    mSettings.overdrive = false;
    mSettings.isValid = mode != nsLightSources::ModeOff;
    switch (mode) {
    case nsLightSources::ModeContinuousWave:
    case nsLightSources::ModeExternalTtl:
    case nsLightSources::ModeExternalAnalog:
        mSettings.pulse.pulseType = nsLightSources::CwPulse;
        mSettings.pulse.timeOnInMs = 0.0;
        mSettings.pulse.startingDelayInMs = 0;
        // External control gates the output; continuous wave is started by hand.
        mSettings.triggerMode = mode == nsLightSources::ModeContinuousWave ? 0 : 2;
        break;
    case nsLightSources::ModeSquareSequence:
    case nsLightSources::ModeComplexSequence:
        mSettings.pulse.pulseType = nsLightSources::SquarePulse;
        mSettings.triggerMode = 0;
        break;
    default:
        break;
    }
    emit sendNewModeToView(mSettings);
    emit sendNewSettingForEncoding(mSettings, nsLightSources::FullUpdate);
}

void LightSourceChannel::onDriverVersionReceivedFromDriver(int major, int minor, int sminor)
{
    Q_UNUSED(major)
    Q_UNUSED(minor)
    Q_UNUSED(sminor)
}

// Starts from an empty icon so that a second call replaces the pixmaps and does not add to them.
void LightSourceChannel::setIconFiles(const QString& active, const QString& selected)
{
    mIcon = QIcon();
    mIcon.addFile(active, kIconSize, QIcon::Active, QIcon::Off);
    mIcon.addFile(selected, kIconSize, QIcon::Selected, QIcon::Off);
}

// A light type missing from the table maps to 0 and becomes an LED channel through the default
// case. The shared pointer owns the channel, so it must not be given a QObject parent that would
// delete it as well.
QSharedPointer<LightSourceChannel> createLightSourceChannel(const nsLightSources::ChannelInfo& info,
                                                            int numberOfChannels)
{
    switch (nsLightSources::lightTypeToGeneralType.value(info.lightType, 0)) {
    case 1:
        return QSharedPointer<LightSourceChannel>(new LaserChannel(info, numberOfChannels));
    case 2:
        return QSharedPointer<LightSourceChannel>(new YAGChannel(info, numberOfChannels));
    case 3:
        return QSharedPointer<LightSourceChannel>(new LEDEEPROMChannel(info, numberOfChannels));
    case 4:
        return QSharedPointer<LightSourceChannel>(new ScopeChannel(info, numberOfChannels));
    default:
        return QSharedPointer<LightSourceChannel>(new LEDChannel(info, numberOfChannels));
    }
}

// Collects the kinds first, so the order of the channels does not matter. Ce:YAG ranks first, then
// laser, LED and scope: Ce:YAG with both laser and LED gets the Ce:YAG and laser name, and laser
// with LED is named as laser. Null entries are skipped.
QString lightSourceDriverName(const QList<QSharedPointer<LightSourceChannel>>& channels)
{
    bool hasYag = false;
    bool hasLaser = false;
    bool hasLed = false;
    bool hasScope = false;
    for (const auto& channel : channels) {
        if (!channel)
            continue;
        switch (channel->getGeneralType()) {
        case 0:
        case 3:
            hasLed = true;
            break;
        case 1:
            hasLaser = true;
            break;
        case 2:
            hasYag = true;
            break;
        case 4:
            hasScope = true;
            break;
        default:
            break;
        }
    }
    if (hasYag) {
        if (hasLaser)
            return lightSourceDriverNames::yagAndLaser;
        return hasLed ? lightSourceDriverNames::yagAndLed : lightSourceDriverNames::yag;
    }
    if (hasLaser)
        return lightSourceDriverNames::laser;
    if (hasLed)
        return lightSourceDriverNames::led;
    if (hasScope)
        return lightSourceTypeNames::scope;
    return QString();
}
