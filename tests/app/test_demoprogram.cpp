// The program in demo mode, as someone without an instrument meets it: Hardware → Start Demo Mode
// and the Device Manager's demo launcher bring up demo boxes that speak their instruments'
// protocols, so the real device path runs. A channel of each kind is added as the add-channel
// dialog applies it, Live shows points in every input dock within 2 s, a 5 s recording is read
// back through the plain HDF5 API (the file says it comes from a demo device), a demo headstage
// pairs with the console, and the light-source driver reports its heads with their limits. Two
// consoles set to rates of their own through their own Add Channel dialogs record at once, each
// file at its own console's rate.
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <QTimer>
#include <QWhatsThis>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}


#include "app/HardwareInfoDialog.h"
#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "app/OptogenDeviceController.h"
#include "camera/Camera.h"
#include "camera/CameraController.h"
#include "camera/CameraDeviceController.h"
#include "camera/CameraView.h"
#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzView.h"
#include "cmosryz/DataFeed.h"
#include "common/CommonResources.h"
#include "common/HandOver.h"
#include "common/HasAccessToQtAwesome.h"
#include "common/constants/DataFileConstants.h"
#include "console/ConsoleWindowTexts.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AInGlobalSettingWidget.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/AInChannelWidget.h"
#include "consolewidgets/AInSettingWidget.h"
#include "consolewidgets/ChannelConfigurationView.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "consolewidgets/IntanSettingsWidget.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "datafile/SavingMenu.h"
#include "image/Contour.h"
#include "image/OpenCvGraphicsWidget.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceController.h"
#include "platform/dshowlib/DShowLib.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "plots/RoiPlot.h"
#include "pluginframework/RoiItem.h"
#include "plugins/Pixvane/core/ImageProcessor.h"
#include "pulsegen/ZEKAController.h"
#include "pulsegen/ZEKADeviceController.h"
#include "pulsegen/ZEKAModel.h"
#include "pulsegen/ZEKAView.h"
#include "pulsesettings/ZEKASettings.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/app/TraceAnalyzerReading.h"
#include "tests/app/ImageFilesReadBack.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/DiskShortage.h"
#include "tests/support/IntanElectrodes.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ReplyLog.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ThreadNames.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"
#include "demo/DemoUsbCommunicator.h"
#include "usb/UsbCommunicator.h"

using demolauncher::addPhotometryChannels;
using demolauncher::applyPhotometryCameraSetUp;
using demolauncher::analogIn;
using demolauncher::channelOf;
using demolauncher::launchConsole;
using demolauncher::launchChannel;
using demolauncher::launchFromDeviceManager;
using demolauncher::launchPhotometryCameraDemo;
using demolauncher::recordConsole;
using demolauncher::setRecordingTarget;
using demolauncher::tabsOf;

using namespace programwindow;

namespace
{
using instruments::tabShowing;

// Points of every graph of a dock fed by a data model.
qint64 pointsOf(AbstractChannelWidget* widget)
{
    qint64 n = 0;
    for (QCPGraph* graph : widget->getPlot()->getAllGraphs())
        if (auto* channelGraph = qobject_cast<ChannelGraph*>(graph))
            if (const auto model = channelGraph->getDataModel())
                n += model->getData()->size();
    return n;
}

bool isInputDock(AbstractChannelWidget* widget)
{
    const int id = widget->getDeviceIdentifier();
    return id == nsConsoleDevices::AnalogIn || id == nsConsoleDevices::Antenna1 || id == nsConsoleDevices::Antenna2
           || id == nsConsoleDevices::Hdmi;
}

// Values of the model named `name` among the docks' graphs.
QVector<double> valuesOf(AbstractConsoleView* view, const QString& name)
{
    QVector<double> values;
    for (const auto& widget : view->getChannelWidgets())
        for (QCPGraph* graph : widget->getPlot()->getAllGraphs())
            if (auto* channelGraph = qobject_cast<ChannelGraph*>(graph))
                if (const auto model = channelGraph->getDataModel(); model && model->getName() == name)
                    for (auto it = model->getData()->constBegin(); it != model->getData()->constEnd(); ++it)
                        values << it->value;
    return values;
}

double mean(const QVector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.isEmpty() ? 0.0 : s / v.size();
}

double deviation(const QVector<double>& v)
{
    const double m = mean(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return v.size() < 2 ? 0.0 : std::sqrt(s / (v.size() - 1));
}

// A video read back through FFmpeg's demuxer: the packets of its first video stream (-1 when
// unreadable) and its "comment" metadata.
struct VideoReadBack
{
    int packets = -1;
    QString comment;
};

VideoReadBack readVideo(const QString& path)
{
    VideoReadBack result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return result;
    if (const AVDictionaryEntry* comment = av_dict_get(format->metadata, "comment", nullptr, 0))
        result.comment = QString::fromUtf8(comment->value);
    int& packets = result.packets;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream >= 0) {
            packets = 0;
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                packets += packet->stream_index == stream ? 1 : 0;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&format);
    return result;
}

// The dataset under /Traces whose path ends with `suffix`.
QString datasetEndingWith(hid_t h, const QString& suffix)
{
    for (const QString& path : raw::datasetsUnder(h, QStringLiteral("/Traces")))
        if (path.endsWith(suffix))
            return path;
    return {};
}

// The time axes of a recording: every dataset under a "Time(s)" group.
QStringList timeAxesOf(hid_t h)
{
    QStringList axes;
    for (const QString& path : raw::datasetsUnder(h, QStringLiteral("/Traces")))
        if (path.contains(QStringLiteral("/Time(s)/")))
            axes << path;
    return axes;
}

// The sampling rates the settings records of a recording state in member `member`.
QVector<int> recordedRates(hid_t h, const char* member)
{
    QVector<int> rates;
    for (const QString& path : raw::datasetsUnder(h, QStringLiteral("/Configurations")))
        rates << raw::intMember(h, path, member);
    return rates;
}

// The mean step of a time axis, and whether every step lies within `tolerance` of it.
double meanStep(const QVector<double>& time)
{
    return time.size() < 2 ? 0.0 : (time.last() - time.first()) / (time.size() - 1);
}

bool evenlySpaced(const QVector<double>& time, double step, double tolerance)
{
    for (int i = 1; i < time.size(); ++i)
        if (std::abs(time.at(i) - time.at(i - 1) - step) > tolerance * step)
            return false;
    return true;
}

// A demo photometry console the Device Manager's launcher starts, other than `other`: its
// controller once its window shows in a tab (null after 10 s without).
QSharedPointer<VORuzurozController> launchAnotherPhotometryConsole(MainWindow& window,
                                                                   const QSharedPointer<VORuzurozController>& other)
{
    launchFromDeviceManager(window, QStringLiteral("Fiber Photometry Console"), QStringLiteral("None"));
    QSharedPointer<VORuzurozController> found;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const auto& device : window.hardwareServer()->getDeviceControllers())
                for (const auto& channel : device->getChannelControllers()) {
                    const auto console = qSharedPointerObjectCast<VORuzurozController>(channel);
                    if (console && console != other && console->getConsoleView()
                        && tabsOf(window)->indexOf(console->getConsoleView().data()) >= 0)
                        found = console;
                }
            return bool(found);
        },
        10000);
    return shown ? found : QSharedPointer<VORuzurozController>();
}

// Analog input 1 added through the console's Add Channel dialog at the rate of `rateText` chosen
// on its page's global options, as a user adds it. False when a step of the dialog was missing.
bool addInputAtRate(VORuzurozView* view, const QString& rateText)
{
    bool done = false;
    // Runs once the dialog's exec has started.
    QTimer::singleShot(0, view, [&done, rateText] {
        QWidget* shown = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<ChannelConfigurationView*>(shown);
        auto* list = dialog ? dialog->findChild<QListWidget*>(QStringLiteral("lw_content")) : nullptr;
        if (!list) {
            if (shown)
                shown->close();
            return;
        }

        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().contains(QStringLiteral("Analog"), Qt::CaseInsensitive)
                && list->item(i)->text().contains(QStringLiteral("In"), Qt::CaseInsensitive))
                list->setCurrentRow(i);
        auto* page = qobject_cast<AInSettingWidget*>(dialog->currentPage());
        auto* rates = page ? page->globalPage()->findChild<QComboBox*>(QStringLiteral("cb_acquisitionRateAI")) : nullptr;
        const int row = rates ? rates->findText(rateText) : -1;
        if (row >= 0) {
            rates->setCurrentIndex(row);
            done = true;
        }
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
        if (dialog->isVisible())
            dialog->reject();
    });
    view->form().tb_addchannel->click();
    return done;
}

bool interlockAnswered(const ReplyLog& driver)
{
    for (const auto& message : driver.messages)
        if (message.value(0) == 29)
            return true;
    return false;
}
} // namespace

class TestDemoProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void demoMenuOffersEveryKind();
    void photometryDemoGoesLiveAndRecords();
    void electrophysiologyDemoPairsAndStreams();
    void lightSourceDemoReportsItsHeads();
    void pulseGeneratorDemoStreamsItsInputs();
    void pulseGeneratorDemoSamplesAtTheRateSet_data();
    void pulseGeneratorDemoSamplesAtTheRateSet();
    void cameraDemoRecordsAVideo();
    void cameraDemoKeepsEveryFrameWhileTheSaversAreBusy();
    void photometryCameraDemoRecordsAStack();
    void photometryRegionLoadNeedsAnAcquisition();
    void photometryStripStaysBoundedOverAnHour();
    void photometryCameraDemoCyclesWithTheSetUp_data();
    void photometryCameraDemoCyclesWithTheSetUp();
    void photometryDemoStreamsAtTheRateSet_data();
    void photometryDemoStreamsAtTheRateSet();
    void intanDemoStreamsAtTheRateSet_data();
    void intanDemoStreamsAtTheRateSet();
    void twoConsolesRecordAtTheirOwnRates_data();
    void twoConsolesRecordAtTheirOwnRates();
    void demoBoxesDrawTheirOwnNoise();
    void demoStreamsThroughAGuiStall_data();
    void demoStreamsThroughAGuiStall();
    void firstMinutesScreenshots();
    void everyLauncherKindOpensATab_data();
    void everyLauncherKindOpensATab();

private:
    QtAwesome* mAwesome = nullptr;
};

void TestDemoProgram::initTestCase()
{
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
    DShowLib::InitLibrary();
    // The setting pages of the console devices, as the program's start installs them.
    ConsoleSettingPageFactory::installForProgram();
}

// Hardware → Start Demo Mode lists the launcher's kinds, with their settings where a kind has several.
void TestDemoProgram::demoMenuOffersEveryKind()
{
    MainWindow window;
    auto* action = window.findChild<QAction*>(QStringLiteral("actionStart_Demo_Mode"));
    QVERIFY(action && action->menu());
    QStringList offered;
    for (QAction* entry : action->menu()->actions())
        offered << entry->text();
    QCOMPARE(offered, HardwareInfoDialog::demoKinds());
    for (QAction* entry : action->menu()->actions()) {
        const QStringList options = HardwareInfoDialog::demoOptionsOf(entry->text());
        if (options.size() <= 1) {
            QVERIFY(!entry->menu());
            continue;
        }
        QVERIFY2(entry->menu(), qPrintable(entry->text()));
        QStringList sub;
        for (QAction* option : entry->menu()->actions())
            sub << option->text();
        QCOMPARE(sub, options);
    }
}

void TestDemoProgram::photometryDemoGoesLiveAndRecords()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showWindow(window));
    VORuzurozView* view = nullptr;
    const auto console = demolauncher::startDemoMode(window, &view);
    QVERIFY(console);
    auto* tabs = tabsOf(window);
    const int tab = tabShowing(tabs, view);
    tabs->setCurrentIndex(tab);
    // A demo device says so in its tab, and its tab can be closed.
    QVERIFY2(tabs->tabText(tab).endsWith(QStringLiteral("(Demo)")), qPrintable(tabs->tabText(tab)));
    QVERIFY(tabs->tabBar()->tabButton(tab, QTabBar::RightSide));

    // The box announced its analog inputs, digital lines and analog outputs.
    QVERIFY(console->getModel()->getAnalogInDevice());
    QVERIFY(console->getModel()->getDigitalIODevice());
    QVERIFY(console->getModel()->getConsoleDevice(nsConsoleDevices::AnalogOut));

    // A plain input, a lock-in input on a carrier of analog output 1, a digital output line and
    // a continuous analog output, as the add-channel dialog applies them.
    addPhotometryChannels(view);
    QVERIFY(view->getChannelWidgets().size() >= 4);

    // Live: points in every input dock within 2 s.
    view->form().tb_live->click();
    QVERIFY(console->isStarted());
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text));
    QElapsedTimer clock;
    clock.start();
    const auto allFed = [&view] {
        int inputs = 0;
        for (const auto& widget : view->getChannelWidgets()) {
            if (!isInputDock(widget.data()))
                continue;
            ++inputs;
            if (pointsOf(widget.data()) == 0)
                return false;
        }
        return inputs >= 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allFed(), 2000);
    QVERIFY(clock.elapsed() <= 2000);

    // The plain trace is fluorescence-like: some tenths of a volt, moving, with noise (the box's
    // detector sees the carrier-modulated light); the lock-in demodulates its carrier into a
    // trace well above the noise.
    QTest::qWait(1500);
    const QVector<double> plain = valuesOf(view, QStringLiteral("AIn-1"));
    QVERIFY(plain.size() > 10000);
    QVERIFY2(mean(plain) > 0.15 && mean(plain) < 2.5, qPrintable(QString::number(mean(plain))));
    QVERIFY(deviation(plain) > 0.001);
    QVector<double> demodulated;
    for (const auto& widget : view->getChannelWidgets())
        for (QCPGraph* graph : widget->getPlot()->getAllGraphs())
            if (auto* g = qobject_cast<ChannelGraph*>(graph))
                if (const auto model = g->getDataModel();
                    model && model->getName().startsWith(QStringLiteral("AIn-2")) && model->getOperation())
                    for (auto it = model->getData()->constBegin(); it != model->getData()->constEnd(); ++it)
                        demodulated << it->value;
    QVERIFY(demodulated.size() > 10);
    const QVector<double> late = demodulated.mid(demodulated.size() / 2);
    QVERIFY2(std::abs(mean(late)) > 0.05, qPrintable(QString::number(mean(late))));

    view->form().tb_live->click();
    QTRY_VERIFY_WITH_TIMEOUT(view->form().tb_live->isEnabled(), 20000);

    // Record 5 s to a data file.
    setRecordingTarget(view, dir.path(), QStringLiteral("demo"));
    QSignalSpy status(console.data(), &AbstractChannelController::statusChanged);
    view->form().tb_record->click();
    QVERIFY(console->isRecording());
    QTest::qWait(5000);
    // The window says that it records, for how long and how much.
    const QString recording = view->recordingStatus();
    QVERIFY2(recording.contains(QStringLiteral("Recording: 00:00:0")) && recording.contains(QStringLiteral(" MB recorded")),
             qPrintable(recording));
    view->form().tb_record->click();
    QTRY_VERIFY_WITH_TIMEOUT(demolauncher::savingDone(status), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(view->form().tb_live->isEnabled(), 20000);
    QVERIFY2(view->recordingStatus().isEmpty(), qPrintable(view->recordingStatus()));

    const QString file = dir.filePath(QStringLiteral("demo_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(", ")));
    const hid_t h = raw::open(file);
    QVERIFY(h >= 0);
    QCOMPARE(raw::stringAttribute(h, "/", "Device"), QStringLiteral("VORuzuroz"));
    QVERIFY(raw::stringAttribute(h, "/", "Demo").startsWith(QStringLiteral("Demo device")));
    const QStringList paths = raw::datasetsUnder(h, QStringLiteral("/Traces"));
    QString aIn1;
    for (const QString& path : paths)
        if (path.endsWith(QStringLiteral("/AIn-1")))
            aIn1 = path;
    QVERIFY2(!aIn1.isEmpty(), qPrintable(paths.join(", ")));
    const QVector<double> recorded = raw::doubles(h, aIn1);
    const QVector<double> time = raw::doubles(h, QStringLiteral("/Traces/Console/Time(s)/Console_time(s)"));
    H5Fclose(h);
    // About 5 s at 12166 Hz, on a time axis that spans them, every value a plausible signal.
    QVERIFY2(recorded.size() > 4.5 * 12166 && recorded.size() < 6.5 * 12166, qPrintable(QString::number(recorded.size())));
    QCOMPARE(time.size(), recorded.size());
    QVERIFY(time.last() - time.first() > 4.4);
    QVERIFY2(mean(recorded) > 0.15 && mean(recorded) < 2.5, qPrintable(QString::number(mean(recorded))));
    QVERIFY(deviation(recorded) > 0.001);

    // The box reports the outputs it drives: the continuous output 2 is active throughout, the
    // digital line plays its 2 Hz square of 100 ms, and the output carrying the lock-in carrier
    // is active too (its dock's "Active State").
    const hid_t again = raw::open(file);
    const QString aOut1 = datasetEndingWith(again, QStringLiteral("/AOut-1"));
    const QString aOut2 = datasetEndingWith(again, QStringLiteral("/AOut-2"));
    const QString line1 = datasetEndingWith(again, QStringLiteral("/DI--O-1"));
    QVERIFY2(!aOut1.isEmpty() && !aOut2.isEmpty() && !line1.isEmpty(),
             qPrintable(raw::datasetsUnder(again, QStringLiteral("/Traces")).join(", ")));
    const QVector<double> carrying = raw::doubles(again, aOut1);
    const QVector<double> active = raw::doubles(again, aOut2);
    const QVector<double> square = raw::doubles(again, line1);
    H5Fclose(again);
    QVERIFY2(mean(carrying) > 0.99, qPrintable(QString::number(mean(carrying))));
    QVERIFY2(mean(active) > 0.99, qPrintable(QString::number(mean(active))));
    QVERIFY2(mean(square) > 0.15 && mean(square) < 0.25, qPrintable(QString::number(mean(square))));
}

void TestDemoProgram::photometryDemoStreamsAtTheRateSet_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rate");
    // Every rate the analog inputs' page offers.
    AInGlobalSettingWidget form(4, QSharedPointer<AInGlobalSettings>::create());
    auto* rates = form.findChild<QComboBox*>(QStringLiteral("cb_acquisitionRateAI"));
    QVERIFY(rates && rates->count() >= 5);
    for (int i = 0; i < rates->count(); ++i)
        QTest::newRow(qPrintable(rates->itemText(i))) << i << rates->itemData(i).toInt();
}

// The demo console streams at the rate the page set, and the recording's time axis steps at
// the rate its settings record states.
void TestDemoProgram::photometryDemoStreamsAtTheRateSet()
{
    QFETCH(int, row);
    QFETCH(int, rate);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showWindow(window));
    VORuzurozView* view = nullptr;
    const auto console = launchConsole<VORuzurozController>(window, QStringLiteral("Fiber Photometry Console"), &view);
    QVERIFY(console);
    {
        AInGlobalSettingWidget form(4, console->globalSettings().analogIn());
        form.findChild<QComboBox*>(QStringLiteral("cb_acquisitionRateAI"))->setCurrentIndex(row);
        form.updateSettingsFromView();
    }
    QCOMPARE(int(console->globalSettings().analogIn()->getAcquisitionRate()), rate);
    emit view->sendNewSignalSettingsToDevices(analogIn(0));
    const QString file = recordConsole(view, console.data(), view->form().tb_record, view->form().tb_live, dir.path(),
                                       QStringLiteral("rate"), 2500);
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(", ")));
    const hid_t h = raw::open(file);
    QVERIFY(h >= 0);
    const QVector<int> stated = recordedRates(h, "acquisitionRate");
    const QStringList axes = timeAxesOf(h);
    QVERIFY2(!axes.isEmpty(), qPrintable(raw::datasetsUnder(h, QStringLiteral("/Traces")).join(", ")));
    QMap<QString, QVector<double>> times;
    for (const QString& axis : axes)
        times.insert(axis, raw::doubles(h, axis));
    H5Fclose(h);
    QVERIFY2(!stated.isEmpty(), "no settings record states the rate");
    for (int r : stated)
        QCOMPARE(r, rate);
    // One time base: every axis of the recording steps at the stated rate, evenly.
    for (auto it = times.cbegin(); it != times.cend(); ++it) {
        const double step = meanStep(it.value());
        QVERIFY2(it.value().size() > rate, qPrintable(it.key()));
        QVERIFY2(std::abs(step * rate - 1.0) < 0.01,
                 qPrintable(QStringLiteral("%1: step %2 s at %3 Hz").arg(it.key()).arg(step).arg(rate)));
        QVERIFY2(evenlySpaced(it.value(), 1.0 / rate, 0.05), qPrintable(it.key()));
    }
}

