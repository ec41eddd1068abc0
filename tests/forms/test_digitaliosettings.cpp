/*
 * Drives a DigitalIOSettingWidget through its child widgets, found by object name, and checks what
 * the user would see together with the TTLSettings record the page hands back. A test builds its
 * own page, usually loads a record, then passes in the channel map, and only then changes combo
 * boxes or editors. Tests that need the OK button put the page in a modal dialog and queue their
 * clicks on a timer before exec() blocks. The last test also passes the resulting record to the
 * console encoder and reads the delay back from the message bytes.
 */
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

#include "consoledevices/ConsoleUSBEncoder.h"
#include "consolewidgets/DigitalIOSettingWidget.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/QTimeEditWithError.h"
#include "widgets/WidgetSettingsDialog.h"
#include "plots/PreviewPlot.h"
#include "signals/CwSignalWidget.h"
#include "signals/TTLSettings.h"
#include "signals/TtlSignalWidget.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"

namespace {

using ItemList = QList<QPair<int, QString>>;
using ChannelMap = QMap<int, bool>;

// Flattens a combo box into (id, label) pairs so that one comparison covers order, ids and texts.
// An item without integer data comes out with id 0, the same as a real id 0.
ItemList items(QComboBox* box)
{
    ItemList list;
    for (int i = 0; i < box->count(); ++i)
        list.append({box->itemData(i).toInt(), box->itemText(i)});
    return list;
}

// Qt's standard item model keeps an item's flags under the role Qt::UserRole - 1. A null value
// means the flags were never changed, so the row is selectable; a stored 0 means the row has no
// flags and can't be picked.
bool rowSelectable(QComboBox* box, int row)
{
    return box->itemData(row, Qt::UserRole - 1).isNull() || box->itemData(row, Qt::UserRole - 1).toInt() != 0;
}

// Builds the starting record for a test. Mode and mode name are separate fields, so both are set
// here, except for continuous wave, where one reset call does the work. A mode other than
// continuous wave or square gets the name "Input".
QSharedPointer<TTLSettings> record(int channel, nsConsoleDevices::ChannelModes mode)
{
    auto r = QSharedPointer<TTLSettings>::create();
    r->setChannelIndex(channel);
    if (mode == nsConsoleDevices::ContinuousWaveMode) {
        r->resetToContinuousWave();
    } else {
        r->setMode(mode);
        r->setModeName(mode == nsConsoleDevices::SquareMode ? QStringLiteral("Square") : QStringLiteral("Input"));
    }
    // Id 9 is the "Manual" entry. It is set after the mode branch so that it holds whichever way
    // the mode was set.
    r->setTriggerSource(static_cast<nsConsoleDevices::TriggerSource>(9));
    return r;
}

// Types into a spin box and leaves it, as a user does.
void type(QDoubleSpinBox* box, double value)
{
    box->setFocus();
    // Selecting the old text makes the typed digits replace it rather than join it; Enter then
    // commits the value. QString::number keeps six significant digits, so longer values would be
    // typed rounded.
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Enter);
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name without the suffix then runs once for each row.
class TestDigitalIOSettings : public QObject
{
    Q_OBJECT

private slots:
    void newPage();
    void triggerSources_data();
    void triggerSources();
    void gatedOnlyForChannelSource();
    void inputAndBack();
    void availableChannels_data();
    void availableChannels();
    void ttlErrorBlocksOk();
    void cwStoresItsFrequency();
    void invalidSquareToInputKeepsError();
    void callerRecordUntouched();
    void delaysTheConsoleCannotCount_data();
    void delaysTheConsoleCannotCount();
};

void TestDigitalIOSettings::newPage()
{
    DigitalIOSettingWidget page(4);
    // Channel ids count from 0 while the labels count from 1, so id 3 reads "Ch.4". Trigger source
    // ids differ: there the id equals the number in the label.
    QCOMPARE(items(child<QComboBox>(&page, "cb_channelTTL")),
             (ItemList{{0, "Digital I/O | Ch.1"}, {1, "Digital I/O | Ch.2"}, {2, "Digital I/O | Ch.3"},
                       {3, "Digital I/O | Ch.4"}}));
    QCOMPARE(items(child<QComboBox>(&page, "cb_mode")),
             (ItemList{{1, "CW (Continuous Wave)"}, {2, "Square"}, {4, "Input"}}));
    // Without a call to setTriggerSources the page offers no channel as a source, and with Manual
    // as the source there is no gated mode.
    QCOMPARE(items(child<QComboBox>(&page, "cb_sourceTrigTTL")), (ItemList{{9, "Manual"}}));
    QCOMPARE(items(child<QComboBox>(&page, "cb_modeTrigTTL")), (ItemList{{0, "Triggered (Normal)"}}));
    QCOMPARE(page.windowTitle(), QStringLiteral("TTL Settings"));

    // No slot has run: the record has the construction values, not names written by slots.
    auto settings = qSharedPointerCast<TTLSettings>(page.getSettings());
    QCOMPARE(int(settings->getMode()), 1);
    QCOMPARE(int(settings->getTriggerSource()), 9);
    QVERIFY(settings->getTriggerSourceName().isEmpty() || settings->getTriggerSourceName() == "Manual");
    QCOMPARE(settings->getFrequencyInHz(), 0.01);
    QVERIFY(!page.isError());
    QCOMPARE(child<QStackedWidget>(&page, "stackedWidget")->currentIndex(), 0);
    QCOMPARE(child<PreviewPlot>(&page, "previewTTL")->yAxis->label(), QStringLiteral("Voltage (V)"));
}

// Map keys are channel indexes from 0, and the expected source ids are key + 1. A channel is
// offered when its map value is true and it is not the page's own channel; Manual always comes
// first.
void TestDigitalIOSettings::triggerSources_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<ChannelMap>("map");
    QTest::addColumn<ItemList>("expected");

