// The light channel's dock, driven as the tab and the driver would: run states with injected
// trigger reports, the programme's end, the interlock, current limits, edits and modes.
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>

#include <functional>
#include <QtTest>

#include "widgets/StopWatchTimer.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceChannelEditDialog.h"
#include "lightsource/LightSourceChannelView.h"
#include "lightsource/LightSourcePlot.h"
#include "lightsource/LightSourceSettingWidget.h"
#include "tests/support/ScriptedPrompt.h"

using nsLightSources::Settings;
using Status = LightSourceChannelView::RunStatus;

// Exercises a LightSourceChannelView with no box attached: each test builds its own dock, feeds it
// settings, clicks or driver reports, then reads back its widgets and the signals it emits.
// Commands leave the dock as start/stop, updated-setting and invalid-setting signals, which
// QSignalSpy records in order. An edit needs a fixed order: settings first, then a connected
// answer to the channel request, then editThroughDialog, because the dialog opens and closes
// inside the click. Run states depend on the real clock, so the waits in milliseconds are part of
// what is checked.
Q_DECLARE_METATYPE(Status)

namespace {
// An LED of 2000 mA on channel 0, playing 3 pulses of 100 ms (300 ms) in the given mode.
Settings led(int mode, int triggerMode = 0)
{
    Settings s;
    s.lightType = 0;
    s.generalType = 0;
    s.channelIndex = 0;
    // Without overdrive the dock allows half of this, so the slider and box end at 1000 mA in the
    // tests that leave overdrive off.
    s.maxCurrent = 2000;
    s.mode = mode;
    s.triggerMode = triggerMode;
    s.current = 500;
    s.isValid = true;
    s.pulse.nbPulsePerSequence = 3;
    s.pulse.current = 500;
    s.pulse.totalDurationInMs = 300;
    // A length of 0 means the programme has no end: the progress bar then stays at 0 and the dock
    // runs until it is stopped. Only the square sequence gets 300 ms here.
    s.totalDurationInMs = mode == nsLightSources::ModeSquareSequence ? 300 : 0;
    return s;
}

QSharedPointer<LightSourceChannel> ledChannel(int index)
{
    // Only the identity and the maximum current are filled in. The index is zero-based, so
    // ledChannel(1) shows as "Ch.2" in a dock title.
    nsLightSources::ChannelInfo info;
    info.lightType = 0;
    info.channelIndex = index;
    info.maxCurrent = 2000;
    return createLightSourceChannel(info, 4);
}

QList<bool> startStops(const QSignalSpy& spy)
{
    // Keeps the order of emission and reads the second signal argument, so {true, false} means one
    // start followed by one stop.
    QList<bool> out;
    for (const QList<QVariant>& args : spy)
        out.append(args.at(1).toBool());
    return out;
}

QList<int> updateTypes(const QSignalSpy& spy)
{
    // The types become plain integers so that lists can be compared and printed: 0 is a current
    // update, 1 a full one and 2 an options update.
    QList<int> out;
    for (const QList<QVariant>& args : spy)
        out.append(int(args.at(1).value<nsLightSources::UpdateTypes>()));
    return out;
}
// The box answers the dock's request for its free channels with these.
void offerChannels(LightSourceChannelView& dock, const QList<QSharedPointer<LightSourceChannel>>& channels)
{
    // Dock and lambda live in one thread, so the answer arrives directly, while the dock is still
    // emitting its request. The list is captured by value and outlives the caller's temporary; the
    // connection ends with the dock.
    QObject::connect(&dock, &AbstractLightSourceDriverChannelView::sendRequestForAvailableChannels, &dock,
                     [&dock, channels] { dock.onAvailableChannelsReceived(channels); });
}

// The dock's edit button clicked: `edit` changes the form, then OK (accept) or Cancel closes it.
void editThroughDialog(LightSourceChannelView& dock, const std::function<void(LightSourceChannelEditDialog*)>& edit,
                       bool accept = true)
{
    // The pointer is taken before the click, so the dialog must exist by then. A newly built dock
    // has none, which is why callers apply settings first.
    LightSourceChannelEditDialog* dialog = dock.editDialog();
    // Queued ahead of the click because the click does not return until the dialog has closed. The
    // timer fires in the dialog's own event loop; started after the click, it would come too late
    // and the test would hang.
    QTimer::singleShot(0, dialog, [dialog, edit, accept] {
        // An empty function is allowed and means that OK or Cancel is pressed on an unchanged
        // form.
        if (edit)
            edit(dialog);
        QTest::mouseClick(accept ? dialog->okButton() : dialog->cancelButton(), Qt::LeftButton);
    });
    // By the time this returns the dialog is closed and the resulting signals are recorded, so
    // callers can check their spies at once without waiting.
    QTest::mouseClick(dock.editButton(), Qt::LeftButton);
}

// A dock of a square-sequence LED that the box offers these channels, for an edit through its
// dialog: the updates and the released (invalid) settings it sends from then on are spied.
struct EditedDock
{
    // The spies are members and already listen when the constructor body runs, so whatever
    // setSettings sends is recorded too. They are cleared last, leaving only what the edit causes.
    explicit EditedDock(const QList<QSharedPointer<LightSourceChannel>>& offered = {ledChannel(0)})
    {
        dock.setSettings(led(nsLightSources::ModeSquareSequence));
        offerChannels(dock, offered);
        updates.clear();
        invalid.clear();
    }

