/*
 * Simulates cameras in software, from their property items to the frames they send. Registration
 * puts a Camera into the process-wide registry; the provider lists and opens cameras from there,
 * and each opened SyntheticDevice shares its Camera, so counters and settings outlive any one
 * device. Starting a device launches a producer thread that waits for its period or a trigger,
 * numbers and stamps a frame, and hands it to the grabber with a drawing callback. Control hooks
 * change the Camera's state under its mutex, and the producer picks that up for a following frame.
 * Property values sit in a PropertyStore with a mutex of its own. Where locks nest, the registry's
 * is taken before a camera's.
 */
#include "platform/dshowlib/SyntheticCamera.h"

#include "platform/dshowlib/CameraDevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace DShowLib {
namespace Synthetic {

namespace {

// The property values of one synthetic camera, shared by its VCD interfaces and its producer.
struct PropertyStore
{
    std::mutex mutex;
    double exposure = 0.01, exposureMin = 1e-5, exposureMax = 4.0;
    bool exposureAuto = false;
    double gain = 4.0, gainMin = 0.0, gainMax = 48.0;
    bool gainAuto = false;
    bool whiteBalanceAuto = true;
    long brightness = 16;
    bool triggerEnable = false;
    bool strobeOn = false, strobeEnable = false;
    std::string strobeMode = "constant";
    long strobeDuration = 0;
    long offsetX = 0, offsetY = 0;
    bool autoCenter = false;
    // Keyed by item, not by element: one entry for VCDID_Strobe affects the switches, the mode and
    // the duration of the strobe together.
    std::map<GUID, HRESULT> failing;

