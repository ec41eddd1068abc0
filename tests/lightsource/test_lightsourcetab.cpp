// The light-source tab end to end: the controller on a recording stand-in for the box (every
// command with its send time), its view, the safety status (interlock, Ce:YAG temperature),
// every stop path, configuration save and load, scope points and recordings, timed series.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "lightsource/HDF5LightSourceManager.h"
#include "tests/lightsource/LightSourceRecords.h"
#include "lightsource/LightChannelConfigurationView.h"
#include "lightsource/LightSourceChannelView.h"
#include "lightsource/LightSourcePlot.h"
#include "lightsource/LightSourcePreviewPlot.h"
#include "lightsource/LightSourceSettingWidget.h"
#include "lightsource/LightSourceChannels.h"
#include "lightsource/LightSourceController.h"
#include "lightsource/LightSourceTimeSeries.h"
#include "lightsource/LightSourceView.h"
#include "lightsource/ScopeAsyncSaver.h"
#include "lightsource/ScopeChannelView.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingBacklog.h"
#include "widgets/StopWatchTimer.h"
#include "tests/support/DropFile.h"
#include "tests/support/WindowHelpers.h"
#include "tests/support/ScriptedPrompt.h"
#include "common/HandOver.h"
#include "lightsource/LightSourceTexts.h"

using nsLightSources::ChannelInfo;
using nsLightSources::PulseSettings;
using nsLightSources::Settings;
using Bytes = QVector<quint8>;

namespace {
PulseSettings row(int current, double on, double period)
{
    return pulseRow(0, current, on, period, 1, 1);
}

Bytes reply(std::initializer_list<int> bytes)
{
    Bytes msg(10, 0);
    int i = 0;
    for (int b : bytes)
        msg[i++] = quint8(b);
    return msg;
}

Bytes temperatureReply(int channel, float celsius, int status)
{
    Bytes msg(10, 0);
    msg[0] = 18;
    msg[1] = quint8(channel);
    quint32 bits = 0;
    std::memcpy(&bits, &celsius, sizeof(bits));
    for (int i = 0; i < 4; ++i)
        msg[2 + i] = quint8(bits >> (8 * i));
    msg[8] = quint8(status);
    return msg;
}

// Qt's warnings that a dialog was run again inside its own run.
int recursiveRuns = 0;
void countRecursiveRuns(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("Recursive call")))
        ++recursiveRuns;
}

// A light-source box as the controller sees it: everything written, with its time.
struct Box : QObject
{
    explicit Box(int leds = 2, bool scope = false)
    {
        clock.start();
        controller = new LightSourceController(false, QSharedPointer<LightSourceUSBEncoder>(new LightSourceUSBEncoder));
        connect(controller, &AbstractOptogenChannelController::writeUsbSignal, this, [this](QVector<quint8> msg) {
            sent.append(msg);
            times.append(clock.nsecsElapsed() / 1e6);
        });
        for (int i = 0; i < leds; ++i)
            controller->addChannel(channelInfo(0, i, 1000), leds);
        if (scope)
            controller->addChannel({15, leds + 1, 1, 1, 1, 0}, leds);
        drain();
    }
    ~Box() override { delete controller; }

    // Waits until every queued message has left and none followed within a pacing interval
    // (a timer of the view may queue more while a loaded machine runs it late).
    bool drain()
    {
        QElapsedTimer t;
        t.start();
        while (controller && t.elapsed() < 20000) {
            if (controller->pendingMessages() > 0) {
                QTest::qWait(2);
                continue;
            }
            QTest::qWait(LightSourceController::pacingMs + 1);
            if (controller && controller->pendingMessages() == 0)
                break;
        }
        return controller && controller->pendingMessages() == 0;
    }
    void receive(const Bytes& msg) { controller->handleReceivedMessage(msg.constData(), uchar(msg.size())); }
    void clear()
    {
        sent.clear();
        times.clear();
    }
    LightSourceView* view() { return controller->view(); }

    // Configures channel `index` in `mode` through the tab (as Apply does) and returns its dock.
    AbstractLightSourceDriverChannelView* configure(int index, int mode)
    {
        Settings s = controller->getLightChannels().at(index)->getSettings();
        s.isValid = true;
        s.mode = mode;
        s.current = 100;
        if (mode == nsLightSources::ModeSquareSequence)
            s.pulse = row(100, 50, 100);
        if (mode == nsLightSources::ModeComplexSequence) {
            s.sequences.clear();
            for (int i = 0; i < 8; ++i)
                s.sequences.append(row(100 + i, 10, 20));
        }
        emit controller->sendNewSettingToChannel(s);
        drain();
        for (const auto& dock : view()->channelViews()) {
            if (dock->getChannelIndex() == index && dock->getSettings().generalType != 4)
                return dock.data();
        }
        return nullptr;
    }
    bool sentAfter(int from, const Bytes& msg) const { return sent.mid(from).contains(msg); }
    // What was written, without the view's own Ce:YAG version query ({19, channel}) that it
    // sends half a second after it is built: on a loaded machine that falls anywhere in a test.
    QList<Bytes> commands() const
    {
        QList<Bytes> written;
        for (const auto& msg : sent) {
            if (!(msg.size() == 2 && msg.value(0) == 19))
                written.append(msg);
        }
        return written;
    }

    QElapsedTimer clock;
    LightSourceController* controller = nullptr;
    QList<Bytes> sent;
    QList<double> times;
};

QToolButton* button(LightSourceView* view, const char* name)
{
    return view->findChild<QToolButton*>(QLatin1String(name));
}

// The raw current of every current field written for a channel (commands 5 and 13).
QList<int> rawCurrentsOf(const QList<Bytes>& sent, int channel)
{
    QList<int> raws;
    for (const auto& msg : sent) {
        if (msg.value(1) != channel)
            continue;
        if (msg.value(0) == 5 && msg.size() >= 4)
            raws.append(msg.at(2) | (msg.at(3) << 8));
        if (msg.value(0) == 13 && msg.size() >= 6)
            raws.append(msg.at(4) | (msg.at(5) << 8));
    }
    return raws;
}

// Reply 19 (channel information) with a maximum current.
Bytes channelInfoReply(int channel, int maxCurrent)
{
    return reply({19, channel, 8, 4, 0xD2, 0x01, 30, 0, maxCurrent & 0xFF, maxCurrent >> 8});
}

// The order in which a box reports a channel's limits after its identification.
enum ReplyOrder
{
    InfoThenEeprom,  // 19 (the channel's 1000 mA), then 64 (the head's own 150 mA)
    EepromThenInfo,  // the same, the other way round
    InfoFallsTwice,  // 19 at 1000 mA, then 19 at 600 mA
    InfoRisesTwice,  // 19 at 600 mA, then 19 at 1000 mA
    NewHead,         // 64 for a 150 mA head, then 64 for another head of 1000 mA
    SilentBox,       // nothing after the identification (1800 mA)
    SilentUnreported // nothing, and no limit in the identification either
};

// Reply 64 with an EEPROM value whose first digit is the head type; -1: no EEPROM.
Bytes eepromReply(int type, int maxCurrent)
{
    const qint32 value = type < 0 ? 0 : type * 10000 + 2345;
    Bytes msg = reply({64, 0, type < 0 ? 0 : 1});
    for (int i = 0; i < 4; ++i)
        msg[4 + i] = quint8(quint32(value) >> (8 * i));
    msg[8] = quint8(maxCurrent & 0xFF);
    msg[9] = quint8(maxCurrent >> 8);
    return msg;
}

enum SettingPath
{
    LoadButton,
    DropOnTab,
    DialogApply,
    DockEdit
};
} // namespace
Q_DECLARE_METATYPE(SettingPath)
Q_DECLARE_METATYPE(ReplyOrder)

namespace {
// Writes a configuration file holding one setting, through the program's own manager.
bool saveSettingFile(ScriptedPrompt& prompt, const QString& file, const Settings& settings)
{
    HDF5LightSourceManager manager;
    prompt.queuePath(file);
    return manager.saveConfiguration({settings});
}

// Hands a setting to the tab as a user would: Load (the file), a drop (the file) or a
// dialog's Apply (the setting). A dock edit is the caller's.
void applyThroughTab(Box& box, ScriptedPrompt& prompt, SettingPath path, const QString& file, const Settings& settings)
{
    switch (path) {
    case LoadButton:
        prompt.queuePath(file);
        button(box.view(), "tb_loadConfig")->click();
        break;
    case DropOnTab:
        dropFile(box.view(), file);
        break;
    case DialogApply:
        emit box.view()->sendNewSettingToChannel(settings);
        break;
    case DockEdit:
        break;
    }
}
} // namespace


class TestLightSourceTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registrationGoldenLog();
    void stopAndScopeCommands();
    void complexStartIsPacedWithoutStall();
    void replyTable();
    void duplicateRegistrationSendsNothing();
    void stopPaths_data();
    void stopPaths();
    void startsRefusedWhenUnsafe_data();
    void startsRefusedWhenUnsafe();
    void interlockCloseSwitchesNoLightOn();
    void oneInterlockBoxAndStartAllUndone();
    void temperatureDisplay();
    void routingAndClearKeepsExternal();
    void dropSuffixRules_data();
    void dropSuffixRules();
    void saveAndLoadThroughTheTab();
    void previewsDrawTheCurrent_data();
    void previewsDrawTheCurrent();
    void scopeRateSurvivesSaveAndLoad_data();
    void scopeRateSurvivesSaveAndLoad();
    void loadOnlyUpdatesExistingChannels();
    void scopeAveraging_data();
    void scopeAveraging();
    void recordingThroughTheSaver_data();
    void recordingThroughTheSaver();
    void timedSeriesTiming();
    void timedSeriesRefusesTimeOnZero();
    void configurationDialog();
    void limitsStayTheBoxs_data();
    void limitsStayTheBoxs();
    void modeCommandOnlyWithTheStart_data();
    void modeCommandOnlyWithTheStart();
    void limitIsTheLowestReport_data();
    void limitIsTheLowestReport();
    void runningDockGetsFinishedEntries_data();
    void runningDockGetsFinishedEntries();
    void externalChannelIsArmed();
    void screenshot();

