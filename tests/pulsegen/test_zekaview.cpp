// The pulse generator's channel docks and main view: states, timers, starts and stops, the
// settings flow between docks, forms and the model's signals, drops and the view's boxes.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDockWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include "pulsegen/ZEKAChannelWidget.h"
#include "pulsegen/ZEKAGlobalSettingsWidget.h"
#include "pulsegen/ZEKATexts.h"
#include "pulsegen/ZEKAView.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ProgramLook.h"

namespace {

// Drives real channel docks and whole views with hand-made records, then checks what they show and
// which signals they send. The helpers in this namespace build the device description, the channel
// and global records and the dropped files, and ViewRecorder turns a view's outgoing signals into
// an ordered list of strings. A test feeds records in through the receiving methods, clicks
// buttons or toggles slots, and compares texts, states and events. Cases that depend on timers let
// the event loop run by waiting or polling. Tests that expect message boxes create a
// ScriptedPrompt before the view and queue an answer before the click that needs it.
ZEKADeviceDescription kind(int deviceKind)
{
    ZEKADeviceDescription d;
    d.deviceKind = deviceKind;
    // The firmware and the global settings flag are the same whichever kind is asked for, so the
    // tests differ by deviceKind alone.
    d.firmwareVersion = 4.9;
    d.supportsGlobalSettings = true;
    return d;
}

// The channel counts from 0 but the trigger source counts from 1, with 0 for none. So record(0,
// nsZEKA::Square, 2) is the first channel waiting on channel index 1, which the docks show as
// "ZEKA | Ch.2".
QSharedPointer<ZEKASettings> record(int channel, nsZEKA::Mode mode = nsZEKA::CW, int source = 0)
{
    QSharedPointer<ZEKASettings> s(new ZEKASettings);
    s->setChannelIndex(channel);
    s->setMode(mode);
    s->setTriggerSource(source);
    s->setIsActive(true);
    return s;
}

// Mode 0 is standard and mode 1 is recording. The shared pointer lets a test keep the record and
// change it after a dock has received it.
QSharedPointer<ZEKAGlobalSettings> global(int mode = 0)
{
    QSharedPointer<ZEKAGlobalSettings> g(new ZEKAGlobalSettings);
    g->setGlobalMode(mode);
    return g;
}

// Records what leaves a view, in order.
struct ViewRecorder : QObject
{
    // Tests clear this list after their setup, so that an exact comparison covers just the step
    // under test.
    QStringList events;
    explicit ViewRecorder(ZEKAView& view)
    {
        // The recorder is the context object of each connection, so the connections end with it.
        // It hears only what is sent after it is built. sendEditedSettingsToModel is not
        // connected, so comparing events says nothing about it.
        connect(&view, &ZEKAView::sendDeleteSettingsToModel, this, [this](int c) { events << QStringLiteral("delete:%1").arg(c); });
        connect(&view, &ZEKAView::sendDeleteInputDataToModel, this, [this](int c) { events << QStringLiteral("deleteInput:%1").arg(c); });
        connect(&view, &ZEKAView::sendStartChannel, this, [this](QSharedPointer<ZEKASettings> s, bool on) {
            // A bool is written as 1 or 0, so "start:0:0" means channel 0 switched off.
            events << QStringLiteral("start:%1:%2").arg(s->getChannelIndex()).arg(on);
        });
        connect(&view, &ZEKAView::sendNewGlobalSettingsToModel, this, [this](QSharedPointer<ZEKAGlobalSettings> g, bool) {
            events << QStringLiteral("global:%1:%2").arg(g->getGlobalTriggerSourceIndex()).arg(g->isStartAllOnTrigger());
        });
        connect(&view, &ZEKAView::sendStartAll, this, [this](bool on) { events << QStringLiteral("startAll:%1").arg(on); });
        connect(&view, &ZEKAView::sendStartRecording, this, [this](bool on) { events << QStringLiteral("record:%1").arg(on); });
        connect(&view, &ZEKAView::askToSaveConfiguration, this, [this] { events << QStringLiteral("save"); });
        connect(&view, &ZEKAView::askToLoadConfiguration, this, [this] { events << QStringLiteral("load"); });
        connect(&view, &ZEKAView::askToLoadConfigurationFromFile, this, [this](QString f) { events << QStringLiteral("loadFile:") + f; });
    }
};

// The result has no parent and belongs to the caller; drops() puts it in a unique_ptr.
QMimeData* urls(const QStringList& files)
{
    auto* mime = new QMimeData;
    QList<QUrl> list;
    for (const QString& f : files)
        list << QUrl::fromLocalFile(f);
    mime->setUrls(list);
    return mime;
}

} // namespace