// The Intan page with the first n electrodes chosen, as the user clicks them.
static void chooseIntanElectrodes(IntanSettingsWidget& form, int n)
{
    for (int e = 0; e < IntanSettingsWidget::electrodeCount; ++e) {
        auto* button = form.findChild<QPushButton*>(QStringLiteral("pushButton_%1").arg(e + 1));
        if (button && button->isChecked() != (e < n))
            button->click();
    }
}

void TestDemoProgram::intanDemoStreamsAtTheRateSet_data()
{
    QTest::addColumn<int>("electrodes");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rate");
    // Every rate the Intan page offers for each electrode count it takes.
    IntanSettingsWidget form(1, QSharedPointer<AInGlobalSettings>::create());
    auto* rates = form.findChild<QComboBox*>(QStringLiteral("cb_acquisition_rate"));
    QVERIFY(rates);
    for (int n : {4, 8, 16}) {
        chooseIntanElectrodes(form, n);
        QVERIFY(rates->count() >= 2);
        for (int i = 0; i < rates->count(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1 electrodes, %2").arg(n).arg(rates->itemText(i))))
                << n << i << rates->itemData(i).toInt();
    }
}

// The rate chosen on the Intan page, the rate the page says the box streams at, the settings
// record and the "Sampling rate (Hz)" of the recording's Intan traces, against the time axis the
// box's clock gave. The box converts each electrode for whole 0.04 µs ticks, the integer part of
// 1 s / rate / 0.04 µs / n: 20 kSps on 8 electrodes is 156 ticks, 20,032.05 Sps.
void TestDemoProgram::intanDemoStreamsAtTheRateSet()
{
    QFETCH(int, electrodes);
    QFETCH(int, row);
    QFETCH(int, rate);
    const qint64 ticks = 25000000LL / (qint64(rate) * electrodes);
    const double streamed = 25000000.0 / double(ticks * electrodes);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showWindow(window));
    DAReruzozView* view = nullptr;
    const auto console = launchConsole<DAReruzozController>(window, QStringLiteral("Electrophysiology Console"), &view);
    QVERIFY(console);
    QSharedPointer<IntanSettings> intan;
    {
        IntanSettingsWidget form(1, console->globalSettings().intan());
        chooseIntanElectrodes(form, electrodes);
        auto* rates = form.findChild<QComboBox*>(QStringLiteral("cb_acquisition_rate"));
        QVERIFY(rates);
        rates->setCurrentIndex(row);
        auto* streamedLabel = form.findChild<QLabel*>(QStringLiteral("lb_streamedRate"));
        QVERIFY2(streamedLabel, "the page says no streamed rate");
        const QString said = streamedLabel->text();
        const QString expected = QLocale(QLocale::English).toString(streamed, 'f', 2);
        QVERIFY2(said.contains(expected), qPrintable(QStringLiteral("the page says \"%1\", the box streams %2 Sps")
                                                        .arg(said, expected)));
        form.updateSettingsFromView();
        intan = qSharedPointerDynamicCast<IntanSettings>(form.getSettings());
    }
    QVERIFY(intan && intan->isValid());
    QCOMPARE(int(console->globalSettings().intan()->getAcquisitionRate()), rate);
    intan->setNeedToAddView(true);
    emit view->sendNewSignalSettingsToDevices(intan);
    const QString file = recordConsole(view, console.data(), view->form().tb_record, view->form().tb_live, dir.path(),
                                       QStringLiteral("intan"), 2000);
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(", ")));
    const hid_t h = raw::open(file);
    QVERIFY(h >= 0);
    const QVector<int> stated = recordedRates(h, "sampleRate");
    QString axis;
    for (const QString& path : timeAxesOf(h))
        if (path.contains(QStringLiteral("HDMI")) || path.contains(QStringLiteral("Intan")))
            axis = path;
    QVERIFY2(!axis.isEmpty(), qPrintable(timeAxesOf(h).join(", ")));
    const QVector<double> time = raw::doubles(h, axis);
    const QString e1 = datasetEndingWith(h, QStringLiteral("/E1"));
    const int samples = e1.isEmpty() ? -1 : raw::doubles(h, e1).size();
    const double fileRate = raw::doubleAttribute(h, QStringLiteral("/Traces/HDMI"), QStringLiteral("Sampling rate (Hz)"));
    H5Fclose(h);
    // The settings record keeps the rate chosen, which configurations load back into the page.
    QVERIFY2(stated.contains(rate), qPrintable(QStringLiteral("%1 stated").arg(stated.value(0))));
    QCOMPARE(samples, time.size());
    QVERIFY2(std::abs(fileRate - streamed) < 1e-6 * streamed,
             qPrintable(QStringLiteral("the file says %1 Hz, the box streams %2 Hz").arg(fileRate, 0, 'f', 4).arg(streamed, 0, 'f', 4)));
    // The time axis follows the box's clock, at the rate the file says: a reader counting
    // samples at that rate keeps to the box's time (within 0.02 %, a tenth of the 20 kSps gap).
    const double step = meanStep(time);
    QVERIFY2(time.size() > rate, qPrintable(QString::number(time.size())));
    QVERIFY2(std::abs(step * fileRate - 1.0) < 2e-4,
             qPrintable(QStringLiteral("step %1 s at %2 Hz").arg(step, 0, 'g', 9).arg(fileRate, 0, 'f', 4)));
    QVERIFY2(evenlySpaced(time, step, 0.05), qPrintable(axis));
}

void TestDemoProgram::twoConsolesRecordAtTheirOwnRates_data()
{
    QTest::addColumn<QString>("firstRate");
    QTest::addColumn<QString>("secondRate");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("1.0 and 12.0 kSps") << "1.0 kSps *C" << "12.0 kSps *C" << 1008 << 12166;
    QTest::newRow("2.5 and 6.0 kSps") << "2.5 kSps *C" << "6.0 kSps *C" << 2534 << 6041;
    QTest::newRow("6.0 and 2.5 kSps") << "6.0 kSps *C" << "2.5 kSps *C" << 6041 << 2534;
}