    // Declared before the spies because members are built in this order and destroyed in reverse:
    // the spies need a live dock to attach to.
    LightSourceChannelView dock{false};
    QSignalSpy updates{&dock, &AbstractLightSourceDriverChannelView::sendUpdatedSettingToChannel};
    QSignalSpy invalid{&dock, &AbstractLightSourceDriverChannelView::sendInvalidSettingToChannel};
};
} // namespace

// Qt Test calls the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name. No dock is shared, so the tests do not depend on each
// other's order.
class TestLightSourceChannelView : public QObject
{
    Q_OBJECT

private slots:
    // The spies store Settings and UpdateTypes as QVariant, which needs both types registered
    // before the first signal is recorded.
    void initTestCase() { nsLightSources::registerLightSourceMetaTypes(); }

    void constructionShowsStopped();
    void titles_data();
    void titles();
    void manualStartRuns();
    void triggeredStartWaitsThenRuns();
    void shortTriggerGapKeepsRunning();
    void restartAfterStopNeedsInactiveReport();
    void programmeEndStops();
    void programmeEndWaitsWhenTriggered();
    void endlessProgrammeRunsOn();
    void interlockRefusesStart();
    void currentClampedToNewLimit_data();
    void currentClampedToNewLimit();
    void currentSendsOneUpdatePerStep();
    void acceptedEditSendsOptions();
    void acceptedEditOfModeSendsFull();
    void acceptedEditOfChannelReleasesOld();
    void cancelledEditSendsNothing();
    void externalModesStartAndStop_data();
    void externalModesStartAndStop();
    void stopSendsTwiceWhenStarted();
    void modeOffCloses();
    void externalControlDisablesDock();
    void newCurrentAndModeFromDriver();
};

// Pins the state before any setting has arrived: stopped, a slider range of 2000, and no edit
// dialog yet.
void TestLightSourceChannelView::constructionShowsStopped()
{
    LightSourceChannelView dock(false);
    QCOMPARE(dock.windowTitle(), QStringLiteral("Light Source Channel"));
    QCOMPARE(dock.statusField()->text(), QStringLiteral("STOPPED"));
    QCOMPARE(dock.statusField()->styleSheet(), QStringLiteral("color: red;"));
    QCOMPARE(dock.startStopButton()->text(), QStringLiteral("Start"));
    QVERIFY(dock.startStopButton()->isCheckable());
    QVERIFY(!dock.isStarted());
    QCOMPARE(dock.currentSlider()->maximum(), 2000);
    QCOMPARE(dock.contextMenuPolicy(), Qt::PreventContextMenu);
    QVERIFY(!dock.editDialog());
}

