// The wireless headstage's dock (pairing, what the headstage reports, the LED dialog, editing,
// acquisition lock) and its LED trigger dialog (trigger choice, sequence progress).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QtTest>
#include <cmath>
#include <limits>

#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "consolewidgets/HeadstageFormConstants.h"
#include "consoledevices/AbstractConsoleDevice.h"
#include "consolewidgets/LedTriggerDialog.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/LedAxisRect.h"
#include "plots/ProbeAxisRect.h"
#include "plots/GraphProperties.h"
#include "plots/TavoChannelPlot.h"
#include "signals/TavoSettings.h"
#include "tests/consolewidgets/DockTestUtils.h"
#include "tests/forms/FormTestUtils.h"
#include "tests/support/ConsoleRecords.h"
#include "tests/support/ProgramLook.h"

using namespace FormTest;

// The dock is driven through its receiving slots (unique ID, battery, signal, version, acquisition
// block) and through its own buttons, found by object name with child<>. Several tests load a
// first record before they attach a spy, so that only later signals are counted. The dialog tests
// use a LedTriggerDialog with no dock around it.
class TestTavoDock : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. Signal arguments of the program's own types have to be
    // known to the meta-object system before QSignalSpy can record them.
    void initTestCase() { registerConsoleDeviceMetaTypes(); }
    void newDockIsUnpaired();
    void batteryLooks_data();
    void batteryLooks();
    void signalLooks_data();
    void signalLooks();
    void versionText_data();
    void versionText();
    void pairedThenUnpaired();
    void pairLocksTheButton();
    void pairingChannelFromSettings_data();
    void pairingChannelFromSettings();
    void editEmitsInvalidateFirst();
    void blockedForAcquisition();
    void resetTrigger();
    void ledChoiceReachesTheSettings();
    void graphOptionsLabelTheRects();

    void dialogDefaults();
    void dialogTriggerTypes_data();
    void dialogTriggerTypes();
    void dialogThresholdRange();
    void sequenceWithAnEnd();
    void sequenceWithoutAnEnd();

    void screenshots();

private:
    // A fresh record on each call, so tests can compare pointers to tell a copy from the original.
    static QSharedPointer<TavoSettings> record(int identifier = nsConsoleDevices::Antenna1);
};

QSharedPointer<TavoSettings> TestTavoDock::record(int identifier)
{
    auto settings = QSharedPointer<TavoSettings>::create();
    settings->setDeviceIdentifier(static_cast<nsConsoleDevices::ConsoleDeviceIdentifier>(identifier));
    return settings;
}

void TestTavoDock::newDockIsUnpaired()
{
    // The dock class is chosen from the record, so the cast below is the check that a TavoSettings
    // leads to a TavoChannelWidget.
    QScopedPointer<AbstractChannelWidget> made(AbstractChannelWidget::createForSettings(record(), testsupport::consoleGlobals()));
    auto* dock = qobject_cast<TavoChannelWidget*>(made.data());
    QVERIFY(dock);
    QCOMPARE(dock->getTitle(), QStringLiteral("Antenna 1"));
    QCOMPARE(child<QLineEdit>(dock, "le_uniqueID")->text(), QStringLiteral("Unpaired"));
    QCOMPARE(child<QLineEdit>(dock, "le_uniqueID")->styleSheet(), QStringLiteral("color: red"));
    QCOMPARE(child<QLineEdit>(dock, "le_nickname")->text(), QStringLiteral("-"));
    QVERIFY(child<QLineEdit>(dock, "le_nickname")->isReadOnly());
    QCOMPARE(child<QLineEdit>(dock, "le_version")->text(), QStringLiteral("-"));
    auto* channels = child<QComboBox>(dock, "cb_pairingChannel");
    QCOMPARE(comboTexts(channels), (QStringList{"30", "40", "60", "70", "80", "90", "100", "110", "120"}));
    QCOMPARE(channels->currentText(), QStringLiteral("100"));
    QVERIFY(!child<QPushButton>(dock, "pb_ledTriggerOptions")->isEnabled());
    QCOMPARE(child<QPushButton>(dock, "pairingButton")->text(), QStringLiteral("Pair"));
    QCOMPARE(child<QProgressBar>(dock, "pb_battery")->value(), 0);
    QCOMPARE(child<QProgressBar>(dock, "pb_signalStrength")->value(), 0);
    QVERIFY(!dock->isPaired());

    // Four probes, top to bottom, above the LED current, which is the plot's main rect.
    TavoChannelPlot* plot = dock->tavoPlot();
    // Rects 0 to 3 are the probes with electrode numbers 1 to 4, and rect 4 is the LED.
    // graphOptionsLabelTheRects uses the same indexes.
    QCOMPARE(plot->axisRectCount(), 5);
    for (int row = 0; row < 4; ++row) {
        auto* probe = qobject_cast<ProbeAxisRect*>(plot->axisRect(row));
        QVERIFY(probe);
        QCOMPARE(probe->getElectrodeNumber(), row + 1);
    }
    QVERIFY(qobject_cast<LedAxisRect*>(plot->axisRect(4)));
    // Cast to the base class so that both sides have the same pointer type, which QCOMPARE needs.
    QCOMPARE(static_cast<QCPAxisRect*>(plot->getMainAxisRect().data()), plot->axisRect(4));
}

