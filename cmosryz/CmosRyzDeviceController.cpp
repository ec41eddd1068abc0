/*
 * Ties one USB box to its tab controller. The constructor only schedules the set-up; when the
 * timer fires, the communicator is opened, the firmware details are filled in and the tab
 * controller is built from them and connected, in that order because each step uses the earlier
 * ones. From then on, messages from the box go to the controller by their first byte, and the
 * controller's encoded messages go straight to the communicator. Both pointers are null before
 * set-up, and the communicator stays null if none could be opened, so methods test them before
 * use.
 */
#include "cmosryz/CmosRyzDeviceController.h"

#include <QRegularExpression>
#include <QTimer>

#include "cmosryz/CmosRyzController.h"
#include "pulsegen/ZEKADeviceController.h"
#include "demo/DemoUsbCommunicator.h"
#include "usb/UsbCommunicator.h"
#include "usb/BoxCodes.h"

namespace {
const QString readyStatus = QStringLiteral("NQLX ready");
const QString connectedStatus = QStringLiteral("NQLX connected !");
const QString disconnectedStatus = QStringLiteral("NQLX disconnected !");
constexpr int initializationDelayMs = 30;
constexpr quint8 triggeringMessage = 17;

CmosRyzDeviceController::CommunicatorFactory& factory()
{
    // Built on first use and shared by all device controllers, so a replacement must be set before
    // a device's delayed set-up runs.
    static CmosRyzDeviceController::CommunicatorFactory current = &CmosRyzDeviceController::openLibUsbCommunicator;
    return current;
}
} // namespace

void CmosRyzDeviceController::setCommunicatorFactory(CommunicatorFactory value)
{
    // An empty function restores the libusb opener, so the stored factory can be called without a
    // test.
    factory() = value ? value : CommunicatorFactory(&CmosRyzDeviceController::openLibUsbCommunicator);
}

QSharedPointer<UsbCommunicator> CmosRyzDeviceController::openLibUsbCommunicator(
    QExplicitlySharedDataPointer<UsbProperties> record)
{
    // Opened as the pulse generator is.
    return ZEKADeviceController::openLibUsbCommunicator(record);
}

QString CmosRyzDeviceController::hardwareVersionOf(const QString& serial)
{
    if (!serial.contains(QStringLiteral("NQLX"), Qt::CaseInsensitive))
        return QString();
    // The text after the last v or V: "NQLX-V12" gives "12". With neither letter, the split has
    // one part and the whole serial is returned.
    return serial.split(QRegularExpression(QStringLiteral("[Vv]")), Qt::KeepEmptyParts).last();
}

int CmosRyzDeviceController::channelCountOf(const QString& serial)
{
    // The box names its pulse channels as the pulse generator does ("…ZEKA4…").
    return ZEKADeviceController::channelCountOf(serial);
}

CmosRyzDeviceController::CmosRyzDeviceController(QExplicitlySharedDataPointer<UsbProperties> record, QObject* parent)
    : AbstractDeviceController(parent), properties(record)
{
    // The delay lets the creator connect to the signals that set-up emits. With this as context,
    // the call is dropped if the object is destroyed first.
    QTimer::singleShot(initializationDelayMs, this, [this]() { handleInitialization(); });
}

CmosRyzDeviceController::~CmosRyzDeviceController()
{
    // Disconnected first, so that closing the link cannot call back into a half-destroyed object.
    if (communicator)
        communicator->disconnect(this);
    // The tab controller closes its recording and ends its saver before the link goes.
    controller.clear();
    communicator.clear();
}

QString CmosRyzDeviceController::serialNumber() const
{
    // The placeholder does not contain NQLX, so the hardware version is then an empty string.
    return communicator ? communicator->GetDeviceSerialNumberString() : QStringLiteral("empty");
}

QString CmosRyzDeviceController::getHardwareVersion()
{
    return hardwareVersionOf(serialNumber());
}

int CmosRyzDeviceController::getNumberOfChannels()
{
    return channelCountOf(serialNumber());
}

QList<QSharedPointer<AbstractChannelController>> CmosRyzDeviceController::getChannelControllers()
{
    if (!controller)
        return {};
    // The list shares ownership: whoever keeps it also keeps the tab controller alive after this
    // object lets go.
    return {controller};
}

