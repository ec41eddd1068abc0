// The pulse generator's plot, channel setting form, global settings form and dialogs, driven
// through their widgets by object name as a user drives them.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "pulsegen/ZEKAChannelConfigurationView.h"
#include "pulsegen/ZEKAGlobalSettingsWidget.h"
#include "pulsegen/ZEKAPlot.h"
#include "pulsegen/ZEKASettingsWidget.h"
#include "pulsegen/ZEKATexts.h"
#include "signals/TtlSignalWidget.h"
#include "tests/support/ScriptedPrompt.h"

#include "plots/PlotMetaTypes.h"
#include "tests/support/WindowHelpers.h"

namespace {

// Describes a box of the given kind. The firmware version and the support for global settings are
// fixed, so forms built from it differ by kind alone.
ZEKADeviceDescription kind(int deviceKind)
{
    ZEKADeviceDescription d;
    d.deviceKind = deviceKind;
    d.firmwareVersion = 4.9;
    d.supportsGlobalSettings = true;
    return d;
}

bool enabled(const QComboBox* box, int row)
{
    return nsZEKA::isItemEnabled(box, row);
}

// Builds channel states from pairs of (active, input). The position in the list is the channel
// index.
QList<nsZEKA::ZEKAChannelState> states(const QList<QPair<bool, bool>>& flags)
{
    QList<nsZEKA::ZEKAChannelState> result;
    for (const auto& f : flags) {
        nsZEKA::ZEKAChannelState s;
        s.isActive = f.first;
        s.isInput = f.second;
        result << s;
    }
    return result;
}

// Selects an item by its text, as a user would, so a test does not depend on row numbers that
// differ between kinds. A missing text fails the test, but QVERIFY2 returns from this helper only;
// the calling test runs on with the old selection. Choosing the current item again emits no
// change.
void choose(QComboBox* box, const QString& text)
{
    const int row = box->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    box->setCurrentIndex(row);
}

} // namespace

// Builds the real widgets, works their controls and then checks both what is shown and the
// settings record behind it. Most tests need no visible window; those that ask isVisible() must
// call show() first.
class TestZekaForms : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other tests. Signal spies can store a range argument, and hand it back
    // as a value, only if its type is registered.
    void initTestCase() { qRegisterMetaType<QCPRange>("QCPRange"); }

    void plotScrollsAndClampsRanges();
    void plotWheelWithShiftZoomsNothing();

    void settingsListsPerKind_data();
    void settingsListsPerKind();
    void settingsInputMode();
    void settingsTriggerModes();
    void settingsOwnChannelIsNoSource();
    void settingsInvalidProgramme();
    void settingsAvailableStates_data();
    void settingsAvailableStates();
    void settingsShortStateListAndEditing();
    void settingsDigitalIOChannels();

    void globalTriggerSources_data();
    void globalTriggerSources();
    void globalModeSwitch();
    void globalOpensOnRecord();
    void globalActiveInputDisabledInRecordingOnly();
    void globalUnknownSamplingRateKept();

    void configurationDialog();
    void editingDialogTitle();
};

// ---------------------------------------------------------------------------------------------

void TestZekaForms::plotScrollsAndClampsRanges()
{
    ZEKAPlot plot;
    QCPAxis* time = plot.getZEKAAxisRect()->axis(QCPAxis::atBottom);
    // The window is 10 wide. Time 3 leaves it at 0 to 10; time 7 moves it by 1 to 1 to 11, so the
    // newest time keeps 4 units of room ahead and the width is unchanged.
    plot.updatePlot(3.0);
    QCOMPARE(time->range(), QCPRange(0, 10));
    plot.updatePlot(7.0);
    QCOMPARE(time->range(), QCPRange(1, 11));
    // With autoscrolling off, a time far outside the window must not move it, or the user would
    // lose the part being looked at.
    plot.setAutoscrolling(false);
    plot.updatePlot(50.0);
    QCOMPARE(time->range(), QCPRange(1, 11));

    QSignalSpy ranges(&plot, &ChannelPlot::rangeXChanged);
    // The lower edge is cut at 0 and the upper edge kept, so the window becomes narrower instead
    // of shifting. The signal carries the range after the cut, not the one asked for.
    plot.setRangeX(QCPRange(-2, 5));
    QCOMPARE(time->range(), QCPRange(0, 5));
    QCOMPARE(ranges.count(), 1);
    QCOMPARE(ranges.last().at(0).value<QCPRange>(), QCPRange(0, 5));
    // Asking for the range already shown emits nothing, which keeps plots that follow each other
    // from echoing the same range back and forth.
    plot.setRangeX(QCPRange(0, 5));
    QCOMPARE(ranges.count(), 1);
    // The axis does not move here, yet the signal is sent again: the request differs from what is
    // shown, so whoever asked for -2 has to learn that the range is 0 to 5.
    plot.setRangeX(QCPRange(-2, 5));
    QCOMPARE(ranges.count(), 2);
    QCOMPARE(ranges.last().at(0).value<QCPRange>(), QCPRange(0, 5));

    QCPAxis* value = plot.getZEKAAxisRect()->axis(QCPAxis::atLeft);
    // The state is 0 or 1, and the vertical range is held within -0.1 and 1.1 so that both levels
    // stay visible with a small margin. A range inside these limits is taken as it is.
    plot.setRangeY(QCPRange(-1, 2));
    QCOMPARE(value->range(), QCPRange(-0.1, 1.1));
    plot.setRangeY(QCPRange(0.2, 0.8));
    QCOMPARE(value->range(), QCPRange(0.2, 0.8));
    QCOMPARE(value->label(), QStringLiteral("State (On-Off)"));
}

