/*
 * Tests the HDMI channel form with its linear, interleaved and lock-in pages and its global
 * options, alone and inside the settings dialog. Records are loaded into a form, combo boxes are
 * changed as a user would, and the values are read back from the form's own record. Channel values
 * live in a copy of the caller's record, while rate and trigger live in the shared record of
 * mGlobals, which changes when the form is applied. Because a modal dialog blocks its caller,
 * edits made inside one are queued before it is opened.
 */
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest>

#include "consolewidgets/AInLinearSettingWidget.h"
#include "consolewidgets/HdmiGlobalSettingWidget.h"
#include "consolewidgets/HdmiInterleavedSettingWidget.h"
#include "consolewidgets/HdmiLockInCarrierSettingWidget.h"
#include "consolewidgets/HdmiLockInFilterSettingWidget.h"
#include "consolewidgets/HdmiLockInSettingWidget.h"
#include "consolewidgets/HdmiSettingWidget.h"
#include "widgets/WidgetSettingsDialog.h"
#include "plots/ChannelPlot.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/HdmiSettings.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"
#include "signals/ConsoleGlobalSettings.h"

namespace {

// Reads the enabled state from the item model, since a combo box has no such query per entry.
// Another kind of model or a missing row also gives false, so a false result does not by itself
// prove a greyed entry.
bool itemEnabled(QComboBox* box, int row)
{
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    return model && model->item(row) && model->item(row)->isEnabled();
}

// Picks a combo entry by its text, as a user does from the list.
void choose(QComboBox* box, const QString& text)
{
    // Matching on a part of the text is needed because some entries carry leading blanks or a
    // prefix: "Ch.3" finds "Digital I/O | Ch.3". The first match wins, so the text must be
    // specific enough. A failed check leaves this helper but not its caller.
    const int row = box->findText(text, Qt::MatchContains);
    QVERIFY2(row >= 0, qPrintable(text));
    box->setCurrentIndex(row);
}

} // namespace

class TestHdmiForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void channelForm();
    void modePages_data();
    void modePages();
    void interleavedGreying_data();
    void interleavedGreying();
    void preconfiguration_data();
    void preconfiguration();
    void unknownStoredValuesSaveZero();
    void globalOptions();
    void roundTripThroughDialog();
    void cancelledDialogWritesNothing();
    void editModeDisablesChannel();
    void carrierFollowsChannelForm();

private:
    // The acquisition records of the console each case builds its forms for (new in every case).
    ConsoleGlobalSettings mGlobals;
};

// Qt Test runs this before each test function and each data row, so no case sees a rate or trigger
// applied by an earlier one.
void TestHdmiForms::init()
{
    mGlobals = ConsoleGlobalSettings();
    auto global = mGlobals.hdmi();
    // Several expectations rest on this rate: the lock-in response is expected to have 12166 / 2 =
    // 6083 points, and a cancelled dialog must leave 12166 in place.
    global->setAcquisitionRate(12166);
    global->setTriggerMode(nsConsoleDevices::NormalTrigger);
    global->setTriggerSource(nsConsoleDevices::ManualTrigger);
}

void TestHdmiForms::cleanupTestCase()
{
    init();
}

void TestHdmiForms::channelForm()
{
    HdmiSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(QSharedPointer<HdmiSettings>::create());
    auto* channel = child<QComboBox>(&form, "cb_channelAI");
    auto* mode = child<QComboBox>(&form, "cb_typeAI");
    QCOMPARE(channel->count(), 2);
    QCOMPARE(channel->itemText(0), QStringLiteral("HDMI/Intan."));
    QCOMPARE(mode->count(), 3);
    QCOMPARE(mode->itemText(2), QStringLiteral("Lock-In"));
    auto* pages = child<QStackedWidget>(&form, "sw_options");
    QCOMPARE(pages->count(), 3);
    // The page order has to match the order of the mode entries, because the stored mode number is
    // used as the page index.
    QCOMPARE(pages->widget(0), form.linearPage());
    QCOMPARE(pages->widget(1), form.interleavedPage());
    QCOMPARE(pages->widget(2), form.lockInPage());
    // The global options box sits in the channel form, beside the channel options.
    QGroupBox* global = form.globalForm()->getGlobalOptionsBox();
    QVERIFY(form.isAncestorOf(global));
    QCOMPARE(global->title(), QStringLiteral("Global Options"));
    QVERIFY(!form.isError());
}

