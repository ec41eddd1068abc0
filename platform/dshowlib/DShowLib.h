#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Reference-counted pointer of the camera class library; buffers and sinks are handed out
// through it, also across threads.
template <class T>
using smart_ptr = std::shared_ptr<T>;

// The class library through which the program reaches its industrial cameras: library set-up
// and release, the list of video capture devices, the grabber with its formats, frame rates,
// live mode, listeners and frame sink, the camera properties (VCD items) and TIFF snapshots.
//
// On this platform the cameras behind it are synthetic cameras (registered by tests, or by
// the program from a setting) and V4L2 devices read through OpenCV.
namespace DShowLib {

bool InitLibrary();
bool CanUnloadLibrary();
void ExitLibrary();
bool IsLibraryInitialised();

// Status codes of failed calls (32-bit, negative on failure).
using HRESULT = std::int32_t;
constexpr HRESULT S_OK_CODE = 0;
constexpr HRESULT E_FAIL_CODE = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOTIMPL_CODE = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_DEVICE_LOST_CODE = static_cast<HRESULT>(0x80070490u);
constexpr HRESULT E_TIMEOUT_CODE = static_cast<HRESULT>(0x800705B4u);

// The last error of a call: a code (0 when none) and its text.
class Error
{
public:
    Error() = default;
    Error(HRESULT code, std::string text) : mCode(code), mText(std::move(text)) {}
    bool isError() const { return mCode != 0; }
    HRESULT getVal() const { return mCode; }
    std::string toString() const { return mText; }

private:
    HRESULT mCode = 0;
    std::string mText;
};

struct GUID
{
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    // From the text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; a null GUID if malformed.
    static GUID fromString(const char* text);
    bool operator==(const GUID& other) const;
    bool operator!=(const GUID& other) const { return !(*this == other); }
    bool operator<(const GUID& other) const;
    std::string toString() const;
};

// VCD property items, elements and interfaces.
extern const GUID VCDID_Exposure;
extern const GUID VCDID_Gain;
extern const GUID VCDID_WhiteBalance;
extern const GUID VCDID_Brightness;
extern const GUID VCDID_TriggerMode;
extern const GUID VCDID_Strobe;
extern const GUID VCDID_PartialScanOffset;
extern const GUID VCDElement_Value;
extern const GUID VCDElement_Auto;
extern const GUID VCDElement_TriggerEnable;
extern const GUID VCDElement_StrobeMode;
extern const GUID VCDElement_StrobeEnable;
extern const GUID VCDElement_StrobeDuration;
extern const GUID VCDElement_PartialScanOffsetX;
extern const GUID VCDElement_PartialScanOffsetY;
extern const GUID VCDElement_PartialScanAutoCenter;
extern const GUID IID_IVCDRangeProperty;
extern const GUID IID_IVCDSwitchProperty;
extern const GUID IID_IVCDMapStringsProperty;
extern const GUID IID_IVCDAbsoluteValueProperty;

// The library's boolean: true is -1.
using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Interfaces of a property element. Failing calls throw the status code (HRESULT).
class IVCDPropertyInterface
{
public:
    virtual ~IVCDPropertyInterface() = default;
};
class IVCDRangeProperty : public IVCDPropertyInterface
{
public:
    virtual long getValue() = 0;
    virtual void setValue(long value) = 0;
    virtual long getRangeMin() = 0;
    virtual long getRangeMax() = 0;
};
class IVCDSwitchProperty : public IVCDPropertyInterface
{
public:
    virtual VARIANT_BOOL getSwitch() = 0;
    virtual void setSwitch(VARIANT_BOOL on) = 0;
};
class IVCDMapStringsProperty : public IVCDPropertyInterface
{
public:
    virtual std::string getString() = 0;
    virtual void setString(const std::string& value) = 0;
    virtual std::vector<std::string> getStrings() = 0;
};
class IVCDAbsoluteValueProperty : public IVCDPropertyInterface
{
public:
    virtual double getValue() = 0;
    virtual void setValue(double value) = 0;
    virtual double getRangeMin() = 0;
    virtual double getRangeMax() = 0;
};

class IVCDPropertyElement
{
public:
    virtual ~IVCDPropertyElement() = default;
    virtual GUID getElementID() const = 0;
    // The element's interface of the given identifier; null when it has none.
    virtual smart_ptr<IVCDPropertyInterface> getInterfacePtr(const GUID& iid) = 0;
};
using tIVCDPropertyElementPtr = smart_ptr<IVCDPropertyElement>;

class IVCDPropertyItem
{
public:
    virtual ~IVCDPropertyItem() = default;
    virtual GUID getItemID() const = 0;
    // The element of the given identifier; null when the item has none.
    virtual tIVCDPropertyElementPtr findElement(const GUID& id) = 0;
};
using tIVCDPropertyItemPtr = smart_ptr<IVCDPropertyItem>;

class IVCDPropertyItems
{
public:
    virtual ~IVCDPropertyItems() = default;
    // The item of the given identifier; null when the device has none.
    virtual tIVCDPropertyItemPtr findItem(const GUID& id) = 0;
};
using tIVCDPropertyItemsPtr = smart_ptr<IVCDPropertyItems>;

class VideoCaptureDeviceItem
{
public:
    VideoCaptureDeviceItem() = default;
    VideoCaptureDeviceItem(std::wstring friendlyName, std::wstring baseName, bool hasSerialNumber,
                           std::int64_t serialNumber);