private:
    QTemporaryDir mDir;
};

void TestLightSourceTab::initTestCase()
{
    QVERIFY(mDir.isValid());
    nsLightSources::registerLightSourceMetaTypes();
    ScopeAsyncSaver::registerMetaTypes();
    // The recordings' recovery entries stay with the test's files.
    RecordingRecovery::setRegistryFolder(mDir.filePath(QStringLiteral("register")));
}

void TestLightSourceTab::registrationGoldenLog()
{
    ScriptedPrompt prompt;
    Box box(0);
    box.controller->addChannel(channelInfo(0, 0, 1000), 1);
    QVERIFY(box.drain());
    const QList<Bytes> expected = {{30, 0, 1}, {3, 0, 0, 0}, {20, 0, 0, 2}, {5, 0, 0, 0, 0}, {29, 0}};
    QCOMPARE(box.commands().mid(0, 5), expected);
    for (int i = 1; i < 5; ++i)
        QVERIFY2(box.times.at(i) - box.times.at(i - 1) >= LightSourceController::pacingMs - 0.01,
                 qPrintable(QStringLiteral("message %1 only %2 ms after the one before").arg(i).arg(
                     box.times.at(i) - box.times.at(i - 1))));
    QCOMPARE(box.controller->getTabName(), QStringLiteral("LED Driver"));
    QCOMPARE(box.controller->getChannelCount(), 1);
    // Half a second after the view is built it asks for the Ce:YAG versions, once.
    QTRY_VERIFY_WITH_TIMEOUT(box.sent.contains(Bytes{19, 0}) && box.sent.contains(Bytes{19, 1}), 20000);
    QTest::qWait(600);
    QCOMPARE(box.sent.count(Bytes{19, 0}), 1);
}

void TestLightSourceTab::stopAndScopeCommands()
{
    ScriptedPrompt prompt;
    Box box(2, true);
    auto* dock = box.configure(1, nsLightSources::ModeContinuousWave);
    QVERIFY(dock);
    box.clear();
    dock->startChannel();
    QVERIFY(box.drain());
    QVERIFY(box.controller->isStarted());
    dock->stopChannel();
    QVERIFY(box.drain());
    QCOMPARE(box.commands().last(), (Bytes{16, 1}));
    QVERIFY(!box.controller->isStarted());

    // The scope input: start [6, 0], stop [7, 0].
    Settings scope = box.controller->getLightChannels().last()->getSettings();
    scope.isValid = true;
    scope.generalType = 4;
    scope.mode = nsLightSources::ModeScopeAcquisition;
    scope.samplingRate = 1000;
    emit box.controller->sendNewSettingToChannel(scope);
    ScopeChannelView* scopeDock = nullptr;
    for (const auto& d : box.view()->channelViews())
        scopeDock = scopeDock ? scopeDock : qobject_cast<ScopeChannelView*>(d.data());
    QVERIFY(scopeDock);
    QCOMPARE(int(box.controller->averagingFactor()), 9);
    box.clear();
    scopeDock->startChannel();
    QVERIFY(box.drain());
    QCOMPARE(box.commands(), (QList<Bytes>{{6, 0}}));
    scopeDock->stopChannel();
    QVERIFY(box.drain());
    QCOMPARE(box.commands().last(), (Bytes{7, 0}));
}

void TestLightSourceTab::complexStartIsPacedWithoutStall()
{
    ScriptedPrompt prompt;
    Box box(1);
    auto* dock = box.configure(0, nsLightSources::ModeComplexSequence);
    QVERIFY(dock);
    box.clear();
    // A watchdog on the GUI thread: how many of the sequence's commands had gone out each time it
    // ran. A start that paced the rows by waiting on the GUI thread would let it run only before
    // the first command and after the last; a start paced by the event loop lets it run between
    // them, however the machine schedules the process.
    QList<int> sentWhenTicked;
    QTimer tick;
    tick.setInterval(1);
    connect(&tick, &QTimer::timeout, [&] { sentWhenTicked << box.commands().size(); });
    tick.start();
    dock->startChannel();
    QVERIFY(box.drain());
    tick.stop();
    // The mode command, then the eight rows.
    const QList<Bytes> sequence = box.commands();
    QCOMPARE(sequence.size(), 9);
    QCOMPARE(sequence.first(), (Bytes{3, 0, quint8(nsLightSources::ModeComplexSequence), 0}));
    for (int i = 1; i < 9; ++i)
        QCOMPARE(int(sequence.at(i).at(0)), 13);
    for (int i = 1; i < 9; ++i)
        QVERIFY(box.times.at(i) - box.times.at(i - 1) >= LightSourceController::pacingMs - 0.01);
    const bool ranBetween = std::any_of(sentWhenTicked.cbegin(), sentWhenTicked.cend(),
                                        [](int sent) { return sent > 0 && sent < 9; });
    QVERIFY2(ranBetween, "the GUI thread did not run while the rows were paced out");
}

void TestLightSourceTab::replyTable()
{
    ScriptedPrompt prompt;
    Box box(0);
    box.controller->addChannel(channelInfo(3, 0), 5); // a laser of type 3
    box.controller->addChannel(channelInfo(0, 1), 5);
    box.controller->addChannel(channelInfo(19, 2), 5); // Ce:YAG
    box.controller->addChannel(channelInfo(0, 3), 5);
    QVERIFY(box.drain());
    auto channels = box.controller->getLightChannels();
    QSignalSpy currents(box.controller, &LightSourceController::sendNewCurrentToView);

    // Channel 5 of 4: ignored.
    const auto before = channels.at(1)->getSettings();
    box.receive(reply({4, 5, 0xD0, 0x07, 1}));
    box.receive(reply({19, 5, 0, 0, 1, 2, 3, 4, 5, 6}));
    QCOMPARE(currents.count(), 0);
    QCOMPARE(channels.at(1)->getSettings().maxCurrent, before.maxCurrent);

    // Current D0 07 with low power.
    QSignalSpy raw(channels.at(1).data(), &LightSourceChannel::sendNewCurrentValueToView);
    box.receive(reply({4, 1, 0xD0, 0x07, 1}));
    QCOMPARE(raw.count(), 1);
    QCOMPARE(raw.first().first().value<Settings>().current, channels.at(1)->currentFromRaw(2000));

    // Channel information: no maximum current means the type's full scale (400 for type 3).
    box.receive(reply({19, 0, 0, 0, 0x2C, 0x01, 0x32, 0, 0, 0}));
    QCOMPARE(channels.at(0)->getSettings().maxCurrent, 400);
    QCOMPARE(channels.at(0)->getSettings().wavelength, 300);
    QCOMPARE(channels.at(0)->getSettings().maxPower, 50);

    // EEPROM type: 12345 gives 1; the maximum current only above 10.
    box.receive(reply({64, 3, 1, 0, 0x39, 0x30, 0x00, 0x00, 10, 0}));
    QCOMPARE(int(channels.at(3)->getSettings().eepromLightType), 1);
    const int kept = channels.at(3)->getSettings().maxCurrent;
    QCOMPARE(kept == 10, false);
    box.receive(reply({64, 3, 1, 0, 0x39, 0x30, 0x00, 0x00, 11, 0}));
    QCOMPARE(channels.at(3)->getSettings().maxCurrent, 11);
    box.receive(reply({64, 3, 0, 0, 0x39, 0x30, 0x00, 0x00, 0, 0}));
    QCOMPARE(int(channels.at(3)->getSettings().eepromLightType), 0);

    // Ce:YAG version.
    auto* yag = qobject_cast<YAGChannel*>(channels.at(2).data());
    QVERIFY(yag);
    box.receive(reply({65, 2, 0, 0xF4, 0x01, 4, 2}));
    QCOMPARE(yag->getVersionText(), QStringLiteral("4.2"));
    box.receive(reply({65, 2, 0, 0xF4, 0x01, 0, 2}));
    QCOMPARE(yag->getVersionText(), QString());

    // Replies shorter than their code needs are dropped.
    box.receive(Bytes{19, 0, 0, 0, 0x10});
    QCOMPARE(channels.at(0)->getSettings().wavelength, 300);
    QSignalSpy interlock(box.controller, &LightSourceController::sendInterLockStatusToView);
    box.receive(Bytes{29, 0});
    QCOMPARE(interlock.count(), 0);
}

void TestLightSourceTab::duplicateRegistrationSendsNothing()
{
    ScriptedPrompt prompt;
    Box box(3);
    const QString name = box.controller->getTabName();
    box.clear();
    box.controller->addChannel(channelInfo(3, 2), 3);
    QVERIFY(box.drain());
    QVERIFY(box.sent.isEmpty() || box.sent == (QList<Bytes>{{19, 0}, {19, 1}}));
    QCOMPARE(box.controller->getLightChannels().size(), 3);
    QCOMPARE(box.controller->getTabName(), name);
    box.controller->sendDriverParameter(1, 2520, true);
    QVERIFY(box.sent.isEmpty() || box.sent == (QList<Bytes>{{19, 0}, {19, 1}}));
}

enum StopPath
{
    StopAll,
    DockStop,
    TimedSeriesOff,
    InterlockOpens,
    TooHot,
    TooCold,
    Clear,
    Load,
    Closing,
    BoxGone
};
Q_DECLARE_METATYPE(StopPath)

void TestLightSourceTab::stopPaths_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<StopPath>("path");
    const QList<QPair<const char*, StopPath>> paths = {
        {"Stop All", StopAll}, {"dock stop", DockStop},   {"timed series off", TimedSeriesOff},
        {"interlock", InterlockOpens}, {"status 1", TooHot}, {"status 2", TooCold},
        {"clear", Clear},       {"load", Load},          {"closing", Closing},
        {"box gone", BoxGone}};
    for (int mode : {1, 2, 3, 4, 5}) {
        for (const auto& p : paths)
            QTest::newRow(qPrintable(QStringLiteral("mode %1, %2").arg(mode).arg(QLatin1String(p.first)))) << mode
                                                                                                       << p.second;
    }
    // The microscope's channels: safety stops, closing and its own deactivation.
    for (const auto& p : paths) {
        if (p.second == InterlockOpens || p.second == TooHot || p.second == TooCold || p.second == Closing ||
            p.second == BoxGone || p.second == DockStop)
            QTest::newRow(qPrintable(QStringLiteral("mode 10, %1").arg(QLatin1String(p.first)))) << 10 << p.second;
    }
}