// Two demo photometry consoles, each with its analog input 1 added through its own Add Channel
// dialog at a rate of its own (the second set after the first), record at once under Run ->
// Start All: each file's time axis steps at its own console's rate and its settings record
// states that rate (raw HDF5 read-back), and the photometry analyzer reads the same spacing. Closing the second console's last input dock puts its
// rate back to the default and leaves the first console's as set.
void TestDemoProgram::twoConsolesRecordAtTheirOwnRates()
{
    QFETCH(QString, firstRate);
    QFETCH(QString, secondRate);
    QFETCH(int, first);
    QFETCH(int, second);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showWindow(window));
    VORuzurozView* firstView = nullptr;
    const auto firstConsole =
        launchConsole<VORuzurozController>(window, QStringLiteral("Fiber Photometry Console"), &firstView);
    QVERIFY(firstConsole);
    const auto secondConsole = launchAnotherPhotometryConsole(window, firstConsole);
    QVERIFY(secondConsole);
    auto* secondView = qobject_cast<VORuzurozView*>(secondConsole->getConsoleView().data());
    QVERIFY(secondView);

    struct Recorded
    {
        QSharedPointer<VORuzurozController> console;
        VORuzurozView* view;
        QString name;
        int rate;
    };
    const QList<Recorded> consoles{{firstConsole, firstView, QStringLiteral("first"), first},
                                   {secondConsole, secondView, QStringLiteral("second"), second}};
    tabsOf(window)->setCurrentWidget(firstView);
    QVERIFY(addInputAtRate(firstView, firstRate));
    tabsOf(window)->setCurrentWidget(secondView);
    QVERIFY(addInputAtRate(secondView, secondRate));
    for (const Recorded& c : consoles) {
        QVERIFY2(c.console->getModel()->getAnalogInDevice()->getValidSettings().size() == 1, qPrintable(c.name));
        setRecordingTarget(c.view, dir.path(), c.name);
    }

    window.findChild<QAction*>(QStringLiteral("actionStart_All_2"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(firstConsole->isRecording() && secondConsole->isRecording(), 10000);
    QTest::qWait(2500);
    window.findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!firstConsole->hasRecordingInProgress() && !secondConsole->hasRecordingInProgress(),
                             60000);

    for (const Recorded& c : consoles) {
        const QString file = dir.filePath(c.name + QStringLiteral("_0000.orvex"));
        QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(", ")));
        const hid_t h = raw::open(file);
        QVERIFY(h >= 0);
        const QVector<int> stated = recordedRates(h, "acquisitionRate");
        QMap<QString, QVector<double>> times;
        for (const QString& axis : timeAxesOf(h))
            times.insert(axis, raw::doubles(h, axis));
        H5Fclose(h);
        QVERIFY2(!stated.isEmpty(), qPrintable(c.name + QStringLiteral(": no settings record states the rate")));
        for (int r : stated)
            QVERIFY2(r == c.rate, qPrintable(QStringLiteral("%1: the record states %2 Sps, its form set %3 Sps")
                                                  .arg(c.name)
                                                  .arg(r)
                                                  .arg(c.rate)));
        QVERIFY2(!times.isEmpty(), qPrintable(c.name));
        for (auto it = times.cbegin(); it != times.cend(); ++it) {
            const double step = meanStep(it.value());
            QVERIFY2(it.value().size() > c.rate, qPrintable(it.key()));
            QVERIFY2(std::abs(step * c.rate - 1.0) < 0.01,
                     qPrintable(QStringLiteral("%1: the samples are %2 ms apart; its form set %3 Sps")
                                    .arg(c.name)
                                    .arg(step * 1000.0, 0, 'f', 5)
                                    .arg(c.rate)));
            QVERIFY2(evenlySpaced(it.value(), 1.0 / c.rate, 0.05), qPrintable(it.key()));
        }
        // The photometry analyzer reads the same spacing from the file.
        tracereading::Traces traces;
        QVector<DataSeries> records;
        QStringList said;
        QVERIFY2(tracereading::photometryDataFile(file, &traces, &records, &said), qPrintable(c.name));
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
        QVERIFY2(!traces.isEmpty(), qPrintable(c.name));
        for (const QVector<QPointF>& trace : qAsConst(traces)) {
            QVERIFY2(trace.size() > c.rate, qPrintable(QStringLiteral("%1: %2 points").arg(c.name).arg(trace.size())));
            const double step = (trace.last().x() - trace.first().x()) / (trace.size() - 1);
            QVERIFY2(std::abs(step * c.rate - 1.0) < 0.01,
                     qPrintable(QStringLiteral("%1 in the analyzer: the samples are %2 ms apart; its form set %3 Sps")
                                    .arg(c.name)
                                    .arg(step * 1000.0, 0, 'f', 5)
                                    .arg(c.rate)));
        }
    }

    // The second console's last input goes as its dock is closed; the first keeps its rate.
    AInChannelWidget* secondDock = nullptr;
    for (const auto& widget : secondView->getChannelWidgets())
        if (auto* dock = qobject_cast<AInChannelWidget*>(widget.data()))
            secondDock = dock;
    QVERIFY(secondDock);
    secondDock->close();
    QTRY_VERIFY(secondConsole->getModel()->getAnalogInDevice()->getValidSettings().isEmpty());
    QCOMPARE(int(secondConsole->globalSettings().analogIn()->getAcquisitionRate()), 12166);
    QCOMPARE(int(firstConsole->globalSettings().analogIn()->getAcquisitionRate()), first);
    QCOMPARE(firstConsole->getModel()->getAnalogInDevice()->getDataPingPong()->getPointsToKeep(), 60 * first);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

// Two demo consoles at once: each box its own noise, so their traces differ.
void TestDemoProgram::demoBoxesDrawTheirOwnNoise()
{
    QList<QByteArray> packets[2];
    // The boxes stream from their own threads: their frames come here by queued calls, which
    // end with this receiver, before the lists they fill.
    QObject receiver;
    DemoUsbCommunicator first(DemoUsbCommunicator::Box::Photometry);
    DemoUsbCommunicator second(DemoUsbCommunicator::Box::Photometry);
    DemoUsbCommunicator* boxes[] = {&first, &second};
    for (int b = 0; b < 2; ++b) {
        connect(boxes[b], &UsbCommunicator::newStreamDataReceived, &receiver,
                [&packets, b](const UsbCommFrame& frame, quint8) {
                    // The sample words of every packet, in the order the box sent them.
                    for (int p = 0; p < frame.packetCount; ++p)
                        packets[b] << QByteArray(
                            reinterpret_cast<const char*>(frame.data) + p * UsbCommFrame::PACKET_SIZE + 8, 32);
                });
        boxes[b]->connectDevice();
        boxes[b]->setUsbBuff({DemoUsbCommunicator::START_PHOTOMETRY, DemoUsbCommunicator::STREAM_ANALOG_IN});
    }
    QTRY_VERIFY_WITH_TIMEOUT(packets[0].size() > 20 && packets[1].size() > 20, 5000);
    int same = 0;
    for (int i = 0; i < 20; ++i)
        same += packets[0].at(i) == packets[1].at(i) ? 1 : 0;
    QVERIFY2(same < 20, "two demo boxes gave the same samples");
}

void TestDemoProgram::demoStreamsThroughAGuiStall_data()
{
    QTest::addColumn<bool>("electrophysiology");
    QTest::newRow("photometry console, analog input") << false;
    QTest::newRow("electrophysiology console, Intan, headstage and analog input") << true;
}

// A demo box streams on its own thread, as a box on the bus streams whatever the GUI does: a
// recording across a 1.5 s block of the GUI thread holds every sample the box took, every time
// axis evenly spaced through the block and as long as the recording.
// The Record click itself does not wait out the box's 5 ms after each of its start commands
// (dozens with the Intan headstage: a quarter of a second and more of the GUI thread, three
// times that for three consoles started together): when it returns, the communicator still
// holds commands back, and they reach the box in order (the file has every stream).
void TestDemoProgram::demoStreamsThroughAGuiStall()
{
    QFETCH(bool, electrophysiology);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showWindow(window));
    AbstractConsoleView* view = nullptr;
    QSharedPointer<AbstractConsole> console;
    QToolButton* record = nullptr;
    QToolButton* live = nullptr;
    if (electrophysiology) {
        DAReruzozView* ephysView = nullptr;
        const auto ephys = launchConsole<DAReruzozController>(window, QStringLiteral("Electrophysiology Console"), &ephysView);
        QVERIFY(ephys);
        emit ephysView->sendNewSignalSettingsToDevices(analogIn(0));
        const auto intan = sixteenIntanElectrodes();
        intan->setNeedToAddView(true);
        emit ephysView->sendNewSignalSettingsToDevices(intan);
        emit ephysView->sendNewSignalSettingsToDevices(demolauncher::headstage());
        QVERIFY(demolauncher::pairHeadstages(ephysView));
        view = ephysView;
        console = ephys;
        record = ephysView->form().tb_record;
        live = ephysView->form().tb_live;
    } else {
        VORuzurozView* photometryView = nullptr;
        const auto photometry =
            launchConsole<VORuzurozController>(window, QStringLiteral("Fiber Photometry Console"), &photometryView);
        QVERIFY(photometry);
        emit photometryView->sendNewSignalSettingsToDevices(analogIn(0));
        view = photometryView;
        console = photometry;
        record = photometryView->form().tb_record;
        live = photometryView->form().tb_live;
    }
    QSharedPointer<UsbCommunicator> communicator;
    for (const auto& device : window.hardwareServer()->getDeviceControllers())
        if (auto* box = qobject_cast<OptogenDeviceController*>(device.data()))
            if (box->getChannelControllers().contains(console))
                communicator = box->getCommunicator();
    QVERIFY(communicator);
    int heldAfterClick = -1;
    int sentByClick = 0;
    const auto counting = connect(console.data(), &AbstractOptogenChannelController::writeUsbSignal, this,
                                  [&sentByClick] { ++sentByClick; });
    // Runs when the click's own work is done, before any event is processed.
    const auto once = connect(record, &QAbstractButton::clicked, this, [&] {
        if (heldAfterClick < 0)
            heldAfterClick = communicator->heldMessageCount();
    });
    qint64 recordedMs = 0;
    const QString file = recordConsole(view, console.data(), record, live, dir.path(), QStringLiteral("stall"), 1600,
                                       1500, &recordedMs, communicator.data());
    disconnect(once);
    disconnect(counting);
    QVERIFY2(sentByClick > 2, qPrintable(QString::number(sentByClick)));
    QVERIFY2(heldAfterClick > 0, qPrintable(QStringLiteral("%1 commands held after the click, %2 sent in all")
                                                .arg(heldAfterClick)
                                                .arg(sentByClick)));
    QCOMPARE(communicator->heldMessageCount(), 0);
    // The box goes with its tab below, not with this test.
    communicator.reset();
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(", ")));
    const hid_t h = raw::open(file);
    QVERIFY(h >= 0);
    const QStringList axes = timeAxesOf(h);
    QMap<QString, QVector<double>> times;
    for (const QString& axis : axes)
        times.insert(axis, raw::doubles(h, axis));
    H5Fclose(h);
    QCOMPARE(axes.size(), electrophysiology ? 3 : 1);
    for (auto it = times.cbegin(); it != times.cend(); ++it) {
        const QVector<double>& time = it.value();
        QVERIFY2(time.size() > 1000, qPrintable(it.key()));
        const double step = meanStep(time);
        // A step more than a few samples long is samples the box never sent.
        int worst = 1;
        for (int i = 2; i < time.size(); ++i)
            if (std::abs(time.at(i) - time.at(i - 1) - step) > std::abs(time.at(worst) - time.at(worst - 1) - step))
                worst = i;
        QVERIFY2(evenlySpaced(time, step, 0.05),
                 qPrintable(QStringLiteral("%1: step of %2 s after %3 s (mean %4 s)")
                                .arg(it.key())
                                .arg(time.at(worst) - time.at(worst - 1))
                                .arg(time.at(worst - 1) - time.first())
                                .arg(step)));
        // As long as the recording, the stall included (the start and stop take a little).
        const double span = time.last() - time.first();
        QVERIFY2(span > recordedMs / 1000.0 - 0.3,
                 qPrintable(QStringLiteral("%1: %2 s of samples in %3 s of recording")
                                .arg(it.key())
                                .arg(span)
                                .arg(recordedMs / 1000.0)));
    }

    // Closing the console's tab while its box streams ends the box and joins its thread.
    QCOMPARE(threadsNamed(QStringLiteral("demo box")), 1);
    live->click();
    QTRY_VERIFY_WITH_TIMEOUT(console->isStarted(), 5000);
    QTest::qWait(200);
    auto* tabs = tabsOf(window);
    emit tabs->tabCloseRequested(tabShowing(tabs, view));
    QTRY_COMPARE_WITH_TIMEOUT(threadsNamed(QStringLiteral("demo box")), 0, 10000);
}

