/*
 * Drives the analog-output settings page through its combo boxes, spin boxes and time fields, then
 * checks both what the page shows and the record it returns. The tests load a record with
 * setSettings(), then pass in which channels or trigger sources are available, and then make
 * choices as a user would. The page edits its own copy, so results are read through getSettings()
 * and not from the record handed in. The preview is refreshed later than the record, which is why
 * tests that look at it wait or poll. One test carries the record on into ConsoleUSBEncoder to
 * compare the page's limits with the bytes sent.
 */
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include "consoledevices/ConsoleUSBEncoder.h"
#include "consolewidgets/AOutSettingWidget.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "plots/PreviewPlot.h"
#include "signals/AOutSettings.h"
#include "signals/CwSignalWidget.h"
#include "signals/SineSignalWidget.h"
#include "signals/SquareSignalWidget.h"
#include "widgets/QTimeEditWithError.h"
#include "tests/forms/FormTestUtils.h"

using namespace FormTest;

// The analog-output page, driven through its controls as a user would.
class TestAOutSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buildsTheForm();
    void channelAvailability_data();
    void channelAvailability();
    void editModeKeepsSelection();
    void triggerModes_data();
    void triggerModes();
    void gatedFallsBackWithTheSource();
    void sourceNoLongerOffered();
    void squareInError();
    void timesTheConsoleCannotCount_data();
    void timesTheConsoleCannotCount();
    void continuousWaveStoresHundredthHertz();
    void lockInCarrierShowsSine();
    void previewRebuiltOncePerEdit();
    void editsACopy();

private:
    static QSharedPointer<AOutSettings> squareRecord();
};

void TestAOutSettings::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariants, so the enum must be known to the meta-type
    // system before triggerModes() can read it back from sendIsGated.
    qRegisterMetaType<nsConsoleDevices::ChannelModes>("nsConsoleDevices::ChannelModes");
}

// Returns a new record on each call, so a test may change it freely. The values agree with one
// another: 10 Hz is a period of 1000 / 10 = 100 ms, the on-time of 20 ms fits inside it and the
// minimum lies below the maximum. The square therefore starts without the errors that
// squareInError() provokes.
QSharedPointer<AOutSettings> TestAOutSettings::squareRecord()
{
    auto record = QSharedPointer<AOutSettings>::create();
    record->setModeName(QStringLiteral("Square"));
    record->setMode(nsConsoleDevices::SquareMode);
    record->setFrequencyInHz(10);
    record->setPeriodInMs(100);
    record->setTimeOnInMs(20);
    record->setMaxVoltage(3);
    record->setMinVoltage(0);
    record->setNbPulsePerSequence(5);
    // 9 is the number behind the "Manual" entry, as buildsTheForm() checks; the digital lines use
    // their one-based channel number instead.
    record->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(9));
    return record;
}

void TestAOutSettings::buildsTheForm()
{
    // No record is loaded and no availability is given here, so the checks below describe the
    // page's defaults for four channels.
    AOutSettingWidget page(4);
    auto* channel = child<QComboBox>(&page, "cb_channel");
    QCOMPARE(comboTexts(channel), QStringList({"Analog Out. | Ch.1", "Analog Out. | Ch.2", "Analog Out. | Ch.3",
                                          "Analog Out. | Ch.4"}));
    // The text counts channels from one and the item data from zero: the row reading "Ch.4"
    // carries 3.
    QCOMPARE(channel->itemData(3).toInt(), 3);
    auto* mode = child<QComboBox>(&page, "cb_mode");
    QCOMPARE(comboTexts(mode), QStringList({"CW (Continuous Wave)", "Square", "Sine"}));
    // The item data is the mode's own number and not its row: row 0 carries 1 and row 2 carries 3.
    QCOMPARE(mode->itemData(0).toInt(), 1);
    QCOMPARE(mode->itemData(2).toInt(), 3);
    QCOMPARE(comboTexts(child<QComboBox>(&page, "cb_sourceTrigAO")), QStringList({"Manual"}));
    // Until setTriggerSources() names usable lines, "Manual" is the sole source on offer.
    QCOMPARE(child<QComboBox>(&page, "cb_sourceTrigAO")->itemData(0).toInt(), 9);
    QCOMPARE(comboTexts(child<QComboBox>(&page, "cb_modeTrigAO")), QStringList({"Triggered (Normal)"}));
    QCOMPARE(child<QStackedWidget>(&page, "sw_sequence")->count(), 3);
    // The label is searched for inside its own page, because a name as general as "label" could
    // match elsewhere in the form.
    QCOMPARE(child<QLabel>(child<QWidget>(&page, "page_2"), "label")->text(), QStringLiteral("No Channel Available ..."));
    QCOMPARE(child<QLabel>(child<QWidget>(&page, "page_37"), "label_2")->text(), QStringLiteral("INVALID PREVIEW !"));
    QCOMPARE(child<QGroupBox>(&page, "gb_sequenceAO")->title(), QStringLiteral("Sequence(s) Options"));
    QVERIFY(child<QComboBox>(&page, "cb_channel")->isEditable()); // centred, read-only look
    // getSettings() returns the base type, so the cast is needed to reach the output's fields. It
    // shares ownership with the page and gives null if the record is of another kind.
    const auto settings = qSharedPointerObjectCast<AOutSettings>(page.getSettings());
    QCOMPARE(settings->getModeName(), QStringLiteral("CW (Continuous Wave)"));
}

