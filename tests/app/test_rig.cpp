// The largest demo rig in one program, driven as a user drives it: a photometry console with four
// analog inputs and a lock-in, an electrophysiology console with both wireless antennas paired,
// 16 Intan electrodes and four analog inputs, a behaviour camera and the microscope, all
// recording at once. Every file is then read back by a reader of its own (the raw HDF5 API, FFmpeg):
// every stream's samples are there once, evenly spaced from the first, and every trace kept its
// display window while the recording ran. The GUI thread's worst lateness (a 50 ms timer) is
// printed.
//
// ORVEX_RIG_SECONDS: the recording's length (12 s by default).
// ORVEX_RIG_COPIES: that many copies of the consoles and the camera (one microscope: its library
//   serves one microscope), 1 by default.
// ORVEX_RIG_KEEP_SECONDS: the history every console stream keeps before saving takes its oldest
//   samples, with the docks' display windows at three quarters of it, so that a short run saves
//   and trims as an hour-long one does; 4 s by default below 60 s of recording, the program's own
//   (0) otherwise.
// ORVEX_RIG_MAX_LATENESS_MS: when set, the worst lateness while recording must stay below it.
// ORVEX_RIG_DIR: an existing folder the files go to and stay in (a temporary one by default).
// ORVEX_RIG_FRONT: the window's tab in front while recording, the first whose text contains it
//   (e.g. "DAReruzoz": the first electrophysiology console, as a user watches one console); by
//   default the one the launches left there.
// ORVEX_RIG_LOW_RATES=1: the analog inputs and the Intan electrodes at 1 kSps and the microscope
//   at 1 frame/s (the same blocks a second, a third of the bytes), for soaks of an hour or more
//   on a shared disk.
// ORVEX_RIG_MALLOC_LOG: a file that gets, each minute of recording, the allocator's own account
//   (bytes in use, free but held, per arena), to tell a growing structure from held free memory
//   in a soak.
// A recording of 20 minutes or more prints the GUI thread's lateness of every 10 minutes.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <malloc.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "camera/AsyncVideoWriter.h"
#include "camera/Camera.h"
#include "camera/CameraController.h"
#include "camera/CameraDeviceController.h"
#include "camera/CameraView.h"
#include "common/constants/DataFileConstants.h"
#include "console/AbstractConsole.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AInGlobalSettingWidget.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "datafile/Hdf5Errors.h"
#include "demo/DemoMicroscope.h"
#include "microscope/MicroscopeController.h"
#include "microscope/MicroscopeDeviceController.h"
#include "microscope/MicroscopeModel.h"
#include "microscope/MicroscopeSaveProperties.h"
#include "microscope/MicroscopeView.h"
#include "platform/dshowlib/DShowLib.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "signals/AInSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/app/ImageFilesReadBack.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/IntanElectrodes.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"

#include <hdf5.h>

using demolauncher::addPhotometryChannels;
using demolauncher::analogIn;
using demolauncher::launchFromDeviceManager;
using demolauncher::setRecordingTarget;
using demolauncher::tabsOf;

using namespace programwindow;

