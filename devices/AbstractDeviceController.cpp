/*
 * Builds the device information rows, one per channel controller, in two passes: the shared rows
 * first, then a correction of the hardware version by tab name.
 */
#include "devices/AbstractDeviceController.h"

QList<DeviceInfo*> AbstractDeviceController::baseDeviceInfo()
{
    QList<DeviceInfo*> result;
    const auto controllers = getChannelControllers();
    if (controllers.isEmpty())
        return result;
    const QExplicitlySharedDataPointer<AbstractProperties> properties = getProperties();
    for (const auto& controller : controllers) {
        auto* info = new DeviceInfo();
        info->mHardwareVersion = getHardwareVersion();
        info->mFirmwareVersion = getFirmwareVersion();
        // Without a record the id stays empty and the demo flag false; an id of 255 reads "FF".
        if (properties) {
            info->mId = QString::number(properties->deviceId, 16).toUpper();
            info->mIsDemo = properties->getConnectionType() == 2;
        }
        // A null controller still gets a row, named "Unknown" with 0 channels.
        if (controller) {
            info->mName = controller->getTabName();
            info->mChannelCount = controller->getChannelCount();
        }
        result.append(info);
    }
    return result;
}

QList<DeviceInfo*> AbstractDeviceController::getDeviceInfo()
{
    QList<DeviceInfo*> result = baseDeviceInfo();
    for (DeviceInfo* info : result) {
        // The match is case-sensitive and finds the text anywhere in the tab name.
        if (info->mName.contains(QLatin1String("ZEKA")) || info->mName.contains(QLatin1String("NQL")))
            info->mHardwareVersion = QStringLiteral("N / A");
    }
    return result;
}