// The rows sit on both sides of each limit: above 50 the bar is plain, from 50 down to 26 it
// warns, and from 25 down it alarms.
void TestTavoDock::batteryLooks_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("style");
    QTest::newRow("51") << 51 << 51 << QString();
    QTest::newRow("50") << 50 << 50 << consoleStyleSheets::progressBarWarningStyle;
    QTest::newRow("26") << 26 << 26 << consoleStyleSheets::progressBarWarningStyle;
    QTest::newRow("25") << 25 << 25 << consoleStyleSheets::progressBarAlarmStyle;
    QTest::newRow("0") << 0 << 0 << consoleStyleSheets::progressBarAlarmStyle;
    // A reply beyond a percentage is held to a full bar.
    QTest::newRow("200") << 200 << 100 << QString();
}

void TestTavoDock::batteryLooks()
{
    QFETCH(int, level);
    QFETCH(int, shown);
    QFETCH(QString, style);
    TavoChannelWidget dock(0);
    dock.setSettings(record());
    // The level arrives as one byte, so it can be up to 255. QProgressBar ignores a value outside
    // its range, so a reading of 200 passed on unchanged would leave the old value standing; it
    // has to be cut to 100 first.
    dock.onBatteryLevelReceived(uchar(level));
    auto* bar = child<QProgressBar>(&dock, "pb_battery");
    QCOMPARE(bar->value(), shown);
    QCOMPARE(bar->styleSheet(), style);
}

// The look follows the exact reading, not the number shown: 50.5 and 50 both show 50, yet the
// first warns and the second alarms. The shown number is cut, not rounded, so 74.9 gives 74 and
// still falls short of the 75 needed for the plain look.
void TestTavoDock::signalLooks_data()
{
    QTest::addColumn<double>("strength");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("style");
    QTest::newRow("75") << 75.0 << 75 << QString();
    QTest::newRow("74.9") << 74.9 << 74 << consoleStyleSheets::progressBarWarningStyle;
    QTest::newRow("50.5") << 50.5 << 50 << consoleStyleSheets::progressBarWarningStyle;
    QTest::newRow("50") << 50.0 << 50 << consoleStyleSheets::progressBarAlarmStyle;
    // Ordered comparisons with NaN are false and converting it to int is undefined in C++, so it
    // needs a case of its own; it is expected to read as 0 with the alarm look.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0
                                  << consoleStyleSheets::progressBarAlarmStyle;
}

void TestTavoDock::signalLooks()
{
    QFETCH(double, strength);
    QFETCH(int, shown);
    QFETCH(QString, style);
    TavoChannelWidget dock(0);
    dock.setSettings(record());
    dock.onSignalStrengthReceived(strength);
    auto* bar = child<QProgressBar>(&dock, "pb_signalStrength");
    QCOMPARE(bar->value(), shown);
    QCOMPARE(bar->styleSheet(), style);
}

