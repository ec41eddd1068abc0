/*
 * Lists the devices on the USB bus through libusb and reads their identity strings. After
 * initialise has made the context, takeDevices holds libusb's list in mList and gives the caller
 * plain Device records that point back into it by index. isHid and readStrings turn that index
 * into a libusb device through deviceAt, so a record is usable only while its own list is held.
 * After releaseDevices the lookup gives null, and after another takeDevices the same index may
 * mean a different device.
 */
#include "app/LibUsbDeviceSource.h"

#include "usb/LibUsbContext.h"

#include <QDebug>
#include "common/LogCategories.h"

namespace {
constexpr int STRING_BUFFER_SIZE = 100;
}

// The list goes before the context its devices belong to. The shared pointer is cleared only if it
// is this object's context, so one published by another owner stays.
LibUsbDeviceSource::~LibUsbDeviceSource()
{
    releaseDevices();
    if (mContext) {
        if (LibUsbContext::shared() == mContext)
            LibUsbContext::setShared(nullptr);
        libusb_exit(mContext);
        mContext = nullptr;
    }
}

bool LibUsbDeviceSource::initialise()
{
    // A repeated call keeps the existing context, since a second one would leak the first.
    if (mContext)
        return true;
    libusb_context *context = nullptr;
    const int result = libusb_init(&context);
    if (result < 0) {
        qCDebug(lcApp) << Q_FUNC_INFO << "LibUsb failed to initialise" << libusb_error_name(result);
        return false;
    }
    mContext = context;
    if (!LibUsbContext::shared())
        LibUsbContext::setShared(mContext);
    return true;
}

QVector<UsbDeviceSource::Device> LibUsbDeviceSource::takeDevices()
{
    releaseDevices();
    QVector<Device> devices;
    if (!mContext)
        return devices;
    const ssize_t count = libusb_get_device_list(mContext, &mList);
    // A negative count is a libusb error code and leaves no list to free; an empty bus gives 0 and
    // an empty result.
    if (count < 0) {
        qCDebug(lcApp) << Q_FUNC_INFO << "no device list:" << libusb_error_name(int(count));
        mList = nullptr;
        return devices;
    }
    mCount = count;
    devices.reserve(int(count));
    for (ssize_t i = 0; i < count; ++i) {
        Device device;
        device.index = int(i);
        libusb_device_descriptor descriptor{};
        // A failed read still yields a record: descriptorOk is false and both ids stay 0 from the
        // zeroed descriptor.
        device.descriptorOk = libusb_get_device_descriptor(mList[i], &descriptor) >= 0;
        device.vendorId = descriptor.idVendor;
        device.productId = descriptor.idProduct;
        device.busNumber = libusb_get_bus_number(mList[i]);
        device.portNumber = libusb_get_port_number(mList[i]);
        device.deviceAddress = libusb_get_device_address(mList[i]);
        devices.append(device);
    }
    return devices;
}

void LibUsbDeviceSource::releaseDevices()
{
    // The argument 1 also drops the list's reference on each device, so pointers from deviceAt
    // must not be kept past this call.
    if (mList)
        libusb_free_device_list(mList, 1);
    mList = nullptr;
    mCount = 0;
}

libusb_device *LibUsbDeviceSource::deviceAt(const Device &device) const
{
    if (!mList || device.index < 0 || device.index >= mCount)
        return nullptr;
    return mList[device.index];
}

bool LibUsbDeviceSource::isHid(const Device &device)
{
    libusb_device *usbDevice = deviceAt(device);
    if (!usbDevice)
        return false;
    libusb_config_descriptor *config = nullptr;
    if (libusb_get_active_config_descriptor(usbDevice, &config) < 0 || !config)
        return false;
    bool hid = false;
    // Only the first setting of the first interface decides: a device whose HID interface comes
    // second counts as not HID.
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0)
        hid = config->interface[0].altsetting[0].bInterfaceClass == LIBUSB_CLASS_HID;
    libusb_free_config_descriptor(config);
    return hid;
}

UsbDeviceSource::ReadResult LibUsbDeviceSource::readStrings(const Device &device,
                                                             QString &manufacturer,
                                                             QString &product,
                                                             QString &serialNumber)
{
    libusb_device *usbDevice = deviceAt(device);
    if (!usbDevice)
        return ReadResult::OpenFailed;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(usbDevice, &descriptor) < 0)
        return ReadResult::OpenFailed;

    libusb_device_handle *handle = nullptr;
    const int opened = libusb_open(usbDevice, &handle);
    if (opened < 0 || !handle) {
        qCDebug(lcApp) << Q_FUNC_INFO << "Error opening device" << libusb_error_name(opened);
        return ReadResult::OpenFailed;
    }
    // A box in its bootloader shows a HID interface that the kernel's HID driver holds.
    // Its strings come over the control endpoint, so it is listed without taking the
    // interface away from that driver (the firmware updater reaches it through HID).
    const bool hid = isHid(device);
    // Remembers whether interface 0 was taken, so that the cleanup releases it only then.
    bool claimed = false;
    if (!hid) {
        if (libusb_claim_interface(handle, 0) < 0) {
            libusb_close(handle);
            return ReadResult::ClaimFailed;
        }
        claimed = true;
        int configuration = 0;
        if (libusb_get_configuration(handle, &configuration) < 0 || configuration != 1)
            libusb_set_configuration(handle, 1);
    }

    unsigned char texts[3][STRING_BUFFER_SIZE] = {};
    const uint8_t indices[3] = {descriptor.iManufacturer, descriptor.iProduct,
                                descriptor.iSerialNumber};
    int lengths[3] = {0, 0, 0};
    ReadResult result = ReadResult::Ok;
    for (int i = 0; i < 3; ++i) {
        // Index 0 means the device has no such string and libusb rejects it, so a device lacking
        // one of the three ends as StringsFailed.
        lengths[i] = libusb_get_string_descriptor_ascii(handle, indices[i], texts[i],
                                                        STRING_BUFFER_SIZE - 1);
        if (lengths[i] < 0) {
            result = ReadResult::StringsFailed;
            break;
        }
    }
    // Runs before the result is checked, so failed string reads also give back the interface and
    // the handle.
    if (claimed)
        libusb_release_interface(handle, 0);
    libusb_close(handle);
    if (result != ReadResult::Ok)
        return result;
    // The caller's strings are written only once all three reads succeeded; on any failure they
    // keep their old contents.
    manufacturer = QString::fromUtf8(reinterpret_cast<const char *>(texts[0]), lengths[0]);
    product = QString::fromUtf8(reinterpret_cast<const char *>(texts[1]), lengths[1]);
    serialNumber = QString::fromUtf8(reinterpret_cast<const char *>(texts[2]), lengths[2]);
    return ReadResult::Ok;
}
