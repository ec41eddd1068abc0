#pragma once

// What the camera-library tests share: the library closed after each test, its synthetic cameras
// gone, and what they watch of a camera's live frames (the level at one pixel of every frame
// and, when asked, a digest of each frame's pixels, by device frame number).

#include <QtTest>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dshowlib/DShowLib.h"
#include "platform/dshowlib/SyntheticCamera.h"

// After a test: the synthetic cameras it registered gone and the library closed.
inline void closeCameraLibrary()
{
    DShowLib::Synthetic::unregisterAll();
    DShowLib::ExitLibrary();
}

class PixelListener : public DShowLib::GrabberListener
{
public:
    PixelListener(int atX, int atY, bool withDigests = false) : x(atX), y(atY), digesting(withDigests) {}
    const int x;
    const int y;
    const bool digesting;
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, int>> levels;
    std::map<std::uint64_t, std::uint64_t> digests;
    void frameReady(DShowLib::Grabber&, smart_ptr<DShowLib::MemBuffer> buffer, unsigned long) override
    {
        DShowLib::MediaSampleInfoDataStore info;
        if (!buffer || !DShowLib::MediaSampleInfoDataStore::findSampleInfo(*buffer, info))
            return;
        const DShowLib::SIZE size = buffer->getSize();
        const auto* pixels = reinterpret_cast<const std::uint16_t*>(buffer->getPtr());
        // FNV-1a over the 16-bit pixels.
        std::uint64_t digest = 0xcbf29ce484222325ull;
        for (long i = 0; digesting && i < size.cx * size.cy; ++i)
            digest = (digest ^ pixels[i]) * 0x100000001b3ull;
        std::lock_guard<std::mutex> l(mutex);
        levels.emplace_back(info.DeviceFrameNumber, pixels[y * size.cx + x]);
        if (digesting)
            digests[info.DeviceFrameNumber] = digest;
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> l(mutex);
        return levels.size();
    }
};

// The listener on the opened camera's 16-bit frames, live at `fps` until it has seen `frames` of
// them (false when it has not within `timeoutMs`), then stopped.
inline bool watchLive(DShowLib::Grabber& grabber, PixelListener& listener, double fps, std::size_t frames, int timeoutMs)
{
    grabber.addListener(&listener, DShowLib::eFRAMEREADY);
    if (!grabber.setSinkType(DShowLib::FrameHandlerSink::create({DShowLib::eY16}, 10)) || !grabber.setFPS(fps)
        || !grabber.startLive(false))
        return false;
    const bool seen = QTest::qWaitFor([&] { return listener.count() >= frames; }, timeoutMs);
    grabber.stopLive();
    return seen;
}
