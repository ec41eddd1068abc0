/*
 * Connects one microscope's MicroscopeController to the driver library, which is a single instance
 * shared by the live controllers and which a demo takes over for itself. Driver reports arrive at
 * deviceConnectionEventHandler(), which chooses the first- or second-generation path by major
 * version; that path builds the model and wires its signals to the setters here. Settings go from
 * the model to the driver or, for second-generation illumination, to light-source channels whose
 * commands leave as CAN messages. Frames go the other way, through onFrameAvailable() to the
 * model, while a capture, a flush or an external trigger is in force. mIsDriverStarted is set
 * after the library starts and cleared before it is killed, so late events can be turned away.
 */
#include "microscope/MicroscopeDeviceController.h"

#include "common/Prompt.h"
#include "driver/EthernetCommunicator.h"
#include "driver/IMicroscopeDriverController.h"
#include "driver/Vistrel.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceChannels.h"
#include "lightsource/LightSourceController.h"
#include "demo/DemoMicroscope.h"
#include "microscope/MicroscopeController.h"
#include "microscope/MicroscopeLightSourceEncoder.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>

namespace {
constexpr int kDemoConnectionType = 2;
constexpr int kCanPayloadBytes = 64;
// Both limits are inclusive. setExposure() drops a value outside them instead of clamping it: 21
// or 1001 leaves the previous exposure in force.
constexpr int kMinExposureMs = 22;
constexpr int kMaxExposureMs = 1000;

// Every microscope controller alive (GUI thread only): the library is one instance, and a demo
// takes it over from them or gives it back to them.
QList<MicroscopeDeviceController*>& liveControllers()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // source files are initialized.
    static QList<MicroscopeDeviceController*> controllers;
    return controllers;
}
} // namespace

MicroscopeDeviceController::MicroscopeDeviceController(QExplicitlySharedDataPointer<AbstractProperties> properties,
                                                       QObject* parent)
    : AbstractDeviceController(parent), mProperties(properties)
{
    // Registered by name because queued connections must copy these arguments, and the
    // string-based connections look the types up by the same spelling.
    qRegisterMetaType<QSharedPointer<Image>>("QSharedPointer<Image>");
    qRegisterMetaType<Image>("Image");
    qRegisterMetaType<QSharedPointer<IImage>>("QSharedPointer<IImage>");
    resetState();
    if (isDemo()) {
        // This controller is not yet in liveControllers(), so the loops of the claim see the other
        // controllers and never this one.
        const QString refusal = claimLibraryForDemo();
        if (refusal.isEmpty())
            QTimer::singleShot(1000, this, &MicroscopeDeviceController::deviceConnectionEventHandler);
        else
            // Told once the device is registered, so that its close report reaches the server.
            QTimer::singleShot(0, this, [this, refusal] { refuseDemo(refusal); });
    } else {
        // A real device does not start the library while a demo runs on it. It is marked as
        // waiting instead, and the demo's releaseLibrary() starts it later.
        bool demoHolds = false;
        for (const MicroscopeDeviceController* other : qAsConst(liveControllers()))
            demoHolds = demoHolds || (other->isDemo() && other->mIsDriverStarted);
        if (demoHolds)
            mIsWaitingForLibrary = true;
        else
            startDriverAndConnect();
    }
    liveControllers().append(this);
    mIsFlushing = false;
    mFlushTimer.setSingleShot(true);
    // With an interval of zero the timer fires on the next pass of the event loop.
    // verifyAndFlush() rearms it, which makes a poll that does not block the GUI thread.
    mFlushTimer.setInterval(0);
    connect(&mFlushTimer, &QTimer::timeout, this, &MicroscopeDeviceController::verifyAndFlush);
}

MicroscopeDeviceController::~MicroscopeDeviceController()
{
    // Taken out of the list first, so that no other controller can find this one while it is being
    // torn down.
    liveControllers().removeAll(this);
    // The library is stopped whatever happened before: also when no tab was ever built. A demo
    // that ends gives it back to the controllers waiting for it, unless the program is closing.
    releaseLibrary(isDemo() && !mIsShutDown);
    // The model and the light source are let go after the library is stopped, so no driver is
    // running while they are destroyed.
    mChannelControllers.clear();
    mLightSource.reset();
    mModel.reset();
}

bool MicroscopeDeviceController::isDemo() const
{
    return mProperties && mProperties->getConnectionType() == kDemoConnectionType;
}

bool MicroscopeDeviceController::hasMicroscope() const
{
    // An initialized controller counts as having a microscope even if the link has dropped since.
    // Otherwise a live driver connection is enough, which also covers an instrument that is still
    // being set up.
    return mIsInitialized || (mIsDriverStarted && mDriver && mDriver->isDriverConnected());
}

