#pragma once

#include "platform/dshowlib/DShowLib.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DShowLib {

// The property tree a camera hands out: items by ID, each with its elements by ID, each
// answering one property interface.
class PropertyElement : public IVCDPropertyElement
{
public:
    PropertyElement(GUID id, GUID iid, smart_ptr<IVCDPropertyInterface> itf)
        : id(id), iid(iid), itf(std::move(itf)) {}
    GUID getElementID() const override { return id; }
    smart_ptr<IVCDPropertyInterface> getInterfacePtr(const GUID& wanted) override
    {
        return wanted == iid ? itf : nullptr;
    }

private:
    GUID id, iid;
    smart_ptr<IVCDPropertyInterface> itf;
};

class PropertyItem : public IVCDPropertyItem
{
public:
    explicit PropertyItem(GUID id) : id(id) {}
    // Adds an element answering one interface.
    void add(GUID element, GUID iid, smart_ptr<IVCDPropertyInterface> itf)
    {
        elements.push_back(std::make_shared<PropertyElement>(element, iid, std::move(itf)));
    }
    GUID getItemID() const override { return id; }
    tIVCDPropertyElementPtr findElement(const GUID& wanted) override
    {
        for (auto& e : elements)
            if (e->getElementID() == wanted)
                return e;
        return nullptr;
    }
    GUID id;
    std::vector<tIVCDPropertyElementPtr> elements;
};

class PropertyItems : public IVCDPropertyItems
{
public:
    // Adds an item with no elements yet.
    std::shared_ptr<PropertyItem> add(GUID id)
    {
        auto item = std::make_shared<PropertyItem>(id);
        items.push_back(item);
        return item;
    }
    tIVCDPropertyItemPtr findItem(const GUID& wanted) override
    {
        for (auto& i : items)
            if (i->getItemID() == wanted)
                return i;
        return nullptr;
    }
    std::vector<tIVCDPropertyItemPtr> items;
};

// Device names are 8-bit text; the library's items hold them wide.
inline std::wstring wideName(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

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
    // The rate the external trigger is expected at; a device that free-runs in place of the
    // trigger takes its frames at it (from the next start).
    virtual void setTriggerRate(double fps) { (void)fps; }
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
