#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <qcustomplot.h>

#include "pulsegen/ZEKADataModel.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"

// The state of one connected pulse generator: a settings record and an input buffer per
// channel and the device's global settings. Lives in the GUI thread; its receivers may call
// back into it while it emits, so it walks snapshots of its lists.
//
// Records whose channel or trigger source lie outside the box's channels are ignored (logged):
// they never reach the lists, the view or the encoder.
class ZEKAModel : public QObject
{
    Q_OBJECT

public:
    explicit ZEKAModel(ZEKADeviceDescription description, QObject* parent = nullptr);

    ZEKADeviceDescription getDeviceDescription() const { return deviceDescription; }
    QList<QSharedPointer<ZEKASettings>> getSettingsList() const { return settingsList; }
    QSharedPointer<ZEKAGlobalSettings> getGlobalSettings() const { return globalSettings; }
    QList<QSharedPointer<ZEKADataModel>> getDataModels() const { return dataModels; }
    QString getDeviceName() const { return deviceName; }
    int channelCount() const { return settingsList.size(); }
    void clearAllInputData();

signals:
    void sendAvailableSettings(QList<QSharedPointer<ZEKASettings>> settingsList,
                               QSharedPointer<ZEKAGlobalSettings> getGlobalSettings);
    void sendGlobalSettingsToView(QSharedPointer<ZEKAGlobalSettings> getGlobalSettings);
    void sendUpdateAvailableSettings(QList<QSharedPointer<ZEKASettings>> settingsList);
    void sendUpdateZEKASettingsWidgetViewAfterApply();
    void sendNewSettingsToView(QSharedPointer<ZEKASettings> settings);
    void sendNewSettingsToEncoder(QSharedPointer<ZEKASettings> settings);
    void sendApplySettingsToView(QSharedPointer<ZEKASettings> settings);
    void sendDeleteChannelWidget(int channelIndex);
    void setNewChannelForDataModel(int channelIndex, nsZEKA::Mode mode, QString name);
    void setGraphDataContainer(int channelIndex, QSharedPointer<QCPGraphDataContainer> dataContainer);

public slots:
    void onAskForAvailableSettingsReceived();
    void onAskForGlobalSettingsReceived();
    void onNewSettingsReceived(QSharedPointer<ZEKASettings> settings, bool isEditing);
    void onDeleteSettingsReceived(int channelIdx);
    void onDeleteInputDataReceived(int channelIdx);
    void onNewGlobalSettingsReceived(QSharedPointer<ZEKAGlobalSettings> getGlobalSettings, bool isEditing);
    void onApplySettingsReceived(QSharedPointer<ZEKASettings> settings);

private:
    bool acceptable(const QSharedPointer<ZEKASettings>& settings, const char* what) const;
    bool triggerInputNeeded(const ZEKASettings& settings) const;
    void makeInputChannel(int channel);
    // Makes the channel's trigger source an input channel and announces it, where it is not one.
    void makeTriggerInput(const ZEKASettings& settings);
    void announceChannel(int channel, nsZEKA::Mode mode);
    void handleGlobalTriggerChange();

    QList<QSharedPointer<ZEKADataModel>> dataModels;
    ZEKADeviceDescription deviceDescription;
    QList<QSharedPointer<ZEKASettings>> settingsList;
    QSharedPointer<ZEKAGlobalSettings> globalSettings;
    QSharedPointer<ZEKAGlobalSettings> previousGlobalSettings;
    QString deviceName;
};

// Registers the pulse generator's record types for queued connections.
void registerZEKAMetaTypes();