// Returns an empty string when the demo now holds the library, otherwise the reason for the
// refusal. All refusals come before anything is changed, so a refused demo leaves the other
// controllers running as they were.
QString MicroscopeDeviceController::claimLibraryForDemo()
{
    for (const MicroscopeDeviceController* other : qAsConst(liveControllers())) {
        if (!other->mIsDriverStarted)
            continue;
        if (other->isDemo())
            return microscopeDemoTexts::refusedRunningText;
        if (other->hasMicroscope())
            return microscopeDemoTexts::refusedInUseText;
    }
    // The demo peer must be running before the others give up the library. If it cannot start,
    // they have lost nothing, and its port is needed for the endpoint below.
    mDemoPeer = std::make_unique<DemoMicroscope>();
    if (!mDemoPeer->start()) {
        mDemoPeer.reset();
        return microscopeDemoTexts::refusedNoPeerText;
    }
    // The others only wait for a microscope: they stop the library, which then starts again
    // pointed at the demo microscope.
    for (MicroscopeDeviceController* other : qAsConst(liveControllers()))
        other->yieldLibrary();
    MicroscopeEndpoint endpoint;
    endpoint.deviceAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.devicePort = mDemoPeer->port();
    endpoint.localPort = 0; // any free port: the configured one stays free for the instrument
    // The override has to be in place before the library starts, and it stays until
    // releaseLibrary() resets it.
    MicroscopeEndpoint::setOverride(endpoint);
    startDriverAndConnect();
    return {};
}

// Gives the library up to a demo but keeps this controller alive and marked as waiting. It is
// meant for controllers that still wait for a microscope: claimLibraryForDemo() has already
// refused if one of them has it.
void MicroscopeDeviceController::yieldLibrary()
{
    if (!mIsDriverStarted)
        return;
    mFlushTimer.stop();
    mIsFlushing = false;
    // Cleared before killDriver(), so that a connection report delivered during the kill returns
    // at once instead of calling into a library that is stopping. The driver pointer is dropped
    // for the same reason.
    mIsDriverStarted = false;
    mDriver = nullptr;
    killDriver();
    mIsWaitingForLibrary = true;
}

// Runs from prepareForShutdown() and again from the destructor. The second call finds the driver
// stopped and the peer gone, and does nothing. A refused demo has no peer either, so it wakes no
// waiting controller.
void MicroscopeDeviceController::releaseLibrary(bool resumeWaiting)
{
    if (mIsDriverStarted) {
        mFlushTimer.stop();
        mIsDriverStarted = false;
        mDriver = nullptr;
        killDriver();
    }
    if (!mDemoPeer)
        return;
    // The override goes before any waiting controller is resumed; otherwise that controller would
    // start the library pointed at the demo's port.
    MicroscopeEndpoint::resetOverride();
    mDemoPeer.reset();
    if (!resumeWaiting)
        return;
    for (MicroscopeDeviceController* other : qAsConst(liveControllers())) {
        if (other == this || !other->mIsWaitingForLibrary)
            continue;
        // Resumed from the event loop: a controller that goes first is never started.
        QPointer<MicroscopeDeviceController> waiting(other);
        QTimer::singleShot(0, other, [waiting] {
            // Both flags are read again here, because prepareForShutdown() may have run between
            // the scheduling and this call.
            if (!waiting || !waiting->mIsWaitingForLibrary || waiting->mIsShutDown)
                return;
            waiting->mIsWaitingForLibrary = false;
            waiting->startDriverAndConnect();
        });
    }
}

void MicroscopeDeviceController::refuseDemo(const QString& reason)
{
    status(reason);
    Prompt::warning(nullptr, microscopeDemoTexts::refusedTitle, reason);
    emit driverClosed(this);
}

// The gate of most setters and of the capture calls. A demo passes it without a ready driver,
// which is why the callers still test mDriver before using it.
bool MicroscopeDeviceController::readyOrDemo()
{
    if (isDemo())
        return true;
    return mIsDriverStarted && mDriver && mDriver->isMicroscopeReady();
}

void MicroscopeDeviceController::status(const QString& text)
{
    emit statusChanged(text, 0);
}

// Gives mPowers and mGains their two entries, one for each possible sensor. The setters index them
// by sensor id, and setDriverCurrent() takes its upper bound from the size of mPowers.
void MicroscopeDeviceController::resetState()
{
    mIsInitialized = false;
    mReadyViewBuilt = false;
    mModel.reset();
    mLightSource.reset();
    mExposure = 100.0;
    mIsExternalTrigger = false;
    mPowers = {0.0, 0.0};
    mGains = {0.0, 0.0};
}

