/*
 * Turns a box's identification replies into device objects, wires their signals and answers
 * lookups over the resulting list. addConsoleDevice picks the class from the block type, makes the
 * connections particular to that kind, then the common ones, and appends the device last. While it
 * is being wired the new device is not in the list, so lookups made then find just the earlier
 * ones; this is how antennas and analog inputs get paired in either order of arrival. The typed
 * getters cast what the lookup by identifier finds.
 */
#include "consoledevices/AbstractConsoleModel.h"

#include <QCoreApplication>
#include <QDebug>

#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/OutputDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "consoledevices/TaVoDataUsbStreamReceiver.h"
#include "signals/SignalSettings.h"
#include "usb/DataUSBStreamReceiver.h"
#include "common/LogCategories.h"

AbstractConsoleModel::AbstractConsoleModel(const ConsoleGlobalSettings& globals, QObject* parent)
    : QObject(parent)
    , mGlobals(globals)
{
    registerConsoleDeviceMetaTypes();
}

AbstractConsoleModel::~AbstractConsoleModel() = default;

QSharedPointer<AbstractConsoleDevice> AbstractConsoleModel::addConsoleDevice(const QVector<quint8>& message)
{
    // Bytes 2 and 3 are read below, so a reply needs at least four bytes.
    if (message.size() < 4)
        return {};
    const int type = message.at(2);
    const int count = message.at(3);
    // A block without channels is no block; a device with no records would only confuse the
    // channel choice of the forms.
    if (count == 0)
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "a block of type" << type << "without channels: no device built";
        return {};
    }

    QSharedPointer<AbstractConsoleDevice> device;
    switch (type)
    {
    case AntennaBlock:
        // A console has two antennas; a third block would become a second "Antenna 2" whose
        // settings, commands and recordings could not be told from the first one's.
        if (getConsoleDevice(nsConsoleDevices::Antenna1) && getConsoleDevice(nsConsoleDevices::Antenna2))
        {
            qWarning() << "Console: a third antenna block (connector" << message.at(1)
                       << ") is more than the two antennas a console has; no device built";
            break;
        }
        // The first antenna block becomes Antenna1 and the next one Antenna2, going by what the
        // list already holds.
        device = QSharedPointer<TavoDevice>::create(count, getConsoleDevice(nsConsoleDevices::Antenna1)
                                                               ? nsConsoleDevices::Antenna2
                                                               : nsConsoleDevices::Antenna1,
                                                      mGlobals);
        break;
    case AnalogInBlock:
        // A count of 1 gives an HDMIDevice, which is built with 2 channels; larger counts up to
        // kMaxChannels give an AnalogInDevice with that many.
        if (count == 1)
            device = QSharedPointer<HDMIDevice>::create(2, mGlobals);
        else if (count <= AnalogInDevice::kMaxChannels)
            device = QSharedPointer<AnalogInDevice>::create(count, mGlobals);
        else
            qWarning() << "Console: an analog-input block of" << count << "channels is more than the"
                       << AnalogInDevice::kMaxChannels << "the acquisition can map; no device built";
        break;
    case DigitalIOBlock: device = QSharedPointer<DigitalIODevice>::create(count, mGlobals); break;
    case AnalogOutBlock: device = QSharedPointer<AnalogOutDevice>::create(count, mGlobals); break;
    case IntanBlock: device = QSharedPointer<IntanDevice>::create(count, mGlobals); break;
    default: break;
    }
    // Unknown types and refused blocks end here, before the append, so they take up no position in
    // the list.
    if (!device)
        return {};

    if (auto ain = qSharedPointerDynamicCast<AnalogInDevice>(device))
    {
        connect(ain.data(), &AnalogInDevice::flushReceived, this, &AbstractConsoleModel::flushReceived);
        connect(ain->getReceiver().data(), &DataUSBStreamReceiver::resetAllUSBMsg, this,
                &AbstractConsoleModel::resetAllUSBMsg, Qt::UniqueConnection);
        // Antennas announced before the analog inputs share their time base all the same.
        for (const auto& existing : getAntennaDevicesInList())
            connectAntennaToAnalogIn(existing, ain);
    }
    else if (auto antenna = qSharedPointerDynamicCast<TavoDevice>(device))
    {
        if (const auto receiver = antenna->getTavoReceiver())
        {
            connect(receiver.data(), &DataUSBStreamReceiver::resetAllUSBMsg, this, &AbstractConsoleModel::resetAllUSBMsg,
                    Qt::UniqueConnection);
            // The receiver's signal carries no device name, so the lambda keeps a copy. Passing
            // this as the context runs the lambda on the model's thread and ends the connection
            // with the model.
            const QString name = antenna->getName();
            connect(receiver.data(), &TaVoDataUsbStreamReceiver::startOffsetApplied, this,
                    [this, name](double offsetUs) { emit streamStartOffset(name, offsetUs); });
        }
        // The other half of the pairing: analog inputs announced earlier are found here, later
        // ones run the loop above.
        if (const auto ain = getAnalogInDevice())
            connectAntennaToAnalogIn(antenna, ain);
        connect(antenna.data(), &TavoDevice::sendFlushReceived, this, &AbstractConsoleModel::flushReceived);
        connect(antenna.data(), &TavoDevice::sendBatteryLevelToView, this, &AbstractConsoleModel::setBatteryValueAtIndex);
        connect(antenna.data(), &TavoDevice::sendSignalStrengthToView, this,
                &AbstractConsoleModel::setSignalStrengthValueAtIndexWhileAcquiring);
        connect(antenna.data(), &TavoDevice::sendUnpairCommand, this, &AbstractConsoleModel::sendUnpairCommand,
                Qt::UniqueConnection);
    }
    else if (auto intan = qSharedPointerDynamicCast<IntanDevice>(device))
    {
        connect(intan.data(), &IntanDevice::flushReceived, this, &AbstractConsoleModel::flushReceived);
    }

    AbstractConsoleDevice* d = device.data();
    if (const auto receiver = device->getReceiver())
    {
        const QString name = device->getName();
        connect(receiver.data(), &DataUSBStreamReceiver::packetsDropped, this,
                [this, name](quint64 count, const QString& reason) { emit streamPacketsDropped(name, count, reason); });
    }
    // These relays reach every device in the list, not just the one concerned; only the record,
    // data model or identifier in the signal tells which one is meant.
    connect(this, &AbstractConsoleModel::sendNewSignalSettingsToDevices, d, &AbstractConsoleDevice::onNewSettingsReceived);
    connect(d, &AbstractConsoleDevice::sendNewSignalSettingsToCreateChannelView, this,
            &AbstractConsoleModel::sendNewSignalSettingsToCreateChannelView);
    connect(this, &AbstractConsoleModel::sendDataModelToDevice, d, &AbstractConsoleDevice::addDataModel);
    connect(this, &AbstractConsoleModel::sendRemoveDataModelToDevice, d, &AbstractConsoleDevice::removeDataModel);
    connect(this, &AbstractConsoleModel::sendInvalidataSetting, d, &AbstractConsoleDevice::onInvalidateSettingReceived);

    // Puts the device on the application's thread even when the reply is handled on another one.
    // moveToThread must be called from the thread the device lives in, which is the one that has
    // just built it.
    if (QCoreApplication::instance())
        d->moveToThread(QCoreApplication::instance()->thread());
    mConsoleDevices.append(device);
    return device;
}