// The title counts channels from one, so index 2 gives "Ch.3". The wavelength part is left out
// when it is 0.
void TestLightSourceChannelView::titles_data()
{
    QTest::addColumn<int>("eeprom");
    QTest::addColumn<int>("wavelength");
    QTest::addColumn<int>("maxCurrent");
    QTest::addColumn<QString>("title");
    QTest::newRow("wavelength") << 0 << 470 << 2000 << QStringLiteral("Ch.3 | LED (470 nm / 2000 mA)");
    QTest::newRow("no wavelength") << 0 << 0 << 2000 << QStringLiteral("Ch.3 | LED (2000 mA)");
    // EEPROM type 3 halves the maximum shown with integer division: 1501 / 2 gives 750, not 751.
    QTest::newRow("half current, odd") << 3 << 0 << 1501 << QStringLiteral("Ch.3 | LED (750 mA)");
    QTest::newRow("half current, wavelength") << 3 << 590 << 2000 << QStringLiteral("Ch.3 | LED (590 nm / 1000 mA)");
    // EEPROM type 4 replaces the whole title; channel number, wavelength and current are all left
    // out.
    QTest::newRow("Y cable") << 4 << 470 << 2000 << QStringLiteral("Y Cable (Splitter)");
    // With EEPROM type 5 the wavelength field is shown as a colour temperature, so 6500 gets the
    // unit K in place of nm.
    QTest::newRow("colour temperature") << 5 << 6500 << 2000 << QStringLiteral("Ch.3 | LED (6500 K / 2000 mA)");
}

void TestLightSourceChannelView::titles()
{
    QFETCH(int, eeprom);
    QFETCH(int, wavelength);
    QFETCH(int, maxCurrent);
    QFETCH(QString, title);
    LightSourceChannelView dock(false);
    Settings s = led(nsLightSources::ModeContinuousWave);
    s.lightType = 8;
    s.generalType = 3;
    s.channelIndex = 2;
    s.eepromLightType = nsLightSources::EPROMLightType(eeprom);
    s.wavelength = wavelength;
    s.maxCurrent = maxCurrent;
    dock.setSettings(s);
    QCOMPARE(dock.windowTitle(), title);
    // The object name holds the zero-based index, unlike the title, so code that looks docks up by
    // name must not add one.
    QCOMPARE(dock.objectName(), QStringLiteral("2"));
    QCOMPARE(dock.getChannelIndex(), 2);
}

// Follows one full cycle by mouse. With trigger mode 0 the dock goes straight to Running and
// starts its clock, with no Waiting state between.
void TestLightSourceChannelView::manualStartRuns()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeContinuousWave));
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    QTest::mouseClick(dock.startStopButton(), Qt::LeftButton);
    QVERIFY(dock.isStarted());
    QCOMPARE(dock.runStatus(), Status::Running);
    QCOMPARE(dock.statusField()->text(), QStringLiteral("RUNNING..."));
    QCOMPARE(dock.statusField()->styleSheet(), QStringLiteral("color: green;"));
    QCOMPARE(dock.startStopButton()->text(), QStringLiteral("Stop"));
    // While the light runs, editing is locked but the current stays adjustable.
    QVERIFY(!dock.editButton()->isEnabled());
    QVERIFY(dock.currentSlider()->isEnabled());
    // The dock loses its close button while running, so it cannot be closed with the light still
    // on; stopping gives the button back.
    QVERIFY(!(dock.features() & QDockWidget::DockWidgetClosable));
    QVERIFY(dock.stopWatch()->isRunning());
    QCOMPARE(startStops(startStop), QList<bool>({true}));

    QTest::mouseClick(dock.startStopButton(), Qt::LeftButton);
    QVERIFY(!dock.isStarted());
    QCOMPARE(dock.runStatus(), Status::Stopped);
    QVERIFY(dock.editButton()->isEnabled());
    QVERIFY(dock.features() & QDockWidget::DockWidgetClosable);
    // A manual stop resets the clock to zero, whereas a programme that reaches its end leaves its
    // final time on display.
    QCOMPARE(dock.stopWatch()->elapsed(), qint64(0));
    // Stopping by the button sends a single false. stopChannel() on a started dock sends two, as
    // stopSendsTwiceWhenStarted shows.
    QCOMPARE(startStops(startStop), QList<bool>({true, false}));
}