// Starts the library, then fetches its controller, whose lifetime belongs to the library:
// killDriver() ends it, so mDriver must be cleared with it. The flag is set even if the driver
// turns out not to be a QObject, so the library is still stopped later.
void MicroscopeDeviceController::startDriverAndConnect()
{
    startDriver(0);
    mDriver = getControllerPtr();
    mIsDriverStarted = true;
    QObject* driver = dynamic_cast<QObject*>(mDriver);
    if (!driver)
        return;
    // The driver interface is reached as a plain QObject, so these connections are matched by text
    // at run time. Renaming a slot or changing its argument type still compiles, but the
    // connection then fails with no more than a warning.
    connect(driver, SIGNAL(connectionChanged()), this, SLOT(deviceConnectionEventHandler()));
    connect(driver, SIGNAL(frameAvailable(QSharedPointer<IImage>)), this, SLOT(tryGetFrame(QSharedPointer<IImage>)));
}

// The text is the library's firmware version, and firmwareMajorVersion() and
// firmwareMinorVersion() parse it. The "0.0" of a stopped library gives major 0, which
// deviceConnectionEventHandler() and handleInitialization() both ignore.
QString MicroscopeDeviceController::getHardwareVersion()
{
    if (!mIsDriverStarted)
        return QStringLiteral("0.0");
    return QString::fromStdString(::getFirmwareVersion());
}

QString MicroscopeDeviceController::getFirmwareVersion()
{
    // The last six characters of the device id. A shorter id is returned whole, so a demo reports
    // "Demo".
    return deviceIdText().right(6);
}

// Returns {major, minor}, or {-1, -1} without a match. In "v1.2 build 12.5" the scan from the end
// finds no match at "5", skips "." and "2" because a digit precedes them, and matches "12.5" at
// "1", giving {12, 5}. A text of three numbers such as "1.2.3" gives its last two, {2, 3}.
QPair<int, int> MicroscopeDeviceController::parseVersion(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("[0-9]+\\.[0-9]+"));
    // The last "digits.digits" of the text counts, searched from its end; a match starts at a
    // whole number ("12.5" is 12.5, not 2.5).
    for (int i = text.size() - 1; i >= 0; --i) {
        if (i > 0 && text.at(i - 1).isDigit())
            continue;
        const QRegularExpressionMatch m =
            pattern.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
        if (!m.hasMatch())
            continue;
        const QStringList parts = m.captured(0).split(QLatin1Char('.'));
        return {parts.first().toInt(nullptr, 10), parts.last().toInt(nullptr, 10)};
    }
    return {-1, -1};
}

int MicroscopeDeviceController::firmwareMajorVersion()
{
    return parseVersion(getHardwareVersion()).first;
}

int MicroscopeDeviceController::firmwareMinorVersion()
{
    return parseVersion(getHardwareVersion()).second;
}

QString MicroscopeDeviceController::deviceIdText()
{
    if (isDemo())
        return QStringLiteral("Demo");
    if (!mIsDriverStarted || !mDriver)
        return QString();
    return QString::fromUtf8(mDriver->getUid());
}

QList<DeviceInfo*> MicroscopeDeviceController::getDeviceInfo()
{
    // Allocated anew on each call and not kept here, so the returned list carries the pointer
    // away.
    auto* info = new DeviceInfo();
    // There is no model until handleInitialization() has run, hence the fallback name.
    info->mName = mModel ? mModel->getTabName() : QStringLiteral("Microscope Invalid");
    info->mHardwareVersion = getHardwareVersion();
    info->mFirmwareVersion = QStringLiteral("N / A");
    info->mId = deviceIdText();
    info->mChannelCount = 1;
    info->mIsDemo = isDemo();
    return {info};
}

// ---- connection and initialization ----

void MicroscopeDeviceController::deviceConnectionEventHandler()
{
    if (!mIsDriverStarted)
        return;
    // The version is read afresh for each report, since it may be unknown at first. A major of 0
    // or -1 matches neither branch, and the next report tries again.
    const int major = firmwareMajorVersion();
    if (major == 1)
        handleDriverV1ConnectionChanged();
    else if (major >= 2)
        handleDriverV2ConnectionChanged();
}

// The first generation gets its model only once the microscope is ready, and from then on any
// report of it not being ready counts as a loss of the device. Until then the reports change only
// the status text.
void MicroscopeDeviceController::handleDriverV1ConnectionChanged()
{
    const bool ready = mDriver && mDriver->isMicroscopeReady();
    if (mModel) {
        if (!ready)
            reportDeviceLost();
        return;
    }
    if (ready) {
        handleInitialization(false);
        return;
    }
    if (mDriver && mDriver->isMicroscopeConnected())
        status(microscopeStatus::microscopeInitializingText);
    else if (mDriver && mDriver->isDriverConnected())
        status(microscopeStatus::microscopeDriverOnlyText);
    else
        status(QString());
}

