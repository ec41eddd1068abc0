#include "lightsource/LightSourceChannel.h"

#include <QSize>

#include "common/Constants.h"
#include "lightsource/LightSourceChannels.h"

namespace {
// The size the icon files are drawn at; giving it lets QIcon load them only when drawn,
// so that a channel can be built outside the GUI thread.
constexpr QSize kIconSize(64, 64);
} // namespace

static void initLightSourceResourcesOnce()
{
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
    mSettings.maxCurrent = info.maxCurrent;
    mSettings.wavelength = info.wavelength;
    mSettings.maxPower = info.maxPower;
}

LightSourceChannel::~LightSourceChannel() = default;

int LightSourceChannel::getGeneralType() const
{
    return mSettings.generalType;
}

void LightSourceChannel::setSettings(nsLightSources::Settings settings)
{
    mSettings = settings;
}

void LightSourceChannel::setModeFromSettings(nsLightSources::Settings settings)
{
    mSettings.mode = settings.mode;
}

void LightSourceChannel::setDriverCurrent(int current)
{
    mSettings.current = current;
    mSettings.pulse.maxCurrent = current;
    mSettings.pulse.pulseType = nsLightSources::CwPulse;
    mSettings.mode = nsLightSources::ModeExternalControl;
    emit sendNewCurrentValueToView(mSettings);
}

int LightSourceChannel::currentFromRaw(int raw) const
{
    int fullScale = mSettings.lightType == 19 ? nsLightSources::yagDriveFullScale
                                              : nsLightSources::lightTypeFullScale.value(mSettings.lightType, 0);
    if (mSettings.isLowPower && fullScale >= nsLightSources::lowPowerFullScale)
        fullScale = nsLightSources::lowPowerFullScale;
    const float product = float(fullScale) * float(raw);
    return int(double(product) / double(nsLightSources::rawFullScale));
}

bool LightSourceChannel::isAddressedToMe(const nsLightSources::Settings& settings) const
{
    return settings.isAddressedTo(mSettings.channelIndex, mSettings.lightType);
}

void LightSourceChannel::onNewSettingReceived(nsLightSources::Settings settings)
{
    if (!isAddressedToMe(settings))
        return;
    mSettings = settings;
    if (mSettings.isValid)
        emit sendNewSettingToView(mSettings);
    emit sendNewSettingForEncoding(mSettings, nsLightSources::FullUpdate);
}

void LightSourceChannel::onInvalidSettingReceived(nsLightSources::Settings settings)
{
    if (isAddressedToMe(settings))
        reinitialize();
}

void LightSourceChannel::onUpdatedSettingReceived(nsLightSources::Settings settings,
                                                  nsLightSources::UpdateTypes updateType)
{
    if (!isAddressedToMe(settings))
        return;
    mSettings = settings;
    emit sendNewSettingForEncoding(mSettings, updateType);
}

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

void LightSourceChannel::setMaxCurrent(int maxI)
{
    mSettings.maxCurrent = maxI;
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

void LightSourceChannel::setEPROMLightType(nsLightSources::EPROMLightType type)
{
    mSettings.eepromLightType = type;
    emit sendNewEEPROMStatusToView(mSettings);
}

void LightSourceChannel::reinitialize()
{
    mSettings.isValid = false;
    mSettings.mode = nsLightSources::ModeOff;
    mSettings.triggerMode = 0;
    emit sendNewSettingForEncoding(mSettings, nsLightSources::FullUpdate);
}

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

void LightSourceChannel::setIconFiles(const QString& active, const QString& selected)
{
    mIcon = QIcon();
    mIcon.addFile(active, kIconSize, QIcon::Active, QIcon::Off);
    mIcon.addFile(selected, kIconSize, QIcon::Selected, QIcon::Off);
}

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
