#include "app/OptogenDeviceController.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

#include "app/AbstractGrabber.h"
#include "common/Constants.h"
#include "console/DAReruzozController.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "demo/DemoUsbCommunicator.h"
#include "usb/EthernetFakeUsbCommunicator.h"
#include "usb/LibUsbCommunicator.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceController.h"
#include "devices/UsbProperties.h"
#include "console/VORuzurozController.h"
#include "common/LogCategories.h"
#include "usb/BoxCodes.h"
#include "app/DeviceConstants.h"

namespace {
// Query timing: delay between transmissions (ms) and number of transmissions.
constexpr ushort kIdDelay = 500;
constexpr ushort kIdRetries = 10;
constexpr ushort kVersionDelay = 1000;
constexpr ushort kVersionRetries = 4;
constexpr ushort kFirstChannelDelay = 1000;
constexpr ushort kFirstChannelRetries = 10;
constexpr ushort kNextChannelDelay = 500;
constexpr ushort kNextChannelRetries = 3;

// Bytes a reply must hold for the positions read from it.
constexpr int kMinRoutedLength = 2;
constexpr int kMinVersionLength = 5;
constexpr int kChannelIdLength = 10;

bool isLightSourceType(int type)
{
    return (type >= 0 && type <= 8) || type == nsBoxCodes::lightsource::kYagHead;
}

bool isConsoleConnectorType(int type)
{
    using Block = AbstractConsoleModel::BlockType;
    return type == Block::AntennaBlock || type == Block::AnalogInBlock || type == Block::DigitalIOBlock
           || type == Block::AnalogOutBlock || type == Block::IntanBlock;
}

// The largest box the program knows (a light source of eight heads).
constexpr int kMaxKnownChannels = 8;
// A handshake that does not describe a known box is asked once more, then refused.
constexpr int kHandshakeAttempts = 2;
constexpr quint8 kInitRefused = 4;

// Why the channel kinds of a whole handshake are those of no box the program knows; empty when
// they are. A box carries light-source channels or console connectors, never both; a console
// reports its blocks in the order of their streams (its devices are addressed by position): the
// photometry console a digital I/O block, its HDMI-style port, the analog outputs and the analog
// inputs; the electrophysiology console the same with an Intan port (or the plain port) and two
// headstage antennas after them.
QString boxKindProblem(const QVector<quint8>& types)
{
    using namespace nsBoxCodes::console;
    const int n = int(types.size());
    if (n >= 1 && n <= kMaxKnownChannels && std::all_of(types.cbegin(), types.cend(), [](quint8 t) {
            return isLightSourceType(t);
        }))
        return QString();
    if (types == QVector<quint8>{kDigitalBlock, kAnalogInBlock, kAnalogOutBlock, kAnalogInBlock})
        return QString();
    if (n == 6 && types.at(0) == kDigitalBlock && (types.at(1) == kIntanBlock || types.at(1) == kAnalogInBlock)
        && types.at(2) == kAnalogOutBlock && types.at(3) == kAnalogInBlock && types.at(4) == kAntennaBlock
        && types.at(5) == kAntennaBlock)
        return QString();
    QStringList kinds;
    for (quint8 t : types)
        kinds << QString::number(t);
    return QStringLiteral("its %1 channels report the kinds %2").arg(n).arg(kinds.join(QStringLiteral(", ")));
}

// Why the channel counts of a whole handshake (byte 3 of each channel's reply) are not those of
// the box; empty when they are. A light-source head repeats the box's count of channels, which
// the device-id reply gave; a console block gives its own count (the sensor port one, the
// analog inputs four), never none: a block of none would be left out of the tab.
QString channelCountProblem(const QVector<QVector<quint8>>& replies, int boxChannels)
{
    for (int i = 0; i < replies.size(); ++i) {
        const quint8 type = replies.at(i).at(2);
        const int count = replies.at(i).at(3);
        if (isLightSourceType(type) && count != boxChannels)
            return QStringLiteral("its Channel ID #%1 reports %2 channels where the box reports %3")
                .arg(i)
                .arg(count)
                .arg(boxChannels);
        if (!isLightSourceType(type) && count == 0)
            return QStringLiteral("its Channel ID #%1 reports a block without channels").arg(i);
    }
    return QString();
}

int littleEndian16(const QVector<quint8>& msg, int position)
{
    return int(msg.at(position)) | (int(msg.at(position + 1)) << 8);
}
} // namespace