namespace {

double envSeconds(const char* name, double fallback)
{
    bool ok = false;
    const double value = qEnvironmentVariable(name).toDouble(&ok);
    return ok && value >= 0 ? value : fallback;
}

// Every channel controller of class T among the window's devices.
template <class T>
QList<QSharedPointer<T>> channelsOf(MainWindow& window)
{
    QList<QSharedPointer<T>> found;
    if (!window.hardwareServer())
        return found;
    for (const auto& device : window.hardwareServer()->getDeviceControllers())
        for (const auto& channel : device->getChannelControllers())
            if (auto c = qSharedPointerObjectCast<T>(channel))
                found << c;
    return found;
}

// The launcher starts a demo of `kind`: the channel controller of class T it adds (null after
// 10 s without one).
template <class T>
QSharedPointer<T> launchAnother(MainWindow& window, const QString& kind, const QString& option)
{
    const QList<QSharedPointer<T>> before = channelsOf<T>(window);
    launchFromDeviceManager(window, kind, option);
    QSharedPointer<T> added;
    (void)QTest::qWaitFor(
        [&] {
            for (const auto& c : channelsOf<T>(window))
                if (!before.contains(c))
                    added = c;
            return bool(added);
        },
        10000);
    return added;
}

// A console of the launcher with its window in a tab (null without).
template <class Controller, class View>
QSharedPointer<Controller> launchConsole(MainWindow& window, const QString& kind, View** view)
{
    const auto console = launchAnother<Controller>(window, kind, QStringLiteral("None"));
    if (!console)
        return {};
    const bool shown = QTest::qWaitFor(
        [&] {
            *view = qobject_cast<View*>(console->getConsoleView().data());
            return *view && tabsOf(window)->indexOf(*view) >= 0;
        },
        10000);
    return shown ? console : QSharedPointer<Controller>();
}

// A console of the rig: its window, its record button and what it said.
struct RigConsole
{
    QString name;
    QSharedPointer<AbstractConsole> controller;
    AbstractConsoleView* view = nullptr;
    QToolButton* record = nullptr;
    QToolButton* live = nullptr;
    QSharedPointer<QSignalSpy> status;
    QString file;
};

template <class View>
RigConsole rigConsole(const QString& name, const QSharedPointer<AbstractConsole>& controller, View* view)
{
    RigConsole console;
    console.name = name;
    console.controller = controller;
    console.view = view;
    console.record = view->form().tb_record;
    console.live = view->form().tb_live;
    return console;
}

struct RigCamera
{
    QString name;
    QSharedPointer<CameraController> controller;
    QSharedPointer<Camera> camera;
    QToolButton* record = nullptr;
    QSharedPointer<QSignalSpy> status;
    QString file;
    // The demo camera behind the tab (its own count of the frames it made and handed over).
    std::shared_ptr<DShowLib::Synthetic::Control> synthetic;
    // The recording's frame queue: what the camera handed to the recording, what it dropped.
    VideoFrameQueuePointer queue;
    // The writer's own account at the end: frames in the file and frames lost.
    qint64 written = -1;
    qint64 lost = -1;
    QString lostReason;
};

// Every trace's display window, sampled while recording: a trace whose points no longer reach
// back to the start of the time its plot shows (the window before the plot's newest point, or
// the trace's own beginning when that is later) falls short. The window is the one the test gave
// the plots, or else the time axis's span (a console behind another tab does not move its axes,
// so only a window set by the test holds for it). The right end is not asked of a trace: a
// lock-in's trace ends up to three of its blocks of samples before its input's (it releases its
// output in blocks, behind its filter), seconds at the lowest rates.
class WindowWatch
{
public:
    void sample(const QList<RigConsole>& consoles, double setWindow)
    {
        for (const RigConsole& console : consoles) {
            for (const auto& widget : console.view->getChannelWidgets()) {
                const auto plot = widget->getPlot();
                if (!plot || !plot->xAxis)
                    continue;
                const double window = setWindow > 0 ? setWindow : plot->xAxis->range().size();
                QList<QPair<QString, QSharedPointer<QCPGraphDataContainer>>> traces;
                double newest = -std::numeric_limits<double>::infinity();
                for (QCPGraph* graph : plot->getAllGraphs()) {
                    auto* channelGraph = qobject_cast<ChannelGraph*>(graph);
                    const auto model = channelGraph ? channelGraph->getDataModel() : QSharedPointer<DataModel>();
                    const auto data = model ? model->getData() : QSharedPointer<QCPGraphDataContainer>();
                    if (!data || data->size() < 2)
                        continue;
                    traces.append({console.name + QLatin1Char('/') + model->getName(), data});
                    newest = std::max(newest, (data->constEnd() - 1)->key);
                }
                for (const auto& trace : traces) {
                    const double first = trace.second->constBegin()->key;
                    auto seen = mFirstKey.find(trace.first);
                    if (seen == mFirstKey.end())
                        seen = mFirstKey.insert(trace.first, first);
                    else if (first < seen.value())
                        seen.value() = first;
                    const double windowStart = std::max(newest - window, seen.value());
                    const double shortfall = first - windowStart;
                    ++mSamples;
                    if (shortfall > mWorstShortfall) {
                        mWorstShortfall = shortfall;
                        mWorstTrace = QStringLiteral("%1 held %2 s of a %3 s window at %4 s")
                                          .arg(trace.first)
                                          .arg(newest - first, 0, 'f', 3)
                                          .arg(newest - windowStart, 0, 'f', 3)
                                          .arg(newest - seen.value(), 0, 'f', 3);
                    }
                }
            }
        }
    }
    double worstShortfall() const { return mWorstShortfall; }
    QString worstTrace() const { return mWorstTrace; }
    int samples() const { return mSamples; }
    int traces() const { return mFirstKey.size(); }

private:
    QHash<QString, double> mFirstKey;
    double mWorstShortfall = 0;
    QString mWorstTrace;
    int mSamples = 0;
};

// The GUI thread's lateness: how much later than its 50 ms a timer's tick comes.
class LatenessWatch : public QObject
{
public:
    explicit LatenessWatch(QObject* parent = nullptr) : QObject(parent)
    {
        mTimer.setTimerType(Qt::PreciseTimer);
        mTimer.setInterval(kPeriodMs);
        connect(&mTimer, &QTimer::timeout, this, [this] {
            const qint64 now = mClock.nsecsElapsed();
            const double late = std::max(0.0, (now - mLast) / 1e6 - kPeriodMs);
            if (mLateness.isEmpty() || late > worst())
                mWorstAt = now / 1e9;
            if (now / 1e9 > kSettledSeconds)
                mWorstSettled = std::max(mWorstSettled, late);
            else
                mWorstStarting = std::max(mWorstStarting, late);
            mLateness.append(late);
            mLast = now;
        });
    }
    void start()
    {
        mLateness.clear();
        mWorstSettled = 0;
        mWorstStarting = 0;
        mClock.start();
        mLast = 0;
        mTimer.start();
    }
    void stop() { mTimer.stop(); }
    double worst() const { return mLateness.isEmpty() ? 0 : *std::max_element(mLateness.cbegin(), mLateness.cend()); }
    double percentile(double p) const
    {
        if (mLateness.isEmpty())
            return 0;
        QVector<double> sorted = mLateness;
        std::sort(sorted.begin(), sorted.end());
        return sorted.at(std::min(int(sorted.size() - 1), int(p * sorted.size())));
    }
    int ticks() const { return mLateness.size(); }
    // The worst and the 99th percentile of the ticks from `from` on (a stretch of a long run).
    QPair<double, double> stretch(int from) const
    {
        QVector<double> part = mLateness.mid(from);
        if (part.isEmpty())
            return {0, 0};
        std::sort(part.begin(), part.end());
        return {part.last(), part.at(std::min(int(part.size() - 1), int(0.99 * part.size())))};
    }
    // When the worst tick came, in seconds from start().
    double worstAt() const { return mWorstAt; }
    // The worst tick after the first seconds (the devices' recordings starting).
    static constexpr double kSettledSeconds = 5.0;
    double worstSettled() const { return mWorstSettled; }
    // The worst tick of those first seconds.
    double worstStarting() const { return mWorstStarting; }

private:
    static constexpr int kPeriodMs = 50;
    QTimer mTimer;
    QElapsedTimer mClock;
    qint64 mLast = 0;
    double mWorstAt = 0;
    double mWorstSettled = 0;
    double mWorstStarting = 0;
    QVector<double> mLateness;
};

// One time axis of a console file: its samples, its step and what broke the spacing.
struct AxisCheck
{
    int samples = 0;
    double step = 0;       // the usual (median) step
    double span = 0;
    int repeats = 0;       // steps below half the usual one
    int gaps = 0;          // steps above one and a half
    double lost = 0;       // seconds the gaps hold beyond one step each
    double worstDrift = 0; // farthest sample from first + i * step, in steps
    double worstStepError = 0; // farthest step from the usual one, in steps (gaps aside)
};

AxisCheck checkAxis(const QVector<double>& time)
{
    AxisCheck c;
    c.samples = time.size();
    if (time.size() < 2)
        return c;
    c.span = time.last() - time.first();
    QVector<double> steps;
    steps.reserve(time.size() - 1);
    for (int i = 1; i < time.size(); ++i)
        steps << time.at(i) - time.at(i - 1);
    QVector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    c.step = sorted.at(sorted.size() / 2);
    if (c.step <= 0)
        return c;
    const double mean = c.span / (time.size() - 1);
    for (int i = 0; i < steps.size(); ++i) {
        const double step = steps.at(i);
        if (step < 0.5 * c.step) {
            ++c.repeats;
        } else if (step > 1.5 * c.step) {
            ++c.gaps;
            c.lost += step - c.step;
        } else {
            c.worstStepError = std::max(c.worstStepError, std::abs(step - c.step) / c.step);
        }
        c.worstDrift = std::max(c.worstDrift, std::abs(time.at(i + 1) - time.first() - (i + 1) * mean) / mean);
    }
    return c;
}

struct VideoCheck
{
    int packets = -1;
    double fps = 0;
    int ptsRepeats = 0;
    int ptsGaps = 0;
    qint64 emptySteps = 0; // frame times the gaps hold (a gap of k steps holds k - 1)
    QString comment;
};

// The video's first video stream through FFmpeg's demuxer: its packets and their time stamps.
VideoCheck readVideo(const QString& path)
{
    VideoCheck result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return result;
    if (const AVDictionaryEntry* comment = av_dict_get(format->metadata, "comment", nullptr, 0))
        result.comment = QString::fromUtf8(comment->value);
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream >= 0) {
            // The camera's rate (the average is lower when frames are missing).
            result.fps = av_q2d(format->streams[stream]->r_frame_rate);
            QVector<qint64> pts;
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream)
                    pts << (packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
            result.packets = pts.size();
            std::sort(pts.begin(), pts.end());
            if (pts.size() >= 2) {
                QVector<qint64> steps;
                for (int i = 1; i < pts.size(); ++i)
                    steps << pts.at(i) - pts.at(i - 1);
                QVector<qint64> sorted = steps;
                std::sort(sorted.begin(), sorted.end());
                const qint64 usual = sorted.at(sorted.size() / 2);
                for (qint64 s : steps) {
                    result.ptsRepeats += s <= 0 ? 1 : 0;
                    result.ptsGaps += s > usual + usual / 2 ? 1 : 0;
                    result.emptySteps += usual > 0 && s > usual + usual / 2 ? (s + usual / 2) / usual - 1 : 0;
                }
            }
        }
    }
    avformat_close_input(&format);
    return result;
}

