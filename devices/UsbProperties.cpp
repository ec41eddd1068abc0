/*
 * Holds a USB box's identity behind the shared list lock and compares boxes by copies of it.
 */
#include "devices/UsbProperties.h"

#include "devices/PropertiesListLock.h"
#include "devices/Usb3Properties.h"

UsbProperties::UsbProperties(libusb_device_info info)
    : mInfo(std::move(info))
{
    mIsUsb = true;
}

bool UsbProperties::isSameDevice(AbstractProperties *other)
{
    if (!AbstractProperties::isSameDevice(other))
        return false;
    auto *usb = dynamic_cast<UsbProperties *>(other);
    if (!usb)
        return false;
    // Every field counts, isHid included. The lock is recursive, so a caller already holding it
    // may compare records.
    return getUsbDeviceInfo() == usb->getUsbDeviceInfo();
}

UsbProperties::libusb_device_info UsbProperties::getUsbDeviceInfo() const
{
    std::lock_guard<std::recursive_mutex> lock(propertiesListLock());
    return mInfo;
}

void UsbProperties::setIsHid(bool isHid)
{
    std::lock_guard<std::recursive_mutex> lock(propertiesListLock());
    mInfo.isHid = isHid;
}

Usb3Properties::Usb3Properties(libusb_device_info info)
    : UsbProperties(std::move(info))
{
    // Added to the USB flag set by the base constructor, so this record never matches a plain USB
    // one.
    mIsMicroscope = true;
}