void TestLightSourceTab::stopPaths()
{
    QFETCH(int, mode);
    QFETCH(StopPath, path);
    ScriptedPrompt prompt;
    QScopedPointer<Box> box(new Box(2));
    auto* dock = box->configure(0, mode);
    QVERIFY(dock);
    auto* other = box->configure(1, nsLightSources::ModeContinuousWave);
    QVERIFY(other);
    box->clear();
    if (mode == nsLightSources::ModeExternalControl) {
        box->controller->activateExternalChannel(0);
        QVERIFY(dock->isStarted());
    } else if (path == TimedSeriesOff) {
        box->view()->timeSeries()->findChild<QPushButton*>(QStringLiteral("pb_launch"))->setChecked(true);
        QVERIFY(dock->isStarted());
        QVERIFY(box->drain());
    } else {
        dock->startChannel();
        QVERIFY(dock->isStarted());
        QVERIFY(box->drain());
        QVERIFY(!box->commands().isEmpty()); // the start went out
    }
    const int from = box->sent.size();
    auto* view = box->view();
    switch (path) {
    case StopAll:
        box->controller->stopAll();
        break;
    case DockStop:
        if (mode == nsLightSources::ModeExternalControl)
            box->controller->deactivateExternalChannel(0);
        else
            dock->stopChannel();
        break;
    case TimedSeriesOff:
        view->timeSeries()->stopSeries();
        break;
    case InterlockOpens:
        box->receive(reply({29, 0, 1}));
        break;
    case TooHot:
        box->receive(temperatureReply(0, 60.f, 1));
        break;
    case TooCold:
        box->receive(temperatureReply(0, 5.f, 2));
        break;
    case Clear:
        prompt.queueButton(QMessageBox::Yes);
        button(view, "tb_clearView")->click();
        break;
    case Load:
        prompt.queueButton(QMessageBox::Yes);
        button(view, "tb_loadConfig")->click(); // then the file dialog is cancelled
        break;
    case Closing:
        box->controller->stop(true);
        break;
    case BoxGone: {
        // The device layer drops the controller with the box.
        auto* controller = box->controller;
        box->controller = nullptr;
        delete controller;
        break;
    }
    }
    if (box->controller)
        QVERIFY(box->drain());
    const Bytes stop{16, 0};
    QVERIFY2(box->sentAfter(from, stop), qPrintable(QStringLiteral("no stop for channel 0")));
    if (box->controller) {
        QVERIFY(!box->controller->getLightChannels().at(0)->isStarted());
        // And nothing lit it again afterwards.
        const int last = box->sent.lastIndexOf(stop);
        for (const auto& msg : box->sent.mid(last + 1))
            QVERIFY(!(msg.value(1) == 0 && (msg.value(0) == 3 || msg.value(0) == 8 || msg.value(0) == 9)));
    }
}

void TestLightSourceTab::startsRefusedWhenUnsafe_data()
{
    QTest::addColumn<Bytes>("report");
    QTest::newRow("interlock open") << reply({29, 0, 1});
    QTest::newRow("too hot") << temperatureReply(0, 60.f, 1);
    QTest::newRow("too cold or gone") << temperatureReply(0, 5.f, 2);
}

void TestLightSourceTab::startsRefusedWhenUnsafe()
{
    QFETCH(Bytes, report);
    ScriptedPrompt prompt;
    Box box(2);
    auto* dock = box.configure(0, nsLightSources::ModeContinuousWave);
    auto* external = box.configure(1, nsLightSources::ModeExternalControl);
    QVERIFY(dock && external);
    box.receive(report);
    QVERIFY(box.drain());
    box.clear();
    auto* startAll = button(box.view(), "tb_startAll");

    startAll->click(); // Start All
    QVERIFY(!startAll->isChecked());
    QCOMPARE(startAll->text(), QStringLiteral("Start All"));
    dock->startChannel(); // the dock's own Start
    QTest::qWait(20);
    box.view()->timeSeries()->findChild<QPushButton*>(QStringLiteral("pb_launch"))->setChecked(true);
    box.controller->activateExternalChannel(1);
    QVERIFY(box.drain());
    for (const auto& msg : box.commands())
        QVERIFY2(msg.value(0) == 16, qPrintable(QStringLiteral("sent code %1").arg(msg.value(0))));
    QVERIFY(!box.controller->isStarted());
    QVERIFY(!external->isStarted());
    QVERIFY(!box.view()->timeSeries()->isRunning());

    // Stop All is still obeyed while the interlock is open.
    box.controller->stopAll();
    QVERIFY(!startAll->isChecked());
}

void TestLightSourceTab::interlockCloseSwitchesNoLightOn()
{
    ScriptedPrompt prompt;
    Box box(2, true);
    QVERIFY(box.configure(0, nsLightSources::ModeContinuousWave));
    QVERIFY(box.configure(1, nsLightSources::ModeExternalTtl));
    box.receive(reply({29, 0, 1}));
    QVERIFY(box.drain());
    box.clear();
    QSignalSpy updates(box.view(), &LightSourceView::sendUpdatedSettingToChannel);
    box.receive(reply({29, 0, 0}));
    QVERIFY(box.drain());
    QCOMPARE(updates.count(), 2);
    QVERIFY(!box.commands().isEmpty());
    for (const auto& msg : box.commands())
        QVERIFY2(msg.value(0) != 3, "a mode command went out for a channel that is not running");
    QCOMPARE(box.view()->findChild<QLineEdit*>(QStringLiteral("le_interlock"))->text(), QStringLiteral("OK"));
}

void TestLightSourceTab::oneInterlockBoxAndStartAllUndone()
{
    ScriptedPrompt prompt;
    Box box(1);
    QVERIFY(box.configure(0, nsLightSources::ModeContinuousWave));
    // A report arriving while the warning is up shows no second one.
    int boxes = 0;
    QObject::connect(box.controller, &LightSourceController::sendInterLockStatusToView, [&](bool open) {
        if (open)
            ++boxes;
    });
    box.receive(reply({29, 0, 1}));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Light Source Driver"));
    QCOMPARE(prompt.asked().last().text, QStringLiteral("<b>Interlock OPENED !</b>"));
    auto* le = box.view()->findChild<QLineEdit*>(QStringLiteral("le_interlock"));
    QCOMPARE(le->text(), QStringLiteral("OPENED"));
    auto* startAll = button(box.view(), "tb_startAll");
    prompt.clear();
    startAll->click();
    QVERIFY(!startAll->isChecked());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(startAll->text(), QStringLiteral("Start All"));
}

void TestLightSourceTab::temperatureDisplay()
{
    ScriptedPrompt prompt;
    Box box(1);
    auto* group = box.view()->findChild<QWidget*>(QStringLiteral("gb_temperature"));
    auto* disconnected = box.view()->findChild<QWidget*>(QStringLiteral("lb_disconnected"));
    auto* value = box.view()->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_temperature"));
    box.view()->show();
    QVERIFY(group->isHidden());
    box.receive(temperatureReply(0, 25.5f, 4));
    QVERIFY(!group->isHidden());
    QCOMPARE(value->styleSheet(), QStringLiteral("color : #e8e420"));
    QCOMPARE(value->value(), 25.5);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    box.receive(temperatureReply(0, 5.f, 2));
    QVERIFY(!disconnected->isHidden());
    // Status 2 blocks the microscope's activation silently.
    auto* external = box.configure(0, nsLightSources::ModeExternalControl);
    box.controller->activateExternalChannel(0);
    QVERIFY(!external->isStarted());
    box.receive(temperatureReply(0, 20.f, 0));
    QVERIFY(disconnected->isHidden());
    QCOMPARE(value->styleSheet(), QString());
    box.controller->activateExternalChannel(0);
    QVERIFY(external->isStarted());
}

void TestLightSourceTab::routingAndClearKeepsExternal()
{
    ScriptedPrompt prompt;
    Box box(3, true);
    QVERIFY(box.configure(0, nsLightSources::ModeContinuousWave));
    QVERIFY(box.configure(1, nsLightSources::ModeExternalControl));
    QVERIFY(box.configure(2, nsLightSources::ModeContinuousWave));
    QCOMPARE(box.view()->channelViews().size(), 3);
    // A second setting for channel 0 goes to its dock.
    QVERIFY(box.configure(0, nsLightSources::ModeSquareSequence));
    QCOMPARE(box.view()->channelViews().size(), 3);
    QCOMPARE(box.view()->channelViews().first()->getSettings().mode, int(nsLightSources::ModeSquareSequence));

    // Clear, No: nothing changes; Yes: only the mode-10 dock stays.
    QSignalSpy invalid(box.view(), &LightSourceView::sendInvalidSettingToChannel);
    prompt.queueButton(QMessageBox::No);
    button(box.view(), "tb_clearView")->click();
    QCOMPARE(box.view()->channelViews().size(), 3);
    prompt.queueButton(QMessageBox::Yes);
    button(box.view(), "tb_clearView")->click();
    QCOMPARE(box.view()->channelViews().size(), 1);
    QCOMPARE(box.view()->channelViews().first()->getSettings().mode, int(nsLightSources::ModeExternalControl));
    QCOMPARE(invalid.count(), 2);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Clear Configuration"));
    // A dropped dock is deleted by the event loop, not inside its own handler.
    QTest::qWait(10);

    // A mode report with mode 0 removes the dock.
    Settings off = box.view()->channelViews().first()->getSettings();
    off.mode = 0;
    emit box.controller->sendNewModeToView(off);
    QCOMPARE(box.view()->channelViews().size(), 0);

    // Save without docks emits nothing; Load without docks asks for the file without a question.
    QSignalSpy save(box.view(), &LightSourceView::askSaveHDF5Configuration);
    QSignalSpy load(box.view(), &LightSourceView::askLoadHDF5Configuration);
    prompt.clear();
    button(box.view(), "tb_saveConfig")->click();
    button(box.view(), "tb_loadConfig")->click();
    QCOMPARE(save.count(), 0);
    QCOMPARE(load.count(), 1);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    // Start All without docks stays unchecked; the timed series warns.
    button(box.view(), "tb_startAll")->click();
    QVERIFY(!button(box.view(), "tb_startAll")->isChecked());
    button(box.view(), "tb_timeSerie")->click();
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Time Series"));
}