// A start in trigger mode 1 counts as started at once, but the clock stays still until the first
// active report, so the elapsed time measures light and not waiting.
void TestLightSourceChannelView::triggeredStartWaitsThenRuns()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeSquareSequence, 1));
    QCOMPARE(dock.triggerField()->text(), QStringLiteral("Triggered"));
    dock.startChannel();
    QVERIFY(dock.isStarted());
    QCOMPARE(dock.runStatus(), Status::Waiting);
    QCOMPARE(dock.statusField()->text(), QStringLiteral("WAITING..."));
    QCOMPARE(dock.statusField()->styleSheet(), QStringLiteral("color:rgb(230, 126, 34);"));
    QVERIFY(!dock.stopWatch()->isRunning());
    dock.onTriggerStatusReceived(true);
    QCOMPARE(dock.runStatus(), Status::Running);
    QVERIFY(dock.stopWatch()->isRunning());
}

// Brief inactive reports must not make the display flicker between Running and Waiting. The gate
// closes 30 ms after it opened and reopens 30 ms later, and neither the state nor the clock
// reacts.
void TestLightSourceChannelView::shortTriggerGapKeepsRunning()
{
    LightSourceChannelView dock(false);
    Settings s = led(nsLightSources::ModeSquareSequence, 2);
    s.pulse.nbPulsePerSequence = 0; // gated: endless
    // The waits below add up to 30 + 30 + 250 = 310 ms, longer than the 300 ms programme from
    // led(). With a length of 0, no programme end can cause the Waiting state checked later.
    s.totalDurationInMs = 0;
    dock.setSettings(s);
    dock.startChannel();
    dock.onTriggerStatusReceived(true);
    QCOMPARE(dock.runStatus(), Status::Running);
    QTest::qWait(30);
    dock.onTriggerStatusReceived(false);
    QCOMPARE(dock.runStatus(), Status::Running);
    QVERIFY(dock.stopWatch()->isRunning());
    // An active report within the hold-off: no pause at all.
    QTest::qWait(30);
    dock.onTriggerStatusReceived(true);
    QTest::qWait(250);
    QCOMPARE(dock.runStatus(), Status::Running);
    QVERIFY(dock.stopWatch()->isRunning());
    // After a steady gate, closing it shows waiting at once and holds the clock.
    dock.onTriggerStatusReceived(false);
    QCOMPARE(dock.runStatus(), Status::Waiting);
    QVERIFY(!dock.stopWatch()->isRunning());
    // Two equal readings 50 ms apart show that the clock is held while the gate is closed.
    const qint64 held = dock.stopWatch()->elapsed();
    QTest::qWait(50);
    QCOMPARE(dock.stopWatch()->elapsed(), held);
}

// After a stop and a new start, an active report alone does not count as a trigger. The dock must
// first see an inactive report, and the next active one then starts the run.
void TestLightSourceChannelView::restartAfterStopNeedsInactiveReport()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeSquareSequence, 1));
    dock.startChannel();
    dock.stopChannel();
    dock.startChannel();
    QCOMPARE(dock.runStatus(), Status::Waiting);
    // Still no inactive report since the restart, so this one leaves the dock Waiting. On a first
    // start, as in triggeredStartWaitsThenRuns, the same report would start the run.
    dock.onTriggerStatusReceived(true);
    QCOMPARE(dock.runStatus(), Status::Waiting);
    QTest::qWait(150);
    dock.onTriggerStatusReceived(false);
    QTRY_COMPARE_WITH_TIMEOUT(dock.runStatus(), Status::Waiting, 2000);
    QTest::qWait(150);
    dock.onTriggerStatusReceived(true);
    QCOMPARE(dock.runStatus(), Status::Running);
}

