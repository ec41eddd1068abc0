// The setting pages of the wireless-headstage antennas and of the Intan headstage, as the devices
// build them through the program's page factory for "add" and "edit": what they show of a record,
// what the user's changes write (and where), the values held to the boxes' ranges, the trigger
// lists, the electrode selections and rates, and the pages of a device with no free channel.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLabel>

#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "consoledevices/HeadstageDevices.h"
#include "consolewidgets/IntanElectrodeSettingWidget.h"
#include "consolewidgets/TavoSmoothingEdgeDialog.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/WidgetSettingsDialog.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/TtlSignalWidget.h"
#include "tests/consolewidgets/DockTestUtils.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"
#include "tests/support/ProgramLook.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "consolewidgets/IntanSettingsWidget.h"
#include "consolewidgets/TavoSettingsWidget.h"
#include "signals/AInGlobalSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "signals/ConsoleGlobalSettings.h"

using namespace nsConsoleDevices;

namespace
{
// Returns the entries' data in list order, so one comparison covers values, order and count. Data
// that is no number comes back as 0.
QList<int> data(QComboBox* box)
{
    QList<int> out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemData(i).toInt();
    return out;
}

// Electrodes count from 0 and the buttons from 1, so electrode 9 is pushButton_10. The buttons
// switch one by one in rising order and the page reacts to the counts in between: from 0-7 to 0,
// 3, 5, 9 it sees 7, 6, 5, 4, 3 and then 4 electrodes. Buttons already in the wanted state send no
// toggle.
void selectElectrodes(IntanSettingsWidget& page, const QList<int>& electrodes)
{
    for (int i = 0; i < IntanSettingsWidget::electrodeCount; ++i)
        child<QPushButton>(&page, QStringLiteral("pushButton_%1").arg(i + 1).toLatin1().constData())
            ->setChecked(electrodes.contains(i));
}
} // namespace

class TestHeadstagePages : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row as well, so a rate or trigger applied by one row cannot change
    // what the next one expects.
    void init() { mGlobals = ConsoleGlobalSettings(); }
    // The devices get their pages from this factory, so it has to be installed before the first
    // case asks a device for a page. It is taken out again after the last one.
    void initTestCase() { ConsoleSettingPageFactory::installForProgram(); }
    void cleanupTestCase() { ConsoleSettingWidgetFactory::install(nullptr); }
    void antennaPagesFromTheDevice_data();
    void antennaPagesFromTheDevice();
    void antennaValuesHeldToTheBoxes();
    void antennaTriggerLists();
    void intanPagesFromTheDevice();
    void intanRatesFollowTheElectrodes_data();
    void intanRatesFollowTheElectrodes();
    void intanApplyWritesRecordAndSharedRecord();
    void intanCancelKeepsTheSharedRecord();
    void intanRefusesWhatTheChipCannotDo_data();
    void intanRefusesWhatTheChipCannotDo();
    void intanWithoutChannels();

    void antennaSmoothingOff();
    void antennaInvalidSequenceRefusesApply();
    void antennaDisplayFilter_data();
    void antennaDisplayFilter();
    void antennaEdgeDialogFromThePage();

    void electrodeRowDefaults();
    void electrodeRowCutoffs_data();
    void electrodeRowCutoffs();
    void electrodeRowFamiliesAndLimits();
    void intanElectrodeRowsFollowTheSelection();
    void intanCutoffMaximaFollowTheRate();
    void intanGlobalApply_data();
    void intanGlobalApply();
    void intanGlobalApplyRefusedInError();
    void intanSavesSixteenFilters();
    void intanShortFilterList();

    void screenshots();

private:
    // The acquisition records of the console each case builds its forms for (new in every case).
    ConsoleGlobalSettings mGlobals;
};

void TestHeadstagePages::antennaPagesFromTheDevice_data()
{
    QTest::addColumn<int>("identifier");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("channel");
    // The stored channel is one less than the antenna's number: antenna 1 uses channel 0 and
    // antenna 2 channel 1.
    QTest::newRow("antenna 1") << int(Antenna1) << QStringLiteral("Antenna 1") << 0;
    QTest::newRow("antenna 2") << int(Antenna2) << QStringLiteral("Antenna 2") << 1;
}

void TestHeadstagePages::antennaPagesFromTheDevice()
{
    QFETCH(int, identifier);
    QFETCH(QString, entry);
    QFETCH(int, channel);
    TavoDevice device(1, ConsoleDeviceIdentifier(identifier));

    // Nothing configured yet: a page for a new channel, on the device's antenna.
    QSharedPointer<AbstractSettingsWidget> fresh = device.createNewSettingWidget();
    // This pointer and the combo box taken from it belong to the page held by fresh. They must not
    // be used once fresh is given another page further down.
    auto* page = qobject_cast<TavoSettingsWidget*>(fresh.data());
    QVERIFY(page);
    auto* antenna = child<QComboBox>(page, "cb_antenna");
    QCOMPARE(comboTexts(antenna), QStringList{entry});
    QCOMPARE(antenna->currentData().toInt(), channel);
    QVERIFY(page->isEnabled());
    // Page 0 of the stack holds the settings; the same stack turns to page 1 when the device has
    // no free channel left.
    QCOMPARE(child<QStackedWidget>(page, "stackedWidget")->currentIndex(), 0);
    QCOMPARE(page->getSettings()->getChannelIndex(), channel);
    QCOMPARE(page->getSettings()->getDeviceIdentifier(), identifier);

    // The antenna is configured: a new channel has no room, an edit has.
    auto stored = QSharedPointer<TavoSettings>::create();
    stored->setDeviceIdentifier(ConsoleDeviceIdentifier(identifier));
    stored->setMaxCurrent(40);
    stored->setIsValid(true);
    stored->setNeedToAddView(false);
    device.onNewSettingsReceived(stored);
    // Replaces the first page. A page is still handed out when the antenna is taken, but it is
    // disabled and shows the notice page, so callers have to look at its enabled state and not at
    // the pointer alone.
    fresh = device.createNewSettingWidget();
    QVERIFY(fresh);
    QVERIFY(!fresh->isEnabled());
    QCOMPARE(child<QStackedWidget>(fresh.data(), "stackedWidget")->currentIndex(), 1);

    // Whatever channel is asked for, the antenna's one record is edited, through a copy.
    QScopedPointer<AbstractSettingsWidget> edit(device.createEditSettingWidget(3));
    QVERIFY(qobject_cast<TavoSettingsWidget*>(edit.data()));
    QVERIFY(edit->isEnabled());
    QCOMPARE(child<QStackedWidget>(edit.data(), "stackedWidget")->currentIndex(), 0);
    QCOMPARE(child<QDoubleSpinBox>(edit.data(), "dsb_maxCurrent")->value(), 40.0);
    // The new value is in the page's record at once, without an apply. That makes the copy
    // essential: 60 is read from the page while the device's record still holds 40.
    child<QDoubleSpinBox>(edit.data(), "dsb_maxCurrent")->setValue(60);
    QCOMPARE(qobject_cast<TavoSettings*>(edit->getSettings().data())->getMaxCurrent(), 60.0);
    QCOMPARE(stored->getMaxCurrent(), 40.0);
    edit->setEditMode(false);
    QVERIFY(child<QComboBox>(edit.data(), "cb_antenna")->isEnabled());
}