    // False when the device gives no serial number.
    bool getSerialNumber(std::int64_t& serialNumber) const;
    std::wstring getFriendlyName() const;
    std::wstring getBaseName() const;
    // Friendly name followed by a blank and the serial key (its last word), unique per device.
    std::wstring getUniqueName() const;
    bool isValid() const { return !mFriendlyName.empty(); }
    std::string toString() const;

private:
    std::wstring mFriendlyName;
    std::wstring mBaseName;
    bool mHasSerialNumber = false;
    std::int64_t mSerialNumber = 0;
};

using tVidCapDevList = std::vector<VideoCaptureDeviceItem>;
using tVidCapDevListPtr = std::shared_ptr<tVidCapDevList>;

// Pixel layouts of frames, as buffers and sinks carry them.
enum tColorformatEnum
{
    eInvalidColorformat = 0,
    eRGB32,
    eRGB24,
    eY800,
    eY16
};
int bitsPerPixel(tColorformatEnum format);
const char* colorformatName(tColorformatEnum format);

struct SIZE
{
    long cx = 0;
    long cy = 0;
};

class VideoFormatItem
{
public:
    VideoFormatItem() = default;
    VideoFormatItem(tColorformatEnum format, long width, long height);
    // "<colour format> (<width>x<height>)", e.g. "Y800 (640x480)".
    std::string toString() const;
    tColorformatEnum getColorformat() const { return mFormat; }
    std::string getColorformatString() const { return colorformatName(mFormat); }
    int getBitsPerPixel() const { return bitsPerPixel(mFormat); }
    SIZE getSize() const { return {mWidth, mHeight}; }
    bool isValid() const { return mFormat != eInvalidColorformat && mWidth > 0 && mHeight > 0; }

private:
    tColorformatEnum mFormat = eInvalidColorformat;
    long mWidth = 0;
    long mHeight = 0;
};
using tVidFmtListPtr = std::shared_ptr<std::vector<VideoFormatItem>>;
using tFPSListPtr = std::shared_ptr<std::vector<double>>;

// The bitmap header of a buffer. A positive height means bottom line first (colour frames),
// a negative one top line first (monochrome frames).
struct BITMAPINFOHEADER
{
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
};

// What the device says about one frame: its time stamp (ns) and its own frame number.
struct MediaSampleInfoDataStore
{
    std::uint64_t SampleStartTime_ns = 0;
    std::uint64_t DeviceFrameNumber = 0;

