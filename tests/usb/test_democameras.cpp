// The cameras of demo mode as the camera library shows them: the demo photometry camera's fibres
// carry the fluorescence-like signal, frame for frame the same pictures on every run.
#include "demo/DemoCameras.h"
#include "platform/dshowlib/DShowLib.h"
#include "tests/support/SyntheticFrames.h"

#include <QtTest>

#include <mutex>

using namespace DShowLib;
namespace Syn = DShowLib::Synthetic;

class TestDemoCameras : public QObject
{
    Q_OBJECT

private slots:
    void init() { InitLibrary(); }
    void cleanup() { closeCameraLibrary(); }

    void photometryFibresCarryFluorescence();
};

// Under the first excitation a fibre's level moves (transients of a tenth and more), under the
// cycle's last, the isosbestic one, it moves less (the bleaching and a tenth of the transients).
// The pictures are a function of the frame number alone: the digest of a minute of frames is
// the one the demo camera has always drawn.
void TestDemoCameras::photometryFibresCarryFluorescence()
{
    Syn::CameraConfig c = DemoCameras::nextPhotometryCamera();
    // Frames as fast as they are taken, their times one period per frame number: an exact
    // sequence instead of the live camera's clock.
    c.realTimeFactor = 0.0;
    c.stampsFollowFrameNumbers = true;
    auto control = Syn::registerCamera(c);
    constexpr std::uint64_t frames = 600;
    control->setFrameLimit(frames);
    Grabber grabber;
    QVERIFY(grabber.openDev(c.friendlyName));
    QCOMPARE(grabber.getVideoFormat().toString(), std::string("Y16 (640x640)"));
    // The centre of the first fibre: radius 40, three radii left of the middle.
    PixelListener listener(320 - 120, 320, true);
    // 60 s of the camera's time, three excitations a cycle.
    QVERIFY(watchLive(grabber, listener, 10.0, frames, 120000));

    std::lock_guard<std::mutex> l(listener.mutex);
    QCOMPARE(listener.digests.size(), std::size_t(frames));
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (const auto& [frame, frameDigest] : listener.digests)
        digest = (digest ^ frame ^ frameDigest) * 0x100000001b3ull;
    // Taken from the camera as it drew its fibres before the picture moved out of the camera
    // library; a change here changes every demo recording's frames.
    QCOMPARE(digest, std::uint64_t(0x471925f38a0afcd3ull));

    double low[3] = {1e9, 1e9, 1e9};
    double high[3] = {0, 0, 0};
    for (const auto& [frame, level] : listener.levels) {
        const int phase = int(frame % 3);
        low[phase] = std::min(low[phase], double(level));
        high[phase] = std::max(high[phase], double(level));
    }
    const double swing0 = (high[0] - low[0]) / low[0];
    const double swing2 = (high[2] - low[2]) / low[2];
    QVERIFY2(swing0 > 0.1, qPrintable(QString::number(swing0)));
    QVERIFY2(swing2 < swing0 / 2, qPrintable(QStringLiteral("%1 %2").arg(swing2).arg(swing0)));
}

QTEST_GUILESS_MAIN(TestDemoCameras)
#include "test_democameras.moc"