    // Throws the injected status code as a plain HRESULT. The caller must hold the mutex, because
    // failItem writes the map under it. An entry of 0 counts as working, so clearing a failure
    // needs no erase.
    void check(const GUID& item)
    {
        auto it = failing.find(item);
        if (it != failing.end() && it->second != 0)
            throw it->second;
    }
};

// A floating-point property bound to its store by member pointers, so that one class serves both
// exposure and gain. The bounds are read from the store at each call, under the same lock as the
// value.
class Absolute : public IVCDAbsoluteValueProperty
{
public:
    Absolute(std::shared_ptr<PropertyStore> s, GUID item, double PropertyStore::*value, double PropertyStore::*min,
             double PropertyStore::*max)
        : s(std::move(s)), item(item), value(value), min(min), max(max) {}
    double getValue() override { std::lock_guard<std::mutex> l(s->mutex); s->check(item); return (*s).*value; }
    void setValue(double v) override
    {
        std::lock_guard<std::mutex> l(s->mutex);
        s->check(item);
        // Written as a negated "inside" test so that NaN is refused too: its comparisons are all
        // false, and "v < min || v > max" would let it through.
        if (!(v >= (*s).*min && v <= (*s).*max))
            throw static_cast<HRESULT>(0x80070057u);  // out of range: refused, never wrapped
        (*s).*value = v;
    }
    double getRangeMin() override { std::lock_guard<std::mutex> l(s->mutex); s->check(item); return (*s).*min; }
    double getRangeMax() override { std::lock_guard<std::mutex> l(s->mutex); s->check(item); return (*s).*max; }

private:
    std::shared_ptr<PropertyStore> s;
    GUID item;
    double PropertyStore::*value;
    double PropertyStore::*min;
    double PropertyStore::*max;
};

// An on/off property over one bool of the store, translating between bool and VARIANT_BOOL.
class Switch : public IVCDSwitchProperty
{
public:
    Switch(std::shared_ptr<PropertyStore> s, GUID item, bool PropertyStore::*value) : s(std::move(s)), item(item), value(value) {}
    VARIANT_BOOL getSwitch() override
    {
        std::lock_guard<std::mutex> l(s->mutex);
        s->check(item);
        return (*s).*value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // VARIANT_TRUE is -1, and just that value switches on; a caller that passes 1 stores false.
    void setSwitch(VARIANT_BOOL on) override
    {
        std::lock_guard<std::mutex> l(s->mutex);
        s->check(item);
        (*s).*value = on == VARIANT_TRUE;
    }

private:
    std::shared_ptr<PropertyStore> s;
    GUID item;
    bool PropertyStore::*value;
};

// An integer property with inclusive bounds. They are fixed at construction, unlike those of
// Absolute, so the two range getters need no lock.
class Range : public IVCDRangeProperty
{
public:
    Range(std::shared_ptr<PropertyStore> s, GUID item, long PropertyStore::*value, long min, long max)
        : s(std::move(s)), item(item), value(value), min(min), max(max) {}
    long getValue() override { std::lock_guard<std::mutex> l(s->mutex); s->check(item); return (*s).*value; }
    void setValue(long v) override
    {
        std::lock_guard<std::mutex> l(s->mutex);
        s->check(item);
        if (v < min || v > max)
            throw static_cast<HRESULT>(0x80070057u);
        (*s).*value = v;
    }
    long getRangeMin() override { return min; }
    long getRangeMax() override { return max; }

private:
    std::shared_ptr<PropertyStore> s;
    GUID item;
    long PropertyStore::*value;
    long min, max;
};

// A property that takes one of a fixed list of strings. The comparison is exact, including case,
// and an unlisted string throws and leaves the stored value as it was.
class MapStrings : public IVCDMapStringsProperty
{
public:
    MapStrings(std::shared_ptr<PropertyStore> s, GUID item, std::string PropertyStore::*value,
               std::vector<std::string> strings)
        : s(std::move(s)), item(item), value(value), strings(std::move(strings)) {}
    std::string getString() override { std::lock_guard<std::mutex> l(s->mutex); s->check(item); return (*s).*value; }
    void setString(const std::string& v) override
    {
        std::lock_guard<std::mutex> l(s->mutex);
        s->check(item);
        if (std::find(strings.begin(), strings.end(), v) == strings.end())
            throw static_cast<HRESULT>(0x80070057u);
        (*s).*value = v;
    }
    std::vector<std::string> getStrings() override { return strings; }

private:
    std::shared_ptr<PropertyStore> s;
    GUID item;
    std::string PropertyStore::*value;
    std::vector<std::string> strings;
};

// Declared ahead because SyntheticDevice just holds a shared_ptr to it; the device methods that
// look inside are defined after the full type.
struct Camera;

// One opened handle on a Camera. It owns the producer thread, while everything that must survive
// closing and reopening lives in the shared Camera.
class SyntheticDevice : public CameraDevice
{
public:
    explicit SyntheticDevice(std::shared_ptr<Camera> camera) : cam(std::move(camera)) {}
    // The thread must be joined before the member is destroyed, since destroying a joinable
    // std::thread terminates the program. Joining here also keeps produce from using a dead
    // object.
    ~SyntheticDevice() override { stop(); }
    VideoCaptureDeviceItem item() const override;
    std::vector<VideoFormatItem> formats() const override;
    std::vector<double> frameRates(const VideoFormatItem&) const override;
    bool hasExternalTrigger() const override;
    tIVCDPropertyItemsPtr properties() override;
    bool start(Grabber& grabber, const VideoFormatItem& format, double fps, bool externalTrigger) override;
    void setTriggerRate(double fps) override;
    void stop() override;
    bool isLost() const override;

private:
    // The body of the producer thread. The format is passed by value because the caller's object
    // may be gone while the thread runs; the grabber is a bare pointer and must stay alive until
    // stop() returns.
    void produce(Grabber* grabber, VideoFormatItem format, double fps, bool externalTrigger);
    std::shared_ptr<Camera> cam;
    std::thread thread;
};

// The lasting state of one registered camera and the implementation of its test hooks. The mutex
// guards the fields below it; config is filled before the camera is registered and then just read,
// so it is used without a lock.
struct Camera : public Control, public std::enable_shared_from_this<Camera>
{
    CameraConfig config;
    std::shared_ptr<PropertyStore> store = std::make_shared<PropertyStore>();
    std::shared_ptr<PropertyItems> items = std::make_shared<PropertyItems>();

    mutable std::mutex mutex;
    // Notified when a stop, a loss, a trigger or a new frame limit may end one of the producer's
    // waits.
    std::condition_variable wake;
    bool stopRequested = false;
    bool lost = false;
    bool snapTimesOut = false;
    // Calls add up until a frame uses them. The first frame and a frame that follows a counter
    // reset leave the amount pending for the one after.
    std::uint64_t skip = 0;
    bool resetPending = false;
    std::uint64_t resetValue = 0;
    int dropInfo = 0;
    double drift = 0.0;
    // The moments of the triggers not yet taken, oldest first.
    std::deque<std::chrono::steady_clock::time_point> triggers;
    // The moment of the first triggered frame: the device clock's origin for triggered frames.
    bool hasTriggerOrigin = false;
    std::chrono::steady_clock::time_point triggerOrigin;
    std::uint64_t triggerOriginNs = 0;
    // Counts since registration, across restarts. Zero also marks the frame that receives
    // config.firstDeviceFrame, so a second start continues the numbering instead of beginning
    // again.
    std::uint64_t produced = 0;
    std::uint64_t delivered = 0;
    std::uint64_t limit = 0;
    // Frames per second expected from the trigger, read once as a producer starts; 0 leaves the
    // rate given to start() in force.
    double triggerRate = 0.0;
    std::uint64_t deviceFrame = 0;
    int cycleLength = 0; // 0: the configuration's
    double deliveryDelay = 0.0; // s

