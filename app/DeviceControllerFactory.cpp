// Which device controller each kind of device record builds. The caller owns the result.
#include "CameraDeviceController.h"
#include "CameraProperties.h"
#include "CmosRyzDeviceController.h"
#include "MicroscopeDeviceController.h"
#include "MicroscopeProperties.h"
#include "OptogenDeviceController.h"
#include "Usb3Properties.h"
#include "UsbProperties.h"
#include "ZEKADeviceController.h"

AbstractDeviceController *UsbProperties::createDeviceController(QObject *parent)
{
    const QString product = getUsbDeviceInfo().product;
    const QExplicitlySharedDataPointer<UsbProperties> self(this);
    if (product.contains(QLatin1String("NQLX")))
        return new CmosRyzDeviceController(self, parent);
    if (product.contains(QLatin1String("ZEKA")))
        return new ZEKADeviceController(self, parent);
    return new OptogenDeviceController(self, parent, getConnectionType() == ConnectionDemo);
}

AbstractDeviceController *Usb3Properties::createDeviceController(QObject *parent)
{
    return new MicroscopeDeviceController(QExplicitlySharedDataPointer<AbstractProperties>(this), parent);
}

AbstractDeviceController *CameraProperties::createDeviceController(QObject *parent)
{
    return new CameraDeviceController(QExplicitlySharedDataPointer<AbstractProperties>(this), parent);
}

AbstractDeviceController *MicroscopeProperties::createDeviceController(QObject *parent)
{
    return new MicroscopeDeviceController(QExplicitlySharedDataPointer<AbstractProperties>(this), parent);
}