void TestZekaForms::plotWheelWithShiftZoomsNothing()
{
    // Two plots are linked by the zoom signal, so that a wheel turn on the first one must also
    // show on the second.
    ZEKAPlot plot;
    ZEKAPlot neighbour;
    plot.resize(400, 200);
    neighbour.resize(400, 200);
    // Replotting lays the plot out, which gives the axis rectangle the position its centre is read
    // from below.
    plot.replot();
    neighbour.replot();
    connect(&plot, &ZEKAPlot::zoomEvent, &neighbour, &ZEKAPlot::syncronizeZoom);
    QSignalSpy zooms(&plot, &ZEKAPlot::zoomEvent);
    QCPAxis* time = plot.getZEKAAxisRect()->axis(QCPAxis::atBottom);
    QCPAxis* other = neighbour.getZEKAAxisRect()->axis(QCPAxis::atBottom);
    const QPoint centre = plot.getZEKAAxisRect()->rect().center();

    // QGuiApplication::keyboardModifiers() follows the events the test sends.
    QTest::keyPress(&plot, Qt::Key_Shift, Qt::ShiftModifier);
    // An angle of 120 is one notch of an ordinary wheel. With Shift held the zoom signal is still
    // emitted, but it must leave both the plot and its neighbour at 0 to 10.
    QWheelEvent shifted(centre, plot.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &shifted);
    // Shift must be released before the second wheel event, or the plain turn would still count as
    // a shifted one.
    QTest::keyRelease(&plot, Qt::Key_Shift);
    QCOMPARE(zooms.count(), 1);
    QCOMPARE(time->range(), QCPRange(0, 10));
    QCOMPARE(other->range(), QCPRange(0, 10));

    // The same notch without Shift narrows the time axis of both plots. The state axis keeps its
    // full range, so the zoom acts on time alone.
    QWheelEvent plain(centre, plot.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &plain);
    QCOMPARE(zooms.count(), 2);
    QVERIFY(time->range().size() < 10);
    QVERIFY(other->range().size() < 10);
    QCOMPARE(plot.getZEKAAxisRect()->axis(QCPAxis::atLeft)->range(), QCPRange(-0.1, 1.1));
}

// ---------------------------------------------------------------------------------------------

void TestZekaForms::settingsListsPerKind_data()
{
    // The rows show one rule: a channel offers "Input" only if it is itself in the list of trigger
    // sources. On kind 4 the sources are channels 5 to 8, so channel 6 (index 5) can be an input
    // and channel 4 (index 3) cannot. Inversion is hidden for kinds 0 and 1.
    QTest::addColumn<int>("deviceKind");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<bool>("inversionShown");
    const QString cw = QStringLiteral("CW (Constant wave)");
    QTest::newRow("kind 3, channel 1") << 3 << 0 << QStringList{cw, "Square", "Input"}
                                       << QStringList{"Manual", "ZEKA | Ch.1", "ZEKA | Ch.2", "ZEKA | Ch.3", "ZEKA | Ch.4"}
                                       << true;
    QTest::newRow("kind 0 hides inversion") << 0 << 0 << QStringList{cw, "Square", "Input"}
                                            << QStringList{"Manual", "ZEKA | Ch.1", "ZEKA | Ch.2", "ZEKA | Ch.3",
                                                           "ZEKA | Ch.4"}
                                            << false;
    QTest::newRow("old model, channel 2") << 2 << 1 << QStringList{cw, "Square"}
                                          << QStringList{"Manual", "ZEKA | Ch.3", "ZEKA | Ch.4"} << true;
    QTest::newRow("old model, channel 3") << 2 << 2 << QStringList{cw, "Square", "Input"}
                                          << QStringList{"Manual", "ZEKA | Ch.3", "ZEKA | Ch.4"} << true;
    QTest::newRow("8 channels, channel 4") << 4 << 3 << QStringList{cw, "Square"}
                                           << QStringList{"Manual", "ZEKA | Ch.5", "ZEKA | Ch.6", "ZEKA | Ch.7",
                                                          "ZEKA | Ch.8"}
                                           << true;
    QTest::newRow("8 channels, channel 6") << 4 << 5 << QStringList{cw, "Square", "Input"}
                                           << QStringList{"Manual", "ZEKA | Ch.5", "ZEKA | Ch.6", "ZEKA | Ch.7",
                                                          "ZEKA | Ch.8"}
                                           << true;
    QTest::newRow("kind 1 hides inversion") << 1 << 0 << QStringList{cw, "Square"}
                                            << QStringList{"Manual", "ZEKA | Ch.5", "ZEKA | Ch.6", "ZEKA | Ch.7",
                                                           "ZEKA | Ch.8"}
                                            << false;
}