    void skipFrameNumbers(std::uint64_t count) override { std::lock_guard<std::mutex> l(mutex); skip += count; }
    void resetCounter(std::uint64_t value) override
    {
        std::lock_guard<std::mutex> l(mutex);
        resetPending = true;
        resetValue = value;
    }
    void dropSampleInfo(int count) override { std::lock_guard<std::mutex> l(mutex); dropInfo += count; }
    // Nothing sets the flag back, so a lost camera stays lost. Waking the producer lets it report
    // the loss at once instead of after its current wait.
    void loseDevice() override
    {
        std::lock_guard<std::mutex> l(mutex);
        lost = true;
        wake.notify_all();
    }
    void setSnapTimesOut(bool on) override { std::lock_guard<std::mutex> l(mutex); snapTimesOut = on; }
    void setExposureDrift(double perFrame) override { std::lock_guard<std::mutex> l(mutex); drift = perFrame; }
    // Takes the store's mutex, not the camera's, because the property objects read the map under
    // that one.
    void failItem(const GUID& item, HRESULT code) override
    {
        std::lock_guard<std::mutex> l(store->mutex);
        store->failing[item] = code;
    }
    void trigger() override
    {
        // Read before locking, so that waiting for the mutex does not move the trigger's time.
        // Triggers that come while the producer is busy queue up and keep their own times.
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> l(mutex);
        triggers.push_back(now);
        wake.notify_all();
    }
    std::uint64_t framesProduced() const override { std::lock_guard<std::mutex> l(mutex); return produced; }
    std::uint64_t framesDelivered() const override { std::lock_guard<std::mutex> l(mutex); return delivered; }
    // The limit is compared with the total since registration, not counted from this call: after
    // 10 frames, a limit of 15 allows 5 more. A producer resting at the old limit sleeps on wake,
    // hence the notification.
    void setFrameLimit(std::uint64_t frames) override
    {
        std::lock_guard<std::mutex> l(mutex);
        limit = frames;
        wake.notify_all();
    }
    void setCycleLength(int excitations) override
    {
        std::lock_guard<std::mutex> l(mutex);
        // At least 1, because 0 in this field means that the configuration's length applies.
        cycleLength = std::max(1, excitations);
    }
    void setDeliveryDelay(double seconds) override
    {
        std::lock_guard<std::mutex> l(mutex);
        // The finite check comes first because clamp would pass NaN on, and the later conversion
        // to clock ticks needs a finite number. NaN and infinities give no delay, 90 gives 60 and
        // -1 gives 0.
        deliveryDelay = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 60.0) : 0.0;
    }

