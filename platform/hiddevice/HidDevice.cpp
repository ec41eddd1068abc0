/*
 * Puts hidapi behind the device interfaces: the opener starts the library once, opens a device by
 * its two ids and wraps the handle in an object that closes it on destruction.
 */
#include "platform/hiddevice/HidDevice.h"

#include <hidapi.h>

#include <mutex>

namespace {

class HidApiDevice : public HidDevice
{
public:
    // Takes ownership of a handle that must not be null; open() checks this first.
    explicit HidApiDevice(hid_device* device) : mDevice(device) {}
    ~HidApiDevice() override { hid_close(mDevice); }

    bool setNonBlocking(bool nonBlocking) override { return hid_set_nonblocking(mDevice, nonBlocking ? 1 : 0) == 0; }
    int read(unsigned char* data, std::size_t length) override { return hid_read(mDevice, data, length); }
    int write(const unsigned char* data, std::size_t length) override { return hid_write(mDevice, data, length); }

private:
    hid_device* mDevice;
};

class HidApiOpener : public HidDeviceOpener
{
public:
    std::unique_ptr<HidDevice> open(unsigned short vendorId, unsigned short productId) override
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { hid_init(); });
        // With a null serial number hidapi takes the first device that matches both ids.
        hid_device* device = hid_open(vendorId, productId, nullptr);
        if (!device)
            return nullptr;
        return std::make_unique<HidApiDevice>(device);
    }
};

} // namespace

std::shared_ptr<HidDeviceOpener> hidApiDeviceOpener()
{
    static const auto opener = std::make_shared<HidApiOpener>();
    return opener;
}