// Nobody calls stop here. An untriggered programme ends by itself after 300 ms and sends the stop
// to the box, exactly once.
void TestLightSourceChannelView::programmeEndStops()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeSquareSequence));
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    dock.startChannel();
    QCOMPARE(dock.runStatus(), Status::Running);
    // The 5000 ms is only an upper bound for a slow machine; the check passes as soon as the dock
    // stops.
    QTRY_COMPARE_WITH_TIMEOUT(dock.runStatus(), Status::Stopped, 5000);
    QVERIFY(!dock.isStarted());
    QCOMPARE(startStops(startStop), QList<bool>({true, false}));
    QCOMPARE(dock.progressBar()->maximum(), 300);
    QCOMPARE(dock.progressBar()->value(), 300);
    // The display is set to the programme's exact length, even if the dock notices the end a
    // little late.
    QCOMPARE(dock.elapsedEdit()->time(), QTime(0, 0, 0, 300));
    // The plot counts in seconds while the settings count in milliseconds, so 300 ms becomes 0.3.
    QCOMPARE(dock.plot()->cursorPosition(), 0.3);
}

// With a trigger, the end of the programme returns the dock to Waiting and not to Stopped. It
// stays started and sends no stop, so the channel remains ready for another trigger.
void TestLightSourceChannelView::programmeEndWaitsWhenTriggered()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeSquareSequence, 1));
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    dock.startChannel();
    dock.onTriggerStatusReceived(true);
    QCOMPARE(dock.runStatus(), Status::Running);
    QTRY_COMPARE_WITH_TIMEOUT(dock.runStatus(), Status::Waiting, 5000);
    QVERIFY(dock.isStarted());
    QCOMPARE(startStops(startStop), QList<bool>({true}));
    // The clock keeps its time instead of being reset. The bound of 298 tolerates an end noticed
    // up to 2 ms early.
    QVERIFY(dock.stopWatch()->elapsed() >= 298);
}

// With no length there is no fraction to show, so the progress bar stays at 0 while the cursor and
// the elapsed time move on.
void TestLightSourceChannelView::endlessProgrammeRunsOn()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeContinuousWave));
    dock.startChannel();
    QTRY_VERIFY_WITH_TIMEOUT(dock.plot()->cursorPosition() > 0.15, 3000);
    QVERIFY(dock.isStarted());
    QCOMPARE(dock.progressBar()->value(), 0);
    // The bound lies below the cursor's 150 ms, so the field may lag a little behind the plot.
    QVERIFY(dock.elapsedEdit()->time() > QTime(0, 0, 0, 100));
}

// An open interlock refuses the start with a message. ScriptedPrompt records that message, so its
// title and texts can be compared here.
void TestLightSourceChannelView::interlockRefusesStart()
{
    ScriptedPrompt prompt;
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeContinuousWave));
    dock.setInterlockOpen(true);
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    QTest::mouseClick(dock.startStopButton(), Qt::LeftButton);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Light Source Driver"));
    QCOMPARE(prompt.asked().first().text, QStringLiteral("<b>Interlock OPENED !</b>"));
    QVERIFY(prompt.asked().first().informativeText.contains(QStringLiteral("<u>interlock circuit</u> is closed.")));
    QVERIFY(!dock.isStarted());
    // The click has already checked the button by the time the start is refused, so the dock has
    // to uncheck it again.
    QVERIFY(!dock.startStopButton()->isChecked());
    QCOMPARE(dock.runStatus(), Status::Stopped);
    // Even a refused start sends a false, and no true ever leaves the dock.
    QCOMPARE(startStops(startStop), QList<bool>({false}));

    dock.setInterlockOpen(false);
    // Closing the interlock does not resume the refused start; it takes a new start call.
    dock.startChannel();
    QCOMPARE(dock.runStatus(), Status::Running);
}

void TestLightSourceChannelView::currentClampedToNewLimit_data()
{
    QTest::addColumn<bool>("overdrive");
    QTest::addColumn<bool>("lowPower");
    QTest::addColumn<int>("limit");
    // Half of the 2000 mA maximum applies as soon as overdrive is off.
    QTest::newRow("half") << false << false << 1000;
    QTest::newRow("overdrive") << true << false << 2000;
    // Low power comes first, as the command encoder holds it.
    QTest::newRow("low power and overdrive") << true << true << 200;
}