    // Copies the buffer's sample information into store; false when the buffer has none.
    static bool findSampleInfo(const class MemBuffer& buffer, MediaSampleInfoDataStore& store);
};

class MemBufferCollection;

// One frame buffer of a sink's ring.
class MemBuffer
{
public:
    MemBuffer(int position, tColorformatEnum format, long width, long height);

    const BITMAPINFOHEADER* getBitmapInfoHeader() const { return &mHeader; }
    std::uint8_t* getPtr() { return mPixels.data(); }
    const std::uint8_t* getPtr() const { return mPixels.data(); }
    std::size_t getBufferSize() const { return mPixels.size(); }
    int getCollectionPos() const { return mPosition; }
    tColorformatEnum getColorformat() const { return mFormat; }
    SIZE getSize() const { return {mHeader.biWidth, std::abs(mHeader.biHeight)}; }
    smart_ptr<MemBufferCollection> getCollection() const { return mCollection.lock(); }

    // Filled by the producer before the buffer is handed on.
    void setSampleInfo(bool present, std::uint64_t timeStampNs, std::uint64_t frameNumber);
    bool hasSampleInfo() const { return mHasSampleInfo; }

private:
    friend class MemBufferCollection;
    friend struct MediaSampleInfoDataStore;
    int mPosition = 0;
    tColorformatEnum mFormat = eInvalidColorformat;
    BITMAPINFOHEADER mHeader;
    std::vector<std::uint8_t> mPixels;
    bool mHasSampleInfo = false;
    MediaSampleInfoDataStore mSampleInfo;
    std::weak_ptr<MemBufferCollection> mCollection;
    std::atomic<int> mHolds{0};  // handed-out references still alive
};

// The ring of a sink. A buffer still held by a receiver is never overwritten: its position
// gets fresh memory instead.
class MemBufferCollection : public std::enable_shared_from_this<MemBufferCollection>
{
public:
    static smart_ptr<MemBufferCollection> create(tColorformatEnum format, long width, long height, int count);
    int getBufferCount() const { return static_cast<int>(mBuffers.size()); }
    // The buffer at a ring position (0 to count - 1); null outside.
    smart_ptr<MemBuffer> getBuffer(int position);
    tColorformatEnum getColorformat() const { return mFormat; }
    SIZE getSize() const { return {mWidth, mHeight}; }

    // Producer side: the buffer to write the frame of the given position into.
    MemBuffer* writableBuffer(int position);

private:
    MemBufferCollection() = default;
    mutable std::mutex mMutex;
    tColorformatEnum mFormat = eInvalidColorformat;
    long mWidth = 0;
    long mHeight = 0;
    std::vector<std::shared_ptr<MemBuffer>> mBuffers;
};

class Grabber;

// The sink that receives a grabber's frames into a ring of buffers.
class FrameHandlerSink
{
public:
    using tFrameTypeList = std::vector<tColorformatEnum>;
    static smart_ptr<FrameHandlerSink> create(const tFrameTypeList& frameTypes, int bufferCount);

    tFrameTypeList getFrameTypes() const { return mFrameTypes; }
    int getBufferCount() const { return mBufferCount; }
    void setSnapMode(bool on);
    bool getSnapMode() const;
    // Snap mode: lets count frames through and waits up to timeoutMs for them.
    Error snapImages(unsigned count, unsigned timeoutMs);
    smart_ptr<MemBuffer> getLastAcqMemBuffer() const;
    smart_ptr<MemBufferCollection> getMemBufferCollection() const;