OptogenDeviceController::OptogenDeviceController(QExplicitlySharedDataPointer<UsbProperties> properties,
                                                 QObject* parent, bool isDemo)
    : AbstractDeviceController(parent), mIsDemo(isDemo), mProperties(properties)
{
    if (!mIsDemo && mProperties) {
        if (mProperties->getConnectionType() == 1)
            mCommunicator = QSharedPointer<UsbCommunicator>(new EthernetFakeUsbCommunicator(mProperties));
        else
            mCommunicator = QSharedPointer<UsbCommunicator>(new LibUsbCommunicator());
    }
    if (mCommunicator) {
        connectCommunicator();
        if (auto* libusb = qobject_cast<LibUsbCommunicator*>(mCommunicator.data())) {
            const UsbProperties::libusb_device_info identity = mProperties->getUsbDeviceInfo();
            libusb->connectDevice(&identity, true);
        }
    }
    if (mIsDemo) {
        mDemoTimer.setSingleShot(true);
        mDemoTimer.setInterval(25);
        connect(&mDemoTimer, &QTimer::timeout, this, &OptogenDeviceController::demoModeInit);
        mDemoTimer.start();
    }
}

OptogenDeviceController::OptogenDeviceController(QExplicitlySharedDataPointer<UsbProperties> properties,
                                                 QSharedPointer<UsbCommunicator> communicator, QObject* parent)
    : AbstractDeviceController(parent), mProperties(properties), mCommunicator(communicator)
{
    if (mCommunicator)
        connectCommunicator();
}

OptogenDeviceController::~OptogenDeviceController()
{
    mVORuzuroz.reset();
    mDAReruzoz.reset();
    mCreatedControllers.clear();
    mChannelMap.clear();
    mHardwareVersion.clear();
    if (mCommunicator)
        mCommunicator->disconnect(this);
    mCommunicator.reset();
    mChannelControllers.clear();
    mProperties.reset();
}

void OptogenDeviceController::connectCommunicator()
{
    UsbCommunicator* communicator = mCommunicator.data();
    connect(communicator, &UsbCommunicator::deviceConnectionChangedSignal, this,
            &OptogenDeviceController::deviceConnectionEventHandler, Qt::QueuedConnection);
    connect(communicator, &UsbCommunicator::responseReceived, this, &OptogenDeviceController::handleResponse);
    connect(communicator, &UsbCommunicator::noResponseReceived, this, &OptogenDeviceController::handleNoResponse);
    connect(communicator, &UsbCommunicator::newMessageReceived, this, &OptogenDeviceController::handleDataThread);
    connect(this, &OptogenDeviceController::writeUsbSignal, communicator, &UsbCommunicator::setUsbBuff,
            Qt::DirectConnection);
    connect(this, &OptogenDeviceController::sendUsbQuery, communicator, &UsbCommunicator::sendQuery);
}

// --- Information ---------------------------------------------------------------------

QString OptogenDeviceController::getHardwareVersion()
{
    if (mHardwareVersion == QLatin1String("0.0"))
        refreshHardwareVersion();
    return mHardwareVersion;
}

void OptogenDeviceController::refreshHardwareVersion()
{
    if (mCommunicator)
        mHardwareVersion = mCommunicator->GetDeviceSerialNumberString().mid(7);
}

QString OptogenDeviceController::getFirmwareVersion()
{
    return QStringLiteral("%1.%2.%3").arg(mFirmwareMajor).arg(mFirmwareMinor).arg(mFirmwarePatch);
}

QList<QSharedPointer<AbstractChannelController>> OptogenDeviceController::getChannelControllers()
{
    mChannelControllers.clear();
    for (auto it = mChannelMap.cbegin(); it != mChannelMap.cend(); ++it) {
        if (it.value())
            mChannelControllers.append(it.value());
    }
    return mChannelControllers;
}