void TestTavoDock::versionText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0.0.0") << 0 << 0 << 0 << QStringLiteral("-");
    QTest::newRow("2.5.0") << 2 << 5 << 0 << QStringLiteral("V2.5.0");
    QTest::newRow("0.0.1") << 0 << 0 << 1 << QStringLiteral("V0.0.1");
}

void TestTavoDock::versionText()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, shown);
    TavoChannelWidget dock(0);
    dock.setSettings(record());
    // A version is shown first so that the 0.0.0 row proves the text goes back to a dash, not just
    // that it started as one.
    dock.onHeadstageVersionReceived(uchar(9), uchar(9), uchar(9));
    dock.onHeadstageVersionReceived(uchar(major), uchar(minor), uchar(revision));
    QCOMPARE(child<QLineEdit>(&dock, "le_version")->text(), shown);
}

void TestTavoDock::pairedThenUnpaired()
{
    TavoChannelWidget dock(1);
    dock.setSettings(record(nsConsoleDevices::Antenna2));
    QCOMPARE(dock.getTitle(), QStringLiteral("Antenna 2"));
    // A unique ID is what pairs the dock. The nickname field then opens for editing with a default
    // name, here Headstage_2 for Antenna 2, and the pairing channel is locked until the headstage
    // is unpaired.
    dock.onHeadstageUIDReceived(QStringLiteral("1a2b3c4d"));
    QVERIFY(dock.isPaired());
    QCOMPARE(child<QLineEdit>(&dock, "le_uniqueID")->text(), QStringLiteral("1a2b3c4d"));
    QCOMPARE(child<QLineEdit>(&dock, "le_uniqueID")->styleSheet(), QStringLiteral("color: green"));
    QCOMPARE(child<QLineEdit>(&dock, "le_nickname")->text(), QStringLiteral("Headstage_2"));
    QVERIFY(!child<QLineEdit>(&dock, "le_nickname")->isReadOnly());
    QCOMPARE(dock.getTavoSettings()->getNickname(), QStringLiteral("Headstage_2"));
    QVERIFY(!child<QComboBox>(&dock, "cb_pairingChannel")->isEnabled());
    QCOMPARE(child<QPushButton>(&dock, "pairingButton")->text(), QStringLiteral("Unpair"));

    // The user renames the headstage; the name goes into the dock's record.
    child<QLineEdit>(&dock, "le_nickname")->setText(QStringLiteral("Mouse 7"));
    QCOMPARE(dock.getTavoSettings()->getNickname(), QStringLiteral("Mouse 7"));

    dock.onBatteryLevelReceived(80);
    dock.onSignalStrengthReceived(90);
    auto* led = child<QPushButton>(&dock, "pb_ledTriggerOptions");
    QVERIFY(led->isEnabled());
    led->click();
    QTRY_VERIFY(dock.ledTriggerDialog()->isVisible());

    // A null ID unpairs. What the pairing brought is undone: the nickname typed by the user is
    // dropped from the field and the record, the bars fall to 0, the open LED dialog is hidden and
    // its button is disabled.
    dock.onHeadstageUIDReceived(QString());
    QVERIFY(!dock.isPaired());
    QCOMPARE(child<QLineEdit>(&dock, "le_uniqueID")->text(), QStringLiteral("Unpaired"));
    QCOMPARE(child<QLineEdit>(&dock, "le_nickname")->text(), QStringLiteral("-"));
    QCOMPARE(dock.getTavoSettings()->getNickname(), QStringLiteral("-"));
    QCOMPARE(child<QProgressBar>(&dock, "pb_battery")->value(), 0);
    QCOMPARE(child<QProgressBar>(&dock, "pb_signalStrength")->value(), 0);
    QVERIFY(!dock.ledTriggerDialog()->isVisible());
    QVERIFY(!led->isEnabled());
    QVERIFY(child<QComboBox>(&dock, "cb_pairingChannel")->isEnabled());
    QCOMPARE(child<QPushButton>(&dock, "pairingButton")->text(), QStringLiteral("Pair"));
}