void TestHeadstagePages::antennaValuesHeldToTheBoxes()
{
    TavoSettingsWidget page(1, Antenna1);
    auto record = QSharedPointer<TavoSettings>::create();
    // The values are picked to be out of range or not whole: 200 is above the box's limit of 150,
    // and 12.7 goes into a box that takes whole numbers.
    record->setMaxCurrent(200);
    record->setMinCurrent(12.7);
    record->setLowPassIdx(7);
    record->setHighPassIdx(20);
    record->setIsRemoveLedSpikes(true);
    page.updateViewFromSettings(record);
    auto* edited = qobject_cast<TavoSettings*>(page.getSettings().data());
    // Shown held to the box and written back so; the baseline's maximum follows the current.
    QCOMPARE(child<QDoubleSpinBox>(&page, "dsb_maxCurrent")->value(), 150.0);
    QCOMPARE(edited->getMaxCurrent(), 150.0);
    // The baseline may not exceed the current, so its maximum moves with the current as it is
    // shown, 150, and not with the 200 that was stored.
    QCOMPARE(child<QSpinBox>(&page, "sb_baseline")->maximum(), 150);
    // The box holds whole numbers, and the fraction is cut off rather than rounded: 12.7 comes
    // back as 12.
    QCOMPARE(edited->getMinCurrent(), 12.0);
    QCOMPARE(child<QComboBox>(&page, "cb_lowPassTaVo")->currentText(), QStringLiteral("2.0 kHz"));
    QCOMPARE(child<QComboBox>(&page, "cb_highPassTaVo")->currentText(), QStringLiteral("0.75 Hz"));
    QVERIFY(child<QCheckBox>(&page, "cb_removeSpikes")->isChecked());
    // Holding values to the boxes changes the page's copy; the caller's record still has 200.
    QCOMPARE(record->getMaxCurrent(), 200.0);

    // A baseline above the current is shown at the current.
    record->setMaxCurrent(60);
    // Loading has to deal with both limits together: the current of 60 becomes the baseline's
    // maximum, and the stored 80 is then held to it.
    record->setMinCurrent(80);
    page.updateViewFromSettings(record);
    QCOMPARE(child<QSpinBox>(&page, "sb_baseline")->value(), 60);

    // The artifact width is edited in ms and kept in s.
    QCOMPARE(child<QDoubleSpinBox>(&page, "sb_cuttOffTime")->value(), 0.2);
    // 1.5 ms divided by 1000 is stored as 0.0015 s. The record is asked for again here because the
    // page has been loaded a second time since edited was fetched.
    child<QDoubleSpinBox>(&page, "sb_cuttOffTime")->setValue(1.5);
    QCOMPARE(qobject_cast<TavoSettings*>(page.getSettings().data())->getCutoffTime(), 0.0015);
    child<QCheckBox>(&page, "cb_removeSpikes")->setChecked(false);
    QVERIFY(!qobject_cast<TavoSettings*>(page.getSettings().data())->isRemoveLedSpikes());
}

