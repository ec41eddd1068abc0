#pragma once

#include "app/AbstractGrabber.h"

#include <QStringList>

#include <memory>
#include <string>

namespace DShowLib {
class Grabber;
}
class CameraProperties;

// Finds the industrial cameras through the camera library. Supported models are connected at
// once; the first unknown model raises a question to the user, whose answer decides whether
// an unknown camera is connected.
class CameraGrabber : public AbstractGrabber
{
    Q_OBJECT

public:
    explicit CameraGrabber(QObject *parent = nullptr);
    ~CameraGrabber() override;

    // Shared by all camera grabbers, filled by the first one, kept until the program ends.
    static QStringList supportedCameraModels;
    static QStringList reservedCameraModels;
    static bool unknownCameraQuestionAsked;

    // A listed camera record with this manufacturer, device name and serial number.
    static bool isKnownCamera(const QString &manufacturer, const std::string &deviceName,
                              qint64 serialNumber);

signals:
    void askToShowUnknownCameraDetectedMessage();

public slots:
    void getConnectableDeviceProperties() override;
    void onConnectionStatusWithUnknownCameraReceived(bool shouldTryToConnect);

private:
    std::unique_ptr<DShowLib::Grabber> mGrabber;
    bool connectToUnknownCamera = false;
};
