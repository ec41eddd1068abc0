/*
 * Implements what the kinds of console device share: the channel index checks, storing a record at
 * its own index, and making setting pages. Pages come from one factory held for the whole program.
 * Both page helpers look it up on each call, so a factory installed late still serves devices
 * built before it. The base constructor leaves the settings list empty, and until it is filled
 * every channel index is refused.
 */
#include "consoledevices/AbstractConsoleDevice.h"

#include "consoledevices/ConnectorBlockTexts.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/SignalSettings.h"
#include "usb/DataModel.h"
#include "usb/DataUSBStreamReceiver.h"
#include "usb/UsbCommFrame.h"

namespace
{
// Only the address is kept and nothing here deletes the factory, so it must outlive its use by the
// devices.
ConsoleSettingWidgetFactory* sFactory = nullptr;
}

void ConsoleSettingWidgetFactory::install(ConsoleSettingWidgetFactory* factory)
{
    sFactory = factory;
}

ConsoleSettingWidgetFactory* ConsoleSettingWidgetFactory::installed()
{
    return sFactory;
}

void registerConsoleDeviceMetaTypes()
{
    qRegisterMetaType<QVector<QVector<QPointF>>>("QVector<QVector<QPointF>>");
    qRegisterMetaType<QSharedPointer<SignalSettings>>("QSharedPointer<SignalSettings>");
    qRegisterMetaType<QSharedPointer<DataModel>>("QSharedPointer<DataModel>");
    qRegisterMetaType<nsConsoleDevices::ConsoleDeviceIdentifier>("nsConsoleDevices::ConsoleDeviceIdentifier");
    registerUsbCommFrameMetaType();
}

AbstractConsoleDevice::AbstractConsoleDevice(int nbOfChannels, const ConsoleGlobalSettings& globals, QObject* parent)
    : QObject(parent)
    , mName(uninitializedDeviceName)
    , mNbOfChannels(qMax(0, nbOfChannels))
    , mGlobals(globals)
{
    registerConsoleDeviceMetaTypes();
    if (QtAwesome* awesome = getQtAwesome())
        mIcon = awesome->icon(0xF119, selectedIconOptions);
}

AbstractConsoleDevice::~AbstractConsoleDevice()
{
    mReceiver.reset();
    mSettingsList.clear();
}

QMap<int, bool> AbstractConsoleDevice::getAvailableChannels() const
{
    QMap<int, bool> channels;
    for (int i = 0; i < mSettingsList.size(); ++i)
    {
        const auto& s = mSettingsList.at(i);
        // A missing record counts as free, and the null test must come first because the other two
        // read the record.
        channels.insert(i, !s || s->isFakeSettings() || !s->isValid());
    }
    return channels;
}

bool AbstractConsoleDevice::isChannelIndexValid(int channelIndex) const
{
    // Measured against the list, not mNbOfChannels, so an index that passes can be used on the
    // list at once.
    return channelIndex >= 0 && channelIndex < mSettingsList.size();
}

QSharedPointer<AbstractSettingsWidget> AbstractConsoleDevice::makeNewSettingWidget(
    const QSharedPointer<SignalSettings>& fresh) const
{
    ConsoleSettingWidgetFactory* factory = ConsoleSettingWidgetFactory::installed();
    if (!factory)
        return {};
    return factory->createNewSettingWidget(*this, fresh);
}

AbstractSettingsWidget* AbstractConsoleDevice::makeEditSettingWidget(int channelIndex) const
{
    ConsoleSettingWidgetFactory* factory = ConsoleSettingWidgetFactory::installed();
    if (!factory || !isChannelIndexValid(channelIndex))
        return nullptr;
    return factory->createEditSettingWidget(*this, mSettingsList.at(channelIndex));
}

bool AbstractConsoleDevice::storeAtOwnIndex(const QSharedPointer<SignalSettings>& settings)
{
    // The record must not be null. It replaces the one at that index, and the list keeps its
    // length.
    const int idx = settings->getChannelIndex();
    if (!isChannelIndexValid(idx))
        return false;
    mSettingsList[idx] = settings;
    return true;
}