void TestDemoProgram::electrophysiologyDemoPairsAndStreams()
{
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(showWindow(window));
    const auto console = launchChannel<DAReruzozController>(window, QStringLiteral("Electrophysiology Console"), QStringLiteral("None"));
    QVERIFY(console);
    auto* view = qobject_cast<DAReruzozView*>(console->getConsoleView().data());
    QVERIFY(view);
    auto* tabs = tabsOf(window);
    QTRY_VERIFY_WITH_TIMEOUT(tabShowing(tabs, view) >= 0, 10000);
    tabs->setCurrentIndex(tabShowing(tabs, view));
    QVERIFY(tabs->tabText(tabShowing(tabs, view)).endsWith(QStringLiteral("(Demo)")));

    emit view->sendNewSignalSettingsToDevices(analogIn(0));
    const auto headstage = demolauncher::headstage();
    emit view->sendNewSignalSettingsToDevices(headstage);
    emit view->sendNewSignalSettingsToDevices(demolauncher::intanElectrodes({3, 7}));
    QCOMPARE(view->getChannelWidgets().size(), 3);

    // The pair button: the demo console answers with the headstage's identity.
    TavoChannelWidget* headstageDock = nullptr;
    for (const auto& widget : view->getChannelWidgets())
        if (auto* dock = qobject_cast<TavoChannelWidget*>(widget.data()))
            headstageDock = dock;
    QVERIFY(headstageDock);
    QVERIFY(!headstageDock->isPaired());
    QVERIFY(QMetaObject::invokeMethod(headstageDock, "onPairingButtonClicked"));
    QTRY_VERIFY_WITH_TIMEOUT(headstageDock->isPaired(), 5000);
    QVERIFY(console->isHeadstagePaired(headstage));

    view->form().tb_live->click();
    QVERIFY(console->isStarted());
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).informativeText));
    QElapsedTimer clock;
    clock.start();
    const auto allFed = [&view] {
        for (const auto& widget : view->getChannelWidgets())
            if (pointsOf(widget.data()) == 0)
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allFed(), 2000);
    QVERIFY(clock.elapsed() <= 2000);

    view->form().tb_live->click();
    QVERIFY(!console->isStarted());
    QTRY_VERIFY_WITH_TIMEOUT(view->form().tb_live->isEnabled(), 20000);
}

void TestDemoProgram::lightSourceDemoReportsItsHeads()
{
    ScriptedPrompt prompt;
    MainWindow window;
    const auto driver = launchChannel<LightSourceController>(window, QStringLiteral("Light Sources Driver"), QStringLiteral("None"));
    QVERIFY(driver);
    // The interlock is asked once a head is known, after the tab's controller exists.
    const ReplyLog replies(driver.data());
    // An LED and a laser with the limits the box reports, and the scope inputs of both.
    QTRY_COMPARE_WITH_TIMEOUT(driver->getChannelCount(), 2, 5000);
    const auto channels = driver->getLightChannels();
    QVERIFY(channels.size() >= 2);
    QCOMPARE(channels.at(0)->getGeneralType(), 0);
    QCOMPARE(channels.at(0)->getSettings().maxCurrent, 1000);
    QCOMPARE(channels.at(0)->getSettings().wavelength, 470);
    QCOMPARE(channels.at(1)->getGeneralType(), 1);
    QCOMPARE(channels.at(1)->getSettings().maxCurrent, 300);
    QCOMPARE(channels.at(1)->getSettings().maxPower, 100);
    // The interlock is closed: the box answered the query.
    QTRY_VERIFY_WITH_TIMEOUT(interlockAnswered(replies), 5000);
    QVERIFY(!driver->isInterlockBroken());
    const auto marked = [&window] {
        for (int i = 0; i < tabsOf(window)->count(); ++i)
            if (tabsOf(window)->tabText(i).endsWith(QStringLiteral("(Demo)")))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(marked(), 5000);

    // A scope input, started: the photodetector's samples arrive within 2 s.
    QSharedPointer<LightSourceChannel> scope;
    for (const auto& channel : driver->getLightChannels())
        if (channel->getGeneralType() == 4 && !scope)
            scope = channel;
    QVERIFY(scope);
    auto settings = scope->getSettings();
    settings.mode = nsLightSources::ModeScopeAcquisition;
    // As the scope dock's start button does.
    const auto startStop = [&driver, &settings](bool start) {
        return QMetaObject::invokeMethod(driver.data(), "onStartStopFromChannelViewReceived", Qt::DirectConnection,
                                         Q_ARG(nsLightSources::Settings, settings), Q_ARG(bool, start));
    };
    QVERIFY(startStop(true));
    QTRY_VERIFY_WITH_TIMEOUT(driver->scopeBlockCount() > 5, 2000);
    QVERIFY(startStop(false));
    const int blocks = driver->scopeBlockCount();
    QTest::qWait(200);
    QVERIFY(driver->scopeBlockCount() <= blocks + 1);

    // The scope's points exported to a data file: the file says that a demo device made them.
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("scope.orvex"));
    prompt.queuePath(exported);
    QCPGraphDataContainer points;
    for (int i = 0; i < 100; ++i)
        points.add(QCPGraphData(i * 0.001, std::sin(i * 0.1)));
    QVERIFY(QMetaObject::invokeMethod(driver.data(), "exportData", Qt::DirectConnection,
                                      Q_ARG(QCPGraphDataContainer, points)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(exported), 10000);
    const hid_t h = raw::open(exported);
    QVERIFY(h >= 0);
    QCOMPARE(raw::stringAttribute(h, "/", "Device"), QStringLiteral("Light Source Driver"));
    QCOMPARE(raw::stringAttribute(h, "/", "Demo"), dataFileVocabulary::demoDeviceAttributeText);
    H5Fclose(h);

    // The demo device's tab closes, and the device goes with it.
    auto* tabs = tabsOf(window);
    int tab = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i).endsWith(QStringLiteral("(Demo)")))
            tab = i;
    QVERIFY(tab >= 0);
    emit tabs->tabCloseRequested(tab);
    QTRY_VERIFY_WITH_TIMEOUT(!marked(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!channelOf<LightSourceController>(window), 5000);
}

