/*
 * Connects the host to the microscope: polls for it, builds the driver that fits the reported
 * firmware and forwards the host's calls to it. start sets up the poll timer and the UDP link on a
 * thread of its own; the first register reply makes handleRegisterDatagram create the driver on a
 * second thread. Received datagrams then go from link to driver by queued signals, and outgoing
 * frames pass through sendDatagram, which waits for the link. mAnswered and mRetryCount tie
 * replies to polls: when replies stay away, tryConnection takes the driver down and the next reply
 * builds a new one.
 */
#include "driver/EthernetDriverController.h"

#include "driver/DriverV1.h"
#include "driver/DriverV2.h"

#include <QDebug>
#include "common/LogCategories.h"
#include "common/HandOver.h"

namespace {
constexpr int connectionPollMs = 1000;
constexpr int pollsWithoutAnswer = 5;
constexpr int sendPauseMs = 3;
} // namespace

EthernetDriverController::EthernetDriverController(QObject* parent)
    : QObject(parent)
    , mEncoder(new EthernetEncoderV1)
{
    // Queued signals and calls by name copy their arguments through Qt's meta-type system, so
    // these types must be registered, under the names used in Q_ARG, before the first such call.
    registerImageMetaTypes();
    qRegisterMetaType<QSharedPointer<Image>>("QSharedPointer<Image>");
    qRegisterMetaType<QSharedPointer<IImage>>("QSharedPointer<IImage>");
    qRegisterMetaType<Microscope::LensParams>("Microscope::LensParams");
    qRegisterMetaType<AbstractEthernetDriver::TriggerOutMode>("AbstractEthernetDriver::TriggerOutMode");
    qRegisterMetaType<DriverV1::MaximRegister>("DriverV1::MaximRegister");
}

EthernetDriverController::~EthernetDriverController()
{
    if (mConnectionTimer)
        mConnectionTimer->stop();
    if (mDriver) {
        // The shutdown frame and the broadcast destination leave before the threads stop.
        invokeDriver("prepareForShutdown", Qt::BlockingQueuedConnection);
        invokeDriver("setDestinationIpAddress", Qt::BlockingQueuedConnection,
                     Q_ARG(QByteArray, QByteArray::fromHex("FFFFFFFF")));
    }
    mRetryCount = 0;
    mAnswered = false;
    // The driver's thread ends before the link's. A frame sent by the driver waits in sendDatagram
    // for the link's event loop, so with the link gone first that wait would never end.
    stopDriver();
    if (mCommunicatorThread) {
        mCommunicatorThread->quit();
        mCommunicatorThread->wait();
        handOver::joined(mCommunicatorThread.data());
        // Only the pointer is cleared; the object itself was deleted through the thread's finished
        // signal.
        mCommunicator = nullptr;
    }
    mConnectionTimer.reset();
    mEncoder.reset();
    mCommunicatorThread.reset();
}

// Calls a driver method by name on the driver's thread. Returns false without a driver, and then a
// return argument keeps the value the caller gave it. A blocking call must not be made from the
// driver's own thread, because it would wait for itself.
template <typename... Args>
bool EthernetDriverController::invokeDriver(const char* method, Qt::ConnectionType type, Args... args)
{
    if (!mDriver)
        return false;
    const bool blocking = type == Qt::BlockingQueuedConnection;
    if (blocking)
        mDriver->blockingCalls().beforeCall();
    const bool ok = QMetaObject::invokeMethod(mDriver, method, type, args...);
    if (blocking)
        mDriver->blockingCalls().afterCall();
    if (!ok)
        qWarning() << "Vistrel: the call of" << method << "on the microscope driver failed";
    return ok;
}

void EthernetDriverController::start(quint8 startMode)
{
    mRetryCount = 0;
    mConnectionTimer.reset(new QTimer);
    mConnectionTimer->setInterval(connectionPollMs);
    connect(mConnectionTimer.data(), &QTimer::timeout, this, &EthernetDriverController::tryConnection);
    mConnectionTimer->start();

    mCommunicator = new EthernetCommunicator;
    mCommunicatorThread.reset(new QThread);
    handOver::finishedWith(mCommunicatorThread.data());
    mCommunicatorThread->setObjectName(QStringLiteral("Vistrel UDP link"));
    connect(mCommunicator, &EthernetCommunicator::registerDatagramReceived, this, &EthernetDriverController::handleRegisterDatagram);
    connect(mCommunicatorThread.data(), &QThread::finished, mCommunicator, &QObject::deleteLater);
    // The signal is emitted on the new thread, where the communicator lives by then, so the socket
    // is created on the thread that uses it.
    connect(mCommunicatorThread.data(), &QThread::started, mCommunicator, &EthernetCommunicator::initialize);
    handOver::moveToThread(mCommunicator, mCommunicatorThread.data());
    mCommunicatorThread->start(QThread::HighestPriority);
    // Early enough although the thread already runs: the value is read when a register reply is
    // handled, and that needs the host's event loop, which gets its turn after start returns.
    mStartMode = startMode;
}