    // Key 1 is false and key 2 is the page's own channel, so keys 0 and 3 remain and give ids 1
    // and 4.
    QTest::newRow("map 0T 1F 2T 3T on channel 2")
        << 2 << QMap<int, bool>{{0, true}, {1, false}, {2, true}, {3, true}}
        << ItemList{{9, "Manual"}, {1, "Digital I/O | Ch.1"}, {4, "Digital I/O | Ch.4"}};
    QTest::newRow("every line free on channel 0")
        << 0 << QMap<int, bool>{{0, true}, {1, true}, {2, true}, {3, true}}
        << ItemList{{9, "Manual"}, {2, "Digital I/O | Ch.2"}, {3, "Digital I/O | Ch.3"}, {4, "Digital I/O | Ch.4"}};
    // The one true key, 1, is the channel being edited, and a channel can't trigger itself, so
    // only Manual is left.
    QTest::newRow("nothing free") << 1 << QMap<int, bool>{{0, false}, {1, true}, {2, false}, {3, false}}
                                  << ItemList{{9, "Manual"}};
}

void TestDigitalIOSettings::triggerSources()
{
    QFETCH(int, channel);
    // The alias is needed here: QFETCH is a macro, and the comma inside QMap<int, bool> would
    // split it into an extra argument.
    QFETCH(ChannelMap, map);
    QFETCH(ItemList, expected);

    DigitalIOSettingWidget page(4);
    page.setSettings(record(channel, nsConsoleDevices::ContinuousWaveMode));
    page.setTriggerSources(map);
    QCOMPARE(items(child<QComboBox>(&page, "cb_sourceTrigTTL")), expected);
    // Refilling the list must leave the record's own source, Manual, selected.
    QCOMPARE(child<QComboBox>(&page, "cb_sourceTrigTTL")->currentData().toInt(), 9);
}

