#pragma once

#include "platform/dshowlib/DShowLib.h"

#include <memory>
#include <vector>

namespace DShowLib {

// One camera behind the library: a synthetic camera or a V4L2 device. The grabber opens it,
// asks it for formats, rates and properties, and has it produce frames on its own thread into
// Grabber::deliverFrame while live.
class CameraDevice
{
public:
    virtual ~CameraDevice() = default;
    virtual VideoCaptureDeviceItem item() const = 0;
    virtual std::vector<VideoFormatItem> formats() const = 0;
    virtual std::vector<double> frameRates(const VideoFormatItem& format) const = 0;
    virtual bool hasExternalTrigger() const = 0;
    virtual tIVCDPropertyItemsPtr properties() = 0;
    // Starts the producer thread; frames go to grabber.deliverFrame until stop().
    virtual bool start(Grabber& grabber, const VideoFormatItem& format, double fps, bool externalTrigger) = 0;
    // Stops and joins the producer thread. Never called from that thread.
    virtual void stop() = 0;
    virtual bool isLost() const = 0;
};

// Finds and opens the cameras of one back end.
class CameraProvider
{
public:
    virtual ~CameraProvider() = default;
    virtual tVidCapDevList devices() = 0;
    // The device of this friendly or unique name, opened; null when it is not this back end's.
    virtual std::shared_ptr<CameraDevice> open(const std::string& name) = 0;
};

// The back ends asked in turn: synthetic cameras first, then V4L2.
std::vector<CameraProvider*> cameraProviders();
CameraProvider* syntheticCameraProvider();
CameraProvider* v4l2CameraProvider();

} // namespace DShowLib
