/*
 * Implements the capture library that the camera code calls: library set-up, GUIDs, device and
 * format descriptions, frame buffers, the sink and the grabber. A Grabber opens a device through
 * the first provider that knows its name, takes a format, rate and sink, and on startLive creates
 * a ring of buffers and starts the device. The device's thread then calls deliverFrame, which
 * fills the next buffer, passes it to the listeners and last to the sink, where snapImages may be
 * waiting. Format, rate, trigger and sink can only be changed while not live. Grabber state is
 * guarded by its own mutex, which is released around listener calls and around starting or
 * stopping the device.
 */
#include "platform/dshowlib/DShowLib.h"

#include "platform/dshowlib/CameraDevice.h"
#include "platform/dshowlib/SyntheticCamera.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include "common/LogCategories.h"

namespace DShowLib {

namespace {
// Guards the init count, the device list source and the once-only flag in InitLibrary.
std::mutex gMutex;
int gInitCount = 0;
DeviceListSource gSource;

// Each character outside ASCII becomes one question mark, so the result is a plain name and cannot
// be widened back to the original.
std::string narrow(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(c >= 0 && c < 128 ? static_cast<char>(c) : '?');
    return out;
}
} // namespace

// Calls are counted, and each one needs its own ExitLibrary. The synthetic cameras are read on the
// first call in the process only, even after a full exit. If no QCoreApplication exists at that
// first call, the setting is not read later either.
bool InitLibrary()
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        ++gInitCount;
        static bool settingsRead = false;
        first = !settingsRead;
        settingsRead = true;
    }
    // Synthetic cameras a user configured to try a camera tab without hardware.
    if (first && QCoreApplication::instance()) {
        // Runs after gMutex is released; the mutex is not recursive, so a registration that came
        // back into the functions here would otherwise block on itself.
        const QString json = QSettings().value(QStringLiteral("camera/syntheticCameras")).toString();
        if (!json.isEmpty()) {
            std::string error;
            const int count = Synthetic::registerFromJson(json.toStdString(), &error);
            qCDebug(lcPlatform) << Q_FUNC_INFO << count << "synthetic cameras from the setting camera/syntheticCameras"
                     << QString::fromStdString(error);
        }
    }
    return true;
}

bool CanUnloadLibrary()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gInitCount > 0;
}

// Surplus calls are ignored, so the count cannot go negative and swallow a later InitLibrary.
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

// Replaces only the listing; openDev still asks the providers. An empty function brings the
// providers' own list back.
void setDeviceListSource(DeviceListSource source)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gSource = std::move(source);
}

// --- GUIDs ----------------------------------------------------------------------------------

GUID GUID::fromString(const char* text)
{
    // All eleven fields must parse, otherwise the default GUID is returned. The numbers are read
    // into unsigned int, the type that %x writes to, and narrowed afterwards.
    GUID g;
    unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    if (!text
        || std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                       &b[3], &b[4], &b[5], &b[6], &b[7])
            != 11)
        return g;
    g.Data1 = d1;
    g.Data2 = static_cast<std::uint16_t>(d2);
    g.Data3 = static_cast<std::uint16_t>(d3);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<std::uint8_t>(b[i]);
    return g;
}

bool GUID::operator==(const GUID& o) const
{
    return Data1 == o.Data1 && Data2 == o.Data2 && Data3 == o.Data3 && std::memcmp(Data4, o.Data4, 8) == 0;
}

// Orders by the fields in turn and agrees with operator==, so GUIDs can serve as keys in sorted
// containers.
bool GUID::operator<(const GUID& o) const
{
    if (Data1 != o.Data1)
        return Data1 < o.Data1;
    if (Data2 != o.Data2)
        return Data2 < o.Data2;
    if (Data3 != o.Data3)
        return Data3 < o.Data3;
    return std::memcmp(Data4, o.Data4, 8) < 0;
}

std::string GUID::toString() const
{
    // The text is 32 digits, 4 dashes and 2 braces, 38 characters, so 40 leaves room for the
    // terminating zero. fromString reads the same layout back.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2, Data3,
                  Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return text;
}