// Ends the driver's thread and waits for it, so the host stands still until the driver has
// finished its current work. The driver is deleted by the finished signal; the cleared pointer
// lets the next register reply build a new one.
void EthernetDriverController::stopDriver()
{
    if (!mDriver)
        return;
    mDriverThread->quit();
    mDriverThread->wait();
    handOver::joined(mDriverThread.data());
    mDriver = nullptr;
    mDriverThread.reset();
}

// Runs on each tick of the poll timer. Without replies, ticks 1 to 5 raise the count to 5 and each
// sends a request; tick 6 makes it 6, which is above the limit, so the driver is stopped and
// nothing is sent. Tick 7 starts again at 1. At one tick per second a silent microscope therefore
// loses its driver after about six seconds.
void EthernetDriverController::tryConnection()
{
    if (mAnswered) {
        mRetryCount = 0;
    } else {
        ++mRetryCount;
        if (mRetryCount > pollsWithoutAnswer) {
            mRetryCount = 0;
            mAnswered = false;
            stopDriver();
            return;
        }
    }
    // Cleared before the request goes out, so that the next tick sees only a reply that came in
    // between.
    mAnswered = false;
    sendDatagram(mEncoder->encodeConnectionRequest(0));
}

void EthernetDriverController::handleRegisterDatagram(QByteArray datagram)
{
    if (datagram.size() < 2)
        return;
    const int major = static_cast<qint8>(datagram.at(0));
    if (!mDriver || major != mFirmwareMajor) {
        mFirmwareMajor = major;
        mFirmwareMinor = static_cast<qint8>(datagram.at(1));
        initializeDriverFromVersion(mFirmwareMajor, mFirmwareMinor);
    }
    mAnswered = true;
    mRetryCount = 0;
    // Polling rests while the driver identifies the microscope. The driver turns it on again
    // through toggleConnectionTimer; DriverV2 does so after a valid reply or when its own
    // one-second timer runs out.
    mConnectionTimer->stop();
    // Safe to queue right after the driver was created: its initialize runs on the started signal,
    // before the thread's event loop delivers queued calls.
    invokeDriver("readMicroscopeId", Qt::QueuedConnection);
}

void EthernetDriverController::initializeDriverFromVersion(int major, int minor)
{
    if (mDriver) {
        qCDebug(lcDriver) << Q_FUNC_INFO << "DRIVER IS ALREADY INITIALIZED";
        return;
    }
    // Version 1 gets DriverV1 and the zip datagrams; every other number gets DriverV2 and the
    // forwarding of CAN messages.
    if (major == 1) {
        auto* driver = new DriverV1(major, minor, mStartMode);
        connect(mCommunicator, &EthernetCommunicator::zipDatagramReceived, driver, &DriverV1::handleZipDatagram, Qt::QueuedConnection);
        mDriver = driver;
    } else {
        mDriver = new DriverV2(major, minor, mStartMode);
        // Only while a second-generation driver exists: the connection goes with the driver.
        connect(mCommunicator, &EthernetCommunicator::canMessageReceived, mDriver, [this](QByteArray message) {
            // This runs on the link's thread because of the direct connection; the queued call
            // carries the message over, so the host receives the signal on its own thread.
            QMetaObject::invokeMethod(this, "canMessageReceived", Qt::QueuedConnection, Q_ARG(QByteArray, message));
        }, Qt::DirectConnection);
    }

    connect(mDriver, &AbstractEthernetDriver::toggleConnectionTimer, this, &EthernetDriverController::toggleConnectionTimerState, Qt::QueuedConnection);
    // Direct, so the frame is sent from the emitting thread and does not need the host's event
    // loop. The host may be waiting in a blocking call to the driver at that very moment.
    connect(mDriver, &AbstractEthernetDriver::sendDatagram, this, &EthernetDriverController::sendDatagram, Qt::DirectConnection);
    connect(mDriver, &AbstractEthernetDriver::connectionChanged, this, &EthernetDriverController::connectionChanged, Qt::QueuedConnection);
    // Queued, so the driver handles these datagrams on its own thread while the link goes on
    // emptying the socket.
    connect(mCommunicator, &EthernetCommunicator::uidDatagramReceived, mDriver, &AbstractEthernetDriver::handleId, Qt::QueuedConnection);
    connect(mCommunicator, &EthernetCommunicator::frameDatagramReceived, mDriver, &AbstractEthernetDriver::handleFrameDatagram, Qt::QueuedConnection);
    connect(mCommunicator, &EthernetCommunicator::trigDatagramReceived, mDriver, &AbstractEthernetDriver::trigMessageReceived, Qt::QueuedConnection);
    connect(mDriver, &AbstractEthernetDriver::frameAvailable, this, &EthernetDriverController::relayFrame);
    connect(mDriver, &AbstractEthernetDriver::sendTrigDown, this, &EthernetDriverController::trigFallingEdgeReceived, Qt::QueuedConnection);

    mDriverThread.reset(new QThread);
    handOver::finishedWith(mDriverThread.data());
    mDriverThread->setObjectName(QStringLiteral("Vistrel driver"));
    // The driver is deleted on its own thread as that thread ends, which is why stopDriver does
    // not delete it.
    connect(mDriverThread.data(), &QThread::finished, mDriver, &QObject::deleteLater);
    connect(mDriverThread.data(), &QThread::started, mDriver, &AbstractEthernetDriver::initialize);
    handOver::moveToThread(mDriver, mDriverThread.data());
    mDriverThread->start(QThread::InheritPriority);
    emit connectionChanged();
}