void TestAOutSettings::channelAvailability_data()
{
    // "taken" lists the zero-based channels in use and "selected" is the channel the record holds
    // before the form learns of them. "page" is the expected index of the outer stack: 0 shows the
    // form, 1 appears when no channel is free.
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("selectedText");
    QTest::addColumn<QList<int>>("enabled");
    QTest::addColumn<int>("page");

    // Channel 0 is selected but taken, and so is 1, so the selection moves to index 2, which reads
    // "Ch.3".
    QTest::newRow("0 and 1 taken") << QList<int>{0, 1} << 0 << "Analog Out. | Ch.3" << QList<int>{2, 3} << 0;
    QTest::newRow("none taken") << QList<int>{} << 0 << "Analog Out. | Ch.1" << QList<int>{0, 1, 2, 3} << 0;
    // The selected channel is the last one and taken: the first free one, never no channel.
    QTest::newRow("last taken, selected") << QList<int>{3} << 3 << "Analog Out. | Ch.1" << QList<int>{0, 1, 2} << 0;
    // The selection starts at 3, behind the free channel, so a search that merely went upwards
    // from it would miss index 2.
    QTest::newRow("only 2 free") << QList<int>{0, 1, 3} << 3 << "Analog Out. | Ch.3" << QList<int>{2} << 0;
    // The empty text is a filler: the test compares the channel text only when the form's page is
    // showing.
    QTest::newRow("all taken") << QList<int>{0, 1, 2, 3} << 0 << "" << QList<int>{} << 1;
}

void TestAOutSettings::channelAvailability()
{
    QFETCH(QList<int>, taken);
    QFETCH(int, selected);
    QFETCH(QString, selectedText);
    QFETCH(QList<int>, enabled);
    QFETCH(int, page);

    auto record = QSharedPointer<AOutSettings>::create();
    // The channel is stored before the availability arrives, so the form has to move away from a
    // selection that turns out to be taken.
    record->setChannelIndex(selected);
    AOutSettingWidget form(4);
    form.setSettings(record);
    // The map says whether a channel is free, the reverse of "taken": {0, 1} taken becomes false,
    // false, true, true.
    QMap<int, bool> channels;
    for (int c = 0; c < 4; ++c)
        channels.insert(c, !taken.contains(c));
    // The second argument is false for a new channel; editModeKeepsSelection() passes true, and
    // there a taken selection stays.
    form.setAvailableChannels(channels, false);

    auto* channel = child<QComboBox>(&form, "cb_channel");
    QCOMPARE(enabledRows(channel), enabled);
    QCOMPARE(child<QStackedWidget>(&form, "stackedWidget")->currentIndex(), page);
    QCOMPARE(form.isEnabled(), page == 0);
    if (page == 0) {
        QCOMPARE(channel->currentText(), selectedText);
        // Combo row, stored channel index and record name must move together, or the output would
        // be set up under another channel's name.
        QCOMPARE(form.getSettings()->getChannelIndex(), channel->currentIndex());
        QCOMPARE(form.getSettings()->objectName(), selectedText);
    }
    // Holds even when all channels are taken: the combo box may then have no current row, but its
    // -1 must not reach the record.
    QVERIFY(form.getSettings()->getChannelIndex() >= 0);
}