// Item IDs come first, then element IDs, then interface IDs, the three levels at which a property
// is looked up. They are set by code at program start, so static initialisers in other source
// files must not rely on them.
const GUID VCDID_Exposure = GUID::fromString("{90D5702E-E43B-4366-AAEB-7A7A10B448B4}");
const GUID VCDID_Gain = GUID::fromString("{284C0E0F-010B-45BF-8291-09D90A459B28}");
const GUID VCDID_WhiteBalance = GUID::fromString("{284C0E0D-010B-45BF-8291-09D90A459B28}");
const GUID VCDID_Brightness = GUID::fromString("{284C0E06-010B-45BF-8291-09D90A459B28}");
const GUID VCDID_TriggerMode = GUID::fromString("{90D57031-E43B-4366-AAEB-7A7A10B448B4}");
const GUID VCDID_Strobe = GUID::fromString("{DC320EDE-DF2E-4A90-B926-71417C71C57C}");
const GUID VCDID_PartialScanOffset = GUID::fromString("{2CED6FD6-AB4D-4C74-904C-D682E53B9CC5}");
const GUID VCDElement_Value = GUID::fromString("{B57D3000-0AC6-4819-A609-272A33140ACA}");
const GUID VCDElement_Auto = GUID::fromString("{B57D3001-0AC6-4819-A609-272A33140ACA}");
const GUID VCDElement_TriggerEnable = GUID::fromString("{6519038D-1AD8-4E91-9021-66D64090CC85}");
const GUID VCDElement_StrobeMode = GUID::fromString("{B41DB628-0975-43F8-A9D9-7E0380580ACD}");
const GUID VCDElement_StrobeEnable = GUID::fromString("{B41DB628-0975-43F8-A9D9-7E0380580ACA}");
const GUID VCDElement_StrobeDuration = GUID::fromString("{B41DB628-0975-43F8-A9D9-7E0380580ACC}");
const GUID VCDElement_PartialScanOffsetX = GUID::fromString("{5E59F654-7B47-4458-B4C6-5D4F0D175FC1}");
const GUID VCDElement_PartialScanOffsetY = GUID::fromString("{87FB6C02-98A8-46B0-B18D-6442D9775CD3}");
const GUID VCDElement_PartialScanAutoCenter = GUID::fromString("{36EAA683-3321-44BE-9D73-E1FD4C3FDB87}");
const GUID IID_IVCDRangeProperty = GUID::fromString("{99B44940-BFE1-4083-ADA1-BE703F4B8E03}");
const GUID IID_IVCDSwitchProperty = GUID::fromString("{99B44940-BFE1-4083-ADA1-BE703F4B8E04}");
const GUID IID_IVCDMapStringsProperty = GUID::fromString("{99B44940-BFE1-4083-ADA1-BE703F4B8E06}");
const GUID IID_IVCDAbsoluteValueProperty = GUID::fromString("{99B44940-BFE1-4083-ADA1-BE703F4B8E08}");

// --- devices and formats --------------------------------------------------------------------

VideoCaptureDeviceItem::VideoCaptureDeviceItem(std::wstring friendlyName, std::wstring baseName,
                                               bool hasSerialNumber, std::int64_t serialNumber)
    : mFriendlyName(std::move(friendlyName))
    , mBaseName(std::move(baseName))
    , mHasSerialNumber(hasSerialNumber)
    , mSerialNumber(serialNumber)
{
}

// Without a serial number the argument keeps its old value, so callers have to look at the result
// first.
bool VideoCaptureDeviceItem::getSerialNumber(std::int64_t& serialNumber) const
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

// A camera named Cam with serial number 42 gives "Cam 42". Without a serial number this equals the
// friendly name, so it does not tell two such cameras of one model apart.
std::wstring VideoCaptureDeviceItem::getUniqueName() const
{
    if (!mHasSerialNumber)
        return mFriendlyName;
    return mFriendlyName + L" " + std::to_wstring(mSerialNumber);
}

