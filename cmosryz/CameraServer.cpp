/*
 * Searches for capture devices again and again, keeps a Camera for each accepted one under its
 * serial text, and carries settings, live control and frames between the cameras and the feeds.
 * The cameras map says what is connected; cameraSerials says in which order the cameras are used,
 * which decides who gets which frame rate and who gets the start delay. knownSerialNumbers stops a
 * search from opening a device twice. When one camera is lost all three are emptied, and the
 * searches that follow fill them again.
 */
#include "cmosryz/CameraServer.h"

#include <QDebug>

#include "cmosryz/DataFeed.h"
#include "platform/dshowlib/DShowLib.h"
#include "common/HandOver.h"

namespace {
constexpr int discoveryIntervalMs = 1000;

QString narrowText(const std::wstring& text)
{
    return QString::fromStdWString(text);
}
} // namespace

CameraServer::CameraServer(QObject* parent) : QObject(parent), grabber(new DShowLib::Grabber())
{
    // Single shot, because each search restarts the timer as its last step: a full interval lies
    // between the end of one search and the start of the next, however long a search takes.
    discoveryTimer.setSingleShot(true);
    discoveryTimer.setInterval(discoveryIntervalMs);
    connect(&discoveryTimer, &QTimer::timeout, this, &CameraServer::getConnectableDeviceProperties);
    getConnectableDeviceProperties();
    if (cameras.size() < 2)
        waitingForCameras = true;
    refreshCameraSerials();
}

CameraServer::~CameraServer()
{
    discoveryTimer.stop();
    for (const auto& camera : qAsConst(cameras))
        camera->stopLive();
}

void CameraServer::getConnectableDeviceProperties()
{
    const DShowLib::tVidCapDevListPtr devices = grabber->getAvailableVideoCaptureDevices();
    if (devices) {
        for (const DShowLib::VideoCaptureDeviceItem& device : *devices) {
            std::int64_t serial = 0;
            // A device skipped here or by its name is not remembered, so the next search looks at
            // it again.
            if (!device.getSerialNumber(serial))
                continue;
            if (!narrowText(device.getFriendlyName()).contains(QLatin1String(acceptedModel())))
                continue;
            if (knownSerialNumbers.contains(serial))
                continue;
            knownSerialNumbers.append(serial);
            addCamera(device);
            // With the first camera a list of one serial is announced and the waiting goes on; the
            // second camera makes it two and ends the waiting.
            if (waitingForCameras) {
                refreshCameraSerials();
                emit cameraSerialsReady();
                if (cameraSerials.size() > 1)
                    waitingForCameras = false;
            }
        }
    }
    discoveryTimer.start();
}

void CameraServer::addCamera(const DShowLib::VideoCaptureDeviceItem& device)
{
    const QString unique = narrowText(device.getUniqueName());
    // The key is what follows the last space of the unique name: "Model 123" gives "123", and a
    // name without a space is the key as a whole. A feed's channel must name its camera by this
    // same text to be connected.
    const QString key = unique.split(QLatin1Char(' ')).last();
    // Opened by its unique name: two cameras of the same model share their friendly name.
    QSharedPointer<Camera> camera(new Camera(unique.toStdString()));
    camera->setAutoExposure(false);
    camera->setAutoGain(false);
    camera->setSerial(key);
    camera->setPartialScanAutoCenter(true);
    // Photometry cameras always take their frames on the box's trigger.
    camera->setExternalTrigger(true);
    connect(camera.data(), &Camera::startSignal, this, &CameraServer::startSignal);
    connect(camera.data(), &Camera::deviceLost, this, &CameraServer::onDeviceLost);
    // The signal carries only the total, so the lambda adds the key. Having this server as its
    // context lets onDeviceLost cut it together with the other connections.
    connect(camera.data(), &Camera::framesDropped, this, [this, key](qint64 total) { emit framesDropped(key, total); });
    cameras.insert(key, camera);
}

// Takes the map's own key order, replacing an order set by setCameraOne or applyCameraSettings.
void CameraServer::refreshCameraSerials()
{
    cameraSerials = cameras.keys();
}

// The values follow the order of the cameras map, which can differ from that of cameraSerials.
QVector<double> CameraServer::getExposures() const
{
    QVector<double> values;
    for (const auto& camera : cameras)
        values.append(camera->getExposure().value);
    return values;
}

QVector<double> CameraServer::getGains() const
{
    QVector<double> values;
    for (const auto& camera : cameras)
        values.append(camera->getGain().value);
    return values;
}

Camera::Property CameraServer::getGainProperty() const
{
    if (cameras.isEmpty())
        return {};
    return cameras.first()->getGain();
}

void CameraServer::setAutoCenter(bool isAutoCentered, const QString& serial)
{
    const auto camera = cameras.value(serial);
    if (!camera)
        return;
    camera->setPartialScanAutoCenter(isAutoCentered);
    // One flag and one serial serve for all cameras, so they describe the camera set last.
    offsetIsManual = !isAutoCentered;
    offsetSerial = serial;
}

void CameraServer::setPartialScanOffset(QPoint offset, const QString& serial)
{
    const auto camera = cameras.value(serial);
    if (!camera)
        return;
    camera->setPartialScanOffset(offset);
    partialScanOffset = offset;
}