// The second generation gets its model as soon as the version is known, ready or not. Later a
// microscope that stops being ready only has its illumination disabled and can come back; the
// device is reported lost only when the driver connection itself is gone.
void MicroscopeDeviceController::handleDriverV2ConnectionChanged()
{
    const bool ready = mDriver && mDriver->isMicroscopeReady();
    if (mModel) {
        if (ready) {
            onMicroscopeReady();
            // onMicroscopeReady() has just enabled the view, so a driver link that is down has to
            // be checked afterwards to undo it.
            if (!::isDriverConnected()) {
                mModel->disableIllumination();
                mReadyViewBuilt = false;
                status(microscopeStatus::microscopeDriverOnlyText);
            }
            return;
        }
        mModel->disableIllumination();
        // Clearing the flag goes together with disableIllumination(): if it stayed set, the next
        // onMicroscopeReady() would take the view for built and leave it disabled.
        mReadyViewBuilt = false;
        status(microscopeStatus::microscopeDriverOnlyText);
        if (mDriver && mDriver->isMicroscopeConnected())
            status(microscopeStatus::microscopeInitializingText);
        else if (mDriver && mDriver->isDriverConnected())
            status(microscopeStatus::microscopeDriverOnlyText);
        if (!(mDriver && mDriver->isDriverConnected()))
            reportDeviceLost();
        return;
    }
    handleInitialization(false);
    // handleInitialization() may return without building a model, for instance when the version it
    // reads is below 1.
    if (!mModel)
        return;
    if (ready) {
        onMicroscopeReady();
    } else {
        mModel->disableIllumination();
        mReadyViewBuilt = false;
        status(microscopeStatus::microscopeDriverOnlyText);
    }
}

void MicroscopeDeviceController::reportDeviceLost()
{
    // A loss before initialization is complete emits nothing, because driverInitialized has not
    // been fully handled yet.
    if (!mIsInitialized)
        return;
    status(microscopeStatus::microscopeNotDetectedText);
    emit driverClosed(this);
}

void MicroscopeDeviceController::handleInitialization(bool goToNextStep)
{
    Q_UNUSED(goToNextStep)
    if (mIsInitialized || !mIsDriverStarted)
        return;
    // A demo device drives its demo microscope as the instrument is driven.
    const bool demo = isDemo() && !mDemoPeer;
    const int major = firmwareMajorVersion();
    const int minor = firmwareMinorVersion();
    if (major < 1)
        return;
    const bool hasVorin = ::isVorin();
    // This count decides which frames are accepted: onFrameAvailable() drops sensor ids from it
    // upwards, so a first-generation device delivers frames of sensor 0 alone.
    mNumberOfSensors = major < 2 ? 1 : 2;
    mModel = QSharedPointer<MicroscopeController>::create(major, minor, hasVorin, nullptr);
    if (QObject* driver = dynamic_cast<QObject*>(mDriver))
        connect(driver, SIGNAL(trigFallingEdgeReceived()), this, SLOT(stopGatedReceived()), Qt::QueuedConnection);
    connect(mModel.data(), &MicroscopeController::setLensValueFromMicrons, this,
            &MicroscopeDeviceController::setLensValueFromMicrons);
    mChannelControllers.append(mModel);
    if (mProperties)
        mProperties->setChannelTypes({true});
    if (major == 1)
        finishV1Initialization(demo);
    else
        finishV2Initialization(demo);
    if (hasVorin && mDriver) {
        mModel->setMaskInfo(::isMaskFileLoaded(), deviceIdText());
        MicroscopeView::LensParams lens;
        lens.min = mDriver->getLensMinimum();
        lens.max = mDriver->getLensMaximum();
        lens.value = double(mDriver->getLensInitialPosition());
        mModel->setLensParamsToView(lens);
    }
}

// This path is entered with the microscope ready, so the ready state is reported right away. On
// the second generation the caller does that through onMicroscopeReady().
void MicroscopeDeviceController::finishV1Initialization(bool demo)
{
    if (!demo) {
        connectChannelSignals();
        connect(mModel.data(), &AbstractMicroscopeDeviceModel::powerChanged, this,
                &MicroscopeDeviceController::setLedCurrent);
    }
    emit driverInitialized(this);
    mIsInitialized = true;
    reportReadyState();
    mModel->updateSensorTabs();
}

// The light source is created and listed before driverInitialized goes out, so its receivers find
// both channel controllers. Power changes go to setDriverCurrent() here, where the first
// generation uses setLedCurrent().
void MicroscopeDeviceController::finishV2Initialization(bool demo)
{
    createLightSource();
    registerLightSource();
    if (!demo) {
        connectChannelSignals();
        connect(mModel.data(), &AbstractMicroscopeDeviceModel::powerChanged, this,
                &MicroscopeDeviceController::setDriverCurrent);
        connect(mModel.data(), &AbstractMicroscopeDeviceModel::lightSourceIdxChanged, this,
                &MicroscopeDeviceController::setDriverSourceForSensorId);
    }
    emit driverInitialized(this);
    mIsInitialized = true;
}