void TestDemoProgram::pulseGeneratorDemoStreamsItsInputs()
{
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(showWindow(window));
    const auto controller = launchChannel<ZEKAController>(window, QStringLiteral("ZEKA/NQLX"), QStringLiteral("ZEKA-4"));
    QVERIFY(controller);
    QVERIFY(prompt.asked().isEmpty()); // its firmware is no old one
    const auto view = controller->getZEKAView();
    QTRY_VERIFY_WITH_TIMEOUT(tabShowing(tabsOf(window), view.data()) >= 0, 10000);
    QVERIFY(tabsOf(window)->tabText(tabShowing(tabsOf(window), view.data())).endsWith(QStringLiteral("(Demo)")));
    tabsOf(window)->setCurrentWidget(view.data());

    demolauncher::activateInput(*controller);
    QTest::mouseClick(view->ui().tb_startAll, Qt::LeftButton);
    const auto fed = [&controller] {
        for (const auto& model : controller->getModel()->getDataModels())
            if (model->getChannel() == 0 && !model->getDataContainer()->isEmpty())
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(fed(), 2000);
    QTest::mouseClick(view->ui().tb_startAll, Qt::LeftButton);

    // A recording of the inputs to a data file, which says that a demo device made it.
    QTemporaryDir dir;
    demolauncher::setRecordingRate(*controller, 1000);
    QVERIFY(demolauncher::setPulseRecordingTarget(*controller, dir.path(), QStringLiteral("pulses")));
    const QString refused = recordRefusedOnAFullDisk(prompt, view->ui().tb_start_record,
                                                     [&controller] { return !controller->stopped(); });
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
    QVERIFY(controller->recording());
    QTest::qWait(1500);
    QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(controller->getSavingMenu()->getSavingProperties()->fileIndex, 1, 20000);
    const QString file = dir.filePath(QStringLiteral("pulses_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(", ")));
    const hid_t h = raw::open(file);
    QVERIFY(h >= 0);
    QCOMPARE(raw::stringAttribute(h, "/", "Device"), QStringLiteral("ZEKA4"));
    QCOMPARE(raw::stringAttribute(h, "/", "Demo"), dataFileVocabulary::demoDeviceAttributeText);
    H5Fclose(h);
}

void TestDemoProgram::pulseGeneratorDemoSamplesAtTheRateSet_data()
{
    QTest::addColumn<int>("rate");
    for (int rate : {100, 500, 1000, 5000})
        QTest::newRow(qPrintable(QStringLiteral("%1 Hz").arg(rate))) << rate;
}

// The demo pulse generator samples its inputs at the rate its channels' settings carry: the
// recording's time axis steps at that rate and spans the time recorded.
void TestDemoProgram::pulseGeneratorDemoSamplesAtTheRateSet()
{
    QFETCH(int, rate);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showWindow(window));
    const auto controller = launchChannel<ZEKAController>(window, QStringLiteral("ZEKA/NQLX"), QStringLiteral("ZEKA-4"));
    QVERIFY(controller);
    const auto view = controller->getZEKAView();
    QTRY_VERIFY_WITH_TIMEOUT(tabShowing(tabsOf(window), view.data()) >= 0, 10000);
    tabsOf(window)->setCurrentWidget(view.data());
    demolauncher::recordInputAt(*controller, rate);
    QVERIFY(demolauncher::setPulseRecordingTarget(*controller, dir.path(), QStringLiteral("pulses")));
    // The box has taken the rate set (a user records once the form is filled in; the samples
    // it made before went out at the old rate) and counted for a while when the recording starts.
    DemoUsbCommunicator* box = nullptr;
    for (const auto& device : window.hardwareServer()->getDeviceControllers())
        if (auto* pulses = qobject_cast<ZEKADeviceController*>(device.data()))
            if (pulses->getChannelController() == controller)
                box = qobject_cast<DemoUsbCommunicator*>(pulses->getCommunicator().data());
    QVERIFY(box);
    QTRY_COMPARE_WITH_TIMEOUT(box->pulseInputRate(), double(rate), 10000);
    QTest::qWait(500);
    QElapsedTimer clock;
    QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
    clock.start();
    QVERIFY(controller->recording());
    QTest::qWait(2000);
    QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
    const double recorded = clock.elapsed() / 1000.0;
    QTRY_COMPARE_WITH_TIMEOUT(controller->getSavingMenu()->getSavingProperties()->fileIndex, 1, 20000);
    const QString file = dir.filePath(QStringLiteral("pulses_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(", ")));
    const hid_t h = raw::open(file);
    QVERIFY(h >= 0);
    const QVector<double> time = raw::doubles(h, QStringLiteral("/Data/Time(s)/Time(s)"));
    H5Fclose(h);
    QVERIFY2(time.size() > 10, qPrintable(QString::number(time.size())));
    // The time axis starts at 0 with the recording, as the consoles' do.
    QVERIFY2(std::abs(time.first()) < 0.5 / rate, qPrintable(QString::number(time.first())));
    const double step = meanStep(time);
    QVERIFY2(std::abs(step * rate - 1.0) < 0.01, qPrintable(QStringLiteral("step %1 s at %2 Hz").arg(step).arg(rate)));
    // The samples span the time recorded (the box's counter runs at the rate set; a counter at
    // another rate would stretch or squeeze them by the ratio of the rates).
    const double span = time.last() - time.first();
    QVERIFY2(span > 0.5 * recorded && span < 2.0 * recorded,
             qPrintable(QStringLiteral("%1 s of samples in %2 s at %3 Hz").arg(span).arg(recorded).arg(rate)));
}

using instruments::DemoCamera;

// The behaviour camera of demo mode in a shown main window, with the test's folder and prompt.
struct CameraDemo
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    MainWindow window;
    DemoCamera camera;
    QString why;

    // False with a reason in `why`.
    bool open()
    {
        if (!showWindow(window)) {
            why = QStringLiteral("the window did not show");
            return false;
        }
        return instruments::openDemoCamera(window, &camera, &why);
    }
};

// The behaviour camera of demo mode: a synthetic camera that the tab runs like any camera, whose
// recording FFmpeg reads back.
void TestDemoProgram::cameraDemoRecordsAVideo()
{
    CameraDemo demo;
    QVERIFY2(demo.open(), qPrintable(demo.why));
    const auto& [tab, device, view] = demo.camera;
    QVERIFY(device->getCamera()->isOpen());
    auto* tabs = tabsOf(demo.window);
    QVERIFY(tabs->tabText(tabs->indexOf(view)).endsWith(QStringLiteral("(Demo)")));
    tabs->setCurrentWidget(view);

    QSignalSpy frames(device->getCamera().data(), &Camera::frameReadyWithNumber);
    auto* live = view->findChild<QToolButton*>(QStringLiteral("tb_live"));
    auto* record = view->findChild<QToolButton*>(QStringLiteral("tb_record"));
    QVERIFY(live && record);
    QSignalSpy images(device->getCamera().data(), &Camera::imageReady);
    live->click();
    QVERIFY(device->getCamera()->isRunning());
    QTRY_VERIFY2_WITH_TIMEOUT(frames.size() + images.size() >= 5, qPrintable(QString("%1 %2").arg(frames.size()).arg(images.size())), 2000);
    live->click();

    instruments::setVideoTarget(view, demo.dir.path(), QStringLiteral("demo_"));
    const QString refused = recordRefusedOnAFullDisk(demo.prompt, record, [t = tab] { return t->isRecording(); });
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QSignalSpy status(tab.data(), &AbstractChannelController::statusChanged);
    record->click();
    QTRY_VERIFY(tab->isRecording());
    QVERIFY(device->getCamera()->isRunning());
    QTest::qWait(2000);
    record->click();
    QVERIFY(!tab->isRecording());
    const QString file = demo.dir.filePath(QStringLiteral("demo_0000.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 10000);
    const auto saved = [&status] {
        for (const auto& args : status)
            if (args.first().toString().startsWith(QStringLiteral("Recording saved")))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(saved(), 10000);
    const VideoReadBack video = readVideo(file);
    QVERIFY2(video.packets >= 15, qPrintable(QString::number(video.packets)));
    // The video says that a demo device made it.
    QCOMPARE(video.comment, dataFileVocabulary::demoDeviceAttributeText);
}

// The consoles' savers share one thread; the video writer does not wait behind them. That
// thread is held for 4 s (as a console's saver writing a large block on a loaded machine) while
// the demo camera records at 30 frames/s, longer than the writer's queue holds (3 s): every frame
// the camera made while recording is still in the video, as FFmpeg reads it back, and none was
// dropped.
void TestDemoProgram::cameraDemoKeepsEveryFrameWhileTheSaversAreBusy()
{
    CameraDemo demo;
    QVERIFY2(demo.open(), qPrintable(demo.why));
    const auto& [tab, device, view] = demo.camera;
    const auto synthetic = DShowLib::Synthetic::registeredCamera(device->getCamera()->deviceName());
    QVERIFY(synthetic);
    instruments::setVideoTarget(view, demo.dir.path(), QStringLiteral("busy_"));
    QCOMPARE(view->getCodecParameters().fps, 30.0);
    auto* record = view->findChild<QToolButton*>(QStringLiteral("tb_record"));
    QVERIFY(record);
    QSignalSpy status(tab.data(), &AbstractChannelController::statusChanged);

    record->click();
    QTRY_VERIFY(tab->isRecording() && tab->recordingQueue());
    const VideoFrameQueuePointer queue = tab->recordingQueue();
    const std::uint64_t deliveredBefore = synthetic->framesDelivered();
    auto* blocker = new QObject;
    blocker->moveToThread(demo.window.savingThread().data());
    QMetaObject::invokeMethod(blocker, handOver::posted([] { QThread::msleep(4000); }), Qt::QueuedConnection);
    QTest::qWait(5000);
    record->click();
    QVERIFY(!tab->isRecording());
    const std::uint64_t delivered = synthetic->framesDelivered() - deliveredBefore;
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(status.cbegin(), status.cend(),
                                         [](const QList<QVariant>& args) {
                                             return args.first().toString().startsWith(QStringLiteral("Recording saved"));
                                         }),
                             20000);
    blocker->deleteLater();

    const VideoReadBack video = readVideo(demo.dir.filePath(QStringLiteral("busy_0000.mp4")));
    const QString counts = QStringLiteral("%1 frames in the video, %2 delivered by the camera while recording, %3 queued, "
                                          "%4 dropped")
                               .arg(video.packets)
                               .arg(delivered)
                               .arg(queue->pushed())
                               .arg(queue->dropped());
    qInfo("%s", qPrintable(counts));
    QVERIFY2(queue->dropped() == 0, qPrintable(counts));
    QVERIFY2(video.packets == queue->pushed(), qPrintable(counts));
    // A frame either side of the clicks may fall outside the recording.
    QVERIFY2(video.packets >= qint64(delivered) - 2 && delivered >= 120, qPrintable(counts));
    for (const auto& asked : demo.prompt.asked())
        QVERIFY2(asked.title != QStringLiteral("Frames not recorded"), qPrintable(asked.text));
}

// The camera-photometry driver of demo mode finds its synthetic photometry camera without any
// setting, shows its frames, and records them: the TIFF stack of its video tab reads back
// through libtiff with a page per frame.
void TestDemoProgram::photometryCameraDemoRecordsAStack()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    MainWindow window;
    QVERIFY(showWindow(window));
    const auto tab = launchChannel<CmosRyzController>(window, QStringLiteral("ZEKA/NQLX"), QStringLiteral("NQL"));
    QVERIFY(tab);
    QTRY_VERIFY_WITH_TIMEOUT(!tab->getCameraServer()->getCameraSerials().isEmpty(), 5000);
    const QStringList serials = tab->getCameraServer()->getCameraSerials();
    QCOMPARE(serials.size(), 1);
    CmosRyzView* view = tab->getViewObject();
    QTRY_VERIFY_WITH_TIMEOUT(tabShowing(tabsOf(window), view) >= 0, 10000);
    QVERIFY(tabsOf(window)->tabText(tabShowing(tabsOf(window), view)).endsWith(QStringLiteral("(Demo)")));
    tabsOf(window)->setCurrentWidget(view);

    // One excitation on the demo camera, as the configuration dialog applies it.
    QSharedPointer<CmosRyzSettings> settings(new CmosRyzSettings(1, 1, 1));
    settings->setFormat(QStringLiteral("Y16 (640x640)"));
    settings->setSamplingRate(20);
    settings->setBinFactor(2);
    settings->setCameraSerials(serials);
    emit view->newCmosSettings(settings, true);
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text));
    QTRY_VERIFY_WITH_TIMEOUT(!tab->getDataFeeds().isEmpty(), 5000);
    // The short run that follows a configuration ends, and the camera is reset for the next start.
    QTest::qWait(1000);
    const QSharedPointer<Camera> camera = tab->getCameraServer()->getCamera(serials.first());
    QVERIFY(camera);

    // The video tab's frames too, as the saving menu's "video" box asks.
    view->getSavingProperties()->folder = dir.path();
    view->getSavingProperties()->saveVideo = true;
    QSignalSpy frames(camera.data(), &Camera::frameReadyWithNumber);
    const QString refused = recordRefusedOnAFullDisk(prompt, view->findChild<QAbstractButton*>(QStringLiteral("tb_startRecord")),
                                                     [&tab] { return tab->isRecordingOn(); });
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    view->toggleRecording(true);
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 5, 2000);
    QTest::qWait(2000);
    view->toggleRecording(false);
    QTRY_COMPARE_WITH_TIMEOUT(tab->getSavingManager()->finishedRecordings(), 1, 30000);

    QStringList stacks;
    QDirIterator it(dir.path(), {QStringLiteral("*.tif")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        stacks << it.next();
    QVERIFY2(stacks.size() == 1, qPrintable(QDir(dir.path()).entryList().join(", ")));
    const imagefiles::TiffStack stack = imagefiles::readTiffStack(stacks.first());
    QVERIFY2(stack.pages >= 10, qPrintable(QStringLiteral("%1 pages, %2 frames").arg(stack.pages).arg(frames.size())));
    QCOMPARE(stack.bitsPerSample, quint16(16));
    QVERIFY(stack.width > 0 && stack.height > 0);
    // The stack says that a demo device made it.
    QCOMPARE(stack.make, dataFileVocabulary::demoDeviceAttributeText);

    // The image analyzer reads it on the recording's time axis: a page's "Timestamp" is empty
    // and its system timestamp holds its time in seconds, so a region's trace and its export
    // run on those seconds, page by page as libtiff reads them.
    QCOMPARE(stack.systemTimes.size(), stack.pages);
    ImageProcessor analyzer;
    QSignalSpy loaded(&analyzer, &ImageProcessor::finishedLoading);
    QSignalSpy skipped(&analyzer, &ImageProcessor::pagesSkipped);
    analyzer.loadImages(stacks.first());
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(skipped.size(), 0);
    const QList<Image> pages = loaded.first().at(0).value<QList<Image>>();
    QCOMPARE(pages.size(), stack.pages);
    Contour area;
    area.setFromRect(QRect(0, 0, 8, 8));
    QScopedPointer<RoiItem> region(analyzer.createSingleRoiItem(area, 0, pages));
    QVERIFY(region->timeValid());
    const QString traces = dir.filePath(QStringLiteral("traces.csv"));
    analyzer.exportTraces({region.data()}, traces);
    QFile csv(traces);
    QVERIFY(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), stack.pages + 2);
    QCOMPARE(lines.first(), QStringLiteral("Time(s),ROI #0"));
    for (int i = 0; i < stack.pages; ++i) {
        bool ok = false;
        const double page = stack.systemTimes.at(i).toDouble(&ok);
        QVERIFY2(ok, qPrintable(stack.systemTimes.at(i)));
        const double exported = lines.at(i + 2).section(QLatin1Char(','), 0, 0).toDouble();
        QVERIFY2(std::abs(exported - page) <= 1e-6,
                 qPrintable(QStringLiteral("page %1: %2 exported, %3 on the page").arg(i + 1).arg(exported).arg(page)));
    }
    // Seconds of a 20 frames/s acquisition, not frame numbers.
    QVERIFY2(region->data().at(0).last() - region->data().at(0).first() < stack.pages * 0.2,
             qPrintable(lines.join(QLatin1Char('|'))));
}

// Regions the tab saved, loaded under Regions in a new tab before an acquisition is configured:
// the tab says why none can be loaded; once one is configured, they come back on its video.
void TestDemoProgram::photometryRegionLoadNeedsAnAcquisition()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("regions.csv"));
    const auto loadButton = [](CmosRyzController& tab) {
        return tab.getViewObject()->findChild<QToolButton*>(QStringLiteral("tb_loadRoi"));
    };
    {
        MainWindow window;
        QVERIFY(showWindow(window));
        const auto tab = launchPhotometryCameraDemo(window);
        QVERIFY(tab);
        QVERIFY(applyPhotometryCameraSetUp(*tab));
        OpenCvGraphicsWidget* image = tab->getViewObject()->getChannelWidget()->getVideoViews().value(0);
        QVERIFY(image);
        Contour region;
        region.setFromRect(QRect(20, 20, 40, 40));
        image->addRoi(region);
        emit image->roiSet(region);
        prompt.queuePath(file);
        tab->getViewObject()->findChild<QToolButton*>(QStringLiteral("tb_saveRoi"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 5000);
    }
    QVERIFY(prompt.asked().size() == 1 && prompt.asked().first().kind == QStringLiteral("save"));
    prompt.clear();

    MainWindow window;
    QVERIFY(showWindow(window));
    const auto tab = launchPhotometryCameraDemo(window);
    QVERIFY(tab);
    CmosRyzChannelWidget* pane = tab->getViewObject()->getChannelWidget();
    QToolButton* load = loadButton(*tab);
    QVERIFY(load && load->isEnabled());
    prompt.queuePath(file);
    load->click();
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 5000);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Load Roi File"));
    QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("none is configured yet")),
             qPrintable(prompt.asked().last().text));
    QCOMPARE(pane->getRoiPlots().size(), 0);

    prompt.clear();
    QVERIFY(applyPhotometryCameraSetUp(*tab));
    prompt.queuePath(file);
    load->click();
    QTRY_COMPARE_WITH_TIMEOUT(pane->getRoiPlots().size(), 1, 5000);
    QCOMPARE(pane->getRoiNames(), QStringList{QStringLiteral("ROI 0")});
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