MicroscopeDeviceController* demoMicroscopeOf(MainWindow& window)
{
    if (!window.hardwareServer())
        return nullptr;
    for (const auto& device : window.hardwareServer()->getDeviceControllers())
        if (auto* microscope = qobject_cast<MicroscopeDeviceController*>(device.data()))
            if (microscope->demoMicroscope())
                return microscope;
    return nullptr;
}

// The streaming devices of a console keep `seconds` of history before saving takes the rest.
void keepHistory(AbstractConsoleModel* model, double seconds)
{
    if (seconds <= 0)
        return;
    for (const auto& device : model->getConsoleDevices()) {
        auto streaming = qSharedPointerDynamicCast<StreamingConsoleDevice>(device);
        if (!streaming)
            continue;
        double rate = 0;
        switch (device->getDeviceIdentifier()) {
        case nsConsoleDevices::AnalogIn:
            rate = device->globalSettings().analogIn()->getAcquisitionRate();
            break;
        case nsConsoleDevices::Antenna1:
        case nsConsoleDevices::Antenna2:
            rate = 14222;
            break;
        default:
            rate = device->globalSettings().intan()->getAcquisitionRate();
            break;
        }
        streaming->getDataPingPong()->setPointsToKeep(int(seconds * rate));
    }
}

// One line of the allocator's totals and its per-arena XML, appended to `path`.
void logAllocator(const QString& path, double atSeconds)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "a");
    if (!f)
        return;
    const struct mallinfo2 m = mallinfo2();
    std::fprintf(f, "t=%.0f s: main arena %zu, mmapped %zu, in use %zu, free held %zu, top releasable %zu\n",
                 atSeconds, m.arena, m.hblkhd, m.uordblks, m.fordblks, m.keepcost);
    malloc_info(0, f);
    std::fclose(f);
}

} // namespace