// The dock first accepts 1800 mA under overdrive, then gets the same current with a lower limit.
// For the first row the limit falls to 1000, so the setting's current and its pulse current both
// become 1000.
void TestLightSourceChannelView::currentClampedToNewLimit()
{
    QFETCH(bool, overdrive);
    QFETCH(bool, lowPower);
    QFETCH(int, limit);
    LightSourceChannelView dock(false);
    Settings s = led(nsLightSources::ModeSquareSequence);
    s.overdrive = true;
    s.current = 1800;
    s.pulse.current = 1800;
    dock.setSettings(s);
    QCOMPARE(dock.currentSlider()->value(), 1800);
    // Attached after the first setting, so only updates caused by the change of limit are
    // recorded.
    QSignalSpy updates(&dock, &AbstractLightSourceDriverChannelView::sendUpdatedSettingToChannel);
    s.overdrive = overdrive;
    s.isLowPower = lowPower;
    dock.setSettings(s);
    QCOMPARE(dock.currentLimit(), limit);
    QCOMPARE(dock.currentSlider()->maximum(), limit);
    QCOMPARE(dock.currentBox()->maximum(), limit);
    const int expected = qMin(1800, limit);
    QCOMPARE(dock.getSettings().current, expected);
    QCOMPARE(dock.getSettings().pulse.current, expected);
    // With overdrive kept, 1800 is still within 2000, nothing is cut and no update is required.
    if (expected != 1800) {
        QVERIFY(!updates.isEmpty());
        const QList<QVariant> last = updates.last();
        QCOMPARE(last.at(1).value<nsLightSources::UpdateTypes>(), nsLightSources::CurrentUpdate);
        QCOMPARE(last.at(0).value<Settings>().current, expected);
    }
    // Checks every update, not only the last: an intermediate one still carrying 1800 would reach
    // the box before the corrected value.
    for (const QList<QVariant>& args : updates)
        QVERIFY(args.at(0).value<Settings>().current <= limit);
}

// Slider and box follow each other. If that echo also sent, the two changes would give four
// updates instead of two.
void TestLightSourceChannelView::currentSendsOneUpdatePerStep()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeSquareSequence));
    QSignalSpy updates(&dock, &AbstractLightSourceDriverChannelView::sendUpdatedSettingToChannel);
    dock.currentSlider()->setValue(600);
    dock.currentBox()->setValue(700);
    QCOMPARE(updateTypes(updates), QList<int>({0, 0}));
    QCOMPARE(updates.at(1).at(0).value<Settings>().current, 700);
    QCOMPARE(dock.currentSlider()->value(), 700);
    // Typed above the limit: the box holds it.
    dock.currentBox()->setValue(5000);
    // 5000 is cut to 1000, half of the 2000 mA maximum, because led() leaves overdrive off.
    QCOMPARE(dock.getSettings().current, 1000);
}

// A changed current alone goes out as an options update. The dock stays on its channel, so nothing
// is released.
void TestLightSourceChannelView::acceptedEditSendsOptions()
{
    EditedDock edited({ledChannel(0), ledChannel(1)});
    editThroughDialog(edited.dock, [](LightSourceChannelEditDialog* dialog) {
        dialog->settingForm()->currentBox()->setValue(750);
    });
    QVERIFY(!edited.updates.isEmpty());
    QCOMPARE(edited.updates.last().at(1).value<nsLightSources::UpdateTypes>(), nsLightSources::OptionsUpdate);
    QCOMPARE(edited.updates.last().at(0).value<Settings>().current, 750);
    QCOMPARE(edited.dock.getSettings().current, 750);
    QVERIFY(edited.invalid.isEmpty());
}

// A changed mode needs the full update, the one that also carries the mode command.
void TestLightSourceChannelView::acceptedEditOfModeSendsFull()
{
    EditedDock edited;
    editThroughDialog(edited.dock, [](LightSourceChannelEditDialog* dialog) {
        QComboBox* mode = dialog->settingForm()->modeBox();
        // The entry is found by its mode value and not by position, so the order of the list may
        // change.
        mode->setCurrentIndex(mode->findData(nsLightSources::ModeContinuousWave));
    });
    QCOMPARE(edited.updates.last().at(1).value<nsLightSources::UpdateTypes>(), nsLightSources::FullUpdate);
    QCOMPARE(edited.dock.getSettings().mode, int(nsLightSources::ModeContinuousWave));
    QVERIFY(edited.invalid.isEmpty());
}

