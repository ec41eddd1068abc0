// A host without a Qt application of its own, as a plain program would load the driver
// library: vistrel_plainhost <fake microscope port> <local port>. It pumps the library's
// events itself and reports what it saw, one line per step.
#include "driver/EthernetCommunicator.h"
#include "driver/Vistrel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <cstdlib>

// Drives the driver library through one whole life, from start through readiness and a short
// capture to shutdown, and gives each failed step its own exit code, with 0 for success. The
// endpoint override is set before startDriver, so the driver can find the fake device's ports.
// After that main alternates between library calls and pumpUntil, which processes events on this
// thread so that the controller's frame signal can reach the FrameCounter whose count main polls.
class FrameCounter : public QObject
{
    Q_OBJECT
public:
    int frames = 0;
public slots:
    void tryGetFrame(QSharedPointer<IImage> image)
    {
        if (image && image->isValid())
            ++frames;
    }
};

template <typename Done>
static bool pumpUntil(Done done, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > ms)
            return false;
        // No exec() runs in this program, so queued events and deliveries to this thread wait
        // until this call.
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vistrel_plainhost <device port> <local port>\n");
        return 2;
    }
    MicroscopeEndpoint endpoint;
    endpoint.deviceAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.devicePort = static_cast<quint16>(std::atoi(argv[1]));
    endpoint.localPort = static_cast<quint16>(std::atoi(argv[2]));
    MicroscopeEndpoint::setOverride(endpoint);
    QStandardPaths::setTestModeEnabled(true);

    if (QCoreApplication::instance())
        return 3;
    startDriver(0);
    if (!QCoreApplication::instance())
        return 4;
    std::printf("application created by the library\n");
    std::fflush(stdout);

    FrameCounter counter;
    QObject* controller = dynamic_cast<QObject*>(getControllerPtr());
    // SIGNAL and SLOT strings are matched at run time, so a changed signature makes connect return
    // false here instead of failing the build.
    if (!controller || !QObject::connect(controller, SIGNAL(frameAvailable(QSharedPointer<IImage>)), &counter,
                                         SLOT(tryGetFrame(QSharedPointer<IImage>))))
        return 5;
    if (!pumpUntil([] { return isMicroscopeReady(); }, 10000)) {
        std::printf("not ready\n");
        return 6;
    }
    std::printf("ready %s %s sensors %d\n", getUid().c_str(), getFirmwareVersion().c_str(), int(getNumberOfSensors()));
    startCapture();
    const bool gotFrames = pumpUntil([&] { return counter.frames >= 2; }, 5000);
    stopCapture();
    // One pass of processEvents may deliver several frames, so success prints a fixed 2 to keep
    // the line the same on every run.
    std::printf("frames %d\n", gotFrames ? 2 : counter.frames);
    killDriver();
    if (QCoreApplication::instance())
        return 7;
    std::printf("application removed\n");
    return gotFrames ? 0 : 8;
}

#include "vistrel_plainhost.moc"