void TestTavoDock::pairLocksTheButton()
{
    TavoChannelWidget dock(0);
    dock.setSettings(record());
    QList<int> asked;
    connect(&dock, &TavoChannelWidget::sendPairingButtonClicked, this,
            [&asked](QSharedPointer<TavoSettings> s) { asked << s->getPairingChannel(); });
    QVERIFY(choose(child<QComboBox>(&dock, "cb_pairingChannel"), QStringLiteral("60")));
    QCOMPARE(dock.getTavoSettings()->getPairingChannel(), 60);
    auto* pair = child<QPushButton>(&dock, "pairingButton");

    // The headstage answers: the lock ends at once.
    pair->click();
    QCOMPARE(asked, QList<int>{60});
    QVERIFY(!pair->isEnabled());
    // Still locked after 100 ms, so the lock is held while the answer is awaited and not just for
    // the click itself.
    QTest::qWait(100);
    QVERIFY(!pair->isEnabled());
    dock.onHeadstageUIDReceived(QStringLiteral("beef"));
    QVERIFY(pair->isEnabled());

    // No answer: the lock lasts 5 s.
    QElapsedTimer clock;
    // The clock starts before the click, so the measured time includes the whole lock. 50 ms of
    // slack is allowed below pairingLockMs, and the 30 s limit only keeps a slow machine from
    // failing.
    clock.start();
    // The dock is paired by now, yet the button, which then reads Unpair, sends the same signal
    // with the same channel.
    pair->click();
    QCOMPARE(asked, (QList<int>{60, 60}));
    QVERIFY(!pair->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(pair->isEnabled(), 30000);
    QVERIFY(clock.elapsed() >= TavoChannelWidget::pairingLockMs - 50);

    // An answer during an acquisition leaves the button locked.
    dock.blockForAcquisitionReceived(true);
    // An answer normally enables the button. Under the acquisition block it must not, and only
    // lifting the block opens it again.
    dock.onHeadstageUIDReceived(QString());
    QVERIFY(!pair->isEnabled());
    dock.blockForAcquisitionReceived(false);
    QVERIFY(pair->isEnabled());
}

void TestTavoDock::pairingChannelFromSettings_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("announced");
    QTest::newRow("110") << 110 << QStringLiteral("110") << true;
    // 50 is not in the combo box, so the selection stays at 100 and no sendSettings follows, but
    // the record keeps 50.
    QTest::newRow("50 is not offered") << 50 << QStringLiteral("100") << false;
}

void TestTavoDock::pairingChannelFromSettings()
{
    QFETCH(int, channel);
    QFETCH(QString, shown);
    QFETCH(bool, announced);
    TavoChannelWidget dock(0);
    dock.setSettings(record());
    // Attached after the first record, so only the signals of the second load are counted. For 110
    // the combo box moves away from 100, and that change is announced.
    QSignalSpy sent(&dock, &AbstractChannelWidget::sendSettings);
    auto stored = record();
    stored->setPairingChannel(channel);
    dock.setSettings(stored);
    QCOMPARE(child<QComboBox>(&dock, "cb_pairingChannel")->currentText(), shown);
    QCOMPARE(!sent.isEmpty(), announced);
    QCOMPARE(dock.getTavoSettings()->getPairingChannel(), channel);
    // setSettings works on a copy, unlike editSettings, which takes over the edited record itself.
    QVERIFY(dock.getTavoSettings() != stored);
}

// Changing the channel has to give up the old one before the new record goes out. Both signals
// write into one list, so their order is checked as well: "invalidate 0 4" carries the old channel
// index 0 and the device identifier, then "settings 1" carries the new index.
void TestTavoDock::editEmitsInvalidateFirst()
{
    TavoChannelWidget dock(0);
    dock.setSettings(record());
    QStringList order;
    connect(&dock, &AbstractChannelWidget::sendInvalidateSetting, this,
            [&order](int index, nsConsoleDevices::ConsoleDeviceIdentifier id) {
                order << QStringLiteral("invalidate %1 %2").arg(index).arg(int(id));
            });
    connect(&dock, &AbstractChannelWidget::sendSettings, this, [&order](QSharedPointer<SignalSettings> s) {
        order << QStringLiteral("settings %1").arg(s->getChannelIndex());
    });
    auto edited = record();
    edited->setChannelIndex(1);
    {
        // The answer must be in place before editSettings, which waits in a modal dialog. The
        // inner block ends it before the Cancel answer is set up.
        ModalAnswer ok(ModalAnswer::click(QStringLiteral("pb_ok")));
        dock.editSettings(new FakeSettingsPage(edited));
    }
    QCOMPARE(order, (QStringList{"invalidate 0 4", "settings 1"}));
    QCOMPARE(dock.getTitle(), QStringLiteral("Antenna 2"));
    QCOMPARE(dock.getTavoSettings(), edited);

    // Cancel changes nothing.
    order.clear();
    ModalAnswer cancel(ModalAnswer::click(QStringLiteral("pb_cancel")));
    dock.editSettings(new FakeSettingsPage(record()));
    QCOMPARE(order, QStringList());
    QCOMPARE(dock.getTavoSettings(), edited);
}

