#pragma once

#include "app/UsbDeviceSource.h"

#include <libusb.h>

// The USB grabber's view of the bus through libusb, on a context of its own that it publishes
// as the program's libusb context.
class LibUsbDeviceSource : public UsbDeviceSource
{
public:
    LibUsbDeviceSource() = default;
    ~LibUsbDeviceSource() override;

    bool initialise() override;
    libusb_context *context() const override { return mContext; }
    QVector<Device> takeDevices() override;
    void releaseDevices() override;
    bool isHid(const Device &device) override;
    ReadResult readStrings(const Device &device, QString &manufacturer, QString &product,
                           QString &serialNumber) override;

private:
    libusb_device *deviceAt(const Device &device) const;

    libusb_context *mContext = nullptr;
    libusb_device **mList = nullptr;
    ssize_t mCount = 0;
};