    // Library-internal, called by the grabber's delivery.
    bool acceptsFrame();   // false in snap mode without a pending snap
    void frameDelivered(const smart_ptr<MemBuffer>& buffer);
    void setCollection(const smart_ptr<MemBufferCollection>& collection);

private:
    FrameHandlerSink() = default;
    tFrameTypeList mFrameTypes;
    int mBufferCount = 0;
    mutable std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSnapMode = false;
    unsigned mPendingSnaps = 0;
    smart_ptr<MemBufferCollection> mCollection;
    smart_ptr<MemBuffer> mLast;
};

// Listener events.
enum tListenerEvents : unsigned
{
    eFRAMESTARTED = 1,
    eFRAMEREADY = 2,
    eOVERLAYCALLBACK = 4,
    eDEVICELOST = 8,
    eALL = 15
};

// Called by the grabber on the library's own thread.
class GrabberListener
{
public:
    virtual ~GrabberListener() = default;
    virtual void frameStarted(Grabber& caller) { (void)caller; }
    virtual void frameReady(Grabber& caller, smart_ptr<MemBuffer> buffer, unsigned long frameNumber)
    {
        (void)caller;
        (void)buffer;
        (void)frameNumber;
    }
    virtual void overlayCallback(Grabber& caller) { (void)caller; }
    virtual void deviceLost(Grabber& caller) { (void)caller; }
};

class CameraDevice;

class Grabber
{
public:
    Grabber();
    ~Grabber();
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    // The devices present, in the library's order; none when the library is not set up.
    tVidCapDevListPtr getAvailableVideoCaptureDevices() const;

    // Opens the device of this friendly or unique name.
    bool openDev(const std::string& name);
    bool openDev(const VideoCaptureDeviceItem& item);
    bool closeDev();
    bool isDevOpen() const;
    // Open and not lost.
    bool isDevValid() const;
    VideoCaptureDeviceItem getDev() const;

    tVidFmtListPtr getAvailableVideoFormats() const;
    bool setVideoFormat(const std::string& name);
    VideoFormatItem getVideoFormat() const;
    tFPSListPtr getAvailableFPS() const;
    bool setFPS(double fps);
    double getFPS() const;
    // The rate at which the external trigger is expected to come (0: unknown). A device that
    // stands in for triggers it cannot receive (a synthetic camera left free-running on the
    // trigger) takes its frames at this rate instead of the set one, as the trigger would.
    void setTriggerRate(double fps);

    bool startLive(bool showVideoWindow = true);
    bool stopLive();
    bool isLive() const;
    bool setPauseLive(bool pause);
    bool getPauseLive() const;
    bool setExternalTrigger(bool on);
    bool getExternalTrigger() const;
    bool isExternalTriggerAvailable() const;

    bool addListener(GrabberListener* listener, unsigned eventMask);
    // Stops the events of the mask reaching the listener. The listener stays registered until
    // a callback it is in has returned.
    bool removeListener(GrabberListener* listener, unsigned eventMask = eALL);
    bool isListenerRegistered(GrabberListener* listener) const;

    bool setSinkType(const smart_ptr<FrameHandlerSink>& sink);
    smart_ptr<FrameHandlerSink> getSinkTypeRef() const;

    tIVCDPropertyItemsPtr getAvailableVCDProperties() const;
    Error getLastError() const;

    // Library-internal: called by a device's producer thread. False when the frame was not
    // taken (not live, paused, or a snap sink not waiting).
    bool deliverFrame(const std::function<void(MemBuffer&)>& fill, bool hasSampleInfo,
                      std::uint64_t timeStampNs, std::uint64_t frameNumber);
    void deliverDeviceLost();

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

// Where the device list comes from. A source set here (a test's list) answers instead of the
// cameras behind the library; an empty function restores those.
using DeviceListSource = std::function<tVidCapDevList()>;
void setDeviceListSource(DeviceListSource source);

// Writes a buffer as an uncompressed TIFF: 8-bit grey, 16-bit grey or RGB (the alpha of
// 32-bit buffers is dropped), top line first. Returns false when the file cannot be written.
bool saveToFileTIFF(const MemBuffer& buffer, const std::wstring& fileName);
bool saveToFileTIFF(const smart_ptr<MemBuffer>& buffer, const std::wstring& fileName);

} // namespace DShowLib
