/*
 * Fixes the contract between the controller and a driver generation: invokable methods for
 * requests, signals for results and outgoing datagrams, slots for incoming ones. A subclass
 * supplies the identification and the making of the microscope, and works on the same protected
 * encoder and microscope as this base. The encoder is null until initialize has run, and the
 * microscope until createMicroscope has.
 */
#pragma once

#include "driver/AbstractEthernetEncoder.h"
#include "driver/FrameTools.h"
#include "driver/Microscope.h"
#include "driver/VistrelExport.h"
#include "common/HandOver.h"
#include "image/Image.h"

#include <QObject>
#include <QSharedPointer>
#include <QTimer>

// The driver generation through which the controller works the microscope once its firmware
// version is known. Lives on a thread of its own; the controller reaches it only by invoking
// its meta-object methods by name.
class VISTREL_EXPORT AbstractEthernetDriver : public QObject
{
    Q_OBJECT

public:
    // The numbers are sent as the payload byte of command 197, so they must not be changed.
    enum TriggerOutMode { TriggerOutOnce = 0, TriggerOutEachFrame = 1 };
    Q_ENUM(TriggerOutMode)

    AbstractEthernetDriver(int major, int minor, quint8 startMode, QObject* parent = nullptr);
    ~AbstractEthernetDriver() override;

    Q_INVOKABLE virtual void readMicroscopeId() = 0;
    Q_INVOKABLE virtual bool getConnectionState() = 0;
    Q_INVOKABLE virtual void handleConnection() = 0;
    Q_INVOKABLE virtual void handleMicroscopeReady() = 0;
    Q_INVOKABLE virtual bool isMicroscopeReady();
    Q_INVOKABLE virtual void prepareForShutdown();
    Q_INVOKABLE virtual void setLedCurrent(double current);
    // Not invokable by name: DriverV1 calls it itself, from handleId, once an identity is
    // accepted.
    virtual void createMicroscope(QByteArray identity) = 0;

    Q_INVOKABLE bool isMicroscopeConnected();
    Q_INVOKABLE bool isMaskLoaded();
    Q_INVOKABLE virtual void toggleCapture(bool toggled);
    Q_INVOKABLE void setGain(double value, int sensorId);
    Q_INVOKABLE void setCameraFPS(double fps);
    // A count outside 0 to 65535 is held at the nearer end.
    Q_INVOKABLE void setExternalTrigger(bool value, int count);
    Q_INVOKABLE void setDestinationIpAddress(QByteArray array);
    Q_INVOKABLE void setTriggerOutMode(AbstractEthernetDriver::TriggerOutMode mode);
    Q_INVOKABLE bool isExternalTrigger();
    Q_INVOKABLE bool isCapturing();
    Q_INVOKABLE quint8 getNumberOfSensors();
    Q_INVOKABLE QByteArray getUid();
    Q_INVOKABLE bool isVorin();
    Q_INVOKABLE bool copyNewMaskFile(QString filename);
    Q_INVOKABLE bool isImageReady();
    Q_INVOKABLE QSharedPointer<Image> getImage();
    Q_INVOKABLE void clearBuffers();

    QSharedPointer<AbstractEthernetEncoder> encoder() const { return mEncoder; }
    QSharedPointer<Microscope> microscope() const { return mMicroscope; }
    int firmwareMajor() const { return mMajor; }
    int firmwareMinor() const { return mMinor; }
    // The caller's side of the blocking calls other threads make into this driver.
    const handOver::BlockingCalls& blockingCalls() const { return mBlockingCalls; }

signals:
    // Carries no state and may be emitted without a change, as copyNewMaskFile does; a receiver
    // has to query the driver.
    void connectionChanged();
    // True asks for the connection polling to run, false for it to stop; the timer meant here is
    // not a member of this class.
    void toggleConnectionTimer(bool toggled);
    void frameAvailable(QSharedPointer<Image> image);
    void sendDatagram(QByteArray datagram);
    void sendTrigDown();

public slots:
    // Creates the encoder, so an override has to call this version before it relies on one, as
    // DriverV1 does.
    virtual void initialize();
    virtual void handleId(QByteArray datagram) = 0;
    virtual void handleFrameDatagram(QByteArray datagram);
    void trigMessageReceived(QByteArray data);

protected:
    bool event(QEvent* event) override;
    void sendCommand(int command, quint8 value);
    void sendCommand(int command, const QByteArray& payload);
    void sendHostState(int value);
    // Lets the microscope take one identification request before the next: the thread's
    // events are processed meanwhile.
    void pauseWithEvents(int ms);
    void emitDefaultDeviceSelect();
    void dropMicroscope();

    // Null while no microscope is known. Test it at each use, since events handled during
    // pauseWithEvents can drop it.
    QSharedPointer<Microscope> mMicroscope;
    QSharedPointer<FrameTools> mFrameTools;
    QSharedPointer<AbstractEthernetEncoder> mEncoder;
    // Not created by this class; DriverV1 makes it in initialize, and the destructor here stops it
    // if it exists.
    QSharedPointer<QTimer> mNoResponseTimer;
    int mMajor;
    int mMinor;
    // Handed on to the microscope; DriverV1 requests the mask archive only when this is 0.
    quint8 mStartMode;

private:
    handOver::BlockingCalls mBlockingCalls;
};