// Wires the model's requests to the slots of this controller and the status texts back to the
// model. Texts emitted before this call do not reach the model.
void MicroscopeDeviceController::connectChannelSignals()
{
    MicroscopeController* model = mModel.data();
    connect(this, &AbstractDeviceController::statusChanged, model,
            qOverload<QString, int>(&MicroscopeController::onStatusChanged));
    connect(model, &AbstractMicroscopeDeviceModel::startCapture, this, &MicroscopeDeviceController::startCapture);
    connect(model, &AbstractMicroscopeDeviceModel::stopCapture, this, &MicroscopeDeviceController::stopCapture);
    connect(model, &AbstractMicroscopeDeviceModel::exposureChanged, this, &MicroscopeDeviceController::setExposure);
    connect(model, &AbstractMicroscopeDeviceModel::gainChanged, this, &MicroscopeDeviceController::setGain);
    connect(model, &MicroscopeController::externalTrigStateChanged, this,
            &MicroscopeDeviceController::setExternalTrigger);
    connect(model, &AbstractMicroscopeDeviceModel::sendIpAddress, this, &MicroscopeDeviceController::setIpAddress);
    connect(model, &MicroscopeController::maskFileSelected, this, &MicroscopeDeviceController::maskFileSelected);
    connect(model, &MicroscopeController::sendTriggerMode, this, &MicroscopeDeviceController::setTriggerOutMode);
}

void MicroscopeDeviceController::reportReadyState()
{
    if (mDemoPeer) {
        pointDemoStreamAtHost();
        return;
    }
    // The address is restored first, so that the text below describes the state the restore leaves
    // behind.
    mModel->restoreIp();
    status(mModel->isDeviceReady() ? microscopeStatus::microscopeReadyText : microscopeStatus::microscopeIpNotSetText);
}

void MicroscopeDeviceController::onMicroscopeReady()
{
    reportReadyState();
    // The demo microscope's frames are drawn by the program, not taken by a sensor: there is
    // nothing to correct, and no mask archive is needed before its acquisitions.
    const bool loaded = mDemoPeer || ::isMaskFileLoaded();
    // The driver reports each step of its set-up, and two reports may both find the
    // microscope ready: the second leaves the view as the first built it. Building it again
    // switched the light sources off and on and rebuilt their forms (half a second of the GUI
    // thread, in which a recording started then was held up).
    const QStringList names = lightSourceNames();
    // The names are compared as well as the flag, so a change in the light sources rebuilds the
    // view even when it is already built.
    const bool build = !mReadyViewBuilt || names != mReadyViewLightSources;
    if (build) {
        mModel->enableView();
        mModel->updateSensorTabs();
    }
    mModel->setMaskInfo(loaded, deviceIdText());
    if (build) {
        updateLightSourceList();
        mReadyViewBuilt = true;
        mReadyViewLightSources = names;
    }
    status(microscopeStatus::microscopeReadyText);
}

void MicroscopeDeviceController::pointDemoStreamAtHost()
{
    // The demo microscope is on this computer's loopback: that is where its frames go, without
    // the user choosing an interface.
    mModel->model()->setIpAddressSelected(true);
    setIpAddress(QHostAddress(QHostAddress::LocalHost).toString());
}

QStringList MicroscopeDeviceController::lightSourceNames() const
{
    // "No source" takes index 0, so a channel's place in this list is one higher than its place in
    // lightSourceChannels(). setDriverSourceForSensorId() counts without that entry and takes a
    // negative index for no source.
    QStringList names{QStringLiteral("No source")};
    for (const auto& channel : lightSourceChannels())
        names << channel->getLightTypeName();
    return names;
}

void MicroscopeDeviceController::updateLightSourceList()
{
    // First-generation devices have no light source and leave here.
    if (!mLightSource || !mModel)
        return;
    mModel->setLightSourceList(lightSourceNames());
    mModel->enableView();
    mModel->updateSensorTabs();
}

// ---- settings ----

void MicroscopeDeviceController::setExposure(int value)
{
    if (!readyOrDemo() || value < kMinExposureMs || value > kMaxExposureMs)
        return;
    // Recorded even when there is no driver to pass it to, as can happen with a demo.
    mExposure = value;
    if (mDriver)
        mDriver->setExposure(value);
}

void MicroscopeDeviceController::setGain(int value, int sensorId)
{
    if (!readyOrDemo() || value < 0 || value > 2 || sensorId < 0 || sensorId > 1)
        return;
    mGains[sensorId] = value;
    if (mDriver)
        mDriver->setGain(value, sensorId);
}

// The driver call carries no sensor: the id only selects which entry of mPowers remembers the
// value.
void MicroscopeDeviceController::setLedCurrent(int value, int sensorId)
{
    if (!readyOrDemo() || value < 0 || value > 100 || sensorId < 0 || sensorId > 1)
        return;
    mPowers[sensorId] = value;
    if (mDriver)
        mDriver->setLedCurrent(value);
}

void MicroscopeDeviceController::setExternalTrigger(bool state, int count)
{
    if (!readyOrDemo())
        return;
    // This flag has two effects elsewhere: onFrameAvailable() accepts frames without a requested
    // capture, and stopCapture() does not start a flush.
    mIsExternalTrigger = state;
    if (mDriver)
        mDriver->setExternalTrigger(state, count);
}

