/*
 * Finds boards on the computer's USB and opens one of them as a link that carries raw packets,
 * hiding whether libusb or hidapi does the work. A caller takes the shared bus, asks it for the
 * boards with given IDs and hands one of the entries to open, which returns a link that owns the
 * connection. Either library may fail to start without stopping the other; its boards are then
 * neither listed nor opened. The shared bus pointer is guarded by a mutex.
 */
#include "firmware/FirmwareTransport.h"

#include "usb/LibUsbCommunicator.h"
#include "usb/UsbCommunicator.h"

#include <QDebug>
#include <QMutex>

#include <hidapi/hidapi.h>
#include <libusb.h>

#include <cwchar>
#include "common/LogCategories.h"

namespace {

QMutex &busMutex()
{
    static QMutex mutex;
    return mutex;
}

// Returned by reference so that instance() can fill the one shared pointer and install() can
// replace it. Both must hold busMutex() while they touch it.
std::shared_ptr<FirmwareBus> &installedBus()
{
    static std::shared_ptr<FirmwareBus> bus;
    return bus;
}

// The text must end with a zero, since wcslen looks for it before the limit applies. A null text
// gives an empty string.
QString fromWide(const wchar_t *text, int maxLength)
{
    if (!text)
        return QString();
    const int length = int(std::min<size_t>(wcslen(text), size_t(maxLength)));
    return QString::fromWCharArray(text, length);
}

} // namespace

// ---- UsbCommunicatorLink -------------------------------------------------------------------

UsbCommunicatorLink::UsbCommunicatorLink(QSharedPointer<UsbCommunicator> communicator)
    : mCommunicator(std::move(communicator))
{
}

UsbCommunicatorLink::~UsbCommunicatorLink() = default;

FirmwareLink::WriteResult UsbCommunicatorLink::write(const quint8 *report, int length)
{
    if (!mCommunicator || !mCommunicator->getIsConnected())
        return WriteResult::Lost;
    // A length outside 0 to MAX_STR is clamped, so a longer report is cut to the buffer instead of
    // overrunning it.
    quint8 copy[UsbCommunicator::MAX_STR];
    const int n = qBound(0, length, int(sizeof(copy)));
    std::copy(report, report + n, copy);
    if (mCommunicator->sendToUsb(copy, uint(n)))
        return WriteResult::Sent;
    // The transport closes the device on "no device" and I/O errors; anything else was a
    // time-out, and the command is sent again on its schedule.
    return mCommunicator->getIsConnected() ? WriteResult::NotSent : WriteResult::Lost;
}

int UsbCommunicatorLink::read(quint8 *data, int maxLength)
{
    if (!mCommunicator || !mCommunicator->getIsConnected())
        return -1;
    return mCommunicator->readFromUsb(data, maxLength, 1);
}

QString UsbCommunicatorLink::serialNumber()
{
    return mCommunicator ? mCommunicator->GetDeviceSerialNumberString() : QString();
}

// ---- HidApiLink ----------------------------------------------------------------------------

HidApiLink::HidApiLink(hid_device_ *device) : mDevice(device) {}

HidApiLink::~HidApiLink()
{
    if (mDevice)
        hid_close(mDevice);
}

// hid_write takes the report ID from byte 0 and returns -1 on failure. It does not tell a time-out
// from a lost board, so NotSent is not used here.
FirmwareLink::WriteResult HidApiLink::write(const quint8 *report, int length)
{
    if (!mDevice)
        return WriteResult::Lost;
    return hid_write(mDevice, report, size_t(length)) < 0 ? WriteResult::Lost : WriteResult::Sent;
}

// Returning 0 at once when nothing waits depends on SystemFirmwareBus::open having made the handle
// non-blocking; a blocking handle would stall the caller here.
int HidApiLink::read(quint8 *data, int maxLength)
{
    if (!mDevice)
        return -1;
    return hid_read(mDevice, data, size_t(maxLength));
}

QString HidApiLink::serialNumber()
{
    if (!mDevice)
        return QString();
    // One element more than the 20 offered to hidapi, and zeroed, so the text ends with a zero
    // even when all 20 are filled.
    wchar_t text[21] = {};
    if (hid_get_serial_number_string(mDevice, text, 20) < 0)
        return QString();
    return fromWide(text, 20);
}

// ---- FirmwareBus ---------------------------------------------------------------------------

std::shared_ptr<FirmwareBus> FirmwareBus::instance()
{
    // The lock covers both the test and the creation, so two first callers at once get the same
    // bus. The returned copy keeps that bus alive for its holder even if install() replaces it
    // meanwhile.
    QMutexLocker lock(&busMutex());
    if (!installedBus())
        installedBus() = std::make_shared<SystemFirmwareBus>();
    return installedBus();
}

void FirmwareBus::install(std::shared_ptr<FirmwareBus> bus)
{
    // The replaced bus is destroyed under this lock when nobody else holds it, so its destructor
    // must not call instance() or install(): the mutex is not recursive.
    QMutexLocker lock(&busMutex());
    installedBus() = std::move(bus);
}

struct SystemFirmwareBus::Private
{
    libusb_context *context = nullptr;
    bool hidInitialised = false;
};