class TestZekaView : public QObject
{
    Q_OBJECT

private slots:
    void dockInRecordingModeThenStandard();
    void dockTriggerTexts_data();
    void dockTriggerTexts();
    void triggeredOutputWaits();
    void trainStopsItself();
    void zeroDurationAndZeroOnTime();
    void startAllFromView();
    void oldModelStartDelayAndImmediateStop();

    void newDocksTitlesAndKinds();
    void applyFindsDockByChannel();
    void dockHeights();
    void deletionOrders();
    void globalTriggerRemoved();
    void clearConfigurationTwiceEach();
    void recordingModeLinksRanges();
    void startAllButtonFollowsDocks();
    void drops_data();
    void drops();
    void boxes();
    void screenshots();
};

void TestZekaView::dockInRecordingModeThenStandard()
{
    auto g = global(1);
    ZEKAChannelWidget dock(kind(3), g);
    dock.setSettings(record(0, nsZEKA::Square));
    // In recording mode the dock has no stop-watch, shows page 1 and cannot be started by itself.
    QVERIFY(!dock.hasStopWatch());
    QCOMPARE(dock.ui().stackedWidget->currentIndex(), 1);
    QCOMPARE(dock.ui().pb_start->text(), QStringLiteral("Disabled"));
    QVERIFY(!dock.ui().pb_start->isEnabled());
    // Standard mode comes: the dock gets its stop-watch and cursor when it is refreshed.
    g->setGlobalMode(0);
    // The dock shares the global record with g, so this refresh finds the new mode without being
    // handed the record again.
    dock.updateStateText();
    QVERIFY(dock.hasStopWatch());
    QVERIFY(dock.getTimeCursor());
    QCOMPARE(dock.ui().pb_start->text(), QStringLiteral("Start"));
    QCOMPARE(dock.ui().stackedWidget->currentIndex(), 0);
}

void TestZekaView::dockTriggerTexts_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("startAllOnTrigger");
    QTest::addColumn<QString>("text");
    // The global trigger is index 1 in each row. A source of its own wins and counts from 1, so 3
    // gives "ZEKA | Ch.3", while the global index counts from 0, so 1 gives "ZEKA | Ch.2".
    QTest::newRow("source 3") << 0 << 3 << false << "ZEKA | Ch.3";
    QTest::newRow("global trigger 1, channel 0") << 0 << 0 << true << "ZEKA | Ch.2";
    // Channel 1 is the global trigger itself, so it has no other channel to wait for.
    QTest::newRow("global trigger 1, its own dock") << 1 << 0 << true << "N / A";
    // The global index is still 1 here, but without start-all-on-trigger it is ignored.
    QTest::newRow("manual") << 0 << 0 << false << "Manual";
}

void TestZekaView::dockTriggerTexts()
{
    QFETCH(int, channel);
    QFETCH(int, source);
    QFETCH(bool, startAllOnTrigger);
    QFETCH(QString, text);
    auto g = global(0);
    g->setGlobalTriggerSourceIndex(1);
    g->setStartAllOnTrigger(startAllOnTrigger);
    ZEKAChannelWidget dock(kind(3), g);
    dock.setSettings(record(channel, nsZEKA::Square, source));
    QCOMPARE(dock.ui().le_statusTrig->text(), text);
}

void TestZekaView::triggeredOutputWaits()
{
    ZEKAChannelWidget dock(kind(3), global());
    auto r = record(0, nsZEKA::Square, 3);
    // The numbers fit together: 5 pulses with a period of 100 ms, which is 10 Hz, last 500 ms.
    r->setTotalDuration(500);
    r->setNbPulsePerSequence(5);
    r->setFrequencyInHz(10);
    r->setPeriodInMs(100);
    r->setTimeOnInMs(50);
    dock.setSettings(r);
    dock.show();
    // Page 2 belongs to a dock with a trigger source; the untriggered one in
    // dockInRecordingModeThenStandard lands on page 0.
    QCOMPARE(dock.ui().stackedWidget->currentIndex(), 2);
    QSignalSpy starts(&dock, &ZEKAChannelWidget::sendStartChannel);
    QTest::mouseClick(dock.ui().pb_start, Qt::LeftButton);
    // The start request goes out on the click, before any trigger, so that the channel can be
    // armed.
    QCOMPARE(starts.count(), 1);
    QCOMPARE(dock.ui().le_statusState->text(), QStringLiteral("WAITING..."));
    // A running clock would have moved the bar and the cursor in this time. Both must stay at 0
    // until showTriggerReceived(true) begins the run.
    QTest::qWait(100);
    QCOMPARE(dock.ui().pb_timeProgress->value(), 0);
    QCOMPARE(dock.getTimeCursor()->point1->coords().x(), 0.0);
    dock.showTriggerReceived(true);
    QCOMPARE(dock.ui().le_statusState->text(), QStringLiteral("RUNNING..."));
}