void TestHdmiForms::modePages_data()
{
    QTest::addColumn<int>("storedMode");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("page");
    QTest::newRow("linear to interleaved") << 0 << QStringLiteral("Interleaved") << 1;
    QTest::newRow("linear to lock-in") << 0 << QStringLiteral("Lock-In") << 2;
    QTest::newRow("lock-in to linear") << 2 << QStringLiteral("Linear") << 0;
}

void TestHdmiForms::modePages()
{
    QFETCH(int, storedMode);
    QFETCH(QString, chosen);
    QFETCH(int, page);

    auto record = QSharedPointer<HdmiSettings>::create();
    record->setAcquisitionMode(storedMode);
    HdmiSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(record);
    auto* pages = child<QStackedWidget>(&form, "sw_options");
    // Loading alone must already turn to the stored mode's page; the choice that follows then
    // checks the change made by the user.
    QCOMPARE(pages->currentIndex(), storedMode);
    choose(child<QComboBox>(&form, "cb_typeAI"), chosen);
    QCOMPARE(pages->currentIndex(), page);
}

void TestHdmiForms::interleavedGreying_data()
{
    QTest::addColumn<int>("channel1Row");
    QTest::addColumn<int>("channel2Stored");
    QTest::newRow("Ch.3 as channel #1") << 2 << 1;
    // Both channels end up on Ch.3 here, which shows that greying an entry does not move a box
    // already standing on it.
    QTest::newRow("Ch.3 as channel #1, channel #2 on Ch.3") << 2 << 2;
    QTest::newRow("Ch.4 as channel #1") << 3 << 0;
}

void TestHdmiForms::interleavedGreying()
{
    QFETCH(int, channel1Row);
    QFETCH(int, channel2Stored);

    auto record = QSharedPointer<HdmiSettings>::create();
    record->setInterleavedChannel2(channel2Stored);
    HdmiInterleavedSettingWidget page(2);
    page.setSettings(record);
    auto* first = child<QComboBox>(&page, "cb_channelSeq1");
    auto* second = child<QComboBox>(&page, "cb_channelSeq2");
    QCOMPARE(first->itemText(2), QStringLiteral("Digital I/O | Ch.3"));
    // Loading greys nothing, whatever the record holds; the lists react to a change of the other
    // box.
    for (int row = 0; row < 4; ++row)
        QVERIFY(itemEnabled(second, row));

    first->setCurrentIndex(channel1Row);
    for (int row = 0; row < 4; ++row)
        QCOMPARE(itemEnabled(second, row), row != channel1Row);
    // The second box keeps its stored choice even when that entry has just been greyed, as in the
    // row with 2 and 2.
    QCOMPARE(second->currentIndex(), channel2Stored);

    // The other way round.
    const int secondRow = channel2Stored == 0 ? 1 : 0;
    // Picks a row other than the stored one, since setting the current index again emits no change
    // and would grey nothing. A stored 0 leads to row 1, a stored 1 or 2 to row 0, and neither is
    // the row greyed by channel #1.
    second->setCurrentIndex(secondRow);
    for (int row = 0; row < 4; ++row)
        QCOMPARE(itemEnabled(first, row), row != secondRow);
}

void TestHdmiForms::preconfiguration_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("buttonEnabled");
    // The number is the entry's stored data, not its row: 4 stands for 100Hz and 0 for Custom.
    QTest::newRow("100Hz to Custom") << 4 << QStringLiteral("Custom") << true;
    QTest::newRow("Custom to 50Hz") << 0 << QStringLiteral("50Hz") << false;
    QTest::newRow("100Hz to 500Hz") << 4 << QStringLiteral("500Hz") << false;
}

// The button follows a change of the preset, not the loaded value. In the row starting from Custom
// it is disabled after loading too, and picking Custom after 100Hz is what enables it.
void TestHdmiForms::preconfiguration()
{
    QFETCH(int, stored);
    QFETCH(QString, chosen);
    QFETCH(bool, buttonEnabled);

    auto record = QSharedPointer<HdmiSettings>::create();
    record->setInterleavedPreconfiguration(stored);
    HdmiInterleavedSettingWidget page(2);
    page.setSettings(record);
    auto* button = child<QPushButton>(&page, "pb_configSeqAI");
    auto* preset = child<QComboBox>(&page, "cb_preConfig");
    QVERIFY(!button->isEnabled()); // whatever is stored
    QCOMPARE(preset->currentData().toInt(), stored);
    QVERIFY(preset->currentText().startsWith(QStringLiteral("  ")));
    choose(preset, chosen);
    QCOMPARE(button->isEnabled(), buttonEnabled);
}

