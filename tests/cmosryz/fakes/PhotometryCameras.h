#pragma once

#include "platform/dshowlib/SyntheticCamera.h"

#include <memory>

// Synthetic photometry cameras ("DMK 33UX249", 16-bit) that take one frame per trigger, so
// that a test or the fake box decides exactly which frames exist.
inline DShowLib::Synthetic::CameraConfig photometryCamera(std::int64_t serial, int size = 64,
                                                          const char* name = "DMK 33UX249")
{
    DShowLib::Synthetic::CameraConfig c;
    c.friendlyName = name;
    c.serial = serial;
    c.formats = {DShowLib::VideoFormatItem(DShowLib::eY16, size, size),
                 DShowLib::VideoFormatItem(DShowLib::eY16, 1024, 1024),
                 DShowLib::VideoFormatItem(DShowLib::eY16, 960, 960),
                 DShowLib::VideoFormatItem(DShowLib::eY16, 640, 640)};
    c.frameRates = {10.0, 20.0, 40.0, 60.0, 80.0, 120.0, 160.0, 320.0};
    c.pattern = DShowLib::Synthetic::Pattern::Photometry;
    c.realTimeFactor = 0.0;
    c.triggerFreeRuns = false;
    return c;
}