// Moving a dock to another channel takes two messages: an invalid setting that frees the old
// channel, and a full update for the new one. Without the first, the old channel would still count
// as in use.
void TestLightSourceChannelView::acceptedEditOfChannelReleasesOld()
{
    EditedDock edited;
    editThroughDialog(edited.dock, [](LightSourceChannelEditDialog* dialog) {
        // The form is offered another channel of the box.
        dialog->settingForm()->setAvailableChannels({ledChannel(1)});
    });
    QCOMPARE(edited.dock.getChannelIndex(), 1);
    QCOMPARE(edited.invalid.count(), 1);
    // The released setting keeps the old type and index, so the receiver can tell which channel to
    // free; only isValid is turned off.
    const Settings released = edited.invalid.first().at(0).value<Settings>();
    QCOMPARE(released.channelIndex, 0);
    QCOMPARE(released.lightType, 0);
    QVERIFY(!released.isValid);
    QCOMPARE(edited.updates.last().at(1).value<nsLightSources::UpdateTypes>(), nsLightSources::FullUpdate);
    QCOMPARE(edited.dock.windowTitle(), QStringLiteral("Ch.2 | LED (2000 mA)"));
}

// Cancel must leave both the dock and the box untouched: the 1000 typed into the form is dropped
// and the 500 from led() remains.
void TestLightSourceChannelView::cancelledEditSendsNothing()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeSquareSequence));
    offerChannels(dock, {ledChannel(0)});
    QSignalSpy updates(&dock, &AbstractLightSourceDriverChannelView::sendUpdatedSettingToChannel);
    editThroughDialog(dock, [](LightSourceChannelEditDialog* dialog) {
        dialog->settingForm()->currentBox()->setValue(1000);
    }, false);
    QVERIFY(updates.isEmpty());
    QCOMPARE(dock.getSettings().current, 500);
    // A list that comes without a pending edit is ignored.
    dock.onAvailableChannelsReceived({ledChannel(0)});
    QVERIFY(!dock.isEditDialogVisible());
}

void TestLightSourceChannelView::externalModesStartAndStop_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("external TTL") << int(nsLightSources::ModeExternalTtl);
    QTest::newRow("external analog") << int(nsLightSources::ModeExternalAnalog);
}

void TestLightSourceChannelView::externalModesStartAndStop()
{
    QFETCH(int, mode);
    LightSourceChannelView dock(false);
    // Attached before the settings, because in these modes setSettings itself starts the channel
    // and that first true has to be recorded.
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    dock.setSettings(led(mode, 2));
    // Such a channel is armed as soon as it has its setting, whatever its trigger: the box
    // lights it from its input, so no clock runs and its Stop, which cannot act, looks so.
    QVERIFY(dock.isStarted());
    QCOMPARE(dock.runStatus(), Status::Armed);
    QVERIFY(dock.statusField()->text().startsWith(QStringLiteral("ARMED")));
    QVERIFY(!dock.stopWatch()->isRunning());
    QVERIFY(!dock.startStopButton()->isEnabled());
    QVERIFY(dock.startStopButton()->styleSheet().isEmpty());
    QVERIFY(!dock.startStopButton()->toolTip().isEmpty());
    QVERIFY(dock.editButton()->isEnabled());
    // Page 1 holds the text shown in place of a plot; page 0 is the plot, as the square sequence
    // shows in newCurrentAndModeFromDriver.
    QCOMPARE(dock.previewStack()->currentIndex(), 1);
    QVERIFY(dock.noPreviewModeLabel()->text().startsWith(QStringLiteral("(Currently in <External")));

    // Stop All and the safety stops reach it too.
    dock.stopChannel();
    QVERIFY(!dock.isStarted());
    QCOMPARE(dock.runStatus(), Status::Stopped);
    // Only the first and last signals are compared, since stopChannel() can send its false more
    // than once.
    QCOMPARE(startStops(startStop).first(), true);
    QCOMPARE(startStops(startStop).last(), false);
    QVERIFY(dock.startStopButton()->isEnabled());

    // An accepted edit runs it again.
    offerChannels(dock, {ledChannel(0)});
    editThroughDialog(dock, nullptr);
    QVERIFY(dock.isStarted());
    QCOMPARE(startStops(startStop).last(), true);
}