void TestTavoDock::blockedForAcquisition()
{
    TavoChannelWidget dock(0);
    dock.setSettings(record());
    // Paired first, because the LED options button is disabled on an unpaired dock and the check
    // below expects it to be open.
    dock.onHeadstageUIDReceived(QStringLiteral("beef"));
    dock.blockForAcquisitionReceived(true);
    for (const char* name : {"pb_config", "pb_graphOptions", "pairingButton"})
        QVERIFY2(!child<QPushButton>(&dock, name)->isEnabled(), name);
    QVERIFY(child<QPushButton>(&dock, "pb_ledTriggerOptions")->isEnabled());
    QVERIFY(!dock.features().testFlag(QDockWidget::DockWidgetClosable));
    // Start LED works the other way round: it is open while the acquisition block is on and closes
    // again when the block is lifted.
    QVERIFY(child<QPushButton>(dock.ledTriggerDialog(), "pb_startLED")->isEnabled());
    dock.blockForAcquisitionReceived(false);
    for (const char* name : {"pb_config", "pb_graphOptions", "pairingButton"})
        QVERIFY2(child<QPushButton>(&dock, name)->isEnabled(), name);
    QVERIFY(dock.features().testFlag(QDockWidget::DockWidgetClosable));
    QVERIFY(!child<QPushButton>(dock.ledTriggerDialog(), "pb_startLED")->isEnabled());
}

// A source, a mode and both their names are loaded first, so that each later check sees a change.
// The four fields are reset together and announced by one sendSettings, with the numbers back at 0
// and the names at Manual and Triggered (Normal).
void TestTavoDock::resetTrigger()
{
    auto stored = record();
    stored->setTriggerSource(nsConsoleDevices::DigitalIOTrigger2);
    stored->setTriggerSourceName(QStringLiteral("Digital I/O | Ch.2"));
    stored->setTriggerMode(nsConsoleDevices::GatedTrigger);
    stored->setTriggerModeName(QStringLiteral("Gated"));
    TavoChannelWidget dock(0);
    dock.setSettings(stored);
    QCOMPARE(child<QLineEdit>(&dock, "le_trigger")->text(), QStringLiteral("Digital I/O | Ch.2"));
    QSignalSpy sent(&dock, &AbstractChannelWidget::sendSettings);
    dock.resetTrigger();
    QCOMPARE(sent.count(), 1);
    QCOMPARE(child<QLineEdit>(&dock, "le_trigger")->text(), QStringLiteral("Manual"));
    QCOMPARE(int(dock.getTavoSettings()->getTriggerSource()), 0);
    QCOMPARE(int(dock.getTavoSettings()->getTriggerMode()), 0);
    QCOMPARE(dock.getTriggerModeName(), QStringLiteral("Triggered (Normal)"));
}

