#include "app/DeviceControllerFactory.h"
#include "app/HardwareServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <mutex>
#include <QThread>
#include <QTimer>

#include "devices/AbstractChannelController.h"
#include "devices/AbstractDeviceController.h"
#include "app/AbstractGrabber.h"
#include "devices/AbstractProperties.h"
#include "app/CameraGrabber.h"
#include "devices/CameraProperties.h"
#include "common/Constants.h"
#include "app/MicroscopeGrabber.h"
#include "app/OptogenDeviceController.h"
#include "devices/MicroscopeProperties.h"
#include "common/Prompt.h"
#include "app/UsbGrabber.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "demo/DemoCameras.h"
#include "devices/UsbProperties.h"
#include "common/LogCategories.h"
#include "common/HandOver.h"
#include "app/UsbConstants.h"
#include "app/DeviceConstants.h"

HardwareServer::GrabberFactory HardwareServer::sGrabberFactory;

void HardwareServer::setGrabberFactory(GrabberFactory factory)
{
    sGrabberFactory = std::move(factory);
}

HardwareServer::HardwareServer(QObject* parent) : QObject(parent)
{
    registerDeviceControllers();
    qRegisterMetaType<QVector<quint8>>("QVector<quint8>");
    qRegisterMetaType<QExplicitlySharedDataPointer<AbstractProperties>>(
        "QExplicitlySharedDataPointer<AbstractProperties>");
    qRegisterMetaType<AbstractDeviceController*>("AbstractDeviceController*");
    qRegisterMetaType<QSharedPointer<AbstractDeviceController>>("QSharedPointer<AbstractDeviceController>");
    mTimer = new QTimer();
    mWorkerThread = new QThread(this);
    handOver::finishedWith(mWorkerThread);
    mWorkerThread->setObjectName(QStringLiteral("HardwareServerThread"));
}