std::string VideoCaptureDeviceItem::toString() const
{
    return narrow(mFriendlyName);
}

// An unknown format counts 0 bits, which makes a MemBuffer of that format empty.
int bitsPerPixel(tColorformatEnum format)
{
    switch (format) {
    case eRGB32:
        return 32;
    case eRGB24:
        return 24;
    case eY800:
        return 8;
    case eY16:
        return 16;
    default:
        return 0;
    }
}

// These words are part of the format names that setVideoFormat compares, so changing one also
// changes which names are accepted.
const char* colorformatName(tColorformatEnum format)
{
    switch (format) {
    case eRGB32:
        return "RGB32";
    case eRGB24:
        return "RGB24";
    case eY800:
        return "Y800";
    case eY16:
        return "Y16";
    default:
        return "";
    }
}

VideoFormatItem::VideoFormatItem(tColorformatEnum format, long width, long height)
    : mFormat(format)
    , mWidth(width)
    , mHeight(height)
{
}

// Gives text such as "Y800 (640x480)". setVideoFormat matches it exactly, including the space and
// the brackets; an invalid format gives an empty string.
std::string VideoFormatItem::toString() const
{
    if (!isValid())
        return std::string();
    return std::string(colorformatName(mFormat)) + " (" + std::to_string(mWidth) + "x" + std::to_string(mHeight) + ")";
}

// --- buffers --------------------------------------------------------------------------------

MemBuffer::MemBuffer(int position, tColorformatEnum format, long width, long height)
    : mPosition(position)
    , mFormat(format)
{
    const int bpp = bitsPerPixel(format);
    mHeader.biWidth = static_cast<std::int32_t>(width);
    // Colour frames are stored bottom line first, monochrome ones top line first.
    const bool colour = format == eRGB24 || format == eRGB32;
    mHeader.biHeight = static_cast<std::int32_t>(colour ? height : -height);
    mHeader.biBitCount = static_cast<std::uint16_t>(bpp);
    // Lines are packed without padding: 640 x 480 in RGB24 takes 640 * 480 * 24 / 8 = 921600
    // bytes. Code that fills or reads the pixels must not assume lines aligned to 4 bytes.
    mHeader.biSizeImage = static_cast<std::uint32_t>(width * height * bpp / 8);
    mPixels.assign(mHeader.biSizeImage, 0);
}

// The numbers are stored even when present is false, but findSampleInfo then withholds them.
void MemBuffer::setSampleInfo(bool present, std::uint64_t timeStampNs, std::uint64_t frameNumber)
{
    mHasSampleInfo = present;
    mSampleInfo.SampleStartTime_ns = timeStampNs;
    mSampleInfo.DeviceFrameNumber = frameNumber;
}

// On false the store is left as it was.
bool MediaSampleInfoDataStore::findSampleInfo(const MemBuffer& buffer, MediaSampleInfoDataStore& store)
{
    if (!buffer.mHasSampleInfo)
        return false;
    store = buffer.mSampleInfo;
    return true;
}

smart_ptr<MemBufferCollection> MemBufferCollection::create(tColorformatEnum format, long width, long height,
                                                           int count)
{
    smart_ptr<MemBufferCollection> c(new MemBufferCollection);
    c->mFormat = format;
    c->mWidth = width;
    c->mHeight = height;
    // At least one buffer is made, because deliverFrame takes its frame count modulo the size of
    // the ring.
    for (int i = 0; i < std::max(count, 1); ++i) {
        auto buffer = std::make_shared<MemBuffer>(i, format, width, height);
        buffer->mCollection = c;
        c->mBuffers.push_back(buffer);
    }
    return c;
}