void TestZekaView::trainStopsItself()
{
    ZEKAChannelWidget dock(kind(3), global());
    auto r = record(0, nsZEKA::Square);
    // Three pulses of 500 ms make the 1500 ms after which the dock must stop by itself.
    r->setTotalDuration(1500);
    r->setNbPulsePerSequence(3);
    r->setTimeOnInMs(100);
    r->setPeriodInMs(500);
    dock.setSettings(r);
    dock.show();
    QSignalSpy starts(&dock, &ZEKAChannelWidget::sendStartChannel);
    QTest::mouseClick(dock.ui().pb_start, Qt::LeftButton);
    QVERIFY(dock.isRunning());
    QCOMPARE(dock.ui().le_statusState->text(), QStringLiteral("RUNNING..."));
    // The close button goes away while the dock runs and comes back once it has stopped.
    QVERIFY(!(dock.features() & QDockWidget::DockWidgetClosable));
    // Polls while the event loop runs the dock's timers; 4000 ms leaves ample room for the 1500 ms
    // train. At its end the dock releases its own start button.
    QTRY_VERIFY_WITH_TIMEOUT(!dock.ui().pb_start->isChecked(), 4000);
    // The click sent the first request and the dock's own stop the second, which carries false.
    QCOMPARE(starts.count(), 2);
    QCOMPARE(starts.last().at(1).toBool(), false);
    QCOMPARE(dock.ui().pb_timeProgress->maximum(), 1500);
    // The bar must end exactly at its maximum, not at the last timer step before it.
    QCOMPARE(dock.ui().pb_timeProgress->value(), 1500);
    QCOMPARE(dock.ui().le_statusState->text(), QStringLiteral("STOPPED"));
    QVERIFY(dock.features() & QDockWidget::DockWidgetClosable);
}

void TestZekaView::zeroDurationAndZeroOnTime()
{
    ZEKAChannelWidget dock(kind(3), global());
    auto r = record(0, nsZEKA::CW);
    // With a duration of 0 there is no end to measure against, so this run goes on until the
    // second click.
    r->setTotalDuration(0);
    r->setTimeOnInMs(0);
    dock.setSettings(r);
    dock.show();
    QTest::mouseClick(dock.ui().pb_start, Qt::LeftButton);
    // The moving cursor proves that the clock runs, although the bar stays at 0.
    QTRY_VERIFY(dock.getTimeCursor()->point1->coords().x() > 0.05);
    QCOMPARE(dock.ui().pb_timeProgress->value(), 0);
    QTest::mouseClick(dock.ui().pb_start, Qt::LeftButton);
    // Stopping shows a full bar as 1 of 1. A range of 0 to 0 would turn a QProgressBar into a busy
    // indicator instead.
    QCOMPARE(dock.ui().pb_timeProgress->maximum(), 1);
    QCOMPARE(dock.ui().pb_timeProgress->value(), 1);
}

void TestZekaView::startAllFromView()
{
    ZEKAView view(kind(3));
    view.onNewSettingReceived(record(0, nsZEKA::Square));
    view.onNewSettingReceived(record(1, nsZEKA::CW));
    ZEKAView oldView(kind(2));
    oldView.onNewSettingReceived(record(0, nsZEKA::Square));
    oldView.onNewSettingReceived(record(2, nsZEKA::Input));
    QSignalSpy newer(&view, &ZEKAView::sendStartChannel);
    QSignalSpy older(&oldView, &ZEKAView::sendStartChannel);
    view.onStartAllToggled(true);
    oldView.onStartAllToggled(true);
    // Both newer docks run without a request for each channel, since the view's single
    // sendStartAll stands for them; boxes() checks that signal.
    QCOMPARE(newer.count(), 0);
    QCOMPARE(older.count(), 1); // the old model's output asks on its own; its input does not
    for (const auto& dock : view.getChannelWidgets())
        QVERIFY(dock->isRunning());
    view.onStartAllToggled(false);
    oldView.onStartAllToggled(false);
}