    // Builds the property tree once, after config is set and before the camera is shared. The
    // property objects hold the store by shared_ptr, so they stay usable even if a caller keeps
    // them longer than the camera.
    void buildItems()
    {
        auto s = store;
        auto add = [&](const GUID& id) { return items->add(id); };
        auto exposure = add(VCDID_Exposure);
        exposure->add(VCDElement_Value, IID_IVCDAbsoluteValueProperty,
            std::make_shared<Absolute>(s, VCDID_Exposure, &PropertyStore::exposure, &PropertyStore::exposureMin, &PropertyStore::exposureMax));
        exposure->add(VCDElement_Auto, IID_IVCDSwitchProperty,
            std::make_shared<Switch>(s, VCDID_Exposure, &PropertyStore::exposureAuto));
        auto gain = add(VCDID_Gain);
        gain->add(VCDElement_Value, IID_IVCDAbsoluteValueProperty,
            std::make_shared<Absolute>(s, VCDID_Gain, &PropertyStore::gain, &PropertyStore::gainMin, &PropertyStore::gainMax));
        gain->add(VCDElement_Auto, IID_IVCDSwitchProperty,
            std::make_shared<Switch>(s, VCDID_Gain, &PropertyStore::gainAuto));
        auto wb = add(VCDID_WhiteBalance);
        wb->add(VCDElement_Auto, IID_IVCDSwitchProperty,
            std::make_shared<Switch>(s, VCDID_WhiteBalance, &PropertyStore::whiteBalanceAuto));
        auto brightness = add(VCDID_Brightness);
        brightness->add(VCDElement_Value, IID_IVCDRangeProperty,
            std::make_shared<Range>(s, VCDID_Brightness, &PropertyStore::brightness, 0, 4095));
        // Optional hardware is modelled by leaving the whole item out, so that looking for it
        // finds nothing, rather than by an item that fails.
        if (config.hasTrigger) {
            auto trigger = add(VCDID_TriggerMode);
            trigger->add(VCDElement_TriggerEnable, IID_IVCDSwitchProperty,
                std::make_shared<Switch>(s, VCDID_TriggerMode, &PropertyStore::triggerEnable));
        }
        if (config.hasStrobe) {
            auto strobe = add(VCDID_Strobe);
            strobe->add(VCDElement_Value, IID_IVCDSwitchProperty,
                std::make_shared<Switch>(s, VCDID_Strobe, &PropertyStore::strobeOn));
            strobe->add(VCDElement_StrobeMode, IID_IVCDMapStringsProperty,
                std::make_shared<MapStrings>(s, VCDID_Strobe, &PropertyStore::strobeMode,
                                             std::vector<std::string>{"constant", "exposure", "fixed duration"}));
            strobe->add(VCDElement_StrobeEnable, IID_IVCDSwitchProperty,
                std::make_shared<Switch>(s, VCDID_Strobe, &PropertyStore::strobeEnable));
            strobe->add(VCDElement_StrobeDuration, IID_IVCDRangeProperty,
                std::make_shared<Range>(s, VCDID_Strobe, &PropertyStore::strobeDuration, 0, 100000));
        }
        if (config.hasPartialScan) {
            auto scan = add(VCDID_PartialScanOffset);
            scan->add(VCDElement_PartialScanOffsetX, IID_IVCDRangeProperty,
                std::make_shared<Range>(s, VCDID_PartialScanOffset, &PropertyStore::offsetX, 0, 4096));
            scan->add(VCDElement_PartialScanOffsetY, IID_IVCDRangeProperty,
                std::make_shared<Range>(s, VCDID_PartialScanOffset, &PropertyStore::offsetY, 0, 4096));
            scan->add(VCDElement_PartialScanAutoCenter, IID_IVCDSwitchProperty,
                std::make_shared<Switch>(s, VCDID_PartialScanOffset, &PropertyStore::autoCenter));
        }
    }