// Turns a dotted address into its four bytes, in the order written. The result is empty, never
// partial, when there are not exactly four parts or one of them is not a number from 0 to 255.
QByteArray MicroscopeDeviceController::addressBytes(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return {};
    QByteArray bytes;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // Without the range check the cast below would store 300 as 300 - 256 = 44.
        if (!ok || value < 0 || value > 255)
            return {};
        bytes.append(char(quint8(value)));
    }
    return bytes;
}

void MicroscopeDeviceController::setIpAddress(QString value)
{
    if (!readyOrDemo())
        return;
    // Only a whole address goes to the microscope: a wrapped octet would send its stream
    // to another computer.
    const QByteArray bytes = addressBytes(value);
    if (bytes.isEmpty())
        return;
    if (mDriver)
        mDriver->setDestinationIpAddress(bytes);
    status(microscopeStatus::microscopeReadyText);
}

void MicroscopeDeviceController::setTriggerOutMode(bool isTrigEachFrame)
{
    if (!readyOrDemo())
        return;
    if (mDriver)
        mDriver->setTriggerOutMode(isTrigEachFrame);
}

void MicroscopeDeviceController::setLensValueFromMicrons(double microns)
{
    // Only a running library is required here; unlike the other setters, this one does not wait
    // for the microscope to be ready.
    if (mIsDriverStarted)
        ::setLensValueFromMicrons(microns);
}

void MicroscopeDeviceController::maskFileSelected(QString filepath)
{
    if (!mModel)
        return;
    // The view stays disabled while the library loads the archive, and is enabled again on success
    // or if the microscope is still ready after a failure.
    mModel->disableIllumination();
    mReadyViewBuilt = false;
    status(microscopeStatus::microscopeDriverOnlyText);
    const bool ok = mIsDriverStarted && ::loadNewMaskFile(filepath.toStdString());
    if (ok) {
        mModel->enableView();
        mModel->updateSensorTabs();
        mModel->setMaskInfo(true, deviceIdText());
        status(microscopeStatus::microscopeReadyText);
        return;
    }
    // The library has loaded the archive it kept again: the microscope goes on with it.
    const bool ready = mIsDriverStarted && ::isMicroscopeReady();
    // Asked from the library again, because after a failed load the mask in use is the earlier
    // one, if there is any.
    mModel->setMaskInfo(mIsDriverStarted && ::isMaskFileLoaded(), deviceIdText());
    if (ready) {
        mModel->enableView();
        mModel->updateSensorTabs();
        status(microscopeStatus::microscopeReadyText);
    }
    Prompt::warning(mModel->view(), microscopeMaskTexts::maskNotUsedTitle,
                    microscopeMaskTexts::maskNotUsedText.arg(QDir::toNativeSeparators(filepath)));
}

// ---- second-generation light source ----

QList<QSharedPointer<LightSourceChannel>> MicroscopeDeviceController::lightSourceChannels() const
{
    return mLightSource ? mLightSource->getLightChannels() : QList<QSharedPointer<LightSourceChannel>>();
}

// Converts a percentage into a drive current, cutting off the fraction. An LEDEEPROMChannel
// without overdrive has half the range: with a maxCurrent of 2000, 50 percent gives 2000 * 0.5 *
// 0.5 = 500, and with overdrive 1000.
int MicroscopeDeviceController::computeChannelCurrent(int percent, const LightSourceChannel& channel)
{
    const nsLightSources::Settings settings = channel.getSettings();
    double maximum = settings.maxCurrent;
    if (dynamic_cast<const LEDEEPROMChannel*>(&channel) && !settings.overdrive)
        maximum *= 0.5;
    return int(maximum * (percent / 100.0));
}

void MicroscopeDeviceController::setDriverCurrent(int value, int channelIdx)
{
    if (channelIdx < 0 || channelIdx >= mPowers.size() || value < 0 || value > 100)
        return;
    // The index must fit both mPowers and the channel list, which is empty until
    // createLightSource() has run.
    const auto channels = lightSourceChannels();
    if (channelIdx >= channels.size())
        return;
    mPowers[channelIdx] = value;
    channels[channelIdx]->setDriverCurrent(computeChannelCurrent(value, *channels[channelIdx]));
}