void TestLightSourceTab::dropSuffixRules_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("one .orvex") << QStringList{QStringLiteral("/tmp/a.orvex")} << true;
    QTest::newRow("upper case") << QStringList{QStringLiteral("/tmp/a.ORVEX")} << false;
    QTest::newRow("further suffix") << QStringList{QStringLiteral("/tmp/a.orvex.bak")} << false;
    QTest::newRow("two files") << QStringList{QStringLiteral("/tmp/a.orvex"), QStringLiteral("/tmp/b.orvex")}
                               << false;
}

void TestLightSourceTab::dropSuffixRules()
{
    QFETCH(QStringList, files);
    QFETCH(bool, accepted);
    ScriptedPrompt prompt;
    Box box(1);
    QSignalSpy fromFile(box.view(), &LightSourceView::askLoadHDF5ConfigurationFromFile);
    QCOMPARE(dragAndDropUrls(box.view(), fileUrls(files)), accepted);
    if (!accepted)
        return;
    QCOMPARE(fromFile.count(), 1); // no dock: at once
    // With a dock and the answer No nothing changes.
    QVERIFY(box.configure(0, nsLightSources::ModeContinuousWave));
    prompt.queueButton(QMessageBox::No);
    // The same files dragged and dropped again.
    QVERIFY(dragAndDropUrls(box.view(), fileUrls(files)));
    QCOMPARE(fromFile.count(), 1);
    QCOMPARE(box.view()->channelViews().size(), 1);
}

void TestLightSourceTab::saveAndLoadThroughTheTab()
{
    const QString file = mDir.filePath(QStringLiteral("tab.orvex"));
    {
        ScriptedPrompt prompt;
        Box box(2);
        QVERIFY(box.configure(0, nsLightSources::ModeContinuousWave));
        QVERIFY(box.configure(1, nsLightSources::ModeSquareSequence));
        prompt.queuePath(file);
        button(box.view(), "tb_saveConfig")->click();
        QVERIFY(QFile::exists(file));
    }
    ScriptedPrompt prompt;
    Box fresh(2);
    fresh.clear();
    prompt.queuePath(file);
    button(fresh.view(), "tb_loadConfig")->click(); // no dock: no question
    QVERIFY(fresh.drain());
    const auto channels = fresh.controller->getLightChannels();
    QCOMPARE(channels.at(0)->getSettings().mode, int(nsLightSources::ModeContinuousWave));
    QCOMPARE(channels.at(1)->getSettings().mode, int(nsLightSources::ModeSquareSequence));
    QCOMPARE(channels.at(1)->getSettings().pulse.timeOnInMs, 50.0);
    QCOMPARE(fresh.view()->channelViews().size(), 2);
    QList<int> codes;
    for (const auto& msg : fresh.sent) {
        if (msg.value(0) != 19 || msg.size() == 2)
            codes.append(msg.value(0) * 100 + msg.value(1));
    }
    // 30, 20, 5 per setting (no mode command: nothing runs), then its channel query (the
    // view's own version ask for channels 0 and 1 may come in between: only the query right
    // after each setting counts).
    codes.removeAll(1901);
    codes.removeAll(1900);
    QCOMPARE(codes, (QList<int>{3000, 2000, 500, 3001, 2000, 501}));
    QVERIFY(fresh.sent.contains(Bytes{19, 0}));
}

void TestLightSourceTab::previewsDrawTheCurrent_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("overdrive");
    QTest::addColumn<int>("sentMode"); // the mode the form hands out
    using namespace nsLightSources;
    QTest::newRow("CW 200 mA") << int(ModeContinuousWave) << 200 << false << int(ModeContinuousWave);
    QTest::newRow("CW 500 mA") << int(ModeContinuousWave) << 500 << false << int(ModeContinuousWave);
    QTest::newRow("CW 50 mA") << int(ModeContinuousWave) << 50 << false << int(ModeContinuousWave);
    QTest::newRow("CW in overdrive, 900 mA") << int(ModeContinuousWave) << 900 << true << int(ModeExternalTtl);
    QTest::newRow("External TTL 300 mA") << int(ModeExternalTtl) << 300 << false << int(ModeExternalTtl);
    QTest::newRow("External analog 300 mA") << int(ModeExternalAnalog) << 300 << false << int(ModeExternalAnalog);
}

// A channel set up in the add-channel dialog: the form's preview draws its current (an
// External TTL or analog channel its level while driven), and a continuous wave's dock draws
// its current line where the plot shows it.
void TestLightSourceTab::previewsDrawTheCurrent()
{
    QFETCH(int, mode);
    QFETCH(int, current);
    QFETCH(bool, overdrive);
    QFETCH(int, sentMode);
    ScriptedPrompt prompt;
    Box box(1);
    QString formFault;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* running = visibleWindow<LightChannelConfigurationView>();
        shown = running;
        if (!running)
            return;
        LightSourceSettingWidget* form = running->currentForm();
        auto* modes = form->findChild<QComboBox*>(QStringLiteral("cb_channelMode"));
        modes->setCurrentIndex(modes->findData(mode));
        if (overdrive)
            form->findChild<QCheckBox*>(QStringLiteral("cb_overdrive"))->setChecked(true);
        auto* entry = form->findChild<QSpinBox*>(QStringLiteral("sb_maxCurrent"));
        entry->setValue(current);
        const auto settings = form->getSettings();
        if (settings.mode != sentMode || settings.current != current)
            formFault = QStringLiteral("the form hands out mode %1 at %2 mA").arg(settings.mode).arg(settings.current);
        auto* preview = form->findChild<QStackedWidget*>(QStringLiteral("sw_preview"));
        auto* plot = form->findChild<LightSourcePreviewPlot*>(QStringLiteral("previewPlot"));
        bool level = false;
        if (plot && plot->graphCount() > 0)
            for (auto it = plot->graph(0)->data()->constBegin(); it != plot->graph(0)->data()->constEnd(); ++it)
                level = level || it->value == current;
        if (formFault.isEmpty() && (preview->currentIndex() != 0 || !level))
            formFault = QStringLiteral("the form's preview shows page %1, %2 level at %3 mA")
                            .arg(preview->currentIndex())
                            .arg(level ? "a" : "no")
                            .arg(current);
        running->findChild<QPushButton*>(QStringLiteral("pb_apply"))->click();
        running->reject();
    });
    emit box.view()->askForLightChannels();
    QVERIFY(shown);
    QVERIFY2(formFault.isEmpty(), qPrintable(formFault));
    QVERIFY(box.drain());
    LightSourceChannelView* dock = box.view()->findChild<LightSourceChannelView*>();
    QVERIFY(dock);
    if (sentMode != nsLightSources::ModeContinuousWave)
        return;
    // The dock draws the level across the time it shows, within the current axis.
    QCPGraph* curve = dock->plot()->graph(0);
    QVERIFY(curve);
    const QCPRange shownTime = dock->plot()->timeAxis()->range();
    const QCPRange shownCurrent = dock->plot()->currentAxis()->range();
    bool drawn = false;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        drawn = drawn || (it->value == current && it->key <= shownTime.lower);
    QString points;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        points += QStringLiteral("(%1, %2) ").arg(it->key).arg(it->value);
    // And the line is on screen: the curve's colour along the current's row of pixels.
    LightSourcePlot* plot = dock->plot();
    plot->resize(400, 200);
    plot->replot();
    const QImage image = plot->toPixmap(400, 200).toImage();
    const int y = int(std::lround(plot->currentAxis()->coordToPixel(current)));
    const QColor pen = curve->pen().color();
    int lit = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int dy = -1; dy <= 1; ++dy)
            if (y + dy >= 0 && y + dy < image.height() && QColor(image.pixel(x, y + dy)) == pen) {
                ++lit;
                break;
            }
    QVERIFY2(lit > image.width() / 2, qPrintable(QStringLiteral("%1 of %2 pixels drawn at %3 mA; points %4")
                                                     .arg(lit)
                                                     .arg(image.width())
                                                     .arg(current)
                                                     .arg(points)));
    QVERIFY2(drawn && shownCurrent.contains(current),
             qPrintable(QStringLiteral("points %1; time %2..%3 s, current %4..%5 mA")
                            .arg(points)
                            .arg(shownTime.lower)
                            .arg(shownTime.upper)
                            .arg(shownCurrent.lower)
                            .arg(shownCurrent.upper)));
}

void TestLightSourceTab::scopeRateSurvivesSaveAndLoad_data()
{
    QTest::addColumn<int>("applied");   // the rate the add-channel dialog applied
    QTest::addColumn<int>("dockRate");  // the rate then chosen in the scope dock; 0: none
    QTest::addColumn<SettingPath>("path");
    for (SettingPath path : {LoadButton, DropOnTab}) {
        const QString how = path == LoadButton ? QStringLiteral("Load") : QStringLiteral("drop");
        QTest::newRow(qPrintable(QStringLiteral("1000 applied, %1").arg(how))) << 1000 << 0 << path;
        QTest::newRow(qPrintable(QStringLiteral("1000 applied, 100 in the dock, %1").arg(how))) << 1000 << 100 << path;
        QTest::newRow(qPrintable(QStringLiteral("5 applied, %1").arg(how))) << 5 << 0 << path;
    }
}

