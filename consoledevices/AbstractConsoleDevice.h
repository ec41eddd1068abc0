#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "common/HasAccessToQtAwesome.h"
#include "signals/ConsoleGlobalSettings.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/SignalSettings.h"
#include "usb/DataModel.h"

class AbstractConsoleDevice;
class AbstractSettingsWidget;
class DataUSBStreamReceiver;

// Builds the setting pages of the console devices. The pages are widgets of a higher layer than
// the devices, so the program installs one factory at start-up; without one a device offers no
// page (null).
class ConsoleSettingWidgetFactory
{
public:
    virtual ~ConsoleSettingWidgetFactory() = default;
    // A page on a new default record of the device's kind.
    virtual QSharedPointer<AbstractSettingsWidget> createNewSettingWidget(const AbstractConsoleDevice& device,
                                                                          const QSharedPointer<SignalSettings>& settings) = 0;
    // A page, in edit mode, on the device's record of a channel; the caller owns it.
    virtual AbstractSettingsWidget* createEditSettingWidget(const AbstractConsoleDevice& device,
                                                            const QSharedPointer<SignalSettings>& settings) = 0;

    static void install(ConsoleSettingWidgetFactory* factory);
    static ConsoleSettingWidgetFactory* installed();
};

// One block of connectors of a console box, as the box announces it: its per-channel settings
// records (the position in the list is the channel index), its name and icon, and for the kinds
// that stream, the receiver that turns the block's fast stream into timed points.
//
// Lives on the GUI thread; only a streaming kind's receiver lives on a worker thread of the
// device. Channel indices from records, edit requests and invalidations are checked against the
// list: an index outside it is ignored.
class AbstractConsoleDevice : public QObject, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // `globals` are the acquisition records of the device's console (a device built apart from
    // a console has records of its own).
    explicit AbstractConsoleDevice(int nbOfChannels, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                   QObject* parent = nullptr);
    ~AbstractConsoleDevice() override;

    QString getName() const { return mName; }
    QIcon getIcon() const { return mIcon; }
    nsConsoleDevices::ConsoleDeviceIdentifier getDeviceIdentifier() const { return mDeviceIdentifier; }
    int getNbOfChannels() const { return mNbOfChannels; }
    // The acquisition rate and trigger records of the device's console.
    const ConsoleGlobalSettings& globalSettings() const { return mGlobals; }
    QList<QSharedPointer<SignalSettings>> getSettingsList() const { return mSettingsList; }
    QSharedPointer<DataUSBStreamReceiver> getReceiver() const { return mReceiver; }

    // Channel index -> free (its record is fake or not valid).
    QMap<int, bool> getAvailableChannels() const;
    bool isChannelIndexValid(int channelIndex) const;

    virtual QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() = 0;
    // The page, in edit mode, of the channel's record.
    virtual AbstractSettingsWidget* createEditSettingWidget(int channelIndex)
    {
        return makeEditSettingWidget(channelIndex);
    }
    virtual void resetAcquisition() = 0;
    virtual bool isDataSourceFor(QSharedPointer<DataModel> dataModel) = 0;

public slots:
    virtual void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) = 0;
    virtual void addDataModel(QSharedPointer<DataModel> dataModel) = 0;
    virtual void removeDataModel(QSharedPointer<DataModel> dataModel) = 0;
    virtual void addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts) = 0;
    virtual void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) = 0;

signals:
    void sendNewSignalSettingsToCreateChannelView(QSharedPointer<SignalSettings> settings);

protected:
    virtual void initDevice() = 0;

    // The page of the installed factory for a new default record or the record at an index.
    QSharedPointer<AbstractSettingsWidget> makeNewSettingWidget(const QSharedPointer<SignalSettings>& fresh) const;
    AbstractSettingsWidget* makeEditSettingWidget(int channelIndex) const;
    // Stores a record at its own channel index; false (nothing stored) when the index is outside.
    bool storeAtOwnIndex(const QSharedPointer<SignalSettings>& settings);

    QIcon mIcon;
    QString mName;
    nsConsoleDevices::ConsoleDeviceIdentifier mDeviceIdentifier = nsConsoleDevices::Uninitialized;
    int mNbOfChannels = 0;
    QList<QSharedPointer<SignalSettings>> mSettingsList;
    QSharedPointer<DataUSBStreamReceiver> mReceiver;
    ConsoleGlobalSettings mGlobals;
};

// Registers the types that cross the devices' queued connections.
void registerConsoleDeviceMetaTypes();