QExplicitlySharedDataPointer<AbstractProperties> OptogenDeviceController::getProperties()
{
    return QExplicitlySharedDataPointer<AbstractProperties>(mProperties.data());
}

bool OptogenDeviceController::hasExtendedFeatures()
{
    const QStringList parts = getHardwareVersion().split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    const int major = parts.at(0).toInt();
    const int minor = parts.at(1).toInt();
    const bool hardwareOk = major > 2 || (major == 2 && minor > 17);
    const bool firmwareOk = mFirmwareMajor >= 5 || (mFirmwareMajor == 4 && mFirmwareMinor >= 7) ||
                            (mFirmwareMajor == 4 && mFirmwareMinor == 6 && mFirmwarePatch >= 5);
    return hardwareOk && firmwareOk;
}

// --- Commands ------------------------------------------------------------------------

void OptogenDeviceController::prepareForShutdown()
{
    stopAll(true);
    SendConfigToDriver(0, 7, 7, 7);
    if (mCommunicator)
        mCommunicator->closeDevice();
}

void OptogenDeviceController::SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2)
{
    emit writeUsbSignal({cmd, data, quint8(ch), cmd2});
}

void OptogenDeviceController::startAll()
{
    const int keyCount = mChannelMap.size();
    for (int k = 0; k < keyCount; ++k) {
        const auto controller = controllerAt(k);
        if (controller && controller->isStartedWithAll())
            controller->start(true);
    }
    sendSynchroStart();
}

void OptogenDeviceController::stopAll(bool isClosing)
{
    const auto controllers = mChannelMap.values();
    for (const auto& controller : controllers) {
        if (controller)
            controller->stop(isClosing);
    }
}

void OptogenDeviceController::sendSynchroStart()
{
    emit writeUsbSignal({CODE_SYNCHRO_START, 0});
}

// --- Handshake -----------------------------------------------------------------------

void OptogenDeviceController::deviceConnectionEventHandler()
{
    if (mCommunicator && mCommunicator->getIsConnected()) {
        emit statusChanged(deviceFoundText);
        mHandshakeAttempts = 0;
        mInitStep = 0;
        mNumberOfChannels = 0;
        mIsInitialized = false;
        emit sendUsbQuery({CODE_DEVICE_ID, 0, 0}, kIdDelay, kIdRetries);
    } else {
        emit statusChanged(deviceNotDetectedDemoText);
        emit driverClosed(this);
    }
}

void OptogenDeviceController::startChannelIdentification()
{
    // A box that connects again is identified afresh: what the last identification
    // created goes, so that the new channel controllers get their consoles, scope inputs
    // and can-be-master flags again instead of piling onto the old ones.
    mChannelMap.clear();
    mCreatedControllers.clear();
    mVORuzuroz.reset();
    mDAReruzoz.reset();
    mScopeChannelsAdded = false;
    mChannelReplies.clear();
    mChannelCountAtStart = mNumberOfChannels;
    mHasLightSourceChannel = false;
    mIdentificationNotes.clear();
    mLeftOutChannels.clear();
    for (int i = 0; i < mChannelCountAtStart; ++i)
        emit writeUsbSignal({CODE_CHANNEL_RESET, quint8(i)});
}