// Converts the shared pointer to Image into the pointer to IImage that the interface's signal
// carries; both share ownership of the same image.
void EthernetDriverController::relayFrame(QSharedPointer<Image> image)
{
    emit frameAvailable(image);
}

// Sends one frame and returns when the link has processed it, so frames from one thread leave in
// the order of the calls. Runs on the host's thread for polls and commands and on the driver's
// thread for driver frames, but must not run on the link's thread, which would then wait for
// itself.
void EthernetDriverController::sendDatagram(QByteArray datagram)
{
    // Keeps a gap before every frame and holds up the calling thread for that time: four frames in
    // a row take at least 12 ms.
    QThread::msleep(sendPauseMs);
    if (!mCommunicator)
        return;
    mCommunicator->blockingCalls().beforeCall();
    const bool ok = QMetaObject::invokeMethod(mCommunicator, "sendDatagram", Qt::BlockingQueuedConnection,
                                              Q_ARG(QByteArray, datagram));
    mCommunicator->blockingCalls().afterCall();
    if (!ok)
        qWarning() << "Vistrel: the call of sendDatagram on the UDP link failed";
}

void EthernetDriverController::handleOtherDatagram(QByteArray datagram)
{
    Q_UNUSED(datagram)
    qCDebug(lcDriver) << Q_FUNC_INFO << " - Unhandled datagram";
}

void EthernetDriverController::trigMessageReceived(QByteArray data)
{
    Q_UNUSED(data)
}

void EthernetDriverController::toggleConnectionTimerState(bool state)
{
    if (!mConnectionTimer)
        return;
    // Starting a timer that already runs begins its interval anew, so the next poll comes a full
    // second later.
    if (state)
        mConnectionTimer->start();
    else
        mConnectionTimer->stop();
}

void EthernetDriverController::sendCanCmdViaEthernet(QByteArray msg)
{
    if (!mEncoder)
        return;
    // The cap has to come before the cast to one byte: a message of 300 bytes is cut to 251, while
    // a bare cast would turn 300 into 44.
    sendDatagram(mEncoder->encodeCommand(384, reinterpret_cast<const quint8*>(msg.constData()),
                                         static_cast<quint8>(qMin(msg.size(), 251))));
}

void EthernetDriverController::sendCanConfigViaEthernet(QByteArray msg)
{
    if (!mEncoder)
        return;
    // Polling stops before the configuration goes out and is not resumed here; that takes a later
    // toggleConnectionTimerState(true) from the host or the driver.
    toggleConnectionTimerState(false);
    sendDatagram(mEncoder->encodeCommand(385, reinterpret_cast<const quint8*>(msg.constData()),
                                         static_cast<quint8>(qMin(msg.size(), 251))));
}

// ---------------------------------------------------------------------------------------
// Interface operations

void EthernetDriverController::toggleCapture(bool on)
{
    if (!mDriver)
        return;
    // Polling is off during a capture. The driver is switched next, by a blocking call, so it
    // already knows the new state when the command reaches the microscope.
    toggleConnectionTimerState(!on);
    invokeDriver("toggleCapture", Qt::BlockingQueuedConnection, Q_ARG(bool, on));
    sendDatagram(mEncoder->encodeCommand(192, static_cast<quint8>(on ? 1 : 0)));
}

void EthernetDriverController::setLedCurrent(double percent)
{
    // Written as a negated range so that NaN, which fails every comparison, is rejected too.
    if (!(percent >= 0.0 && percent <= 100.0))
        return;
    invokeDriver("setLedCurrent", Qt::QueuedConnection, Q_ARG(double, percent));
}

void EthernetDriverController::setGain(double value, int sensorId)
{
    if (value != 0.0 && value != 1.0 && value != 2.0)
        return;
    invokeDriver("setGain", Qt::QueuedConnection, Q_ARG(double, value), Q_ARG(int, sensorId));
}