// Stopping a stopped dock sends nothing, while stopping a started one sends false twice. Code that
// counts stop signals must accept the repeat.
void TestLightSourceChannelView::stopSendsTwiceWhenStarted()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeContinuousWave));
    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    dock.stopChannel();
    QVERIFY(startStop.isEmpty());
    dock.startChannel();
    dock.stopChannel();
    QCOMPARE(startStops(startStop), QList<bool>({true, false, false}));
}

// Mode off is more than a stop: the dock hides itself and releases its channel with one invalid
// setting.
void TestLightSourceChannelView::modeOffCloses()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeContinuousWave));
    dock.show();
    QVERIFY(dock.isVisible());
    QSignalSpy invalid(&dock, &AbstractLightSourceDriverChannelView::sendInvalidSettingToChannel);
    dock.setSettings(led(nsLightSources::ModeOff));
    QVERIFY(!dock.isVisible());
    QCOMPARE(invalid.count(), 1);
}

// In external control the user cannot operate the dock, but driver reports still pass through it.
// A setting in any ordinary mode, here continuous wave, enables it again.
void TestLightSourceChannelView::externalControlDisablesDock()
{
    LightSourceChannelView dock(false);
    Settings s = led(nsLightSources::ModeExternalControl);
    s.overdrive = true;
    dock.setSettings(s);
    QVERIFY(!dock.isEnabled());
    QSignalSpy updates(&dock, &AbstractLightSourceDriverChannelView::sendUpdatedSettingToChannel);
    // The microscope's current still reaches the slider, and goes back as a current update.
    s.current = 800;
    dock.onNewCurrentReceived(s);
    QCOMPARE(dock.currentSlider()->value(), 800);
    QCOMPARE(updateTypes(updates), QList<int>({0}));
    dock.setSettings(led(nsLightSources::ModeContinuousWave));
    QVERIFY(dock.isEnabled());
}

// In a normal mode a current reported by the driver only moves the widgets. Sending it back, as
// external control does, would echo the box's own value.
void TestLightSourceChannelView::newCurrentAndModeFromDriver()
{
    LightSourceChannelView dock(false);
    dock.setSettings(led(nsLightSources::ModeContinuousWave));
    QSignalSpy updates(&dock, &AbstractLightSourceDriverChannelView::sendUpdatedSettingToChannel);
    Settings reported = led(nsLightSources::ModeContinuousWave);
    reported.current = 321;
    dock.onNewCurrentReceived(reported);
    QCOMPARE(dock.currentSlider()->value(), 321);
    QCOMPARE(dock.currentBox()->value(), 321);
    QVERIFY(updates.isEmpty());

    QSignalSpy startStop(&dock, &AbstractLightSourceDriverChannelView::sendStartStopChannel);
    // A mode reported by the driver also starts the dock, with no click or start call.
    dock.onNewModeReceived(led(nsLightSources::ModeSquareSequence));
    QVERIFY(dock.isStarted());
    QCOMPARE(startStops(startStop), QList<bool>({true}));
    QCOMPARE(dock.previewStack()->currentIndex(), 0);

    Settings eeprom = dock.getSettings();
    // The limit becomes 600 / 2 = 300 mA, below both currents used so far (321 and 500), so the
    // dock must lower its current and report it in an options update.
    eeprom.maxCurrent = 600;
    dock.onEEPROMStatusReceived(eeprom);
    QCOMPARE(dock.currentSlider()->maximum(), 300);
    QCOMPARE(updates.last().at(1).value<nsLightSources::UpdateTypes>(), nsLightSources::OptionsUpdate);
    QVERIFY(updates.last().at(0).value<Settings>().current <= 300);
}

// Supplies main() with the application object that widgets need, then runs the slots of the class.
QTEST_MAIN(TestLightSourceChannelView)
#include "test_lightsourcechannelview.moc"
