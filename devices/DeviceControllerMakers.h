#pragma once

class AbstractDeviceController;
class AbstractProperties;
class QObject;

// The device controllers belong to the instruments, above the device records. The program
// tells the records, once at start, how each kind of record builds its controller
// (registerDeviceControllers in the shell); a record of a kind nobody registered builds none.
enum class DeviceRecordKind { Usb, Usb3, Camera, Microscope };

using DeviceControllerMaker = AbstractDeviceController *(*)(AbstractProperties *record, QObject *parent);

void setDeviceControllerMaker(DeviceRecordKind kind, DeviceControllerMaker maker);
// The caller owns the result; null when no maker is registered for the kind.
AbstractDeviceController *makeDeviceController(DeviceRecordKind kind, AbstractProperties *record,
                                               QObject *parent);
