#pragma once

#include "devices/AbstractProperties.h"

#include <QtGlobal>

#include <string>

// A camera found through the camera library, identified by manufacturer text, friendly
// name and serial number.
class CameraProperties : public AbstractProperties
{
public:
    struct camera_device_info
    {
        QString manufacturer;
        qint64 serialNumber = 0;
        std::string deviceName; // UTF-8 friendly name, by which the camera is opened
    };

    explicit CameraProperties(camera_device_info info);

    AbstractDeviceController *createDeviceController(QObject *parent = nullptr) override;
    bool isSameDevice(AbstractProperties *other) override;

    camera_device_info getCameraDeviceInfo() const;

private:
    camera_device_info mInfo;
};
