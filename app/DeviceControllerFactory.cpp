// Which device controller each kind of device record builds.
//
// The device controllers join the program in their own change; until then no record builds
// one, and the hardware server finds nothing to connect.
#include "CameraProperties.h"
#include "MicroscopeProperties.h"
#include "Usb3Properties.h"
#include "UsbProperties.h"

#include <QDebug>

AbstractDeviceController *UsbProperties::createDeviceController(QObject *parent)
{
    Q_UNUSED(parent)
    qDebug() << Q_FUNC_INFO << "no device controller for" << getUsbDeviceInfo().product;
    return nullptr;
}

AbstractDeviceController *Usb3Properties::createDeviceController(QObject *parent)
{
    Q_UNUSED(parent)
    qDebug() << Q_FUNC_INFO << "no device controller for the USB 3 microscope";
    return nullptr;
}

AbstractDeviceController *CameraProperties::createDeviceController(QObject *parent)
{
    Q_UNUSED(parent)
    qDebug() << Q_FUNC_INFO << "no device controller for cameras";
    return nullptr;
}

AbstractDeviceController *MicroscopeProperties::createDeviceController(QObject *parent)
{
    Q_UNUSED(parent)
    qDebug() << Q_FUNC_INFO << "no device controller for the microscope";
    return nullptr;
}