void TestTavoDock::ledChoiceReachesTheSettings()
{
    auto stored = record();
    stored->setLedTriggerType(2);
    // The length is given because the bytes contain a zero; without it QByteArray would stop there
    // and hold a single flag. The absent fourth flag is later filled with 0.
    stored->setProbesUsedAsTrigger(QByteArray("\x01\x00\x01", 3)); // one flag short
    stored->setVoltThreshold(350);
    TavoChannelWidget dock(0);
    dock.setSettings(stored);
    // The dialog reported the probe trigger as it was given; no flag read past the end.
    const auto kept = dock.getTavoSettings();
    QCOMPARE(kept->getLedTriggerType(), 2);
    QCOMPARE(kept->getVoltThreshold(), 350.0);
    QCOMPARE(kept->getProbesUsedAsTrigger(), QByteArray("\x01\x00\x01\x00", 4));

    QList<bool> started;
    connect(&dock, &TavoChannelWidget::sendStartHeadstageLED, this,
            [&started](bool on, QSharedPointer<TavoSettings> s) {
                QVERIFY(s);
                started << on;
            });
    // Start LED is enabled only during an acquisition, and click does nothing on a disabled
    // button. The block itself sends no start signal: the list holds just the two clicks.
    dock.blockForAcquisitionReceived(true);
    child<QPushButton>(dock.ledTriggerDialog(), "pb_startLED")->click();
    child<QPushButton>(dock.ledTriggerDialog(), "pb_stopLED")->click();
    QCOMPARE(started, (QList<bool>{true, false}));
}

// The LED trace (no data index) names the LED rect in mA; each probe trace names the next probe
// rect in mV; a display-filter trace names none and takes no rect's turn.
void TestTavoDock::graphOptionsLabelTheRects()
{
    TavoChannelWidget dock(0);
    dock.setSettings(record());
    // Arguments are the data index (-1 for the LED), the trace index, the graph type (6 marks a
    // display filter here) and the name.
    auto trace = [](int source, int traceIndex, int type, const QString& name) {
        auto p = QSharedPointer<GraphProperties>::create();
        p->physicalDataModelIdx = source;
        p->traceIdx = traceIndex;
        p->graphType = type;
        p->graphName = name;
        return p;
    };
    dock.tavoPlot()->setGraphsProperties({trace(-1, 0, 1, QStringLiteral("LED drive")),
                                          trace(1, 0, 1, QStringLiteral("Probe A")),
                                          trace(1, 1, 6, QStringLiteral("Probe A filtered")),
                                          trace(2, 0, 1, QStringLiteral("Probe B"))});
    QSignalSpy changed(&dock, &AbstractChannelWidget::sendGraphConfigHasChanged);
    ModalAnswer ok(ModalAnswer::click(QStringLiteral("pb_ok")));
    child<QPushButton>(&dock, "pb_graphOptions")->click();
    QTRY_COMPARE(changed.count(), 1);
    TavoChannelPlot* plot = dock.tavoPlot();
    // Traced through the list: LED drive goes to rect 4, Probe A to rect 0, the filtered trace is
    // passed over, and Probe B takes rect 1. Rect 2 gets no trace and keeps its default label,
    // Electrode 3.
    QCOMPARE(plot->axisRect(4)->axis(QCPAxis::atLeft)->label(), QStringLiteral("LED drive\n(mA)"));
    QCOMPARE(plot->axisRect(0)->axis(QCPAxis::atLeft)->label(), QStringLiteral("Probe A\n(mV)"));
    QCOMPARE(plot->axisRect(1)->axis(QCPAxis::atLeft)->label(), QStringLiteral("Probe B\n(mV)"));
    QCOMPARE(plot->axisRect(2)->axis(QCPAxis::atLeft)->label(), QStringLiteral("Electrode 3\n(mV)"));
}