// An hour of 60 packages a second with seven regions, handed to the demo tab as its frame feed
// hands them (compressed in time): the time strip under the region graphs stays within their
// bound, the event tags stay on their own times, and the strip is emptied with the region graphs
// when Live starts and when the regions are cleared.
void TestDemoProgram::photometryStripStaysBoundedOverAnHour()
{
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(showWindow(window));
    const auto tab = launchPhotometryCameraDemo(window);
    QVERIFY(tab);
    CmosRyzView* view = tab->getViewObject();
    QVERIFY(applyPhotometryCameraSetUp(*tab));
    CmosRyzChannelWidget* pane = view->getChannelWidget();
    OpenCvGraphicsWidget* image = pane->getVideoViews().value(0);
    QVERIFY(image);
    constexpr int regions = 7;
    for (int i = 0; i < regions; ++i) {
        Contour region;
        region.setFromRect(QRect(10 + 40 * i, 10, 20, 20));
        image->addRoi(region);
        emit image->roiSet(region);
    }
    QCOMPARE(pane->getRoiPlots().size(), regions);
    QTest::mouseClick(pane->findChild<QToolButton*>(QStringLiteral("tb_hideVideo")), Qt::LeftButton);
    DataFeed* feed = tab->getDataFeeds().first().data();
    QCPGraph* strip = pane->getTimeAxisPlot()->graph(0);
    const QList<double> tagTimes{10.0, 1800.0};
    const auto feedFor = [&](int packages) {
        for (int n = 0; n < packages; ++n) {
            const double time = n / 60.0;
            QSharedPointer<CmosRyzData> data(new CmosRyzData());
            data->setTimestamp(time);
            data->setVideoIndex(0);
            for (int i = 0; i < regions; ++i) {
                data->addRoiValue(1000 + i);
                data->addRoiIndex(i);
            }
            emit feed->dataPackageReady(data);
            if (tagTimes.contains(time))
                emit pane->findChild<QShortcut*>(time < 100 ? QStringLiteral("F1") : QStringLiteral("F2"))->activated();
        }
    };
    feedFor(60 * 3600);
    int largestRegionGraph = 0;
    for (RoiPlot* plot : pane->getRoiPlots())
        largestRegionGraph = std::max(largestRegionGraph, plot->graph(0)->dataCount());
    const QString counts = QStringLiteral("%1 strip points after an hour, largest region graph %2")
                               .arg(strip->dataCount())
                               .arg(largestRegionGraph);
    qInfo("%s", qPrintable(counts));
    QVERIFY2(largestRegionGraph <= 100000 && strip->dataCount() <= 100000 + 2 * tagTimes.size(), qPrintable(counts));
    QCOMPARE(pane->getTags().size(), tagTimes.size());
    for (int i = 0; i < tagTimes.size(); ++i) {
        const auto tag = pane->getTags().at(i);
        tag->updatePosition();
        QCOMPARE(tag->getTime(), tagTimes.at(i));
        QCOMPARE(tag->position->key(), tagTimes.at(i));
    }

    // Live empties the region graphs, and the strip with them.
    auto* live = view->findChild<QToolButton*>(QStringLiteral("tb_startAll"));
    live->click();
    QCOMPARE(strip->dataCount(), 0);
    QCOMPARE(pane->getRoiPlots().first()->graph(0)->dataCount(), 0);
    if (live->isChecked())
        live->click();
    feedFor(600);
    QVERIFY(strip->dataCount() > 0);
    view->findChild<QToolButton*>(QStringLiteral("tb_clearRoi"))->click();
    QCOMPARE(strip->dataCount(), 0);
}