void OptogenDeviceController::handleInitialization(bool goToNextStep)
{
    if (goToNextStep)
        ++mInitStep;
    switch (mInitStep) {
    case 0:
        emit sendUsbQuery({CODE_DEVICE_ID, 0, 0}, kIdDelay, kIdRetries);
        break;
    case 1:
        startChannelIdentification();
        mInitStep = 2;
        mStrayChannelReplies = 0;
        emit sendUsbQuery({CODE_DRIVER_VERSION, 0}, kVersionDelay, kVersionRetries);
        if (mNumberOfChannels <= 0) {
            // Nothing to identify: waiting for a channel reply would never end.
            mInitStep = 3;
            emit statusChanged(deviceNoChannelsText);
            break;
        }
        if (mNumberOfChannels > kMaxKnownChannels) {
            // No box has them: asking for channels that do not exist would never end.
            handshakeFailed(deviceUnknownBoxText.arg(
                QStringLiteral("it reports %1 channels (the boxes the program knows have 1 to %2)")
                    .arg(mNumberOfChannels)
                    .arg(kMaxKnownChannels)));
            break;
        }
        emit sendUsbQuery({CODE_CHANNEL_ID, 0}, kFirstChannelDelay, kFirstChannelRetries);
        break;
    case 2: {
        const int k = mChannelReplies.size();
        if (k == mNumberOfChannels) {
            identifyChannels();
        } else {
            mStrayChannelReplies = 0;
            emit statusChanged(deviceChannelIdText.arg(k));
            emit sendUsbQuery({CODE_CHANNEL_ID, quint8(k)}, kNextChannelDelay, kNextChannelRetries);
        }
        break;
    }
    case 3:
        emit sendUsbQuery({CODE_DRIVER_VERSION, 0}, kVersionDelay, kVersionRetries);
        break;
    default:
        break;
    }
}

void OptogenDeviceController::identifyChannels()
{
    // The handshake as a whole, before any tab is made: one damaged byte must not turn the box
    // into another instrument.
    QVector<quint8> types;
    for (const auto& reply : qAsConst(mChannelReplies))
        types.append(reply.at(2));
    QString problem = boxKindProblem(types);
    if (problem.isEmpty())
        problem = channelCountProblem(mChannelReplies, mChannelCountAtStart);
    if (!problem.isEmpty()) {
        handshakeFailed(deviceUnknownBoxText.arg(problem));
        return;
    }
    const auto replies = mChannelReplies;
    for (const auto& reply : replies)
        createChannelController(reply);
    finishInitialization();
}

void OptogenDeviceController::handshakeFailed(const QString& text)
{
    qCWarning(lcApp).noquote() << text;
    mChannelReplies.clear();
    if (++mHandshakeAttempts < kHandshakeAttempts) {
        emit statusChanged(deviceAskingAgainText.arg(text));
        mInitStep = 0;
        emit sendUsbQuery({CODE_DEVICE_ID, 0, 0}, kIdDelay, kIdRetries);
        return;
    }
    // Refused: nothing is made and nothing more is asked until the box connects again.
    mInitStep = kInitRefused;
    emit statusChanged(text);
}

void OptogenDeviceController::finishInitialization()
{
    if (mHasLightSourceChannel && !mScopeChannelsAdded) {
        mScopeChannelsAdded = true;
        const int n = mChannelMap.size();
        if (auto lightSource = qSharedPointerObjectCast<LightSourceController>(controllerAt(0))) {
            connect(mCommunicator.data(), &UsbCommunicator::newScopeDataReceived, lightSource.data(),
                    &LightSourceController::onScopeDataReceived);
            connect(mCommunicator.data(), &UsbCommunicator::scopePacketDropped, lightSource.data(),
                    &LightSourceController::onScopePacketDropped);
            for (int i = n + 1; i <= 2 * n; ++i)
                lightSource->addChannel({15, i, 1, 1, 1, 0}, n);
            // Every channel's limit from the box itself, before anything is configured.
            lightSource->askChannelInformation();
        }
    }
    if (mProperties)
        mProperties->setChannelTypes(mCreatedControllers);
    mIsInitialized = true;
    emit driverInitialized(this);
    // Never "successfully initialized" with a channel missing; what was not taken as
    // reported goes with the end of the identification, where the user reads it.
    if (!mLeftOutChannels.isEmpty())
        emit statusChanged(deviceIncompleteText.arg((mLeftOutChannels + mIdentificationNotes).join(QStringLiteral("; "))));
    else if (!mIdentificationNotes.isEmpty())
        emit statusChanged(deviceReadyWithNotesText.arg(deviceReadyText, mIdentificationNotes.join(QStringLiteral("; "))));
    else
        emit statusChanged(deviceReadyText);
    handleInitialization(true);
}

// --- Replies -------------------------------------------------------------------------

