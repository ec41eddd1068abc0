/*
 * Marks a record as a camera and tells cameras apart by manufacturer, device name and serial
 * number, once the base class has found the kinds equal.
 */
#include "devices/CameraProperties.h"

CameraProperties::CameraProperties(camera_device_info info)
    : mInfo(std::move(info))
{
    mIsCamera = true;
}

bool CameraProperties::isSameDevice(AbstractProperties *other)
{
    if (!AbstractProperties::isSameDevice(other))
        return false;
    auto *camera = dynamic_cast<CameraProperties *>(other);
    // The kind flags alone do not prove the class, so the cast is checked before the camera's
    // details are read.
    if (!camera)
        return false;
    const camera_device_info theirs = camera->getCameraDeviceInfo();
    return mInfo.manufacturer == theirs.manufacturer && mInfo.deviceName == theirs.deviceName
           && mInfo.serialNumber == theirs.serialNumber;
}

CameraProperties::camera_device_info CameraProperties::getCameraDeviceInfo() const
{
    return mInfo;
}