// A scope input's sampling rate, saved with the tab's Save button, comes back as it was by the
// tab's Load button and by a drop: in the channel, in its dock and in the points' averaging.
void TestLightSourceTab::scopeRateSurvivesSaveAndLoad()
{
    QFETCH(int, applied);
    QFETCH(int, dockRate);
    QFETCH(SettingPath, path);
    const int expected = dockRate > 0 ? dockRate : applied;
    const QString file = mDir.filePath(QStringLiteral("scoperate.orvex"));
    QFile::remove(file);
    {
        ScriptedPrompt prompt;
        Box box(1, true);
        Settings scope = box.controller->getLightChannels().last()->getSettings();
        scope.isValid = true;
        scope.generalType = 4;
        scope.mode = nsLightSources::ModeScopeAcquisition;
        scope.samplingRate = applied;
        emit box.controller->sendNewSettingToChannel(scope);
        QVERIFY(box.drain());
        ScopeChannelView* dock = box.view()->findChild<ScopeChannelView*>();
        QVERIFY(dock);
        if (dockRate > 0) {
            const int entry = dock->samplingRateBox()->findData(dockRate);
            QVERIFY(entry >= 0);
            dock->samplingRateBox()->setCurrentIndex(entry);
        }
        QCOMPARE(dock->samplingRateBox()->currentData().toInt(), expected);
        prompt.queuePath(file);
        button(box.view(), "tb_saveConfig")->click();
        QVERIFY(QFile::exists(file));
    }
    ScriptedPrompt prompt;
    Box fresh(1, true);
    applyThroughTab(fresh, prompt, path, file, Settings());
    QVERIFY(fresh.drain());
    const auto channel = fresh.controller->getLightChannels().last();
    QCOMPARE(channel->getSettings().samplingRate, double(expected));
    ScopeChannelView* dock = fresh.view()->findChild<ScopeChannelView*>();
    QVERIFY(dock);
    QCOMPARE(dock->samplingRateBox()->currentData().toInt(), expected);
    QCOMPARE(int(fresh.controller->averagingFactor()),
             int(std::trunc(LightSourceController::scopeStreamRate / expected)));
}

void TestLightSourceTab::loadOnlyUpdatesExistingChannels()
{
    const QString file = mDir.filePath(QStringLiteral("five.orvex"));
    ScriptedPrompt prompt;
    {
        Settings a;
        a.lightType = 0;
        a.channelIndex = 0;
        a.isValid = true;
        a.mode = 1;
        a.current = 200;
        Settings b = a;
        b.channelIndex = 5;
        HDF5LightSourceManager manager;
        prompt.queuePath(file);
        QVERIFY(manager.saveConfiguration({a, b}));
    }
    Box box(2);
    QTest::qWait(600); // past the view's own version ask
    box.clear();
    box.controller->loadHDF5ConfigurationFromFile(file);
    QVERIFY(box.drain());
    QCOMPARE(box.controller->getLightChannels().at(0)->getSettings().current, 200);
    QVERIFY(!box.controller->getLightChannels().at(1)->isValid());
    QVERIFY(box.sent.contains(Bytes{19, 0}));
    QVERIFY(box.sent.contains(Bytes{19, 5}));
}

void TestLightSourceTab::scopeAveraging_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("factor");
    QTest::newRow("9972") << 9972.0 << 1;
    QTest::newRow("1000") << 1000.0 << 9;
    QTest::newRow("above the stream") << 20000.0 << 0;
}

void TestLightSourceTab::scopeAveraging()
{
    QFETCH(double, rate);
    QFETCH(int, factor);
    ScriptedPrompt prompt;
    Box box(1, true);
    QMetaObject::invokeMethod(box.controller, "receiveSamplingRate", Q_ARG(double, rate));
    QCOMPARE(int(box.controller->averagingFactor()), factor);
    QMetaObject::invokeMethod(box.controller, "recordToggled", Q_ARG(QString, mDir.filePath("points.csv")));
    QSignalSpy points(box.controller, &LightSourceController::sendAddData);
    // Not scope data: nothing.
    box.controller->onScopeDataReceived(Bytes(61, 255).mid(0, 0) + Bytes{7, 1, 2});
    QCOMPARE(points.count(), 0);
    Bytes buf(61, 255);
    buf[0] = 6;
    box.controller->onScopeDataReceived(buf); // 60 samples
    const int n = qMax(1, factor);
    QCOMPARE(points.count(), 1 + (60 - 1) / n);
    for (int i = 0; i < points.count(); ++i) {
        const cv::Mat p = points.at(i).first().value<cv::Mat>();
        QCOMPARE(p.at<double>(0, 1), 4.98046875);
        // Stamped from the raw sample count of the 9972 Hz stream.
        const double expected = i == 0 ? 0.0 : (1 + (i - 1) * n) / 9972.0;
        QVERIFY(qAbs(p.at<double>(0, 0) - expected) < 1e-12);
    }
    // At 1000 the points are 0.9025 ms apart, not 1 ms.
    if (factor == 9)
        QVERIFY(qAbs(points.at(2).first().value<cv::Mat>().at<double>(0, 0) -
                     points.at(1).first().value<cv::Mat>().at<double>(0, 0) - 9 / 9972.0) < 1e-12);
    Bytes zero(3, 0);
    zero[0] = 6;
    QMetaObject::invokeMethod(box.controller, "receiveSamplingRate", Q_ARG(double, 9972.0));
    points.clear();
    box.controller->onScopeDataReceived(zero);
    QVERIFY(points.count() >= 1);
    QCOMPARE(points.last().first().value<cv::Mat>().at<double>(0, 1), 0.0);
}

void TestLightSourceTab::recordingThroughTheSaver_data()
{
    QTest::addColumn<int>("blocks"); // scope blocks of 60 points
    // The saving thread: 0 as it is; -1 stalled for all but the first tenth of the blocks;
    // -2 the same, starved first (a loaded machine: the blocks before the stall are taken
    // while the rows held since wait); above 0, this many ms of extra work per 50 blocks.
    QTest::addColumn<int>("saver");
    QTest::newRow("saver keeps up") << 50 << 0;
    QTest::newRow("saver stalled") << 2000 << -1;
    QTest::newRow("saver starved, then stalled") << 2000 << -2;
    QTest::newRow("saver slowed") << 2000 << 40;
}

void TestLightSourceTab::recordingThroughTheSaver()
{
    QFETCH(int, blocks);
    QFETCH(int, saver);
    ScriptedPrompt prompt;
    Box box(1, true);
    QSharedPointer<QThread> thread(new QThread);
    thread->start();
    // A failing check must not leave the saving thread running.
    const auto stopSaving = qScopeGuard([thread] {
        thread->quit();
        thread->wait();
    });
    box.controller->setSavingThread(thread);
    box.controller->initAsyncSaver();
    QCOMPARE(box.controller->saver()->thread(), thread.data());
    QString reason;
    const QString temp = ScopeAsyncSaver::createRecordFile(mDir.path(), &reason);
    QVERIFY2(!temp.isEmpty(), qPrintable(reason));
    Settings scope = box.controller->getLightChannels().last()->getSettings();
    scope.isValid = true;
    scope.mode = 6;
    scope.generalType = 4;
    QMetaObject::invokeMethod(box.controller, "onStartStopFromChannelViewReceived", Q_ARG(nsLightSources::Settings, scope),
                              Q_ARG(bool, true));
    QMetaObject::invokeMethod(box.controller, "recordToggled", Q_ARG(QString, temp));
    Bytes buf(61, 100);
    buf[0] = 6;
    SavingBacklog& backlog = box.controller->getScopeBacklog();
    QSemaphore stall;
    bool stalled = false;
    const auto unstall = qScopeGuard([&] {
        if (stalled)
            stall.release();
    });
    qint64 peak = 0;
    int fed = 0;
    const auto feed = [&] {
        box.controller->onScopeDataReceived(buf);
        peak = std::max(peak, backlog.queuedItems());
        ++fed;
    };
    // Starved: the saving thread sleeps before it takes the first block, as on a loaded
    // machine, and takes the blocks before its stall only once rows wait with the controller.
    std::atomic<bool> starving{saver == -2};
    std::atomic<bool> atStall{false};
    if (saver == -2)
        QMetaObject::invokeMethod(box.controller->saver(), handOver::posted([&starving] {
                                      while (starving.load())
                                          QThread::msleep(5);
                                  }),
                                  Qt::QueuedConnection);
    for (int i = 0; i < blocks; ++i) {
        if (saver < 0 && i == blocks / 10) {
            QMetaObject::invokeMethod(box.controller->saver(), handOver::posted([&stall, &atStall] {
                                          atStall = true;
                                          stall.acquire();
                                      }),
                                      Qt::QueuedConnection);
            stalled = true;
        }
        if (saver > 0 && i % 50 == 0)
            QMetaObject::invokeMethod(box.controller->saver(), handOver::posted([saver] { QThread::msleep(ulong(saver)); }),
                                      Qt::QueuedConnection);
        feed();
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    if (saver == -2) {
        QVERIFY(box.controller->heldScopeRows() > 0);
        // The saving thread wakes and takes what came before its stall while the scope goes on.
        starving = false;
        QElapsedTimer waking;
        waking.start();
        while (!atStall.load() && waking.elapsed() < 20000) {
            feed();
            QThread::msleep(1);
        }
        QVERIFY(atStall.load());
        for (int i = 0; i < 50; ++i)
            feed();
    }
    if (saver != 0) {
        // The points waited with the controller: the queue held its bound and one block at most.
        QVERIFY2(peak <= backlog.maxItems() + backlog.largestItems(),
                 qPrintable(QStringLiteral("%1 rows waited, bound %2 + %3")
                                .arg(peak)
                                .arg(backlog.maxItems())
                                .arg(backlog.largestItems())));
        QVERIFY(backlog.heldBack() > 0);
    }
    if (saver < 0) {
        // Stalled, the queue holds its bound (and the one point that found room), however the
        // saving thread was scheduled before.
        QVERIFY2(peak <= backlog.maxItems() + 1,
                 qPrintable(QStringLiteral("%1 rows waited, bound %2").arg(peak).arg(backlog.maxItems())));
        QVERIFY(box.controller->heldScopeRows() > 0);
        stall.release();
        stalled = false;
    }
    // The recording is named without a question: "Scope.csv" beside it, or the first free name.
    const QString final = DataAsyncSaver::freePathFor(mDir.filePath(scopeTexts::scopeFinalName));
    QMetaObject::invokeMethod(box.controller, "onStartStopFromChannelViewReceived",
                              Q_ARG(nsLightSources::Settings, scope), Q_ARG(bool, false));
    QVERIFY(!box.controller->isRecording());
    QVERIFY(prompt.asked().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(final) && !QFile::exists(temp), 20000);
    QTest::qWait(100);
    QFile f(final);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    int rows = 0;
    for (const auto& line : lines)
        rows += (!line.isEmpty() && !line.startsWith("Time")) ? 1 : 0;
    QCOMPARE(rows, fed * 60);
    QCOMPARE(backlog.queuedItems(), qint64(0));
    thread->quit();
    thread->wait();
}

void TestLightSourceTab::timedSeriesTiming()
{
    ScriptedPrompt prompt;
    LightSourceTimeSeries series;
    series.findChild<QSpinBox*>(QStringLiteral("sb_nbOfSeries"))->setValue(3);
    series.findChild<QTimeEdit*>(QStringLiteral("te_timeOn"))->setTime(QTime(0, 0, 2));
    series.findChild<QTimeEdit*>(QStringLiteral("te_intervalBetSeries"))->setTime(QTime(0, 0, 1));
    QCOMPARE(series.findChild<QTimeEdit*>(QStringLiteral("te_totalDuration"))->time(), QTime(0, 0, 8));
    QElapsedTimer clock;
    QList<QPair<bool, qint64>> events;
    connect(&series, &LightSourceTimeSeries::sendTimeSeriesState,
            [&](bool on) { events.append({on, clock.elapsed()}); });
    clock.start();
    series.findChild<QPushButton*>(QStringLiteral("pb_launch"))->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(events.size() >= 6, 30000);
    QTest::qWait(100);
    QCOMPARE(events.size(), 6);
    const qint64 at[] = {0, 2000, 3000, 5000, 6000, 8000};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(events.at(i).first, i % 2 == 0);
        QVERIFY2(events.at(i).second >= at[i] && events.at(i).second < at[i] + 150,
                 qPrintable(QStringLiteral("event %1 at %2 ms").arg(i).arg(events.at(i).second)));
    }
    QCOMPARE(series.findChild<QPushButton*>(QStringLiteral("pb_launch"))->text(), QStringLiteral("Launch"));
}