smart_ptr<MemBuffer> MemBufferCollection::getBuffer(int position)
{
    std::shared_ptr<MemBuffer> buffer;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (position < 0 || position >= static_cast<int>(mBuffers.size()))
            return nullptr;
        buffer = mBuffers[position];
    }
    // Each handed-out reference counts as a hold; its release (with release order) lets
    // the producer reuse the memory safely.
    buffer->mHolds.fetch_add(1, std::memory_order_relaxed);
    // The deleter frees nothing itself: it gives the hold back and drops its own reference. That
    // reference keeps the frame's memory alive after writableBuffer has replaced the slot or the
    // collection is gone. Copies of the returned pointer share one hold, which ends with the last
    // copy.
    return smart_ptr<MemBuffer>(buffer.get(), [keep = buffer](MemBuffer* b) {
        b->mHolds.fetch_sub(1, std::memory_order_release);
    });
}

// The returned pointer is not counted as a hold. It is for the producer, which must finish filling
// the buffer before it asks for the same position again.
MemBuffer* MemBufferCollection::writableBuffer(int position)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (position < 0 || position >= static_cast<int>(mBuffers.size()))
        return nullptr;
    std::shared_ptr<MemBuffer>& slot = mBuffers[position];
    // The acquire pairs with the release in getBuffer's deleter: once 0 is seen here, the reader's
    // last accesses are over and the memory may be overwritten.
    if (slot->mHolds.load(std::memory_order_acquire) != 0) {
        // Someone still reads the old frame: it keeps its memory, the position gets new memory.
        auto fresh = std::make_shared<MemBuffer>(position, mFormat, mWidth, mHeight);
        fresh->mCollection = slot->mCollection;
        slot = fresh;
    }
    return slot.get();
}

// --- sink -----------------------------------------------------------------------------------

smart_ptr<FrameHandlerSink> FrameHandlerSink::create(const tFrameTypeList& frameTypes, int bufferCount)
{
    smart_ptr<FrameHandlerSink> sink(new FrameHandlerSink);
    sink->mFrameTypes = frameTypes;
    sink->mBufferCount = std::max(bufferCount, 1);
    return sink;
}

// Switching in either direction drops the outstanding snaps, so snap mode starts with nothing
// requested.
void FrameHandlerSink::setSnapMode(bool on)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSnapMode = on;
    mPendingSnaps = 0;
}

bool FrameHandlerSink::getSnapMode() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSnapMode;
}

// Blocks until count frames have been through the listeners or the time is up. Do not call it from
// a frame callback: the waiting thread would be the one that has to deliver the frames. A count of
// 0 returns at once.
Error FrameHandlerSink::snapImages(unsigned count, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mSnapMode)
        return Error(E_FAIL_CODE, "The sink is not in snap mode.");
    mPendingSnaps = count;
    // Waiting releases the mutex, which lets the producer get through acceptsFrame and
    // frameDelivered. With a count of 3, three deliveries take the number from 3 to 0.
    const bool done = mCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [this] { return mPendingSnaps == 0; });
    if (!done) {
        // Clearing the rest closes the sink again, so late frames are not taken for a request that
        // has already failed.
        mPendingSnaps = 0;
        return Error(E_TIMEOUT_CODE, "Timeout elapsed while waiting for the images.");
    }
    return Error();
}

// Outside snap mode frames are taken freely, in snap mode only while some are still owed. The
// grabber calls this with its own mutex held, so the sink must not call back into the grabber
// under its lock.
bool FrameHandlerSink::acceptsFrame()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return !mSnapMode || mPendingSnaps > 0;
}

void FrameHandlerSink::frameDelivered(const smart_ptr<MemBuffer>& buffer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Keeping the buffer also keeps its hold. When the ring comes round to this position while it
    // is still the last frame, writableBuffer allocates new memory, as happens for each frame
    // after the first in a ring of one.
    mLast = buffer;
    if (mSnapMode && mPendingSnaps > 0 && --mPendingSnaps == 0)
        mCondition.notify_all();
}

void FrameHandlerSink::setCollection(const smart_ptr<MemBufferCollection>& collection)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCollection = collection;
    // The last frame belongs to the previous ring and may have another size, so it is not offered
    // after a restart.
    mLast.reset();
}