void OptogenDeviceController::handleResponse(QVector<quint8> inMsg)
{
    handleDataThread(inMsg);
}

void OptogenDeviceController::handleNoResponse(uchar cmd)
{
    if (cmd == CODE_DEVICE_ID)
        emit sendUsbQuery({CODE_DEVICE_ID, 0}, kIdDelay, kIdRetries);
    else if (cmd == CODE_CHANNEL_ID && mInitStep == 2 && !mIsInitialized && !mChannelAskPending)
        handshakeFailed(deviceChannelLostText.arg(mChannelReplies.size()));
}

void OptogenDeviceController::handleDataThread(QVector<quint8> msg)
{
    if (msg.isEmpty())
        return;
    switch (msg.at(0)) {
    case CODE_LIGHT_SOURCE:
        deliver(controllerAt(0), msg, msg.size());
        return;
    case CODE_STREAM:
        return;
    case CODE_DEVICE_ID:
        handleDeviceIdReply(msg);
        return;
    case CODE_DRIVER_VERSION:
        if (msg.size() < kMinVersionLength) {
            qCDebug(lcApp) << Q_FUNC_INFO << "short driver-version reply dropped, length" << msg.size();
            return;
        }
        mFirmwareMajor = msg.at(2);
        mFirmwareMinor = msg.at(3);
        mFirmwarePatch = msg.at(4);
        emit sendDriverVersion(msg.at(1), mFirmwareMajor, mFirmwareMinor, mFirmwarePatch);
        refreshHardwareVersion();
        return;
    case CODE_CHANNEL_ID:
        if (msg.size() < kChannelIdLength) {
            qCDebug(lcApp) << Q_FUNC_INFO << "short channel-identification reply dropped, length" << msg.size();
            return;
        }
        if (mInitStep == 2) {
            handleChannelIdentification(msg);
        } else {
            const int idx = msg.at(1);
            if (idx >= mChannelMap.size())
                return;
            const int key = isLightSourceType(msg.at(2)) ? 0 : idx;
            deliver(controllerAt(key), msg, kChannelIdLength);
        }
        return;
    default:
        routeMessage(msg);
        return;
    }
}

void OptogenDeviceController::handleDeviceIdReply(const QVector<quint8>& msg)
{
    if (msg.size() < 2) {
        qCDebug(lcApp) << Q_FUNC_INFO << "short device-id reply dropped";
        return;
    }
    mNumberOfChannels = msg.at(1);
    if (mProperties)
        mProperties->setNumberOfChannels(msg.at(1));
    if (mIsInitialized || mInitStep != 0)
        return;
    // Without its id byte (the demo box's synthetic reply) the reply only gives the count.
    if (msg.size() < 3)
        return;
    const quint8 id = msg.at(2);
    if (id == NO_DEVICE_ID) {
        emit sendUsbQuery({CODE_DEVICE_ID, 0, 1}, kIdDelay, kIdRetries);
        return;
    }
    bool matched = false;
    const auto known = AbstractGrabber::getPropertiesList();
    for (const auto& record : known) {
        if (!record || record.data() == mProperties.data())
            continue;
        if (record->deviceId == int(id)) {
            matched = true;
            emit sendUsbQuery({CODE_DEVICE_ID, 0, 1}, kIdDelay, kIdRetries);
        }
    }
    if (matched)
        return;
    if (mProperties)
        mProperties->deviceId = id;
    handleInitialization(true);
}

void OptogenDeviceController::handleChannelIdentification(const QVector<quint8>& msg)
{
    const uchar idx = msg.at(1);
    if (idx >= mChannelCountAtStart) {
        // An index the box did not announce would never let the identification end.
        qCDebug(lcApp) << Q_FUNC_INFO << "channel index" << idx << "out of range, reply dropped";
        askChannelAgainLater(mChannelReplies.size());
        return;
    }
    if (int(idx) != mChannelReplies.size()) {
        // A reply for a channel not asked for (again or ahead) is ignored: taking it as an
        // answer would ask again at once, as fast as the box replies.
        qCDebug(lcApp) << Q_FUNC_INFO << "reply for channel" << idx << "while asking for" << mChannelReplies.size()
                 << "dropped";
        askChannelAgainLater(mChannelReplies.size());
        return;
    }
    // Kept until every channel has answered: the box is made only from a whole handshake.
    mChannelReplies.append(msg.mid(0, kChannelIdLength));
    if (!mIsInitialized)
        handleInitialization(false);
}

