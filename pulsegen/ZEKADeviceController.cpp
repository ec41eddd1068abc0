/*
 * Brings one pulse-generator box into use and takes it out again. Shortly after construction it
 * opens a communicator (libusb, demo, or whatever the installed factory returns), reads the
 * firmware version and derives a device description from that and the serial number. From the
 * description it builds the single channel controller. Commands then flow from that controller's
 * signal into the communicator, and received messages come back through this object, which picks
 * the handler by their first byte. The order matters: the description must be filled before the
 * channel controller is made, and stop commands must be sent while the communicator is still open.
 */
#include "pulsegen/ZEKADeviceController.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include "common/Constants.h"
#include "common/Prompt.h"
#include "pulsegen/ZEKAController.h"
#include "demo/DemoUsbCommunicator.h"
#include "usb/LibUsbCommunicator.h"
#include "usb/BoxCodes.h"

Q_LOGGING_CATEGORY(lcZekaDevice, "orvex.pulsegen.device")

namespace
{
const QString readyStatus = QStringLiteral("ZEKA ready !");
const QString connectedStatus = QStringLiteral("ZEKA connected !");
const QString disconnectedStatus = QStringLiteral("ZEKA disconnected !");
const QString notOpenedStatus =
    QStringLiteral("The ZEKA box could not be opened: check its cable and the access rights to the USB device.");
const QString warningTitle = QStringLiteral("Unsupported Firmware Detected");
const QString warningText = QStringLiteral(
    "The driver version you are using is not supported anymore. You may experience some issues using it. We recommend "
    "to download the latest version of ZEKA on Orvex Optics %1 and update the driver.");
const QString unreadableTitle = QStringLiteral("Unknown Firmware Version");
const QString unreadableText = QStringLiteral(
    "The ZEKA box reports the firmware version \"%1\", which this program cannot read. Its command frames and "
    "timing depend on that version, so the box is not used: no tab is opened and nothing is sent to it.");
const QString unreadableStatus = QStringLiteral("ZEKA not used: unknown firmware version \"%1\".");
const QString firmwarePath = QStringLiteral("/downloads/.updates/firmwares/ZEKA8/ZEKA8_V4.4.zip");
constexpr int initializationDelayMs = 30;
constexpr quint8 triggerMessage = 17;

// The function-local static is built on first use, so a factory can be installed at any point of
// start-up without depending on the initialization order of other files.
ZEKADeviceController::CommunicatorFactory& factory()
{
    static ZEKADeviceController::CommunicatorFactory current = &ZEKADeviceController::openLibUsbCommunicator;
    return current;
}
} // namespace

void ZEKADeviceController::setCommunicatorFactory(CommunicatorFactory value)
{
    // An empty function restores the libusb default, so factory() can be called without a check.
    factory() = value ? value : CommunicatorFactory(&ZEKADeviceController::openLibUsbCommunicator);
}

QSharedPointer<UsbCommunicator> ZEKADeviceController::openLibUsbCommunicator(
    QExplicitlySharedDataPointer<UsbProperties> record)
{
    QSharedPointer<LibUsbCommunicator> libusb(new LibUsbCommunicator());
    if (record) {
        const UsbProperties::libusb_device_info identity = record->getUsbDeviceInfo();
        libusb->connectDevice(&identity, true);
    }
    return libusb;
}

QString ZEKADeviceController::firmwareServerSettingKey()
{
    return QStringLiteral("firmware/downloadServer");
}

QString ZEKADeviceController::firmwareDownloadLink()
{
    QSettings settings;
    QString server = settings.value(firmwareServerSettingKey(), makerWebSite).toString().trimmed();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    // The path brings its own leading slash, which is why those at the end of the server are cut.
    // The server comes from the settings and ends up inside an HTML attribute, hence the escaping.
    return QStringLiteral("<a style=\"color:#3498db\" href=\"%1%2\">website</a>").arg(server.toHtmlEscaped(), firmwarePath);
}

ZEKADeviceController::ZEKADeviceController(QExplicitlySharedDataPointer<UsbProperties> record, QObject* parent)
    : AbstractDeviceController(parent), properties(record)
{
    // Signals emitted from within the constructor would reach nobody, since no one can have
    // connected yet. With this object as the timer's context, the call is dropped if the object is
    // destroyed before the delay is over.
    QTimer::singleShot(initializationDelayMs, this, [this]() { handleInitialization(); });
}

ZEKADeviceController::~ZEKADeviceController()
{
    // Closing the tab (or losing it any other way) must not leave outputs running on the box.
    stopBoxBeforeClosing();
    // Cut before the members go, so that no message or connection change reaches an object being
    // destroyed.
    if (communicator)
        communicator->disconnect(this);
    // getChannelControllers() hands out shared pointers, so the controller may outlive this
    // object; clearing the pointer below only releases this reference. Without the disconnect, a
    // surviving controller could still send to the box.
    if (channelController && communicator)
        channelController->disconnect(communicator.data());
    channelController.clear();
}