// Null until a frame has arrived since the last start. The caller's copy stays readable while
// newer frames come in.
smart_ptr<MemBuffer> FrameHandlerSink::getLastAcqMemBuffer() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLast;
}

smart_ptr<MemBufferCollection> FrameHandlerSink::getMemBufferCollection() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCollection;
}

// --- grabber --------------------------------------------------------------------------------

struct Grabber::Impl
{
    // One entry for each listener pointer. inCallback counts the notify calls that have copied the
    // pointer and are not finished; removed leaves the erasing to the last of them.
    struct ListenerEntry
    {
        GrabberListener* listener = nullptr;
        unsigned mask = 0;
        int inCallback = 0;
        bool removed = false;
    };

    Grabber* owner = nullptr;
    mutable std::mutex mutex;
    std::shared_ptr<CameraDevice> device;
    VideoCaptureDeviceItem item;
    VideoFormatItem format;
    double fps = 0.0;
    bool live = false;
    bool paused = false;
    bool externalTrigger = false;
    // Set by deliverDeviceLost and cleared only by the next successful openDev.
    bool lost = false;
    std::vector<ListenerEntry> listeners;
    smart_ptr<FrameHandlerSink> sink;
    smart_ptr<MemBufferCollection> collection;
    // Counts the frames accepted since startLive and so selects the ring position.
    std::uint64_t delivered = 0;
    Error lastError;

    // The caller must hold the mutex.
    void setError(HRESULT code, const std::string& text)
    {
        lastError = Error(code, text);
    }

    // Calls every listener registered for the event, outside the lock.
    void notify(unsigned event, const std::function<void(GrabberListener*)>& call)
    {
        std::vector<GrabberListener*> targets;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (ListenerEntry& e : listeners)
                if (!e.removed && (e.mask & event)) {
                    // Marks the entry as in use before the lock is released, so a removeListener
                    // running meanwhile does not erase it.
                    ++e.inCallback;
                    targets.push_back(e.listener);
                }
        }
        // With the mutex free, a listener can call grabber methods that lock it; the mutex is not
        // recursive, so holding it here would block them.
        for (GrabberListener* l : targets)
            call(l);
        std::lock_guard<std::mutex> lock(mutex);
        for (GrabberListener* l : targets) {
            // Looks the entry up again by pointer, because the vector may have grown or shrunk
            // during the calls.
            auto it = std::find_if(listeners.begin(), listeners.end(),
                                   [l](const ListenerEntry& e) { return e.listener == l; });
            if (it == listeners.end())
                continue;
            --it->inCallback;
            if (it->removed && it->inCallback == 0)
                listeners.erase(it);
        }
    }
};

Grabber::Grabber()
    : d(std::make_shared<Impl>())
{
    d->owner = this;
}

// Stops the device's thread first, since that thread calls deliverFrame on this object.
Grabber::~Grabber()
{
    closeDev();
}

// Null means the library is not initialised, an empty list that no camera was found.
tVidCapDevListPtr Grabber::getAvailableVideoCaptureDevices() const
{
    DeviceListSource source;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gInitCount == 0)
            return nullptr;
        // Copied so that the source runs without gMutex and may itself call functions that take
        // it.
        source = gSource;
    }
    auto list = std::make_shared<tVidCapDevList>();
    if (source) {
        *list = source();
        return list;
    }
    for (CameraProvider* provider : cameraProviders()) {
        const tVidCapDevList found = provider->devices();
        list->insert(list->end(), found.begin(), found.end());
    }
    return list;
}