SystemFirmwareBus::SystemFirmwareBus() : d(new Private)
{
    if (libusb_init(&d->context) < 0) {
        qCDebug(lcFirmware) << "LibUsb failed to initialise";
        d->context = nullptr;
    }
    d->hidInitialised = hid_init() == 0;
}

// Links hold no reference to the bus although they work on these libraries, so they must be gone
// before it.
SystemFirmwareBus::~SystemFirmwareBus()
{
    if (d->hidInitialised)
        hid_exit();
    if (d->context)
        libusb_exit(d->context);
}

QVector<FirmwareDevice> SystemFirmwareBus::devices(quint16 vendorId, quint16 productId)
{
    QVector<FirmwareDevice> found;
    // Boards running their application: vendor-class devices, through libusb.
    libusb_device **list = nullptr;
    // A negative count, from a missing context or a libusb error, skips the loop and also the
    // freeing below, as there is no list then.
    const ssize_t count = d->context ? libusb_get_device_list(d->context, &list) : -1;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device *device = list[i];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) < 0
            || descriptor.idVendor != vendorId || descriptor.idProduct != productId)
            continue;
        bool hid = false;
        libusb_config_descriptor *config = nullptr;
        // Only the first setting of interface 0 decides. When the configuration cannot be read,
        // hid stays false and the board is listed here.
        if (libusb_get_active_config_descriptor(device, &config) == 0 && config) {
            if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0)
                hid = config->interface[0].altsetting[0].bInterfaceClass == LIBUSB_CLASS_HID;
            libusb_free_config_descriptor(config);
        }
        if (hid)
            continue; // listed through hidapi below
        FirmwareDevice entry;
        entry.identity.vendorId = vendorId;
        entry.identity.productId = productId;
        entry.identity.busNumber = libusb_get_bus_number(device);
        entry.identity.portNumber = libusb_get_port_number(device);
        entry.identity.deviceAddress = libusb_get_device_address(device);
        libusb_device_handle *handle = nullptr;
        // Opening serves only to read the strings. A board that cannot be opened is still listed,
        // with its IDs and place but without serial number or names.
        if (libusb_open(device, &handle) == 0 && handle) {
            unsigned char text[101] = {};
            // The three reads share one buffer, so each text is built from its returned length n;
            // what a longer earlier string left behind is not picked up.
            int n = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text, 100);
            if (n > 0)
                entry.identity.serialNumber = QString::fromLatin1(reinterpret_cast<char *>(text), n);
            n = libusb_get_string_descriptor_ascii(handle, descriptor.iProduct, text, 100);
            if (n > 0)
                entry.identity.product = QString::fromLatin1(reinterpret_cast<char *>(text), n);
            n = libusb_get_string_descriptor_ascii(handle, descriptor.iManufacturer, text, 100);
            if (n > 0)
                entry.identity.manufacturer = QString::fromLatin1(reinterpret_cast<char *>(text), n);
            libusb_close(handle);
        }
        found.append(entry);
    }
    // The 1 also drops the list's reference to each device, so no libusb_device pointer may be
    // kept beyond this call.
    if (count >= 0)
        libusb_free_device_list(list, 1);

    // Boards in their bootloader: HID devices, through hidapi.
    if (d->hidInitialised) {
        hid_device_info *devices = hid_enumerate(vendorId, productId);
        for (hid_device_info *info = devices; info; info = info->next) {
            FirmwareDevice entry;
            entry.identity.vendorId = info->vendor_id;
            entry.identity.productId = info->product_id;
            entry.identity.isHid = true;
            entry.identity.serialNumber = fromWide(info->serial_number, 20);
            entry.identity.product = fromWide(info->product_string, 100);
            entry.identity.manufacturer = fromWide(info->manufacturer_string, 100);
            // Copied, because hid_free_enumeration frees the path along with the list.
            entry.hidPath = QByteArray(info->path ? info->path : "");
            found.append(entry);
        }
        hid_free_enumeration(devices);
    }
    return found;
}

// The hid argument, not the identity's isHid, picks the library. An entry listed through libusb
// has an empty path, so asking for it with hid true gives null.
std::unique_ptr<FirmwareLink> SystemFirmwareBus::open(const FirmwareDevice &device, bool hid)
{
    if (hid) {
        if (!d->hidInitialised || device.hidPath.isEmpty())
            return nullptr;
        hid_device *handle = hid_open_path(device.hidPath.constData());
        if (!handle)
            return nullptr;
        hid_set_nonblocking(handle, 1);
        return std::make_unique<HidApiLink>(handle);
    }
    if (!d->context)
        return nullptr;
    QSharedPointer<LibUsbCommunicator> communicator(new LibUsbCommunicator(d->context));
    communicator->connectDevice(&device.identity, false);
    if (!communicator->getIsConnected())
        return nullptr;
    return std::make_unique<UsbCommunicatorLink>(communicator);
}

// ---- FirmwareTimings -----------------------------------------------------------------------

FirmwareTimings &FirmwareTimings::current()
{
    static FirmwareTimings timings;
    return timings;
}

int FirmwareTimings::scaled(int delayMs) const
{
    // Rounds to the nearest millisecond and keeps at least 1: a delay of 25 at scale 0.5 gives
    // 12.5 + 0.5 = 13, while 30 at 0.01 gives 0.8, cut to 0 and raised to 1.
    return qMax(1, int(delayMs * retryDelayScale + 0.5));
}