void ZEKADeviceController::stopBoxBeforeClosing()
{
    // A box already closed (program shut-down, which stopped it first) or gone (unplugged)
    // cannot be reached: nothing is queued for it.
    if (!channelController || !communicator || !communicator->getIsConnected())
        return;
    channelController->sendStopAllToBox();
}

QString ZEKADeviceController::serialNumber() const
{
    auto* libusb = qobject_cast<LibUsbCommunicator*>(communicator.data());
    if (libusb)
        return libusb->GetDeviceSerialNumberString();
    // Without a communicator the text "empty" stands in for the serial: channelCountOf() reads it
    // as 0 channels and hardwareVersionOf() as no version.
    return communicator ? communicator->GetDeviceSerialNumberString() : QStringLiteral("empty");
}

QString ZEKADeviceController::hardwareVersionOf(const QString& serial)
{
    if (!serial.contains(QStringLiteral("ZEKA"), Qt::CaseInsensitive))
        return QString();
    // Takes what follows the last "v" of either case: "ZEKA8V2" gives "2". A serial without one
    // comes back whole.
    return serial.split(QRegularExpression(QStringLiteral("[Vv]")), Qt::KeepEmptyParts).last();
}

int ZEKADeviceController::channelCountOf(const QString& serial)
{
    // Empty parts are skipped, so "ZEKA8V2" splits into "8V2" alone and gives 8. Text in front of
    // the name becomes the first part instead, and the count is then 0 unless that text starts
    // with a digit. Only one digit is read.
    const QStringList parts = serial.split(QStringLiteral("ZEKA"), Qt::SkipEmptyParts, Qt::CaseInsensitive);
    if (parts.isEmpty() || parts.first().isEmpty())
        return 0;
    const QChar first = parts.first().at(0);
    // isDigit() also accepts the digits of other scripts; the limit of 128 keeps to ASCII.
    return first.isDigit() && first.unicode() < 128 ? first.digitValue() : 0;
}

QString ZEKADeviceController::getHardwareVersion()
{
    return hardwareVersionOf(serialNumber());
}

int ZEKADeviceController::getNumberOfChannels()
{
    return channelCountOf(serialNumber());
}

// Works from two readings of the same text. As a number, "4.10" is 4.1, which serves the threshold
// for global settings; split at the dot it is major 4, minor 10, which serves the choice of kind
// and the warning. A text without exactly one dot leaves both parts at 0, so callers check
// isReadableFirmware() first.
ZEKADeviceDescription ZEKADeviceController::describe(int n, const QString& firmware, bool* warn)
{
    ZEKADeviceDescription description;
    bool parsed = false;
    description.firmwareVersion = firmware.toDouble(&parsed);
    if (!parsed)
        description.firmwareVersion = 0;
    const QStringList parts = firmware.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    int major = 0;
    int minor = 0;
    if (parts.size() == 2) {
        major = parts.first().toInt();
        minor = parts.last().toInt();
    }
    bool warning = false;
    // Any count other than 8, including the 0 of an unreadable serial, is described as one of the
    // 4-channel kinds below.
    if (n == 8) {
        description.deviceKind = (major >= 4 && minor >= 9) ? ZEKA8From49 : ZEKA8Before49;
        warning = major < 4 || (major == 4 && minor <= 9);
    } else if (major <= 2) {
        description.deviceKind = ZEKA4Old;
    } else if (major == 3) {
        description.deviceKind = ZEKA4Firmware3;
        warning = true;
    } else {
        description.deviceKind = ZEKA4Firmware4;
        warning = major == 4 && minor <= 9;
    }
    description.supportsGlobalSettings = description.firmwareVersion >= 3.99;
    if (warn)
        *warn = warning;
    return description;
}

void ZEKADeviceController::handleInitialization(bool goToNextStep)
{
    Q_UNUSED(goToNextStep)
    handleInitialization();
}

void ZEKADeviceController::handleInitialization()
{
    if (initialized)
        return;
    // Set before the work starts, so a further call returns at once, even one arriving while a
    // prompt is open. It also means that a failed opening is not tried again by this object.
    initialized = true;
    createCommunicator();
    if (!communicator || !communicator->getIsConnected()) {
        // A box that cannot be opened gets no tab: its commands would go nowhere.
        qCWarning(lcZekaDevice) << "the box could not be opened";
        emit statusChanged(notOpenedStatus, 0);
        return;
    }
    const QString firmware = getFirmwareVersion();
    if (!isReadableFirmware(firmware)) {
        // Guessing would pick the oldest frame layout or another tick rate: every time the box
        // got would be wrong.
        qCWarning(lcZekaDevice) << "firmware version" << firmware << "cannot be read; the box is not used";
        showUnreadableFirmwareWarning(firmware);
        emit statusChanged(unreadableStatus.arg(firmware), 0);
        return;
    }
    if (checkFirmwareVersion())
        showUnsupportedFirmwareWarning();
    createChannelController();
    if (properties)
        properties->setChannelTypes({true});
    // Announced only now, when getChannelControllers() has a controller to return.
    emit driverInitialized(this);
    emit statusChanged(readyStatus, 3000);
}