// Closes the current device before searching, so a failed open leaves none open. The new device
// starts with its first format and that format's first rate, or with an invalid format or a rate
// of 0 if it offers none. Sink and listeners carry over.
bool Grabber::openDev(const std::string& name)
{
    closeDev();
    for (CameraProvider* provider : cameraProviders()) {
        std::shared_ptr<CameraDevice> device = provider->open(name);
        if (!device)
            continue;
        std::lock_guard<std::mutex> lock(d->mutex);
        d->device = device;
        d->item = device->item();
        const std::vector<VideoFormatItem> formats = device->formats();
        d->format = formats.empty() ? VideoFormatItem() : formats.front();
        const std::vector<double> rates = device->frameRates(d->format);
        d->fps = rates.empty() ? 0.0 : rates.front();
        d->lost = false;
        d->live = false;
        d->paused = false;
        d->externalTrigger = false;
        d->lastError = Error();
        return true;
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    d->setError(E_FAIL_CODE, "Device \"" + name + "\" not found.");
    return false;
}

bool Grabber::openDev(const VideoCaptureDeviceItem& item)
{
    return openDev(item.toString());
}

// Stopping comes first and without the lock, because stopLive takes the mutex itself and waits for
// the producer. The sink keeps its own reference to the ring, so its last frame stays readable
// after the close. The result tells whether a device was open.
bool Grabber::closeDev()
{
    stopLive();
    std::lock_guard<std::mutex> lock(d->mutex);
    const bool wasOpen = d->device != nullptr;
    d->device.reset();
    d->item = VideoCaptureDeviceItem();
    d->collection.reset();
    return wasOpen;
}

bool Grabber::isDevOpen() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->device != nullptr;
}

// A loss counts whether it was reported through deliverDeviceLost or is only known to the device
// so far.
bool Grabber::isDevValid() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->device != nullptr && !d->lost && !d->device->isLost();
}

VideoCaptureDeviceItem Grabber::getDev() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->item;
}

tVidFmtListPtr Grabber::getAvailableVideoFormats() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->device) {
        d->setError(E_FAIL_CODE, "No device open.");
        return nullptr;
    }
    return std::make_shared<std::vector<VideoFormatItem>>(d->device->formats());
}

bool Grabber::setVideoFormat(const std::string& name)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->device) {
        d->setError(E_FAIL_CODE, "No device open.");
        return false;
    }
    if (d->live) {
        d->setError(E_FAIL_CODE, "The video format cannot be changed while live.");
        return false;
    }
    for (const VideoFormatItem& f : d->device->formats())
        if (f.toString() == name) {
            d->format = f;
            const std::vector<double> rates = d->device->frameRates(f);
            // The current rate is kept if the new format offers exactly the same value. Otherwise
            // its first rate is taken: coming from 30, a format with 15 and 7.5 gives 15.
            if (std::find(rates.begin(), rates.end(), d->fps) == rates.end())
                d->fps = rates.empty() ? 0.0 : rates.front();
            return true;
        }
    d->setError(E_FAIL_CODE, "Video format \"" + name + "\" not supported.");
    return false;
}

VideoFormatItem Grabber::getVideoFormat() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->format;
}

tFPSListPtr Grabber::getAvailableFPS() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->device) {
        d->setError(E_FAIL_CODE, "No device open.");
        return nullptr;
    }
    return std::make_shared<std::vector<double>>(d->device->frameRates(d->format));
}

bool Grabber::setFPS(double fps)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->device) {
        d->setError(E_FAIL_CODE, "No device open.");
        return false;
    }
    if (d->live) {
        d->setError(E_FAIL_CODE, "The frame rate cannot be changed while live.");
        return false;
    }
    // The device takes the nearest rate it offers.
    const std::vector<double> rates = d->device->frameRates(d->format);
    // Written as a negation so that NaN, which fails each comparison, is refused along with zero
    // and negative rates.
    if (rates.empty() || !(fps > 0.0)) {
        d->setError(E_FAIL_CODE, "Frame rate not supported.");
        return false;
    }
    // With rates 60, 30 and 15 a request for 25 gives 30. On a tie the earlier entry wins, so 45
    // gives 60.
    d->fps = *std::min_element(rates.begin(), rates.end(),
                               [fps](double a, double b) { return std::abs(a - fps) < std::abs(b - fps); });
    return true;
}

double Grabber::getFPS() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->fps;
}

