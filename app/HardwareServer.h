#pragma once

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <functional>
#include <string>

class AbstractChannelController;
class AbstractDeviceController;
class AbstractGrabber;
class AbstractProperties;
class QThread;
class QTimer;

// Finds the instruments that can be connected and keeps one device controller per
// connected instrument. Lives on the GUI thread; its grabbers are polled every second on
// a worker thread of its own.
class HardwareServer : public QObject
{
    Q_OBJECT

public:
    // Builds the grabbers `run` polls, in polling order. By default the USB, camera and
    // microscope grabbers; another source of devices (a simulator) can be put in its place.
    using GrabberFactory = std::function<QList<QSharedPointer<AbstractGrabber>>()>;
    static void setGrabberFactory(GrabberFactory factory);

    explicit HardwareServer(QObject* parent = nullptr);
    ~HardwareServer() override;

    // Starts the polling timer on the worker thread.
    void startHardwareServerTimer();
    // The device controllers in key order.
    QList<QSharedPointer<AbstractDeviceController>> getDeviceControllers() const;
    QThread* workerThread() const { return mWorkerThread; }

signals:
    void statusChanged(QString message, int timeout = 0);
    void done(QString results);
    void driverInitialized(AbstractDeviceController* device);
    void driverClosedPtr(QSharedPointer<AbstractDeviceController> device);
    void removePropertiesSignal(QExplicitlySharedDataPointer<AbstractProperties> prop);
    void canBeMasterListChanged(QStringList canBeMasterTabName);
    void sendConnectionStatusWithUnknownCamera(bool shouldTryToConnect);

public slots:
    void run();
    void driverInitializedEventHandler(AbstractDeviceController* device);
    void prepareForShutdown();
    void connectWithMaster(AbstractChannelController* me, QString tabText);
    void updateCanBeMasterList();
    void destroyZuredaRodel();
    void createDemo(QString demoDeviceName, QString demoOptionName);
    void stopHardwareServerTimer();
    void newPropertiesDetected(QExplicitlySharedDataPointer<AbstractProperties> prop);
    void showUnknownCameraDetectedMessage();

private slots:
    void statusChangedRelay(QString message, int timeout = 0);
    void driverClosedRelay(AbstractDeviceController* device);
    bool propertiesAlreadyExists(AbstractProperties* prop);

private:
    static GrabberFactory sGrabberFactory;

    QTimer* mTimer = nullptr;
    QThread* mWorkerThread = nullptr;
    QMap<int, QSharedPointer<AbstractDeviceController>> mDeviceMap;
    QList<QSharedPointer<AbstractGrabber>> mGrabbers;
    bool mHasRun = false;
    // Demo cameras (behaviour cameras, and the camera-photometry driver's camera): the record
    // of each demo device and the synthetic camera that stands in for its camera.
    QHash<const AbstractProperties*, std::string> mDemoCameras;
};