QSharedPointer<AbstractConsoleDevice> AbstractConsoleModel::getConsoleDevice(
    nsConsoleDevices::ConsoleDeviceIdentifier identifier) const
{
    // The first match in order of arrival wins, so a later device with the same identifier cannot
    // be reached this way.
    for (const auto& device : mConsoleDevices)
        if (device->getDeviceIdentifier() == identifier)
            return device;
    return {};
}

QSharedPointer<AnalogInDevice> AbstractConsoleModel::getAnalogInDevice() const
{
    return qSharedPointerDynamicCast<AnalogInDevice>(getConsoleDevice(nsConsoleDevices::AnalogIn));
}

QSharedPointer<DigitalIODevice> AbstractConsoleModel::getDigitalIODevice() const
{
    return qSharedPointerDynamicCast<DigitalIODevice>(getConsoleDevice(nsConsoleDevices::DigitalIO));
}

QSharedPointer<IntanDevice> AbstractConsoleModel::getIntanDevice() const
{
    // Null too when the first device with the Hdmi identifier is not an IntanDevice.
    return qSharedPointerDynamicCast<IntanDevice>(getConsoleDevice(nsConsoleDevices::Hdmi));
}

QList<QSharedPointer<TavoDevice>> AbstractConsoleModel::getAntennaDevices() const
{
    // Two entries in fixed order, Antenna1 then Antenna2. An entry is null when that antenna is
    // absent, so callers must test each one.
    return {qSharedPointerDynamicCast<TavoDevice>(getConsoleDevice(nsConsoleDevices::Antenna1)),
            qSharedPointerDynamicCast<TavoDevice>(getConsoleDevice(nsConsoleDevices::Antenna2))};
}