HardwareServer::~HardwareServer()
{
    // The worker thread is joined before anything living on it is touched: until then the
    // timer may fire there and a grabber may be inside getConnectableDeviceProperties. The
    // poll in progress ends; once the thread's loop has left no other starts.
    mWorkerThread->quit();
    mWorkerThread->wait();
    handOver::joined(mWorkerThread);
    // Without a running worker thread the timer was never handed to it.
    if (!mHasRun)
        delete mTimer;
    mTimer = nullptr;
    mGrabbers.clear();
    // The controllers this server held, to see them go below.
    QList<QPointer<QObject>> controllers;
    for (const auto& device : qAsConst(mDeviceMap)) {
        if (!device)
            continue;
        controllers << QPointer<QObject>(device.data());
        for (const auto& channel : device->getChannelControllers())
            if (channel)
                controllers << QPointer<QObject>(channel.data());
    }
    mDeviceMap.clear();
    // The demo cameras go with the devices that held them.
    for (const std::string& camera : qAsConst(mDemoCameras))
        DShowLib::Synthetic::unregisterCamera(camera);
    mDemoCameras.clear();
    // Controllers are deleted later so that none dies inside its own signal; the server
    // may go after the event loop has ended (program exit), so run those deletions now. A
    // pass runs only the deletions posted before it: the device controllers' destructors
    // post their channel controllers' (and those their parts'), so pass again until a pass
    // leaves none of them (a few passes at most: the nesting is that shallow).
    const auto anyLeft = [&controllers] {
        for (const auto& controller : qAsConst(controllers))
            if (controller)
                return true;
        return false;
    };
    for (int pass = 0; pass < 8 && anyLeft(); ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void HardwareServer::run()
{
    if (mHasRun) {
        qCDebug(lcApp) << Q_FUNC_INFO << "the hardware server runs already";
        return;
    }
    mHasRun = true;
    emit statusChanged(deviceNotDetectedDemoText, 0);

    if (sGrabberFactory) {
        mGrabbers = sGrabberFactory();
    } else {
        mGrabbers.append(QSharedPointer<AbstractGrabber>(new UsbGrabber()));
        mGrabbers.append(QSharedPointer<AbstractGrabber>(new CameraGrabber()));
        mGrabbers.append(QSharedPointer<AbstractGrabber>(new MicroscopeGrabber()));
    }

    // Records that only the grabbers' list still holds belong to devices whose controllers
    // an earlier server released (a firmware update restarts the server): forget them, so
    // that their devices are found again and get controllers of this server.
    if (!mGrabbers.isEmpty()) {
        QList<QExplicitlySharedDataPointer<AbstractProperties>> orphans;
        {
            // Under the list's lock the copy shares the list's entries, so a record held by
            // nobody else counts the list's reference and the one taken here.
            std::lock_guard<std::recursive_mutex> lock(AbstractGrabber::listLock());
            const auto records = AbstractGrabber::getPropertiesList();
            for (const auto& entry : records) {
                const QExplicitlySharedDataPointer<AbstractProperties> record = entry;
                if (record && record->ref.loadRelaxed() == 2)
                    orphans.append(record);
            }
        }
        for (const auto& record : qAsConst(orphans))
            mGrabbers.first()->removePropertiesFromList(record);
    }

    for (const auto& grabber : qAsConst(mGrabbers)) {
        if (auto* camera = qobject_cast<CameraGrabber*>(grabber.data())) {
            connect(camera, &CameraGrabber::askToShowUnknownCameraDetectedMessage, this,
                    &HardwareServer::showUnknownCameraDetectedMessage, Qt::UniqueConnection);
            connect(this, &HardwareServer::sendConnectionStatusWithUnknownCamera, camera,
                    &CameraGrabber::onConnectionStatusWithUnknownCameraReceived, Qt::UniqueConnection);
        }
        connect(this, &HardwareServer::removePropertiesSignal, grabber.data(),
                &AbstractGrabber::removePropertiesFromList);
        connect(grabber.data(), &AbstractGrabber::newPropertiesDetected, this, &HardwareServer::newPropertiesDetected);
        grabber->getConnectableDeviceProperties();
    }

    mTimer->setInterval(1000);
    for (const auto& grabber : qAsConst(mGrabbers)) {
        handOver::moveToThread(grabber.data(), mWorkerThread);
        connect(mTimer, &QTimer::timeout, grabber.data(), &AbstractGrabber::getConnectableDeviceProperties,
                Qt::DirectConnection);
    }
    connect(mWorkerThread, &QThread::finished, mTimer, &QObject::deleteLater);
    handOver::moveToThread(mTimer, mWorkerThread);
    mWorkerThread->start(QThread::InheritPriority);
    startHardwareServerTimer();
}

void HardwareServer::startHardwareServerTimer()
{
    if (mTimer && mHasRun)
        QMetaObject::invokeMethod(mTimer, "start", Qt::QueuedConnection);
}

void HardwareServer::stopHardwareServerTimer()
{
    if (mTimer && mHasRun)
        QMetaObject::invokeMethod(mTimer, "stop", Qt::QueuedConnection);
}

QList<QSharedPointer<AbstractDeviceController>> HardwareServer::getDeviceControllers() const
{
    return mDeviceMap.values();
}

void HardwareServer::newPropertiesDetected(QExplicitlySharedDataPointer<AbstractProperties> prop)
{
    if (!prop)
        return;
    AbstractDeviceController* created = prop->createDeviceController(nullptr);
    if (!created) {
        qCDebug(lcApp) << Q_FUNC_INFO << "no device controller for this record";
        return;
    }
    QSharedPointer<AbstractDeviceController> controller(created, &QObject::deleteLater);
    int key = 0;
    while (mDeviceMap.contains(key))
        ++key;
    mDeviceMap.insert(key, controller);
    // The index names the device in its tab titles, which is how its tabs are found again
    // when it closes: it must differ from every other connected device's. The key is the
    // smallest one free, so key + 1 is unique among the devices held.
    const quint8 index = quint8(key + 1);
    prop->setHardwareIndex(index);

    connect(created, &AbstractDeviceController::statusChanged, this, &HardwareServer::statusChangedRelay);
    connect(created, &AbstractDeviceController::driverInitialized, this,
            &HardwareServer::driverInitializedEventHandler);
    connect(created, &AbstractDeviceController::driverClosed, this, &HardwareServer::driverClosedRelay);
    updateCanBeMasterList();
}

void HardwareServer::driverInitializedEventHandler(AbstractDeviceController* device)
{
    emit driverInitialized(device);
}

void HardwareServer::statusChangedRelay(QString message, int timeout)
{
    emit statusChanged(message, timeout);
}

void HardwareServer::driverClosedRelay(AbstractDeviceController* device)
{
    if (!device)
        return;
    for (auto it = mDeviceMap.begin(); it != mDeviceMap.end(); ++it) {
        if (it.value().data() != device)
            continue;
        const int key = it.key();
        const QSharedPointer<AbstractDeviceController> controller = it.value();
        // A demo camera's synthetic camera goes with it, before its record leaves the list.
        const auto demoCamera = mDemoCameras.find(device->getProperties().data());
        if (demoCamera != mDemoCameras.end()) {
            DShowLib::Synthetic::unregisterCamera(demoCamera.value());
            mDemoCameras.erase(demoCamera);
        }
        emit removePropertiesSignal(device->getProperties());
        emit driverClosedPtr(controller);
        mDeviceMap.remove(key);
        return;
    }
    // A controller this server no longer holds (a second close report) was already dropped
    // and handed to its last owners; taking ownership of it again would delete it twice.
    qCDebug(lcApp) << Q_FUNC_INFO << "close report of a device that is not registered ignored";
}

void HardwareServer::prepareForShutdown()
{
    stopHardwareServerTimer();
    const auto controllers = mDeviceMap.values();
    for (const auto& controller : controllers) {
        if (controller)
            controller->prepareForShutdown();
    }
}

bool HardwareServer::propertiesAlreadyExists(AbstractProperties* prop)
{
    for (const auto& controller : qAsConst(mDeviceMap)) {
        if (controller && controller->getProperties().data() == prop)
            return true;
    }
    return false;
}

void HardwareServer::updateCanBeMasterList()
{
    QStringList names;
    const auto records = AbstractGrabber::getPropertiesList();
    for (const auto& record : records) {
        if (record && record->getConnectionType() != 2)
            names.append(record->getCanBeMasterTabNames());
    }
    const auto controllers = mDeviceMap.values();
    for (const auto& controller : controllers) {
        if (controller)
            controller->setCanBeMasterList(names);
    }
}

void HardwareServer::connectWithMaster(AbstractChannelController* me, QString tabText)
{
    if (!me)
        return;
    updateCanBeMasterList();
    const auto controllers = mDeviceMap.values();
    for (const auto& device : controllers) {
        if (!device)
            continue;
        for (const auto& channel : device->getChannelControllers()) {
            if (!channel)
                continue;
            disconnect(channel.data(), &AbstractChannelController::startSignal, me, &AbstractChannelController::start);
            disconnect(channel.data(), &AbstractChannelController::stopSignal, me, &AbstractChannelController::stop);
        }
    }
    for (const auto& device : controllers) {
        if (!device)
            continue;
        const QStringList names = device->getProperties() ? device->getProperties()->getCanBeMasterTabNames()
                                                           : QStringList();
        const auto channels = device->getChannelControllers();
        for (int j = 0; j < names.size(); ++j) {
            if (names.at(j) != tabText || j >= channels.size())
                continue;
            AbstractChannelController* master = channels.at(j).data();
            if (!master || master == me)
                continue;
            qCDebug(lcApp) << Q_FUNC_INFO << "here is connection";
            connect(master, &AbstractChannelController::startSignal, me, &AbstractChannelController::start);
            connect(master, &AbstractChannelController::stopSignal, me, &AbstractChannelController::stop);
        }
    }
}

void HardwareServer::showUnknownCameraDetectedMessage()
{
    const QMessageBox::StandardButton answer = Prompt::instance().message(
        nullptr, QMessageBox::Warning, unknownCameraTitle,
        unknownCameraText + QStringLiteral("<br><br>") + unknownCameraInformativeText,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    emit sendConnectionStatusWithUnknownCamera(answer == QMessageBox::Yes);
}

void HardwareServer::destroyZuredaRodel()
{
    mGrabbers.clear();
    mDeviceMap.clear();
}

void HardwareServer::createDemo(QString demoDeviceName, QString demoOptionName)
{
    QExplicitlySharedDataPointer<AbstractProperties> record;
    DShowLib::Synthetic::CameraConfig pendingCamera;
    bool hasPendingCamera = false;
    static const QStringList usbWords = {QStringLiteral("Wireless"), QStringLiteral("Photo"),
                                         QStringLiteral("LED"),      QStringLiteral("Laser"),
                                         QStringLiteral("YAG"),      QStringLiteral("Scope"),
                                         QStringLiteral("ZEKA"),     QStringLiteral("Electrophysiology"),
                                         QStringLiteral("Light")};
    bool isUsb = false;
    for (const QString& word : usbWords)
        isUsb = isUsb || demoDeviceName.contains(word);
    if (isUsb) {
        UsbProperties::libusb_device_info info;
        info.product = demoDeviceName;
        record = QExplicitlySharedDataPointer<AbstractProperties>(new UsbProperties(info));
        if (demoDeviceName.contains(QLatin1String("ZEKA")) && demoOptionName.contains(QLatin1String("NQL"))) {
            // The camera-photometry driver needs its camera.
            pendingCamera = DemoCameras::nextPhotometryCamera();
            hasPendingCamera = true;
        }
    } else if (demoDeviceName.contains(QLatin1String("Microscope"))) {
        MicroscopeProperties::microscope_device_info info;
        info.manufacturer = QStringLiteral("Demo");
        info.type = 2;
        record = QExplicitlySharedDataPointer<AbstractProperties>(new MicroscopeProperties(info));
    } else if (demoDeviceName.contains(QLatin1String("Camera"))) {
        // A synthetic camera of the camera library stands in: the tab runs it as any camera.
        // The record names it as the camera grabber would, so that no poll takes it for a new
        // camera while the demo device holds it.
        pendingCamera = DemoCameras::nextBehaviourCamera();
        hasPendingCamera = true;
        CameraProperties::camera_device_info info;
        info.manufacturer = cameraGrabberManufacturerText;
        info.serialNumber = pendingCamera.serial;
        info.deviceName = pendingCamera.friendlyName;
        record = QExplicitlySharedDataPointer<AbstractProperties>(new CameraProperties(info));
    } else {
        return;
    }
    record->setConnectionType(2);
    record->setDemoNames(qMakePair(demoDeviceName, demoOptionName));
    // The record joins the shared list through the grabber of its kind.
    for (const auto& grabber : qAsConst(mGrabbers)) {
        const bool ofKind = (record->isUsbDevice() && qobject_cast<UsbGrabber*>(grabber.data())) ||
                            (record->isMicroscopeDevice() && qobject_cast<MicroscopeGrabber*>(grabber.data())) ||
                            (record->isCameraDevice() && qobject_cast<CameraGrabber*>(grabber.data()));
        if (ofKind) {
            grabber->addPropertiesToList(record);
            if (hasPendingCamera) {
                // Listed first, registered after: a poll never meets it unlisted.
                DShowLib::Synthetic::registerCamera(pendingCamera);
                mDemoCameras.insert(record.data(), pendingCamera.friendlyName);
            }
            // No bus poll ever finds a demo device: it gets its controller (and so its
            // tabs) here, as a found device does from its grabber.
            newPropertiesDetected(record);
            return;
        }
    }
}