void TestZekaView::oldModelStartDelayAndImmediateStop()
{
    ZEKA4OldChannelWidget dock(kind(2), global());
    auto r = record(0, nsZEKA::Square);
    r->setStartingDelayInMs(250);
    r->setTotalDuration(5000);
    dock.setSettings(r);
    dock.show();
    QSignalSpy starts(&dock, &ZEKAChannelWidget::sendStartChannel);
    // Started before the click, so the measured time covers the whole starting delay.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(dock.ui().pb_start, Qt::LeftButton);
    // The old model's dock holds the request back for the 250 ms itself, so nothing has left right
    // after the click.
    QCOMPARE(starts.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(starts.count(), 1, 2000);
    // The limit sits 10 ms under the delay to allow for timer rounding.
    QVERIFY(clock.elapsed() >= 240);
    QCOMPARE(starts.last().at(1).toBool(), true);

    // A stop goes out at once.
    QTest::mouseClick(dock.ui().pb_start, Qt::LeftButton);
    QCOMPARE(starts.count(), 2);
    QCOMPARE(starts.last().at(1).toBool(), false);

    // A start stopped within its delay never goes out.
    QTest::mouseClick(dock.ui().pb_start, Qt::LeftButton);
    QVERIFY(dock.isStartPending());
    QTest::mouseClick(dock.ui().pb_start, Qt::LeftButton);
    // The stop is still sent although its start never was, which makes this the third request.
    QCOMPARE(starts.count(), 3);
    QCOMPARE(starts.last().at(1).toBool(), false);
    QVERIFY(!dock.isStartPending());
    // 350 ms is longer than the 250 ms delay, so a start left pending would have raised the count
    // by now.
    QTest::qWait(350);
    QCOMPARE(starts.count(), 3);
}

// ---------------------------------------------------------------------------------------------

void TestZekaView::newDocksTitlesAndKinds()
{
    ZEKAView view(kind(3));
    view.onNewSettingReceived(record(2, nsZEKA::Input));
    auto dock = view.channelWidgetFor(2);
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), QStringLiteral("ZEKA | Ch.3 - INPUT"));
    QCOMPARE(dock->objectName(), QStringLiteral("ZEKA | Ch.3"));
    // An input dock has its edit and graph option buttons disabled.
    QVERIFY(!dock->ui().pb_editChannel->isEnabled());
    QVERIFY(!dock->ui().pb_graphOptions->isEnabled());
    view.onNewSettingReceived(record(0, nsZEKA::Square));
    QCOMPARE(view.channelWidgetFor(0)->windowTitle(), QStringLiteral("ZEKA | Ch.1 - OUTPUT"));
    // The cast gives null for any other class. Kind 3 gets the plain dock, while kind 2 below gets
    // the old model's subclass with its own delay.
    QVERIFY(!qobject_cast<ZEKA4OldChannelWidget*>(view.channelWidgetFor(0).data()));

    // The global trigger's channel, whatever its mode.
    auto g = global(1);
    g->setGlobalTriggerSourceIndex(1);
    g->setStartAllOnTrigger(true);
    // The view receives the global record before the channel's, so the new dock can be titled from
    // it. The record is a Square output, yet being the global trigger decides the title.
    view.onGlobalSettingsReceivedFromModel(g);
    view.onNewSettingReceived(record(1, nsZEKA::Square));
    QCOMPARE(view.channelWidgetFor(1)->windowTitle(), QStringLiteral("ZEKA | Ch.2 - GLOBAL INPUT"));

    ZEKAView oldView(kind(2));
    oldView.onNewSettingReceived(record(0));
    QVERIFY(qobject_cast<ZEKA4OldChannelWidget*>(oldView.channelWidgetFor(0).data()));
}

void TestZekaView::applyFindsDockByChannel()
{
    ZEKAView view(kind(3));
    view.onNewSettingReceived(record(1, nsZEKA::Square));
    QCOMPARE(view.getChannelWidgets().size(), 1);
    QSignalSpy edited(&view, &ZEKAView::sendEditedSettingsToModel);
    auto changed = record(1, nsZEKA::CW);
    view.onApplySettingReceived(changed);
    QCOMPARE(view.getChannelWidgets().size(), 1); // never a second dock for a channel
    // This compares shared pointers: the dock must hold the very record it was given, not an equal
    // copy.
    QCOMPARE(view.channelWidgetFor(1)->getSettings(), changed);
    // A CW channel carries neither the input nor the output suffix.
    QCOMPARE(view.channelWidgetFor(1)->windowTitle(), QStringLiteral("ZEKA | Ch.2"));
    QCOMPARE(edited.count(), 1);
}

