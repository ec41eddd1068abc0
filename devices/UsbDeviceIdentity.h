#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// What tells one USB box apart from every other: its three string descriptors, its USB IDs and
// where libusb sees it on the bus. The device-properties record of a box carries one
// (`UsbProperties::libusb_device_info`), and the libusb communicator looks the box up by it.
struct UsbDeviceIdentity
{
    QString serialNumber;
    QString manufacturer;
    QString product;
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint8 reserved = 0;
    quint8 busNumber = 0;
    quint8 portNumber = 0;
    quint8 deviceAddress = 0;
    bool isHid = false;

    bool operator==(const UsbDeviceIdentity &o) const
    {
        return serialNumber == o.serialNumber && manufacturer == o.manufacturer
               && product == o.product && vendorId == o.vendorId && productId == o.productId
               && reserved == o.reserved && busNumber == o.busNumber
               && portNumber == o.portNumber && deviceAddress == o.deviceAddress
               && isHid == o.isHid;
    }
    bool operator!=(const UsbDeviceIdentity &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(UsbDeviceIdentity)