    // Reads nothing but config, so it may be called with or without the camera's mutex held;
    // devices() calls it with the lock, open() without.
    VideoCaptureDeviceItem item() const
    {
        return VideoCaptureDeviceItem(wideName(config.friendlyName),
                                      wideName(config.baseName.empty() ? config.friendlyName : config.baseName),
                                      config.hasSerial, config.serial);
    }
};

// The cameras that can be listed and opened. Removing one here just drops this reference: open
// devices and held Control pointers keep the Camera alive.
struct Registry
{
    std::mutex mutex;
    std::vector<std::shared_ptr<Camera>> cameras;
};

Registry& registry()
{
    // A function-local static is constructed on first use and thread-safely, so cameras can be
    // registered even during the start-up of other static objects.
    static Registry r;
    return r;
}

// Draws one frame of the camera's pattern into the buffer; `seconds` is the frame's time.
void drawFrame(MemBuffer& buffer, const CameraConfig& config, int cycleLength, std::uint64_t index,
               std::uint64_t deviceFrame, double seconds)
{
    const SIZE size = buffer.getSize();
    const int w = static_cast<int>(size.cx);
    const int h = static_cast<int>(size.cy);
    const tColorformatEnum f = buffer.getColorformat();
    // The channel layout must match the buffer's pixel size, because the Mat below draws straight
    // into the buffer's memory without a copy. Formats other than the three named are drawn as
    // 8-bit grey.
    const int type = f == eRGB32 ? CV_8UC4 : f == eRGB24 ? CV_8UC3 : f == eY16 ? CV_16UC1 : CV_8UC1;
    cv::Mat image(h, w, type, buffer.getPtr());
    if (config.pattern == Pattern::Photometry) {
        const double full = f == eY16 ? 65535.0 : 255.0;
        // Keeps the modulo and the division below away from zero when the configuration's length
        // is not positive.
        const int cycle = std::max(1, cycleLength);
        // Taken from the device number rather than from a count of drawn frames, so a skipped
        // number shifts the excitation as a lost frame would. With a cycle of 3, device frame 100
        // has phase 1.
        const int phase = static_cast<int>(deviceFrame % static_cast<std::uint64_t>(cycle));
        // The background of the bundle's picture; the top-left corner lies on it, so that what
        // stands above the corner's level is a fibre, as under a real camera.
        image.setTo(cv::Scalar::all(full * 0.04));
        // Rises in equal steps to 80 % of full scale. For 8 bits and a cycle of 3, the phases give
        // 102, 153 and 204, all well above the background of about 10.
        const double level = full * (0.2 + 0.6 * (phase + 1) / cycle);
        const int r = std::max(2, std::min(w, h) / 16);
        for (int i = 0; i < 3; ++i) {
            // Three spots side by side, the middle one lower. At 640x480, r is 30 and the centres
            // are (230, 240), (320, 300) and (410, 240).
            const cv::Point centre(w / 2 + (i - 1) * 3 * r, h / 2 + (i % 2) * 2 * r);
            // Each further fibre is 10 % dimmer, so the three can be told apart; this is also the
            // level a fibreLevel function receives.
            double fibre = level * (1.0 - 0.1 * i);
            if (config.fibreLevel)
                fibre = std::clamp(config.fibreLevel({i, fibre, phase, cycle, deviceFrame, seconds}), 0.0, full);
            cv::circle(image, centre, r, cv::Scalar::all(fibre), cv::FILLED);
        }
        return;
    }
    // Behaviour: a bar moving across a grey field and an orientation marker (red for colour)
    // at the top left of the picture. Colour buffers hold the bottom line first.
    image.setTo(cv::Scalar::all(70));
    // The bar moves 4 pixels a frame and wraps at the right edge, after 160 frames at a width of
    // 640. It follows the frames of this run, so a jump in device numbers does not make it jump.
    const int x = static_cast<int>((index * 4) % static_cast<std::uint64_t>(std::max(1, w)));
    cv::rectangle(image, cv::Rect(x, 0, std::max(1, w / 20), h), cv::Scalar(200, 160, 120, 255), cv::FILLED);
    // A positive biHeight means that the first row in memory is the bottom line of the picture.
    // The marker then goes into the last rows: at 640x480 its side is 48 and it starts at row 432.
    const bool bottomUp = buffer.getBitmapInfoHeader()->biHeight > 0;
    const int side = std::max(1, std::min(w, h) / 10);
    const cv::Rect marker(0, bottomUp ? h - side : 0, side, side);
    // Colour channels are in blue, green, red order. A single-channel image takes just the first
    // value, which would be 0 from the red scalar, so grey formats get their own.
    image(marker).setTo(f == eY800 || f == eY16 ? cv::Scalar::all(255) : cv::Scalar(0, 0, 255, 255));
}

VideoCaptureDeviceItem SyntheticDevice::item() const { return cam->item(); }
std::vector<VideoFormatItem> SyntheticDevice::formats() const { return cam->config.formats; }
std::vector<double> SyntheticDevice::frameRates(const VideoFormatItem&) const { return cam->config.frameRates; }
bool SyntheticDevice::hasExternalTrigger() const { return cam->config.hasTrigger; }
// Every device opened on this camera gets the same items, so property values carry over when it is
// closed and opened again.
tIVCDPropertyItemsPtr SyntheticDevice::properties() { return cam->items; }

bool SyntheticDevice::isLost() const
{
    std::lock_guard<std::mutex> l(cam->mutex);
    return cam->lost;
}

bool SyntheticDevice::start(Grabber& grabber, const VideoFormatItem& format, double fps, bool externalTrigger)
{
    // Ends a previous run first: assigning to a std::thread that is still joinable would terminate
    // the program.
    stop();
    {
        std::lock_guard<std::mutex> l(cam->mutex);
        if (cam->lost)
            return false;
        // Cleared before the thread exists, since stop() has just set it and the new producer
        // would otherwise return at its first check.
        cam->stopRequested = false;
    }
    thread = std::thread(&SyntheticDevice::produce, this, &grabber, format, fps, externalTrigger);
    return true;
}

// Must come before start() to have an effect on that run, because produce works out its rate once,
// ahead of its loop.
void SyntheticDevice::setTriggerRate(double fps)
{
    std::lock_guard<std::mutex> l(cam->mutex);
    cam->triggerRate = fps;
}

// Can be called repeatedly and without a running producer. It must not be called on the producer
// thread, which would then be joining itself.
void SyntheticDevice::stop()
{
    {
        std::lock_guard<std::mutex> l(cam->mutex);
        cam->stopRequested = true;
        cam->wake.notify_all();
    }
    // Joined with the mutex released, because the producer has to take it to see the request.
    if (thread.joinable())
        thread.join();
}

void SyntheticDevice::produce(Grabber* grabber, VideoFormatItem format, double fps, bool externalTrigger)
{
    const CameraConfig& config = cam->config;
    // The nominal camera rate, used for time stamps as well. A rate of zero or less falls back to
    // 30.
    double rate = fps > 0.0 ? fps : 30.0;
    {
        // Free-running in place of the trigger: frames come as the trigger would bring them.
        std::lock_guard<std::mutex> l(cam->mutex);
        if (externalTrigger && config.triggerFreeRuns && cam->triggerRate > 0.0)
            rate = cam->triggerRate;
    }
    // The real pause between frames. The factor shortens the waiting but not the stamps: at 30
    // fps, a factor of 2 gives about 16.7 ms between frames while their stamps stay 33.3 ms apart.
    // A factor of 0 gives no pause.
    const auto period = std::chrono::duration<double>(
        config.realTimeFactor > 0.0 ? 1.0 / (rate * config.realTimeFactor) : 0.0);
    const bool waitsForTrigger = externalTrigger && !config.triggerFreeRuns;
    auto next = std::chrono::steady_clock::now();
    std::uint64_t index = 0;
    for (;;) {
        std::uint64_t deviceFrame = 0;
        std::uint64_t ts = 0;
        bool info = true;
        double drift = 0.0;
        bool snapBlocked = false;
        bool triggered = false;
        int cycleLength = config.cycleLength;
        std::chrono::steady_clock::time_point triggerTime;
        std::chrono::steady_clock::time_point deliverAt;
        {
            // All decisions about a frame are made under this one lock, so its number, stamp and
            // flags belong together. The copies above carry them out of the block, so that drawing
            // and delivery run unlocked.
            std::unique_lock<std::mutex> l(cam->mutex);
            if (waitsForTrigger) {
                // The predicate is tested before sleeping, so a trigger queued earlier is taken at
                // once, and a spurious wake-up produces no frame.
                cam->wake.wait(l, [&] { return cam->stopRequested || cam->lost || !cam->triggers.empty(); });
                if (!cam->triggers.empty()) {
                    triggered = true;
                    triggerTime = cam->triggers.front();
                    cam->triggers.pop_front();
                }
            } else if (period.count() > 0.0) {
                // The deadline advances from the previous deadline, not from the current time, so
                // lateness does not accumulate: after a slow frame the next waits are shorter or
                // none until the schedule is met again.
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                cam->wake.wait_until(l, next, [&] { return cam->stopRequested || cam->lost; });
            }
            // Tested before the loss, so a device that is being stopped ends quietly and does not
            // report itself lost.
            if (cam->stopRequested)
                return;
            if (cam->lost)
                break;
            // Taken when the trigger came or the free-running period said; handed over later
            // by the delivery delay.
            const auto takenAt = triggered ? triggerTime
                                           : (!waitsForTrigger && period.count() > 0.0 ? next : std::chrono::steady_clock::now());
            deliverAt = takenAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(cam->deliveryDelay));
            if (cam->limit != 0 && cam->produced >= cam->limit) {
                cam->wake.wait(l, [&] { return cam->stopRequested || cam->lost || cam->limit == 0
                                               || cam->produced < cam->limit; });
                continue;
            }
            // A reset takes precedence over the first number and over skipping. Otherwise the
            // number grows by one plus the skip: 100 with a skip of 2 is followed by 103.
            if (cam->resetPending) {
                cam->deviceFrame = cam->resetValue;
                cam->resetPending = false;
            } else if (cam->produced == 0) {
                cam->deviceFrame = config.firstDeviceFrame;
            } else {
                cam->deviceFrame += 1 + cam->skip;
                cam->skip = 0;
            }
            deviceFrame = cam->deviceFrame;
            // The frame still goes out, but with info false, which tells the grabber that it has
            // no sample information.
            if (cam->dropInfo > 0) {
                --cam->dropInfo;
                info = false;
            }
            drift = cam->drift;
            if (cam->cycleLength > 0)
                cycleLength = cam->cycleLength;
            snapBlocked = cam->snapTimesOut;
            ++cam->produced;
            // Time stamps follow the device clock: one period per device frame number, or, for a
            // triggered frame, the time since the first triggered frame.
            const std::uint64_t byNumber = config.firstTimeStampNs
                + static_cast<std::uint64_t>(std::llround((deviceFrame - config.firstDeviceFrame) * 1e9 / rate));
            // With the default first number 100, first stamp 5,000,000 ns and 30 fps, frame 103 is
            // stamped 105,000,000 ns. Skipped numbers thus leave a gap in time as well.
            ts = byNumber;
            if (triggered && !config.stampsFollowFrameNumbers) {
                // The first triggered frame anchors the trigger clock to its number-based stamp,
                // and later ones add the real time passed since then. The anchor belongs to the
                // camera, so it holds across restarts.
                if (!cam->hasTriggerOrigin) {
                    cam->hasTriggerOrigin = true;
                    cam->triggerOrigin = triggerTime;
                    cam->triggerOriginNs = byNumber;
                }
                const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(triggerTime - cam->triggerOrigin);
                // Triggers read their time before they queue, so calls from two threads can be
                // queued slightly out of order. One from before the origin gets the origin's stamp
                // instead of a wrapped unsigned value.
                ts = cam->triggerOriginNs + static_cast<std::uint64_t>(std::max<std::int64_t>(0, since.count()));
            }
        }
        // Runs after the camera's mutex is released, so that the two mutexes are not held
        // together. The drift stops at the exposure's bounds.
        if (drift != 0.0) {
            std::lock_guard<std::mutex> l(cam->store->mutex);
            if (cam->store->exposureAuto)
                cam->store->exposure = std::clamp(cam->store->exposure + drift, cam->store->exposureMin,
                                                  cam->store->exposureMax);
        }
        // Delays the handover without lowering the rate, as long as delivery keeps up: with 0.5 s
        // at 30 fps, the next period has already passed when this frame goes out, so the following
        // one is due 33 ms later. Stop and loss cut the wait short.
        if (deliverAt > std::chrono::steady_clock::now()) {
            std::unique_lock<std::mutex> l(cam->mutex);
            cam->wake.wait_until(l, deliverAt, [&] { return cam->stopRequested || cam->lost; });
            if (cam->stopRequested)
                return;
            if (cam->lost)
                break;
        }
        const smart_ptr<FrameHandlerSink> sink = grabber->getSinkTypeRef();
        // Such a frame has already used up a device number and counts as produced, but it neither
        // advances the bar nor counts as delivered. Outside snap mode the hook has no effect.
        if (snapBlocked && sink && sink->getSnapMode())
            continue;
        const std::uint64_t frameIndex = index++;
        // Device frame 103 with first number 100 at 30 fps gives 0.1 s. The comparison keeps the
        // unsigned difference from wrapping after a reset to a lower number.
        const double seconds =
            deviceFrame > config.firstDeviceFrame ? double(deviceFrame - config.firstDeviceFrame) / rate : 0.0;
        // Called with no lock held, so hooks can be used while the grabber handles the frame. The
        // grabber supplies the buffer to draw into, and its return value decides whether the frame
        // counts as delivered.
        if (grabber->deliverFrame([&](MemBuffer& buffer) { drawFrame(buffer, config, cycleLength, frameIndex, deviceFrame, seconds); },
                                  info, ts, deviceFrame)) {
            std::lock_guard<std::mutex> l(cam->mutex);
            ++cam->delivered;
        }
        (void)format;
    }
    // Reached just through the breaks for a lost device; a requested stop returns from the
    // function before this.
    grabber->deliverDeviceLost();
}

// The library's view of the registry. It has no state of its own, so a camera registered or lost
// later shows up at the next call.
class SyntheticProvider : public CameraProvider
{
public:
    tVidCapDevList devices() override
    {
        std::lock_guard<std::mutex> l(registry().mutex);
        tVidCapDevList list;
        for (auto& c : registry().cameras) {
            std::lock_guard<std::mutex> cl(c->mutex);
            if (!c->lost)
                list.push_back(c->item());
        }
        return list;
    }
    std::shared_ptr<CameraDevice> open(const std::string& name) override
    {
        std::lock_guard<std::mutex> l(registry().mutex);
        for (auto& c : registry().cameras) {
            const VideoCaptureDeviceItem item = c->item();
            const std::wstring wide = wideName(name);
            // Either name opens the camera. With duplicates, the first registered one that is not
            // lost wins.
            if (item.getFriendlyName() == wide || item.getUniqueName() == wide) {
                std::lock_guard<std::mutex> cl(c->mutex);
                // A lost device stays registered; one plugged in again under its name is another.
                if (c->lost)
                    continue;
                return std::make_shared<SyntheticDevice>(c);
            }
        }
        return nullptr;
    }
};

} // namespace