void TestZekaView::dockHeights()
{
    ZEKAView view(kind(3));
    view.ui().channelArea->setFixedHeight(403);
    for (int c = 0; c < 4; ++c)
        view.onNewSettingReceived(record(c));
    // Whole-number division gives equal heights and leaves the rest unused: 403 over 4 docks is
    // 100 each with 3 left over, and 100 over 3 is 33 each with 1 left over.
    QCOMPARE(ZEKAView::channelDockHeights(4, 403), (QList<int>{100, 100, 100, 100}));
    QCOMPARE(ZEKAView::channelDockHeights(3, 100), (QList<int>{33, 33, 33}));
    // No docks gives an empty list, so the division by their number must not be reached.
    QCOMPARE(ZEKAView::channelDockHeights(0, 100), QList<int>{});
}

void TestZekaView::deletionOrders()
{
    ZEKAView view(kind(3));
    ViewRecorder recorder(view);
    // The list position is the channel number, which is why the check further down reads at(1) for
    // channel 1.
    view.refreshAvailableChannels({record(0), record(1), record(2), record(3)});
    // Source 2 counts from 1 and so means channel index 1, the one deleted below. Docks 0 and 3
    // both depend on it, but only dock 0 is running.
    auto triggered0 = record(0, nsZEKA::Square, 2);
    triggered0->setTriggerMode(1);
    view.onNewSettingReceived(triggered0);
    view.onNewSettingReceived(record(1, nsZEKA::Square));
    view.onNewSettingReceived(record(3, nsZEKA::Square, 2));
    auto dock0 = view.channelWidgetFor(0);
    dock0->onStartToggled(true);
    QVERIFY(dock0->isRunning());
    recorder.events.clear();
    // A stop sent by the dock itself would add a "dockStop" entry and break the exact comparison
    // below.
    connect(dock0.data(), &ZEKAChannelWidget::sendStartChannel, &recorder, [&](QSharedPointer<ZEKASettings>, bool on) {
        recorder.events << QStringLiteral("dockStop:%1").arg(on);
    });
    // The running dock armed on channel 2's trigger is stopped on the box (once, by the view)
    // before it loses its trigger.
    view.onDeleteChannelWidgetReceived(1);
    QVERIFY(!dock0->isRunning());
    QCOMPARE(dock0->getSettings()->getTriggerSource(), 0);
    QCOMPARE(dock0->getSettings()->getTriggerMode(), 0);
    QCOMPARE(view.channelWidgetFor(3)->getSettings()->getTriggerSource(), 0);
    // The order matters: the armed channel is stopped first, then the trigger's settings and input
    // data are deleted. Dock 3 was not running, so it loses its source without a stop.
    QCOMPARE(recorder.events, (QStringList{"start:0:0", "delete:1", "deleteInput:1"}));
    QVERIFY(!view.channelWidgetFor(1));
    QCOMPARE(view.getAvailableChannels().at(1).isActive, false);

    recorder.events.clear();
    // -1 names no channel, so nothing is deleted and nothing is sent.
    view.onDeleteChannelWidgetReceived(-1);
    QVERIFY(recorder.events.isEmpty());
}

void TestZekaView::globalTriggerRemoved()
{
    ZEKAView view(kind(3));
    ViewRecorder recorder(view);
    auto g = global(1);
    // The global index counts from 0, so 2 is the very channel that is deleted below.
    g->setGlobalTriggerSourceIndex(2);
    g->setStartAllOnTrigger(true);
    view.onGlobalSettingsReceivedFromModel(g);
    view.onNewSettingReceived(record(2, nsZEKA::Input));
    recorder.events.clear();
    view.onDeleteChannelWidgetReceived(2);
    QVERIFY(recorder.events.size() >= 3);
    // The global record is sent first, with no source (-1) and start-all-on-trigger off, so
    // receivers drop the trigger before its channel is deleted.
    QCOMPARE(recorder.events.first(), QStringLiteral("global:-1:0"));
    // Just the first event and the last two are fixed; others may come between them.
    QCOMPARE(recorder.events.mid(recorder.events.size() - 2), (QStringList{"delete:2", "deleteInput:2"}));
    QCOMPARE(view.getGlobalSettings()->getGlobalTriggerSourceIndex(), -1);
}