// Zero, negative and non-finite rates reach the device as 0. Without an open device the call does
// nothing and the rate is not remembered.
void Grabber::setTriggerRate(double fps)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->device)
        d->device->setTriggerRate(fps > 0.0 && std::isfinite(fps) ? fps : 0.0);
}

// Prepares everything under the lock and starts the device after releasing it, since the new
// thread may call deliverFrame, which needs the same mutex. A lost device is refused until it is
// opened again; if already live, the call succeeds without a change.
bool Grabber::startLive(bool showVideoWindow)
{
    (void)showVideoWindow;  // frames go to the sink only; there is no display window
    std::shared_ptr<CameraDevice> device;
    VideoFormatItem format;
    double fps = 0.0;
    bool trigger = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->device || d->lost) {
            d->setError(E_DEVICE_LOST_CODE, "No valid device.");
            return false;
        }
        if (d->live)
            return true;
        if (!d->sink) {
            d->setError(E_FAIL_CODE, "No sink set.");
            return false;
        }
        // Each start makes a new ring in the current format. Frames still held from an earlier run
        // keep their own memory.
        d->collection = MemBufferCollection::create(d->format.getColorformat(), d->format.getSize().cx,
                                                    d->format.getSize().cy, d->sink->getBufferCount());
        d->sink->setCollection(d->collection);
        d->delivered = 0;
        device = d->device;
        format = d->format;
        fps = d->fps;
        trigger = d->externalTrigger;
        // Set before the device starts, or deliverFrame would refuse the first frames. A failed
        // start takes it back.
        d->live = true;
    }
    if (!device->start(*this, format, fps, trigger)) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->live = false;
        d->setError(E_FAIL_CODE, "The device does not start.");
        return false;
    }
    return true;
}

// Clears live first, so frames arriving from now on are refused. A frame already past that check
// still runs to its end while the device stops.
bool Grabber::stopLive()
{
    std::shared_ptr<CameraDevice> device;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->live)
            return false;
        d->live = false;
        device = d->device;
    }
    // Stopping joins the producer thread, which may be waiting for the mutex in deliverFrame;
    // holding it here would lock both. For the same reason stopLive must not be called from a
    // frame callback.
    if (device)
        device->stop();
    return true;
}

bool Grabber::isLive() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->live;
}

// The device keeps running and deliverFrame drops its frames, which are not counted. The pause
// outlasts stopLive and startLive and ends here or with a new openDev.
bool Grabber::setPauseLive(bool pause)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->paused = pause;
    return true;
}

bool Grabber::getPauseLive() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->paused;
}

bool Grabber::setExternalTrigger(bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->device || !d->device->hasExternalTrigger()) {
        d->setError(E_NOTIMPL_CODE, "The device has no external trigger.");
        return false;
    }
    if (d->live) {
        d->setError(E_FAIL_CODE, "The trigger cannot be changed while live.");
        return false;
    }
    // Only stored here; startLive hands it to the device.
    d->externalTrigger = on;
    return true;
}

bool Grabber::getExternalTrigger() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->externalTrigger;
}

bool Grabber::isExternalTriggerAvailable() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->device && d->device->hasExternalTrigger();
}

bool Grabber::addListener(GrabberListener* listener, unsigned eventMask)
{
    if (!listener)
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    for (Impl::ListenerEntry& e : d->listeners)
        if (e.listener == listener) {
            // A second registration adds its events to the existing entry, so a listener is called
            // once per event however often it was added. Clearing removed revives an entry that
            // was waiting to be erased.
            e.mask |= eventMask;
            e.removed = false;
            return true;
        }
    d->listeners.push_back({listener, eventMask, 0, false});
    return true;
}

// Takes away only the given events, and the entry goes when none are left. A notify already under
// way may still call the listener after this returns, so it must not be destroyed on the strength
// of the result alone.
bool Grabber::removeListener(GrabberListener* listener, unsigned eventMask)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = std::find_if(d->listeners.begin(), d->listeners.end(),
                           [listener](const Impl::ListenerEntry& e) { return e.listener == listener; });
    if (it == d->listeners.end())
        return false;
    it->mask &= ~eventMask;
    if (it->mask == 0) {
        it->removed = true;
        if (it->inCallback == 0)
            d->listeners.erase(it);
    }
    return true;
}