// When an existing channel is edited, its own channel counts as taken. Index 1 is marked so here,
// which would push a new page on to index 2; in edit mode the selection stays at 1 and the combo
// box is locked.
void TestAOutSettings::editModeKeepsSelection()
{
    auto record = QSharedPointer<AOutSettings>::create();
    record->setChannelIndex(1);
    AOutSettingWidget form(4);
    form.setSettings(record);
    form.setAvailableChannels({{0, false}, {1, false}, {2, true}, {3, true}}, true);
    form.setEditMode(true);
    auto* channel = child<QComboBox>(&form, "cb_channel");
    QCOMPARE(channel->currentIndex(), 1);
    QVERIFY(!channel->isEnabled());
    // The rows still reflect the real availability; it is the lock on the whole box that keeps the
    // selection in place.
    QCOMPARE(enabledRows(channel), QList<int>({2, 3}));
    QVERIFY(form.isEnabled());
    QCOMPARE(child<QStackedWidget>(&form, "stackedWidget")->currentIndex(), 0);
}

void TestAOutSettings::triggerModes_data()
{
    // "mode" is the entry to pick after the source, empty to leave what the source change
    // produced. "offered" is the full list of modes expected for that source.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<bool>("gated");

    QTest::newRow("manual") << "Manual" << "" << QStringList{"Triggered (Normal)"} << false;
    QTest::newRow("digital, gated") << "Digital I/O | Ch.3" << "Gated"
                                    << QStringList{"Triggered (Normal)", "Gated"} << true;
    QTest::newRow("digital, normal") << "Digital I/O | Ch.1" << "Triggered (Normal)"
                                     << QStringList{"Triggered (Normal)", "Gated"} << false;
}

void TestAOutSettings::triggerModes()
{
    QFETCH(QString, source);
    QFETCH(QString, mode);
    QFETCH(QStringList, offered);
    QFETCH(bool, gated);

    AOutSettingWidget form(4);
    form.setSettings(squareRecord());
    form.setTriggerSources({{0, true}, {1, false}, {2, true}, {3, false}});
    auto* sources = child<QComboBox>(&form, "cb_sourceTrigAO");
    QCOMPARE(comboTexts(sources), QStringList({"Manual", "Digital I/O | Ch.1", "Digital I/O | Ch.3"}));
    // A source's data is its one-based line number, which here differs from both the row (2) and
    // the map key (2).
    QCOMPARE(sources->itemData(2).toInt(), 3);

    // The spy starts after the form is loaded, so signals sent while loading don't count towards
    // the single one expected below.
    QSignalSpy gatedSpy(&form, &AOutSettingWidget::sendIsGated);
    QVERIFY(choose(sources, source));
    auto* modes = child<QComboBox>(&form, "cb_modeTrigAO");
    QCOMPARE(comboTexts(modes), offered);
    // Choosing a source may already leave the wanted mode selected, as in the "digital, normal"
    // row; a choice is made only when it differs.
    if (!mode.isEmpty() && mode != modes->currentText())
        QVERIFY(choose(modes, mode));
    const auto settings = qSharedPointerObjectCast<AOutSettings>(form.getSettings());
    QCOMPARE(settings->getTriggerSourceName(), source);
    // In the record 0 stands for the normal trigger and 1 for the gated one.
    QCOMPARE(int(settings->getTriggerMode()), gated ? 1 : 0);
    if (gated) {
        // The source change and the mode change together must report just once. The signal carries
        // the gated flag and the output's current signal mode.
        QCOMPARE(gatedSpy.count(), 1);
        QCOMPARE(gatedSpy.last().at(0).toBool(), true);
        QCOMPARE(gatedSpy.last().at(1).value<nsConsoleDevices::ChannelModes>(), nsConsoleDevices::SquareMode);
        // Gated: the square's pulse count no longer applies.
        QVERIFY(!form.squareEditor()->ui().sb_nbPulse->isEnabled());
        QVERIFY(choose(modes, QStringLiteral("Triggered (Normal)")));
        QCOMPARE(gatedSpy.last().at(0).toBool(), false);
    }
}

