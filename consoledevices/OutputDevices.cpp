/*
 * Keeps the settings records of the digital and analog output blocks, where a shared base does the
 * bookkeeping and two kinds supply their texts, a fresh record and a type test. A kind's
 * constructor passes its Block to the base and then calls initDevice, which fills mSettingsList by
 * way of the kind's own newRecord. Later a settings record comes in through onNewSettingsReceived
 * and replaces the one at its index, and an invalidation puts a new placeholder back.
 */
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

OutputConsoleDevice::Block digitalIOBlock()
{
    return {digitalIODeviceName, QStringLiteral(":/images/images/difitalio-normal_Bleu.png"),
            QStringLiteral(":/images/images/difitalio-normal_Blanc.png"), nsConsoleDevices::DigitalIO};
}

OutputConsoleDevice::Block analogOutBlock()
{
    return {analogOutputDeviceName, QStringLiteral(":/images/images/AOut-Normal_bleu.png"),
            QStringLiteral(":/images/images/AOut-Normal_Blanc.png"), nsConsoleDevices::AnalogOut};
}

} // namespace

// ---- both kinds ------------------------------------------------------------------------------

OutputConsoleDevice::OutputConsoleDevice(int nbOfChannels, const ConsoleGlobalSettings& globals, const Block& block,
                                         QObject* parent)
    : AbstractConsoleDevice(nbOfChannels, globals, parent)
    , mBlock(block)
{
}

// Reaches the pure virtual newRecord through createDefaultSettings, so the base constructor cannot
// call it. It appends without emptying the list first: a second call would leave two records per
// channel.
void OutputConsoleDevice::initDevice()
{
    mName = mBlock.name;
    mIcon = twoStateIcon(mBlock.activeIcon, mBlock.selectedIcon);
    mDeviceIdentifier = mBlock.identifier;
    // A free channel's placeholder describes that channel, so its edit page shows the right one.
    for (int i = 0; i < mNbOfChannels; ++i) {
        mSettingsList.append(createDefaultSettings());
        mSettingsList.last()->setChannelIndex(i);
    }
}

// The channel index is left unset; callers that put the record in mSettingsList set it themselves.
QSharedPointer<SignalSettings> OutputConsoleDevice::createDefaultSettings() const
{
    const QSharedPointer<OutputSettings> s = newRecord();
    s->setTriggerSource(nsConsoleDevices::ListedManualTrigger);
    s->setTriggerSourceName(manualTriggerSourceName);
    return s;
}

QSharedPointer<AbstractSettingsWidget> OutputConsoleDevice::createNewSettingWidget()
{
    return makeNewSettingWidget(createDefaultSettings());
}

void OutputConsoleDevice::onNewSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    // The kind is tested first, so a null or foreign record never gets as far as being stored. No
    // view is requested for a record that was not stored.
    if (!isOwnKind(settings) || !storeAtOwnIndex(settings))
        return;
    if (settings->needToAddView())
        emit sendNewSignalSettingsToCreateChannelView(settings);
}

void OutputConsoleDevice::onInvalidateSettingReceived(int chIdx,
                                                      nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier)
{
    // Another block can have a channel with the same index, so the identifier must match as well.
    if (deviceIdentifier != mDeviceIdentifier || !isChannelIndexValid(chIdx))
        return;
    // A new object takes the slot instead of the old one being reset, so whoever still holds the
    // old record sees it unchanged.
    mSettingsList[chIdx] = createDefaultSettings();
    mSettingsList[chIdx]->setChannelIndex(chIdx);
}

// ---- digital I/O -----------------------------------------------------------------------------

DigitalIODevice::DigitalIODevice(int nbOfChannels, const ConsoleGlobalSettings& globals, QObject* parent)
    : OutputConsoleDevice(nbOfChannels, globals, digitalIOBlock(), parent)
{
    // From here virtual calls resolve to this class, so the placeholders are made by its
    // newRecord.
    initDevice();
}

QSharedPointer<OutputSettings> DigitalIODevice::newRecord() const
{
    // A free line is an input.
    auto s = QSharedPointer<TTLSettings>::create();
    s->setMode(nsConsoleDevices::InputMode);
    s->setModeName(QStringLiteral("Input"));
    s->setIsInput(true);
    return s;
}

// A null pointer also casts to null and is refused.
bool DigitalIODevice::isOwnKind(const QSharedPointer<SignalSettings>& settings) const
{
    return !qSharedPointerDynamicCast<TTLSettings>(settings).isNull();
}

QMap<int, bool> DigitalIODevice::getTriggerSourceChannels() const
{
    QMap<int, bool> sources;
    for (int i = 0; i < mSettingsList.size(); ++i)
        sources.insert(i, !mSettingsList.at(i)->isValid() || mSettingsList.at(i)->isInput());
    return sources;
}

// ---- analog outputs --------------------------------------------------------------------------

AnalogOutDevice::AnalogOutDevice(int nbOfChannels, const ConsoleGlobalSettings& globals, QObject* parent)
    : OutputConsoleDevice(nbOfChannels, globals, analogOutBlock(), parent)
{
    initDevice();
}

QSharedPointer<OutputSettings> AnalogOutDevice::newRecord() const
{
    return QSharedPointer<AOutSettings>::create();
}

// Tests the dynamic type, so a TTLSettings record or a null pointer gives false.
bool AnalogOutDevice::isOwnKind(const QSharedPointer<SignalSettings>& settings) const
{
    return !qSharedPointerDynamicCast<AOutSettings>(settings).isNull();
}
