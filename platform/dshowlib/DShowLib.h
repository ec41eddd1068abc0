#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The class library through which the program enumerates its industrial cameras: library
// set-up and release, and the list of video capture devices with each device's serial
// number, friendly name and base name (the camera's model name).
namespace DShowLib {

bool InitLibrary();
bool CanUnloadLibrary();
void ExitLibrary();
bool IsLibraryInitialised();

class VideoCaptureDeviceItem
{
public:
    VideoCaptureDeviceItem() = default;
    VideoCaptureDeviceItem(std::wstring friendlyName, std::wstring baseName, bool hasSerialNumber,
                           std::int64_t serialNumber);

    // False when the device gives no serial number.
    bool getSerialNumber(std::int64_t &serialNumber) const;
    std::wstring getFriendlyName() const;
    std::wstring getBaseName() const;

private:
    std::wstring mFriendlyName;
    std::wstring mBaseName;
    bool mHasSerialNumber = false;
    std::int64_t mSerialNumber = 0;
};

using tVidCapDevList = std::vector<VideoCaptureDeviceItem>;
using tVidCapDevListPtr = std::shared_ptr<tVidCapDevList>;

class Grabber
{
public:
    Grabber() = default;
    ~Grabber() = default;

    // The devices present, in the library's order; none when the library is not set up.
    tVidCapDevListPtr getAvailableVideoCaptureDevices() const;
};

// Where the device list comes from. The library finds no camera on its own; a source set here
// (a camera back end, or a test's list) answers instead. An empty function restores that.
using DeviceListSource = std::function<tVidCapDevList()>;
void setDeviceListSource(DeviceListSource source);

} // namespace DShowLib
