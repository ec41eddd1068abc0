#pragma once

#include "platform/dshowlib/DShowLib.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Synthetic cameras behind the camera library: a camera tab runs without an industrial camera,
// in tests and in demonstrations. Tests register them with hooks to inject faults; the program
// registers them from a JSON list in a setting.
namespace DShowLib {
namespace Synthetic {

enum class Pattern
{
    Photometry, // fibre-bundle spots on a background; the top-left corner at background level;
                // brightness per cycle index
    Behaviour   // moving bar with an orientation marker at the top left of the picture
};

// One fibre of a photometry frame, for a picture that gives it its brightness. Called on the
// camera's own thread, so the function keeps no state another thread touches; what it returns
// is kept within the pixel's range.
struct FibreFrame
{
    int fibre = 0;                    // 0-2
    double level = 0.0;               // the fixed level of this excitation, in pixel units
    int phase = 0;                    // the excitation, 0 to cycleLength - 1
    int cycleLength = 1;
    std::uint64_t deviceFrame = 0;
    double seconds = 0.0;             // the frame's time since the first frame
};

struct CameraConfig
{
    std::string friendlyName = "DFK 33UX290";
    std::string baseName;               // model name; the friendly name when empty
    bool hasSerial = true;
    std::int64_t serial = 1;
    std::vector<VideoFormatItem> formats{VideoFormatItem(eRGB32, 640, 480)};
    std::vector<double> frameRates{15.0, 30.0, 60.0};
    Pattern pattern = Pattern::Behaviour;
    // 1 = frames at the set rate in real time (on a free-running trigger: at the rate the trigger
    // is expected to come); 0 = as fast as receivers take them (tests).
    double realTimeFactor = 1.0;
    bool hasTrigger = true;           // external trigger and its property item
    bool triggerFreeRuns = true;      // with the trigger on: free-run, or wait for trigger()
    // A frame taken on trigger() carries the time of its trigger on the device clock, as a real
    // camera's does. Set, every time stamp is one period per device frame number instead:
    // exact sequences for tests of the time arithmetic behind the camera.
    bool stampsFollowFrameNumbers = false;
    bool hasStrobe = true;
    bool hasPartialScan = true;
    int cycleLength = 3;              // photometry: excitations per cycle
    // Photometry: the brightness of each fibre, given by the layer that registers the camera (the
    // demo camera's fluorescence); empty, each excitation keeps a fixed level.
    std::function<double(const FibreFrame&)> fibreLevel;
    std::uint64_t firstDeviceFrame = 100;
    std::uint64_t firstTimeStampNs = 5'000'000;
    double exposure = 0.01;           // s
    double gain = 4.0;                // dB
};

// Test hooks of one registered camera; every call is safe from any thread.
class Control
{
public:
    virtual ~Control() = default;
    // The next frame's device number is that many higher (frames lost on the wire).
    virtual void skipFrameNumbers(std::uint64_t count) = 0;
    // The device counter restarts at value with the next frame.
    virtual void resetCounter(std::uint64_t value) = 0;
    // The next count frames carry no sample information.
    virtual void dropSampleInfo(int count) = 0;
    // The device disappears: the grabber reports it lost on its thread.
    virtual void loseDevice() = 0;
    // In snap mode no frame arrives, so snaps time out.
    virtual void setSnapTimesOut(bool on) = 0;
    // While auto exposure is on, the exposure changes by this much (s) per frame.
    virtual void setExposureDrift(double perFrame) = 0;
    // A VCD item whose every access fails with this status code (0 = works again).
    virtual void failItem(const GUID& item, HRESULT code) = 0;
    // One frame on the external trigger (when the camera waits for triggers); the frame carries
    // the time of this call.
    virtual void trigger() = 0;
    // Frames produced (delivered or not) since registration.
    virtual std::uint64_t framesProduced() const = 0;
    // Frames the grabber took (not those produced while it was paused or not live).
    virtual std::uint64_t framesDelivered() const = 0;
    // Stops the producer after this many frames (0 = no limit); for exact sequences.
    virtual void setFrameLimit(std::uint64_t frames) = 0;
    // Photometry: the excitations per cycle from the next frame on (at least 1). A camera
    // triggered by the box sees the cycle the box runs; a free-running one is told it.
    virtual void setCycleLength(int excitations) = 0;
    // Each frame from the next on reaches the grabber this long (s) after it was taken, with
    // the time it was taken: a camera's transfer latency, or a camera that falls behind.
    virtual void setDeliveryDelay(double seconds) = 0;
};

// Registers a camera; it is listed and can be opened until it is unregistered.
std::shared_ptr<Control> registerCamera(const CameraConfig& config);
void unregisterAll();
// The hooks of the registered camera of this friendly or unique name (null when none): for the
// cameras the program registers itself (demo mode), whose registration keeps no hooks.
std::shared_ptr<Control> registeredCamera(const std::string& name);
// Unregisters the cameras of this friendly name; false when none was registered.
bool unregisterCamera(const std::string& friendlyName);

// Registers the cameras of a JSON list such as
//   [{"name": "DMK 33UX249", "serial": 4711, "formats": ["Y16 (640x480)"], "fps": [30, 60],
//     "pattern": "photometry"}]
// Returns the number registered; error gets a text for a malformed list.
int registerFromJson(const std::string& json, std::string* error = nullptr);

// Parses "Y800 (640x480)" and the like; an invalid item when malformed.
VideoFormatItem parseFormat(const std::string& text);

} // namespace Synthetic
} // namespace DShowLib
