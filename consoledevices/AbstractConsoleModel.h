#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QVector>

#include "signals/ConsoleDeviceTypes.h"
#include "signals/ConsoleGlobalSettings.h"
#include "signals/SignalSettings.h"
#include "usb/BoxCodes.h"
#include "usb/DataModel.h"

class AbstractConsoleDevice;
class AnalogInDevice;
class DigitalIODevice;
class IntanDevice;
class TavoDevice;

// The devices of one console box, built from the box's channel-identification replies. A
// device's position in the list is the channel index of its fast stream. The model answers the
// console's lookups and relays the devices' signals to the console and the window's requests
// to the devices. Lives on the GUI thread.
class AbstractConsoleModel : public QObject
{
    Q_OBJECT

public:
    // Type codes of the identification reply.
    // The console's block kinds as its box reports them.
    enum BlockType
    {
        AntennaBlock = nsBoxCodes::console::kAntennaBlock,
        AnalogInBlock = nsBoxCodes::console::kAnalogInBlock,
        DigitalIOBlock = nsBoxCodes::console::kDigitalBlock,
        AnalogOutBlock = nsBoxCodes::console::kAnalogOutBlock,
        IntanBlock = nsBoxCodes::console::kIntanBlock
    };

    // Every device built gets the console's acquisition records, `globals` (a model built apart
    // from a console has records of its own).
    explicit AbstractConsoleModel(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                  QObject* parent = nullptr);
    ~AbstractConsoleModel() override;

    virtual QList<QSharedPointer<DataModel>> getDataModels() = 0;
    virtual QList<QSharedPointer<DataModel>> getDataModelsForDevice(nsConsoleDevices::ConsoleDeviceIdentifier identifier) = 0;

    // Builds the device a reply announces (byte 2 the block type, byte 3 its channel count).
    // Replies too short, with no channel, or with more analog inputs than the receiver can map
    // build nothing. Returns the new device, or null.
    QSharedPointer<AbstractConsoleDevice> addConsoleDevice(const QVector<quint8>& message);

    const ConsoleGlobalSettings& globalSettings() const { return mGlobals; }
    QList<QSharedPointer<AbstractConsoleDevice>> getConsoleDevices() const { return mConsoleDevices; }
    QSharedPointer<AbstractConsoleDevice> getConsoleDevice(nsConsoleDevices::ConsoleDeviceIdentifier identifier) const;
    QSharedPointer<AnalogInDevice> getAnalogInDevice() const;
    QSharedPointer<DigitalIODevice> getDigitalIODevice() const;
    QSharedPointer<IntanDevice> getIntanDevice() const;
    QList<QSharedPointer<TavoDevice>> getAntennaDevices() const;
    QSharedPointer<SignalSettings> getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::ConsoleDeviceIdentifier identifier,
                                                                         int index) const;
    QList<QSharedPointer<SignalSettings>> getValidSettings() const;
    QMap<int, bool> getTriggerSources() const;

public slots:
    virtual void setBatteryValueAtIndex(uchar value, int index);
    void onRequestConsoleDevicesReceived();

signals:
    void sendConsoleDevices(QList<QSharedPointer<AbstractConsoleDevice>>& devices, QMap<int, bool> triggerSources);
    void sendNewSignalSettingsToDevices(QSharedPointer<SignalSettings> signal);
    void sendNewSignalSettingsToCreateChannelView(QSharedPointer<SignalSettings> signal);
    void sendInvalidataSetting(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier);
    void resetAllUSBMsg();
    void sendDataModelToDevice(QSharedPointer<DataModel> dataModel);
    void sendRemoveDataModelToDevice(QSharedPointer<DataModel> dataModel);
    void flushReceived();
    void setSignalStrengthValueAtIndexWhileAcquiring(double value, int index);
    void sendUnpairCommand(nsConsoleDevices::ConsoleDeviceIdentifier id);
    // A device's receiver dropped damaged packets: how many since the acquisition began, and
    // why the first was.
    void streamPacketsDropped(const QString& deviceName, quint64 count, const QString& firstReason);
    // A headstage's first sample was placed this far after the console's time 0 (µs).
    void streamStartOffset(const QString& deviceName, double offsetUs);

protected:
    QList<QSharedPointer<AbstractConsoleDevice>> mConsoleDevices;

private:
    ConsoleGlobalSettings mGlobals;

    // Every antenna in the list (a third antenna reply gives a second device of identifier 5).
    QList<QSharedPointer<TavoDevice>> getAntennaDevicesInList() const;
    void connectAntennaToAnalogIn(const QSharedPointer<TavoDevice>& antenna,
                                  const QSharedPointer<AnalogInDevice>& analogIn);
};
