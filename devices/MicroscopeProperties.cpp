/*
 * Marks a record as a microscope and compares microscopes by manufacturer and type alone, so two
 * records that agree in both count as one device.
 */
#include "devices/MicroscopeProperties.h"

MicroscopeProperties::MicroscopeProperties(microscope_device_info info)
    : mInfo(std::move(info))
{
    mIsMicroscope = true;
}

bool MicroscopeProperties::isSameDevice(AbstractProperties *other)
{
    if (!AbstractProperties::isSameDevice(other))
        return false;
    auto *microscope = dynamic_cast<MicroscopeProperties *>(other);
    // A USB 3 record also carries the microscope flag but is of another class, hence the checked
    // cast.
    if (!microscope)
        return false;
    const microscope_device_info theirs = microscope->getMicroscopeDeviceInfo();
    return mInfo.manufacturer == theirs.manufacturer && mInfo.type == theirs.type;
}

MicroscopeProperties::microscope_device_info MicroscopeProperties::getMicroscopeDeviceInfo() const
{
    return mInfo;
}