void TestLightSourceTab::timedSeriesRefusesTimeOnZero()
{
    ScriptedPrompt prompt;
    LightSourceTimeSeries series;
    QSignalSpy state(&series, &LightSourceTimeSeries::sendTimeSeriesState);
    series.findChild<QTimeEdit*>(QStringLiteral("te_timeOn"))->setTime(QTime(0, 0));
    QCOMPARE(series.findChild<QTimeEdit*>(QStringLiteral("te_totalDuration"))->text(),
             QStringLiteral("Error! | Time ON = 0"));
    auto* launch = series.findChild<QPushButton*>(QStringLiteral("pb_launch"));
    launch->setChecked(true);
    QVERIFY(!launch->isChecked());
    QCOMPARE(state.count(), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Configuration Error"));
}

void TestLightSourceTab::configurationDialog()
{
    ScriptedPrompt prompt;
    Box box(0);
    box.controller->addChannel(channelInfo(0, 0), 3);
    box.controller->addChannel(channelInfo(0, 1), 3);
    box.controller->addChannel(channelInfo(3, 2), 3);
    box.controller->addChannel({15, 4, 1, 1, 1, 0}, 3);
    LightChannelConfigurationView dialog;
    dialog.setLightChannels(box.controller->getLightChannels(), false);
    QCOMPARE(dialog.list()->count(), 3);
    QCOMPARE(dialog.list()->item(0)->text(), QStringLiteral("LED"));
    QCOMPARE(dialog.list()->item(1)->text(), QStringLiteral("Laser"));
    QCOMPARE(dialog.list()->currentRow(), 0);
    QVERIFY(dialog.currentForm());
    QSignalSpy apply(&dialog, &LightChannelConfigurationView::applyClicked);
    QSignalSpy ask(&dialog, &LightChannelConfigurationView::askForLightChannels);
    dialog.findChild<QPushButton*>(QStringLiteral("pb_apply"))->click();
    QCOMPARE(ask.count(), 1);
    // An empty channel list leaves no form: Apply does nothing.
    dialog.setLightChannels({}, false);
    QVERIFY(!dialog.currentForm());
    apply.clear();
    ask.clear();
    dialog.findChild<QPushButton*>(QStringLiteral("pb_apply"))->click();
    QCOMPARE(apply.count() + ask.count(), 0);

    // Through the tab: Add Channel runs the dialog once; each Apply in it refreshes its list of
    // channels (the tab asks the controller again) without running the dialog inside itself.
    Box tab(2);
    int applied = 0;
    bool shown = false;
    QTimer::singleShot(0, [&applied, &shown] {
        auto* running = visibleWindow<LightChannelConfigurationView>();
        shown = running;
        if (!running)
            return;
        QSignalSpy applies(running, &LightChannelConfigurationView::applyClicked);
        for (int i = 0; i < 2; ++i)
            running->findChild<QPushButton*>(QStringLiteral("pb_apply"))->click();
        applied = applies.count();
        running->reject();
    });
    recursiveRuns = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countRecursiveRuns);
    emit tab.view()->askForLightChannels();
    qInstallMessageHandler(previous);
    QVERIFY(shown);
    QCOMPARE(applied, 2);
    QCOMPARE(recursiveRuns, 0);
}

void TestLightSourceTab::limitsStayTheBoxs_data()
{
    QTest::addColumn<int>("lightType");
    QTest::addColumn<int>("eeprom"); // -1: no EEPROM reply
    QTest::addColumn<int>("mode");
    QTest::addColumn<SettingPath>("path");
    QTest::addColumn<int>("limit"); // mA the channel may get
    // A laser the box reports at 150 mA, with a file written for 300 mA.
    QTest::newRow("laser, load") << 2 << -1 << 1 << LoadButton << 150;
    QTest::newRow("laser, drop") << 2 << -1 << 1 << DropOnTab << 150;
    QTest::newRow("laser, dialog") << 2 << -1 << 1 << DialogApply << 150;
    QTest::newRow("laser, dock edit") << 2 << -1 << 1 << DockEdit << 150;
    QTest::newRow("laser, complex rows, load") << 2 << -1 << 5 << LoadButton << 150;
    // An EEPROM LED limited to 150 mA, with a file asking 1500 mA in overdrive, per head type:
    // types 3 and 4 take no overdrive, so half the limit.
    for (int type : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        const int limit = type == 3 || type == 4 ? 75 : 150;
        QTest::newRow(qPrintable(QStringLiteral("EEPROM type %1, load").arg(type))) << 8 << type << 1 << LoadButton
                                                                                    << limit;
    }
    QTest::newRow("EEPROM type 3, drop") << 8 << 3 << 1 << DropOnTab << 75;
    QTest::newRow("EEPROM type 4, dialog") << 8 << 4 << 1 << DialogApply << 75;
    QTest::newRow("EEPROM type 3, dock edit") << 8 << 3 << 1 << DockEdit << 75;
    QTest::newRow("EEPROM type 4, complex rows, load") << 8 << 4 << 5 << LoadButton << 75;
    // The rows travel with the start, from the dock's own copy of the setting.
    QTest::newRow("laser, complex rows, dock edit") << 2 << -1 << 5 << DockEdit << 150;
    QTest::newRow("EEPROM type 3, complex rows, dock edit") << 8 << 3 << 5 << DockEdit << 75;
}

void TestLightSourceTab::limitsStayTheBoxs()
{
    QFETCH(int, lightType);
    QFETCH(int, eeprom);
    QFETCH(int, mode);
    QFETCH(SettingPath, path);
    QFETCH(int, limit);
    ScriptedPrompt prompt;
    Box box(0);
    box.controller->addChannel(channelInfo(lightType, 0, 150), 1);
    if (lightType == 8)
        box.receive(eepromReply(eeprom, 150));
    const auto channel = box.controller->getLightChannels().first();
    QCOMPARE(channel->getBoxMaxCurrent(), 150);

    // The setting as an old file, a stale form or a hand edit has it.
    Settings asked = channel->getSettings();
    asked.isValid = true;
    asked.mode = mode;
    asked.maxCurrent = lightType == 8 ? 2000 : 300;
    asked.current = lightType == 8 ? 1500 : 300;
    asked.overdrive = true;
    asked.pulse.current = asked.current;
    if (mode == nsLightSources::ModeComplexSequence) {
        asked.sequences.clear();
        for (int i = 0; i < 3; ++i)
            asked.sequences.append(row(asked.current - i, 10, 20));
    }
    const QString file = mDir.filePath(QStringLiteral("limits-%1.orvex").arg(QTest::currentDataTag()).replace(' ', '_'));
    if (path == LoadButton || path == DropOnTab)
        QVERIFY(saveSettingFile(prompt, file, asked));
    QVERIFY(box.drain());
    box.clear();
    prompt.clear();

    applyThroughTab(box, prompt, path, file, asked);
    if (path == DockEdit) {
        // A dock made within the limits, then edited to a setting above them.
        Settings within = asked;
        within.current = 10;
        within.maxCurrent = 150;
        emit box.view()->sendNewSettingToChannel(within);
        QVERIFY(box.drain());
        QCOMPARE(box.view()->channelViews().size(), 1);
        emit box.view()->channelViews().first()->sendUpdatedSettingToChannel(asked, nsLightSources::FullUpdate);
    }
    // The box stays silent: no report corrects anything.
    QVERIFY(box.drain());
    if (path == LoadButton || path == DropOnTab) {
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY(prompt.asked().last().informativeText.contains(QStringLiteral("the box 150 mA")));
    }
    QCOMPARE(channel->getSettings().maxCurrent, 150);
    QVERIFY(channel->getSettings().current <= limit);

    // Start the channel from its dock, with the dock's own copy of the setting.
    QCOMPARE(box.view()->channelViews().size(), 1);
    auto dock = box.view()->channelViews().first();
    if (path == DockEdit)
        dock->setSettings(asked); // the dock kept what it was edited to
    dock->startChannel();
    QVERIFY(box.drain());
    QVERIFY(channel->isStarted());

    const int fullScale = LightSourceUSBEncoder::fullScale(channel->getSettings());
    const int rawLimit = int(std::ceil(limit * 4000.0 / fullScale));
    const QList<int> raws = rawCurrentsOf(box.sent, 0);
    QVERIFY(!raws.isEmpty());
    for (int raw : raws)
        QVERIFY2(raw <= rawLimit, qPrintable(QStringLiteral("raw %1 sent, limit %2 (%3 mA)").arg(raw).arg(rawLimit).arg(limit)));
    // Cut to the limit, not below it.
    QCOMPARE(*std::max_element(raws.cbegin(), raws.cend()), rawLimit);
    // An LED left in overdrive may only pulse: its continuous wave goes out as External TTL (gated).
    const bool pulsesOnly = lightType == 8 && limit == 150 && mode == nsLightSources::ModeContinuousWave;
    QVERIFY(box.sent.contains(pulsesOnly ? Bytes{3, 0, 2, 2} : Bytes{3, 0, quint8(mode), 0}));
}