void OptogenDeviceController::createChannelController(const QVector<quint8>& msg)
{
    const uchar idx = msg.at(1);
    const int type = msg.at(2);

    if (isLightSourceType(type)) {
        if (idx == 0) {
            QSharedPointer<LightSourceUSBEncoder> encoder;
            if (mFirmwareMajor < 4 || mFirmwareMinor <= 6)
                encoder.reset(new LightSourceUSBEncoderDeprecated(nullptr));
            else
                encoder.reset(new LightSourceUSBEncoder(nullptr));
            QSharedPointer<LightSourceController> lightSource(
                new LightSourceController(hasExtendedFeatures(), encoder, nullptr), &QObject::deleteLater);
            lightSource->moveToThread(QCoreApplication::instance()->thread());
            mChannelMap.insert(0, lightSource);
            mCreatedControllers.append(true);
            connect(lightSource.data(), &AbstractOptogenChannelController::writeUsbSignal, mCommunicator.data(),
                    &UsbCommunicator::setUsbBuff, Qt::DirectConnection);
            connect(this, &OptogenDeviceController::sendDriverVersion, lightSource.data(),
                    &LightSourceController::onDriverVersionReceived);
        }
        mHasLightSourceChannel = true;
        if (auto lightSource = qSharedPointerObjectCast<LightSourceController>(controllerAt(0))) {
            nsLightSources::ChannelInfo info;
            info.lightType = type;
            info.channelIndex = idx;
            // The first report is the channel's limit: no head of its type can have more.
            const auto head = LightSourceChannel::plausibleHead(
                type, idx, {littleEndian16(msg, 8), littleEndian16(msg, 4), littleEndian16(msg, 6)}, {},
                &mIdentificationNotes);
            info.maxCurrent = head.maxCurrent;
            info.wavelength = head.wavelength;
            info.maxPower = head.maxPower;
            info.spare = hasExtendedFeatures() ? 1 : 0;
            lightSource->addChannel(info, mNumberOfChannels);
        }
    } else if (isConsoleConnectorType(type)) {
        if (!mVORuzuroz && !mDAReruzoz) {
            QSharedPointer<AbstractConsole> console;
            if (mChannelCountAtStart > 4) {
                mDAReruzoz.reset(new DAReruzozController(nullptr), &QObject::deleteLater);
                console = mDAReruzoz;
            } else {
                mVORuzuroz.reset(new VORuzurozController(nullptr), &QObject::deleteLater);
                console = mVORuzuroz;
            }
            console->moveToThread(QCoreApplication::instance()->thread());
            mCreatedControllers.append(true);
            mChannelMap.insert(idx, console);
            connect(console.data(), &AbstractOptogenChannelController::writeUsbSignal, mCommunicator.data(),
                    &UsbCommunicator::setUsbBuff, Qt::DirectConnection);
            connect(console.data(), &AbstractOptogenChannelController::usbPauseSignal, mCommunicator.data(),
                    &UsbCommunicator::pauseAfterLastMessage, Qt::DirectConnection);
            connect(mCommunicator.data(), &UsbCommunicator::newStreamDataReceived, console.data(),
                    QOverload<UsbCommFrame, uchar>::of(&AbstractConsole::handleDataStream), Qt::QueuedConnection);
            console->onAddConsoleDevice(msg);
        } else if (mDAReruzoz) {
            mDAReruzoz->onAddConsoleDevice(msg);
        } else {
            mVORuzuroz->onAddConsoleDevice(msg);
        }
    } else {
        // Nothing drives a channel of an unknown type: the tab would miss it without a word.
        mLeftOutChannels << channelLeftOutText.arg(int(idx) + 1).arg(type);
    }

    if (!mChannelMap.contains(idx))
        mChannelMap.insert(idx, {});
    if (const auto controller = mChannelMap.value(idx))
        controller->setDeviceChannelCount(mChannelCountAtStart);
}

