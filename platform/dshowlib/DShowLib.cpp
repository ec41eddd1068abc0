#include "platform/dshowlib/DShowLib.h"

#include <mutex>

namespace DShowLib {

namespace {
std::mutex gMutex;
int gInitCount = 0;
DeviceListSource gSource;
} // namespace

bool InitLibrary()
{
    std::lock_guard<std::mutex> lock(gMutex);
    ++gInitCount;
    return true;
}

bool CanUnloadLibrary()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gInitCount > 0;
}

void ExitLibrary()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gInitCount > 0)
        --gInitCount;
}

bool IsLibraryInitialised()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gInitCount > 0;
}

VideoCaptureDeviceItem::VideoCaptureDeviceItem(std::wstring friendlyName, std::wstring baseName,
                                               bool hasSerialNumber, std::int64_t serialNumber)
    : mFriendlyName(std::move(friendlyName))
    , mBaseName(std::move(baseName))
    , mHasSerialNumber(hasSerialNumber)
    , mSerialNumber(serialNumber)
{
}

bool VideoCaptureDeviceItem::getSerialNumber(std::int64_t &serialNumber) const
{
    if (!mHasSerialNumber)
        return false;
    serialNumber = mSerialNumber;
    return true;
}

std::wstring VideoCaptureDeviceItem::getFriendlyName() const
{
    return mFriendlyName;
}

std::wstring VideoCaptureDeviceItem::getBaseName() const
{
    return mBaseName;
}

tVidCapDevListPtr Grabber::getAvailableVideoCaptureDevices() const
{
    DeviceListSource source;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gInitCount == 0)
            return nullptr;
        source = gSource;
    }
    auto list = std::make_shared<tVidCapDevList>();
    if (source)
        *list = source();
    return list;
}

void setDeviceListSource(DeviceListSource source)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gSource = std::move(source);
}

} // namespace DShowLib
