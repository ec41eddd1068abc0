#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

struct libusb_context;

// What the USB grabber asks of the bus: a list of devices with their IDs and places, whether a
// device sits in its bootloader, and its three string descriptors. The program's source is
// libusb (LibUsbDeviceSource); tests put their own device lists in its place.
class UsbDeviceSource
{
public:
    struct Device
    {
        int index = 0; // position in the current list
        bool descriptorOk = true;
        quint16 vendorId = 0;
        quint16 productId = 0;
        quint8 busNumber = 0;
        quint8 portNumber = 0;
        quint8 deviceAddress = 0;
    };

    enum class ReadResult { Ok, OpenFailed, ClaimFailed, StringsFailed };

    virtual ~UsbDeviceSource() = default;

    // Prepares the source; false when it cannot be used yet (tried again at the next poll).
    virtual bool initialise() = 0;
    // The context the event thread must serve, or none.
    virtual libusb_context *context() const { return nullptr; }
    // Takes a fresh device list; valid until releaseDevices().
    virtual QVector<Device> takeDevices() = 0;
    virtual void releaseDevices() = 0;
    // Interface 0, alternate setting 0 of the active configuration has class 3 (HID).
    virtual bool isHid(const Device &device) = 0;
    // Opens the device, claims interface 0, selects configuration 1 when needed, reads the
    // manufacturer, product and serial-number strings, then releases and closes it.
    virtual ReadResult readStrings(const Device &device, QString &manufacturer, QString &product,
                                   QString &serialNumber) = 0;
};