void TestTavoDock::dialogDefaults()
{
    LedTriggerDialog dialog;
    QSignalSpy sent(&dialog, &LedTriggerDialog::sendLEDConfiguration);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Trigger Options"));
    QVERIFY(child<QCheckBox>(&dialog, "cb_trigAcq")->isChecked());
    QVERIFY(!child<QCheckBox>(&dialog, "cb_trigProbe")->isEnabled());
    QVERIFY(!child<QCheckBox>(&dialog, "cb_trigOperator")->isEnabled());
    QCOMPARE(child<QStackedWidget>(&dialog, "stackedWidget")->currentIndex(), 1);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "sb_voltThreshold")->value(), 200.0);
    for (const char* probe : {"cb_probe_trig1", "cb_probe_trig2", "cb_probe_trig3", "cb_probe_trig4"})
        QVERIFY(!child<QCheckBox>(&dialog, probe)->isChecked());
    QCOMPARE(child<QProgressBar>(&dialog, "progressBar_LEDSeq")->value(), 0);
    QCOMPARE(child<QTimeEdit>(&dialog, "te_timeElapsed")->time(), QTime(0, 0));
    // The elapsed label wraps between its words, never inside "(hh:mm:ss:zzz)", and shares
    // its column with the progression label.
    auto* elapsed = child<QLabel>(&dialog, "label_25");
    QCOMPARE(elapsed->text(), QStringLiteral("Time elapsed (hh:mm:ss:zzz)"));
    QVERIFY(elapsed->minimumWidth() >= elapsed->fontMetrics().horizontalAdvance(QStringLiteral("(hh:mm:ss:zzz)")));
    QCOMPARE(child<QLabel>(&dialog, "label_37")->width(), elapsed->maximumWidth());
    // OK reports nothing while the acquisition trigger is chosen.
    child<QPushButton>(&dialog, "pb_ok")->click();
    QCOMPARE(sent.count(), 0);
}

void TestTavoDock::dialogTriggerTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("emittedOnLoad");
    QTest::addColumn<int>("emittedOnOk");
    // Loading a type other than the default unticks the acquisition box and ticks another, and
    // each of the two changes reports once, hence 2. Type 1 changes no box, and the unknown 5
    // falls back to the same page, hence 0.
    QTest::newRow("probes") << 2 << 2 << 2 << 1;
    QTest::newRow("operator") << 0 << 0 << 2 << 1;
    QTest::newRow("acquisition") << 1 << 1 << 0 << 0;
    QTest::newRow("unknown") << 5 << 1 << 0 << 0;
}

void TestTavoDock::dialogTriggerTypes()
{
    QFETCH(int, type);
    QFETCH(int, page);
    QFETCH(int, emittedOnLoad);
    QFETCH(int, emittedOnOk);
    LedTriggerDialog dialog;
    QList<int> types;
    connect(&dialog, &LedTriggerDialog::sendLEDConfiguration, this,
            [&types](LedTriggerDialog::LEDConfiguration c) { types << c.ledTriggerType; });
    auto settings = record(nsConsoleDevices::Antenna2);
    settings->setLedTriggerType(type);
    settings->setProbesUsedAsTrigger(QByteArray("\x00\x01\x01\x00", 4));
    dialog.setSettings(settings);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Antenna 2"));
    QCOMPARE(child<QStackedWidget>(&dialog, "stackedWidget")->currentIndex(), page);
    QCOMPARE(types.size(), emittedOnLoad);
    // The box losing its tick and the box gaining it both report the settings' type.
    for (int reported : qAsConst(types))
        QCOMPARE(reported, type);
    QVERIFY(child<QCheckBox>(&dialog, "cb_probe_trig2")->isChecked());
    QVERIFY(!child<QCheckBox>(&dialog, "cb_probe_trig1")->isChecked());
    types.clear();
    child<QPushButton>(&dialog, "pb_ok")->click();
    QCOMPARE(types.size(), emittedOnOk);
    if (type == 2)
        QCOMPARE(dialog.getLedConfiguration().probesUsedAsTrigger, (QVector<bool>{false, true, true, false}));
}

void TestTavoDock::dialogThresholdRange()
{
    LedTriggerDialog dialog;
    auto* threshold = child<QDoubleSpinBox>(&dialog, "sb_voltThreshold");
    // The spin box holds its value to 1 to 5000, so 0 becomes 1 and 5001 becomes 5000, and the
    // configuration reports the held value.
    threshold->setValue(0);
    QCOMPARE(threshold->value(), 1.0);
    threshold->setValue(5001);
    QCOMPARE(threshold->value(), 5000.0);
    QCOMPARE(dialog.getLedConfiguration().voltThreshold, 5000.0);
    QCOMPARE(threshold->singleStep(), 10.0);
}