// A gated output whose source goes back to "Manual" shows "Triggered (Normal)"; the record
// must say so too, or the box would get a gated output without a gate.
void TestAOutSettings::gatedFallsBackWithTheSource()
{
    AOutSettingWidget form(4);
    form.setSettings(squareRecord());
    form.setTriggerSources({{0, true}, {1, true}, {2, true}, {3, true}});
    QVERIFY(choose(child<QComboBox>(&form, "cb_sourceTrigAO"), QStringLiteral("Digital I/O | Ch.2")));
    QVERIFY(choose(child<QComboBox>(&form, "cb_modeTrigAO"), QStringLiteral("Gated")));
    // This is the page's working record, not a snapshot, so the same pointer shows the effect of
    // the later choices.
    const auto settings = qSharedPointerObjectCast<AOutSettings>(form.getSettings());
    QCOMPARE(int(settings->getTriggerMode()), 1);

    // Starting the spy once the output is gated means that the one signal counted below comes from
    // the fall-back alone.
    QSignalSpy gatedSpy(&form, &AOutSettingWidget::sendIsGated);
    QVERIFY(choose(child<QComboBox>(&form, "cb_sourceTrigAO"), QStringLiteral("Manual")));
    QCOMPARE(child<QComboBox>(&form, "cb_modeTrigAO")->currentText(), QStringLiteral("Triggered (Normal)"));
    // Number and name of the trigger mode are stored separately, so both are checked; a combo box
    // showing the right text proves neither.
    QCOMPARE(int(settings->getTriggerMode()), 0);
    QCOMPARE(settings->getTriggerModeName(), QStringLiteral("Triggered (Normal)"));
    QCOMPARE(int(settings->getTriggerSource()), 9);
    QCOMPARE(gatedSpy.count(), 1);
    QCOMPARE(gatedSpy.last().at(0).toBool(), false);
}

// A stored source that is no longer offered (the line became an output) is not kept behind the
// "Manual" the form shows.
void TestAOutSettings::sourceNoLongerOffered()
{
    auto record = squareRecord();
    // Source 2 is line index 1. Number and text are set side by side because the record keeps them
    // as separate fields.
    record->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(2));
    record->setTriggerSourceName(QStringLiteral("Digital I/O | Ch.2"));
    record->setTriggerMode(nsConsoleDevices::GatedTrigger);
    record->setTriggerModeName(QStringLiteral("Gated"));

    AOutSettingWidget offered(4);
    offered.setSettings(record);
    offered.setTriggerSources({{0, true}, {1, true}, {2, false}, {3, false}});
    const auto kept = qSharedPointerObjectCast<AOutSettings>(offered.getSettings());
    QCOMPARE(child<QComboBox>(&offered, "cb_sourceTrigAO")->currentText(), QStringLiteral("Digital I/O | Ch.2"));
    QCOMPARE(int(kept->getTriggerSource()), 2);
    QCOMPARE(int(kept->getTriggerMode()), 1);

    AOutSettingWidget gone(4);
    // The first form worked on its own copy, so the record still asks for a gated source 2 when it
    // is loaded a second time.
    gone.setSettings(record);
    gone.setTriggerSources({{0, true}, {1, false}, {2, false}, {3, false}});
    const auto settings = qSharedPointerObjectCast<AOutSettings>(gone.getSettings());
    QCOMPARE(child<QComboBox>(&gone, "cb_sourceTrigAO")->currentText(), QStringLiteral("Manual"));
    QCOMPARE(int(settings->getTriggerSource()), 9);
    QCOMPARE(settings->getTriggerSourceName(), QStringLiteral("Manual"));
    QCOMPARE(int(settings->getTriggerMode()), 0);
    QCOMPARE(child<QComboBox>(&gone, "cb_modeTrigAO")->currentText(), QStringLiteral("Triggered (Normal)"));
}