void CmosRyzDeviceController::prepareForShutdown()
{
    // Stopping comes first, while the link can still carry what the controller sends.
    stopAll(false);
    if (communicator)
        communicator->closeDevice();
}

void CmosRyzDeviceController::SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2)
{
    // Does nothing: commands reach the box through the tab controller's signal instead.
    Q_UNUSED(ch) Q_UNUSED(cmd) Q_UNUSED(data) Q_UNUSED(cmd2)
}

void CmosRyzDeviceController::startAll()
{
    if (controller)
        controller->onStartAllReceivedFromSummary(true);
}

void CmosRyzDeviceController::stopAll(bool isClosing)
{
    Q_UNUSED(isClosing)
    if (controller)
        controller->onStartAllReceivedFromSummary(false);
}

void CmosRyzDeviceController::handleInitialization(bool goToNextStep)
{
    Q_UNUSED(goToNextStep)
    handleInitialization();
}

void CmosRyzDeviceController::handleInitialization()
{
    // A second run would replace the tab controller while others may still hold the first.
    if (initialized)
        return;
    initialized = true;
    initCommunicator();
    firmwareInfo.deviceKind = NQLXPulseChannels;
    bool parsed = false;
    firmwareInfo.firmwareVersion = getFirmwareVersion().toDouble(&parsed);
    if (!parsed)
        firmwareInfo.firmwareVersion = 0.0;
    firmwareInfo.supportsGlobalSettings = true;
    // The controller receives the firmware details in its constructor, so they must be complete by
    // now.
    createChannelController();
    if (properties)
        properties->setChannelTypes({true});
    // Emitted last, when getChannelControllers already has a controller to return, and with or
    // without a communicator.
    emit driverInitialized(this);
    emit statusChanged(readyStatus, 3000);
}

void CmosRyzDeviceController::initCommunicator()
{
    if (properties && properties->getConnectionType() == AbstractProperties::ConnectionDemo) {
        // The box of demo mode, which takes its commands as the pulse generator does.
        auto* demo = new DemoUsbCommunicator(
            DemoUsbCommunicator::Box::PulseGenerator,
            DemoUsbCommunicator::channelsOfDemo(DemoUsbCommunicator::Box::PulseGenerator, QStringLiteral("ZEKA-4")));
        demo->connectDevice();
        communicator = QSharedPointer<UsbCommunicator>(demo);
    } else {
        communicator = factory()(properties);
    }
    if (!communicator)
        return;
    // Queued, so the handler runs after set-up has returned, and the connected status follows the
    // ready status.
    connect(communicator.data(), &UsbCommunicator::deviceConnectionChangedSignal, this,
            &CmosRyzDeviceController::deviceConnectionEventHandler, Qt::QueuedConnection);
    connect(communicator.data(), &UsbCommunicator::newMessageReceived, this,
            &CmosRyzDeviceController::handleReceivedMessage);
    // The factory opened the box before we listened: its opening is reported the same way.
    if (communicator->getIsConnected())
        QMetaObject::invokeMethod(this, "deviceConnectionEventHandler", Qt::QueuedConnection);
}

void CmosRyzDeviceController::createChannelController()
{
    controller.reset(new CmosRyzController(firmwareInfo));
    connect(controller.data(), &AbstractChannelController::statusChanged, this, &AbstractDeviceController::statusChanged);
    if (communicator)
        connect(controller.data(), &CmosRyzController::sendEncodedUSBMessageSignal, communicator.data(),
                &UsbCommunicator::setUsbBuff);
}

// Asks the communicator for its present state, since the queued signal may be late. A null
// communicator counts as disconnected.
void CmosRyzDeviceController::deviceConnectionEventHandler()
{
    if (communicator && communicator->getIsConnected()) {
        emit statusChanged(connectedStatus, 0);
        return;
    }
    emit statusChanged(disconnectedStatus, 0);
    emit driverClosed(this);
}

// The first byte is the message code, 17 for a trigger; the message is passed on with it. Other
// codes, and messages arriving before the controller exists, are dropped.
void CmosRyzDeviceController::handleReceivedMessage(QVector<quint8> msg)
{
    if (msg.isEmpty() || !controller)
        return;
    if (msg.first() == triggeringMessage)
        controller->onTriggeringSignalReceived(msg);
    else if (msg.first() == nsBoxCodes::pulsegen::kInputSamples)
        controller->handleInputSamplesMessage(msg);
}
