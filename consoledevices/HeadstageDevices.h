#pragma once

#include "consoledevices/AbstractConsoleDevice.h"

class DataPingPong;

// One antenna of the wireless-headstage receiver (identifier 4 or 5). For now it holds its
// records and data models and relays the signals the console model connects; its stream decoding
// comes with the headstage decoders.
class TavoDevice : public AbstractConsoleDevice
{
    Q_OBJECT

public:
    TavoDevice(int nbOfChannels, nsConsoleDevices::ConsoleDeviceIdentifier identifier, QObject* parent = nullptr);
    ~TavoDevice() override;

    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() override;
    AbstractSettingsWidget* createEditSettingWidget(int channelIndex) override;
    void resetAcquisition() override;
    bool isDataSourceFor(QSharedPointer<DataModel> dataModel) override;
    virtual QList<QSharedPointer<DataModel>> getDataModels() const;
    // 0 for the first antenna, 1 for the second.
    int getAntennaIndex() const;

public slots:
    void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) override;
    void addDataModel(QSharedPointer<DataModel> dataModel) override;
    void removeDataModel(QSharedPointer<DataModel> dataModel) override;
    void addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts) override;
    void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) override;

signals:
    void removeData(int nbOfPtsToRemove);
    void sendFlushReceived();
    void sendBatteryLevelToView(uchar battLevel, int channelIdx);
    void sendSignalStrengthToView(double signalStrength, int channelIdx);
    void sendUnpairCommand(nsConsoleDevices::ConsoleDeviceIdentifier id);

protected:
    void initDevice() override;

private:
    QSharedPointer<DataPingPong> mDataPingPong;
};

// The Intan headstage on the HDMI-style port (identifier 1). For now it holds its records and
// data models; its stream decoding comes with the headstage decoders.
class IntanDevice : public AbstractConsoleDevice
{
    Q_OBJECT

public:
    explicit IntanDevice(int nbOfChannels, QObject* parent = nullptr);
    ~IntanDevice() override;

    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() override;
    AbstractSettingsWidget* createEditSettingWidget(int channelIndex) override;
    void resetAcquisition() override;
    bool isDataSourceFor(QSharedPointer<DataModel> dataModel) override;
    virtual QList<QSharedPointer<DataModel>> getDataModels() const;

public slots:
    void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) override;
    void addDataModel(QSharedPointer<DataModel> dataModel) override;
    void removeDataModel(QSharedPointer<DataModel> dataModel) override;
    void addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts) override;
    void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) override;

signals:
    void removeData(int nbOfPtsToRemove);
    void flushReceived();

protected:
    void initDevice() override;

private:
    QSharedPointer<DataPingPong> mDataPingPong;
};