// Takes the square through an error and out of it again, checking the error flag, the preview
// stack and the record at each stage.
void TestAOutSettings::squareInError()
{
    AOutSettingWidget form(4);
    form.setSettings(QSharedPointer<AOutSettings>::create());
    QVERIFY(choose(child<QComboBox>(&form, "cb_mode"), QStringLiteral("Square")));
    QCOMPARE(child<QStackedWidget>(&form, "sw_sequence")->currentIndex(), 1);
    // The preview switches after control returns to the event loop, so its index is polled.
    // isError() is up to date at once and is checked directly.
    QTRY_COMPARE(child<QStackedWidget>(&form, "sw_previewAO")->currentIndex(), 0);
    QVERIFY(!form.isError());

    const SquareSignalWidget::Ui& editor = form.squareEditor()->ui();
    // The editor takes either a frequency or a period; the period has to be chosen before its
    // field is typed into.
    QVERIFY(choose(editor.cb_freqPeriod, QStringLiteral("Period")));
    typeInto(editor.dsb_period, QStringLiteral("10"));
    // An on-time equal to the period is already an error, since 10 ms out of 10 ms leaves no
    // off-time. The record still receives both values, which is why the error flag has to be
    // consulted before it is used.
    typeInto(editor.dsb_timeOn, QStringLiteral("10"));
    const auto settings = qSharedPointerObjectCast<AOutSettings>(form.getSettings());
    QCOMPARE(settings->getPeriodInMs(), 10.0);
    QCOMPARE(settings->getTimeOnInMs(), 10.0);
    QVERIFY(form.isError());
    QTRY_COMPARE(child<QStackedWidget>(&form, "sw_previewAO")->currentIndex(), 1);
    QCOMPARE(child<QStackedWidget>(&form, "sw_previewAO")->currentWidget()->objectName(), QStringLiteral("page_37"));

    // A shorter on-time mends it.
    typeInto(editor.dsb_timeOn, QStringLiteral("4"));
    QVERIFY(!form.isError());
    QTRY_COMPARE(child<QStackedWidget>(&form, "sw_previewAO")->currentIndex(), 0);

    // Inverted levels are an error too.
    typeInto(editor.dsb_max, QStringLiteral("-1"));
    QVERIFY(form.isError());
}

void TestAOutSettings::timesTheConsoleCannotCount_data()
{
    // "typed" and "ms" are the same time in two forms: 01:11:34:967 is 3,600,000 + 660,000 +
    // 34,000 + 967 = 4,294,967 ms. "beyond" tells whether it exceeds the bound, which itself is
    // still allowed.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("beyond");
    // The console counts 32-bit microseconds: 4,294,967 whole ms (01:11:34:967).
    QTest::newRow("square start, inside") << "Square" << "start" << "01:11:34:966" << 4294966LL << false;
    QTest::newRow("square start, at the bound") << "Square" << "start" << "01:11:34:967" << 4294967LL << false;
    // 4,294,968 ms is 4,294,968,000 microseconds, above the 32-bit maximum of 4,294,967,295; cut
    // to 32 bits it would become 704 microseconds.
    QTest::newRow("square start, 1 ms past") << "Square" << "start" << "01:11:34:968" << 4294968LL << true;
    QTest::newRow("square start, 2 h") << "Square" << "start" << "02:00:00:000" << 7200000LL << true;
    QTest::newRow("sine start, at the bound") << "Sine" << "start" << "01:11:34:967" << 4294967LL << false;
    QTest::newRow("sine start, past") << "Sine" << "start" << "01:11:34:968" << 4294968LL << true;
    QTest::newRow("CW start, past") << "CW (Continuous Wave)" << "start" << "01:11:34:968" << 4294968LL << true;
    QTest::newRow("CW on-time, at the bound") << "CW (Continuous Wave)" << "on" << "01:11:34:967" << 4294967LL << false;
    QTest::newRow("CW on-time, 23:59:59:999") << "CW (Continuous Wave)" << "on" << "23:59:59:999" << 86399999LL << true;
}