void TestDemoProgram::photometryCameraDemoCyclesWithTheSetUp_data()
{
    QTest::addColumn<int>("excitations");
    QTest::addColumn<int>("cycles");
    QTest::newRow("1 CAM - 1 EXC") << 1 << 1;
    QTest::newRow("1 CAM - 2 EXC / 2 Cycles") << 2 << 2;
    QTest::newRow("1 CAM - 3 EXC / 3 Cycles") << 3 << 3;
}

// The demo photometry camera, which no box triggers, shows the cycle of the set-up applied: its
// frames repeat their brightness every `cycles` frames and differ from one frame of the cycle to
// the next.
void TestDemoProgram::photometryCameraDemoCyclesWithTheSetUp()
{
    QFETCH(int, excitations);
    QFETCH(int, cycles);
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(showWindow(window));
    const auto tab = launchPhotometryCameraDemo(window);
    QVERIFY(tab);
    const QSharedPointer<Camera> camera =
        tab->getCameraServer()->getCamera(tab->getCameraServer()->getCameraSerials().first());
    QVERIFY(camera);
    QVERIFY(applyPhotometryCameraSetUp(*tab, excitations, cycles));
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text));

    // Each frame's mean brightness by its device frame number, as the tab receives them.
    QMap<qulonglong, double> brightness;
    QObject receiver;
    connect(camera.data(), &Camera::frameReadyWithNumber, &receiver,
            [&brightness](cv::Mat frame, ulong number, qulonglong, bool) {
                if (!frame.empty())
                    brightness.insert(number, cv::mean(frame)[0]);
            });
    QTRY_VERIFY_WITH_TIMEOUT(brightness.size() >= 90, 20000);
    // For each lag, the median relative change between frames that many numbers apart.
    const auto medianChange = [&brightness](int lag) {
        std::vector<double> changes;
        for (auto it = brightness.cbegin(); it != brightness.cend(); ++it) {
            const auto before = brightness.constFind(it.key() - qulonglong(lag));
            if (before != brightness.cend() && it.value() > 0)
                changes.push_back(std::abs(it.value() - before.value()) / it.value());
        }
        if (changes.empty())
            return -1.0;
        std::nth_element(changes.begin(), changes.begin() + changes.size() / 2, changes.end());
        return changes.at(changes.size() / 2);
    };
    QStringList said;
    for (int lag = 1; lag <= 3; ++lag)
        said << QStringLiteral("lag %1: %2").arg(lag).arg(medianChange(lag), 0, 'f', 3);
    qInfo("%d frames; median change %s", int(brightness.size()), qPrintable(said.join(QStringLiteral(", "))));
    const double atCycle = medianChange(cycles);
    QVERIFY2(atCycle >= 0 && atCycle < 0.05, qPrintable(said.join(QStringLiteral(", "))));
    for (int lag = 1; lag < cycles; ++lag)
        QVERIFY2(medianChange(lag) > 0.08, qPrintable(said.join(QStringLiteral(", "))));
}

// With ORVEX_SCREENSHOT_DIR set (run under Xvfb at 1366x768): the first minutes as a newcomer
// meets them, each screen saved from the screen itself.
void TestDemoProgram::firstMinutesScreenshots()
{
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    const auto shot = [&folder](const QString& name) {
        QTest::qWait(400);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + ".png")));
    };
    QTemporaryDir dir;
    MainWindow window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(1500);
    shot(QStringLiteral("01-start"));
    {
        // Help → User Manual where no guide is installed beside the test program: the message.
        QTimer::singleShot(800, [&shot] {
            shot(QStringLiteral("02-manual-missing"));
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        QFile::remove(MainWindow::userGuidePath());
        window.findChild<QAction*>(QStringLiteral("actionUser_manual"))->trigger();
    }
    ScriptedPrompt prompt;
    auto* demoMenu = window.findChild<QAction*>(QStringLiteral("actionStart_Demo_Mode"))->menu();
    demoMenu->popup(window.mapToGlobal(QPoint(160, 40)));
    shot(QStringLiteral("03-demo-menu"));
    demoMenu->hide();

    VORuzurozView* view = nullptr;
    QVERIFY(launchConsole<VORuzurozController>(window, QStringLiteral("Fiber Photometry Console"), &view));
    tabsOf(window)->setCurrentWidget(view);
    addPhotometryChannels(view);
    view->form().ctrl_tabwidget->setCurrentIndex(0);
    view->form().tb_live->click();
    QTest::qWait(6000);
    shot(QStringLiteral("04-photometry-live"));
    view->form().tb_live->click();
    QTRY_VERIFY_WITH_TIMEOUT(view->form().tb_live->isEnabled(), 20000);
    setRecordingTarget(view, dir.path(), QStringLiteral("demo"));
    view->form().tb_record->click();
    QTest::qWait(4500);
    shot(QStringLiteral("05-photometry-recording"));
    view->form().tb_record->click();
    QTRY_VERIFY_WITH_TIMEOUT(view->form().tb_live->isEnabled(), 60000);
    // What's This on the record button.
    QWhatsThis::showText(view->form().tb_record->mapToGlobal(QPoint(20, 20)), view->form().tb_record->whatsThis(),
                         view->form().tb_record);
    shot(QStringLiteral("06-whatsthis-record"));
    QWhatsThis::hideText();

    DAReruzozView* eView = nullptr;
    const auto eConsole = launchConsole<DAReruzozController>(window, QStringLiteral("Electrophysiology Console"), &eView);
    QVERIFY(eConsole);
    tabsOf(window)->setCurrentWidget(eView);
    eConsole->globalSettings().intan()->setAcquisitionRate(20000);
    emit eView->sendNewSignalSettingsToDevices(demolauncher::intanElectrodes({0, 1, 2, 3, 4, 5, 6, 7}));
    eView->form().ctrl_tabwidget->setCurrentIndex(0);
    eView->form().tb_live->click();
    QTest::qWait(5000);
    shot(QStringLiteral("07-ephys-intan-live"));
    eView->form().tb_live->click();
    QTRY_VERIFY_WITH_TIMEOUT(eView->form().tb_live->isEnabled(), 20000);
}

void TestDemoProgram::everyLauncherKindOpensATab_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("option");
    for (const QString& kind : HardwareInfoDialog::demoKinds())
        for (const QString& option : HardwareInfoDialog::demoOptionsOf(kind))
            QTest::newRow(qPrintable(kind + QLatin1Char('/') + option)) << kind << option;
}

// Every kind and setting the launcher lists opens a demo device with at least one tab.
void TestDemoProgram::everyLauncherKindOpensATab()
{
    QFETCH(QString, kind);
    QFETCH(QString, option);
    ScriptedPrompt prompt;
    MainWindow window;
    window.resize(1366, 768);
    auto* tabs = tabsOf(window);
    const int before = tabs->count();
    launchFromDeviceManager(window, kind, option);
    const auto marked = [tabs, before] {
        for (int i = before; i < tabs->count(); ++i)
            if (tabs->tabText(i).endsWith(QStringLiteral("(Demo)")))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(marked(), 10000);
}

QTEST_MAIN(TestDemoProgram)
#include "test_demoprogram.moc"
