#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedPointer>
#include <QVector>

#include <functional>

#include "devices/AbstractDeviceController.h"
#include "devices/UsbProperties.h"
#include "pulsegen/ZEKADeviceDescription.h"

class UsbCommunicator;
class ZEKAController;

// One connected pulse-generator box: opens its USB link, reads model and firmware from the
// serial-number string (warning about old firmware), creates the tab controller and routes the
// box's trigger (17) and input-sample (18) messages to it.
class ZEKADeviceController : public AbstractDeviceController
{
    Q_OBJECT

public:
    // Makes the box's communicator and opens the box. The program's factory opens a libusb
    // communicator; tests put the scripted box in its place.
    using CommunicatorFactory =
        std::function<QSharedPointer<UsbCommunicator>(QExplicitlySharedDataPointer<UsbProperties> properties)>;
    static void setCommunicatorFactory(CommunicatorFactory factory);
    static QSharedPointer<UsbCommunicator> openLibUsbCommunicator(QExplicitlySharedDataPointer<UsbProperties> properties);

    // Setting of the server from which the firmware of the box can be downloaded.
    static QString firmwareServerSettingKey();
    static QString firmwareDownloadLink();

    ZEKADeviceController(QExplicitlySharedDataPointer<UsbProperties> properties, QObject* parent = nullptr);
    ~ZEKADeviceController() override;

    QString getHardwareVersion() override;
    QString getFirmwareVersion() override { return getHardwareVersion(); }
    int getNumberOfChannels() override;
    QList<QSharedPointer<AbstractChannelController>> getChannelControllers() override;
    void prepareForShutdown() override;
    QExplicitlySharedDataPointer<AbstractProperties> getProperties() override
    {
        return QExplicitlySharedDataPointer<AbstractProperties>(properties.data());
    }

    ZEKADeviceDescription getDeviceDescription() const { return deviceDescription; }
    QSharedPointer<ZEKAController> getChannelController() const { return channelController; }
    QSharedPointer<UsbCommunicator> getCommunicator() const { return communicator; }
    // Identification of a serial-number string (the rules of the box's string).
    static QString hardwareVersionOf(const QString& serial);
    static int channelCountOf(const QString& serial);
    // Kind and warning for a channel count and firmware text.
    static ZEKADeviceDescription describe(int channelCount, const QString& firmware, bool* warn);
    // A firmware text the box's frame layout and tick rate can be read from: major.minor,
    // both whole numbers.
    static bool isReadableFirmware(const QString& firmware);

public slots:
    void SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2) override;
    void startAll() override;
    void stopAll(bool isClosing) override;
    void handleInitialization() override;
    void handleInitialization(bool goToNextStep) override;
    void deviceConnectionEventHandler() override;
    void handleReceivedMessage(QVector<quint8> msg);

private:
    void createCommunicator();
    // Sends Stop All to a box that is still open; the communicator then sends it before it closes.
    void stopBoxBeforeClosing();
    bool checkFirmwareVersion();
    void createChannelController();
    void showUnsupportedFirmwareWarning();
    void showUnreadableFirmwareWarning(const QString& firmware);
    QString serialNumber() const;

    QExplicitlySharedDataPointer<UsbProperties> properties;
    QSharedPointer<UsbCommunicator> communicator;
    QSharedPointer<ZEKAController> channelController;
    ZEKADeviceDescription deviceDescription;
    bool initialized = false;
};