void TestLightSourceTab::modeCommandOnlyWithTheStart_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("deprecated");
    for (bool deprecated : {false, true}) {
        for (int mode : {1, 2, 3, 4, 5})
            QTest::newRow(qPrintable(QStringLiteral("%1 mode %2").arg(deprecated ? "older firmware," : "").arg(mode)))
                << mode << deprecated;
    }
}

void TestLightSourceTab::modeCommandOnlyWithTheStart()
{
    QFETCH(int, mode);
    QFETCH(bool, deprecated);
    ScriptedPrompt prompt;
    Box box(0);
    if (deprecated) {
        delete box.controller;
        box.controller = new LightSourceController(
            false, QSharedPointer<LightSourceUSBEncoder>(new LightSourceUSBEncoderDeprecated));
        connect(box.controller, &AbstractOptogenChannelController::writeUsbSignal, &box,
                [&box](QVector<quint8> msg) { box.sent.append(msg); box.times.append(0); });
    }
    box.controller->addChannel(channelInfo(0, 0, 2000), 1);
    QVERIFY(box.drain());
    auto armed = [&box](int from) {
        for (const auto& msg : box.sent.mid(from)) {
            if (msg.value(0) == 3 && msg.value(1) == 0 && msg.value(2) != 0)
                return true;
        }
        return false;
    };

    // A mode command with a mode that arms the output went out only to a running channel.
    auto onlyWhenRunning = [&](int from, bool mayRun) {
        if (!armed(from))
            return true;
        return mayRun && box.controller->isStarted();
    };
    // Modes gated from outside start as soon as their dock has a setting; the others wait.
    const bool startsAtOnce = mode == nsLightSources::ModeExternalTtl || mode == nsLightSources::ModeExternalAnalog;

    // Apply: the settings go out, the mode only with the dock's own start.
    int from = box.sent.size();
    auto* dock = box.configure(0, mode);
    QVERIFY(dock);
    QCOMPARE(dock->isStarted(), startsAtOnce);
    QVERIFY(onlyWhenRunning(from, startsAtOnce));
    QVERIFY(box.sentAfter(from, Bytes{30, 0, 1}));
    QVERIFY(box.sentAfter(from, Bytes{20, 0, 0, 2}));
    dock->stopChannel();
    QVERIFY(box.drain());

    // A mode the box reports is written back without it, while the interlock is open.
    box.receive(reply({29, 0, 1}));
    QVERIFY(box.drain());
    from = box.sent.size();
    box.receive(reply({2, 0, quint8(mode)}));
    QVERIFY(box.drain());
    QVERIFY(!armed(from));
    QVERIFY(!box.controller->isStarted());

    // A load while nothing runs.
    const QString file = mDir.filePath(QStringLiteral("mode-%1-%2.orvex").arg(mode).arg(deprecated));
    {
        Settings s = box.controller->getLightChannels().first()->getSettings();
        s.isValid = true;
        s.mode = mode;
        s.current = 100;
        HDF5LightSourceManager manager;
        prompt.queuePath(file);
        QVERIFY(manager.saveConfiguration({s}));
    }
    box.receive(reply({29, 0, 0}));
    QVERIFY(box.drain());
    from = box.sent.size();
    box.controller->loadHDF5ConfigurationFromFile(file);
    QVERIFY(box.drain());
    QVERIFY(onlyWhenRunning(from, startsAtOnce));
    dock = box.view()->channelViews().first().data();
    dock->stopChannel();
    QVERIFY(box.drain());

    // The start carries the mode, first.
    from = box.sent.size();
    dock->startChannel();
    QVERIFY(box.drain());
    QVERIFY(box.controller->isStarted());
    QList<Bytes> start;
    for (const auto& msg : box.sent.mid(from)) {
        if (!(msg.size() == 2 && msg.value(0) == 19))
            start.append(msg);
    }
    QVERIFY(!start.isEmpty());
    QCOMPARE(start.first(), (Bytes{3, 0, quint8(mode), quint8(dock->getSettings().triggerMode)}));
    // A running channel gets its mode with a new setting.
    from = box.sent.size();
    Settings again = dock->getSettings();
    again.current = 120;
    emit box.view()->sendUpdatedSettingToChannel(again, nsLightSources::FullUpdate);
    QVERIFY(box.drain());
    QVERIFY(armed(from));
}

void TestLightSourceTab::limitIsTheLowestReport_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<ReplyOrder>("order");
    QTest::addColumn<SettingPath>("path");
    QTest::addColumn<int>("limit"); // the lowest the box reported for the head now on it
    const QList<QPair<ReplyOrder, int>> orders = {{InfoThenEeprom, 150}, {EepromThenInfo, 150},
                                                  {InfoFallsTwice, 600}, {InfoRisesTwice, 600},
                                                  {NewHead, 1000},      {SilentBox, 1800},
                                                  {SilentUnreported, 0}};
    const QStringList orderNames = {"19 then 64", "64 then 19", "19 falls", "19 rises", "new head", "silent box",
                                    "silent, unreported"};
    const QList<QPair<SettingPath, QString>> paths = {{DialogApply, "dialog"}, {DropOnTab, "drop"}, {LoadButton, "load"}};
    for (int index = 0; index < 4; ++index) {
        for (int o = 0; o < orders.size(); ++o) {
            for (const auto& path : paths)
                QTest::newRow(qPrintable(QStringLiteral("Ch.%1, %2, %3").arg(index + 1).arg(orderNames.at(o), path.second)))
                    << index << orders.at(o).first << path.first << orders.at(o).second;
        }
    }
}

