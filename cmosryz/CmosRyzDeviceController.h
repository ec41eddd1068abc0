#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedPointer>
#include <QVector>

#include <functional>

#include "devices/AbstractDeviceController.h"
#include "devices/UsbProperties.h"
#include "pulsegen/ZEKADeviceDescription.h"

class CmosRyzController;
class UsbCommunicator;

// The camera-based photometry box: opens its USB link, creates the tab controller that holds
// the whole instrument, sends the tab's command frames to the box and hands the box's replies
// (17 triggering signal, 18 input samples) to it. Version and channel count come from the USB
// serial-number string; nothing is asked of the box.
class CmosRyzDeviceController : public AbstractDeviceController
{
    Q_OBJECT

public:
    // Makes the box's communicator and opens the box. The program's factory opens a libusb
    // communicator; tests put the scripted box in its place.
    using CommunicatorFactory =
        std::function<QSharedPointer<UsbCommunicator>(QExplicitlySharedDataPointer<UsbProperties> properties)>;
    static void setCommunicatorFactory(CommunicatorFactory factory);
    static QSharedPointer<UsbCommunicator> openLibUsbCommunicator(QExplicitlySharedDataPointer<UsbProperties> properties);

    // The rules of the box's serial-number string.
    static QString hardwareVersionOf(const QString& serial);
    static int channelCountOf(const QString& serial);

    CmosRyzDeviceController(QExplicitlySharedDataPointer<UsbProperties> properties, QObject* parent = nullptr);
    ~CmosRyzDeviceController() override;

    QString getHardwareVersion() override;
    QString getFirmwareVersion() override { return getHardwareVersion(); }
    int getNumberOfChannels() override;
    QList<QSharedPointer<AbstractChannelController>> getChannelControllers() override;
    void prepareForShutdown() override;
    QExplicitlySharedDataPointer<AbstractProperties> getProperties() override
    {
        return QExplicitlySharedDataPointer<AbstractProperties>(properties.data());
    }

    QSharedPointer<CmosRyzController> getController() const { return controller; }
    QSharedPointer<UsbCommunicator> getCommunicator() const { return communicator; }
    ZEKADeviceDescription getFirmwareInfo() const { return firmwareInfo; }

public slots:
    void SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2) override;
    void startAll() override;
    void stopAll(bool isClosing) override;

private slots:
    void handleInitialization() override;
    void handleInitialization(bool goToNextStep) override;
    void deviceConnectionEventHandler() override;
    void handleReceivedMessage(QVector<quint8> msg);

private:
    void initCommunicator();
    void createChannelController();
    QString serialNumber() const;

    QExplicitlySharedDataPointer<UsbProperties> properties;
    QSharedPointer<UsbCommunicator> communicator;
    QSharedPointer<CmosRyzController> controller;
    ZEKADeviceDescription firmwareInfo;
    bool initialized = false;
};
