// Which device controller each kind of device record builds. The caller owns the result.
#include "app/DeviceControllerFactory.h"

#include "app/OptogenDeviceController.h"
#include "devices/CameraProperties.h"
#include "devices/DeviceControllerMakers.h"
#include "devices/MicroscopeProperties.h"
#include "devices/Usb3Properties.h"
#include "devices/UsbProperties.h"
#include "camera/CameraDeviceController.h"
#include "cmosryz/CmosRyzDeviceController.h"
#include "microscope/MicroscopeDeviceController.h"
#include "pulsegen/ZEKADeviceController.h"

namespace {

// The cast is unchecked: it relies on this function being registered for the Usb record kind
// alone.
AbstractDeviceController *makeUsbController(AbstractProperties *record, QObject *parent)
{
    auto *usb = static_cast<UsbProperties *>(record);
    const QString product = usb->getUsbDeviceInfo().product;
    // The reference count lives inside the record, so wrapping the raw pointer again joins the
    // existing count instead of starting a second one.
    const QExplicitlySharedDataPointer<UsbProperties> self(usb);
    // A demo must be settled before the name tests below. Its product "ZEKA/NQLX" contains both
    // words and would always match NQLX first; here the setting "ZEKA-4" gives a
    // ZEKADeviceController and "NQL" a CmosRyzDeviceController.
    if (usb->getConnectionType() == AbstractProperties::ConnectionDemo && product.contains(QLatin1String("ZEKA"))) {
        // The launcher's "ZEKA/NQLX" kind: its setting tells the pulse generator from the
        // camera-photometry driver.
        if (usb->getDemoNames().second.contains(QLatin1String("NQL")))
            return new CmosRyzDeviceController(self, parent);
        return new ZEKADeviceController(self, parent);
    }
    if (product.contains(QLatin1String("NQLX")))
        return new CmosRyzDeviceController(self, parent);
    if (product.contains(QLatin1String("ZEKA")))
        return new ZEKADeviceController(self, parent);
    // Any other product name ends up here, demo or real, and the last argument tells the
    // controller which of the two it is.
    return new OptogenDeviceController(self, parent,
                                       usb->getConnectionType() == AbstractProperties::ConnectionDemo);
}

AbstractDeviceController *makeMicroscopeController(AbstractProperties *record, QObject *parent)
{
    return new MicroscopeDeviceController(QExplicitlySharedDataPointer<AbstractProperties>(record), parent);
}

AbstractDeviceController *makeCameraController(AbstractProperties *record, QObject *parent)
{
    return new CameraDeviceController(QExplicitlySharedDataPointer<AbstractProperties>(record), parent);
}

} // namespace

void registerDeviceControllers()
{
    // The record itself chooses nothing but its kind; the maker stored for that kind does the
    // rest. Usb3 and Microscope records share one maker.
    setDeviceControllerMaker(DeviceRecordKind::Usb, &makeUsbController);
    setDeviceControllerMaker(DeviceRecordKind::Usb3, &makeMicroscopeController);
    setDeviceControllerMaker(DeviceRecordKind::Camera, &makeCameraController);
    setDeviceControllerMaker(DeviceRecordKind::Microscope, &makeMicroscopeController);
}
