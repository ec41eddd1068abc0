#include "consoledevices/OutputDevices.h"

#include "consoledevices/ConnectorBlockTexts.h"
#include "common/constants/SignalConstants.h"
#include "consoledevices/ConsoleUSBEncoder.h"
#include "signals/AOutSettings.h"
#include "signals/TTLSettings.h"

namespace
{
QIcon twoStateIcon(const QString& active, const QString& selected)
{
    QIcon icon;
    icon.addPixmap(QPixmap(active), QIcon::Active, QIcon::Off);
    icon.addPixmap(QPixmap(selected), QIcon::Selected, QIcon::Off);
    return icon;
}

} // namespace

// ---- digital I/O -----------------------------------------------------------------------------

DigitalIODevice::DigitalIODevice(int nbOfChannels, const ConsoleGlobalSettings& globals, QObject* parent)
    : AbstractConsoleDevice(nbOfChannels, globals, parent)
{
    initDevice();
}

void DigitalIODevice::initDevice()
{
    mName = digitalIODeviceName;
    mIcon = twoStateIcon(QStringLiteral(":/images/images/difitalio-normal_Bleu.png"),
                         QStringLiteral(":/images/images/difitalio-normal_Blanc.png"));
    mDeviceIdentifier = nsConsoleDevices::DigitalIO;
    // A free channel's placeholder describes that channel, so its edit page shows the right one.
    for (int i = 0; i < mNbOfChannels; ++i) {
        mSettingsList.append(createDefaultSettings());
        mSettingsList.last()->setChannelIndex(i);
    }
}

QSharedPointer<TTLSettings> DigitalIODevice::createDefaultSettings()
{
    auto s = QSharedPointer<TTLSettings>::create();
    s->setTriggerSource(nsConsoleDevices::ListedManualTrigger);
    s->setTriggerSourceName(manualTriggerSourceName);
    s->setMode(nsConsoleDevices::InputMode);
    s->setModeName(QStringLiteral("Input"));
    s->setIsInput(true);
    return s;
}

QSharedPointer<AbstractSettingsWidget> DigitalIODevice::createNewSettingWidget()
{
    return makeNewSettingWidget(createDefaultSettings());
}

AbstractSettingsWidget* DigitalIODevice::createEditSettingWidget(int channelIndex)
{
    return makeEditSettingWidget(channelIndex);
}

QMap<int, bool> DigitalIODevice::getTriggerSourceChannels() const
{
    QMap<int, bool> sources;
    for (int i = 0; i < mSettingsList.size(); ++i)
        sources.insert(i, !mSettingsList.at(i)->isValid() || mSettingsList.at(i)->isInput());
    return sources;
}

void DigitalIODevice::onNewSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!qSharedPointerDynamicCast<TTLSettings>(settings) || !storeAtOwnIndex(settings))
        return;
    if (settings->needToAddView())
        emit sendNewSignalSettingsToCreateChannelView(settings);
}

void DigitalIODevice::onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier)
{
    if (deviceIdentifier != mDeviceIdentifier || !isChannelIndexValid(chIdx))
        return;
    mSettingsList[chIdx] = createDefaultSettings();
    mSettingsList[chIdx]->setChannelIndex(chIdx);
}

// ---- analog outputs --------------------------------------------------------------------------

AnalogOutDevice::AnalogOutDevice(int nbOfChannels, const ConsoleGlobalSettings& globals, QObject* parent)
    : AbstractConsoleDevice(nbOfChannels, globals, parent)
{
    initDevice();
}

void AnalogOutDevice::initDevice()
{
    mName = analogOutputDeviceName;
    mIcon = twoStateIcon(QStringLiteral(":/images/images/AOut-Normal_bleu.png"),
                         QStringLiteral(":/images/images/AOut-Normal_Blanc.png"));
    mDeviceIdentifier = nsConsoleDevices::AnalogOut;
    // A free channel's placeholder describes that channel, so its edit page shows the right one.
    for (int i = 0; i < mNbOfChannels; ++i) {
        mSettingsList.append(createDefaultSettings());
        mSettingsList.last()->setChannelIndex(i);
    }
}

QSharedPointer<AOutSettings> AnalogOutDevice::createDefaultSettings()
{
    auto s = QSharedPointer<AOutSettings>::create();
    s->setTriggerSource(nsConsoleDevices::ListedManualTrigger);
    s->setTriggerSourceName(manualTriggerSourceName);
    return s;
}

QSharedPointer<AbstractSettingsWidget> AnalogOutDevice::createNewSettingWidget()
{
    return makeNewSettingWidget(createDefaultSettings());
}

AbstractSettingsWidget* AnalogOutDevice::createEditSettingWidget(int channelIndex)
{
    return makeEditSettingWidget(channelIndex);
}

void AnalogOutDevice::onNewSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!qSharedPointerDynamicCast<AOutSettings>(settings) || !storeAtOwnIndex(settings))
        return;
    if (settings->needToAddView())
        emit sendNewSignalSettingsToCreateChannelView(settings);
}

void AnalogOutDevice::onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier)
{
    if (deviceIdentifier != mDeviceIdentifier || !isChannelIndexValid(chIdx))
        return;
    mSettingsList[chIdx] = createDefaultSettings();
    mSettingsList[chIdx]->setChannelIndex(chIdx);
}