// The camera is filled in before it enters the registry, so no other thread can see it half built.
// Config must be set before buildItems, which reads its flags. Names are not checked for
// duplicates.
std::shared_ptr<Control> registerCamera(const CameraConfig& config)
{
    auto camera = std::make_shared<Camera>();
    camera->config = config;
    camera->store->exposure = config.exposure;
    camera->store->gain = config.gain;
    camera->buildItems();
    std::lock_guard<std::mutex> l(registry().mutex);
    registry().cameras.push_back(camera);
    return camera;
}

void unregisterAll()
{
    std::lock_guard<std::mutex> l(registry().mutex);
    registry().cameras.clear();
}

// Unlike open(), this does not look at the lost flag, so the hooks of a lost camera can still be
// reached. Among duplicates the first registered one is returned.
std::shared_ptr<Control> registeredCamera(const std::string& name)
{
    std::lock_guard<std::mutex> l(registry().mutex);
    const std::wstring wide = wideName(name);
    for (const auto& camera : registry().cameras) {
        // By either name, as a device is opened.
        const VideoCaptureDeviceItem item = camera->item();
        if (camera->config.friendlyName == name || item.getUniqueName() == wide)
            return camera;
    }
    return nullptr;
}

bool unregisterCamera(const std::string& friendlyName)
{
    std::lock_guard<std::mutex> l(registry().mutex);
    auto& cameras = registry().cameras;
    // Removes every camera of that name, not just the first. The unique name is not considered
    // here.
    const auto end = std::remove_if(cameras.begin(), cameras.end(), [&](const std::shared_ptr<Camera>& camera) {
        return camera->config.friendlyName == friendlyName;
    });
    // Must be worked out before the erase, which invalidates the iterator it compares.
    const bool found = end != cameras.end();
    cameras.erase(end, cameras.end());
    return found;
}

