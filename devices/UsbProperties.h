#pragma once

#include "devices/AbstractProperties.h"
#include "devices/UsbDeviceIdentity.h"

// A USB box found through libusb, identified by bus number and device address; its record
// also holds vendor and product IDs, port number, the three string descriptors and whether
// the box sits in its bootloader (HID interface).
class UsbProperties : public AbstractProperties
{
public:
    using libusb_device_info = UsbDeviceIdentity;

    explicit UsbProperties(libusb_device_info info);

    AbstractDeviceController *createDeviceController(QObject *parent = nullptr) override;
    bool isSameDevice(AbstractProperties *other) override;

    // A copy of the identity, taken under the grabbers' list lock (the USB grabber refreshes
    // the bootloader flag on its own thread).
    libusb_device_info getUsbDeviceInfo() const;
    void setIsHid(bool isHid);

private:
    libusb_device_info mInfo;
};

Q_DECLARE_METATYPE(QExplicitlySharedDataPointer<UsbProperties>)