void MicroscopeDeviceController::setDriverSourceForSensorId(int idx, int sensorId)
{
    const auto channels = lightSourceChannels();
    if (idx < 0) {
        // No source for this sensor: the other sensor's source goes off.
        const int position = sensorId == 0 ? 1 : sensorId == 1 ? 0 : -1;
        if (position >= 0 && position < channels.size())
            switchChannelOff(*channels[position]);
        return;
    }
    if (idx >= channels.size())
        return;
    // The local list holds shared pointers, so the channel behind this reference stays alive
    // through the calls below.
    LightSourceChannel& channel = *channels[idx];
    nsLightSources::Settings settings = channel.getSettings();
    // Valid settings are kept and only their mode and pulse are changed, so the channel's current
    // and limits survive. Without valid settings a full set is built by applyExternalSetting().
    if (settings.isValid) {
        settings.mode = nsLightSources::ModeExternalControl;
        settings.isValid = true;
        settings.pulse.pulseType = nsLightSources::CwPulse;
        settings.pulse.timeOnInMs = 0;
        settings.pulse.startingDelayInMs = 0;
        channel.setModeFromSettings(settings);
        channel.onNewSettingReceived(settings);
    } else {
        applyExternalSetting(channel);
    }
}

// Carries over only the channel's type, index and maximum current; everything else is set here or
// keeps its default. The current starts at 0, and overdrive is the flag computeChannelCurrent()
// reads before halving the range.
void MicroscopeDeviceController::applyExternalSetting(LightSourceChannel& channel)
{
    const nsLightSources::Settings current = channel.getSettings();
    nsLightSources::Settings settings;
    settings.lightType = current.lightType;
    settings.channelIndex = current.channelIndex;
    settings.maxCurrent = current.maxCurrent;
    settings.generalType = channel.getGeneralType();
    settings.mode = nsLightSources::ModeExternalControl;
    settings.current = 0;
    settings.pulse.pulseType = nsLightSources::CwPulse;
    settings.pulse.timeOnInMs = 0;
    settings.isValid = true;
    settings.ttlOutput = true;
    settings.isLowPower = false;
    settings.overdrive = settings.generalType != 3;
    channel.onNewSettingReceived(settings);
}

void MicroscopeDeviceController::switchChannelOff(LightSourceChannel& channel)
{
    nsLightSources::Settings settings = channel.getSettings();
    // A channel that is already off is left alone, so repeated calls send it nothing new.
    if (settings.mode == nsLightSources::ModeOff)
        return;
    settings.mode = nsLightSources::ModeOff;
    settings.isValid = true;
    channel.setSettings(settings);
    channel.onNewSettingReceived(settings);
}

// Switches the externally controlled channels on and off together with the capture. Channels in
// any other mode are passed over and keep their state.
void MicroscopeDeviceController::setExternalChannelsActive(bool active)
{
    if (!mLightSource)
        return;
    mLightSource->sendDriverParameter(1, 2520, false);
    for (const auto& channel : lightSourceChannels()) {
        const nsLightSources::Settings s = channel->getSettings();
        if (s.mode != nsLightSources::ModeExternalControl)
            continue;
        if (active)
            mLightSource->activateExternalChannel(s.channelIndex);
        else
            mLightSource->deactivateExternalChannel(s.channelIndex);
    }
}

void MicroscopeDeviceController::createLightSource()
{
    // A second call must not get through: it would replace the light source and connect the
    // driver's CAN messages twice, so that each message was handled twice.
    if (mLightSource)
        return;
    auto encoder = QSharedPointer<MicroscopeLightSourceEncoder>::create(nullptr);
    mLightSource = QSharedPointer<LightSourceController>::create(false, encoder, nullptr);
    connect(mLightSource.data(), &AbstractOptogenChannelController::writeUsbSignal, this,
            &MicroscopeDeviceController::canCmdReceived);
    // The two channels take indexes 0 and 1, which is the range that the two entries of mPowers
    // cover.
    nsLightSources::ChannelInfo yag;
    yag.lightType = 19;
    yag.channelIndex = 0;
    yag.maxCurrent = 1200;
    mLightSource->addChannel(yag, 2);
    nsLightSources::ChannelInfo led;
    led.lightType = 8;
    led.channelIndex = 1;
    led.maxCurrent = 2000;
    led.wavelength = 465;
    mLightSource->addChannel(led, 2);
    if (QObject* driver = dynamic_cast<QObject*>(mDriver))
        connect(driver, SIGNAL(canMessageReceived(QByteArray)), this, SLOT(handleIncomingCanMessage(QByteArray)));
}

// Needs createLightSource() to have run, as the pointer is used unchecked.
void MicroscopeDeviceController::registerLightSource()
{
    mLightSource->sendDriverParameter(1, 2520, false);
    mChannelControllers.append(mLightSource);
}

void MicroscopeDeviceController::canCmdReceived(QVector<quint8> cmd)
{
    if (!mIsDriverStarted)
        return;
    // The payload always has the full length: a 10-byte command is followed by 54 zero bytes, and
    // a command longer than 64 bytes is cut.
    QByteArray payload(kCanPayloadBytes, '\0');
    const int n = qMin(cmd.size(), kCanPayloadBytes);
    for (int i = 0; i < n; ++i)
        payload[i] = char(cmd[i]);
    sendCanCmdViaEthernet(payload);
}

