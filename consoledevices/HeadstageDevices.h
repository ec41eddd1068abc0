#pragma once

#include <QList>
#include <QSharedPointer>

#include "consoledevices/StreamingDevices.h"

class DataPingPong;
class IntanFrameDecoder;
class TaVoDataUsbStreamReceiver;
class TavoUsbFrameDecoder;

// One antenna of the wireless-headstage receiver (identifier 4 or 5); each antenna carries one
// headstage. Its receiver decodes the antenna's stream on a worker thread into five series (LED
// current, four electrodes) that feed the antenna's data models; with LED spike removal on,
// every model after the first is blanked around the LED edges of the first model's series.
// Reports the headstage battery level and the link's signal strength, and asks for the
// headstage to be unpaired when its channel is deleted.
//
// Only the record at position 0 is used: it is the settings of the antenna's headstage.
class TavoDevice : public StreamingConsoleDevice
{
    Q_OBJECT

public:
    TavoDevice(int nbOfChannels, nsConsoleDevices::ConsoleDeviceIdentifier identifier,
               const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(), QObject* parent = nullptr);
    ~TavoDevice() override;

    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() override;
    AbstractSettingsWidget* createEditSettingWidget(int channelIndex) override;
    void resetAcquisition() override;
    // 0 for the first antenna, 1 for the second.
    int getAntennaIndex() const;

    QSharedPointer<TaVoDataUsbStreamReceiver> getTavoReceiver() const;
    QSharedPointer<TavoUsbFrameDecoder> getDecoder() const { return mDecoder; }

public slots:
    void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) override;
    void addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts) override;
    void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) override;

signals:
    void sendFlushReceived();
    void sendBatteryLevelToView(uchar battLevel, int channelIdx);
    void sendSignalStrengthToView(double signalStrength, int channelIdx);
    void sendUnpairCommand(nsConsoleDevices::ConsoleDeviceIdentifier id);

protected:
    void initDevice() override;

private slots:
    void onSendBatteryLevelToViewReceived(uchar battLevel);
    void onSignalStrengthUpdated(double signalStrength);

private:
    QSharedPointer<TavoUsbFrameDecoder> mDecoder;
};

// The Intan headstage on the HDMI-style port (identifier 1). Its receiver decodes the
// selected electrodes on a worker thread; data model i gets the i-th of the selected
// electrodes' buffer channels in ascending order (the order in which the console adds the
// headstage's models).
//
// The electrode selection and the rate go to the receiver's thread as queued calls, so they
// change between frames; the selection the batches are mapped with comes back the same way, so
// a batch is always mapped with the selection it was decoded with.
class IntanDevice : public StreamingConsoleDevice
{
    Q_OBJECT

public:
    explicit IntanDevice(int nbOfChannels, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                         QObject* parent = nullptr);
    ~IntanDevice() override;

    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() override;

    // Rebuilds the records for the channel count the box now reports (set beforehand).
    void resetChannelSettings();
    void setNbOfChannels(int count) { mNbOfChannels = qMax(0, count); }

    QSharedPointer<IntanFrameDecoder> getDecoder() const { return mDecoder; }
    // The selection the batches arriving now were decoded with.
    QList<int> getActiveElectrodes() const { return mActiveElectrodes; }

    // Buffer channels of the selected electrodes, ascending: model i takes entry i.
    static QList<int> bufferChannelOrder(const QList<int>& electrodes);

public slots:
    void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) override;
    void addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts) override;
    void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) override;

signals:
    void flushReceived();

protected:
    void initDevice() override;

private:
    QSharedPointer<IntanFrameDecoder> mDecoder;
    QList<int> mActiveElectrodes;
};