class TestRig : public QObject
{
    Q_OBJECT

public:
    TestRig()
    {
        // The test library ends a test function after 5 minutes; a long recording by hand needs
        // its length and the time to read its files back.
        if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) {
            const double seconds = envSeconds("ORVEX_RIG_SECONDS", 12);
            qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qint64(std::max(300.0, 2 * seconds + 600) * 1000)));
        }
    }

private slots:
    void initTestCase();
    void wholeRigRecordsEveryStream();

private:
    QtAwesome* mAwesome = nullptr;
};

void TestRig::initTestCase()
{
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
    DShowLib::InitLibrary();
}

void TestRig::wholeRigRecordsEveryStream()
{
    const double seconds = envSeconds("ORVEX_RIG_SECONDS", 12);
    const int copies = std::max(1, int(envSeconds("ORVEX_RIG_COPIES", 1)));
    const double keep = envSeconds("ORVEX_RIG_KEEP_SECONDS", seconds < 60 ? 4 : 0);
    ScriptedPrompt prompt;
    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("ORVEX_RIG_DIR");
    const QDir dir(kept.isEmpty() ? temporary.path() : kept);
    QVERIFY(temporary.isValid() && dir.exists());
    const bool lowRates = qEnvironmentVariableIntValue("ORVEX_RIG_LOW_RATES") == 1;
    // Each console at the low rates before its channels are applied, as the analog inputs'
    // page applies its rate.
    const auto applyLowRates = [lowRates](const ConsoleGlobalSettings& globals) {
        if (!lowRates)
            return true;
        AInGlobalSettingWidget form(4, globals.analogIn());
        auto* rates = form.findChild<QComboBox*>(QStringLiteral("cb_acquisitionRateAI"));
        if (!rates || rates->findData(1008) < 0)
            return false;
        rates->setCurrentIndex(rates->findData(1008));
        form.updateSettingsFromView();
        globals.intan()->setAcquisitionRate(1000);
        return globals.analogIn()->getAcquisitionRate() == 1008;
    };
    MainWindow window;
    QVERIFY(showWindow(window));
    LatenessWatch lateness;
    lateness.start();

    QList<RigConsole> consoles;
    QList<RigCamera> cameras;
    for (int copy = 1; copy <= copies; ++copy) {
        // The photometry console: a plain input, a lock-in input on a carrier of output 1, two
        // more plain inputs, a digital line and a continuous output.
        VORuzurozView* photometryView = nullptr;
        const auto photometry = launchConsole<VORuzurozController>(window, QStringLiteral("Fiber Photometry Console"),
                                                                   &photometryView);
        QVERIFY(photometry);
        QVERIFY(applyLowRates(photometry->globalSettings()));
        addPhotometryChannels(photometryView);
        emit photometryView->sendNewSignalSettingsToDevices(analogIn(2));
        emit photometryView->sendNewSignalSettingsToDevices(analogIn(3));
        keepHistory(photometry->getModel().data(), keep);
        consoles << rigConsole(QStringLiteral("photometry%1").arg(copy), photometry, photometryView);

        // The electrophysiology console: four inputs, both antennas paired, 16 Intan electrodes.
        DAReruzozView* ephysView = nullptr;
        const auto ephys = launchConsole<DAReruzozController>(window, QStringLiteral("Electrophysiology Console"),
                                                             &ephysView);
        QVERIFY(ephys);
        QVERIFY(applyLowRates(ephys->globalSettings()));
        for (int input = 0; input < 4; ++input)
            emit ephysView->sendNewSignalSettingsToDevices(analogIn(input));
        for (const auto antenna : {nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2})
            emit ephysView->sendNewSignalSettingsToDevices(demolauncher::headstage(antenna));
        const auto intan = sixteenIntanElectrodes();
        intan->setNeedToAddView(true);
        emit ephysView->sendNewSignalSettingsToDevices(intan);
        int docks = 0;
        for (const auto& widget : ephysView->getChannelWidgets()) {
            auto* dock = qobject_cast<TavoChannelWidget*>(widget.data());
            if (!dock)
                continue;
            ++docks;
            QVERIFY(QMetaObject::invokeMethod(dock, "onPairingButtonClicked"));
            QTRY_VERIFY_WITH_TIMEOUT(dock->isPaired(), 5000);
        }
        QCOMPARE(docks, 2);
        keepHistory(ephys->getModel().data(), keep);
        consoles << rigConsole(QStringLiteral("ephys%1").arg(copy), ephys, ephysView);

        // The behaviour camera.
        const auto cameraTab = launchAnother<CameraController>(window, QStringLiteral("Behavior Tracking Camera"),
                                                               QStringLiteral("None"));
        QVERIFY(cameraTab);
        RigCamera c;
        c.name = QStringLiteral("camera%1").arg(copy);
        c.controller = cameraTab;
        cameras << c;
    }
    // Each camera tab's view and camera.
    {
        QList<CameraView*> views;
        const auto cameraViews = [&] {
            views.clear();
            for (int i = 0; i < tabsOf(window)->count(); ++i)
                if (auto* v = qobject_cast<CameraView*>(tabsOf(window)->widget(i)))
                    views << v;
            return views.size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(cameraViews(), cameras.size(), 10000);
        QList<QSharedPointer<CameraDeviceController>> devices;
        for (const auto& d : window.hardwareServer()->getDeviceControllers())
            if (auto c = qSharedPointerObjectCast<CameraDeviceController>(d))
                devices << c;
        QCOMPARE(devices.size(), cameras.size());
        for (int i = 0; i < cameras.size(); ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(devices.at(i)->getCamera(), 5000);
            cameras[i].camera = devices.at(i)->getCamera();
            cameras[i].synthetic = DShowLib::Synthetic::registeredCamera(cameras.at(i).camera->deviceName());
            QVERIFY(cameras.at(i).synthetic);
            CameraView* view = views.at(i);
            instruments::setVideoTarget(view, dir.absolutePath(), cameras.at(i).name + QLatin1Char('_'));
            cameras[i].record = view->findChild<QToolButton*>(QStringLiteral("tb_record"));
            QVERIFY(cameras.at(i).record);
            cameras[i].file = dir.filePath(cameras.at(i).name + QStringLiteral("_0000.mp4"));
        }
    }

    // The microscope, recording to data files.
    launchFromDeviceManager(window, QStringLiteral("Microscope"), QStringLiteral("Unique"));
    QTRY_VERIFY_WITH_TIMEOUT(demoMicroscopeOf(window), 10000);
    MicroscopeDeviceController* microscope = demoMicroscopeOf(window);
    QTRY_VERIFY_WITH_TIMEOUT(microscope->channelController() && microscope->channelController()->view(), 15000);
    MicroscopeController* scope = microscope->channelController().data();
    QTRY_VERIFY_WITH_TIMEOUT(tabsOf(window)->indexOf(scope->view()) >= 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(scope->view()->isEnabled() && scope->isDeviceReady(), 15000);
    {
        auto props = QSharedPointer<MicroscopeSaveProperties>::create();
        props->setFolder(dir.absolutePath());
        props->setBaseName(QStringLiteral("microscope"));
        props->setExtensionKey(1);
        scope->model()->setSaveProperties(props);
    }
    // Two frames a second, as a lab images for hours: its exposure of 500 ms.
    auto* exposure = scope->view()->findChild<QSpinBox*>(QStringLiteral("sb_exposure"));
    QVERIFY(exposure);
    exposure->setValue(lowRates ? 1000 : 500);
    auto* scopeRecord = scope->view()->findChild<QAbstractButton*>(QStringLiteral("pb_record"));
    QVERIFY(scopeRecord);

    for (RigConsole& console : consoles) {
        setRecordingTarget(console.view, dir.absolutePath(), console.name);
        console.file = dir.filePath(console.name + QStringLiteral("_0000.orvex"));
        console.status.reset(new QSignalSpy(console.controller.data(), &AbstractChannelController::statusChanged));
        for (const auto& widget : console.view->getChannelWidgets())
            if (keep > 0 && widget->getPlot())
                widget->getPlot()->setAutoscrollingWindow(0.75 * keep);
    }
    for (RigCamera& camera : cameras)
        camera.status.reset(new QSignalSpy(camera.controller.data(), &AbstractChannelController::statusChanged));
    const QString front = qEnvironmentVariable("ORVEX_RIG_FRONT");
    QTabWidget* tabs = tabsOf(window);
    for (int i = 0; !front.isEmpty() && i < tabs->count(); ++i) {
        if (tabs->tabText(i).contains(front)) {
            tabs->setCurrentIndex(i);
            break;
        }
    }
    QVERIFY2(front.isEmpty() || tabs->tabText(tabs->currentIndex()).contains(front), qPrintable(front));
    const QString inFront = tabs->tabText(tabs->currentIndex());
    const double warmUpWorst = lateness.worst();

    // Record, everything at once, as the record buttons are pressed one after the other.
    lateness.start();
    QElapsedTimer clock;
    clock.start();
    QStringList clicks;
    for (RigConsole& console : consoles) {
        QElapsedTimer click;
        click.start();
        console.record->click();
        clicks << QStringLiteral("%1 %2 ms").arg(console.name).arg(click.nsecsElapsed() / 1e6, 0, 'f', 1);
        QVERIFY2(console.controller->isRecording(), qPrintable(console.name));
    }
    // Each camera's frames at every stage: made by the demo camera, taken by the grabber, handed
    // to the recording's queue or dropped there, in the file by the writer's count and by
    // FFmpeg's.
    QVector<std::uint64_t> producedAtStart(cameras.size(), 0);
    QVector<std::uint64_t> deliveredAtStart(cameras.size(), 0);
    QVector<double> cameraStartedAt(cameras.size(), 0);
    for (int i = 0; i < cameras.size(); ++i) {
        RigCamera& camera = cameras[i];
        connect(camera.controller->videoWriter(), &AsyncVideoWriter::recordingFinished, &window,
                [&camera](QString, qint64 written, qint64 lost, QString reason) {
                    camera.written = written;
                    camera.lost = lost;
                    camera.lostReason = reason;
                });
        producedAtStart[i] = camera.synthetic->framesProduced();
        deliveredAtStart[i] = camera.synthetic->framesDelivered();
        cameraStartedAt[i] = clock.elapsed() / 1000.0;
        camera.record->click();
        QTRY_VERIFY(camera.controller->isRecording() && camera.controller->recordingQueue());
        camera.queue = camera.controller->recordingQueue();
    }
    const int scopeSentBefore = microscope->demoMicroscope()->framesSent();
    scopeRecord->click();
    QVERIFY(scope->isRecordingFrames());
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text + prompt.asked().value(0).informativeText));

    WindowWatch windows;
    const QString mallocLog = qEnvironmentVariable("ORVEX_RIG_MALLOC_LOG");
    qint64 nextMallocLog = 0;
    constexpr qint64 stretchMs = 600000;
    qint64 nextStretch = seconds >= 2 * stretchMs / 1000 ? stretchMs : std::numeric_limits<qint64>::max();
    int stretchFrom = 0;
    while (clock.elapsed() < seconds * 1000) {
        QTest::qWait(250);
        windows.sample(consoles, keep > 0 ? 0.75 * keep : 0.0);
        if (clock.elapsed() >= nextStretch) {
            const auto late = lateness.stretch(stretchFrom);
            qInfo("rig: minutes %lld-%lld: GUI lateness worst %.1f ms, p99 %.1f ms over %d ticks",
                  (nextStretch - stretchMs) / 60000, nextStretch / 60000, late.first, late.second,
                  lateness.ticks() - stretchFrom);
            stretchFrom = lateness.ticks();
            nextStretch += stretchMs;
        }
        if (!mallocLog.isEmpty() && clock.elapsed() >= nextMallocLog) {
            logAllocator(mallocLog, clock.elapsed() / 1000.0);
            nextMallocLog += 60000;
        }
    }
    const double recordingWorst = lateness.worst();
    const double recordingP99 = lateness.percentile(0.99);
    const int lateTicks = lateness.ticks();
    const double worstAt = lateness.worstAt();
    const double worstSettled = lateness.worstSettled();
    const double worstStarting = lateness.worstStarting();
    for (RigConsole& console : consoles)
        console.record->click();
    QVector<std::uint64_t> produced(cameras.size(), 0);
    QVector<std::uint64_t> delivered(cameras.size(), 0);
    QVector<double> cameraSeconds(cameras.size(), 0);
    QStringList camerasStoppedEarly;
    for (int i = 0; i < cameras.size(); ++i) {
        RigCamera& camera = cameras[i];
        // A recording the writer ended itself (it could not keep up) is not started again.
        if (camera.controller->isRecording())
            camera.record->click();
        else
            camerasStoppedEarly << camera.name;
        produced[i] = camera.synthetic->framesProduced() - producedAtStart.at(i);
        delivered[i] = camera.synthetic->framesDelivered() - deliveredAtStart.at(i);
        cameraSeconds[i] = clock.elapsed() / 1000.0 - cameraStartedAt.at(i);
    }
    scopeRecord->click();
    const double recorded = clock.elapsed() / 1000.0;
    const int scopeSent = microscope->demoMicroscope()->framesSent() - scopeSentBefore;
    lateness.stop();

    for (const RigConsole& console : consoles) {
        QTRY_VERIFY2_WITH_TIMEOUT(demolauncher::savingDone(*console.status), qPrintable(console.name), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(console.live->isEnabled(), 20000);
    }
    for (const RigCamera& camera : cameras) {
        const auto saved = [&camera] {
            for (const auto& args : *camera.status)
                if (args.first().toString().startsWith(QStringLiteral("Recording saved")))
                    return true;
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(saved(), qPrintable(camera.name), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(camera.written >= 0, qPrintable(camera.name), 30000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!scope->isRecordingFrames(), 10000);

    qInfo("rig: %d cop%s, %.1f s recorded, history kept %s", copies, copies == 1 ? "y" : "ies", recorded,
          keep > 0 ? qPrintable(QStringLiteral("%1 s").arg(keep)) : "as the program keeps it");
    qInfo("rig: GUI lateness while recording: worst %.1f ms (%.1f s after Record), worst in the first %.0f s "
          "%.1f ms, after them %.1f ms, p99 %.1f ms over %d ticks of 50 ms; before recording (launching): worst "
          "%.1f ms",
          recordingWorst, worstAt, LatenessWatch::kSettledSeconds, worstStarting, worstSettled, recordingP99, lateTicks,
          warmUpWorst);
    qInfo("rig: Record click of each console: %s; in front: the tab \"%s\"", qPrintable(clicks.join(QStringLiteral(", "))),
          qPrintable(inFront));
    qInfo("rig: display windows: %d traces sampled %d times; worst shortfall %.3f s%s%s", windows.traces(),
          windows.samples(), windows.worstShortfall(), windows.worstTrace().isEmpty() ? "" : ": ",
          qPrintable(windows.worstTrace()));

    // What went wrong, all of it: a run by hand reports every stream before it fails.
    QStringList problems;

    // Every console file: every time axis evenly spaced from its first sample, no repeat, no
    // gap, spanning the recording; every column as long as its axis.
    for (const RigConsole& console : consoles) {
        QVERIFY2(QFile::exists(console.file), qPrintable(QDir(dir.absolutePath()).entryList().join(", ")));
        const hid_t h = raw::open(console.file);
        QVERIFY(h >= 0);
        QCOMPARE(raw::stringAttribute(h, "/", "Demo"), dataFileVocabulary::demoDeviceAttributeText);
        const QStringList paths = raw::datasetsUnder(h, QStringLiteral("/Traces"));
        QStringList axes;
        for (const QString& path : paths)
            if (path.contains(QStringLiteral("/Time(s)/")))
                axes << path;
        QVERIFY2(!axes.isEmpty(), qPrintable(paths.join(", ")));
        for (const QString& axis : axes) {
            const QVector<double> time = raw::doubles(h, axis);
            const AxisCheck c = checkAxis(time);
            qInfo("rig: %s %s: %d samples, %.3f s, step %.3f us, worst step error %.2e, drift %.3f steps, "
                  "%d repeats, %d gaps holding %.3f s",
                  qPrintable(console.name), qPrintable(axis), c.samples, c.span, c.step * 1e6, c.worstStepError,
                  c.worstDrift, c.repeats, c.gaps, c.lost);
            const QString what = console.name + QLatin1Char(' ') + axis;
            if (c.span <= 0.8 * seconds)
                problems << QStringLiteral("%1: %2 s").arg(what).arg(c.span);
            if (c.repeats > 0 || c.gaps > 0)
                problems << QStringLiteral("%1: %2 repeats, %3 gaps (%4 s lost)").arg(what).arg(c.repeats).arg(c.gaps).arg(c.lost);
            if (c.worstStepError >= 0.05)
                problems << QStringLiteral("%1: a step off by %2 of a step").arg(what).arg(c.worstStepError);
            if (c.worstDrift >= 0.5)
                problems << QStringLiteral("%1: a sample %2 steps off its place").arg(what).arg(c.worstDrift);
            // Every column of the axis's stream holds one value per time.
            const QString group = axis.left(axis.indexOf(QStringLiteral("/Time(s)/")));
            for (const QString& path : paths) {
                if (!path.startsWith(group + QLatin1Char('/')) || path.contains(QStringLiteral("/Time(s)/")))
                    continue;
                const int n = raw::doubles(h, path).size();
                if (n != c.samples)
                    problems << QStringLiteral("%1 %2: %3 values for %4 times").arg(console.name, path).arg(n).arg(c.samples);
            }
        }
        H5Fclose(h);
    }

    // Every video: a frame per packet, time stamps one frame apart, every frame the camera made
    // while recording in the file (a frame either side of the clicks aside).
    for (int i = 0; i < cameras.size(); ++i) {
        const RigCamera& camera = cameras.at(i);
        const VideoCheck video = readVideo(camera.file);
        const qint64 queued = camera.queue->pushed();
        const qint64 dropped = camera.queue->dropped();
        const double expected = cameraSeconds.at(i) * video.fps;
        qInfo("rig: %s: %.1f s recorded at %.2f/s: %.0f frames expected; the demo camera made %llu, the grabber "
              "took %llu; %lld queued for the writer, %lld dropped at the queue; the writer wrote %lld and lost %lld%s%s; "
              "FFmpeg reads %d frames (%d time stamps repeated, %d gaps holding %lld frame times); %lld dropped on the camera's thread",
              qPrintable(camera.name), cameraSeconds.at(i), video.fps, expected,
              static_cast<unsigned long long>(produced.at(i)), static_cast<unsigned long long>(delivered.at(i)),
              queued, dropped, camera.written, camera.lost, camera.lostReason.isEmpty() ? "" : ": ",
              qPrintable(camera.lostReason), video.packets, video.ptsRepeats, video.ptsGaps, video.emptySteps,
              camera.camera->droppedFrames());
        // What the tab said (a recording the writer could not keep up with ends, with a message).
        QStringList said;
        for (const auto& args : *camera.status)
            if (!said.contains(args.first().toString()))
                said << args.first().toString();
        qInfo("rig: %s said: %s", qPrintable(camera.name), qPrintable(said.join(QStringLiteral(" | "))));
        QVERIFY2(video.packets > 0, qPrintable(camera.file));
        QCOMPARE(video.comment, dataFileVocabulary::demoDeviceAttributeText);
        if (camerasStoppedEarly.contains(camera.name))
            problems << QStringLiteral("%1: the recording ended before Stop").arg(camera.name);
        if (video.ptsRepeats > 0 || video.ptsGaps > 0)
            problems << QStringLiteral("%1: %2 repeats, %3 gaps").arg(camera.name).arg(video.ptsRepeats).arg(video.ptsGaps);
        // The writer's account is the file's, and nothing it was handed is lost.
        if (video.packets != camera.written)
            problems << QStringLiteral("%1: %2 frames in the file, the writer says %3").arg(camera.name).arg(video.packets).arg(camera.written);
        if (dropped > 0 || camera.lost > 0)
            problems << QStringLiteral("%1: %2 frames dropped at the queue, %3 lost in all").arg(camera.name).arg(dropped).arg(camera.lost);
        if (video.packets < queued)
            problems << QStringLiteral("%1: %2 of %3 queued frames").arg(camera.name).arg(video.packets).arg(queued);
        // The camera made its frames at its rate, and the recording has them all.
        if (std::abs(double(produced.at(i)) - expected) > 0.02 * expected + 3)
            problems << QStringLiteral("%1: the camera made %2 frames in %3 s at %4/s").arg(camera.name).arg(produced.at(i)).arg(cameraSeconds.at(i)).arg(video.fps);
        if (video.packets < qint64(delivered.at(i)) - 3)
            problems << QStringLiteral("%1: %2 of the %3 frames the camera delivered").arg(camera.name).arg(video.packets).arg(delivered.at(i));
    }
    for (const auto& asked : prompt.asked())
        qInfo("rig: asked: %s: %s", qPrintable(asked.title), qPrintable(ScriptedPrompt::shownText(asked.text)));

    // The microscope: each sensor's frames from the first, numbered without a gap, their time
    // stamps rising by whole frame periods (a period skipped is a frame the demo did not send).
    for (int sensor = 1; sensor <= DemoMicroscope::sensors; ++sensor) {
        const QString path = dir.filePath(QStringLiteral("microscope_sensor%1_000.orvex").arg(sensor));
        imagefiles::MicroscopeFile frames;
        QTRY_VERIFY2_WITH_TIMEOUT((frames = imagefiles::readMicroscopeFile(path, true)).frames.size() >= 5,
                                  qPrintable(QDir(dir.absolutePath()).entryList().join(", ")), 20000);
        QCOMPARE(frames.mark, dataFileVocabulary::demoDeviceAttributeText);
        QCOMPARE(frames.frames, imagefiles::expectedFrames(frames.frames.size()));
        QVector<qint64> steps;
        for (int i = 1; i < frames.stamps.size(); ++i)
            steps << frames.stamps.at(i) - frames.stamps.at(i - 1);
        QVector<qint64> sorted = steps;
        std::sort(sorted.begin(), sorted.end());
        const qint64 period = sorted.value(sorted.size() / 2);
        int skipped = 0;
        int backwards = 0;
        for (qint64 s : steps) {
            backwards += s <= 0 ? 1 : 0;
            skipped += s > 0 ? int(std::lround(double(s) / double(period))) - 1 : 0;
        }
        if (backwards > 0)
            problems << QStringLiteral("microscope sensor %1: %2 time stamps repeat or go back").arg(sensor).arg(backwards);
        qInfo("rig: microscope sensor %d: %d frames, period %lld ms, %d periods without a frame at the source; "
              "%d frames sent by the demo (both sensors)",
              sensor, int(frames.frames.size()), period, skipped, scopeSent);
        QVERIFY(frames.frames.size() <= scopeSent);
    }

    // Every trace kept its display window while recording (tolerance: one save's worth).
    QVERIFY2(windows.samples() > 0, "no trace sampled");
    if (windows.worstShortfall() >= 0.1)
        problems << windows.worstTrace();
    const double maxLateness = envSeconds("ORVEX_RIG_MAX_LATENESS_MS", 0);
    if (maxLateness > 0 && recordingWorst >= maxLateness)
        problems << QStringLiteral("worst lateness %1 ms").arg(recordingWorst);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestRig)
#include "test_rig.moc"
