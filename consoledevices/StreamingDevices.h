#pragma once

#include <functional>

#include <QMap>
#include <QSharedPointer>
#include <QThread>

#include "consoledevices/AbstractConsoleDevice.h"

class AcquisitionUSBFrameDecoder;
class AInSettings;
class DataPingPong;
class LockinSettings;

// The worker thread of a streaming device's receiver. The receiver is moved onto it; everything
// the device changes in the receiver or its decoder afterwards reaches that thread as a queued
// call, so a decode in progress is never torn. Stopping asks the thread to quit and waits for it
// to finish its current frame: the thread is never terminated, which could leave a lock or the
// heap half-updated.
class ReceiverThread
{
public:
    ReceiverThread() = default;
    ~ReceiverThread();
    ReceiverThread(const ReceiverThread&) = delete;
    ReceiverThread& operator=(const ReceiverThread&) = delete;

    void start(QObject* receiver);
    void stop();
    QThread* thread() const { return mThread.data(); }

private:
    QSharedPointer<QThread> mThread;
};

// A console block that streams: its receiver decodes the block's fast stream on a worker thread
// of the device, and the batches feed the data models of a ping-pong pair (the models this
// device is the source of). Each kind makes its receiver and decoder and starts the thread;
// its destructor stops the thread (stopReceiver) before its own members go, since the receiver
// holds them. Once the models hold more history than is kept, removeData asks for the oldest.
class StreamingConsoleDevice : public AbstractConsoleDevice
{
    Q_OBJECT

public:
    explicit StreamingConsoleDevice(int nbOfChannels, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                    QObject* parent = nullptr);
    ~StreamingConsoleDevice() override;

    virtual QList<QSharedPointer<DataModel>> getDataModels() const;
    QSharedPointer<DataPingPong> getDataPingPong() const { return mDataPingPong; }
    QThread* getThread() const { return mThread.thread(); }

    // The receiver starts over (on its thread, after its current work) and the ping-pong pair
    // swaps and empties; the models keep their points.
    void resetAcquisition() override;
    // The models of this device's identifier.
    bool isDataSourceFor(QSharedPointer<DataModel> dataModel) override;

public slots:
    void addDataModel(QSharedPointer<DataModel> dataModel) override;
    void removeDataModel(QSharedPointer<DataModel> dataModel) override;

signals:
    void removeData(int nbOfPtsToRemove);

protected:
    // Stops the worker thread (it finishes its current frame) and lets the receiver go.
    void stopReceiver();
    // How many of the first model's new points lie beyond the kept history (0 without models).
    int pointsBeyondKept() const;
    // Runs `call` on the receiver's thread, after whatever the receiver is doing now; nothing
    // without a receiver.
    void queueOnReceiver(std::function<void()> call) const;
    // Empties every data model of the pair as well.
    void clearDataModels();

    ReceiverThread mThread;
    QSharedPointer<DataPingPong> mDataPingPong;
};

// The analog input block of a console box (identifier 3). Its receiver decodes the block's fast
// stream on a worker thread; each batch reaches addNewDataPts on the GUI thread, where it feeds
// the data models, and the oldest samples are asked for (removeData) once the models hold more
// than 60 s of history.
class AnalogInDevice : public StreamingConsoleDevice
{
    Q_OBJECT

public:
    // The fixed buffer map of the receiver has room for this many analog inputs.
    static constexpr int kMaxChannels = 4;
    static constexpr double kVoltsPerCount = 5.0 / 32767.0;

    explicit AnalogInDevice(int nbOfChannels, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                            QObject* parent = nullptr);
    ~AnalogInDevice() override;

    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() override;
    void resetAcquisition() override;
    bool isDataSourceFor(QSharedPointer<DataModel> dataModel) override;

    QList<QSharedPointer<SignalSettings>> getValidSettings() const;
    QList<QSharedPointer<AInSettings>> getLockinChannels() const;
    QMap<int, QSharedPointer<LockinSettings>> getUsedLockins() const;

    QSharedPointer<AcquisitionUSBFrameDecoder> getDecoder() const { return mDecoder; }

public slots:
    void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) override;
    void addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts) override;
    void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) override;

signals:
    void flushReceived();
    void sendFirstPacketTimestamps(int timestamp);

protected:
    void initDevice() override;

private slots:
    void onFlushReceived();

private:
    void applyAcquisitionRate();
    void configureDecoder(const AInSettings& settings);
    void releaseLockinMasters(const AInSettings& settings);
    void shareLockinSettings(const AInSettings& settings);

    QSharedPointer<AcquisitionUSBFrameDecoder> mDecoder;
};

// The HDMI-style sensor port (identifier 1) with a plain sensor on it: two channels on a fast
// stream of their own (stream id 1). The console neither saves nor trims the port's traces, so
// the device keeps its models' history bounded itself: beyond the kept count plus the removal
// threshold it asks for removal (removeData) and drops the oldest points of its models.
class HDMIDevice : public StreamingConsoleDevice
{
    Q_OBJECT

public:
    static constexpr double kVoltsPerCount = 5.0 / 32767.0;

    explicit HDMIDevice(int nbOfChannels, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                        QObject* parent = nullptr);
    ~HDMIDevice() override;

    QSharedPointer<AbstractSettingsWidget> createNewSettingWidget() override;

public slots:
    void onNewSettingsReceived(QSharedPointer<SignalSettings> settings) override;
    void addNewDataPts(QVector<QVector<QPointF>> allChannelDataPts) override;
    void onInvalidateSettingReceived(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier) override;

signals:
    void flushReceived();

protected:
    void initDevice() override;

private:
    QSharedPointer<AcquisitionUSBFrameDecoder> mDecoder;
};
