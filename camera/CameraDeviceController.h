#pragma once

#include "devices/AbstractDeviceController.h"
#include "devices/AbstractProperties.h"
#include "camera/Camera.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedPointer>

class CameraController;

// The device controller of one behaviour camera: owns the camera and its tab controller,
// wires the two together, answers the hardware server and says "Camera is ready" once the
// camera is open. In demo mode it touches neither the record's connection nor the camera
// lists, and the tab controller's own signals stay blocked. GUI thread.
class CameraDeviceController : public AbstractDeviceController
{
    Q_OBJECT

public:
    CameraDeviceController(QExplicitlySharedDataPointer<AbstractProperties> properties, QObject* parent = nullptr);
    ~CameraDeviceController() override;

    QString getHardwareVersion() override { return QStringLiteral("0.1"); }
    QString getFirmwareVersion() override { return QString(); }
    int getNumberOfChannels() override { return 1; }
    QList<QSharedPointer<AbstractChannelController>> getChannelControllers() override { return channelControllers; }
    void prepareForShutdown() override {}
    QExplicitlySharedDataPointer<AbstractProperties> getProperties() override { return properties; }
    void setCanBeMasterList(QStringList list) override;

    QSharedPointer<CameraController> tabController() const { return controller; }
    QSharedPointer<Camera> getCamera() const { return camera; }
    bool isInitialized() const { return initialized; }

signals:
    void autoGainToggled(bool toogle);
    void autoExposureToggled(bool toggle);
    void exposureChanged(double exposure);
    void gainChanged(double gain);

public slots:
    void SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2) override;
    void startAll() override;
    void stopAll(bool isClosing) override;
    void updateAutoProperties();

private slots:
    void handleInitialization(bool goToNextStep) override;
    void deviceConnectionEventHandler() override {}
    void setCurrentFps(int idx);
    void setCurrentFormat(int idx);
    void start(bool synchro);
    void snap();
    void stop();
    void handleDisconnection();
    void relayCommunicationException(QString functionCall, QString errorMsg);

private:
    void createController();
    void createCamera();
    bool isDemo() const;

    QExplicitlySharedDataPointer<AbstractProperties> properties;
    QSharedPointer<CameraController> controller;
    QList<QSharedPointer<AbstractChannelController>> channelControllers;
    QSharedPointer<Camera> camera;
    bool initialized = false;
};