void TestHdmiForms::unknownStoredValuesSaveZero()
{
    auto record = QSharedPointer<HdmiSettings>::create();
    // Neither 7 nor 9 belongs to an entry. The box is left without a selection (-1), and saving
    // turns that into 0, while channel #2, left at its default, is saved as 1.
    record->setInterleavedChannel1(7);
    record->setInterleavedPreconfiguration(9);
    HdmiInterleavedSettingWidget page(2);
    page.setSettings(record);
    QCOMPARE(child<QComboBox>(&page, "cb_channelSeq1")->currentIndex(), -1);
    page.updateSettingsFromView();
    QCOMPARE(page.getHdmiSettings()->getInterleavedChannel1(), 0);
    QCOMPARE(page.getHdmiSettings()->getInterleavedPreconfiguration(), 0);
    QCOMPARE(page.getHdmiSettings()->getInterleavedChannel2(), 1);
    // The caller's record is not touched.
    QCOMPARE(record->getInterleavedChannel1(), 7);
}

void TestHdmiForms::globalOptions()
{
    // Replaces the rate from init before the form is built, so the form must show a value
    // different from the usual one.
    mGlobals.hdmi()->setAcquisitionRate(6041);
    HdmiGlobalSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(QSharedPointer<HdmiSettings>::create());
    auto* rate = child<QComboBox>(&form, "cb_acquisitionRateAI");
    QCOMPARE(rate->count(), 5);
    QCOMPARE(rate->itemText(0), QStringLiteral("0.3 kSps *C"));
    // The entry text is rounded and the exact rate sits in the item data: "1.0 kSps *C" stands for
    // 1008 and "2.5 kSps *C" for 2534.
    QCOMPARE(rate->currentData().toInt(), 6041);
    auto* source = child<QComboBox>(&form, "cb_trigSourceAI");
    QCOMPARE(source->count(), 5);
    QCOMPARE(source->itemText(0), QStringLiteral("Manual"));
    QCOMPARE(source->itemText(4), QStringLiteral("Digital I/O | Ch.4"));
    QCOMPARE(child<QComboBox>(&form, "cb_trigModeAI")->currentText(), QStringLiteral("Triggered (Normal)"));

    choose(rate, QStringLiteral("1.0 kSps *C"));
    choose(source, QStringLiteral("Ch.2"));
    // Choices wait in the boxes. The shared record keeps 6041 until updateSettingsFromView writes
    // them, which is what lets Cancel leave it unchanged.
    QCOMPARE(mGlobals.hdmi()->getAcquisitionRate(), quint16(6041));
    form.updateSettingsFromView();
    QCOMPARE(mGlobals.hdmi()->getAcquisitionRate(), quint16(1008));
    // Trigger sources count from 1 with Manual at 0, so Ch.2 is stored as 2.
    QCOMPARE(int(mGlobals.hdmi()->getTriggerSource()), 2);
}

