/*
 * Connects device records to the controllers built for them without naming a controller class.
 * Makers are stored in a table with one slot per record kind; each record's
 * createDeviceController() passes its own kind and itself to makeDeviceController(), which calls
 * the maker found there. A maker must be stored before the first record of its kind asks for a
 * controller.
 */
#include "devices/DeviceControllerMakers.h"

#include "devices/CameraProperties.h"
#include "devices/MicroscopeProperties.h"
#include "devices/Usb3Properties.h"
#include "devices/UsbProperties.h"

#include <QDebug>

#include <array>
#include <atomic>
#include "common/LogCategories.h"

namespace {
std::array<std::atomic<DeviceControllerMaker>, 4> &makers()
{
    // One slot per DeviceRecordKind, indexed by its value; a new kind needs a larger table, or
    // at() throws. Slots start null, meaning unregistered.
    static std::array<std::atomic<DeviceControllerMaker>, 4> table{};
    return table;
}
} // namespace

void setDeviceControllerMaker(DeviceRecordKind kind, DeviceControllerMaker maker)
{
    // A later maker for the same kind replaces the earlier one.
    makers().at(static_cast<size_t>(kind)).store(maker);
}

AbstractDeviceController *makeDeviceController(DeviceRecordKind kind, AbstractProperties *record,
                                               QObject *parent)
{
    const DeviceControllerMaker maker = makers().at(static_cast<size_t>(kind)).load();
    if (!maker) {
        qCDebug(lcDevices) << Q_FUNC_INFO << " no controller registered for this kind of device";
        return nullptr;
    }
    return maker(record, parent);
}

AbstractDeviceController *UsbProperties::createDeviceController(QObject *parent)
{
    return makeDeviceController(DeviceRecordKind::Usb, this, parent);
}

AbstractDeviceController *Usb3Properties::createDeviceController(QObject *parent)
{
    // Overrides the version inherited from UsbProperties, so the Usb3 maker is used.
    return makeDeviceController(DeviceRecordKind::Usb3, this, parent);
}

AbstractDeviceController *CameraProperties::createDeviceController(QObject *parent)
{
    return makeDeviceController(DeviceRecordKind::Camera, this, parent);
}

AbstractDeviceController *MicroscopeProperties::createDeviceController(QObject *parent)
{
    return makeDeviceController(DeviceRecordKind::Microscope, this, parent);
}