QSharedPointer<SignalSettings> AbstractConsoleModel::getSettingsForDeviceIdentifierAtIndex(
    nsConsoleDevices::ConsoleDeviceIdentifier identifier, int index) const
{
    const auto device = getConsoleDevice(identifier);
    // An absent device is treated as one with no records, so both cases end in the null result
    // below.
    const auto settings = device ? device->getSettingsList() : QList<QSharedPointer<SignalSettings>>();
    if (index < 0 || index >= settings.size())
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << " Problem: index >= settingsList.length()";
        return {};
    }
    return settings.at(index);
}

QList<QSharedPointer<SignalSettings>> AbstractConsoleModel::getValidSettings() const
{
    // Ordered by device, then by channel. The entries are the devices' own records, not copies, so
    // a change to one is seen by its device.
    QList<QSharedPointer<SignalSettings>> valid;
    for (const auto& device : mConsoleDevices)
        for (const auto& s : device->getSettingsList())
            if (s && s->isValid())
                valid.append(s);
    return valid;
}

QMap<int, bool> AbstractConsoleModel::getTriggerSources() const
{
    const auto digital = getDigitalIODevice();
    return digital ? digital->getTriggerSourceChannels() : QMap<int, bool>();
}

QList<QSharedPointer<TavoDevice>> AbstractConsoleModel::getAntennaDevicesInList() const
{
    QList<QSharedPointer<TavoDevice>> antennas;
    // Goes by class, not by identifier, and holds no nulls, unlike getAntennaDevices.
    for (const auto& device : mConsoleDevices)
        if (auto antenna = qSharedPointerDynamicCast<TavoDevice>(device))
            antennas.append(antenna);
    return antennas;
}

void AbstractConsoleModel::connectAntennaToAnalogIn(const QSharedPointer<TavoDevice>& antenna,
                                                    const QSharedPointer<AnalogInDevice>& analogIn)
{
    const auto antennaReceiver = antenna ? antenna->getTavoReceiver() : QSharedPointer<TaVoDataUsbStreamReceiver>();
    const auto analogInReceiver = analogIn ? analogIn->getReceiver() : QSharedPointer<DataUSBStreamReceiver>();
    if (!antennaReceiver || !analogInReceiver)
        return;
    // The headstage's first sample is placed after the analog inputs' first packet. Emitted on
    // the analog inputs' thread, taken on the antenna's: a queued hand-over.
    connect(analogInReceiver.data(), &DataUSBStreamReceiver::sendFirstFrameArrival, antennaReceiver.data(),
            &TaVoDataUsbStreamReceiver::setAnalogInFirstFrameArrival, Qt::UniqueConnection);
}

// The base does nothing. addConsoleDevice connects to this slot by its base name, but the call is
// virtual, so an override in a derived model is the one that runs.
void AbstractConsoleModel::setBatteryValueAtIndex(uchar, int)
{
}

void AbstractConsoleModel::onRequestConsoleDevicesReceived()
{
    // The signal takes the list by non-const reference, so a copy is sent: a receiver that alters
    // it leaves the model's list alone, though both point to the same devices.
    QList<QSharedPointer<AbstractConsoleDevice>> devices = mConsoleDevices;
    emit sendConsoleDevices(devices, getTriggerSources());
}