// A time typed into an output's form that the console cannot count is marked in its field once
// the entry is finished, with the console's bound in its tip, and keeps the page from being
// applied; one the console counts goes into the record, and the encoder sends it as typed. A
// record holding the longer time (from a file) is refused by the encoder with the bound.
void TestAOutSettings::timesTheConsoleCannotCount()
{
    QFETCH(QString, mode);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(qint64, ms);
    QFETCH(bool, beyond);
    AOutSettingWidget form(4);
    form.setSettings(squareRecord());
    form.show();
    // Keyboard focus and section-wise typing depend on a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(choose(child<QComboBox>(&form, "cb_mode"), mode));
    // Each mode has an editor with its own start field. The on-time field is looked up for the
    // continuous wave only, the one mode with "on" rows.
    QTimeEdit* edit = nullptr;
    if (mode == QStringLiteral("Square"))
        edit = form.squareEditor()->ui().dsb_startingDelay;
    else if (mode == QStringLiteral("Sine"))
        edit = form.sineEditor()->ui().dsb_startDelay;
    else
        edit = field == QStringLiteral("on") ? form.cwEditor()->ui().dsb_timeOn : form.cwEditor()->ui().dsb_startingDelay;
    // The error mark belongs to QTimeEditWithError, so the cast also proves that the form uses
    // that type for this field.
    auto* marked = dynamic_cast<QTimeEditWithError*>(edit);
    QVERIFY(marked);
    form.activateWindow();
    edit->setFocus();
    // Typing must begin in the hours. The colons are removed below, so "01:11:34:968" arrives as
    // 011134968 and fills the sections from left to right.
    edit->setSelectedSection(QDateTimeEdit::HourSection);
    // Each full section moves on to the next, as the user types the digits.
    QTest::keyClicks(edit, QString(typed).remove(QLatin1Char(':')));
    QCOMPARE(QTime(0, 0).msecsTo(edit->time()), int(ms));
    // Keystrokes are not judged: the field is marked when the entry is finished.
    if (edit->hasFocus())
        QVERIFY(!marked->isError());
    // Enter finishes the entry and so brings on the check that the single keystrokes did not.
    QTest::keyClick(edit, Qt::Key_Enter);

    QCOMPARE(marked->isError(), beyond);
    QCOMPARE(edit->toolTip().contains(QStringLiteral("4,294,967 ms")), beyond);
    QCOMPARE(form.isError(), beyond);
    const auto settings = qSharedPointerObjectCast<AOutSettings>(form.getSettings());
    QVERIFY(settings);
    const double recorded = field == QStringLiteral("on") ? settings->getTimeOnInMs() : settings->getStartingDelayInMs();
    // Even a time beyond the bound is stored as typed, neither clamped nor dropped; the page's
    // error state is what holds it back.
    QCOMPARE(qint64(recorded), ms);

    ConsoleUSBEncoder encoder;
    // Without a pause between messages the spies can be read straight after startChannel().
    encoder.setMessagePauseMs(0);
    QSignalSpy sent(&encoder, &ConsoleUSBEncoder::sendEncodedUSBMessageSignal);
    QSignalSpy refused(&encoder, &ConsoleUSBEncoder::commandRefusedSignal);
    // The record goes to the encoder without passing through the dialog, so the test marks it
    // valid itself.
    settings->setIsValid(true);
    encoder.startChannel(settings, nsConsoleDevices::LiveStart);
    QCOMPARE(refused.count(), beyond ? 1 : 0);
    if (beyond) {
        QVERIFY2(refused.first().first().toString().contains(QStringLiteral("4,294,967 ms")),
                 qPrintable(refused.first().first().toString()));
        // A refusal has to be complete: not one message may go out, or the console would hold a
        // half-configured channel.
        QCOMPARE(sent.count(), 0);
        return;
    }
    QVector<quint8> timing;
    // Picks the message whose first byte is 0x88 out of those sent. value(0) gives 0 for an empty
    // vector, so an empty message is passed over without reading outside it.
    for (const auto& args : sent)
        if (args.first().value<QVector<quint8>>().value(0) == 0x88)
            timing = args.first().value<QVector<quint8>>();
    // Guards the indexing below, and also fails when no such message was sent, because the vector
    // is then empty.
    QCOMPARE(timing.size(), 32);
    // Joins four bytes, highest first, into one number. Positions are passed one by one because
    // the start delay is not contiguous: it skips byte 18. Each byte is widened before the shift,
    // so a high top byte can't overflow an int.
    const auto field32 = [&timing](int a, int b, int c, int d) {
        return (quint64(timing[a]) << 24) | (quint64(timing[b]) << 16) | (quint64(timing[c]) << 8) | quint64(timing[d]);
    };
    // The record is in milliseconds and the message in microseconds: at the bound, 4,294,967 ms
    // must arrive as 4,294,967,000.
    if (field == QStringLiteral("on"))
        QCOMPARE(field32(12, 13, 14, 15), quint64(ms) * 1000);
    else
        QCOMPARE(field32(16, 17, 19, 20), quint64(ms) * 1000);
}