void OptogenDeviceController::askChannelAgainLater(int asked)
{
    // The stray reply ended the query; the channel is asked again after the query's delay,
    // as a retry would, and given up after as many tries.
    if (mChannelAskPending || mIsInitialized)
        return;
    if (++mStrayChannelReplies > kNextChannelRetries) {
        emit statusChanged(deviceChannelNotIdentifiedText.arg(asked));
        return;
    }
    mChannelAskPending = true;
    QTimer::singleShot(kNextChannelDelay, this, [this, asked] {
        mChannelAskPending = false;
        if (mIsInitialized || mInitStep != 2 || mChannelReplies.size() != asked)
            return;
        emit sendUsbQuery({CODE_CHANNEL_ID, quint8(asked)}, kNextChannelDelay, kNextChannelRetries);
    });
}

QSharedPointer<AbstractOptogenChannelController> OptogenDeviceController::controllerAt(int key) const
{
    if (key < 0 || key > 255)
        return {};
    return mChannelMap.value(uchar(key));
}

void OptogenDeviceController::deliver(const QSharedPointer<AbstractOptogenChannelController>& controller,
                                      const QVector<quint8>& msg, int length)
{
    if (!controller)
        return;
    controller->handleReceivedMessage(msg.constData(), uchar(qMin(length, int(msg.size()))));
}

void OptogenDeviceController::routeMessage(const QVector<quint8>& msg)
{
    if (msg.size() < kMinRoutedLength) {
        qCDebug(lcApp) << Q_FUNC_INFO << "short message dropped, code" << msg.at(0);
        return;
    }
    const int idx = msg.at(1);
    QSharedPointer<AbstractOptogenChannelController> receiver;
    if ((idx == 4 || idx == 5) && mDAReruzoz)
        receiver = mDAReruzoz;
    else if (idx == 3 && mVORuzuroz)
        receiver = mVORuzuroz;
    else if (idx < mChannelMap.size() && controllerAt(idx))
        receiver = controllerAt(idx);
    else {
        for (int k = idx - 1; k >= 0 && !receiver; --k)
            receiver = controllerAt(k);
    }
    if (!receiver) {
        qCDebug(lcApp).noquote() << QStringLiteral("UNKNOWN MESSAGE RECEIVED ! CHANNEL(#%1) WITH MESSAGE : (%2)\n")
                                  .arg(idx)
                                  .arg(msg.at(0), 0, 16);
        return;
    }
    deliver(receiver, msg, msg.size());
}

// --- Demo box ------------------------------------------------------------------------

void OptogenDeviceController::demoModeInit()
{
    if (!mIsDemo)
        return;
    QString deviceName;
    QString optionName;
    if (mProperties) {
        const auto names = mProperties->getDemoNames();
        deviceName = names.first;
        optionName = names.second;
    }
    const DemoUsbCommunicator::Box box = DemoUsbCommunicator::boxOfDemo(deviceName);
    if (!mCommunicator) {
        mCommunicator = QSharedPointer<UsbCommunicator>(
            new DemoUsbCommunicator(box, DemoUsbCommunicator::channelsOfDemo(box, optionName)));
        connectCommunicator();
    }
    if (box != DemoUsbCommunicator::Box::Unknown) {
        // The demo box speaks its kind's protocol: the handshake runs as with a box on the bus.
        mCommunicator->connectDevice();
        return;
    }
    // A kind no demo box stands for: the channel count of its option, and no channel.
    const QString option = optionName.toLower();
    int count = 1;
    if (option.contains(QLatin1String("x2")))
        count = 2;
    else if (option.contains(QLatin1String("4")))
        count = 4;
    else if (option.contains(QLatin1String("8")))
        count = 8;
    handleDataThread({CODE_DEVICE_ID, quint8(count)});
    qCDebug(lcApp) << Q_FUNC_INFO << "Could not identify device type" << deviceName << ":" << optionName;
}
