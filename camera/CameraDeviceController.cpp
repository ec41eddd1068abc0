/*
 * Owns one camera and the single tab that controls it, and joins the two with signals. The
 * constructor builds the tab at once. The camera follows from a timer, and its frame rates,
 * formats, gain and exposure are then copied into the tab. From then on user actions travel from
 * the tab to the camera, while frames, property changes, errors and the loss of the device travel
 * back. Device-wide starts and stops go through the tab, whose signals reach the camera through
 * the slots here.
 */
#include "camera/CameraDeviceController.h"

#include "devices/CameraProperties.h"
#include "camera/CameraController.h"

#include <QTimer>

CameraDeviceController::CameraDeviceController(QExplicitlySharedDataPointer<AbstractProperties> record,
                                               QObject* parent)
    : AbstractDeviceController(parent), properties(record)
{
    if (properties) {
        properties->setNumberOfChannels(1);
        // isDemo() reads the connection type from this same record, so a demo record must keep its
        // own. Overwriting it here would make every later isDemo() call return false.
        if (!isDemo()) {
            properties->setChannelTypes({true});
            properties->setConnectionType(AbstractProperties::ConnectionCamera);
        }
    }
    createController();
    initialized = false;
    // Runs once the event loop is back, so the owner has time to connect to driverInitialized and
    // statusChanged before they are emitted. With this as the context object, the timer does
    // nothing if the controller is destroyed first.
    QTimer::singleShot(100, this, [this]() { handleInitialization(false); });
}

CameraDeviceController::~CameraDeviceController()
{
    // The tab controller goes before the camera it may still command.
    channelControllers.clear();
    // The list and this member share ownership of the tab, so it is destroyed only when both have
    // let go.
    controller.clear();
    camera.clear();
}

bool CameraDeviceController::isDemo() const
{
    return properties && properties->getConnectionType() == AbstractProperties::ConnectionDemo;
}

void CameraDeviceController::createController()
{
    controller = QSharedPointer<CameraController>::create();
    channelControllers.append(controller);
    connect(controller.data(), &CameraController::stopClicked, this, &CameraDeviceController::stop);
    connect(controller.data(), &CameraController::snapClicked, this, &CameraDeviceController::snap);
    connect(controller.data(), &CameraController::setCurrentFps, this, &CameraDeviceController::setCurrentFps);
    connect(controller.data(), &CameraController::setCurrentFormat, this, &CameraDeviceController::setCurrentFormat);
    // Blocking stops what the tab emits, not what it receives. The connections stay in place and
    // work as soon as handleInitialization unblocks it.
    if (isDemo())
        controller->blockSignals(true);
}

void CameraDeviceController::createCamera()
{
    std::string deviceName;
    // A null record or one of another type leaves the name empty, and the camera object is still
    // created.
    if (auto* record = dynamic_cast<CameraProperties*>(properties.data()))
        deviceName = record->getCameraDeviceInfo().deviceName;
    camera = QSharedPointer<Camera>::create(deviceName, nullptr);
    controller->setDevice(deviceName);
    Camera* cam = camera.data();
    CameraController* tab = controller.data();
    connect(cam, &Camera::errorCaught, this, &CameraDeviceController::relayCommunicationException);
    connect(cam, &Camera::frameReadyWithNumber, tab, &CameraController::onFrameReady);
    connect(cam, &Camera::imageReady, tab, &CameraController::onImageReady);
    connect(cam, &Camera::propertyChanged, this, &CameraDeviceController::updateAutoProperties);
    connect(cam, &Camera::deviceLost, this, &CameraDeviceController::handleDisconnection);
    connect(tab, &CameraController::autoGainToggled, cam, &Camera::setAutoGain);
    connect(tab, &CameraController::autoExposureToggled, cam, &Camera::setAutoExposure);
    connect(tab, &CameraController::exposureChanged, cam, &Camera::setExposure);
    connect(tab, &CameraController::gainChanged, cam, &Camera::setGain);
    connect(tab, &AbstractChannelController::startSignal, this, &CameraDeviceController::start);
    connect(tab, &CameraController::toggleWhiteBalance, cam, &Camera::toggleWhiteBalance);
    connect(tab, &CameraController::requestExternalTrigger, cam, &Camera::setExternalTrigger);
    // A recording's frames go from the camera library's thread into the writer's queue.
    connect(tab, &CameraController::recordingQueueChanged, cam, &Camera::setRecordingQueue);
    // Goes with the queue connection above: recorded frames take that route, and those arriving
    // through imageReady are only displayed.
    tab->setCameraFeedsRecording(true);
}

