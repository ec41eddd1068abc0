#pragma once

#include "devices/UsbProperties.h"

// The microscope attached over USB 3: a USB record that also counts as a microscope.
class Usb3Properties : public UsbProperties
{
public:
    explicit Usb3Properties(libusb_device_info info);

    AbstractDeviceController *createDeviceController(QObject *parent = nullptr) override;
};