void CameraServer::applyCameraSettings(QSharedPointer<CameraSettings> settings)
{
    if (!settings)
        return;
    for (const auto& camera : qAsConst(cameras))
        camera->setVideoFormat(settings->getFormat().toStdString());
    // The serials are taken over even when the settings hold no rates; only the rate steps below
    // are then left out.
    cameraSerials = settings->getSerials();
    const QList<std::string> rates = settings->getFrameRates();
    if (cameraSerials.isEmpty() || rates.isEmpty())
        return;
    if (const auto one = cameras.value(cameraSerials.first()))
        one->setFps(rates.first());
    // The second camera takes the last rate: of 30 and 15 the first camera gets 30 and the second
    // 15, while a single rate goes to both.
    if (cameraSerials.size() > 1)
        if (const auto two = cameras.value(cameraSerials.at(1)))
            two->setFps(rates.last());
}

void CameraServer::setLive(bool start)
{
    for (const auto& camera : qAsConst(cameras)) {
        if (start)
            camera->startLive();
        else
            camera->stopLive();
    }
}

// Picks the feeds a preset connects: four feeds give 0 and 3 for preset 1, and 0, 1 and 3 for
// presets 2 to 4. An unknown preset gives none. The results index the feed list directly, so they
// must stay below feedCount.
QList<int> CameraServer::connectedFeedIndices(int feedCount, int preset)
{
    QList<int> chosen;
    if (feedCount <= 0)
        return chosen;
    switch (preset) {
    case 0:
        chosen << 0;
        break;
    case 1:
        chosen << 0 << feedCount - 1;
        break;
    case 2:
    case 3:
    case 4:
        chosen << 0;
        if (feedCount > 1)
            chosen << 1;
        chosen << feedCount - 1;
        break;
    default:
        break;
    }
    // One feed is never connected twice (fewer feeds than the preset has channels).
    QList<int> unique;
    for (int i : chosen)
        if (!unique.contains(i))
            unique << i;
    return unique;
}

// A feed without a channel, or whose camera is not connected, is passed over and the others are
// still connected. The receiver has to stay a member function, since Qt cannot recognise a
// repeated lambda connection as the same one.
void CameraServer::connectFeeds(const QList<QSharedPointer<DataFeed>>& feeds, int preset)
{
    for (int i : connectedFeedIndices(feeds.size(), preset)) {
        const auto& feed = feeds.at(i);
        if (!feed || !feed->getChannel())
            continue;
        const auto camera = cameras.value(feed->getChannel()->cameraSerial);
        if (!camera)
            continue;
        // Once per camera and feed: the feeds are connected again whenever cameras come back.
        connect(camera.data(), &Camera::frameReadyWithNumber, feed.data(), &DataFeed::onFrameReady,
                Qt::UniqueConnection);
    }
}

void CameraServer::onExposureChanged(double time, QString key)
{
    if (const auto camera = cameras.value(key))
        camera->setExposure(time);
}

void CameraServer::onGainChanged(double gain, QString key)
{
    if (const auto camera = cameras.value(key))
        camera->setGain(gain);
}

void CameraServer::setCameraOne(QString serial)
{
    if (!cameraSerials.isEmpty() && cameraSerials.first() == serial)
        return;
    // Moves the serial to the front and keeps the rest in order: A, B, C with C chosen becomes C,
    // A, B.
    QStringList reordered{serial};
    for (const QString& s : qAsConst(cameraSerials))
        if (!reordered.contains(s))
            reordered << s;
    cameraSerials = reordered;
    emit cameraSerialsReady();
}

void CameraServer::setCameraDelay(double delayMs)
{
    if (cameraSerials.isEmpty())
        return;
    // The delay goes to the last serial in use, so setCameraOne can change which camera that is;
    // with a single camera it is that one.
    if (const auto camera = cameras.value(cameraSerials.last()))
        camera->setStartDelay(delayMs);
}

void CameraServer::resetForNewStart()
{
    for (const auto& camera : qAsConst(cameras))
        camera->scheduleResetAquisition();
}

void CameraServer::resetForNewTimeSeriesSequenze()
{
    for (const auto& camera : qAsConst(cameras))
        camera->startNewSequence();
}

void CameraServer::onDeviceLost()
{
    // Read before the disconnect below, after which sender() is no longer valid.
    const auto* lost = qobject_cast<const Camera*>(sender());
    lostCameraSerial = lost ? lost->serial() : QString();
    // The lost camera is the sender: the cameras are released after its signal has returned.
    const QList<QSharedPointer<Camera>> dropped = cameras.values();
    for (const auto& camera : dropped)
        camera->disconnect(this);
    // The posted call holds its own references, so clearing the map does not destroy the camera
    // whose signal is still running.
    QMetaObject::invokeMethod(this, handOver::posted([dropped]() { Q_UNUSED(dropped) }), Qt::QueuedConnection);
    cameras.clear();
    // Without this the next search would skip the cameras that are still attached, as already
    // known, and they would not be opened again.
    knownSerialNumbers.clear();
    cameraSerials.clear();
    waitingForCameras = true;
    emit clearCameraSerials();
}
