/*
 * Runs the analog-input setting pages as a user would: each case builds a form on the stack, feeds
 * it a record, works its child controls by object name and checks what the controls show and what
 * reaches the records. Two kinds of state are involved: the per-channel record given to
 * setSettings, and the console-wide acquisition record that the forms receive in their
 * constructor. The whole form edits a record of its own, read back through getSettings, while a
 * page used alone writes into the record it was given. Some edits reach the record at once, others
 * only when updateSettingsFromView runs, so the order of these calls matters in the checks.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>

#include <cmath>

#include "consolewidgets/AInGlobalSettingWidget.h"
#include "consolewidgets/AInInterleavedSettingWidget.h"
#include "consolewidgets/AInLockInCarrierSettingWidget.h"
#include "consolewidgets/AInLockInFilterSettingWidget.h"
#include "consolewidgets/AInLockInSettingWidget.h"
#include "consolewidgets/AInSettingWidget.h"
#include "consolewidgets/FilterResponseTabWidget.h"
#include "consolewidgets/LockInWidget.h"
#include "widgets/WidgetSettingsDialog.h"
#include "plots/ChannelPlot.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/LockinSettings.h"
#include "tests/consolewidgets/DockTestUtils.h"
#include "tests/forms/FormTestUtils.h"
#include "tests/support/ScriptedPrompt.h"
#include "signals/ConsoleGlobalSettings.h"

using namespace FormTest;

// The analog-input page and its pages (global options, interleaved, lock-in carriers and
// filter), driven through their controls.
class TestAInSettings : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before every case and every data row, so a rate or trigger stored by one
    // row can't show up in the next. The forms are locals of the cases and are already gone when
    // the records are replaced.
    void init() { mGlobals = ConsoleGlobalSettings(); }

    // global options
    void rateTable_data();
    void rateTable();
    void triggerSources();
    void gatedOnlyForDigitalSource();
    void lockedRate();

    // interleaved page
    void ruleA_data();
    void ruleA();
    void ruleB();
    void unsetReferencesProposed();
    void preconfiguration();

    // the form
    void buildsTheForm();
    void saturation_data();
    void saturation();
    void modesLockTheRate();
    void channelAvailability_data();
    void channelAvailability();
    void reducedToLinear();
    void displayFilterErrorBlocksAcceptance();

    // lock-in pages
    void emptyLockInList();
    void storedLockInShown();
    void checkedRowsBecomeTheList();
    void otherChannelsLockInDisabled();
    void invertedCarrierRefused();
    void filterResponse();
    void filterOutsideLockInMode();
    void cutoffRange();

private:
    // The acquisition records of the console each case builds its forms for (new in every case).
    ConsoleGlobalSettings mGlobals;
    // Without arguments this gives a linear record for the first channel. Modes are 0 linear, 1
    // interleaved and 2 lock-in; channels count from 0, so channel 2 is shown as "Analog In. |
    // Ch.3".
    static QSharedPointer<AInSettings> record(int mode = 0, int channel = 0);
    static QSharedPointer<AInSettings> interleavedPair();
    // The form stays the caller's: it is lent to a dialog for one run and taken out again, so the
    // same form can be passed in several times.
    static void acceptInDialog(AbstractSettingsWidget* form, bool expectAccepted);
};

QSharedPointer<AInSettings> TestAInSettings::record(int mode, int channel)
{
    auto settings = QSharedPointer<AInSettings>::create();
    settings->setAcquisitionMode(mode);
    settings->setChannelIndex(channel);
    // Leaves the lock-in list empty whatever a new record starts with; the lock-in cases rely on
    // starting from no stored carrier.
    settings->clearLockinSettings();
    return settings;
}

// An interleaved record alternating channels 0 and 1.
QSharedPointer<AInSettings> TestAInSettings::interleavedPair()
{
    // Only the channels differ from the plain interleaved record. Cases that need them unset use
    // record() directly.
    auto settings = record(1);
    settings->setInterleavedChannel1(0);
    settings->setInterleavedChannel2(1);
    return settings;
}

// ---- global options ---------------------------------------------------------------------------

void TestAInSettings::rateTable_data()
{
    // QTest runs this before rateTable and then calls that case once per row. Column names and
    // types must match its QFETCH lines, or the fetch fails at run time.
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    // The texts are fixed labels and can't be worked out from the rate: 372 would round to 0.4 but
    // reads 0.3, and 12166 reads 12.0 rather than 12.1 or 12.2.
    QTest::newRow("372") << 372 << "0.3 kSps *C" << 255;
    QTest::newRow("1008") << 1008 << "1.0 kSps *C" << 174;
    QTest::newRow("2534") << 2534 << "2.5 kSps *C" << 145;
    QTest::newRow("6041") << 6041 << "6.0 kSps *C" << 134;
    QTest::newRow("12166") << 12166 << "12.0 kSps *C" << 130;
}

// Checks one rate along three paths: the page's own rate-to-code table, a stored rate shown and
// written back, and a choice made in the list. The code must come out the same each time.
void TestAInSettings::rateTable()
{
    QFETCH(int, rate);
    QFETCH(QString, text);
    QFETCH(int, code);

    AInGlobalSettingWidget page(4, mGlobals.analogIn());
    QCOMPARE(page.rateCodes().value(quint16(rate)), quint16(code));

    // A stored rate is shown and written back with its code.
    mGlobals.analogIn()->setAcquisitionRate(quint16(rate));
    // The stored code is zeroed so that a correct value afterwards can only have come from the
    // page. For 1008 the record goes from code 0 to 174.
    mGlobals.analogIn()->setAcquisitionRateCode(0);
    page.setSettings(record());
    auto* rates = child<QComboBox>(&page, "cb_acquisitionRateAI");
    QCOMPARE(rates->currentText(), text);
    page.updateSettingsFromView();
    QCOMPARE(int(mGlobals.analogIn()->getAcquisitionRate()), rate);
    QCOMPARE(int(mGlobals.analogIn()->getAcquisitionRateCode()), code);

    // Chosen by the user.
    AInGlobalSettingWidget other(4, mGlobals.analogIn());
    // A second page is used so that the choice starts from a freshly built form rather than from
    // the state left in the first one.
    QVERIFY(choose(child<QComboBox>(&other, "cb_acquisitionRateAI"), text));
    QCOMPARE(other.currentAcquisitionRate(), double(rate));
    other.updateSettingsFromView();
    QCOMPARE(int(mGlobals.analogIn()->getAcquisitionRateCode()), code);
}

// The map goes from a zero-based digital channel to whether it can be used as a source. Channels
// marked false are left out of the list altogether, not just greyed.
void TestAInSettings::triggerSources()
{
    AInGlobalSettingWidget page(4, mGlobals.analogIn());
    QCOMPARE(comboTexts(child<QComboBox>(&page, "cb_trigSourceAI")), QStringList({"Manual"}));
    page.setTriggerSources({{0, true}, {1, false}, {2, true}, {3, false}});
    auto* sources = child<QComboBox>(&page, "cb_trigSourceAI");
    QCOMPARE(comboTexts(sources), QStringList({"Manual", "Digital I/O | Ch.1", "Digital I/O | Ch.3"}));
    // Item data is the channel index plus one, with 0 kept for "Manual". Because unusable channels
    // are skipped, row and data differ: the third row, Ch.3, has index 2 and so data 3.
    QCOMPARE(sources->itemData(0).toInt(), 0);
    QCOMPARE(sources->itemData(1).toInt(), 1);
    QCOMPARE(sources->itemData(2).toInt(), 3);
    QCOMPARE(child<QLabel>(&page, "lb_warnOpt")->text(),
             QStringLiteral("* These options will be applied to every Analog-In channel. "));
}

// The list of trigger modes depends on the chosen source, and the page refills it on each change
// of source. The combo boxes themselves stay the same objects, so the pointers taken here remain
// good throughout.
void TestAInSettings::gatedOnlyForDigitalSource()
{
    AInGlobalSettingWidget page(4, mGlobals.analogIn());
    page.setTriggerSources({{0, true}, {1, true}, {2, true}, {3, true}});
    auto* sources = child<QComboBox>(&page, "cb_trigSourceAI");
    auto* modes = child<QComboBox>(&page, "cb_trigModeAI");
    QCOMPARE(comboTexts(modes), QStringList({"Triggered (Normal)"}));
    QVERIFY(choose(sources, QStringLiteral("Digital I/O | Ch.2")));
    QCOMPARE(comboTexts(modes), QStringList({"Triggered (Normal)", "Gated"}));
    QVERIFY(choose(modes, QStringLiteral("Gated")));
    page.updateSettingsFromView();
    const auto global = mGlobals.analogIn();
    // Ch.2 has index 1 and is stored as 1 + 1 = 2. Source and mode are stored both as numbers and
    // as the texts shown, and the two must agree.
    QCOMPARE(int(global->getTriggerSource()), 2);
    QCOMPARE(global->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.2"));
    QCOMPARE(int(global->getTriggerMode()), 1);
    QCOMPARE(global->getTriggerModeName(), QStringLiteral("Gated"));

    // Back to manual: only the normal mode, although "Gated" is stored.
    QVERIFY(choose(sources, QStringLiteral("Manual")));
    QCOMPARE(comboTexts(modes), QStringList({"Triggered (Normal)"}));
    QCOMPARE(modes->currentText(), QStringLiteral("Triggered (Normal)"));
    page.updateSettingsFromView();
    // The stored mode was 1 until this update. Going back to the manual source must also bring the
    // record back to 0, or a manual trigger would be saved together with gating.
    QCOMPARE(int(global->getTriggerMode()), 0);
}

// Locking moves the selection to the 12.0 kSps entry and disables the box. Unlocking only enables
// it again: the earlier 1.0 kSps choice is not restored.
void TestAInSettings::lockedRate()
{
    AInGlobalSettingWidget page(4, mGlobals.analogIn());
    auto* rates = child<QComboBox>(&page, "cb_acquisitionRateAI");
    QVERIFY(choose(rates, QStringLiteral("1.0 kSps *C")));
    page.setRateLocked(true);
    QCOMPARE(rates->currentText(), QStringLiteral("12.0 kSps *C"));
    QVERIFY(!rates->isEnabled());
    page.setRateLocked(false);
    QVERIFY(rates->isEnabled());
    QCOMPARE(rates->currentText(), QStringLiteral("12.0 kSps *C"));
}

// ---- interleaved page -------------------------------------------------------------------------

void TestAInSettings::ruleA_data()
{
    // Builds one row for each possible first channel. Channels 0 to 3 are the digital ones and 4
    // to 7 the analog outputs; the partner always comes from the same group.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QList<int>>("offered");
    const QList<int> digital{0, 1, 2, 3};
    const QList<int> analog{4, 5, 6, 7};
    // Indexed by the first channel, giving the partner the page must propose. It is mostly the
    // next channel, but the end of each group is irregular: 2 gives 3, 3 gives 1, 6 gives 4 and 7
    // gives 5.
    const int table[8] = {1, 2, 3, 1, 5, 6, 4, 5};
    for (int a = 0; a < 8; ++a) {
        // The second box offers the first channel's group without that channel. For a = 3 that is
        // 0, 1 and 2, with 1 proposed.
        QList<int> offered = a < 4 ? digital : analog;
        offered.removeAll(a);
        QTest::newRow(qPrintable(QStringLiteral("%1 -> %2").arg(a).arg(table[a]))) << a << table[a] << offered;
    }
}

// Choosing the first channel sets the second one and limits which of its rows are enabled.
void TestAInSettings::ruleA()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QList<int>, offered);

    auto settings = interleavedPair();
    AInInterleavedSettingWidget page(4);
    page.setSettings(settings);
    auto* one = child<QComboBox>(&page, "cb_channelSeq1");
    auto* two = child<QComboBox>(&page, "cb_channelSeq2");
    // Start from another item so that the choice is a change.
    one->setCurrentIndex(first == 6 ? 7 : 6);
    // A combo box reports only real changes, and the record already opens on channel 0. The index
    // is set directly instead of through choose() because the starting item can disable the
    // target: starting at 6 proposes 4, which the first box then refuses to a user, yet 4 is one
    // of the rows tested.
    one->setCurrentIndex(first);
    QCOMPARE(two->currentIndex(), second);
    QCOMPARE(two->currentData().toInt(), second);
    QCOMPARE(enabledRows(two), offered);

    page.updateSettingsFromView();
    QCOMPARE(settings->getInterleavedChannel1(), first);
    QCOMPARE(settings->getInterleavedChannel2(), second);
}

// The reverse rule is milder: the first box loses just the channel selected in the second one and
// keeps both groups. With 1 as second channel row 1 is disabled; after choosing Ch.3, row 2 is
// disabled and row 1 comes back.
void TestAInSettings::ruleB()
{
    auto settings = interleavedPair();
    AInInterleavedSettingWidget page(4);
    page.setSettings(settings);
    auto* one = child<QComboBox>(&page, "cb_channelSeq1");
    auto* two = child<QComboBox>(&page, "cb_channelSeq2");
    QCOMPARE(enabledRows(one), QList<int>({0, 2, 3, 4, 5, 6, 7}));
    QVERIFY(choose(two, QStringLiteral("Digital I/O | Ch.3")));
    QCOMPARE(enabledRows(one), QList<int>({0, 1, 3, 4, 5, 6, 7}));
    // The page is never shown, so isVisible() would be false for any child. isVisibleTo() tells
    // whether the button would appear if the page were.
    QVERIFY(!child<QPushButton>(&page, "pb_configSeqAI")->isVisibleTo(&page));
}

// A linear record leaves both interleaved channels unset, which the boxes show as no selection.
// Switching to interleaved mode must fill in a usable pair.
void TestAInSettings::unsetReferencesProposed()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(0));
    auto* one = child<QComboBox>(form.interleavedPage(), "cb_channelSeq1");
    auto* two = child<QComboBox>(form.interleavedPage(), "cb_channelSeq2");
    QCOMPARE(one->currentIndex(), -1);
    QCOMPARE(two->currentIndex(), -1);

    QVERIFY(choose(child<QComboBox>(&form, "cb_mode"), QStringLiteral("Interleaved")));
    const auto settings = qSharedPointerObjectCast<AInSettings>(form.getSettings());
    // The proposal is already in the form's record here, before any updateSettingsFromView.
    QCOMPARE(settings->getInterleavedChannel1(), 0);
    QCOMPARE(settings->getInterleavedChannel2(), 1);
    QCOMPARE(one->currentText(), QStringLiteral("Digital I/O | Ch.1"));
    QCOMPARE(two->currentText(), QStringLiteral("Digital I/O | Ch.2"));
    QCOMPARE(child<QStackedWidget>(&form, "sw_options")->currentIndex(), 1);
    QVERIFY(child<QStackedWidget>(&form, "sw_options")->isVisibleTo(&form));

    // The user's choice reaches the record on acceptance.
    QVERIFY(choose(one, QStringLiteral("Analog Out. | Ch.2")));
    QCOMPARE(two->currentText(), QStringLiteral("Analog Out. | Ch.3"));
    form.updateSettingsFromView();
    QCOMPARE(settings->getInterleavedChannel1(), 5);
    QCOMPARE(settings->getInterleavedChannel2(), 6);
    QCOMPARE(settings->getAcquisitionMode(), 1);
}

// The stored number is the row plus one: 4 shows the fourth entry, 100Hz, and choosing 20Hz in row
// 1 stores 2. The choice stays in the box until updateSettingsFromView, so the record still holds
// 4 just after it.
void TestAInSettings::preconfiguration()
{
    auto settings = record(1);
    settings->setInterleavedPreconfiguration(4);
    AInInterleavedSettingWidget page(4);
    page.setSettings(settings);
    auto* presets = child<QComboBox>(&page, "cb_preConfig");
    QCOMPARE(comboTexts(presets), QStringList({"10Hz", "20Hz", "50Hz", "100Hz", "200Hz"}));
    QCOMPARE(presets->currentText(), QStringLiteral("100Hz"));
    QVERIFY(choose(presets, QStringLiteral("20Hz")));
    QCOMPARE(settings->getInterleavedPreconfiguration(), 4);
    page.updateSettingsFromView();
    QCOMPARE(settings->getInterleavedPreconfiguration(), 2);
}

// ---- the form ---------------------------------------------------------------------------------

void TestAInSettings::buildsTheForm()
{
    // Checks the form as built, before any record is set, so everything seen here comes from the
    // constructor alone.
    AInSettingWidget form(4, mGlobals.analogIn());
    QCOMPARE(comboTexts(child<QComboBox>(&form, "cb_channelAI")),
             QStringList({"Analog In. | Ch.1", "Analog In. | Ch.2", "Analog In. | Ch.3", "Analog In. | Ch.4"}));
    QCOMPARE(comboTexts(child<QComboBox>(&form, "cb_mode")), QStringList({"Linear", "Interleaved", "Lock-In"}));
    auto* saturation = child<QComboBox>(&form, "cb_saturation");
    QCOMPARE(comboTexts(saturation), QStringList({"Orvex Detector", "Newport Detector", "AIn Channel", "Custom"}));
    QCOMPARE(saturation->itemData(0).toDouble(), 5.0);
    // The presets carry their level in volts as item data. Custom carries -1, which is no level
    // but tells that the spin box supplies it.
    QCOMPARE(saturation->itemData(3).toInt(), -1);
    auto* custom = child<QDoubleSpinBox>(&form, "ds_custom_saturation");
    QCOMPARE(custom->suffix(), QStringLiteral("V"));
    QCOMPARE(custom->maximum(), 10.0);
    QVERIFY(!custom->isEnabled());
    QCOMPARE(child<QStackedWidget>(&form, "sw_options")->count(), 3);
    QCOMPARE(child<QGroupBox>(&form, "gb_global")->title(), QStringLiteral("Global Options"));
    // The label is searched for inside its group box because the name "label" is too general to
    // look up from the whole form. This check comes first because the next line dereferences the
    // result.
    QVERIFY(child<QLabel>(child<QWidget>(&form, "gb_linearOpt"), "label"));
    QCOMPARE(child<QLabel>(child<QWidget>(&form, "gb_linearOpt"), "label")->text(), QStringLiteral("N / A"));
    QVERIFY(!child<QGroupBox>(&form, "gb_filters")->isVisibleTo(&form));
    form.setDisplayFilterEnabled(true);
    QVERIFY(child<QGroupBox>(&form, "gb_filters")->isVisibleTo(&form));
}

// Levels equal to a preset select that preset and keep the spin box disabled. Another level, such
// as 8 V, must fall to Custom with the box enabled.
void TestAInSettings::saturation_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("customEnabled");
    QTest::newRow("5 V") << 5.0 << "Orvex Detector" << false;
    QTest::newRow("7.5 V") << 7.5 << "Newport Detector" << false;
    QTest::newRow("10 V") << 10.0 << "AIn Channel" << false;
    QTest::newRow("8 V") << 8.0 << "Custom" << true;
}

void TestAInSettings::saturation()
{
    QFETCH(double, level);
    QFETCH(QString, text);
    QFETCH(bool, customEnabled);

    auto settings = record();
    settings->setSaturationLevel(level);
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(settings);
    QCOMPARE(child<QComboBox>(&form, "cb_saturation")->currentText(), text);
    auto* custom = child<QDoubleSpinBox>(&form, "ds_custom_saturation");
    QCOMPARE(custom->isEnabled(), customEnabled);
    // The spin box shows the level even while a preset has it disabled, so it also has to follow
    // the presets.
    QCOMPARE(custom->value(), level);

    // Typed by the user.
    auto edited = qSharedPointerObjectCast<AInSettings>(form.getSettings());
    QVERIFY(choose(child<QComboBox>(&form, "cb_saturation"), QStringLiteral("Custom")));
    QVERIFY(custom->isEnabled());
    typeInto(custom, QStringLiteral("6.5"));
    // The typed value is in the record without updateSettingsFromView; so is the preset's 5.0 V
    // below.
    QCOMPARE(edited->getSaturationLevel(), 6.5);
    QVERIFY(choose(child<QComboBox>(&form, "cb_saturation"), QStringLiteral("Orvex Detector")));
    QCOMPARE(edited->getSaturationLevel(), 5.0);
    QVERIFY(!custom->isEnabled());
    QCOMPARE(settings->getSaturationLevel(), level); // the caller's record is untouched
}

// Interleaved and lock-in modes both force the top rate and disable its box. Each pass returns to
// linear mode, so both modes are entered from an unlocked state.
void TestAInSettings::modesLockTheRate()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record());
    auto* rates = child<QComboBox>(form.globalPage(), "cb_acquisitionRateAI");
    auto* mode = child<QComboBox>(&form, "cb_mode");
    QVERIFY(choose(rates, QStringLiteral("2.5 kSps *C")));
    for (const QString& locking : {QStringLiteral("Interleaved"), QStringLiteral("Lock-In")}) {
        QVERIFY(choose(mode, locking));
        QCOMPARE(rates->currentText(), QStringLiteral("12.0 kSps *C"));
        QVERIFY(!rates->isEnabled());
        QVERIFY(choose(mode, QStringLiteral("Linear")));
        QVERIFY(rates->isEnabled());
        // The stack still has a page for linear mode, but the form hides the whole stack because
        // that mode has no options.
        QVERIFY(!child<QStackedWidget>(&form, "sw_options")->isVisibleTo(&form));
    }
    // A stored lock-in record opens locked.
    AInSettingWidget stored(4, mGlobals.analogIn());
    stored.setSettings(record(2));
    QVERIFY(!child<QComboBox>(stored.globalPage(), "cb_acquisitionRateAI")->isEnabled());
    // The page index equals the mode number, so lock-in mode is on page 2.
    QCOMPARE(child<QStackedWidget>(&stored, "sw_options")->currentIndex(), 2);
}

// In every row the selected channel is among the taken ones, which forces the form to move. It
// goes to the lowest free channel: with 1 and 2 taken, channel 1 gives way to 0. When all are
// taken, "expected" is not compared.
void TestAInSettings::channelAvailability_data()
{
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("first taken") << QList<int>{0} << 0 << 1 << true;
    QTest::newRow("last taken, selected") << QList<int>{3} << 3 << 0 << true;
    QTest::newRow("two taken") << QList<int>{1, 2} << 1 << 0 << true;
    QTest::newRow("all taken") << QList<int>{0, 1, 2, 3} << 0 << 0 << false;
}

// Runs the same set of taken channels against a form that adds a channel and one that edits an
// existing one. The first must leave a taken channel, the second must stay on it.
void TestAInSettings::channelAvailability()
{
    QFETCH(QList<int>, taken);
    QFETCH(int, selected);
    QFETCH(int, expected);
    QFETCH(bool, enabled);

    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(0, selected));
    QMap<int, bool> channels;
    for (int c = 0; c < 4; ++c)
        channels.insert(c, !taken.contains(c));
    form.setAvailableChannels(channels, false);
    QCOMPARE(form.isEnabled(), enabled);
    // Page 0 holds the controls; page 1 takes their place when no channel is free.
    QCOMPARE(child<QStackedWidget>(&form, "stackedWidget")->currentIndex(), enabled ? 0 : 1);
    if (enabled) {
        QCOMPARE(child<QComboBox>(&form, "cb_channelAI")->currentIndex(), expected);
        QCOMPARE(form.getSettings()->getChannelIndex(), expected);
    }
    // Also holds with every channel taken: the combo box's "no selection" value of -1 must not get
    // into the record, where it would serve as a channel index.
    QVERIFY(form.getSettings()->getChannelIndex() >= 0);

    // Edit mode keeps the channel and locks the choice.
    AInSettingWidget edit(4, mGlobals.analogIn());
    edit.setSettings(record(0, selected));
    edit.setAvailableChannels(channels, true);
    edit.setEditMode(true);
    QCOMPARE(child<QComboBox>(&edit, "cb_channelAI")->currentIndex(), selected);
    QVERIFY(!child<QComboBox>(&edit, "cb_channelAI")->isEnabled());
    // In edit mode the form stays usable even in the row where all channels are taken, since the
    // channel being edited counts as taken itself.
    QVERIFY(edit.isEnabled());
}

// Starts from a lock-in record on purpose: the reduction has to remove the pages and also bring a
// record already in a removed mode back to linear, with the rate unlocked.
void TestAInSettings::reducedToLinear()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(2));
    form.setForQXE();
    QCOMPARE(comboTexts(child<QComboBox>(&form, "cb_mode")), QStringList({"Linear"}));
    // Both accessors return null after the reduction, so code that reaches for these pages must
    // check them first. The update below has to work without them.
    QVERIFY(!form.interleavedPage());
    QVERIFY(!form.lockInPage());
    QCOMPARE(child<QStackedWidget>(&form, "sw_options")->count(), 1);
    const auto settings = qSharedPointerObjectCast<AInSettings>(form.getSettings());
    QCOMPARE(settings->getAcquisitionMode(), 0);
    QVERIFY(!form.isError());
    QVERIFY(child<QComboBox>(form.globalPage(), "cb_acquisitionRateAI")->isEnabled());
    form.updateSettingsFromView();
    QCOMPARE(settings->getAcquisitionMode(), 0);
}

// Runs the form in a real settings dialog and clicks OK. An accepted form closes the dialog
// without a message; a refused one raises exactly one message and leaves the dialog open.
void TestAInSettings::acceptInDialog(AbstractSettingsWidget* form, bool expectAccepted)
{
    ScriptedPrompt prompt;
    WidgetSettingsDialog dialog;
    dialog.setSettingWidget(form);
    // Has to be set up before exec(), which blocks here until the dialog closes.
    ModalAnswer clickOk(ModalAnswer::click(QStringLiteral("pb_ok")));
    // The timer is bound to the dialog, so if OK closes it sooner and it is destroyed, the timer
    // never fires. Without it, a refused form would keep exec() running forever.
    QTimer::singleShot(500, &dialog, &QDialog::reject); // refused: the dialog stays until cancelled
    const int result = dialog.exec();
    QCOMPARE(result == QDialog::Accepted, expectAccepted);
    QCOMPARE(prompt.count(QStringLiteral("message")), expectAccepted ? 0 : 1);
    if (!expectAccepted)
        QCOMPARE(prompt.asked().first().title, QStringLiteral("Can't add channel"));
    // A scroll area owns its widget and would delete it along with the dialog. The form lives on
    // the caller's stack, so it must be taken out before the dialog is destroyed.
    dialog.scrollArea()->takeWidget();
}

// A band-pass filter whose low cut-off lies above the high one puts the whole form in error, and
// the dialog must refuse it. Lowering 500 to 100, under the high limit of 400, clears the error
// without touching anything else.
void TestAInSettings::displayFilterErrorBlocksAcceptance()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setDisplayFilterEnabled(true);
    form.setSettings(record());
    FilterResponseTabWidget* filter = form.filterForm();
    QVERIFY(choose(child<QComboBox>(filter, "cb_type"), QStringLiteral("BandPass")));
    child<QCheckBox>(filter, "cb_applyFilter")->setChecked(true);
    typeInto(child<QAbstractSpinBox>(filter, "dsb_high"), QStringLiteral("400"));
    typeInto(child<QAbstractSpinBox>(filter, "dsb_low"), QStringLiteral("500"));
    QVERIFY(form.isError());
    acceptInDialog(&form, false);

    typeInto(child<QAbstractSpinBox>(filter, "dsb_low"), QStringLiteral("100"));
    QVERIFY(!form.isError());
    acceptInDialog(&form, true);
    form.updateSettingsFromView();
    const auto settings = qSharedPointerObjectCast<AInSettings>(form.getSettings());
    QCOMPARE(settings->getFilters().first().filterType, QStringLiteral("BandPass"));
    QCOMPARE(settings->getFilters().first().lowCutoff, 100.0);
    // The filter takes over the acquisition rate in hertz, here the one listed as 12.0 kSps. No
    // rate is chosen in this case.
    QCOMPARE(settings->getFilters().first().samplingRate, 12166.0);
    QVERIFY(settings->isValid());
}

// ---- lock-in pages ----------------------------------------------------------------------------

namespace
{
// Each carrier row has boxes with the same object names, so the search must start from the row;
// from the page it could return another row's box. A wrong name gives null.
QDoubleSpinBox* rowBox(LockInWidget* row, const char* name)
{
    return row->findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
}
} // namespace

// With no stored carrier the page still shows one row for each of the four outputs, unchecked and
// filled with its own default reference frequency.
void TestAInSettings::emptyLockInList()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(2));
    const QList<LockInWidget*> rows = form.lockInPage()->carrierPage()->rows();
    QCOMPARE(rows.size(), 4);
    const double expected[4] = {208.616, 572.205, 333.786, 470.877};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(!rows.at(i)->isEnabledChecked());
        QCOMPARE(rows.at(i)->getSettings()->getReferenceFrequency(), expected[i]);
        // The comparison of doubles is tight, so the box must keep all three decimals: rounding
        // 208.616 to 208.62 would fail.
        QCOMPARE(rowBox(rows.at(i), "dsb_freqRef")->value(), expected[i]);
        QCOMPARE(rows.at(i)->getSettings()->getCarrierChannel(), i);
        QCOMPARE(rows.at(i)->findChild<QLabel*>(QStringLiteral("lb_title"))->text(),
                 QStringLiteral("Analog Out #%1").arg(i + 1));
    }
    QVERIFY(child<QRadioButton>(form.lockInPage(), "rb_soft")->isChecked());
    QVERIFY(!child<QRadioButton>(form.lockInPage(), "rb_hard")->isEnabled());
}

// The stored entry is matched to a row by its carrier channel, not by its place in the list: the
// only entry has carrier 2 and so fills the third row. Its master, 1, is the record's own channel,
// which is what makes the row editable.
void TestAInSettings::storedLockInShown()
{
    auto settings = record(2, 1);
    auto lockin = QSharedPointer<LockinSettings>::create();
    lockin->setCarrierChannel(2);
    lockin->setMasterChannel(1);
    lockin->setReferenceFrequency(500.678);
    lockin->setMaximumVoltage(2.0);
    lockin->setMinimumVoltage(0.5);
    settings->setLockinSettings({lockin});
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(settings);
    const QList<LockInWidget*> rows = form.lockInPage()->carrierPage()->rows();
    QVERIFY(rows.at(2)->isEnabledChecked());
    QCOMPARE(rowBox(rows.at(2), "dsb_maxVolt")->value(), 2.0);
    QCOMPARE(rowBox(rows.at(2), "dsb_minVolt")->value(), 0.5);
    QVERIFY(rowBox(rows.at(2), "dsb_maxVolt")->isEnabled()); // this channel's own
    for (int i : {0, 1, 3}) {
        QVERIFY(!rows.at(i)->isEnabledChecked());
        // A master of -1 marks a carrier that no input uses.
        QCOMPARE(rows.at(i)->getSettings()->getMasterChannel(), -1);
    }
}

// Only checked rows are written to the list, in row order. Rows 0 and 3 are checked, so the list
// has two entries and its second one is carrier 3.
void TestAInSettings::checkedRowsBecomeTheList()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(0, 0));
    QVERIFY(choose(child<QComboBox>(&form, "cb_channelAI"), QStringLiteral("Analog In. | Ch.3")));
    QVERIFY(choose(child<QComboBox>(&form, "cb_mode"), QStringLiteral("Lock-In")));
    const QList<LockInWidget*> rows = form.lockInPage()->carrierPage()->rows();
    rows.at(0)->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
    rows.at(3)->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
    typeInto(rowBox(rows.at(3), "dsb_maxVolt"), QStringLiteral("3"));
    typeInto(child<QAbstractSpinBox>(form.lockInPage()->filterPage(), "dsb_cutoffFreq"), QStringLiteral("20"));
    QVERIFY(!form.isError());
    form.updateSettingsFromView();

    const auto settings = qSharedPointerObjectCast<AInSettings>(form.getSettings());
    const QList<QSharedPointer<LockinSettings>> list = settings->getLockinSettings();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0)->getCarrierChannel(), 0);
    QCOMPARE(list.at(1)->getCarrierChannel(), 3);
    QCOMPARE(list.at(1)->getMaximumVoltage(), 3.0);
    // The master is the channel now selected, Ch.3 with index 2, and not channel 0 from the record
    // the form was opened with.
    QCOMPARE(list.at(0)->getMasterChannel(), 2);
    QCOMPARE(list.at(1)->getMasterChannel(), 2);
    QCOMPARE(settings->getCutoffFrequency(), 20.0);
    QCOMPARE(settings->getAcquisitionMode(), 2);
    QCOMPARE(settings->getChannelIndex(), 2);
    // Entering lock-in mode locked the rate, and the same update writes it to the console-wide
    // record.
    QCOMPARE(mGlobals.analogIn()->getAcquisitionRate(), quint16(12166));
}

// The map is keyed by carrier. Carrier 1 belongs to input 3 while this form edits input 0, so the
// row shows the other input's values but doesn't let them be changed.
void TestAInSettings::otherChannelsLockInDisabled()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(2, 0));
    auto used = QSharedPointer<LockinSettings>::create();
    used->setCarrierChannel(1);
    used->setMasterChannel(3);
    used->setReferenceFrequency(250.3);
    used->setMaximumVoltage(4.0);
    form.setUsedLockins({{1, used}});
    LockInWidget* row = form.lockInPage()->carrierPage()->rows().at(1);
    QCOMPARE(rowBox(row, "dsb_maxVolt")->value(), 4.0);
    QVERIFY(!rowBox(row, "dsb_maxVolt")->isEnabled());
    QVERIFY(!rowBox(row, "dsb_freqRef")->isEnabled());
    // Even checked, another input's carrier cannot be changed here.
    row->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
    QVERIFY(!rowBox(row, "dsb_maxVolt")->isEnabled());
    // Checking the row must not take the carrier over: its master stays 3.
    QCOMPARE(row->getSettings()->getMasterChannel(), 3);
}

// A carrier whose maximum is not above its minimum must not reach the box.
void TestAInSettings::invertedCarrierRefused()
{
    // The error is raised by the row, passed up through the lock-in page to the form, and finally
    // blocks the dialog. Each level is checked in turn.
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(2, 0));
    LockInWidget* row = form.lockInPage()->carrierPage()->rows().at(1);
    row->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
    typeInto(rowBox(row, "dsb_minVolt"), QStringLiteral("0.5"));
    typeInto(rowBox(row, "dsb_maxVolt"), QStringLiteral("0.4"));
    QVERIFY(form.lockInPage()->isError());
    QVERIFY(form.isError());
    acceptInDialog(&form, false);

    // Unchecked, the inverted row is not used and no longer counts.
    row->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
    QVERIFY(!form.isError());
    row->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
    // Unchecking kept the values 0.5 and 0.4, so checking the row again brings the error back
    // until the maximum is raised to 1.5.
    QVERIFY(form.isError());
    typeInto(rowBox(row, "dsb_maxVolt"), QStringLiteral("1.5"));
    QVERIFY(!form.isError());
    acceptInDialog(&form, true);

    // Outside lock-in mode the carriers do not matter.
    typeInto(rowBox(row, "dsb_maxVolt"), QStringLiteral("0.1"));
    QVERIFY(form.isError());
    QVERIFY(choose(child<QComboBox>(&form, "cb_mode"), QStringLiteral("Linear")));
    QVERIFY(!form.isError());
}

// Checks the plotted low-pass response of the lock-in filter: number of points, level at chosen
// frequencies, axis range and colour.
void TestAInSettings::filterResponse()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(2));
    AInLockInFilterSettingWidget* filter = form.lockInPage()->filterPage();
    ChannelPlot* plot = filter->responsePlot();
    // A range set before the computation does not survive it.
    if (plot->axisRectCount() > 0)
        plot->axisRect(0)->axis(QCPAxis::atBottom)->setRange(3, 40);
    // The box already opens at 12, so typing 12 alone would change nothing. Going through 11 makes
    // the second entry a real change that has to be computed.
    typeInto(child<QAbstractSpinBox>(filter, "dsb_cutoffFreq"), QStringLiteral("11"));
    typeInto(child<QAbstractSpinBox>(filter, "dsb_cutoffFreq"), QStringLiteral("12"));
    QCOMPARE(filter->getCutoff(), 12.0);
    QCOMPARE(filter->kernel().size(), 1001);

    // QCustomPlot returns null for a graph that doesn't exist, so this check protects the access
    // below.
    QVERIFY(plot->graphCount() >= 1);
    QSharedPointer<QCPGraphDataContainer> data = plot->graph(0)->data();
    // One point per hertz below half the sampling rate: 12166 / 2 = 6083 points, with keys 0 to
    // 6082. An index into the data is therefore also its frequency in hertz.
    QCOMPARE(data->size(), 6083);
    QCOMPARE(data->at(0)->key, 0.0);
    QCOMPARE(data->at(6082)->key, 6082.0);
    // A gain of exactly one at zero frequency is 0 dB, so the filter must leave a constant signal
    // unscaled.
    QVERIFY(std::abs(data->at(0)->value) < 1e-9);
    // About -6 dB near the cut-off: -4.5 dB at 12 Hz, crossing -6 dB a few hertz above it.
    QVERIFY2(data->at(12)->value < -4 && data->at(12)->value > -7.5, qPrintable(QString::number(data->at(12)->value)));
    int crossing = 0;
    // The bound stops the search at the last point, so a curve that never falls to -6 dB fails the
    // check below instead of reading past the data.
    while (crossing < 6082 && data->at(crossing)->value > -6.0)
        ++crossing;
    QVERIFY2(crossing >= 12 && crossing <= 16, qPrintable(QString::number(crossing)));
    QVERIFY(data->at(40)->value < -40);
    const QCPRange x = plot->axisRect(0)->axis(QCPAxis::atBottom)->range();
    // The axis starts at 1 although the data starts at 0. The range 3 to 40 set earlier must have
    // been replaced.
    QCOMPARE(x.lower, 1.0);
    QCOMPARE(x.upper, 6082.0);
    QCOMPARE(plot->graph(0)->pen().color(), QColor(QStringLiteral("#3d8ec9")));
}

// The plot is recomputed only while the form is in lock-in mode. In the other modes a new cut-off
// is accepted, but the curve stays as it was.
void TestAInSettings::filterOutsideLockInMode()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(2));
    AInLockInFilterSettingWidget* filter = form.lockInPage()->filterPage();
    typeInto(child<QAbstractSpinBox>(filter, "dsb_cutoffFreq"), QStringLiteral("30"));
    // Level at 30 Hz with the cut-off also at 30 Hz. The exact value doesn't matter; it serves to
    // notice whether the curve is redrawn.
    const double before = filter->responsePlot()->graph(0)->data()->at(30)->value;

    for (const QString& mode : {QStringLiteral("Linear"), QStringLiteral("Interleaved")}) {
        QVERIFY(choose(child<QComboBox>(&form, "cb_mode"), mode));
        typeInto(child<QAbstractSpinBox>(filter, "dsb_cutoffFreq"), QStringLiteral("5"));
        QCOMPARE(filter->getCutoff(), 5.0);
        QCOMPARE(filter->responsePlot()->graph(0)->data()->at(30)->value, before);
    }
    // Back in lock-in mode the plot follows the cut-off shown.
    QVERIFY(choose(child<QComboBox>(&form, "cb_mode"), QStringLiteral("Lock-In")));
    // With the cut-off now at 5 Hz, 30 Hz lies six times above it, so the level must have dropped
    // by more than 10 dB. No new typing is needed: the mode change alone triggers the computation.
    QVERIFY(filter->responsePlot()->graph(0)->data()->at(30)->value < before - 10);

    // A filter page outside any analog-input form never plots.
    AInLockInFilterSettingWidget alone(4);
    alone.setSettings(record(2));
    QCOMPARE(alone.responsePlot()->graphCount(), 0);
}

// Checks the limits of the cut-off box for typed values and for values set from code.
void TestAInSettings::cutoffRange()
{
    AInSettingWidget form(4, mGlobals.analogIn());
    form.setSettings(record(2));
    auto* cutoff = child<QDoubleSpinBox>(form.lockInPage()->filterPage(), "dsb_cutoffFreq");
    QCOMPARE(cutoff->decimals(), 1);
    QCOMPARE(cutoff->suffix(), QStringLiteral(" Hz."));
    QCOMPARE(cutoff->minimum(), 0.1);
    QCOMPARE(cutoff->maximum(), 760.0);
    QCOMPARE(cutoff->value(), 12.0);
    typeInto(cutoff, QStringLiteral("900"));
    // Only the bound is checked, because a spin box may refuse a keystroke that leads out of range
    // instead of moving to the maximum; the result need not be 760.
    QVERIFY(cutoff->value() <= 760.0);
    // One decimal turns 0.01 into 0.0, which is then raised to the minimum of 0.1.
    cutoff->setValue(0.01);
    QCOMPARE(cutoff->value(), 0.1);
}

// Widgets need a QApplication, which this macro creates before running the cases. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestAInSettings)
#include "test_ainsettings.moc"