// An entry removed during a callback still counts until notify has finished with it. After a
// removal, false therefore means that no call to the listener is outstanding.
bool Grabber::isListenerRegistered(GrabberListener* listener) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return std::any_of(d->listeners.begin(), d->listeners.end(),
                       [listener](const Impl::ListenerEntry& e) { return e.listener == listener; });
}

// Fixed while live because startLive sizes the ring by the sink's buffer count and gives the sink
// that ring. A null sink is accepted, but startLive then refuses.
bool Grabber::setSinkType(const smart_ptr<FrameHandlerSink>& sink)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->live) {
        d->setError(E_FAIL_CODE, "The sink cannot be changed while live.");
        return false;
    }
    d->sink = sink;
    return true;
}

smart_ptr<FrameHandlerSink> Grabber::getSinkTypeRef() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->sink;
}

tIVCDPropertyItemsPtr Grabber::getAvailableVCDProperties() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->device || d->lost) {
        d->setError(E_FAIL_CODE, "No valid device.");
        return nullptr;
    }
    return d->device->properties();
}

// Holds the most recent failure. Later successes do not clear it, apart from a successful openDev,
// so read it only after a call has failed.
Error Grabber::getLastError() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->lastError;
}

// Runs on the device's thread and returns false for a dropped frame: not live, paused, without a
// sink, or not wanted by a sink in snap mode. The listeners are called on this thread too, so a
// slow one delays the next frame.
bool Grabber::deliverFrame(const std::function<void(MemBuffer&)>& fill, bool hasSampleInfo,
                           std::uint64_t timeStampNs, std::uint64_t frameNumber)
{
    smart_ptr<FrameHandlerSink> sink;
    smart_ptr<MemBufferCollection> collection;
    int position = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->live || d->paused || !d->sink || !d->collection)
            return false;
        // Local references keep the sink and the ring alive after the lock is released.
        sink = d->sink;
        collection = d->collection;
        if (!sink->acceptsFrame())
            return false;
        // With 3 buffers the accepted frames go to positions 0, 1, 2 and then 0 again. Dropped
        // frames do not move the position on.
        position = static_cast<int>(d->delivered % static_cast<std::uint64_t>(collection->getBufferCount()));
        ++d->delivered;
    }
    MemBuffer* target = collection->writableBuffer(position);
    if (!target)
        return false;
    // Filled without the grabber's mutex, so a large copy does not hold up other callers. Pixels
    // and sample info must both be written before the listeners see the buffer.
    fill(*target);
    target->setSampleInfo(hasSampleInfo, timeStampNs, frameNumber);
    // Taken only after filling, because it counts as a hold. A listener that wants the frame
    // beyond its callback keeps a copy of this pointer.
    smart_ptr<MemBuffer> buffer = collection->getBuffer(position);
    d->notify(eFRAMEREADY, [&](GrabberListener* l) {
        l->frameReady(*this, buffer, static_cast<unsigned long>(frameNumber));
    });
    // A snap is complete once its frame has been through the listeners.
    sink->frameDelivered(buffer);
    return true;
}

// Only the first report after an open reaches the listeners. The grabber stays live, so stopLive
// is still needed, and not from the callback if the device reports on its own thread.
void Grabber::deliverDeviceLost()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->lost)
            return;
        d->lost = true;
        d->setError(E_DEVICE_LOST_CODE, "Device lost.");
    }
    d->notify(eDEVICELOST, [&](GrabberListener* l) { l->deviceLost(*this); });
}

// openDev takes the first provider that knows a name, so a synthetic camera hides a V4L2 device of
// the same name.
std::vector<CameraProvider*> cameraProviders()
{
    return {syntheticCameraProvider(), v4l2CameraProvider()};
}

} // namespace DShowLib
