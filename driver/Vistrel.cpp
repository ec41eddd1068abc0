/*
 * Keeps one controller behind the exported functions and passes their calls on to it. The pointer
 * is set by the first start and cleared by the last kill; outside that span the setters do nothing
 * and the queries answer false, zero, an empty text or a fixed version text. The address lookup
 * fills its own static buffer, and the testing functions can replace the list it reads.
 */
#include "driver/Vistrel.h"

#include "driver/EthernetDriverController.h"

#include <QCoreApplication>
#include <QNetworkInterface>

namespace {

int startCounter = 0;
EthernetDriverController* controller = nullptr;
QCoreApplication* ownApplication = nullptr;
// Survives from one start to the next; filled anew by each fetchComputerIPaddress.
char addressBuffer[4] = {0, 0, 0, 0};
// A separate flag rather than a test for an empty list, so that an injected empty list still
// counts and stands for a computer without addresses.
bool hostAddressesInjected = false;
QList<QHostAddress> injectedHostAddresses;

// QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these must
// be static and not locals of startDriver.
int applicationArgc = 1;
char applicationName[] = "orvex.exe";
char* applicationArgv[] = {applicationName, nullptr};

} // namespace

using byte = quint8;

extern "C" {

void startDriver(int startMode)
{
    // Later starts only raise the count, and their startMode is ignored. Start, start, kill leaves
    // the count at 1 and the controller running.
    if (startCounter++ > 0)
        return;
    // Queued connections look an argument type up by its name, so the alias has to be registered
    // under the spelling used in the signatures.
    qRegisterMetaType<byte*>("byte*");
    // A host that already runs a Qt application keeps its own; only one created here is
    // remembered, and later deleted by killDriver.
    if (!QCoreApplication::instance())
        ownApplication = new QCoreApplication(applicationArgc, applicationArgv);
    controller = new EthernetDriverController;
    // Only the low byte is passed on: 257 arrives as 1.
    controller->start(static_cast<quint8>(startMode & 0xFF));
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void killDriver()
{
    if (startCounter == 0)
        return;
    if (--startCounter > 0)
        return;
    // The controller goes before the application under which it was created, so that its Qt
    // objects are not torn down after it.
    delete controller;
    controller = nullptr;
    if (ownApplication) {
        QCoreApplication::exit(0);
        delete ownApplication;
        ownApplication = nullptr;
    }
}

IMicroscopeDriverController* getControllerPtr()
{
    return controller;
}

bool isDriverConnected()
{
    return controller && controller->isDriverConnected();
}

bool isMicroscopeConnected()
{
    return controller && controller->isMicroscopeConnected();
}

bool isMicroscopeReady()
{
    return controller && controller->isMicroscopeReady();
}

bool isCapturing()
{
    return controller && controller->isCapturing();
}

bool isImageAvailable()
{
    return controller && controller->isImageAvailable();
}

void startCapture()
{
    if (controller)
        controller->toggleCapture(true);
}

void stopCapture()
{
    if (controller)
        controller->toggleCapture(false);
}

void setExposure(double ms)
{
    if (controller)
        controller->setExposure(ms);
}

void setGain(double value, int sensorId)
{
    if (controller)
        controller->setGain(value, sensorId);
}

void setLedCurrent(double percent)
{
    if (controller)
        controller->setLedCurrent(percent);
}

void setExternalTrigger(bool enabled, int count)
{
    if (controller)
        controller->setExternalTrigger(enabled, count);
}

void setTriggerOutMode(bool eachFrame)
{
    if (controller)
        controller->setTriggerOutMode(eachFrame);
}

void setLensValueFromMicrons(double microns)
{
    if (controller)
        controller->setLensValueFromMicrons(microns);
}

void setDestinationIpAddress(const char* address)
{
    // Takes exactly four raw bytes, the form fetchComputerIPaddress returns, not dotted text. The
    // length is explicit because a zero byte is a valid part of an address and would end a C
    // string early.
    if (controller && address)
        controller->setDestinationIpAddress(QByteArray(address, 4));
}

std::string getFirmwareVersion()
{
    return controller ? controller->firmwareVersionText().toStdString() : std::string("0.0");
}

quint8 getNumberOfSensors()
{
    return controller ? controller->numberOfSensors() : 0;
}

std::string getUid()
{
    if (!controller)
        return {};
    const QByteArray uid = controller->getUid();
    // The text ends at the first zero byte, so padding after it is dropped; without a zero byte
    // the whole array is used.
    const int zero = uid.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? uid.left(zero) : uid).toStdString();
}

bool isVorin()
{
    return controller && controller->isVorin();
}

bool isMaskFileLoaded()
{
    return controller && controller->isMaskFileLoaded();
}

bool loadNewMaskFile(std::string path)
{
    return controller && controller->loadNewMaskFile(QString::fromStdString(path));
}

void sendCanCmdViaEthernet(QByteArray msg)
{
    if (controller)
        controller->sendCanCmdViaEthernet(msg);
}

void sendCanConfigViaEthernet(QByteArray msg)
{
    if (controller)
        controller->sendCanConfigViaEthernet(msg);
}

const char* fetchComputerIPaddress()
{
    // Without a controller the caller gets what the last lookup left, or four zeros if there was
    // none.
    if (!controller)
        return addressBuffer;
    const QList<QHostAddress> addresses = hostAddressesInjected ? injectedHostAddresses : QNetworkInterface::allAddresses();
    QString text;
    // The loop does not stop at a match, so the last suitable address in the list wins.
    for (const QHostAddress& address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address == QHostAddress(QHostAddress::LocalHost))
            continue;
        const QString candidate = address.toString();
        // The last part is compared as whole text: 1 is skipped, while 11 and 201 are kept.
        if (candidate.split(QLatin1Char('.')).last() == QLatin1String("1"))
            continue;
        text = candidate;
    }
    const QStringList parts = text.isEmpty() ? QStringList() : text.split(QLatin1Char('.'));
    // Writes four raw bytes with no terminator; a part of 200 becomes 0xC8, which is negative
    // where char is signed. If no address was suitable, value(i) gives empty strings and all four
    // bytes become 0.
    for (int i = 0; i < 4; ++i)
        addressBuffer[i] = static_cast<char>(static_cast<quint8>(parts.value(i).toUInt(nullptr, 10)));
    return addressBuffer;
}

bool dataAvailable(int)
{
    return false;
}

bool readData(int value)
{
    return dataAvailable(value);
}

} // extern "C"

namespace VistrelTesting {

void setHostAddresses(const QList<QHostAddress>& addresses)
{
    hostAddressesInjected = true;
    injectedHostAddresses = addresses;
}

void resetHostAddresses()
{
    hostAddressesInjected = false;
    injectedHostAddresses.clear();
}

int startCount()
{
    return startCounter;
}

} // namespace VistrelTesting
