#pragma once

#include "driver/AbstractEthernetDriver.h"
#include "driver/EthernetCommunicator.h"
#include "driver/EthernetEncoderV1.h"
#include "driver/IMicroscopeDriverController.h"
#include "driver/VistrelExport.h"

#include <QObject>
#include <QSharedPointer>
#include <QThread>
#include <QTimer>

// The one object through which the host drives the microscope. Lives on the host's thread
// (which must run an event loop); the UDP link and the driver generation run on threads of
// their own and are reached only by invocations by name.
class VISTREL_EXPORT EthernetDriverController : public QObject, public IMicroscopeDriverController
{
    Q_OBJECT
    Q_INTERFACES(IMicroscopeDriverController)

public:
    explicit EthernetDriverController(QObject* parent = nullptr);
    ~EthernetDriverController() override;

    void toggleCapture(bool on) override;
    void setLedCurrent(double percent) override;
    void setGain(double value, int sensorId) override;
    void setExposure(double ms) override;
    void setExternalTrigger(bool enabled, int count) override;
    void setTriggerOutMode(bool eachFrame) override;
    void setDestinationIpAddress(QByteArray address) override;
    bool isMicroscopeConnected() override;
    bool isDriverConnected() override;
    bool isMicroscopeReady() override;
    bool isCapturing() override;
    bool isImageAvailable() override;
    QSharedPointer<Image> getImage() override;
    QByteArray getUid() override;
    int getLensMinimum() override;
    int getLensMaximum() override;
    int getLensInitialPosition() override;
    void setLensValueFromMicrons(double microns) override;

    void start(quint8 startMode);
    QString firmwareVersionText() const;
    quint8 numberOfSensors();
    bool isVorin();
    bool isMaskFileLoaded();
    // Puts the given archive in place of the microscope's mask file; true when it was
    // copied and loaded.
    bool loadNewMaskFile(QString path);

    // For tests and diagnostics.
    AbstractEthernetDriver* driver() const { return mDriver; }
    EthernetCommunicator* communicator() const { return mCommunicator; }
    bool isConnectionTimerActive() const { return mConnectionTimer && mConnectionTimer->isActive(); }
    int retryCount() const { return mRetryCount; }

signals:
    void connectionChanged() override;
    void trigFallingEdgeReceived() override;
    void trigUpEdgeReceived() override;
    void canMessageReceived(QByteArray datagram) override;
    void frameAvailable(QSharedPointer<IImage> image) override;

public slots:
    void sendCanCmdViaEthernet(QByteArray msg);
    void sendCanConfigViaEthernet(QByteArray msg);
    void toggleConnectionTimerState(bool state);

private slots:
    void sendDatagram(QByteArray datagram);
    void tryConnection();
    void handleRegisterDatagram(QByteArray datagram);
    void handleOtherDatagram(QByteArray datagram);
    void trigMessageReceived(QByteArray data);
    void relayFrame(QSharedPointer<Image> image);

private:
    void initializeDriverFromVersion(int major, int minor);
    void stopDriver();
    Microscope::LensParams lensParams();
    // Invokes a method of the driver by name; a failed call is a fault of this library and
    // is logged.
    template <typename... Args>
    bool invokeDriver(const char* method, Qt::ConnectionType type, Args... args);

    AbstractEthernetDriver* mDriver = nullptr;
    EthernetCommunicator* mCommunicator = nullptr;
    QSharedPointer<QThread> mCommunicatorThread;
    QSharedPointer<QThread> mDriverThread;
    quint8 mStartMode = 0;
    bool mAnswered = false;
    int mRetryCount = 0;
    QSharedPointer<EthernetEncoderV1> mEncoder;
    int mFirmwareMajor = 0;
    int mFirmwareMinor = 0;
    QSharedPointer<QTimer> mConnectionTimer;
};