void TestZekaView::clearConfigurationTwiceEach()
{
    ScriptedPrompt prompt;
    ZEKAView view(kind(3));
    ViewRecorder recorder(view);
    view.refreshAvailableChannels({record(0), record(1), record(2), record(3)});
    for (int c : {0, 1, 3})
        view.onNewSettingReceived(record(c));
    // A QPointer turns null when its object is destroyed and does not keep it alive, so it can
    // show when the dock really goes.
    QPointer<ZEKAChannelWidget> first = view.channelWidgetFor(0).data();
    // The answer is queued first because the box opens during the click.
    prompt.queueButton(QMessageBox::Yes);
    QTest::mouseClick(view.ui().tb_clearview, Qt::LeftButton);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Clear Configuration"));
    QVERIFY(view.getChannelWidgets().isEmpty());
    for (int c : {0, 1, 3}) {
        // A clear sends each deletion twice, so a receiver gets a second one for a channel it has
        // already been told to drop.
        QCOMPARE(recorder.events.count(QStringLiteral("delete:%1").arg(c)), 2);
        QCOMPARE(recorder.events.count(QStringLiteral("deleteInput:%1").arg(c)), 2);
        QVERIFY(!view.getAvailableChannels().at(c).isActive);
    }
    // Deleted later, never inside its own close event.
    QVERIFY(first);
    // Polling runs the event loop, which carries out the deferred deletion.
    QTRY_VERIFY(!first);

    // No docks: no question.
    prompt.clear();
    QTest::mouseClick(view.ui().tb_clearview, Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 0);
}

void TestZekaView::recordingModeLinksRanges()
{
    ZEKAView view(kind(3));
    auto g = global(1);
    view.onGlobalSettingsReceivedFromModel(g);
    view.onNewSettingReceived(record(0, nsZEKA::Input));
    view.channelWidgetFor(0)->getCurrentPlot()->setRangeX(QCPRange(3, 8));
    view.onNewSettingReceived(record(1, nsZEKA::Input));
    view.onNewSettingReceived(record(2, nsZEKA::Input));
    auto third = view.channelWidgetFor(2)->getCurrentPlot();
    // A dock added in recording mode takes over the range already shown, here 3 to 8 from the
    // first dock.
    QCOMPARE(third->getRangeX(), QCPRange(3, 8));
    // A change on one plot must reach the others, whichever dock it starts from.
    third->setRangeX(QCPRange(1, 4));
    QCOMPARE(view.channelWidgetFor(0)->getCurrentPlot()->getRangeX(), QCPRange(1, 4));
    QCOMPARE(view.channelWidgetFor(1)->getCurrentPlot()->getRangeX(), QCPRange(1, 4));

    ZEKAView standard(kind(3));
    standard.onNewSettingReceived(record(0, nsZEKA::Input));
    standard.onNewSettingReceived(record(1, nsZEKA::Input));
    standard.channelWidgetFor(1)->getCurrentPlot()->setRangeX(QCPRange(2, 3));
    // In standard mode the plots are independent, so the first keeps its range of 0 to 10.
    QCOMPARE(standard.channelWidgetFor(0)->getCurrentPlot()->getRangeX(), QCPRange(0, 10));
}

void TestZekaView::startAllButtonFollowsDocks()
{
    ZEKAView view(kind(3));
    view.show();
    view.onNewSettingReceived(record(0, nsZEKA::Square));
    view.onNewSettingReceived(record(1, nsZEKA::Square));
    view.onNewSettingReceived(record(2, nsZEKA::Input));
    QCOMPARE(view.ui().tb_startAll->text(), QStringLiteral("Start All"));
    // The label follows whether any channel runs: its next click stops, never restarts.
    view.channelWidgetFor(0)->ui().pb_start->click();
    QCOMPARE(view.ui().tb_startAll->text(), QStringLiteral("Stop All"));
    // One of the two outputs is still stopped, so a channel may still be added.
    QVERIFY(view.ui().tb_addchannel->isEnabled());
    view.channelWidgetFor(1)->ui().pb_start->click();
    QCOMPARE(view.ui().tb_startAll->text(), QStringLiteral("Stop All"));
    // With both outputs running, adding is locked. The input dock, which was never started, does
    // not keep it open.
    QVERIFY(!view.ui().tb_addchannel->isEnabled());
    QVERIFY(view.isAnyChannelRunning());

    // A running dock removed while the other runs: still "Stop All", and its click stops it.
    ViewRecorder recorder(view);
    view.onDeleteChannelWidgetReceived(0);
    QVERIFY(view.channelWidgetFor(1)->isRunning());
    QCOMPARE(view.ui().tb_startAll->text(), QStringLiteral("Stop All"));
    QVERIFY(view.ui().tb_startAll->isChecked());
    // Drops what the deletion sent, so that the click's own event stands alone.
    recorder.events.clear();
    view.ui().tb_startAll->click();
    // The button was still checked, so this click switches it off and sends one stop for all
    // channels.
    QCOMPARE(recorder.events, QStringList{QStringLiteral("startAll:0")});
    QCOMPARE(view.ui().tb_startAll->text(), QStringLiteral("Start All"));
}