void TestZekaForms::settingsListsPerKind()
{
    QFETCH(int, deviceKind);
    QFETCH(int, channel);
    QFETCH(QStringList, modes);
    QFETCH(QStringList, sources);
    QFETCH(bool, inversionShown);
    ZEKASettingsWidget form(kind(deviceKind), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    // A child of a window that was never shown reports isVisible() as false, so without this call
    // the inversion check could not tell a hidden box from a shown one.
    form.show();
    const auto& ui = form.ui();
    QCOMPARE(ui.cb_channel->count(), nsZEKA::channelCount(deviceKind));
    ui.cb_channel->setCurrentIndex(channel);
    QCOMPARE(form.getSettings()->getChannelIndex(), channel);
    QCOMPARE(comboTexts(ui.cb_mode), modes);
    QCOMPARE(comboTexts(ui.cb_trigSource), sources);
    QCOMPARE(ui.cb_invertOutput->isVisible(), inversionShown);
    // With the source on "Manual" there is one trigger mode to choose from; "Gated" needs a source
    // channel.
    QCOMPARE(form.findChild<QComboBox*>("cb_trigMode")->count(), 1);
}

void TestZekaForms::settingsInputMode()
{
    ZEKASettingsWidget form(kind(4), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    const auto& ui = form.ui();
    // Index 5 is channel 6, which may be an input on this kind. The form needs such a channel
    // before "Input" appears in its mode list.
    ui.cb_channel->setCurrentIndex(5);
    choose(ui.cb_trigSource, "ZEKA | Ch.5");
    choose(ui.cb_trigMode, "Gated");
    ui.cb_invertOutput->setChecked(true);
    // The record stores the channel number, counted from one, and not the row: "ZEKA | Ch.5" is
    // row 1 of this list but is stored as 5.
    QCOMPARE(form.getSettings()->getTriggerSource(), 5);
    QCOMPARE(form.getSettings()->getTriggerMode(), 1);

    // Switching to input replaces both trigger lists by a single "N / A" and disables the source
    // box, clears and disables the inversion, and shows the input page (2) and the invalid preview
    // (1). Refilling the lists changes their selection, but this must not reach the record, as the
    // checks below show.
    choose(ui.cb_mode, "Input");
    QCOMPARE(form.getSettings()->getMode(), nsZEKA::Input);
    QCOMPARE(comboTexts(ui.cb_trigSource), QStringList{"N / A"});
    QCOMPARE(comboTexts(ui.cb_trigMode), QStringList{"N / A"});
    QVERIFY(!ui.cb_trigSource->isEnabled());
    QVERIFY(!ui.cb_invertOutput->isChecked());
    QVERIFY(!ui.cb_invertOutput->isEnabled());
    QVERIFY(!form.getSettings()->isInverted());
    QCOMPARE(ui.sw_sequence->currentIndex(), 2);
    QCOMPARE(ui.sw_previewTTL->currentIndex(), 1);
    QCOMPARE(ui.label->text(), QStringLiteral("INVALID PREVIEW !"));
    // The trigger fields keep their values.
    QCOMPARE(form.getSettings()->getTriggerSource(), 5);
    QCOMPARE(form.getSettings()->getTriggerMode(), 1);

    // Channel 2 cannot be an input: back to a continuous channel with its editor.
    ui.cb_channel->setCurrentIndex(1);
    QCOMPARE(ui.cb_mode->currentText(), QStringLiteral("CW (Constant wave)"));
    QCOMPARE(form.getSettings()->getMode(), nsZEKA::CW);
    QCOMPARE(ui.sw_sequence->currentIndex(), 0);
}

void TestZekaForms::settingsTriggerModes()
{
    ZEKASettingsWidget form(kind(3), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    const auto& ui = form.ui();
    QSignalSpy gated(&form, &ZEKASettingsWidget::sendIsGated);
    QCOMPARE(comboTexts(ui.cb_trigMode), QStringList{"Triggered (Normal)"});
    // Choosing a source adds "Gated" to the modes; going back to "Manual" takes it away. The
    // record then has to fall back to mode 0 and sendIsGated has to report false, otherwise a
    // manual channel would keep a gate it can no longer show.
    choose(ui.cb_trigSource, "ZEKA | Ch.3");
    QCOMPARE(comboTexts(ui.cb_trigMode), (QStringList{"Triggered (Normal)", "Gated"}));
    choose(ui.cb_trigMode, "Gated");
    QCOMPARE(form.getSettings()->getTriggerMode(), 1);
    QVERIFY(gated.last().at(0).toBool());
    choose(ui.cb_trigSource, "Manual");
    QCOMPARE(comboTexts(ui.cb_trigMode), QStringList{"Triggered (Normal)"});
    QCOMPARE(form.getSettings()->getTriggerMode(), 0);
    QCOMPARE(form.getSettings()->getTriggerSource(), 0);
    QVERIFY(!gated.last().at(0).toBool());
}

void TestZekaForms::settingsOwnChannelIsNoSource()
{
    ZEKASettingsWidget form(kind(4), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    const auto& ui = form.ui();
    ui.cb_channel->setCurrentIndex(5);
    // All channels are free and none is an input, so the only reason left for a disabled source is
    // that it is the channel being configured.
    form.setAvailableChannels(states({{false, false}, {false, false}, {false, false}, {false, false},
                                      {false, false}, {false, false}, {false, false}, {false, false}}),
                              false);
    const int own = ui.cb_trigSource->findText("ZEKA | Ch.6");
    QVERIFY(!enabled(ui.cb_trigSource, own));
    // A disabled item cannot be picked by a user, but setCurrentIndex() still selects it. The form
    // has to notice this and return to "Manual", because a channel must not wait for itself.
    ui.cb_trigSource->setCurrentIndex(own); // programmatically, as a stale selection would
    QCOMPARE(ui.cb_trigSource->currentText(), QStringLiteral("Manual"));
    QCOMPARE(form.getSettings()->getTriggerSource(), 0);
}

void TestZekaForms::settingsInvalidProgramme()
{
    ScriptedPrompt prompt;
    ZEKASettingsWidget form(kind(3), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    const auto& ui = form.ui();
    choose(ui.cb_mode, "Square");
    QCOMPARE(ui.sw_sequence->currentIndex(), 1);
    // The on time of 10 ms equals the period, and 100 Hz gives the same 10 ms, so the train has no
    // pause whether the period or the frequency is used.
    TtlSignal invalid;
    invalid.setPeriodInMs(10);
    invalid.setTimeOnInMs(10);
    invalid.setFrequencyInHz(100);
    invalid.setNbPulsePerSequence(3);
    invalid.setMaxVoltage(5);
    // Emitting the editor's own signal takes the path a user's edit would take, without working
    // the editor's fields. The form judges the signal when it arrives.
    emit form.ttlEditor()->configurationChanged(invalid);
    QVERIFY(form.isSequenceInvalid());
    QCOMPARE(ui.sw_previewTTL->currentIndex(), 1);

    // The dialogs answer with the configuration error.
    ZEKAChannelEditingView editing;
    auto shared = nsZEKA::widgetHandle(new ZEKASettingsWidget(kind(3), {}, &editing));
    editing.setSettingsWidget(shared);
    choose(shared->ui().cb_mode, "Square");
    emit shared->ttlEditor()->configurationChanged(invalid);
    QTest::mouseClick(editing.ui().pb_ok, Qt::LeftButton);
    QCOMPARE(editing.result(), int(QDialog::Rejected));
    QCOMPARE(prompt.count("message"), 1);
    // The script keeps what each message box was asked to show, so title, text, icon and buttons
    // can be checked after the click.
    const auto asked = prompt.asked().last();
    QCOMPARE(asked.title, QStringLiteral("Configuration Error"));
    QCOMPARE(asked.text, QStringLiteral("<b>There's an error in the current configuration.</b>"));
    QVERIFY(asked.informativeText.endsWith(
        QStringLiteral("You'll need to correct the error to be able to add the configuration.")));
    QVERIFY2(asked.informativeText.contains(QStringLiteral("ZEKA | Ch.1: the on time of 10 ms is as long as the period "
                                                           "of 10 ms")),
             qPrintable(asked.informativeText));
    QCOMPARE(asked.icon, QMessageBox::Critical);
    QCOMPARE(asked.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // Input keeps the flag; CW clears it (its editor answers again).
    choose(ui.cb_mode, "Input");
    QVERIFY(form.isSequenceInvalid());
    choose(ui.cb_mode, "CW (Constant wave)");
    QVERIFY(!form.isSequenceInvalid());
}

// Page 1 of the stacked widget is shown when no channel is left to configure, page 0 holds the
// form. A selected value of -2 means that the row does not check the current channel, since the
// test compares only values from 0 up.
void TestZekaForms::settingsAvailableStates_data()
{
    QTest::addColumn<QList<int>>("active");
    QTest::addColumn<bool>("isEditing");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("selected");
    QTest::newRow("all active") << QList<int>{0, 1, 2, 3} << false << 1 << -2;
    QTest::newRow("all active, editing") << QList<int>{0, 1, 2, 3} << true << 0 << -2;
    // Channel 0 is current at first but active, so the form moves on to index 2, the first free
    // one.
    QTest::newRow("first two active") << QList<int>{0, 1} << false << 0 << 2;
    // The test first puts the box on index 3. That channel is active and none follows it, so the
    // selection returns to index 0.
    QTest::newRow("current past the last") << QList<int>{3} << false << 0 << 0;
    QTest::newRow("none active") << QList<int>{} << false << 0 << 0;
}

void TestZekaForms::settingsAvailableStates()
{
    QFETCH(QList<int>, active);
    QFETCH(bool, isEditing);
    QFETCH(int, page);
    QFETCH(int, selected);
    ZEKASettingsWidget form(kind(3), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    const auto& ui = form.ui();
    // The row is recognised by its list of active channels: only the one with channel 3 alone
    // needs another starting channel.
    if (active == QList<int>{3})
        ui.cb_channel->setCurrentIndex(3);
    QList<nsZEKA::ZEKAChannelState> list = states({{false, false}, {false, false}, {false, false}, {false, false}});
    for (int c : active)
        list[c].isActive = true;
    form.setAvailableChannels(list, isEditing);
    QCOMPARE(ui.stackedWidget->currentIndex(), page);
    QCOMPARE(form.hasAvailableChannel(), page == 0);
    if (selected >= 0)
        QCOMPARE(ui.cb_channel->currentIndex(), selected);
    // Active channels are disabled in the list in every row, also when editing, where the form
    // stays usable.
    for (int c : active)
        QVERIFY(!enabled(ui.cb_channel, c));
}

void TestZekaForms::settingsShortStateListAndEditing()
{
    ZEKASettingsWidget empty(kind(3), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    // An empty list counts as no channel available, so the page without the form is shown and
    // nothing is read past the end.
    empty.setAvailableChannels({}, false);
    QCOMPARE(empty.ui().stackedWidget->currentIndex(), 1);

    // A list shorter than the box is read only as far as it goes.
    ZEKASettingsWidget shortList(kind(4), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    // The box has eight channels and the list describes two, both active. The form must move to
    // index 2, the first one the list does not cover, without reading beyond its second entry.
    shortList.setAvailableChannels(states({{true, false}, {true, false}}), false);
    QCOMPARE(shortList.ui().stackedWidget->currentIndex(), 0);
    QCOMPARE(shortList.ui().cb_channel->currentIndex(), 2);

    // Editing works on a copy: the channel's record stays as it was.
    QSharedPointer<ZEKASettings> record(new ZEKASettings);
    record->setChannelIndex(2);
    record->setMode(nsZEKA::Square);
    record->setTriggerSource(2);
    record->setTriggerMode(1);
    record->setIsInverted(true);
    ZEKASettingsWidget edit(kind(3), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    // The form loads a copy of the record and locks the channel box, since editing changes the
    // settings of a given channel and not which channel it is. Each field of the record must show
    // in its widget.
    edit.setEditedSettings(record);
    QVERIFY(edit.getSettings() != record);
    QVERIFY(!edit.ui().cb_channel->isEnabled());
    QCOMPARE(edit.ui().cb_channel->currentIndex(), 2);
    QCOMPARE(edit.ui().cb_mode->currentText(), QStringLiteral("Square"));
    QCOMPARE(edit.ui().cb_trigSource->currentText(), QStringLiteral("ZEKA | Ch.2"));
    QCOMPARE(edit.ui().cb_trigMode->currentText(), QStringLiteral("Gated"));
    QVERIFY(edit.ui().cb_invertOutput->isChecked());
    // Going back to "Manual" would set source and mode to 0 in the form's own settings. The
    // original keeps 2 and 1, so a cancelled edit leaves no trace in it.
    choose(edit.ui().cb_trigSource, "Manual");
    QCOMPARE(record->getTriggerSource(), 2);
    QCOMPARE(record->getTriggerMode(), 1);
}

void TestZekaForms::settingsDigitalIOChannels()
{
    ZEKASettingsWidget form(kind(5), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    // Replaces the numbered channel names by the names of the digital lines. The selection has to
    // end on the first of the eight, even though the list was filled anew.
    form.showDigitalIOChannels();
    QCOMPARE(form.ui().gb_digitalIO->title(), QStringLiteral("DI/O Options"));
    QCOMPARE(comboTexts(form.ui().cb_channel), (QStringList{"CAM #1", "CAM #2", "EXC #1", "EXC #2", "EXC #3", "DI/O #1",
                                                       "DI/O #2", "DI/O #3"}));
    QCOMPARE(form.ui().cb_channel->currentIndex(), 0);
}

// ---------------------------------------------------------------------------------------------

void TestZekaForms::globalTriggerSources_data()
{
    QTest::addColumn<int>("deviceKind");
    QTest::addColumn<QStringList>("sources");
    QTest::newRow("kind 3") << 3 << QStringList{"Manual", "ZEKA | Ch.1", "ZEKA | Ch.2", "ZEKA | Ch.3", "ZEKA | Ch.4"};
    QTest::newRow("kind 2") << 2 << QStringList{"Manual", "ZEKA | Ch.3", "ZEKA | Ch.4"};
    // These three kinds share the same sources, channels 5 to 8, so they also show that a list
    // need not begin with channel 1.
    for (int k : {1, 4, 5})
        QTest::newRow(qPrintable(QStringLiteral("kind %1").arg(k)))
            << k << QStringList{"Manual", "ZEKA | Ch.5", "ZEKA | Ch.6", "ZEKA | Ch.7", "ZEKA | Ch.8"};
}

void TestZekaForms::globalTriggerSources()
{
    QFETCH(int, deviceKind);
    QFETCH(QStringList, sources);
    QSharedPointer<ZEKAGlobalSettings> record(new ZEKAGlobalSettings);
    // Recording mode is set before the form is built because the global trigger belongs to that
    // mode.
    record->setGlobalMode(1);
    ZEKAGlobalSettingsWidget form(kind(deviceKind), record);
    QCOMPARE(comboTexts(form.ui().cb_globalTriggerSource_2), sources);
    QCOMPARE(comboTexts(form.ui().cb_samplingFreq_2), (QStringList{"100 Hz", "500 Hz", "1 kHz", "5 kHz", "10 kHz"}));
    choose(form.ui().cb_globalTriggerSource_2, sources.at(1));
    // The global source is stored as an index from zero: "ZEKA | Ch.5" gives 5 - 1 = 4. This
    // differs from a channel's own trigger source, which is stored counted from one. The last
    // character of the text is enough, as no channel number has two digits.
    QCOMPARE(form.getGlobalSettings()->getGlobalTriggerSourceIndex(), sources.at(1).right(1).toInt() - 1);
    QVERIFY(form.getGlobalSettings()->isStartAllOnTrigger());
    // "Manual" is stored as -1 and also turns start all off, so the two settings change together
    // in both directions.
    choose(form.ui().cb_globalTriggerSource_2, "Manual");
    QCOMPARE(form.getGlobalSettings()->getGlobalTriggerSourceIndex(), -1);
    QVERIFY(!form.getGlobalSettings()->isStartAllOnTrigger());
    QCOMPARE(record->getGlobalTriggerSourceIndex(), -1); // the form edits its own copy
}

void TestZekaForms::globalModeSwitch()
{
    ScriptedPrompt prompt;
    ZEKAGlobalSettingsWidget form(kind(3), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    form.show();
    // One list collects both signals, so the test sees their order and not just that each was
    // sent.
    QStringList order;
    connect(&form, &ZEKAGlobalSettingsWidget::sendResetAllChannels, this, [&] { order << "reset"; });
    connect(&form, &ZEKAGlobalSettingsWidget::sendGlobalConfigurationChanged, this, [&] { order << "configuration"; });
    const auto& ui = form.ui();
    // The button of the mode in use is disabled, so the form can only switch to the other mode.
    // The sampling rate is hidden in standard mode.
    QVERIFY(!ui.tb_standardmode->isEnabled());
    QVERIFY(!ui.cb_samplingFreq_2->isVisible());

    // The answer must be queued before the click, because the question is asked and answered while
    // the click is being handled. "No" must leave the mode as it was and emit nothing.
    prompt.queueButton(QMessageBox::No);
    QTest::mouseClick(ui.tb_recordingmode, Qt::LeftButton);
    QVERIFY(order.isEmpty());
    QCOMPARE(form.getGlobalSettings()->getGlobalMode(), 0);
    const auto asked = prompt.asked().last();
    QCOMPARE(asked.title, QStringLiteral("Switch to Recording Mode"));
    QCOMPARE(asked.text, QStringLiteral("<br><b>Are you sure you want to switch to Recording Mode?</b>"));
    QCOMPARE(asked.informativeText, QStringLiteral("Every channel will be reinitialized."));
    QCOMPARE(asked.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
    QCOMPARE(asked.buttonStyleSheets.value(QMessageBox::Yes), QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
    QCOMPARE(asked.defaultButton, QMessageBox::Yes);

    prompt.queueButton(QMessageBox::Yes);
    QTest::mouseClick(ui.tb_recordingmode, Qt::LeftButton);
    // The reset has to come before the new configuration; the other way round, the channels would
    // be reset after the new mode had already been announced.
    QCOMPARE(order, (QStringList{"reset", "configuration"}));
    QCOMPARE(form.getGlobalSettings()->getGlobalMode(), 1);
    QVERIFY(ui.cb_samplingFreq_2->isVisible());
    QVERIFY(ui.cb_globalTriggerSource_2->isEnabled());
    QVERIFY(!ui.tb_recordingmode->isEnabled());
    QCOMPARE(ui.tb_recordingmode->styleSheet(), QStringLiteral("background-color: rgb(68, 175, 255);"));

    // A source is chosen in recording mode so that the way back to standard mode has something to
    // clear.
    choose(ui.cb_globalTriggerSource_2, "ZEKA | Ch.2");
    order.clear();
    prompt.queueButton(QMessageBox::Yes);
    QTest::mouseClick(ui.tb_standardmode, Qt::LeftButton);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Switch to Standard Mode"));
    QCOMPARE(order, (QStringList{"reset", "configuration"}));
    // Leaving recording mode switches start all off but keeps the source index, 1 for channel 2.
    // The hidden box is disabled as well, so the keyboard cannot reach it.
    QVERIFY(!form.getGlobalSettings()->isStartAllOnTrigger());
    QCOMPARE(form.getGlobalSettings()->getGlobalTriggerSourceIndex(), 1);
    QVERIFY(!ui.cb_globalTriggerSource_2->isVisible());
    QVERIFY(!ui.cb_globalTriggerSource_2->isEnabled());
}

void TestZekaForms::globalOpensOnRecord()
{
    QSharedPointer<ZEKAGlobalSettings> record(new ZEKAGlobalSettings);
    record->setGlobalMode(1);
    record->setGlobalTriggerSourceIndex(5);
    record->setStartAllOnTrigger(true);
    record->setSamplingFrequencyHz(5000);
    ZEKAGlobalSettingsWidget form(kind(4), record);
    QSignalSpy changes(&form, &ZEKAGlobalSettingsWidget::sendGlobalConfigurationChanged);
    // Index 5, counted from zero, must select channel 6, which is row 2 of this list: the form
    // looks the row up by channel and does not use the index as a row.
    QCOMPARE(form.ui().cb_globalTriggerSource_2->currentText(), QStringLiteral("ZEKA | Ch.6"));
    QCOMPARE(form.ui().cb_samplingFreq_2->currentText(), QStringLiteral("5 kHz"));
    QCOMPARE(changes.count(), 0); // nothing emitted while it is built
}

void TestZekaForms::globalActiveInputDisabledInRecordingOnly()
{
    // Channel 6 (index 5) is active and an input; the other channels are free. It is also the
    // global source of the first form, so the update hits the current selection.
    auto list = states({{false, false}, {false, false}, {false, false}, {false, false}, {false, false},
                        {true, true}, {false, false}, {false, false}});
    QSharedPointer<ZEKAGlobalSettings> recording(new ZEKAGlobalSettings);
    recording->setGlobalMode(1);
    recording->setGlobalTriggerSourceIndex(5);
    recording->setStartAllOnTrigger(true);
    ZEKAGlobalSettingsWidget form(kind(4), recording);
    form.onAvailableChannelsReceived(list);
    const int row = form.ui().cb_globalTriggerSource_2->findText("ZEKA | Ch.6");
    QVERIFY(!enabled(form.ui().cb_globalTriggerSource_2, row));
    // The selection leaves the disabled item.
    QCOMPARE(form.ui().cb_globalTriggerSource_2->currentText(), QStringLiteral("Manual"));
    // When the form falls back to "Manual", start all has to go off too, just as if the user had
    // chosen it.
    QVERIFY(!form.getGlobalSettings()->isStartAllOnTrigger());

    // The same states in standard mode disable nothing, because the global source has no effect
    // there.
    ZEKAGlobalSettingsWidget standard(kind(4), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    standard.onAvailableChannelsReceived(list);
    for (int r = 0; r < standard.ui().cb_globalTriggerSource_2->count(); ++r)
        QVERIFY(enabled(standard.ui().cb_globalTriggerSource_2, r));
    standard.onAvailableChannelsReceived(states({{true, true}})); // short: read as far as it goes
}

void TestZekaForms::globalUnknownSamplingRateKept()
{
    QSharedPointer<ZEKAGlobalSettings> record(new ZEKAGlobalSettings);
    record->setGlobalMode(1);
    // 50000 Hz is not among the five rates of the box. The box must show no selection (-1), and
    // the refresh must not write a listed rate over the record.
    record->setSamplingFrequencyHz(50000);
    ZEKAGlobalSettingsWidget form(kind(3), QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    form.setGlobalSettings(record);
    form.refresh();
    QCOMPARE(record->getSamplingFrequencyHz(), 50000);
    QCOMPARE(form.ui().cb_samplingFreq_2->currentIndex(), -1);
}

// ---------------------------------------------------------------------------------------------

void TestZekaForms::configurationDialog()
{
    ScriptedPrompt prompt;
    // Kind 5 goes by another name in the page list and on the tab, while the window title is the
    // same for both.
    for (int k : {5, 3}) {
        ZEKAChannelConfigurationView dialog(kind(k));
        const QString name = k == 5 ? QStringLiteral("NQLX") : QStringLiteral("ZEKA");
        QCOMPARE(dialog.ui().lw_content->item(0)->text(), name);
        QCOMPARE(dialog.ui().tabWidget->tabText(0), name);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Channel(s) Configuration"));
    }

    ZEKAChannelConfigurationView dialog(kind(3));
    QSignalSpy applied(&dialog, &ZEKAChannelConfigurationView::applyClicked);
    // With every channel in use there is nothing to configure, so Apply neither emits nor opens a
    // message.
    auto all = states({{true, false}, {true, false}, {true, false}, {true, false}});
    dialog.setChannelStates(all);
    QTest::mouseClick(dialog.ui().pb_apply, Qt::LeftButton);
    QCOMPARE(applied.count(), 0);
    QCOMPARE(prompt.count("message"), 0);

    auto free = states({{false, false}, {false, false}, {false, false}, {false, false}});
    dialog.setChannelStates(free);
    QTest::mouseClick(dialog.ui().pb_apply, Qt::LeftButton);
    QCOMPARE(applied.count(), 1);
    // Holding on to this handle keeps the first record alive, so a new record cannot be given the
    // same address and the comparison below is reliable.
    const auto first = dialog.getSettings();
    // The dialog starts a fresh record after each Apply. Without it, the next settings would be
    // written into the record already handed out for the first channel.
    dialog.updateAfterApply(free, false);
    QTest::mouseClick(dialog.ui().pb_apply, Qt::LeftButton);
    QCOMPARE(applied.count(), 2);
    QVERIFY(dialog.getSettings() != first); // a different record went the second time

    // OK with a train that has no pause: the error names the channel, the field and the limit,
    // and the dialog stays open with every entry; nothing is applied.
    choose(dialog.getSettingsWidget()->ui().cb_mode, "Square");
    dialog.show();
    // Pairs of (period, on time) with the text expected for each: on time longer than the period,
    // equal to it, and a period of zero.
    const QList<QPair<QPair<double, double>, QString>> trains = {
        {{100, 200}, "ZEKA | Ch.1: the on time of 200 ms is longer than the period of 100 ms"},
        {{100, 100}, "ZEKA | Ch.1: the on time of 100 ms is as long as the period of 100 ms"},
        {{0, 10}, "ZEKA | Ch.1: the period is 0 ms; a pulse train needs a period above 0 ms."}};
    for (const auto& train : trains) {
        TtlSignal invalid;
        invalid.setFrequencyMode(1);
        invalid.setPeriodInMs(train.first.first);
        invalid.setTimeOnInMs(train.first.second);
        invalid.setNbPulsePerSequence(3);
        invalid.setMaxVoltage(5);
        emit dialog.getSettingsWidget()->ttlEditor()->configurationChanged(invalid);
        // Clears the script so that each pass counts its own messages: 1 after OK and 2 after
        // Apply.
        prompt.clear();
        QTest::mouseClick(dialog.ui().pb_ok, Qt::LeftButton);
        // Still 2 from the two valid uses of Apply above, so the refused train was not handed on.
        QCOMPARE(applied.count(), 2);
        QCOMPARE(prompt.count("message"), 1);
        QCOMPARE(prompt.asked().last().title, QStringLiteral("Configuration Error"));
        QVERIFY2(prompt.asked().last().informativeText.contains(train.second),
                 qPrintable(prompt.asked().last().informativeText));
        QVERIFY(dialog.isVisible());
        // The rejected values stay in the settings, so the user can correct one field instead of
        // entering everything again.
        QCOMPARE(dialog.getSettings()->getTimeOnInMs(), train.first.second);
        QCOMPARE(dialog.getSettings()->getPeriodInMs(), train.first.first);
        // Apply refuses it the same way.
        QTest::mouseClick(dialog.ui().pb_apply, Qt::LeftButton);
        QCOMPARE(applied.count(), 2);
        QCOMPARE(prompt.count("message"), 2);
    }
    // Corrected, OK applies and closes.
    TtlSignal valid;
    // An on time of 20 ms in a period of 100 ms leaves a pause of 80 ms. The new values must clear
    // the earlier error, after which OK applies once more and closes the dialog.
    valid.setFrequencyMode(1);
    valid.setPeriodInMs(100);
    valid.setTimeOnInMs(20);
    valid.setNbPulsePerSequence(3);
    valid.setMaxVoltage(5);
    emit dialog.getSettingsWidget()->ttlEditor()->configurationChanged(valid);
    QTest::mouseClick(dialog.ui().pb_ok, Qt::LeftButton);
    QCOMPARE(applied.count(), 3);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestZekaForms::editingDialogTitle()
{
    ZEKAChannelEditingView dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    auto form = nsZEKA::widgetHandle(new ZEKASettingsWidget(kind(3), {}, &dialog));
    QSharedPointer<ZEKASettings> record(new ZEKASettings);
    record->setChannelIndex(2);
    // The record is loaded before the form is handed to the dialog, which takes its title from the
    // form's channel: index 2 gives "Edit ZEKA | Ch.3".
    form->setEditedSettings(record);
    dialog.setSettingsWidget(form);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit ZEKA | Ch.3"));
    QCOMPARE(dialog.ui().pb_ok->styleSheet(), QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
}

// Runs under a QApplication, which the widgets need; a core application would not be enough here.
QTEST_MAIN(TestZekaForms)
#include "test_zekaforms.moc"