void TestHdmiForms::roundTripThroughDialog()
{
    ScriptedPrompt prompt;
    auto record = QSharedPointer<HdmiSettings>::create();
    record->setChannelIndex(1);

    auto* form = new HdmiSettingWidget(2, mGlobals.hdmi());
    form->setSettings(record);
    WidgetSettingsDialog dialog;
    dialog.setSettingWidget(form);

    // exec() does not return until the dialog closes, so the edits are queued first and run inside
    // its event loop. With the dialog as context object the call is dropped if the dialog is gone.
    QTimer::singleShot(0, &dialog, [&] {
        choose(child<QComboBox>(form, "cb_typeAI"), QStringLiteral("Interleaved"));
        choose(child<QComboBox>(form, "cb_channelSeq1"), QStringLiteral("Ch.3"));
        choose(child<QComboBox>(form, "cb_channelSeq2"), QStringLiteral("Ch.4"));
        choose(child<QComboBox>(form, "cb_preConfig"), QStringLiteral("Custom"));
        child<QDoubleSpinBox>(form, "dsb_cutoffFreq")->setValue(30.5);
        choose(child<QComboBox>(form, "cb_acquisitionRateAI"), QStringLiteral("2.5 kSps *C"));
        // Nothing reaches the shared record before OK.
        QCOMPARE(mGlobals.hdmi()->getAcquisitionRate(), quint16(12166));
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    // Writes the boxes into the form's own record before it is read back, so the checks below see
    // the final state of the view.
    form->updateSettingsFromView();
    const QSharedPointer<SignalSettings> edited = form->getSettings();
    auto* hdmi = qobject_cast<HdmiSettings*>(edited.data());
    QVERIFY(hdmi);
    // The console copies edited records by their class: the copy keeps every value.
    const HdmiSettings copy(*hdmi);
    // Runs the same checks on the edited record and on its copy, so a value forgotten by the copy
    // constructor shows up. The cast gives both list elements one type, without which the loop's
    // list could not be deduced.
    for (const HdmiSettings* r : {static_cast<const HdmiSettings*>(hdmi), &copy}) {
        QCOMPARE(r->getChannelIndex(), 1);
        QCOMPARE(r->getAcquisitionMode(), 1);
        // Channel numbers are stored from zero, so Ch.3 becomes 2 and Ch.4 becomes 3, unlike the
        // trigger sources, where Ch.2 is 2.
        QCOMPARE(r->getInterleavedChannel1(), 2);
        QCOMPARE(r->getInterleavedChannel2(), 3);
        QCOMPARE(r->getInterleavedPreconfiguration(), 0);
        QCOMPARE(r->getCutoffFrequency(), 30.5);
        QVERIFY(r->isValid());
        QCOMPARE(r->objectName(), QStringLiteral("HDMI/Intan."));
        QCOMPARE(int(r->getDeviceIdentifier()), int(nsConsoleDevices::Hdmi));
    }
    QCOMPARE(mGlobals.hdmi()->getAcquisitionRate(), quint16(2534));
    QCOMPARE(int(mGlobals.hdmi()->getTriggerSource()), 0);
    // The lock-in page redrew before the new rate was stored: still the 12166 response.
    QCOMPARE(form->lockInPage()->filterForm()->responsePlot()->graph(0)->data()->size(), 6083);
    // The caller's record is untouched.
    QCOMPARE(record->getAcquisitionMode(), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

void TestHdmiForms::cancelledDialogWritesNothing()
{
    auto* form = new HdmiSettingWidget(2, mGlobals.hdmi());
    form->setSettings(QSharedPointer<HdmiSettings>::create());
    WidgetSettingsDialog dialog;
    dialog.setSettingWidget(form);
    QTimer::singleShot(0, &dialog, [&] {
        // Makes the same rate change as the accepted dialog, so the button pressed is what decides
        // whether 2534 reaches the shared record.
        choose(child<QComboBox>(form, "cb_acquisitionRateAI"), QStringLiteral("2.5 kSps *C"));
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(mGlobals.hdmi()->getAcquisitionRate(), quint16(12166));
}

// In edit mode the channel of the record is fixed; leaving the mode must give the choice back, so
// both directions are checked.
void TestHdmiForms::editModeDisablesChannel()
{
    HdmiSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(QSharedPointer<HdmiSettings>::create());
    auto* channel = child<QComboBox>(&form, "cb_channelAI");
    QVERIFY(channel->isEnabled());
    form.setEditMode(true);
    QVERIFY(!channel->isEnabled());
    form.setEditMode(false);
    QVERIFY(channel->isEnabled());
}

void TestHdmiForms::carrierFollowsChannelForm()
{
    HdmiSettingWidget form(2, mGlobals.hdmi());
    // Connected before the record is loaded, because a signal sent during loading would otherwise
    // be missed and the zero count would prove nothing.
    QSignalSpy spy(&form, &HdmiSettingWidget::channelIndexChanged);
    form.setSettings(QSharedPointer<HdmiSettings>::create());
    QCOMPARE(spy.count(), 0); // loading emits nothing
    HdmiLockInCarrierSettingWidget* carrier = form.lockInPage()->carrierForm();
    QVERIFY(carrier);
    // The carrier form listens to the channel form's choice.
    QVERIFY(QObject::disconnect(&form, SIGNAL(channelIndexChanged(int)), carrier, SLOT(onChannelIndexChanged(int))));
    // The disconnect above succeeds only if the form had made this connection, which is the actual
    // check. It is joined again so that the channel change below runs with the form wired as it
    // was built.
    QObject::connect(&form, SIGNAL(channelIndexChanged(int)), carrier, SLOT(onChannelIndexChanged(int)));
    child<QComboBox>(&form, "cb_channelAI")->setCurrentIndex(1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    // The lock-in page drew its response while being built.
    QCOMPARE(form.lockInPage()->filterForm()->responsePlot()->graph(0)->data()->size(), 6083);
}

QTEST_MAIN(TestHdmiForms)
#include "test_hdmiforms.moc"