void TestTavoDock::sequenceWithAnEnd()
{
    LedTriggerDialog dialog;
    auto settings = record();
    // The total time is in milliseconds and becomes the bar's maximum, so 1500 ends at 1500 on the
    // bar and at 1.5 s in the time field.
    settings->setTotalTime(1500);
    dialog.setSettings(settings);
    auto* bar = child<QProgressBar>(&dialog, "progressBar_LEDSeq");
    // The acquisition starts the sequence display; it stops at the sequence's end.
    dialog.blockForAcquisition(true);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 1500, 30000);
    QCOMPARE(bar->maximum(), 1500);
    QCOMPARE(child<QTimeEdit>(&dialog, "te_timeElapsed")->time(), QTime(0, 0, 1, 500));
    // Shows that the display has stopped and does not start over.
    QTest::qWait(100);
    QCOMPARE(bar->value(), 1500);

    // Stop LED before the end leaves the bar where it was (a long sequence, so that a loaded
    // machine cannot reach its end first).
    settings->setTotalTime(600000);
    dialog.setSettings(settings);
    // The acquisition block set above is still on, which keeps Start LED enabled.
    child<QPushButton>(&dialog, "pb_startLED")->click();
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 30000);
    child<QPushButton>(&dialog, "pb_stopLED")->click();
    // Read after the stop, so a last tick before it can't spoil the comparison.
    const int stoppedAt = bar->value();
    QVERIFY(stoppedAt < 600000);
    QTest::qWait(100);
    QCOMPARE(bar->value(), stoppedAt);
}

void TestTavoDock::sequenceWithoutAnEnd()
{
    LedTriggerDialog dialog;
    dialog.setSettings(record()); // total time 0: no fixed end
    auto* bar = child<QProgressBar>(&dialog, "progressBar_LEDSeq");
    auto* elapsed = child<QTimeEdit>(&dialog, "te_timeElapsed");
    dialog.blockForAcquisition(true);
    // Busy while running: a range of 0 to 0.
    QTRY_VERIFY_WITH_TIMEOUT(elapsed->time() > QTime(0, 0), 30000);
    // QProgressBar shows a busy indicator when minimum and maximum are both 0, which suits a
    // sequence of unknown length. When the acquisition ends, a maximum of 100 with the value 100
    // gives a full bar.
    QCOMPARE(bar->maximum(), 0);
    // The end of the acquisition fills the bar.
    dialog.blockForAcquisition(false);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 100);
}

void TestTavoDock::screenshots()
{
    // The pictures are saved, not compared, so this test fails only if the setup or a save fails;
    // without a folder it is skipped.
    const QString dir = screenshotFolder();
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    QVERIFY(useProgramStyleSheet());
    QVERIFY(useIconFont(this));

    QScopedPointer<AbstractChannelWidget> made(AbstractChannelWidget::createForSettings(record(), testsupport::consoleGlobals()));
    auto* dock = qobject_cast<TavoChannelWidget*>(made.data());
    dock->resize(1000, 480);
    dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    dock->tavoPlot()->setTheme();
    dock->tavoPlot()->replot();
    QTest::qWait(80);
    QVERIFY(dock->grab().save(QDir(dir).filePath(QStringLiteral("issue-25-tavo-dock-unpaired.png"))));

    dock->onHeadstageUIDReceived(QStringLiteral("5e3a91c2"));
    dock->onHeadstageVersionReceived(2, 5, 0);
    // 42 falls in the warning band and 81.5 in the plain one, so the picture shows both looks.
    dock->onBatteryLevelReceived(42);
    dock->onSignalStrengthReceived(81.5);
    dock->setAcquisitionStatus(0);
    QTest::qWait(80);
    QVERIFY(dock->grab().save(QDir(dir).filePath(QStringLiteral("issue-25-tavo-dock-paired.png"))));

    LedTriggerDialog dialog;
    auto settings = record();
    settings->setTotalTime(4000);
    dialog.setSettings(settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.blockForAcquisition(true);
    // 1.2 s into a 4 s sequence, so the bar is caught at about 30 percent.
    QTest::qWait(1200);
    QVERIFY(dialog.grab().save(QDir(dir).filePath(QStringLiteral("issue-25-led-dialog.png"))));
}

QTEST_MAIN(TestTavoDock)
#include "test_tavodock.moc"