void ZEKADeviceController::createCommunicator()
{
    if (properties && properties->getConnectionType() == AbstractProperties::ConnectionDemo) {
        // The demo box of the model chosen ("ZEKA-4", "ZEKA-8"), opened at once.
        const QString model = properties->getDemoNames().second;
        auto* demo = new DemoUsbCommunicator(
            DemoUsbCommunicator::Box::PulseGenerator,
            DemoUsbCommunicator::channelsOfDemo(DemoUsbCommunicator::Box::PulseGenerator, model));
        communicator = QSharedPointer<UsbCommunicator>(demo);
        // Opened before the signals are connected below, so this opening does not trigger
        // deviceConnectionEventHandler().
        demo->connectDevice();
    } else {
        communicator = factory()(properties);
    }
    if (!communicator)
        return;
    // Queued, so the handler, which may emit driverClosed, runs later from the event loop and not
    // inside the communicator's own emission.
    connect(communicator.data(), &UsbCommunicator::deviceConnectionChangedSignal, this,
            &ZEKADeviceController::deviceConnectionEventHandler, Qt::QueuedConnection);
    connect(communicator.data(), &UsbCommunicator::newMessageReceived, this,
            &ZEKADeviceController::handleReceivedMessage);
}

bool ZEKADeviceController::checkFirmwareVersion()
{
    bool warn = false;
    // Besides answering whether to warn, this stores the description that
    // createChannelController() passes on, so it has to run first.
    deviceDescription = describe(getNumberOfChannels(), getFirmwareVersion(), &warn);
    return warn;
}

void ZEKADeviceController::showUnsupportedFirmwareWarning()
{
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = warningTitle;
    box.text = warningText.arg(firmwareDownloadLink());
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::NoButton;
    Prompt::instance().box(nullptr, box);
}

bool ZEKADeviceController::isReadableFirmware(const QString& firmware)
{
    // Exactly one dot with digits on both sides: "4.9" passes, "4", "v4.4" and "4.9.1" do not. At
    // most four digits a side keeps the integer conversions in describe() within range.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,4}\\.[0-9]{1,4}$"));
    return pattern.match(firmware).hasMatch();
}

void ZEKADeviceController::showUnreadableFirmwareWarning(const QString& firmware)
{
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = unreadableTitle;
    box.text = unreadableText.arg(firmware.toHtmlEscaped());
    box.buttons = QMessageBox::Ok;
    Prompt::instance().box(nullptr, box);
}

void ZEKADeviceController::createChannelController()
{
    channelController.reset(new ZEKAController(deviceDescription));
    connect(channelController.data(), &ZEKAController::sendStatusChanged, this, &AbstractDeviceController::statusChanged);
    connect(channelController.data(), &ZEKAController::sendEncodedUSBMessageSignal, communicator.data(),
            &UsbCommunicator::setUsbBuff);
    // Comes after the connections: whatever the controller emits while synchronizing would
    // otherwise not reach the communicator.
    channelController->synchronizeDevice();
}

// One controller serves the whole box, whatever its number of channels. The list is empty before
// initialization and stays so when the box was refused.
QList<QSharedPointer<AbstractChannelController>> ZEKADeviceController::getChannelControllers()
{
    if (!channelController)
        return {};
    return {channelController};
}

void ZEKADeviceController::prepareForShutdown()
{
    // The stop has to go out first, as it travels through the communicator closed next.
    stopAll(false);
    if (communicator)
        communicator->closeDevice();
}

void ZEKADeviceController::SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2)
{
    Q_UNUSED(ch) Q_UNUSED(cmd) Q_UNUSED(data) Q_UNUSED(cmd2)
}

void ZEKADeviceController::startAll()
{
    if (channelController)
        channelController->onStartAllReceivedFromSummary(true);
}

void ZEKADeviceController::stopAll(bool isClosing)
{
    Q_UNUSED(isClosing)
    if (channelController)
        channelController->onStartAllReceivedFromSummary(false);
}

void ZEKADeviceController::deviceConnectionEventHandler()
{
    // The state is read when the queued call arrives, not when the change happened: a quick loss
    // and return can be reported as connected twice, without driverClosed.
    if (communicator && communicator->getIsConnected()) {
        emit statusChanged(connectedStatus, 0);
        return;
    }
    emit statusChanged(disconnectedStatus, 0);
    emit driverClosed(this);
}

void ZEKADeviceController::handleReceivedMessage(QVector<quint8> msg)
{
    // The communicator is connected before the channel controller exists, so messages arriving in
    // between are dropped here. Those with a first byte matching neither case below are ignored
    // too.
    if (msg.isEmpty() || !channelController)
        return;
    if (msg.first() == triggerMessage)
        channelController->onTriggeringSignalReceived(msg);
    else if (msg.first() == nsBoxCodes::pulsegen::kInputSamples)
        channelController->onInputSamplesReceived(msg);
}