void TestZekaView::drops_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("accepted");
    // A drop passes with a single file whose ending is exactly ".orvex"; the upper-case ending,
    // the other ending and the pair of files are refused.
    QTest::newRow("run1.orvex") << QStringList{"/tmp/run1.orvex"} << true;
    QTest::newRow("RUN1.ORVEX") << QStringList{"/tmp/RUN1.ORVEX"} << false;
    QTest::newRow("run1.h5") << QStringList{"/tmp/run1.h5"} << false;
    QTest::newRow("two files") << QStringList{"/tmp/a.orvex", "/tmp/b.orvex"} << false;
}

void TestZekaView::drops()
{
    QFETCH(QStringList, files);
    QFETCH(bool, accepted);
    ZEKAView view(kind(3));
    ViewRecorder recorder(view);
    std::unique_ptr<QMimeData> mime(urls(files));
    // Copy and link are both offered, so the view has to settle on link itself.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    if (accepted)
        QCOMPARE(enter.dropAction(), Qt::LinkAction);
    // The drop is sent even after a refused enter, so the drop handler must check the files
    // itself.
    QDropEvent drop(QPointF(10, 10), Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    // With no dock the load goes out without a question.
    QCOMPARE(recorder.events, accepted ? QStringList{QStringLiteral("loadFile:") + files.first()} : QStringList{});
}

void TestZekaView::boxes()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    ZEKAView view(kind(3));
    view.show();
    ViewRecorder recorder(view);

    // Start All without a dock.
    QTest::mouseClick(view.ui().tb_startAll, Qt::LeftButton);
    // The click had checked the button; the refusal must release it, or it would look as if an
    // acquisition were running.
    QVERIFY(!view.ui().tb_startAll->isChecked());
    auto asked = prompt.asked().last();
    QCOMPARE(asked.title, QStringLiteral("Acquisition Error"));
    // The texts are compared letter for letter, markup included, so a change of wording must be
    // made here too.
    QCOMPARE(asked.text, QStringLiteral("<b>Cannot start acquistion.</b>"));
    QCOMPARE(asked.informativeText,
             QStringLiteral("At least one ZEKA channel must be configured before starting an acquisition."));
    QCOMPARE(asked.icon, QMessageBox::Warning);
    QVERIFY(recorder.events.isEmpty());

    // The controller starts without a dock: nothing is refused.
    view.onStartAllToggled(true);
    QCOMPARE(view.ui().tb_startAll->text(), QStringLiteral("Stop All"));
    QCOMPARE(recorder.events, QStringList{"startAll:1"});
    view.onStartAllToggled(false);
    recorder.events.clear();

    // Save without a dock.
    QTest::mouseClick(view.ui().tb_saveconfig, Qt::LeftButton);
    asked = prompt.asked().last();
    QCOMPARE(asked.title, QStringLiteral("Saving Configuration"));
    QCOMPARE(asked.text, QStringLiteral("<b>Cannot save any configuration</b>"));
    QCOMPARE(asked.informativeText, QStringLiteral("At least one ZEKA channel must be configured."));
    QVERIFY(recorder.events.isEmpty());

    // Recording controls in recording mode; a folder that does not exist.
    auto g = global(1);
    view.onGlobalSettingsReceivedFromModel(g);
    recorder.events.clear();
    // The record button shows once the global mode is 1.
    QVERIFY(view.ui().tb_start_record->isVisible());
    // The path lies inside the temporary folder but is never created, so it cannot exist by
    // accident.
    view.setSavingDirectory(dir.filePath("missing"));
    QTest::mouseClick(view.ui().tb_start_record, Qt::LeftButton);
    asked = prompt.asked().last();
    QCOMPARE(asked.title, QStringLiteral("Warning"));
    QCOMPARE(asked.text, QStringLiteral("<b>Filepath error.</b>"));
    QCOMPARE(asked.informativeText, QStringLiteral("Selected filepath does not exist."));
    QVERIFY(view.ui().tb_start_record->isChecked()); // as the click left it
    QVERIFY(recorder.events.isEmpty());

    // An empty folder passes; no dock refuses.
    view.setSavingDirectory(QString());
    // The refusal above left the button checked. Without this the next click would switch it off
    // instead of asking for a start.
    view.ui().tb_start_record->setChecked(false);
    QTest::mouseClick(view.ui().tb_start_record, Qt::LeftButton);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Acquisition Error"));
    // Unlike the missing folder, a missing dock releases the button.
    QVERIFY(!view.ui().tb_start_record->isChecked());

    // Load with docks, answered No: nothing removed, nothing asked of the controller.
    view.onNewSettingReceived(record(0, nsZEKA::Input));
    prompt.queueButton(QMessageBox::No);
    QTest::mouseClick(view.ui().tb_loadconfig, Qt::LeftButton);
    asked = prompt.asked().last();
    QCOMPARE(asked.title, QStringLiteral("Loading Configuration"));
    QCOMPARE(asked.text, QStringLiteral("<b>You're about to load a new configuration ...</b>"));
    QCOMPARE(asked.informativeText,
             QStringLiteral("Are you sure you want to clear all the current configuration(s) ?"));
    QCOMPARE(asked.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
    QCOMPARE(asked.buttonStyleSheets.value(QMessageBox::Yes), QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
    // Answering No keeps the dock, which the recording step below relies on.
    QCOMPARE(view.getChannelWidgets().size(), 1);
    QVERIFY(recorder.events.isEmpty());

    // Recording with a dock and an existing folder.
    view.setSavingDirectory(dir.path());
    QTest::mouseClick(view.ui().tb_start_record, Qt::LeftButton);
    QCOMPARE(view.ui().tb_start_record->text(), QStringLiteral("Stop Recording"));
    QTest::mouseClick(view.ui().tb_start_record, Qt::LeftButton);
    QCOMPARE(view.ui().tb_start_record->text(), QStringLiteral("Start Recording"));
    // The button is disabled after the stop, so a second recording cannot be started with it
    // straight away.
    QVERIFY(!view.ui().tb_start_record->isEnabled());
    QCOMPARE(recorder.events, (QStringList{"record:1", "record:0"}));
}

// Pictures of the tab for a person to look at: set ORVEX_SCREENSHOT_DIR (run under Xvfb).
void TestZekaView::screenshots()
{
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    useProgramStyleSheet();

    ZEKAView standard(kind(3));
    standard.resize(1500, 900);
    standard.show();
    auto output = record(0, nsZEKA::Square);
    // 10 pulses of 500 ms fill the 5000 ms duration.
    output->setNbPulsePerSequence(10);
    output->setFrequencyInHz(2);
    output->setPeriodInMs(500);
    output->setTimeOnInMs(100);
    output->setTotalDuration(5000);
    // Source 3 is the input on channel index 2 added below. This dock is not started, so the
    // picture shows it at rest.
    auto triggered = record(1, nsZEKA::Square, 3);
    triggered->setNbPulsePerSequence(5);
    triggered->setFrequencyInHz(5);
    triggered->setPeriodInMs(200);
    triggered->setTimeOnInMs(50);
    triggered->setTotalDuration(1000);
    standard.onNewSettingReceived(output);
    standard.onNewSettingReceived(triggered);
    standard.onNewSettingReceived(record(2, nsZEKA::Input));
    standard.channelWidgetFor(0)->ui().pb_start->click();
    // The picture is taken about 1500 ms into the 5000 ms run, with the bar and cursor part of the
    // way along.
    QTest::qWait(1500);
    QVERIFY(standard.grab().save(folder + QStringLiteral("/zeka_standard.png")));
    standard.channelWidgetFor(0)->ui().pb_start->click();

    ZEKAView recording(kind(4));
    recording.resize(1500, 900);
    recording.show();
    auto g = global(1);
    g->setSamplingFrequencyHz(1000);
    recording.onGlobalSettingsReceivedFromModel(g);
    recording.ui().ctrl_tabwidget->setCurrentIndex(1);
    QList<QSharedPointer<QCPGraphDataContainer>> data;
    // Channels 4 to 6 need an eight-channel device, hence kind 4 above.
    for (int c : {4, 5, 6}) {
        recording.onNewSettingReceived(record(c, nsZEKA::Input));
        QSharedPointer<QCPGraphDataContainer> container(new QCPGraphDataContainer);
        QVector<QCPGraphData> points;
        // 12000 points at 1000 a second make 12 seconds, the time passed to updatePlot below. The
        // level flips every 150 * (c - 3) points, so every 150, 300 and 450 ms for channels 4, 5
        // and 6.
        for (int i = 0; i < 12000; ++i)
            points.append(QCPGraphData(i / 1000.0, ((i / (150 * (c - 3))) & 1) ? 1.0 : 0.0));
        // True tells the container that the points are already sorted by key, which holds because
        // i only rises.
        container->add(points, true);
        // The dock has to exist before its data arrives, so the channel's record goes in first.
        recording.onSetGraphDataContainerReceived(c, container);
        recording.channelWidgetFor(c)->updatePlot(12.0);
        // This list holds a reference to each container until the function ends, after the picture
        // is taken.
        data << container;
    }
    QTest::qWait(300);
    QVERIFY(recording.grab().save(folder + QStringLiteral("/zeka_recording.png")));
}

// These tests build widgets, so they need the full application object and a display platform.
QTEST_MAIN(TestZekaView)
#include "test_zekaview.moc"
