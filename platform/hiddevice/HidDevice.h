#pragma once

#include <cstddef>
#include <memory>

// One open HID device. Reads do not block once setNonBlocking(true) is called.
class HidDevice
{
public:
    virtual ~HidDevice() = default;
    virtual bool setNonBlocking(bool nonBlocking) = 0;
    // Bytes read (0: no report waiting) or -1 on failure.
    virtual int read(unsigned char* data, std::size_t length) = 0;
    // Bytes written or -1 on failure.
    virtual int write(const unsigned char* data, std::size_t length) = 0;
};

// Opens HID devices; the program uses hidApiDeviceOpener(), tests their own.
class HidDeviceOpener
{
public:
    virtual ~HidDeviceOpener() = default;
    // Null when no such device is attached or it cannot be opened.
    virtual std::unique_ptr<HidDevice> open(unsigned short vendorId, unsigned short productId) = 0;
};

std::shared_ptr<HidDeviceOpener> hidApiDeviceOpener();