void EthernetDriverController::setExposure(double ms)
{
    if (!mDriver || !(ms >= 21.0 && ms <= 1000.0))
        return;
    // The driver takes frames per second: 50 ms becomes 20, and the limits of 21 and 1000 ms
    // become about 47.6 and 1.
    invokeDriver("setCameraFPS", Qt::QueuedConnection, Q_ARG(double, 1000.0 / ms));
}

void EthernetDriverController::setExternalTrigger(bool enabled, int count)
{
    invokeDriver("setExternalTrigger", Qt::QueuedConnection, Q_ARG(bool, enabled), Q_ARG(int, count));
}

void EthernetDriverController::setTriggerOutMode(bool eachFrame)
{
    invokeDriver("setTriggerOutMode", Qt::BlockingQueuedConnection,
                 Q_ARG(AbstractEthernetDriver::TriggerOutMode,
                       eachFrame ? AbstractEthernetDriver::TriggerOutEachFrame : AbstractEthernetDriver::TriggerOutOnce));
}

void EthernetDriverController::setDestinationIpAddress(QByteArray address)
{
    invokeDriver("setDestinationIpAddress", Qt::BlockingQueuedConnection, Q_ARG(QByteArray, address));
}

// Like the other queries below, waits for the driver's thread, because the answer is written into
// a local variable. Without a driver, or when the call fails, the initial value is returned.
bool EthernetDriverController::isMicroscopeConnected()
{
    bool result = false;
    invokeDriver("isMicroscopeConnected", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, result));
    return result;
}

bool EthernetDriverController::isDriverConnected()
{
    // Tells only that a driver object exists, which is the case before any microscope has been
    // identified.
    return mDriver != nullptr;
}

bool EthernetDriverController::isMicroscopeReady()
{
    bool result = false;
    invokeDriver("isMicroscopeReady", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, result));
    return result;
}

bool EthernetDriverController::isCapturing()
{
    bool result = false;
    invokeDriver("isCapturing", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, result));
    return result;
}

bool EthernetDriverController::isImageAvailable()
{
    if (!isMicroscopeReady())
        return false;
    bool result = false;
    invokeDriver("isImageReady", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, result));
    return result;
}

QSharedPointer<Image> EthernetDriverController::getImage()
{
    QSharedPointer<Image> result;
    invokeDriver("getImage", Qt::BlockingQueuedConnection, Q_RETURN_ARG(QSharedPointer<Image>, result));
    return result;
}

QByteArray EthernetDriverController::getUid()
{
    QByteArray result;
    invokeDriver("getUid", Qt::BlockingQueuedConnection, Q_RETURN_ARG(QByteArray, result));
    return result;
}

Microscope::LensParams EthernetDriverController::lensParams()
{
    Microscope::LensParams result;
    // Only DriverV1 is asked for lens data. With another driver or none the cast gives null and
    // the default parameters are returned.
    if (qobject_cast<DriverV1*>(mDriver)) {
        if (!invokeDriver("getLensParams", Qt::BlockingQueuedConnection, Q_RETURN_ARG(Microscope::LensParams, result)))
            result = Microscope::LensParams();
    }
    return result;
}

int EthernetDriverController::getLensMinimum()
{
    return lensParams().min;
}

int EthernetDriverController::getLensMaximum()
{
    return lensParams().max;
}

int EthernetDriverController::getLensInitialPosition()
{
    return lensParams().initialPos;
}

void EthernetDriverController::setLensValueFromMicrons(double microns)
{
    if (qobject_cast<DriverV1*>(mDriver))
        invokeDriver("setLensValueFromMicrons", Qt::QueuedConnection, Q_ARG(double, microns));
}

QString EthernetDriverController::firmwareVersionText() const
{
    // Major 1 and minor 4 give "1.4"; before the first register reply the text is "0.0".
    return QStringLiteral("%1.%2").arg(mFirmwareMajor).arg(mFirmwareMinor);
}

quint8 EthernetDriverController::numberOfSensors()
{
    quint8 result = 0;
    invokeDriver("getNumberOfSensors", Qt::BlockingQueuedConnection, Q_RETURN_ARG(quint8, result));
    return result;
}

bool EthernetDriverController::isVorin()
{
    bool result = false;
    invokeDriver("isVorin", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, result));
    return result;
}

bool EthernetDriverController::isMaskFileLoaded()
{
    bool result = false;
    invokeDriver("isMaskLoaded", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, result));
    return result;
}

bool EthernetDriverController::loadNewMaskFile(QString path)
{
    bool result = false;
    // The host waits until the driver has finished with the file, since the result is needed here.
    invokeDriver("copyNewMaskFile", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, result), Q_ARG(QString, path));
    return result;
}