// Switching a 10 Hz square to continuous wave must replace the stored frequency with 0.01 Hz, so
// that no trace of the square's timing remains there. The voltage typed for the wave is kept as
// the maximum.
void TestAOutSettings::continuousWaveStoresHundredthHertz()
{
    AOutSettingWidget form(4);
    form.setSettings(squareRecord());
    QCOMPARE(child<QComboBox>(&form, "cb_mode")->currentText(), QStringLiteral("Square"));
    const auto settings = qSharedPointerObjectCast<AOutSettings>(form.getSettings());
    QCOMPARE(settings->getFrequencyInHz(), 10.0);

    QVERIFY(choose(child<QComboBox>(&form, "cb_mode"), QStringLiteral("CW (Continuous Wave)")));
    QCOMPARE(settings->getModeName(), QStringLiteral("CW (Continuous Wave)"));
    QCOMPARE(int(settings->getMode()), 1);
    typeInto(form.cwEditor()->ui().dsb_volt, QStringLiteral("2.5"));
    QCOMPARE(settings->getMaxVoltage(), 2.5);
    QCOMPARE(settings->getFrequencyInHz(), 0.01);
    QVERIFY(!form.isError());
}

// The mode box has no entry of its own for a lock-in carrier, so such a record has to appear as
// "Sine", with the sine editor on top and filled with the carrier's levels.
void TestAOutSettings::lockInCarrierShowsSine()
{
    auto record = QSharedPointer<AOutSettings>::create();
    record->setMode(nsConsoleDevices::LockinCarrierMode);
    record->setModeName(QStringLiteral("Sine"));
    record->setFrequencyInHz(208.616);
    record->setMaxVoltage(1.0);
    record->setMinVoltage(0.2);
    AOutSettingWidget form(4);
    form.setSettings(record);
    QCOMPARE(child<QComboBox>(&form, "cb_mode")->currentText(), QStringLiteral("Sine"));
    QCOMPARE(child<QStackedWidget>(&form, "sw_sequence")->currentIndex(), 2);
    QCOMPARE(form.sineEditor()->ui().dsb_max->value(), 1.0);
    QCOMPARE(form.sineEditor()->ui().dsb_min->value(), 0.2);
}

// The editors report every field they change; the preview is drawn once for them all.
void TestAOutSettings::previewRebuiltOncePerEdit()
{
    AOutSettingWidget form(4);
    auto* plot = child<QWidget>(&form, "previewAO");
    int replots = 0;
    // beforeReplot fires once per drawing, which makes it a direct count of the preview's
    // rebuilds.
    connect(qobject_cast<QCustomPlot*>(plot), &QCustomPlot::beforeReplot, this, [&replots] { ++replots; });
    form.setSettings(squareRecord());
    // The drawing is deferred, so the event loop must run before the count means anything.
    QTest::qWait(20);
    // The limit of two leaves room for one extra drawing, yet fails if each of the record's fields
    // were to cause its own.
    QVERIFY2(replots <= 2, qPrintable(QString::number(replots)));
    replots = 0;
    typeInto(form.squareEditor()->ui().dsb_timeOn, QStringLiteral("30"));
    QTest::qWait(20);
    QVERIFY2(replots <= 2, qPrintable(QString::number(replots)));
}

// The page must leave the caller's record alone, so that edits later abandoned have no effect. It
// returns a different object with the same content, and a change to "Sine" leaves the original at
// "Square".
void TestAOutSettings::editsACopy()
{
    const auto record = squareRecord();
    record->setChannelIndex(2);
    AOutSettingWidget form(4);
    form.setSettings(record);
    QVERIFY(form.getSettings() != record);
    QCOMPARE(form.getSettings()->getChannelIndex(), 2);
    QVERIFY(choose(child<QComboBox>(&form, "cb_mode"), QStringLiteral("Sine")));
    QCOMPARE(record->getModeName(), QStringLiteral("Square"));
}

// Supplies main(). The .moc include that follows is needed because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_MAIN(TestAOutSettings)
#include "test_aoutsettings.moc"
