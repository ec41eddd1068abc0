#include "demo/DemoCameras.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// A number in [0, 1) that depends only on its two keys (splitmix64).
double uniformOf(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t z = a * 0x9E3779B97F4A7C15ull + b + 0x632BE59BD9B4E5ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) / double(1ull << 53);
}

// The bleaching baseline of every fibre at `seconds`, relative to its level at the start.
double baselineOf(double seconds)
{
    return 0.85 + 0.15 * std::exp(-seconds / 120.0);
}

// The emission of fibre `fibre` at `seconds`, relative to its level at the start: the baseline,
// and calcium-like transients (fast rise, decay of about 0.6 s) about every 3 s, each fibre on its
// own. A function of the time alone, so that any frame can be drawn on the camera's thread
// without state, and a frame drawn again is the same picture.
double fluorescenceOf(int fibre, double seconds)
{
    constexpr double slot = 0.5;
    double transient = 0.0;
    const auto last = static_cast<std::int64_t>(std::floor(seconds / slot));
    for (std::int64_t k = std::max<std::int64_t>(0, last - 8); k <= last; ++k) {
        const auto key = static_cast<std::uint64_t>(k);
        if (uniformOf(key, 3 * fibre) >= slot / 3.0)
            continue;
        const double at = (double(k) + uniformOf(key, 3 * fibre + 1)) * slot;
        if (at <= seconds)
            transient += (0.15 + 0.25 * uniformOf(key, 3 * fibre + 2)) * std::exp(-(seconds - at) / 0.6);
    }
    return baselineOf(seconds) * (1.0 + transient);
}

// The sensor's transients show under every excitation but the cycle's last, the isosbestic one,
// which sees the bleaching and a tenth of them; a little noise on each.
double fluorescentFibre(const DShowLib::Synthetic::FibreFrame& at)
{
    const double f = fluorescenceOf(at.fibre, at.seconds);
    const bool isosbestic = at.cycleLength > 1 && at.phase == at.cycleLength - 1;
    const double baseline = baselineOf(at.seconds);
    double level = at.level * (isosbestic ? baseline + 0.1 * (f - baseline) : f);
    level *= 1.0 + 0.004 * (uniformOf(at.deviceFrame, 100 + at.fibre) - 0.5);
    return level;
}

} // namespace

namespace DemoCameras {

DShowLib::Synthetic::CameraConfig nextPhotometryCamera()
{
    static int demoPhotometryCameras = 0;
    ++demoPhotometryCameras;
    DShowLib::Synthetic::CameraConfig camera;
    camera.friendlyName = QStringLiteral("DMK 33UX249 Demo %1").arg(demoPhotometryCameras).toStdString();
    camera.baseName = "DMK 33UX249";
    camera.serial = 910000 + demoPhotometryCameras;
    camera.formats = {DShowLib::VideoFormatItem(DShowLib::eY16, 640, 640),
                      DShowLib::VideoFormatItem(DShowLib::eY16, 960, 960),
                      DShowLib::VideoFormatItem(DShowLib::eY16, 1024, 1024)};
    camera.frameRates = {10.0, 20.0, 40.0, 60.0, 80.0, 120.0};
    camera.pattern = DShowLib::Synthetic::Pattern::Photometry;
    camera.fibreLevel = fluorescentFibre;
    camera.triggerFreeRuns = true;
    return camera;
}

DShowLib::Synthetic::CameraConfig nextBehaviourCamera()
{
    static int demoCameras = 0;
    ++demoCameras;
    DShowLib::Synthetic::CameraConfig camera;
    camera.friendlyName = QStringLiteral("DFK 33UX290 Demo %1").arg(demoCameras).toStdString();
    camera.baseName = "DFK 33UX290";
    camera.serial = 900000 + demoCameras;
    camera.frameRates = {15.0, 30.0};
    camera.pattern = DShowLib::Synthetic::Pattern::Behaviour;
    camera.hasTrigger = false;
    return camera;
}

} // namespace DemoCameras