void TestDigitalIOSettings::gatedOnlyForChannelSource()
{
    DigitalIOSettingWidget page(4);
    page.setSettings(record(0, nsConsoleDevices::ContinuousWaveMode));
    page.setTriggerSources({{0, true}, {1, true}, {2, true}, {3, true}});
    auto* source = child<QComboBox>(&page, "cb_sourceTrigTTL");
    auto* mode = child<QComboBox>(&page, "cb_modeTrigTTL");
    QSignalSpy gated(&page, &DigitalIOSettingWidget::sendIsGated);

    // Looked up by id because row and id differ: on channel 0 the list is 9, 2, 3, 4, so id 3 sits
    // in row 2.
    source->setCurrentIndex(source->findData(3));
    QCOMPARE(items(mode), (ItemList{{0, "Triggered (Normal)"}, {1, "Gated"}}));
    // Fetched once and read again after later changes, so these checks also require getSettings()
    // to return the live record and not a snapshot.
    auto settings = qSharedPointerCast<TTLSettings>(page.getSettings());
    QCOMPARE(int(settings->getTriggerSource()), 3);
    QCOMPARE(settings->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.3"));

    mode->setCurrentIndex(1);
    // The spy was attached before the source was changed, so the count of 1 covers both steps:
    // source and trigger mode together emit a single signal.
    QCOMPARE(gated.count(), 1);
    QCOMPARE(gated.at(0).at(0).toBool(), true);
    QCOMPARE(gated.at(0).at(1).value<nsConsoleDevices::ChannelModes>(), nsConsoleDevices::ContinuousWaveMode);
    QCOMPARE(int(settings->getTriggerMode()), 1);
    // A gated continuous output has no on-time of its own.
    QTimeEdit* timeOn = page.cwEditor()->ui().dsb_timeOn;
    QVERIFY(!timeOn->isEnabled());
    QCOMPARE(timeOn->time(), QTime(0, 0));

    source->setCurrentIndex(source->findData(9));
    QCOMPARE(items(mode), (ItemList{{0, "Triggered (Normal)"}}));
    // The record keeps "Gated" until the user picks a mode.
    QCOMPARE(int(settings->getTriggerMode()), 1);
}

// Switches square to input and back. An input has no trigger, so both trigger lists shrink to a
// disabled placeholder with id -1, which must not reach the record.
void TestDigitalIOSettings::inputAndBack()
{
    DigitalIOSettingWidget page(4);
    page.setSettings(record(1, nsConsoleDevices::SquareMode));
    page.setTriggerSources({{0, true}, {1, true}, {2, false}, {3, true}});
    auto* mode = child<QComboBox>(&page, "cb_mode");
    auto* source = child<QComboBox>(&page, "cb_sourceTrigTTL");
    auto* trigMode = child<QComboBox>(&page, "cb_modeTrigTTL");
    QCOMPARE(mode->currentText(), QStringLiteral("Square"));
    QCOMPARE(child<QStackedWidget>(&page, "sw_previewTTL")->currentIndex(), 0);

    mode->setCurrentIndex(mode->findText("Input"));
    QCOMPARE(items(source), (ItemList{{-1, "N / A"}}));
    QCOMPARE(items(trigMode), (ItemList{{-1, "N / A"}}));
    QVERIFY(!source->isEnabled());
    QVERIFY(!trigMode->isEnabled());
    QCOMPARE(child<QStackedWidget>(&page, "sw_sequence")->currentIndex(), 2);
    QCOMPARE(child<QStackedWidget>(&page, "sw_previewTTL")->currentIndex(), 1);
    auto settings = qSharedPointerCast<TTLSettings>(page.getSettings());
    QVERIFY(settings->isInput());
    QCOMPARE(int(settings->getTriggerSource()), 9); // not changed by an input

    mode->setCurrentIndex(mode->findText("Square"));
    QVERIFY(source->isEnabled());
    QVERIFY(trigMode->isEnabled());
    // setTriggerSources is not called again, so the page has to remember its map. With channel 1
    // as its own and key 2 false, ids 1 and 4 come back after Manual.
    QCOMPARE(items(source), (ItemList{{9, "Manual"}, {1, "Digital I/O | Ch.1"}, {4, "Digital I/O | Ch.4"}}));
    QVERIFY(!settings->isInput());
    QCOMPARE(child<QStackedWidget>(&page, "sw_previewTTL")->currentIndex(), 0);
}

// The length of "selectable" also sets how many channels the page is built with, so it needs one
// entry per channel.
void TestDigitalIOSettings::availableChannels_data()
{
    QTest::addColumn<ChannelMap>("map");
    QTest::addColumn<bool>("editMode");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QList<bool>>("selectable");
    QTest::addColumn<bool>("pageEnabled");
    QTest::addColumn<int>("shownPage");

    QTest::newRow("row 0 taken moves to row 1") << QMap<int, bool>{{0, false}, {1, true}} << false << 1
                                                 << QList<bool>{false, true} << true << 0;
    QTest::newRow("rows 0 and 1 taken move to row 2")
        << QMap<int, bool>{{0, false}, {1, false}, {2, true}, {3, true}} << false << 2
        << QList<bool>{false, false, true, true} << true << 0;
    // The page has two channels but the map names only key 1. The missing key 0 counts as taken,
    // and the selection moves to row 1.
    QTest::newRow("unlisted channels are taken") << QMap<int, bool>{{1, true}} << false << 1
                                                  << QList<bool>{false, true} << true << 0;
    // With no free row the selection ends on the last one, row 1, the page is disabled, and the
    // stack shows the "No Channel Available ..." page.
    QTest::newRow("every channel taken") << QMap<int, bool>{{0, false}, {1, false}} << false << 1
                                          << QList<bool>{false, false} << false << 1;
    // In edit mode the taken rows still become unselectable, but the selection stays on the
    // record's channel and the page stays enabled.
    QTest::newRow("edit mode moves nothing") << QMap<int, bool>{{0, false}, {1, false}} << true << 0
                                              << QList<bool>{false, false} << true << 0;
}

void TestDigitalIOSettings::availableChannels()
{
    QFETCH(ChannelMap, map);
    QFETCH(bool, editMode);
    QFETCH(int, currentRow);
    QFETCH(QList<bool>, selectable);
    QFETCH(bool, pageEnabled);
    QFETCH(int, shownPage);

    const int n = selectable.size();
    DigitalIOSettingWidget page(n);
    // Starts on channel 0, so an expected row other than 0 shows that setAvailableChannels moved
    // the selection.
    auto fresh = record(0, nsConsoleDevices::InputMode);
    page.setSettings(fresh);
    page.setAvailableChannels(map, editMode);

    auto* channel = child<QComboBox>(&page, "cb_channelTTL");
    QCOMPARE(channel->currentIndex(), currentRow);
    for (int row = 0; row < n; ++row)
        QCOMPARE(rowSelectable(channel, row), selectable.at(row));
    QCOMPARE(page.isEnabled(), pageEnabled);
    QCOMPARE(child<QStackedWidget>(&page, "stackedWidget")->currentIndex(), shownPage);
    if (shownPage == 1)
        QCOMPARE(child<QLabel>(&page, "label_2")->text(), QStringLiteral("No Channel Available ..."));
    // The record follows the moved selection.
    QCOMPARE(page.getSettings()->getChannelIndex(), currentRow);
}

void TestDigitalIOSettings::ttlErrorBlocksOk()
{
    ScriptedPrompt prompt;
    auto* page = new DigitalIOSettingWidget(4);
    page->setSettings(record(0, nsConsoleDevices::ContinuousWaveMode));
    page->setTriggerSources({{0, true}, {1, true}, {2, true}, {3, true}});
    page->setEditMode(true);
    WidgetSettingsDialog dialog;
    dialog.setSettingWidget(page);

    // The starting values are the opposite of the expected results or impossible, so a step that
    // never ran can't pass the checks below.
    int warningsAfterFirst = -1, warningsAfterSecond = -1;
    bool errorWith60 = false, errorWith40 = true;
    int previewWith60 = -1, previewWith40 = -1;
    // exec() blocks until the dialog closes, so the user's steps are queued first and run inside
    // its event loop. The captured locals outlive the call, which makes capturing by reference
    // valid.
    QTimer::singleShot(0, &dialog, [&] {
        auto* mode = child<QComboBox>(page, "cb_mode");
        mode->setCurrentIndex(mode->findText("Square"));
        const TtlSignalWidget::Ui& ttl = page->ttlEditor()->ui();
        ttl.cb_freqPeriod->setCurrentIndex(1); // edit the period
        type(ttl.dsb_period, 50);
        // An on-time of 60 ms does not fit in a period of 50 ms, so the page reports an error and
        // the preview stack switches to page 1.
        type(ttl.dsb_timeOn, 60);
        errorWith60 = page->isError();
        previewWith60 = child<QStackedWidget>(page, "sw_previewTTL")->currentIndex();

        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        warningsAfterFirst = prompt.count(QStringLiteral("message"));
        // The second click shows that the dialog is still open after the first refusal and warns
        // again.
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        warningsAfterSecond = prompt.count(QStringLiteral("message"));

        // 40 ms fits in the 50 ms period, so the error clears, and the next OK closes the dialog
        // and lets exec() return.
        type(ttl.dsb_timeOn, 40);
        errorWith40 = page->isError();
        previewWith40 = child<QStackedWidget>(page, "sw_previewTTL")->currentIndex();
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    QVERIFY(errorWith60);
    QCOMPARE(previewWith60, 1);
    QCOMPARE(warningsAfterFirst, 1);
    QCOMPARE(warningsAfterSecond, 2);
    QVERIFY(!errorWith40);
    QCOMPARE(previewWith40, 0);
    // Still 2 after the accepted OK, so a valid page closes without a message.
    QCOMPARE(prompt.count(QStringLiteral("message")), 2);

    page->updateSettingsFromView();
    auto settings = qSharedPointerCast<TTLSettings>(page->getSettings());
    QCOMPARE(settings->getModeName(), QStringLiteral("Square"));
    QCOMPARE(settings->getPeriodInMs(), 50.0);
    QCOMPARE(settings->getTimeOnInMs(), 40.0);
    // The frequency was never typed; it follows from the period: 1000 / 50 ms = 20 Hz.
    QCOMPARE(settings->getFrequencyInHz(), 20.0);
}

void TestDigitalIOSettings::cwStoresItsFrequency()
{
    auto r = record(2, nsConsoleDevices::SquareMode);
    // 25 Hz differs from the 0.01 Hz expected below, so the check proves that switching to
    // continuous wave overwrites the old frequency.
    r->setFrequencyInHz(25);
    r->setStartingDelayInMs(1500);
    DigitalIOSettingWidget page(4);
    page.setSettings(r);
    auto* mode = child<QComboBox>(&page, "cb_mode");
    mode->setCurrentIndex(mode->findText("CW (Continuous Wave)"));
    auto settings = qSharedPointerCast<TTLSettings>(page.getSettings());
    QCOMPARE(settings->getFrequencyInHz(), 0.01);
    QCOMPARE(settings->getModeName(), QStringLiteral("CW (Continuous Wave)"));

    // Two seconds differ from the 1500 ms loaded, so the edit is a real change. It must reach the
    // record as 2000 ms without touching the frequency.
    page.cwEditor()->ui().dsb_startingDelay->setTime(QTime(0, 0, 2));
    QCOMPARE(settings->getStartingDelayInMs(), 2000.0);
    QCOMPARE(settings->getFrequencyInHz(), 0.01);
}

void TestDigitalIOSettings::invalidSquareToInputKeepsError()
{
    auto r = record(0, nsConsoleDevices::SquareMode);
    r->setPeriodInMs(50);
    r->setFrequencyInHz(20);
    r->setTimeOnInMs(60);
    DigitalIOSettingWidget page(4);
    // Loading the record is enough to raise the error, with nothing typed: its on-time of 60 ms
    // exceeds its period of 50 ms.
    page.setSettings(r);
    QVERIFY(page.isError());

    auto* mode = child<QComboBox>(&page, "cb_mode");
    mode->setCurrentIndex(mode->findText("Input"));
    QVERIFY(page.isError()); // only the signal editors change the flag

    mode->setCurrentIndex(mode->findText("CW (Continuous Wave)"));
    QVERIFY(!page.isError());
}

// The page edits a record of its own. Changing the mode on the page leaves the caller's object as
// it was, so results have to be read through getSettings().
void TestDigitalIOSettings::callerRecordUntouched()
{
    auto r = record(3, nsConsoleDevices::ContinuousWaveMode);
    DigitalIOSettingWidget page(4);
    page.setSettings(r);
    auto* mode = child<QComboBox>(&page, "cb_mode");
    mode->setCurrentIndex(mode->findText("Square"));
    QCOMPARE(r->getModeName(), QStringLiteral("CW (Continuous Wave)"));
    QCOMPARE(page.getSettings()->getChannelIndex(), 3);
    QCOMPARE(page.getSettings()->objectName(), QStringLiteral("Digital I/O | Ch.4"));
}


// The limit is the largest 32-bit count of microseconds, 4,294,967,295, which leaves 4,294,967
// whole milliseconds. 01:11:34:967 is 3,600,000 + 660,000 + 34,000 + 967 = 4,294,967 ms; one more
// needs 4,294,968,000 µs and no longer fits.
void TestDigitalIOSettings::delaysTheConsoleCannotCount_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("beyond");
    // The LL suffix matters: Qt Test checks that a streamed value has the column's type, here
    // qint64, and a plain int would not match.
    QTest::newRow("inside") << "01:00:00:000" << 3600000LL << false;
    QTest::newRow("at the bound") << "01:11:34:967" << 4294967LL << false;
    QTest::newRow("1 ms past") << "01:11:34:968" << 4294968LL << true;
}

// A digital line's starting delay the console cannot count (32-bit µs) is marked where it is
// typed and blocks OK; one it counts is applied and sent as typed (bytes 21-24 of 0x84).
void TestDigitalIOSettings::delaysTheConsoleCannotCount()
{
    QFETCH(QString, typed);
    QFETCH(qint64, ms);
    QFETCH(bool, beyond);
    ScriptedPrompt prompt;
    auto* page = new DigitalIOSettingWidget(4);
    page->setSettings(record(0, nsConsoleDevices::SquareMode));
    page->setTriggerSources({{0, true}, {1, true}, {2, true}, {3, true}});
    page->setEditMode(true);
    WidgetSettingsDialog dialog;
    dialog.setSettingWidget(page);
    bool marked = false, pageInError = false;
    QString tip;
    QTimer::singleShot(0, &dialog, [&] {
        QTimeEdit* edit = page->ttlEditor()->ui().dsb_startingDelay;
        edit->setFocus();
        // Typing starts in the hour section and the editor moves on as each section fills, so the
        // colons are stripped: "01:11:34:967" is typed as 011134967.
        edit->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(edit, QString(typed).remove(QLatin1Char(':')));
        QTest::keyClick(edit, Qt::Key_Enter);
        // The editor is exposed as a plain QTimeEdit. If it were some other subclass, the cast
        // would give null and the result would be false instead of a crash.
        marked = dynamic_cast<QTimeEditWithError*>(edit) && dynamic_cast<QTimeEditWithError*>(edit)->isError();
        tip = edit->toolTip();
        pageInError = page->isError();
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        // A refused OK leaves the dialog open, and exec() would then never return. Rejecting it
        // here ends the loop and yields the Rejected result expected for the row beyond the limit.
        if (dialog.isVisible())
            dialog.reject();
    });
    const int result = dialog.exec();
    QCOMPARE(marked, beyond);
    QCOMPARE(pageInError, beyond);
    QCOMPARE(tip.contains(QStringLiteral("4,294,967 ms")), beyond);
    QCOMPARE(result, int(beyond ? QDialog::Rejected : QDialog::Accepted));
    const auto settings = qSharedPointerObjectCast<TTLSettings>(page->getSettings());
    QVERIFY(settings);
    // Holds for the row beyond the limit too: the record keeps the typed delay, neither clipped
    // nor dropped, which is why the encoder has to refuse it as well.
    QCOMPARE(qint64(settings->getStartingDelayInMs()), ms);

    ConsoleUSBEncoder encoder;
    encoder.setMessagePauseMs(0);
    // Both spies must exist before startChannel, since a spy records only signals emitted after it
    // is attached.
    QSignalSpy sent(&encoder, &ConsoleUSBEncoder::sendEncodedUSBMessageSignal);
    QSignalSpy refused(&encoder, &ConsoleUSBEncoder::commandRefusedSignal);
    encoder.startChannel(settings, nsConsoleDevices::LiveStart);
    QCOMPARE(refused.count(), beyond ? 1 : 0);
    if (beyond) {
        QVERIFY2(refused.first().first().toString().contains(QStringLiteral("4,294,967 ms")),
                 qPrintable(refused.first().first().toString()));
        // A refused command has no delay bytes to decode, so the row beyond the limit ends here.
        return;
    }
    QVERIFY(!sent.isEmpty());
    const QVector<quint8> m = sent.last().first().value<QVector<quint8>>();
    QCOMPARE(int(m.value(0)), 0x84);
    // The delay is sent with the highest byte first: 3,600,000 ms is 3,600,000,000 µs, or D6 93 A4
    // 00. Each byte is widened before shifting, because a byte of 0x80 or more shifted by 24 would
    // not fit in a signed int.
    const quint64 delay = (quint64(m[21]) << 24) | (quint64(m[22]) << 16) | (quint64(m[23]) << 8) | quint64(m[24]);
    QCOMPARE(delay, quint64(ms) * 1000);
}

// Supplies main() with the application object that widgets need. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDigitalIOSettings)
#include "test_digitaliosettings.moc"