void MicroscopeDeviceController::handleIncomingCanMessage(QByteArray msg)
{
    if (!mLightSource || msg.isEmpty())
        return;
    // Byte 1 carries the light-source channel in its low four bits.
    if (msg.size() > 1)
        msg[1] = char(quint8(msg[1]) & 0x0F);
    // The handler takes the length as one byte. Without the cap a 300-byte message would be
    // announced as 44 bytes long.
    const int length = qMin(msg.size(), 255);
    mLightSource->handleReceivedMessage(reinterpret_cast<const quint8*>(msg.constData()), uchar(length));
}

// ---- capture and frames ----

void MicroscopeDeviceController::startCapture()
{
    if (!readyOrDemo())
        return;
    // Set before the driver is switched on, since onFrameAvailable() drops frames until the flag
    // is true and the first ones could be lost.
    mIsCaptureRequested = true;
    if (mDriver)
        mDriver->toggleCapture(true);
    if (mLightSource)
        setExternalChannelsActive(true);
}

void MicroscopeDeviceController::stopCapture(bool isClosing)
{
    if (!readyOrDemo())
        return;
    mIsCaptureRequested = false;
    if (mDriver)
        mDriver->toggleCapture(false);
    if (mLightSource)
        setExternalChannelsActive(false);
    // Frames may still be on their way after the stop. mIsFlushing keeps onFrameAvailable() open
    // for them until verifyAndFlush() finds the driver idle and tells the model that the capture
    // has stopped.
    if (!isClosing && !mIsExternalTrigger) {
        mIsFlushing = true;
        mFlushTimer.start();
    } else if (isClosing && mModel) {
        // The program is closing: there is no time to wait for the microscope's last frames,
        // but the frames already taken (a recording's part-filled block) still go to the files.
        mModel->captureStopped();
    }
}

void MicroscopeDeviceController::verifyAndFlush()
{
    if (!mIsDriverStarted)
        return;
    // Looks again on the next pass of the event loop while the driver is still capturing, so
    // frames waiting in the queue are delivered in between.
    if (mDriver && mDriver->isCapturing()) {
        mFlushTimer.start();
        return;
    }
    // The gate closes before the model is told, so no flushed frame follows captureStopped().
    mIsFlushing = false;
    if (mModel)
        mModel->captureStopped();
}

// The slot named in the text-based connection to the driver's frameAvailable signal; its signature
// must stay in step with that text.
void MicroscopeDeviceController::tryGetFrame(QSharedPointer<IImage> image)
{
    onFrameAvailable(image);
}

void MicroscopeDeviceController::onFrameAvailable(QSharedPointer<IImage> image)
{
    if (!mModel || !image || !image->isValid())
        return;
    // The sensor id comes from the network: a sensor this microscope lacks is no frame of it.
    if (image->getSensorId() < 0 || image->getSensorId() >= mNumberOfSensors)
        return;
    // A frame passes for one of three reasons: an external trigger is set, a capture was requested
    // on a running driver, or the last frames of a stopped capture are being collected. Others are
    // dropped silently.
    if (!(mIsExternalTrigger || (mIsDriverStarted && mIsCaptureRequested) || mIsFlushing))
        return;
    // The model works on Image objects, so another implementation of IImage gives null here and is
    // dropped.
    QSharedPointer<Image> frame = qSharedPointerDynamicCast<Image>(image);
    if (frame)
        mModel->onFrameReady(frame);
}

void MicroscopeDeviceController::stopGatedReceived()
{
    if (mModel)
        mModel->stopGated();
}

// ---- start, stop, shutdown ----

void MicroscopeDeviceController::startAll()
{
    if (!mModel)
        return;
    // The model of a demo is started only when a demo peer is there to deliver frames; the light
    // source below starts either way.
    if (!isDemo() || mDemoPeer)
        mModel->start(true);
    if (mLightSource)
        mLightSource->start(true);
}

void MicroscopeDeviceController::stopAll(bool isClosing)
{
    // Without a live driver connection neither the model nor the light source is told to stop.
    if (!mIsDriverStarted || !mDriver || !mDriver->isDriverConnected())
        return;
    if (mModel && (!isDemo() || mDemoPeer))
        mModel->stop(isClosing);
    if (mLightSource)
        mLightSource->stop(isClosing);
}

void MicroscopeDeviceController::prepareForShutdown()
{
    // Read by the destructor, which then releases the library without resuming the waiting
    // controllers, and by a resume that is already scheduled, which then does nothing.
    mIsShutDown = true;
    mIsWaitingForLibrary = false;
    if (!mIsDriverStarted)
        return;
    // The view is deleted while the library still runs, and the flush timer is disconnected before
    // the release, so no poll can reach a stopped driver.
    if (mModel)
        mModel->deleteView();
    disconnect(&mFlushTimer, &QTimer::timeout, this, &MicroscopeDeviceController::verifyAndFlush);
    releaseLibrary(false);
}