void TestLightSourceTab::limitIsTheLowestReport()
{
    QFETCH(int, index);
    QFETCH(ReplyOrder, order);
    QFETCH(SettingPath, path);
    QFETCH(int, limit);
    ScriptedPrompt prompt;
    Box box(0);
    const bool silent = order == SilentBox || order == SilentUnreported;
    // A box that answers every channel-information query with the channel's 2000 mA: a
    // reply that must never raise a head's lower limit.
    int answered = 0;
    connect(box.controller, &AbstractOptogenChannelController::writeUsbSignal, &box, [&](QVector<quint8> msg) {
        if (silent || msg.size() != 2 || msg.at(0) != 19 || msg.at(1) != index)
            return;
        ++answered;
        QTimer::singleShot(1, &box, [&box, index] { box.receive(channelInfoReply(index, 2000)); });
    });
    // Four EEPROM LED channels, identified with the channel's 1800 mA (0: not reported).
    for (int i = 0; i < 4; ++i)
        box.controller->addChannel(channelInfo(8, i, order == SilentUnreported ? 0 : 1800), 4);
    box.controller->askChannelInformation();
    // The head reports of the channel under test (reply 64 for channel `index`).
    auto eeprom = [index](int type, int maxCurrent) {
        Bytes msg = eepromReply(type, maxCurrent);
        msg[1] = quint8(index);
        return msg;
    };
    switch (order) {
    case InfoThenEeprom:
        box.receive(channelInfoReply(index, 1000));
        box.receive(eeprom(1, 150));
        break;
    case EepromThenInfo:
        box.receive(eeprom(1, 150));
        box.receive(channelInfoReply(index, 1000));
        break;
    case InfoFallsTwice:
        box.receive(channelInfoReply(index, 1000));
        box.receive(channelInfoReply(index, 600));
        break;
    case InfoRisesTwice:
        box.receive(channelInfoReply(index, 600));
        box.receive(channelInfoReply(index, 1000));
        break;
    case NewHead:
        box.receive(eeprom(1, 150));
        box.receive(eeprom(2, 1000)); // another EEPROM value: another head
        break;
    case SilentBox:
    case SilentUnreported:
        break;
    }
    const auto channel = box.controller->getLightChannels().at(index);
    QTRY_VERIFY_WITH_TIMEOUT(silent || answered > 0, 5000);
    QVERIFY(box.drain());
    QCOMPARE(channel->getBoxMaxCurrent(), limit);
    QCOMPARE(channel->hasBoxLimit(), order != SilentUnreported);

    // The setting as an old file or a stale form has it: 2000 mA in overdrive.
    Settings asked = channel->getSettings();
    asked.isValid = true;
    asked.mode = nsLightSources::ModeContinuousWave;
    asked.maxCurrent = 2000;
    asked.current = 2000;
    asked.overdrive = true;
    asked.pulse.current = 2000;
    const QString file = mDir.filePath(
        QStringLiteral("lowest-%1.orvex").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[ ,.:]+"), "_")));
    QVERIFY(saveSettingFile(prompt, file, asked));
    prompt.clear();
    auto dockOf = [&box, index]() -> AbstractLightSourceDriverChannelView* {
        for (const auto& dock : box.view()->channelViews()) {
            if (dock->getChannelIndex() == index)
                return dock.data();
        }
        return nullptr;
    };
    const int rawLimit = int(std::ceil(limit * 4000.0 / 2000.0));
    auto checkRaws = [&](const char* when) {
        const QList<int> raws = rawCurrentsOf(box.sent, index);
        QVERIFY2(!raws.isEmpty(), when);
        for (int raw : raws)
            QVERIFY2(raw <= rawLimit,
                     qPrintable(QStringLiteral("%1: raw %2 sent, limit raw %3 (%4 mA)").arg(when).arg(raw).arg(rawLimit).arg(limit)));
        QCOMPARE(*std::max_element(raws.cbegin(), raws.cend()), rawLimit);
    };

    box.clear();
    QSignalSpy status(box.controller, &AbstractChannelController::statusChanged);
    applyThroughTab(box, prompt, path, file, asked);
    QVERIFY(box.drain());
    auto* dock = dockOf();
    QVERIFY(dock);
    auto* light = qobject_cast<LightSourceChannelView*>(dock);
    QVERIFY(light);
    // The dock shows the box's limit beside the current.
    QVERIFY2(light->currentLimitLabel()->text().startsWith(QStringLiteral("limit %1 mA").arg(limit)),
             qPrintable(light->currentLimitLabel()->text()));
    if (order == SilentUnreported)
        QVERIFY(light->currentLimitLabel()->text().contains(QStringLiteral("waiting for the box")));
    dock->setSettings(asked); // the dock's own copy, as a stale edit would leave it
    dock->startChannel();
    QVERIFY(box.drain());
    QVERIFY(channel->isStarted());
    checkRaws("before a load");
    if (order == SilentUnreported) {
        // The user hears why the channel gets nothing, and its dock says so beside the current.
        bool told = false;
        for (const auto& args : qAsConst(status))
            told = told || args.at(0).toString().contains(QStringLiteral("waiting for the box"));
        QVERIFY(told);
        if (path != DialogApply)
            QVERIFY(prompt.asked().last().informativeText.contains(QStringLiteral("has not reported its limit yet")));
    }

    // A load asks every loaded channel's information again: the answers raise nothing.
    dock->stopChannel();
    QVERIFY(box.drain());
    box.clear();
    answered = 0;
    box.controller->loadHDF5ConfigurationFromFile(file);
    QTRY_VERIFY_WITH_TIMEOUT(silent || answered > 0, 5000);
    QVERIFY(box.drain());
    QCOMPARE(channel->getBoxMaxCurrent(), limit);
    dock = dockOf();
    QVERIFY(dock);
    dock->setSettings(asked);
    dock->startChannel();
    QVERIFY(box.drain());
    checkRaws("after a load");
}

void TestLightSourceTab::runningDockGetsFinishedEntries_data()
{
    QTest::addColumn<int>("lightType");
    QTest::addColumn<int>("reported");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("limitText");
    // A laser the box reports at 300 mA: its full range.
    QTest::newRow("laser 250") << 2 << 300 << "250" << 250 << "limit 300 mA";
    QTest::newRow("laser 400 above the limit") << 2 << 300 << "400" << 300 << "limit 300 mA";
    // An LED reported at 1000 mA without overdrive: half.
    QTest::newRow("LED 150") << 0 << 1000 << "150" << 150 << "limit 500 mA (overdrive off)";
    QTest::newRow("LED 1500 above the limit") << 0 << 1000 << "1500" << 500 << "limit 500 mA (overdrive off)";
    QTest::newRow("LED 501 above the limit") << 0 << 1000 << "501" << 500 << "limit 500 mA (overdrive off)";
}

void TestLightSourceTab::runningDockGetsFinishedEntries()
{
    QFETCH(int, lightType);
    QFETCH(int, reported);
    QFETCH(QString, typed);
    QFETCH(int, expected);
    QFETCH(QString, limitText);
    ScriptedPrompt prompt;
    Box box(0);
    box.controller->addChannel(channelInfo(lightType, 0, reported), 1);
    QVERIFY(box.drain());
    Settings s = box.controller->getLightChannels().first()->getSettings();
    s.isValid = true;
    s.mode = nsLightSources::ModeContinuousWave;
    s.current = 10;
    emit box.controller->sendNewSettingToChannel(s);
    QVERIFY(box.drain());
    auto* dock = qobject_cast<LightSourceChannelView*>(box.view()->channelViews().first().data());
    QVERIFY(dock);
    dock->startChannel();
    QVERIFY(box.drain());
    QVERIFY(box.controller->isStarted());
    QCOMPARE(dock->currentLimitLabel()->text(), limitText);
    const int fullScale = LightSourceUSBEncoder::fullScale(box.controller->getLightChannels().first()->getSettings());
    auto raw = [fullScale](int mA) { return int(std::ceil(mA * 4000.0 / fullScale)); };

    // Typed digit by digit: nothing reaches the lit head until the entry is finished.
    box.clear();
    QSpinBox* field = dock->currentBox();
    field->selectAll();
    QTest::keyClicks(field, typed);
    QVERIFY(box.drain());
    QCOMPARE(rawCurrentsOf(box.sent, 0), QList<int>());
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(box.drain());
    QCOMPARE(rawCurrentsOf(box.sent, 0), QList<int>{raw(expected)});
    QCOMPARE(field->value(), expected);
    QCOMPARE(dock->getSettings().current, expected);
    // Above the limit the box took the limit and says so beside it.
    QCOMPARE(dock->currentLimitLabel()->text(), limitText);
    QCOMPARE(dock->currentLimitLabel()->styleSheet().isEmpty(), typed.toInt() <= expected);

    // Dragging the slider only shows; its release sends once.
    box.clear();
    QSlider* slider = dock->currentSlider();
    slider->setSliderDown(true);
    for (int v : {20, 40, 60})
        slider->setSliderPosition(v);
    QCOMPARE(field->value(), 60);
    QVERIFY(box.drain());
    QCOMPARE(rawCurrentsOf(box.sent, 0), QList<int>());
    slider->setSliderDown(false);
    QVERIFY(box.drain());
    QCOMPARE(rawCurrentsOf(box.sent, 0), QList<int>{raw(60)});
    dock->stopChannel();
    QVERIFY(box.drain());
}

void TestLightSourceTab::externalChannelIsArmed()
{
    ScriptedPrompt prompt;
    Box box(0);
    box.controller->addChannel(channelInfo(0, 0, 1000), 1);
    QVERIFY(box.drain());
    Settings s = box.controller->getLightChannels().first()->getSettings();
    s.isValid = true;
    s.mode = nsLightSources::ModeExternalTtl;
    s.triggerMode = 2;
    s.current = 100;
    emit box.controller->sendNewSettingToChannel(s);
    QVERIFY(box.drain());
    auto* dock = qobject_cast<LightSourceChannelView*>(box.view()->channelViews().first().data());
    QVERIFY(dock);
    // Armed, not running: no clock runs until the box reports its TTL input high.
    QVERIFY(dock->isStarted());
    QCOMPARE(dock->runStatus(), LightSourceChannelView::RunStatus::Armed);
    QCOMPARE(dock->statusField()->text(), QStringLiteral("ARMED"));
    QVERIFY(dock->noPreviewModeLabel()->text().contains(QStringLiteral("lights it while its TTL input is high")));
    QVERIFY(!dock->stopWatch()->isRunning());
    // The Stop that cannot act looks disabled and says how to stop.
    QVERIFY(!dock->startStopButton()->isEnabled());
    QVERIFY(dock->startStopButton()->styleSheet().isEmpty());
    QVERIFY(dock->startStopButton()->toolTip().contains(QStringLiteral("Edit or Stop All")));
    QVERIFY(dock->editButton()->isEnabled());
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        box.view()->resize(1366, 768);
        box.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.view()));
        QVERIFY(box.view()->grab().save(dir + QStringLiteral("/issue-86-lightsource-armed.png")));
    }

    // The input goes high: lit, the clock runs; low again: armed.
    box.receive(reply({17, 0, 1}));
    QTRY_COMPARE(dock->runStatus(), LightSourceChannelView::RunStatus::Running);
    QVERIFY(dock->stopWatch()->isRunning());
    box.receive(reply({17, 0, 0}));
    QTRY_COMPARE(dock->runStatus(), LightSourceChannelView::RunStatus::Armed);
    QVERIFY(!dock->stopWatch()->isRunning());

    // Stop All stops it on the box.
    box.clear();
    box.controller->stopAll();
    QVERIFY(box.drain());
    QVERIFY(box.sent.contains(Bytes{16, 0}));
    QVERIFY(!dock->isStarted());
}

void TestLightSourceTab::screenshot()
{
    ScriptedPrompt prompt;
    Box box(2, true);
    QVERIFY(box.configure(0, nsLightSources::ModeContinuousWave));
    QVERIFY(box.configure(1, nsLightSources::ModeSquareSequence));
    Settings scope = box.controller->getLightChannels().last()->getSettings();
    scope.isValid = true;
    scope.generalType = 4;
    scope.mode = 6;
    scope.samplingRate = 1000;
    emit box.controller->sendNewSettingToChannel(scope);
    QCOMPARE(box.view()->channelViews().size(), 3);
    box.receive(reply({29, 0, 1}));
    box.receive(temperatureReply(0, 24.3f, 0));
    auto* view = box.view();
    view->findChild<QTabWidget*>(QStringLiteral("ctrl_tabwidget"))->setCurrentIndex(0);
    view->resize(1400, 900);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QTest::qWait(200);
    QCOMPARE(view->findChild<QLineEdit*>(QStringLiteral("le_interlock"))->text(), QStringLiteral("OPENED"));
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(view->grab().save(dir + QStringLiteral("/issue-30-lightsource-view.png")));
}

QTEST_MAIN(TestLightSourceTab)
#include "test_lightsourcetab.moc"