void CameraDeviceController::handleInitialization(bool goToNextStep)
{
    Q_UNUSED(goToNextStep)
    if (initialized)
        return;
    createCamera();
    // A demo device whose camera the library opens (the synthetic camera of demo mode) runs as
    // any camera; one without a camera stays a silent tab.
    if (isDemo() && camera->isOpen())
        controller->blockSignals(false);
    // A real camera fills the tab even when it did not open; only a demo without a camera is
    // skipped.
    if (!isDemo() || camera->isOpen()) {
        controller->setFpsList(camera->getFpsList());
        controller->setFormatList(camera->getFormatList());
        controller->setGain(camera->getGain());
        controller->setExposure(camera->getExposure());
    }
    emit driverInitialized(this);
    initialized = true;
    emit statusChanged(QStringLiteral("Camera is ready"), 0);
}

void CameraDeviceController::setCanBeMasterList(QStringList list)
{
    if (controller)
        controller->setCanBeMasterList(list);
}

// Does nothing: camera settings go through the signals connected in createCamera instead of
// command bytes.
void CameraDeviceController::SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2)
{
    Q_UNUSED(ch)
    Q_UNUSED(cmd)
    Q_UNUSED(data)
    Q_UNUSED(cmd2)
}

// Takes an index into the camera's format list, read again here. With three formats, 2 selects the
// last, while 3 and -1 change nothing.
void CameraDeviceController::setCurrentFormat(int idx)
{
    if (!camera || idx < 0)
        return;
    const QList<std::string> formats = camera->getFormatList();
    // The index came from an older list: nothing changes rather than a guess.
    if (idx >= formats.size())
        return;
    // Live video is stopped around the change and resumed only if it was running, so choosing a
    // format never starts an idle camera.
    const bool wasRunning = camera->isRunning();
    if (wasRunning)
        camera->stopLive();
    camera->setVideoFormat(formats.at(idx));
    // The rates on offer can depend on the format, so the tab's list is refreshed, and the
    // exposure is read back in case the camera adjusted it.
    controller->setFpsList(camera->getFpsList());
    controller->setExposure(camera->getExposure());
    if (wasRunning)
        camera->startLive();
}

// Follows the same stop, set and resume order as setCurrentFormat, but leaves the rate list alone
// and refreshes only the exposure.
void CameraDeviceController::setCurrentFps(int idx)
{
    if (!camera || idx < 0)
        return;
    const QList<std::string> rates = camera->getFpsList();
    if (idx >= rates.size())
        return;
    const bool wasRunning = camera->isRunning();
    if (wasRunning)
        camera->stopLive();
    camera->setFps(rates.at(idx));
    controller->setExposure(camera->getExposure());
    if (wasRunning)
        camera->startLive();
}

// Reads both values back from the camera, so the tab shows what automatic gain and exposure have
// chosen.
void CameraDeviceController::updateAutoProperties()
{
    if (!camera)
        return;
    controller->setExposure(camera->getExposure());
    controller->setGain(camera->getGain());
}

void CameraDeviceController::start(bool synchro)
{
    Q_UNUSED(synchro)
    if (camera)
        camera->startLive();
}

void CameraDeviceController::stop()
{
    if (camera)
        camera->stopLive();
}

void CameraDeviceController::snap()
{
    if (camera)
        camera->snap();
}

void CameraDeviceController::startAll()
{
    for (const auto& channel : qAsConst(channelControllers)) {
        auto* tab = qobject_cast<CameraController*>(channel.data());
        // Goes through the tab instead of calling startLive directly, because the tab decides
        // whether this start is also a recording. A tab that cannot start is passed over silently.
        if (tab && tab->canStart(true))
            tab->start(true);
    }
}

void CameraDeviceController::stopAll(bool isClosing)
{
    for (const auto& channel : qAsConst(channelControllers))
        channel->stop(isClosing);
}

// Clearing the flag lets handleInitialization run again; the camera object itself is kept until
// then.
void CameraDeviceController::handleDisconnection()
{
    initialized = false;
    emit driverClosed(this);
}

void CameraDeviceController::relayCommunicationException(QString functionCall, QString errorMsg)
{
    // Keeps only the method name: "Camera::setGain" gives "setGain", and text without "::" passes
    // whole.
    const QString last = functionCall.split(QStringLiteral("::")).last();
    emit statusChanged(errorMsg + QStringLiteral("in %1").arg(last), 0);
}