VideoFormatItem parseFormat(const std::string& text)
{
    // Compiled once, on the first call. At most five digits per side keeps std::stol from
    // overflowing; spaces are allowed around the text and before the bracket, but not inside it.
    static const std::regex pattern(R"(^\s*(RGB32|RGB24|Y800|Y16)\s*\((\d{1,5})x(\d{1,5})\)\s*$)");
    std::smatch m;
    if (!std::regex_match(text, m, pattern))
        return VideoFormatItem();
    const std::string f = m[1];
    const tColorformatEnum format = f == "RGB32" ? eRGB32 : f == "RGB24" ? eRGB24 : f == "Y800" ? eY800 : eY16;
    const long w = std::stol(m[2]);
    const long h = std::stol(m[3]);
    // The pattern still lets through sizes such as 0x480 or 9000x480; both give the invalid item.
    if (w < 1 || h < 1 || w > 8192 || h > 8192)
        return VideoFormatItem();
    return VideoFormatItem(format, w, h);
}

// An unusable entry is skipped and the rest are still registered, so a positive count and an error
// text can occur together. The text describes the last bad entry, and it is left untouched when
// there is none.
int registerFromJson(const std::string& json, std::string* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    // Text that cannot be parsed gives a null document and the parser's message; valid JSON of
    // another kind, such as a single object, gets the fixed text.
    if (!doc.isArray()) {
        if (error)
            *error = doc.isNull() ? parseError.errorString().toStdString() : "not a list of cameras";
        return 0;
    }
    int count = 0;
    for (const QJsonValue& v : doc.array()) {
        // An entry that is not an object becomes an empty one and is then refused for its missing
        // name.
        const QJsonObject o = v.toObject();
        CameraConfig c;
        c.friendlyName = o.value("name").toString().toStdString();
        if (c.friendlyName.empty() || c.friendlyName.size() > 200) {
            if (error)
                *error = "a camera without a usable name";
            continue;
        }
        c.baseName = o.value("model").toString().toStdString();
        c.hasSerial = o.contains("serial");
        // JSON numbers arrive as doubles, so serial numbers are exact up to 2 to the power of 53.
        c.serial = static_cast<std::int64_t>(o.value("serial").toDouble(0));
        c.pattern = o.value("pattern").toString() == QLatin1String("photometry") ? Pattern::Photometry : Pattern::Behaviour;
        // Without the key the default format stays. With it the list starts empty, so a list of
        // nothing but malformed texts leads to refusal below rather than a silent fallback.
        if (o.contains("formats")) {
            c.formats.clear();
            for (const QJsonValue& f : o.value("formats").toArray()) {
                const VideoFormatItem item = parseFormat(f.toString().toStdString());
                if (item.isValid())
                    c.formats.push_back(item);
            }
        }
        if (o.contains("fps")) {
            c.frameRates.clear();
            for (const QJsonValue& f : o.value("fps").toArray()) {
                // A value that is not a number reads as 0 and is dropped by the range test, like a
                // negative rate or one above 1000.
                const double r = f.toDouble();
                if (r > 0.0 && r <= 1000.0)
                    c.frameRates.push_back(r);
            }
        }
        if (c.formats.empty() || c.frameRates.empty()) {
            if (error)
                *error = "camera \"" + c.friendlyName + "\" has no usable format or frame rate";
            continue;
        }
        registerCamera(c);
        ++count;
    }
    return count;
}

} // namespace Synthetic

// The provider lives until the program ends and belongs to this function, so callers must not
// delete it.
CameraProvider* syntheticCameraProvider()
{
    static Synthetic::SyntheticProvider provider;
    return &provider;
}

} // namespace DShowLib