void TestHeadstagePages::antennaTriggerLists()
{
    TavoSettingsWidget page(1, Antenna2);
    page.updateViewFromSettings(QSharedPointer<TavoSettings>::create());
    auto* source = child<QComboBox>(&page, "cb_triggerSource");
    auto* mode = child<QComboBox>(&page, "cb_triggerMode");
    // Before any trigger sources are given, the mode list offers the normal mode alone.
    QCOMPARE(comboTexts(mode), QStringList{QStringLiteral("Triggered (Normal)")});

    // Each pair is a digital channel counted from 0 and whether it can be used as a source.
    // Channel 1 is switched off, so Ch.2 is missing, and the others carry their number plus one as
    // data: 0 becomes 1 and 2 becomes 3. The Manual entry comes first with 9.
    page.setTriggerSources({{0, true}, {1, false}, {2, true}});
    QCOMPARE(data(source), (QList<int>{9, 1, 3}));
    QCOMPARE(comboTexts(source), (QStringList{QStringLiteral("Manual"), QStringLiteral("Digital I/O | Ch.1"),
                                         QStringLiteral("Digital I/O | Ch.3")}));
    QCOMPARE(source->currentIndex(), 0);

    // Row 2 is Ch.3 because Ch.2 was left out. The record takes the entry's data and its text, and
    // a digital source adds the gated mode to the mode list.
    source->setCurrentIndex(2);
    auto* record = qobject_cast<TavoSettings*>(page.getSettings().data());
    QCOMPARE(int(record->getTriggerSource()), 3);
    QCOMPARE(record->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.3"));
    QCOMPARE(comboTexts(mode), (QStringList{QStringLiteral("Triggered (Normal)"), QStringLiteral("Gated")}));
    mode->setCurrentIndex(1);
    QCOMPARE(int(record->getTriggerMode()), 1);

    // Back to "Manual": no gating offered, the stored mode stays.
    source->setCurrentIndex(0);
    QCOMPARE(comboTexts(mode), QStringList{QStringLiteral("Triggered (Normal)")});
    QCOMPARE(int(record->getTriggerMode()), 1);
}

void TestHeadstagePages::intanPagesFromTheDevice()
{
    IntanDevice device(1);
    QSharedPointer<AbstractSettingsWidget> fresh = device.createNewSettingWidget();
    auto* page = qobject_cast<IntanSettingsWidget*>(fresh.data());
    QVERIFY(page);
    QVERIFY(page->isEnabled());
    // A new page starts with the first eight electrodes selected, which is one of the allowed
    // counts, so it can be applied as it is.
    QCOMPARE(page->getSelectedElectrodes(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    auto stored = QSharedPointer<IntanSettings>::create();
    stored->setElectrodes({2, 9, 12, 15});
    // Both frequencies have an entry in the page's lists, so the boxes can show them as text: 0.1
    // Hz for the lower cut-off and 7500 as 7.5 kHz for the upper one.
    stored->setLowCutoffFreqPre(0.1);
    stored->setHighCutoffFreqPre(7500);
    stored->setIsValid(true);
    stored->setNeedToAddView(false);
    device.onNewSettingsReceived(stored);

    fresh = device.createNewSettingWidget();
    // One stored record uses up the device: a new page is disabled, while the edit page built
    // below stays enabled.
    QVERIFY(!fresh->isEnabled());
    QCOMPARE(child<QStackedWidget>(fresh.data(), "stackedWidget")->currentIndex(), 1);

    QScopedPointer<AbstractSettingsWidget> edit(device.createEditSettingWidget(0));
    auto* editPage = qobject_cast<IntanSettingsWidget*>(edit.data());
    QVERIFY(editPage);
    QVERIFY(editPage->isEnabled());
    QCOMPARE(editPage->getSelectedElectrodes(), (QList<int>{2, 9, 12, 15}));
    QCOMPARE(child<QComboBox>(editPage, "cb_channel_lower_cutoff")->currentText(), QStringLiteral("0.1 Hz"));
    QCOMPARE(child<QComboBox>(editPage, "cb_channel_upper_cutoff")->currentText(), QStringLiteral("7.5 kHz"));
    // Compares the pointers, not the contents: the page must work on a copy, so that edits do not
    // reach the device's record.
    QVERIFY(editPage->getSettings() != stored);
}

void TestHeadstagePages::intanRatesFollowTheElectrodes_data()
{
    QTest::addColumn<QList<int>>("electrodes");
    QTest::addColumn<QList<int>>("rates");
    // The selectable rates depend on the number of electrodes, and more electrodes allow less: up
    // to 30000 with four, 20000 with eight and 10000 with sixteen.
    QTest::newRow("4") << QList<int>{0, 3, 5, 9} << QList<int>{1000, 25000, 30000};
    QTest::newRow("8") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QList<int>{1000, 20000};
    QList<int> all;
    for (int i = 0; i < 16; ++i)
        all << i;
    QTest::newRow("16") << all << QList<int>{1000, 10000};
    // A count the chip cannot take leaves the list of the last allowed one.
    QTest::newRow("5 after 4") << QList<int>{0, 3, 5, 9, 11} << QList<int>{1000, 25000, 30000};
}

void TestHeadstagePages::intanRatesFollowTheElectrodes()
{
    QFETCH(QList<int>, electrodes);
    QFETCH(QList<int>, rates);
    IntanSettingsWidget page(1, mGlobals.intan());
    page.updateViewFromSettings(QSharedPointer<IntanSettings>::create());
    // Selects four electrodes first, so that the last allowed count is known in every row. The row
    // with five electrodes needs this: its list must still be the one for four after the fifth is
    // added.
    selectElectrodes(page, electrodes.mid(0, 4));
    selectElectrodes(page, electrodes);
    auto* rate = child<QComboBox>(&page, "cb_acquisition_rate");
    QCOMPARE(data(rate), rates);
    // A new rate reaches every display filter of the page's record at once, the shared Intan
    // record only when the page is applied.
    const int shared = mGlobals.intan()->getAcquisitionRate();
    // The last entry is the highest rate, while a rebuilt list starts at 1000, so this is a real
    // change that the page has to pass on to its filters.
    rate->setCurrentIndex(rate->count() - 1);
    QCOMPARE(int(mGlobals.intan()->getAcquisitionRate()), shared);
    for (const DspFilterParams& filter : page.getSettings()->getFilters())
        QCOMPARE(filter.samplingRate, double(rates.last()));
    page.updateSettingsFromView();
    // The page is refused for other counts, so with five electrodes the shared rate must stay as
    // it was even though a new one was picked.
    const bool allowed = electrodes.size() == 4 || electrodes.size() == 8 || electrodes.size() == 16;
    QCOMPARE(int(mGlobals.intan()->getAcquisitionRate()), allowed ? rates.last() : shared);
}

// Opening a page (as "Add Channel" does) and leaving it without applying changes nothing shared,
// whatever the user picked meanwhile.
void TestHeadstagePages::intanCancelKeepsTheSharedRecord()
{
    // Keeps its own hold on the shared record, which can thus be checked again after the page has
    // been destroyed.
    const auto global = mGlobals.intan();
    // 25000 is a rate for four electrodes and the record has eight. The page must show another
    // rate without writing that replacement to the shared record.
    global->setAcquisitionRate(25000);
    global->setTriggerSource(ManualTrigger);
    global->setTriggerMode(NormalTrigger);
    auto record = QSharedPointer<IntanSettings>::create();
    record->setElectrodes({0, 1, 2, 3, 4, 5, 6, 7});
    {
        // The inner block destroys the page without updateSettingsFromView, which is how a
        // cancelled page ends; the check after the block also covers writes made during
        // destruction.
        IntanSettingsWidget page(1, mGlobals.intan());
        page.updateViewFromSettings(record);
        page.setTriggerSources({{0, true}, {1, true}, {2, true}, {3, true}});
        auto* rate = child<QComboBox>(&page, "cb_acquisition_rate");
        QCOMPARE(rate->currentText(), QStringLiteral("20 kSps")); // 25 kSps is not offered for 8
        // Four electrodes bring back the longer rate list, so the last entry is 30 kSps. Both this
        // and the last trigger source differ from the shared values, so a leak of either would be
        // seen.
        selectElectrodes(page, {0, 1, 2, 3});
        rate->setCurrentIndex(rate->count() - 1);
        auto* sources = child<QComboBox>(&page, "cb_trigSource");
        sources->setCurrentIndex(sources->count() - 1);
        QCOMPARE(int(global->getAcquisitionRate()), 25000);
        QCOMPARE(int(global->getTriggerSource()), int(ManualTrigger));
    }
    QCOMPARE(int(global->getAcquisitionRate()), 25000);
    // Rebuilding the list never lets "no rate" through to the record's filters.
    IntanSettingsWidget page(1, mGlobals.intan());
    page.updateViewFromSettings(record);
    // Going from eight electrodes to four passes through seven, six and five, then rebuilds the
    // list. While it is rebuilt there may be no current rate, and a 0 from that moment must not
    // stay in a filter.
    selectElectrodes(page, {0, 1, 2, 3});
    for (const DspFilterParams& filter : page.getSettings()->getFilters())
        QVERIFY(filter.samplingRate > 0);
}

void TestHeadstagePages::intanApplyWritesRecordAndSharedRecord()
{
    // 20000 is offered for the eight default electrodes, so the page can show the shared rate
    // unchanged.
    mGlobals.intan()->setAcquisitionRate(20000);
    mGlobals.intan()->setTriggerSource(ManualTrigger);
    mGlobals.intan()->setTriggerMode(NormalTrigger);
    IntanSettingsWidget page(1, mGlobals.intan());
    auto record = QSharedPointer<IntanSettings>::create();
    page.updateViewFromSettings(record);
    // The shared rate is shown, and the record's filters take it at once.
    QCOMPARE(child<QComboBox>(&page, "cb_acquisition_rate")->currentData().toInt(), 20000);
    QCOMPARE(page.getSettings()->getFilters().first().samplingRate, 20000.0);

    page.setTriggerSources({{0, true}, {1, true}});
    auto* source = child<QComboBox>(&page, "cb_trigSource");
    // In this list Manual has the data 0, unlike the antenna page, where it is 9. The digital
    // channels again carry their number plus one.
    QCOMPARE(data(source), (QList<int>{0, 1, 2}));
    source->setCurrentIndex(2);
    child<QComboBox>(&page, "cb_trigMode")->setCurrentIndex(1);
    // The electrodes come before the rate, because a new count rebuilds the rate list. Row 1 means
    // 25 kSps with four electrodes but would be 20 kSps with eight.
    selectElectrodes(page, {0, 9, 10, 11});
    child<QComboBox>(&page, "cb_acquisition_rate")->setCurrentIndex(1); // 25 kSps
    child<QComboBox>(&page, "cb_channel_lower_cutoff")->setCurrentIndex(19); // 1.0 Hz
    child<QComboBox>(&page, "cb_channel_upper_cutoff")->setCurrentIndex(4); // 5.0 kHz

    page.updateSettingsFromView();
    QVERIFY(!page.isError());
    auto* edited = qobject_cast<IntanSettings*>(page.getSettings().data());
    // Applying sets the valid flag on the page's record; the caller's record, checked at the end,
    // keeps its electrodes and stays invalid.
    QVERIFY(edited->isValid());
    QCOMPARE(edited->getElectrodes(), (QList<int>{0, 9, 10, 11}));
    QCOMPARE(edited->getLowCutoffFreqPre(), 1.0);
    QCOMPARE(edited->getHighCutoffFreqPre(), 5000.0);
    for (const DspFilterParams& filter : edited->getFilters())
        QCOMPARE(filter.samplingRate, 25000.0);
    const auto global = mGlobals.intan();
    QCOMPARE(int(global->getAcquisitionRate()), 25000);
    // The trigger and the rate go to the record shared by the console, while electrodes and
    // cut-offs go to the page's own record. One apply has to write both.
    QCOMPARE(int(global->getTriggerSource()), 2);
    QCOMPARE(global->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.2"));
    QCOMPARE(int(global->getTriggerMode()), 1);
    // The caller's record is untouched.
    QCOMPARE(record->getElectrodes(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QVERIFY(!record->isValid());
}

void TestHeadstagePages::intanRefusesWhatTheChipCannotDo_data()
{
    QTest::addColumn<QList<int>>("electrodes");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::newRow("no electrode") << QList<int>{} << 26 << 2;
    QTest::newRow("five electrodes") << QList<int>{0, 1, 2, 3, 4} << 26 << 2;
    // The lower cut-off must be strictly below the upper one, so equal values are refused like
    // reversed ones. The two lists have their own numbering: 500 Hz is row 0 of the lower list and
    // row 10 of the upper one.
    QTest::newRow("lower cut-off at the upper one") << QList<int>{0, 1, 2, 3} << 0 << 10; // 500 Hz, 500 Hz
    QTest::newRow("lower cut-off above the upper one") << QList<int>{0, 1, 2, 3} << 0 << 15; // 500 Hz, 100 Hz
}

void TestHeadstagePages::intanRefusesWhatTheChipCannotDo()
{
    QFETCH(QList<int>, electrodes);
    QFETCH(int, lower);
    QFETCH(int, upper);
    IntanSettingsWidget page(1, mGlobals.intan());
    page.updateViewFromSettings(QSharedPointer<IntanSettings>::create());
    selectElectrodes(page, electrodes);
    child<QComboBox>(&page, "cb_channel_lower_cutoff")->setCurrentIndex(lower);
    child<QComboBox>(&page, "cb_channel_upper_cutoff")->setCurrentIndex(upper);
    page.updateSettingsFromView();
    // A refused apply is reported through the error state. The record also stays invalid, so a
    // caller that looks at either one learns of it.
    QVERIFY(page.isError());
    QVERIFY(!page.getSettings()->isValid());
    // Nothing of the form went into the record.
    QCOMPARE(qobject_cast<IntanSettings*>(page.getSettings().data())->getElectrodes(),
             (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

void TestHeadstagePages::intanWithoutChannels()
{
    IntanSettingsWidget none(0, mGlobals.intan());
    // With no channel available and the flag false the page disables itself and shows page 2, not
    // the page 1 seen when the device's channel is already configured.
    none.setAvailableChannels({}, false);
    QVERIFY(!none.isEnabled());
    QCOMPARE(child<QStackedWidget>(&none, "stackedWidget")->currentIndex(), 2);
}

namespace
{
// Takes the electrode counted from 0, so 2 is the row labelled E3. Rows exist for unselected
// electrodes too; they are merely hidden.
IntanElectrodeSettingWidget* rowOf(IntanSettingsWidget& page, int electrode)
{
    return page.electrodeRow(electrode);
}

template <typename T>
T* rowChild(IntanElectrodeSettingWidget* row, const char* name)
{
    return child<T>(row, name);
}

// Builds a consistent pulse from period and time on in ms: (200, 80) gives 1000 / 200 = 5 Hz and a
// duty cycle of 80 / 200 = 40 %. The period must not be 0, since both values are divided by it.
QSharedPointer<TavoSettings> squareRecord(double period, double timeOn)
{
    auto record = QSharedPointer<TavoSettings>::create();
    record->setFrequencyInHz(1000.0 / period);
    record->setPeriodInMs(period);
    record->setTimeOnInMs(timeOn);
    record->setDutyCycle(timeOn / period * 100.0);
    record->setNbPulsePerSequence(5);
    return record;
}
} // namespace

// Unchecking the sequence form's smoothing box gives the edges back to nothing and shortens the
// pulse by them; checking it again changes only the flag.
void TestHeadstagePages::antennaSmoothingOff()
{
    TavoSettingsWidget page(1, Antenna1);
    // The time on of 80 ms contains both edges, so switching the smoothing off must leave 80 - 10
    // - 20 = 50 ms.
    auto record = squareRecord(200, 80);
    record->setIsSmoothedEdges(true);
    record->setRisingEdgeMs(10);
    record->setFallingEdgeMs(20);
    page.updateViewFromSettings(record);
    QCheckBox* smoothing = page.sequenceWidget()->ui().cb_smoothing;
    QVERIFY(smoothing->isChecked());
    auto* edited = qobject_cast<TavoSettings*>(page.getSettings().data());
    QCOMPARE(edited->getTimeOnInMs(), 80.0);

    smoothing->setChecked(false);
    QVERIFY(!edited->isSmoothedEdges());
    QCOMPARE(edited->getTimeOnInMs(), 50.0);
    QCOMPARE(edited->getRisingEdgeMs(), 0);
    QCOMPARE(edited->getFallingEdgeMs(), 0);

    // The edges are now 0, so there is nothing to add and the time on stays at 50 ms instead of
    // going back to 80.
    smoothing->setChecked(true);
    QVERIFY(edited->isSmoothedEdges());
    QCOMPARE(edited->getTimeOnInMs(), 50.0);
    QCOMPARE(record->getTimeOnInMs(), 80.0);
}

// An LED sequence whose time on is not below its period puts the page in error: the settings
// dialog refuses it, and a valid sequence lets it through again.
void TestHeadstagePages::antennaInvalidSequenceRefusesApply()
{
    // Set up before anything can open a message box, so that the refusal is recorded and can be
    // counted.
    ScriptedPrompt prompt;
    auto* page = new TavoSettingsWidget(1, Antenna1);
    // Time on equal to the period is already an error. Loading the record must find it, without
    // any edit by the user.
    page->updateViewFromSettings(squareRecord(100, 100));
    QVERIFY(page->isError());
    QCOMPARE(child<QStackedWidget>(page, "sw_previewTaVo")->currentIndex(), 1);
    QCOMPARE(child<QLabel>(page, "label_12")->text(), QStringLiteral("INVALID PREVIEW !"));

    WidgetSettingsDialog dialog(nullptr);
    dialog.setSettingWidget(page);
    dialog.show();
    child<QPushButton>(&dialog, "pb_ok")->click();
    QVERIFY(dialog.isVisible());
    // A dialog's result is Rejected from the start, so this only shows that it was not accepted;
    // the visibility check before it is what proves that it stayed open.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Can't add channel"));

    // The user shortens the pulse in the sequence form.
    page->sequenceWidget()->ui().dsb_timeOn->setValue(40);
    // The change goes through the sequence form's own signals, so the page has to clear its error
    // and return to the preview without being loaded again.
    QVERIFY(!page->isError());
    QCOMPARE(child<QStackedWidget>(page, "sw_previewTaVo")->currentIndex(), 0);
    QCOMPARE(qobject_cast<TavoSettings*>(page->getSettings().data())->getTimeOnInMs(), 40.0);
    child<QPushButton>(&dialog, "pb_ok")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Still one message: the second OK was accepted without asking.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
}

void TestHeadstagePages::antennaDisplayFilter_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<bool>("activated");
    QTest::addColumn<bool>("error");
    QTest::newRow("low-pass 1 kHz") << QStringLiteral("LowPass") << 0.0 << 1000.0 << true << false;
    QTest::newRow("low-pass above half the rate") << QStringLiteral("LowPass") << 0.0 << 8000.0 << true << true;
    // A band needs its lower edge below the upper one, and 500 Hz to 100 Hz is the reverse.
    QTest::newRow("band upside down") << QStringLiteral("BandPass") << 500.0 << 100.0 << true << true;
    // Repeats the 8000 Hz that fails above with the filter switched off, so the limits must be
    // ignored while a filter is not active.
    QTest::newRow("switched off") << QStringLiteral("LowPass") << 0.0 << 8000.0 << false << false;
}

// The channel's display filter comes back as four identical filters, and an impossible one
// puts the page in error.
void TestHeadstagePages::antennaDisplayFilter()
{
    QFETCH(QString, type);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(bool, activated);
    QFETCH(bool, error);
    TavoSettingsWidget page(1, Antenna2);
    auto record = QSharedPointer<TavoSettings>::create();
    record->setDeviceIdentifier(Antenna2);
    // Starts from the default filter so that the fields not set here, such as the sampling rate,
    // have usable values.
    DspFilterParams filter = TavoSettings::defaultProbeFilter();
    filter.filterType = type;
    filter.lowCutoff = lower;
    filter.highCutoff = upper;
    filter.isActivated = activated;
    filter.order = 2;
    // The second filter differs from the first on purpose. If the page took its values from it,
    // the type check would fail in the band row, and a mixture would fail the comparison with the
    // first.
    QVector<DspFilterParams> filters{filter, TavoSettings::defaultProbeFilter()};
    record->setFilters(filters);
    page.updateViewFromSettings(record);
    QCOMPARE(page.isError(), error);
    const QVector<DspFilterParams> out = page.getSettings()->getFilters();
    // Two filters go in and four come out: the number does not depend on how many the record held.
    QCOMPARE(out.size(), 4);
    for (const DspFilterParams& f : out) {
        QCOMPARE(f, out.first());
        QCOMPARE(f.filterType, type);
    }
}

// "Edit Edge(s)" opens the edge dialog on the page's own record: OK keeps the edges, Cancel
// puts back what the record held.
void TestHeadstagePages::antennaEdgeDialogFromThePage()
{
    TavoSettingsWidget page(1, Antenna1);
    page.updateViewFromSettings(squareRecord(200, 80));
    page.sequenceWidget()->ui().cb_smoothing->setChecked(true);
    auto* edited = qobject_cast<TavoSettings*>(page.getSettings().data());
    QVERIFY(edited->isSmoothedEdges());
    // The dialog opened once each time, the rising time typed and closed with that button.
    const auto editEdges = [&page](int risingMs, const char* button) {
        // The answer has to be ready before the button is clicked, because that click returns only
        // after the modal dialog has closed. The count of answered dialogs is read afterwards, and
        // 1 means that one click opened one dialog.
        ModalAnswer answer([risingMs, button](QDialog* dialog) {
            child<QSpinBox>(dialog, "sb_risingTime")->setValue(risingMs);
            child<QPushButton>(dialog, button)->click();
        });
        page.sequenceWidget()->ui().pb_edges->click();
        return answer.answered;
    };
    QCOMPARE(editEdges(10, "pb_ok"), 1);
    QCOMPARE(edited->getRisingEdgeMs(), 10);
    // The second opening writes 30 and must go back to 10, not to the 0 from before the first one.
    // The values to restore are therefore taken anew at each opening.
    QCOMPARE(editEdges(30, "pb_cancel"), 1);
    QCOMPARE(edited->getRisingEdgeMs(), 10);
    QVERIFY(page.smoothingEdgeDialog());
}

void TestHeadstagePages::electrodeRowDefaults()
{
    IntanElectrodeSettingWidget row(5);
    // The row is given 5, counted from 0, and shows the number a user expects, 6, in both the
    // label and the default name.
    QCOMPARE(child<QLabel>(&row, "electrode_number")->text(), QStringLiteral("E6"));
    QCOMPARE(child<QLineEdit>(&row, "electrode_name")->text(), QStringLiteral("Electrode #6"));
    const DspFilterParams f = row.getFilterParams();
    QCOMPARE(f.filterType, QStringLiteral("None"));
    QCOMPARE(f.filterFamily, QStringLiteral("Butterworth"));
    QCOMPARE(f.order, 4);
    QCOMPARE(f.lowCutoff, 0.0);
    QCOMPARE(f.highCutoff, 0.0);
    QCOMPARE(f.passBandRipple, 0.0);
    QCOMPARE(f.stopBandRipple, 0.0);
    QCOMPARE(f.samplingRate, 20000.0);
    // Family, order and rate are filled in even without a filter; with the type None the filter is
    // simply not active.
    QVERIFY(!f.isActivated);
    QCOMPARE(comboTexts(child<QComboBox>(&row, "filter_type")),
             (QStringList{"None", "Band-Pass", "Band-Stop", "Low-Pass", "High-Pass"}));

    // A type without a name (an emptied list) stores no name and no filter.
    row.setFilterTypeIndex(IntanElectrodeSettingWidget::LowPass);
    QVERIFY(row.getFilterParams().isActivated);
    // Clearing the list leaves the box without a current entry, so the row gets an index that has
    // no type name. It must then give an empty name, switch the filter off and disable the cut-off
    // box.
    child<QComboBox>(&row, "filter_type")->clear();
    QCOMPARE(row.getFilterParams().filterType, QString());
    QVERIFY(!row.getFilterParams().isActivated);
    QVERIFY(!child<QDoubleSpinBox>(&row, "cutoff_high")->isEnabled());
}

void TestHeadstagePages::electrodeRowCutoffs_data()
{
    // The number is the row in the type list: 1 is Band-Pass, 2 Band-Stop, 3 Low-Pass and 4
    // High-Pass.
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("steps"); // L or U (lower, upper box) and the value typed
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("typeName");
    // A box at 0 sends no change when it is set to 0, so it goes to 100 first. A low-pass with its
    // upper cut-off back at 0 is then an error.
    QTest::newRow("low-pass back to 0") << 3 << QStringList{"U100", "U0"} << false << "LowPass";
    QTest::newRow("low-pass 100") << 3 << QStringList{"U100"} << true << "LowPass";
    QTest::newRow("high-pass lower 0") << 4 << QStringList{"L0"} << true << "HighPass";
    // The upper box is still at 0 here, so a lower value of 100 already lies above it.
    QTest::newRow("band lower above 0") << 1 << QStringList{"L100"} << false << "BandPass";
    QTest::newRow("band 100/50") << 1 << QStringList{"L100", "U50"} << false << "BandPass";
    // Passes through the invalid pair 100/50 before it reaches 100/200, which checks that an error
    // is also taken away again.
    QTest::newRow("band 100/200") << 1 << QStringList{"L100", "U50", "U200"} << true << "BandPass";
    // Nothing is typed, so a band whose boxes still stand at 0 is not reported as an error.
    QTest::newRow("stop band both 0") << 2 << QStringList{} << true << "BandStop";
}

void TestHeadstagePages::electrodeRowCutoffs()
{
    QFETCH(int, type);
    QFETCH(QStringList, steps);
    QFETCH(bool, valid);
    QFETCH(QString, typeName);
    IntanElectrodeSettingWidget row(0);
    child<QComboBox>(&row, "filter_type")->setCurrentIndex(type);
    auto* lower = child<QDoubleSpinBoxWithError>(&row, "cutoff_low");
    auto* upper = child<QDoubleSpinBoxWithError>(&row, "cutoff_high");
    // A low-pass has no lower cut-off and a high-pass no upper one, so that box is disabled.
    QCOMPARE(lower->isEnabled(), type != 3);
    QCOMPARE(upper->isEnabled(), type != 4);
    for (const QString& step : steps)
        (step.startsWith('L') ? lower : upper)->setValue(step.mid(1).toDouble());
    QCOMPARE(row.isCutoffValid(), valid);
    // Both boxes are marked together whichever was typed in, so the lower box reports an error
    // even for a low-pass, where it is disabled.
    QCOMPARE(lower->isError(), !valid);
    QCOMPARE(lower->styleSheet().contains(QStringLiteral("red")), !valid);
    QCOMPARE(upper->styleSheet().contains(QStringLiteral("red")), !valid);
    QCOMPARE(row.getFilterParams().filterType, typeName);
    // Wrong cut-offs do not switch the filter off. Whoever takes the parameters has to ask
    // isCutoffValid as well.
    QVERIFY(row.getFilterParams().isActivated);
    QCOMPARE(row.getFilterParams().highCutoff, upper->value());
}

void TestHeadstagePages::electrodeRowFamiliesAndLimits()
{
    IntanElectrodeSettingWidget row(0);
    auto* family = child<QComboBox>(&row, "filter_family");
    auto* passband = child<QDoubleSpinBox>(&row, "passband_ripple");
    auto* stopband = child<QDoubleSpinBox>(&row, "stopband_ripple");
    // Row 2 is ChebyshevI, which uses the pass-band ripple, and row 3 is the family with the
    // stop-band ripple. Row 1, Bessel, uses neither.
    family->setCurrentIndex(2);
    QVERIFY(passband->isEnabled());
    QVERIFY(!stopband->isEnabled());
    QCOMPARE(row.getFilterParams().filterFamily, QStringLiteral("ChebyshevI"));
    family->setCurrentIndex(3);
    QVERIFY(!passband->isEnabled());
    QVERIFY(stopband->isEnabled());
    stopband->setValue(40);
    QCOMPARE(row.getFilterParams().stopBandRipple, 40.0);
    family->setCurrentIndex(1);
    QVERIFY(!passband->isEnabled());
    QVERIFY(!stopband->isEnabled());
    // The 40 entered before is no longer shown once the family has no stop-band ripple; the box
    // shows a dash in its place.
    QCOMPARE(stopband->text(), QStringLiteral("-"));
    QCOMPARE(row.getFilterParams().filterFamily, QStringLiteral("Bessel"));

    // The limit comes before the value: 800 is then held to 500 in the box, and the parameters
    // give the 500 shown, not the number passed in.
    row.setCutoffMaximum(500);
    row.setFilterTypeIndex(IntanElectrodeSettingWidget::BandPass);
    row.onUpperCutoffFrequencyChanged(800);
    QCOMPARE(child<QDoubleSpinBox>(&row, "cutoff_high")->value(), 500.0);
    QCOMPARE(row.getFilterParams().highCutoff, 500.0);
}

void TestHeadstagePages::intanElectrodeRowsFollowTheSelection()
{
    IntanSettingsWidget page(1, mGlobals.intan());
    page.updateViewFromSettings(QSharedPointer<IntanSettings>::create());
    QCOMPARE(child<QLabel>(&page, "lb_nb_probe")->text(), QStringLiteral("* 4, 8 or 16 probes need to be selected"));
    auto* applyTo = child<QComboBox>(&page, "cb_applyTo");
    // The first entry addresses the whole selection; the others list the selected electrodes,
    // labelled from 1. Their rows in this list therefore move when the selection changes.
    QCOMPARE(comboTexts(applyTo), (QStringList{"Every Electrode", "E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8"}));
    // Asks isHidden and not isVisible, because the page itself is never shown here and isVisible
    // would be false for every row.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(rowOf(page, i)->isHidden(), i >= 8);

    // A deselected electrode's row is reset and hidden; selected again it shows the defaults.
    rowOf(page, 2)->setFilterTypeIndex(IntanElectrodeSettingWidget::LowPass);
    rowOf(page, 2)->onUpperCutoffFrequencyChanged(300);
    // Electrode 2 is left out, which leaves seven. That count is not allowed, so the selection box
    // and the label turn red as well.
    selectElectrodes(page, {0, 1, 3, 4, 5, 6, 7});
    QVERIFY(rowOf(page, 2)->isHidden());
    QCOMPARE(rowOf(page, 2)->getFilterParams().filterType, QStringLiteral("None"));
    QVERIFY(!comboTexts(applyTo).contains(QStringLiteral("E3")));
    QCOMPARE(child<QGroupBox>(&page, "gb_electrodeSelection")->styleSheet(), QStringLiteral("border-color: red;"));
    QCOMPARE(child<QLabel>(&page, "lb_nb_probe")->styleSheet(), QStringLiteral("color: red;"));
    selectElectrodes(page, {0, 1, 2, 3, 4, 5, 6, 7});
    QVERIFY(!rowOf(page, 2)->isHidden());
    QCOMPARE(rowOf(page, 2)->getFilterParams().highCutoff, 0.0);
    // E3 returns to its place after E2 instead of being added at the end.
    QCOMPARE(comboTexts(applyTo).at(3), QStringLiteral("E3"));

    // Only the first shown row carries the column titles.
    selectElectrodes(page, {3, 5, 9, 12});
    // Electrode 3 is the lowest one selected, so its row comes first and carries the titles,
    // hidden rows before it or not.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(child<QLabel>(rowOf(page, i), "lb_family")->isHidden(), i != 3);

    // Select All, and one electrode off again.
    auto* all = child<QCheckBox>(&page, "cb_selectAll");
    all->setChecked(true);
    QCOMPARE(page.getSelectedElectrodes().size(), 16);
    QCOMPARE(data(child<QComboBox>(&page, "cb_acquisition_rate")), (QList<int>{1000, 10000}));
    // pushButton_7 is electrode 6. Switching it off must untick Select All, but that untick must
    // not clear the other fifteen electrodes.
    child<QPushButton>(&page, "pushButton_7")->setChecked(false);
    QVERIFY(!all->isChecked());
    QCOMPARE(page.getSelectedElectrodes().size(), 15);

    // No electrode at all.
    selectElectrodes(page, {});
    // With an empty selection there is no row to show, so the stack turns to its other page and
    // the target list keeps just its first entry.
    QCOMPARE(child<QStackedWidget>(&page, "stackedWidget_Electrode")->currentIndex(), 1);
    QCOMPARE(comboTexts(applyTo), QStringList{"Every Electrode"});
    page.updateSettingsFromView();
    QVERIFY(page.isError());
}

// Half the rate bounds every cut-off; a new electrode count keeps the cut-offs that fit.
void TestHeadstagePages::intanCutoffMaximaFollowTheRate()
{
    IntanSettingsWidget page(1, mGlobals.intan());
    page.updateViewFromSettings(QSharedPointer<IntanSettings>::create());
    selectElectrodes(page, {0, 1, 2, 3});
    auto* rate = child<QComboBox>(&page, "cb_acquisition_rate");
    QCOMPARE(rate->currentData().toInt(), 1000);
    // Looks the rate up by its data, so the row does not matter. Half of 30000 gives the limit of
    // 15000 Hz checked below.
    rate->setCurrentIndex(rate->findData(30000));
    QCOMPARE(child<QDoubleSpinBox>(&page, "dsb_global_lower_cutoff")->maximum(), 15000.0);
    QCOMPARE(child<QDoubleSpinBox>(&page, "dsb_global_upper_cutoff")->maximum(), 15000.0);
    // Covers the hidden rows too. An electrode selected later must already have the right limit
    // and rate.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(child<QDoubleSpinBox>(rowOf(page, i), "cutoff_high")->maximum(), 15000.0);
    QCOMPARE(rowOf(page, 9)->getFilterParams().samplingRate, 30000.0);

    // 300 Hz is chosen to fit under the lower limit that comes next, so it has to survive the
    // change of rate.
    rowOf(page, 1)->setFilterTypeIndex(IntanElectrodeSettingWidget::LowPass);
    rowOf(page, 1)->onUpperCutoffFrequencyChanged(300);
    child<QComboBox>(&page, "cb_filterType")->setCurrentIndex(IntanElectrodeSettingWidget::LowPass);
    child<QDoubleSpinBox>(&page, "dsb_global_upper_cutoff")->setValue(300);
    // Eight electrodes: the list is rebuilt and 1 kSps (cut-offs up to 500 Hz) chosen.
    selectElectrodes(page, {0, 1, 2, 3, 4, 5, 6, 7});
    // The return to 1000 lowers the limit to 1000 / 2 = 500 Hz. The 300 Hz below that stay in the
    // electrode's row and in the global box, and the row stays valid.
    QCOMPARE(rate->currentData().toInt(), 1000);
    QCOMPARE(child<QDoubleSpinBox>(rowOf(page, 1), "cutoff_high")->maximum(), 500.0);
    QCOMPARE(rowOf(page, 1)->getFilterParams().highCutoff, 300.0);
    QVERIFY(rowOf(page, 1)->isCutoffValid());
    QCOMPARE(child<QDoubleSpinBox>(&page, "dsb_global_upper_cutoff")->value(), 300.0);
    for (const DspFilterParams& filter : page.getSettings()->getFilters())
        QCOMPARE(filter.samplingRate, 1000.0);
}

void TestHeadstagePages::intanGlobalApply_data()
{
    QTest::addColumn<int>("target"); // row of cb_applyTo
    QTest::addColumn<QList<int>>("changed");
    QTest::newRow("every electrode") << 0 << QList<int>{0, 4, 9, 12};
    // With electrodes 0, 4, 9 and 12 the list reads Every Electrode, E1, E5, E10, E13, so row 3 is
    // E10, which is electrode 9.
    QTest::newRow("E10 only") << 3 << QList<int>{9};
}

void TestHeadstagePages::intanGlobalApply()
{
    QFETCH(int, target);
    QFETCH(QList<int>, changed);
    IntanSettingsWidget page(1, mGlobals.intan());
    page.updateViewFromSettings(QSharedPointer<IntanSettings>::create());
    // Comes before the target is chosen, because a new selection rebuilds that list and changes
    // what row 3 means.
    selectElectrodes(page, {0, 4, 9, 12});
    child<QComboBox>(&page, "cb_applyTo")->setCurrentIndex(target);
    child<QComboBox>(&page, "cb_filterFamily")->setCurrentIndex(IntanElectrodeSettingWidget::ChebyshevI);
    // isVisibleTo answers whether the box would be seen if the page were shown, which is needed
    // since the page stays unshown in this case.
    QVERIFY(child<QDoubleSpinBox>(&page, "dsb_passbandRipple")->isVisibleTo(&page));
    QVERIFY(!child<QDoubleSpinBox>(&page, "dsb_stopbandRipple")->isVisibleTo(&page));
    child<QComboBox>(&page, "cb_filterType")->setCurrentIndex(IntanElectrodeSettingWidget::BandPass);
    child<QSpinBox>(&page, "sb_filterOrder")->setValue(6);
    // The upper cut-off goes first: a lower one of 10 against an upper one still at 0 would be an
    // error for a moment. 300 also fits under the 500 Hz allowed at 1000 samples per second.
    child<QDoubleSpinBox>(&page, "dsb_global_upper_cutoff")->setValue(300);
    child<QDoubleSpinBox>(&page, "dsb_global_lower_cutoff")->setValue(10);
    child<QDoubleSpinBox>(&page, "dsb_passbandRipple")->setValue(0.5);
    // Copies the global options into the rows of the chosen target. This is not the page's own
    // apply, so no updateSettingsFromView is involved.
    child<QPushButton>(&page, "pb_apply")->click();
    for (int i = 0; i < 16; ++i) {
        const DspFilterParams f = rowOf(page, i)->getFilterParams();
        if (changed.contains(i)) {
            QCOMPARE(f.filterType, QStringLiteral("BandPass"));
            QCOMPARE(f.filterFamily, QStringLiteral("ChebyshevI"));
            QCOMPARE(f.order, 6);
            QCOMPARE(f.lowCutoff, 10.0);
            QCOMPARE(f.highCutoff, 300.0);
            QCOMPARE(f.passBandRipple, 0.5);
            // The rate is the page's current one; the global options have no rate of their own.
            QCOMPARE(f.samplingRate, 1000.0);
            QVERIFY(f.isActivated);
        } else {
            // For the target E10 this also covers the selected electrodes 0, 4 and 12, which must
            // keep their defaults.
            QCOMPARE(f.filterType, QStringLiteral("None"));
        }
    }
}

void TestHeadstagePages::intanGlobalApplyRefusedInError()
{
    ScriptedPrompt prompt;
    IntanSettingsWidget page(1, mGlobals.intan());
    page.updateViewFromSettings(QSharedPointer<IntanSettings>::create());
    child<QComboBox>(&page, "cb_filterType")->setCurrentIndex(IntanElectrodeSettingWidget::BandPass);
    auto* lower = child<QDoubleSpinBoxWithError>(&page, "dsb_global_lower_cutoff");
    auto* upper = child<QDoubleSpinBoxWithError>(&page, "dsb_global_upper_cutoff");
    // The lower value is above the upper one after both steps: 200 against 0, then 200 against
    // 100. The upper box reports the error and the lower one is coloured as well.
    lower->setValue(200);
    upper->setValue(100);
    QVERIFY(upper->isError());
    QVERIFY(lower->styleSheet().contains(QStringLiteral("red")));
    child<QPushButton>(&page, "pb_apply")->click();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Global Filtering Options Error"));
    QCOMPARE(prompt.asked().first().informativeText, QStringLiteral("Please verify the cutoff frequencies used."));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    // The refusal must come before the first row is written, so that no electrode keeps a part of
    // the rejected options.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(rowOf(page, i)->getFilterParams().filterType, QStringLiteral("None"));

    // Low-pass with an upper cut-off of 0 is an error, high-pass with a lower one of 0 is not.
    child<QComboBox>(&page, "cb_filterType")->setCurrentIndex(IntanElectrodeSettingWidget::LowPass);
    // Changing the type is enough to end the band's error, because a low-pass does not compare the
    // two cut-offs.
    QVERIFY(!upper->isError());
    // The step over 50 makes the following 0 a real change; setting a box to the value it already
    // has sends no signal. The high-pass part goes over 5 for the same reason.
    upper->setValue(50);
    upper->setValue(0);
    QVERIFY(upper->isError());
    child<QComboBox>(&page, "cb_filterType")->setCurrentIndex(IntanElectrodeSettingWidget::HighPass);
    lower->setValue(5);
    lower->setValue(0);
    QVERIFY(!lower->isError());
}

void TestHeadstagePages::intanSavesSixteenFilters()
{
    // Unlike in the cancel case, the record has four electrodes, so 25 kSps is offered and the
    // page can take the shared rate as it is.
    mGlobals.intan()->setAcquisitionRate(25000);
    IntanSettingsWidget page(1, mGlobals.intan());
    auto record = QSharedPointer<IntanSettings>::create();
    record->setElectrodes({0, 1, 2, 3});
    page.updateViewFromSettings(record);
    QCOMPARE(child<QComboBox>(&page, "cb_acquisition_rate")->currentData().toInt(), 25000);
    rowOf(page, 2)->setFilterTypeIndex(IntanElectrodeSettingWidget::BandPass);
    // The lower cut-off of 100 is above the upper one for a moment, until 200 is set. Only the
    // state at the time of saving counts.
    rowOf(page, 2)->onLowerCutoffFrequencyChanged(100);
    rowOf(page, 2)->onUpperCutoffFrequencyChanged(200);
    rowOf(page, 3)->setFilterTypeIndex(IntanElectrodeSettingWidget::HighPass);
    rowOf(page, 3)->setFilterFamilyIndex(IntanElectrodeSettingWidget::ChebyshevII);
    rowOf(page, 3)->onLowerCutoffFrequencyChanged(5);
    rowOf(page, 3)->onStopbandRippleChanged(45);
    page.updateSettingsFromView();
    QVERIFY(!page.isError());
    const auto* saved = qobject_cast<IntanSettings*>(page.getSettings().data());
    QCOMPARE(saved->getChannelIndex(), 0);
    QCOMPARE(saved->objectName(), QStringLiteral("HDMI/Intan."));
    const QVector<DspFilterParams> filters = saved->getFilters();
    // One filter is saved per electrode, selected or not, so the position in the list is the
    // electrode's number. Electrode 11 was never selected and gets a filter of type None.
    QCOMPARE(filters.size(), 16);
    QCOMPARE(filters.at(2).filterType, QStringLiteral("BandPass"));
    QCOMPARE(filters.at(2).lowCutoff, 100.0);
    QCOMPARE(filters.at(2).highCutoff, 200.0);
    QCOMPARE(filters.at(3).filterFamily, QStringLiteral("ChebyshevII"));
    QCOMPARE(filters.at(3).stopBandRipple, 45.0);
    QCOMPARE(filters.at(11).filterType, QStringLiteral("None"));
    for (const DspFilterParams& f : filters)
        QCOMPARE(f.samplingRate, 25000.0);

    // Loaded again, the rows show what was saved.
    IntanSettingsWidget again(1, mGlobals.intan());
    again.updateViewFromSettings(page.getSettings());
    // Compares complete filters, including the rate. This works because saving wrote 25000 to the
    // shared record that the second page reads.
    QCOMPARE(rowOf(again, 2)->getFilterParams(), filters.at(2));
    QCOMPARE(child<QComboBox>(rowOf(again, 3), "filter_family")->currentIndex(), 3);
    QCOMPARE(rowOf(again, 3)->getFilterParams().stopBandRipple, 45.0);

    // A row in error refuses the page.
    rowOf(page, 2)->onUpperCutoffFrequencyChanged(50);
    // 100 Hz to 50 Hz is reversed in a single row, and that is enough to refuse the whole page
    // after an earlier successful save.
    page.updateSettingsFromView();
    QVERIFY(page.isError());
}

// A record with fewer filters than electrodes loads; the missing rows keep their defaults and
// saving gives one filter per electrode again.
void TestHeadstagePages::intanShortFilterList()
{
    IntanSettingsWidget page(1, mGlobals.intan());
    auto record = QSharedPointer<IntanSettings>::create();
    // Type and active flag are separate fields, so both are set to make a working low-pass out of
    // the default filter.
    DspFilterParams lowPass = IntanSettings::defaultElectrodeFilter();
    lowPass.filterType = QStringLiteral("LowPass");
    lowPass.highCutoff = 200;
    lowPass.isActivated = true;
    record->setFilters({lowPass, lowPass, lowPass});
    page.updateViewFromSettings(record);
    QCOMPARE(rowOf(page, 2)->getFilterParams().filterType, QStringLiteral("LowPass"));
    // The three filters fill rows 0 to 2. Row 3 is the first without one, and loading must not
    // read past the end of the list for it.
    QCOMPARE(rowOf(page, 3)->getFilterParams().filterType, QStringLiteral("None"));
    page.updateSettingsFromView();
    QVERIFY(!page.isError());
    QCOMPARE(page.getSettings()->getFilters().size(), 16);
}

void TestHeadstagePages::screenshots()
{
    const QString dir = screenshotFolder();
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    // Style sheet and icon font are set up before the pages are built, so the pages are created
    // with the look they have in the program.
    QVERIFY(useProgramStyleSheet());
    QVERIFY(useIconFont(this));

    TavoSettingsWidget antenna(1, Antenna1);
    // 40 ms in a period of 100 ms is a valid pulse, so the antenna page is pictured with its
    // preview and not with its error page.
    auto record = squareRecord(100, 40);
    record->setNbPulsePerSequence(10);
    record->setMaxCurrent(80);
    record->setMinCurrent(5);
    antenna.updateViewFromSettings(record);
    antenna.setTriggerSources({{0, true}, {1, true}});
    antenna.resize(900, 800);
    saveShot(&antenna, QStringLiteral("issue-25-tavo-page.png"));

    IntanSettingsWidget intan(1, mGlobals.intan());
    intan.updateViewFromSettings(QSharedPointer<IntanSettings>::create());
    intan.setTriggerSources({{0, true}, {1, true}});
    selectElectrodes(intan, {0, 1, 2, 3});
    rowOf(intan, 1)->setFilterTypeIndex(IntanElectrodeSettingWidget::BandPass);
    // 300 Hz to 100 Hz is reversed on purpose, so the picture also shows how a row in error looks
    // beside normal ones.
    rowOf(intan, 1)->onLowerCutoffFrequencyChanged(300);
    rowOf(intan, 1)->onUpperCutoffFrequencyChanged(100);
    // This family brings the pass-band ripple box into view, so the picture includes a field that
    // is hidden for some other families.
    child<QComboBox>(&intan, "cb_filterFamily")->setCurrentIndex(IntanElectrodeSettingWidget::ChebyshevI);
    child<QComboBox>(&intan, "cb_filterType")->setCurrentIndex(IntanElectrodeSettingWidget::LowPass);
    intan.resize(1350, 620);
    saveShot(&intan, QStringLiteral("issue-25-intan-page.png"));
}

QTEST_MAIN(TestHeadstagePages)
#include "test_headstagepages.moc"
