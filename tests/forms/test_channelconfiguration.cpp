/*
 * Exercises the channel configuration dialog with real device objects and the pages those devices
 * create. init() makes new devices for each test; a test puts channels in use through
 * onNewSettingsReceived(), builds the dialog with makeDialog(), selects a device, edits its page
 * and clicks "Add" or "OK". The outcome is read from the dialog's sendApplySettings signal and
 * from ScriptedPrompt, which records and answers the message boxes. Devices filled after the
 * dialog exists need onUpdateConfigReceived() before its pages follow. Some tests work without the
 * dialog, on the functions that build reference and carrier outputs or on the devices' own pages.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/OutputDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AInLockInCarrierSettingWidget.h"
#include "consolewidgets/AInLockInSettingWidget.h"
#include "consolewidgets/AInSettingWidget.h"
#include "consolewidgets/AOutSettingWidget.h"
#include "consolewidgets/ChannelConfigurationView.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "consolewidgets/DigitalIOSettingWidget.h"
#include "consolewidgets/FilterResponseTabWidget.h"
#include "consolewidgets/LockInWidget.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/LockinSettings.h"
#include "signals/ReferenceOutputs.h"
#include "signals/SquareSignalWidget.h"
#include "signals/TTLSettings.h"
#include "tests/consolewidgets/DockTestUtils.h"
#include "tests/forms/FormTestUtils.h"
#include "tests/support/ScriptedPrompt.h"

using namespace FormTest;

// The channel configuration dialog and the pages the devices give it, as the console uses them.
class TestChannelConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Counterpart of initTestCase(): leaves no page factory installed once the last test has run.
    void cleanupTestCase() { ConsoleSettingWidgetFactory::install(nullptr); }
    void init();
    void cleanup();

    void referenceOutputs_data();
    void referenceOutputs();
    void lockInCarrier();

    void devicePages();
    void editPageOutsideTheDevice_data();
    void editPageOutsideTheDevice();
    void analogInPageOffersFreeCarriers();

    void fillingTwice();
    void openingShowsTheFirstPage();
    void emptyDeviceList();
    void closingReleasesTheStartPage();
    void switchingKeepsTypedValues();
    void pageInError();
    void joiningNames_data();
    void joiningNames();
    void conflictingOutputs();
    void sameOutputNoWarning();
    void interleavedReferences_data();
    void interleavedReferences();
    void otherPagesSkipChecks();
    void emittedRecordIsACopy();
    void availabilityUpdates();

private:
    ChannelConfigurationView* makeDialog();
    void selectDevice(ChannelConfigurationView* dialog, const QString& name);
    // The dialog shown on the device's page with the mode chosen, as a user gets there; null
    // when the page is not of that kind or lacks the mode.
    template <class Page>
    Page* openPage(ChannelConfigurationView* dialog, const QString& device, const QString& mode)
    {
        // Shown first, because the dialog has no current page until it is opened or a device is
        // selected, and the pages are used as visible widgets.
        dialog->show();
        selectDevice(dialog, device);
        auto* page = qobject_cast<Page*>(dialog->currentPage());
        // The page is tested first, so the combo box is never looked up on a null pointer when the
        // cast fails.
        return page && choose(child<QComboBox>(page, "cb_mode"), mode) ? page : nullptr;
    }
    static QSharedPointer<AOutSettings> validOutput(int channel);

    // These typed pointers and mDevices refer to the same objects: tests fill a device through the
    // typed pointer, while the dialog receives the list.
    QSharedPointer<DigitalIODevice> mDigital;
    QSharedPointer<AnalogOutDevice> mAnalogOut;
    QSharedPointer<AnalogInDevice> mAnalogIn;
    QSharedPointer<HDMIDevice> mHdmi;
    // The order matters: editPageOutsideTheDevice() picks devices by position, and fillingTwice()
    // expects the dialog's list to follow it.
    QList<QSharedPointer<AbstractConsoleDevice>> mDevices;
    // Replaced for each test, so the message counts start from zero.
    QScopedPointer<ScriptedPrompt> mPrompt;
    // Owns the dialog last made by makeDialog().
    QScopedPointer<ChannelConfigurationView> mDialog;
};

void TestChannelConfiguration::initTestCase()
{
    // The devices get their pages from the installed factory, so it must be in place before a test
    // asks for one.
    ConsoleSettingPageFactory::installForProgram();
    // The signal spies hold shared pointers to records in QVariants, which requires these types to
    // be registered.
    registerConsoleDeviceMetaTypes();
}

void TestChannelConfiguration::init()
{
    mDigital = QSharedPointer<DigitalIODevice>::create(4);
    mAnalogOut = QSharedPointer<AnalogOutDevice>::create(4);
    mAnalogIn = QSharedPointer<AnalogInDevice>::create(4);
    mHdmi = QSharedPointer<HDMIDevice>::create(2);
    // HDMI is included on purpose, although the dialog does not list it; fillingTwice() checks
    // that it is left out.
    mDevices = {mDigital, mAnalogOut, mAnalogIn, mHdmi};
    mPrompt.reset(new ScriptedPrompt);
}

void TestChannelConfiguration::cleanup()
{
    // The dialog goes first, while the devices it was given still exist. Clearing mDevices alone
    // would not free them, as the typed pointers hold references too. The prompt goes last and so
    // outlives the dialog.
    mDialog.reset();
    mDevices.clear();
    mDigital.reset();
    mAnalogOut.reset();
    mAnalogIn.reset();
    mHdmi.reset();
    mPrompt.reset();
}

// Builds the dialog from the devices as they stand now, so channels already in use have to be
// reported to them beforehand. The result stays owned by mDialog: a second call deletes the
// earlier dialog and leaves old pointers to it dangling.
ChannelConfigurationView* TestChannelConfiguration::makeDialog()
{
    mDialog.reset(new ChannelConfigurationView);
    mDialog->setConsoleDevices(mDevices, {{0, true}, {1, true}, {2, true}, {3, true}});
    return mDialog.data();
}

// Selects a device by its exact name, as a click in the list would. If the name is not found
// exactly once, the comparison marks the test as failed but returns from this helper only, so the
// caller carries on.
void TestChannelConfiguration::selectDevice(ChannelConfigurationView* dialog, const QString& name)
{
    auto* list = child<QListWidget>(dialog, "lw_content");
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.first());
}

// Makes a continuous-wave output that counts as already running on the given zero-based channel.
// It differs from a lock-in carrier, so a new input that needs the same output runs into a
// conflict.
QSharedPointer<AOutSettings> TestChannelConfiguration::validOutput(int channel)
{
    auto output = QSharedPointer<AOutSettings>::create();
    output->setChannelIndex(channel);
    output->resetToContinuousWave();
    output->setIsValid(true);
    output->setNeedToAddView(false);
    return output;
}

// ---- reference outputs --------------------------------------------------------------------------

void TestChannelConfiguration::referenceOutputs_data()
{
    // "code" is the number handed to the reference builders. "secondDelay" is the start of the
    // second output; the first one starts at 1 ms in all rows.
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("timeOn");
    QTest::addColumn<double>("secondDelay");
    // The two outputs take turns within one period. At 100 Hz the period is 10 ms: the first is on
    // from 1 to 4 ms, the second from 6 to 9 ms, half a period later.
    QTest::newRow("100 Hz") << 4 << 100.0 << 3.0 << 6.0;
    // With a period of 2 ms, half a period is 1 ms, so the second output starts at 1 + 1 = 2 ms
    // and the on-times of 0.6 ms don't meet.
    QTest::newRow("500 Hz") << 6 << 500.0 << 0.6 << 2.0;
    // A period of 100 ms puts the second start at 1 + 50 = 51 ms, well after the first output ends
    // at 31 ms.
    QTest::newRow("10 Hz") << 1 << 10.0 << 30.0 << 51.0;
}

void TestChannelConfiguration::referenceOutputs()
{
    QFETCH(int, code);
    QFETCH(double, frequency);
    QFETCH(double, timeOn);
    QFETCH(double, secondDelay);

    const QList<QSharedPointer<SignalSettings>> analog = createInterleavedAnalogOutReferences(code);
    // The digital builder takes its two lines as zero-based arguments; the analog one takes none,
    // since its outputs are fixed.
    const QList<QSharedPointer<SignalSettings>> digital = createInterleavedDigitalReferences(code, 1, 3);
    // Both kinds must agree in all timing and trigger fields, so they share one set of checks;
    // device and channel are compared after the loop.
    for (const auto& pair : {analog, digital}) {
        QCOMPARE(pair.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The lists hold the base type. The cast to OutputSettings reaches the fields shared
            // by analog and digital outputs.
            const auto* output = qobject_cast<OutputSettings*>(pair.at(i).data());
            QVERIFY(output);
            QCOMPARE(output->getModeName(), QStringLiteral("Square"));
            QCOMPARE(int(output->getMode()), 2);
            QCOMPARE(output->getFrequencyInHz(), frequency);
            // Compared with a tolerance, because values such as 0.6 have no exact binary form and
            // may differ in the last digits when calculated.
            QVERIFY(qAbs(output->getTimeOnInMs() - timeOn) < 1e-9);
            QCOMPARE(output->getStartingDelayInMs(), i == 0 ? 1.0 : secondDelay);
            QCOMPARE(int(output->getTriggerMode()), 1);
            // The output page shows source 9 as "Manual"; a reference has the same number but
            // names its source "Analog In.", so the text has to be checked as well.
            QCOMPARE(int(output->getTriggerSource()), 9);
            QCOMPARE(output->getTriggerSourceName(), QStringLiteral("Analog In."));
            QVERIFY(output->isValid());
            QVERIFY(output->needToAddView());
        }
    }
    QCOMPARE(analog.at(0)->getDeviceIdentifier(), nsConsoleDevices::AnalogOut);
    QCOMPARE(analog.at(1)->getChannelIndex(), 0);
    QCOMPARE(digital.at(0)->getDeviceIdentifier(), nsConsoleDevices::DigitalIO);
    QCOMPARE(digital.at(0)->getChannelIndex(), 1);
    QCOMPARE(digital.at(1)->getChannelIndex(), 3);
    QCOMPARE(digital.at(1)->objectName(), QStringLiteral("Digital I/O | Ch.4"));
}

void TestChannelConfiguration::lockInCarrier()
{
    auto input = QSharedPointer<AInSettings>::create();
    // Emptied first, so the list holds exactly the entry set next and its valid positions are
    // known.
    input->clearLockinSettings();
    input->setLockinSettings({QSharedPointer<LockinSettings>::create()});
    // The second argument is a position in the input's lock-in list. The frequency and levels
    // checked below come from an untouched LockinSettings.
    const auto carrier = createLockInCarrierSettings(input, 0);
    QVERIFY(carrier);
    QCOMPARE(carrier->getChannelIndex(), 0);
    // The mode number is 5 and not the 3 of an ordinary sine, although both carry the name "Sine".
    QCOMPARE(int(carrier->getMode()), 5);
    QCOMPARE(carrier->getModeName(), QStringLiteral("Sine"));
    QCOMPARE(carrier->getFrequencyInHz(), 208.616);
    QCOMPARE(carrier->getMaxVoltage(), 1.0);
    QCOMPARE(carrier->getMinVoltage(), 0.2);
    QVERIFY(carrier->isValid());
    // With one entry in the list, positions 1 and -1 lie outside it and must give null, not a
    // default carrier.
    QVERIFY(!createLockInCarrierSettings(input, 1));
    QVERIFY(!createLockInCarrierSettings(input, -1));
}

// ---- device pages -------------------------------------------------------------------------------

void TestChannelConfiguration::devicePages()
{
    // A page for a new channel comes back in a shared pointer. A page for editing is a plain
    // pointer owned by the caller, hence the QScopedPointers below.
    QVERIFY(qobject_cast<AOutSettingWidget*>(mAnalogOut->createNewSettingWidget().data()));
    QVERIFY(qobject_cast<AInSettingWidget*>(mAnalogIn->createNewSettingWidget().data()));

    // The analog-output edit page of index 2 on a fresh device: edit mode, default record.
    QScopedPointer<AbstractSettingsWidget> edit(mAnalogOut->createEditSettingWidget(2));
    auto* page = qobject_cast<AOutSettingWidget*>(edit.data());
    // createEditSettingWidget() returns the base type, and null for an index outside the device,
    // so the cast is checked before use.
    QVERIFY(page);
    page->setEditMode(true);
    QCOMPARE(child<QComboBox>(page, "cb_channel")->currentIndex(), 2);
    QVERIFY(!child<QComboBox>(page, "cb_channel")->isEnabled());
    QCOMPARE(child<QComboBox>(page, "cb_sourceTrigAO")->currentText(), QStringLiteral("Manual"));
    QCOMPARE(child<QComboBox>(page, "cb_mode")->currentText(), QStringLiteral("CW (Continuous Wave)"));
    // The page must hold a copy, or typing into it would change the device's own record before
    // anything is applied.
    QVERIFY(page->getSettings() != mAnalogOut->getSettingsList().at(2));
    QVERIFY(page->isEnabled()); // no channel is taken; an edit page never shows "No Channel"

    // The analog input's page comes with its display filter.
    QScopedPointer<AbstractSettingsWidget> input(mAnalogIn->createEditSettingWidget(1));
    auto* inputPage = qobject_cast<AInSettingWidget*>(input.data());
    QVERIFY(inputPage);
    // The page is never shown here, so isVisible() would be false; isVisibleTo() tells whether the
    // filter would appear along with the page.
    QVERIFY(inputPage->filterForm()->isVisibleTo(inputPage));
    QCOMPARE(child<QComboBox>(inputPage, "cb_channelAI")->currentIndex(), 1);

    // An antenna always edits its record at position 0.
    TavoDevice antenna(1, nsConsoleDevices::Antenna1);
    QScopedPointer<AbstractSettingsWidget> first(antenna.createEditSettingWidget(3));
    QScopedPointer<AbstractSettingsWidget> zero(antenna.createEditSettingWidget(0));
    QVERIFY(first && zero);
    // Index 3 lies outside a one-channel device, yet both calls succeed and must lead to the same
    // channel and name.
    QCOMPARE(first->getSettings()->getChannelIndex(), zero->getSettings()->getChannelIndex());
    QCOMPARE(first->getSettings()->objectName(), zero->getSettings()->objectName());
}

void TestChannelConfiguration::editPageOutsideTheDevice_data()
{
    // "device" is a position in mDevices. It is kept as a number because the devices are created
    // anew by init() for each row.
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("index");
    for (int device = 0; device < 4; ++device) {
        const QString name = QStringList{"digital", "analog out", "analog in", "hdmi"}.at(device);
        QTest::newRow(qPrintable(name + " -1")) << device << -1;
        // Index 4 is the first one past the four-channel devices; for HDMI, made with 2, it lies
        // further out.
        QTest::newRow(qPrintable(name + " past the end")) << device << 4;
        QTest::newRow(qPrintable(name + " far")) << device << 1000;
    }
}

// An index outside the device has to give no page at all, and not one that edits a record which
// does not exist.
void TestChannelConfiguration::editPageOutsideTheDevice()
{
    QFETCH(int, device);
    QFETCH(int, index);
    QScopedPointer<AbstractSettingsWidget> page(mDevices.at(device)->createEditSettingWidget(index));
    QVERIFY(!page);
}

// An input on channel 0 already uses carrier 3. A new input page must move to the next free
// channel and show that carrier with the values it is running with.
void TestChannelConfiguration::analogInPageOffersFreeCarriers()
{
    auto other = QSharedPointer<AInSettings>::create();
    other->setChannelIndex(0);
    // Acquisition mode 2 is the one the page calls "Lock-In", as emittedRecordIsACopy() confirms.
    other->setAcquisitionMode(2);
    auto lockin = QSharedPointer<LockinSettings>::create();
    lockin->setCarrierChannel(3);
    lockin->setMasterChannel(0);
    // A value the row must take over from the running carrier; the check below would not tell much
    // if it were left at the default.
    lockin->setMaximumVoltage(2.5);
    other->setLockinSettings({lockin});
    other->setIsValid(true);
    other->setNeedToAddView(false);
    mAnalogIn->onNewSettingsReceived(other);

    const QSharedPointer<AbstractSettingsWidget> fresh = mAnalogIn->createNewSettingWidget();
    auto* page = qobject_cast<AInSettingWidget*>(fresh.data());
    QVERIFY(page);
    QCOMPARE(page->getSettings()->getChannelIndex(), 1); // channel 0 is taken
    // The rows follow the carrier channels, so row 3 is the carrier in use. It takes over master
    // channel and voltage, and its voltage field is locked because another input depends on that
    // output.
    LockInWidget* row = page->lockInPage()->carrierPage()->rows().at(3);
    QCOMPARE(row->getSettings()->getMasterChannel(), 0);
    QCOMPARE(row->getSettings()->getMaximumVoltage(), 2.5);
    QVERIFY(!row->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_maxVolt"))->isEnabled());
}

// ---- the dialog ---------------------------------------------------------------------------------

void TestChannelConfiguration::fillingTwice()
{
    ChannelConfigurationView* dialog = makeDialog();
    // The second filling must replace the first: three entries, not six. Of the four devices HDMI
    // is missing, as the name search below confirms.
    dialog->setConsoleDevices(mDevices, {});
    auto* list = child<QListWidget>(dialog, "lw_content");
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), mDigital->getName());
    QCOMPARE(list->item(1)->text(), mAnalogOut->getName());
    QCOMPARE(list->item(2)->text(), mAnalogIn->getName());
    QVERIFY(list->findItems(mHdmi->getName(), Qt::MatchExactly).isEmpty());
    // Compared as a whole, so additional flags such as editable or draggable would fail too.
    QCOMPARE(list->item(0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Channel(s) Configuration"));
    QCOMPARE(child<QPushButton>(dialog, "pb_apply")->text(), QStringLiteral("Add"));
    QCOMPARE(child<QLabel>(dialog, "statusBar")->text(), QString());
    QCOMPARE(list->iconSize(), QSize(96, 84));
    QCOMPARE(list->viewMode(), QListView::IconMode);
}

// The dialog opens on the analog inputs, whatever block the list names first.
void TestChannelConfiguration::openingShowsTheFirstPage()
{
    ChannelConfigurationView* dialog = makeDialog();
    // Pages are not shown merely because the devices are set; opening the dialog is what selects
    // the first one.
    QVERIFY(!dialog->currentPage());
    // Has to exist before exec(), which blocks until the dialog closes; the click on "pb_cancel"
    // is then made from inside the modal loop.
    ModalAnswer cancel(ModalAnswer::click(QStringLiteral("pb_cancel")));
    QCOMPARE(dialog->exec(), int(QDialog::Rejected));
    // The analog inputs are third in the list, so this page can't come from simply taking the
    // first row.
    QCOMPARE(dialog->currentPage(), dialog->pageOf(mAnalogIn));
    QVERIFY(qobject_cast<AInSettingWidget*>(dialog->currentPage()));
    QCOMPARE(child<QTabWidget>(dialog, "tabWidget")->tabText(0), mAnalogIn->getName());
}

void TestChannelConfiguration::closingReleasesTheStartPage()
{
    // A dialog never opened still shows its empty start page; one opened shows a page, and the
    // start page went when the page replaced it.
    for (const bool opened : {false, true}) {
        ChannelConfigurationView* dialog = makeDialog();
        // A QPointer turns null when its widget is deleted, so the test can see the deletion
        // without touching freed memory.
        QPointer<QWidget> startPage = child<QScrollArea>(dialog, "scrollArea")->widget();
        QVERIFY(startPage);
        QCOMPARE(startPage->objectName(), QStringLiteral("scrollAreaWidgetContents"));
        // Asked for before opening, to show that opening displays this very page and does not make
        // another.
        AbstractSettingsWidget* page = dialog->pageOf(mAnalogIn);
        if (opened) {
            ModalAnswer cancel(ModalAnswer::click(QStringLiteral("pb_cancel")));
            dialog->exec();
            QCOMPARE(dialog->currentPage(), page);
            // A widget released with deleteLater() goes when its deferred-delete event is handled.
            // No event loop runs here after exec() returns, so the event is delivered by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!startPage);
        }
        // Covers both cases: an unopened dialog takes its start page along when it is destroyed,
        // and an opened one has already let it go.
        mDialog.reset();
        QVERIFY2(!startPage, opened ? "opened" : "never opened");
    }
}

// Opening without devices must work: the dialog can be cancelled, has no current page and keeps
// its empty start page in the scroll area.
void TestChannelConfiguration::emptyDeviceList()
{
    ChannelConfigurationView dialog;
    dialog.setConsoleDevices({}, {});
    ModalAnswer cancel(ModalAnswer::click(QStringLiteral("pb_cancel")));
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(child<QListWidget>(&dialog, "lw_content")->count(), 0);
    QVERIFY(!dialog.currentPage());
    QCOMPARE(child<QScrollArea>(&dialog, "scrollArea")->widget()->objectName(),
             QStringLiteral("scrollAreaWidgetContents"));
}

// A page keeps its state while another device is shown. Going back must bring up the same object
// with the "Square" chosen earlier, and not a newly made page.
void TestChannelConfiguration::switchingKeepsTypedValues()
{
    ChannelConfigurationView* dialog = makeDialog();
    dialog->show();
    selectDevice(dialog, mAnalogOut->getName());
    AbstractSettingsWidget* output = dialog->currentPage();
    QVERIFY(qobject_cast<AOutSettingWidget*>(output));
    QVERIFY(choose(child<QComboBox>(output, "cb_mode"), QStringLiteral("Square")));
    selectDevice(dialog, mAnalogIn->getName());
    QVERIFY(qobject_cast<AInSettingWidget*>(dialog->currentPage()));
    // The page is hidden and not destroyed, so the pointer taken before the switch can still be
    // used.
    QVERIFY(!output->isVisible());
    selectDevice(dialog, mAnalogOut->getName());
    QCOMPARE(dialog->currentPage(), output);
    QCOMPARE(child<QComboBox>(output, "cb_mode")->currentText(), QStringLiteral("Square"));
    QCOMPARE(child<QTabWidget>(dialog, "tabWidget")->tabText(0), mAnalogOut->getName());
}

void TestChannelConfiguration::pageInError()
{
    ChannelConfigurationView* dialog = makeDialog();
    QSignalSpy applied(dialog, &ChannelConfigurationView::sendApplySettings);
    // "Square" is chosen because its editor has the two levels needed to cause an error.
    auto* page = openPage<AOutSettingWidget>(dialog, mAnalogOut->getName(), QStringLiteral("Square"));
    QVERIFY(page);
    // A maximum of -2 falls below the minimum, which the page reports as an error.
    typeInto(page->squareEditor()->ui().dsb_max, QStringLiteral("-2"));
    QVERIFY(page->isError());

    // "Add": the message, nothing emitted, the dialog stays.
    QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
    QCOMPARE(applied.count(), 0);
    // Exactly one message per click; the count goes on to 2 when "OK" is pressed below.
    QCOMPARE(mPrompt->count(QStringLiteral("message")), 1);
    const ScriptedPrompt::Asked asked = mPrompt->asked().first();
    QCOMPARE(asked.title, QStringLiteral("Can't add channel"));
    QCOMPARE(asked.text, QStringLiteral("<b>There is a channel configuration error!</b>"));
    QCOMPARE(asked.informativeText, QStringLiteral("<nobr>Please correct it before adding the channel.</nobr>"));
    QCOMPARE(asked.icon, QMessageBox::Warning);
    QVERIFY(dialog->isVisible());

    // "OK": the same message, nothing emitted, and the dialog closes.
    QSignalSpy finished(dialog, &QDialog::finished);
    // Unlike "Add", "OK" closes the dialog even though the page is in error. It finishes as
    // accepted, so the missing sendApplySettings is the sole sign that no channel was added.
    QTest::mouseClick(child<QPushButton>(dialog, "pb_ok"), Qt::LeftButton);
    QCOMPARE(applied.count(), 0);
    QCOMPARE(mPrompt->count(QStringLiteral("message")), 2);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
}

void TestChannelConfiguration::joiningNames_data()
{
    // "names" may contain duplicates, as one channel can be found in conflict more than once;
    // "joined" is the wording shown to the user.
    QTest::addColumn<QVector<QString>>("names");
    QTest::addColumn<QString>("joined");
    QTest::newRow("one") << QVector<QString>{"A"} << "A";
    QTest::newRow("two") << QVector<QString>{"A", "B"} << "A and B";
    QTest::newRow("three") << QVector<QString>{"A", "B", "C"} << "A, B and C";
    // The repeated "A" is dropped and the first occurrences keep their order.
    QTest::newRow("one found twice") << QVector<QString>{"A", "B", "A", "C"} << "A, B and C";
    // Duplicates must go before the last name is picked for "and"; otherwise this would read "A,
    // B, C and C".
    QTest::newRow("last found twice") << QVector<QString>{"A", "B", "C", "C"} << "A, B and C";
    // One name is left after the duplicates are gone, so neither comma nor "and" appears.
    QTest::newRow("all the same") << QVector<QString>{"A", "A", "A"} << "A";
    QTest::newRow("four") << QVector<QString>{"A", "B", "C", "D"} << "A, B, C and D";
}

void TestChannelConfiguration::joiningNames()
{
    QFETCH(QVector<QString>, names);
    QFETCH(QString, joined);
    // Called on the class, so neither dialog nor devices take part.
    QCOMPARE(ChannelConfigurationView::joinChannelNames(names), joined);
}

// A lock-in input with carriers 0 to 2 needs outputs that are all running something else. The
// dialog must name the three in one question and add the input only after "OK".
void TestChannelConfiguration::conflictingOutputs()
{
    // Analog outputs 1-3 run programmes of their own.
    for (int c = 0; c < 3; ++c)
        mAnalogOut->onNewSettingsReceived(validOutput(c));
    // Made after the outputs are in use, so the dialog knows about them from the start.
    ChannelConfigurationView* dialog = makeDialog();
    QSignalSpy applied(dialog, &ChannelConfigurationView::sendApplySettings);
    auto* page = openPage<AInSettingWidget>(dialog, mAnalogIn->getName(), QStringLiteral("Lock-In"));
    QVERIFY(page);
    // Enabling row c asks for analog output c as a carrier, so these three rows collide with the
    // outputs set up above.
    const QList<LockInWidget*> rows = page->lockInPage()->carrierPage()->rows();
    for (int c : {0, 1, 2})
        rows.at(c)->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();

    // The answer is queued before the click, because the message box is asked and answered while
    // the click is being handled.
    mPrompt->queueButton(QMessageBox::Cancel);
    QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
    // "Cancel" leaves both the running outputs and the page as they are, so the second attempt
    // needs no new input.
    QCOMPARE(applied.count(), 0);
    QCOMPARE(mPrompt->count(QStringLiteral("message")), 1);
    ScriptedPrompt::Asked asked = mPrompt->asked().first();
    QCOMPARE(asked.title, QStringLiteral("Warning"));
    QCOMPARE(asked.text, QStringLiteral("<b>Channel already exists!</b>"));
    QCOMPARE(asked.informativeText,
             QStringLiteral("Do you want to replace <b>Analog Out. | Ch.1, Analog Out. | Ch.2 and Analog Out. | Ch.3?</b>"));
    QCOMPARE(asked.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(asked.buttonStyleSheets.value(QMessageBox::Ok),
             QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
    QCOMPARE(asked.buttonStyleSheets.value(QMessageBox::Cancel),
             QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;"));

    mPrompt->queueButton(QMessageBox::Ok);
    QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
    // The total over both attempts, so it also shows that the cancelled one emitted nothing later
    // on.
    QCOMPARE(applied.count(), 1);
    const auto input = applied.first().first().value<QSharedPointer<SignalSettings>>();
    // All three carriers travel inside one input record; a conflict does not thin out the list.
    QCOMPARE(qSharedPointerObjectCast<AInSettings>(input)->getLockinSettings().size(), 3);
}

void TestChannelConfiguration::sameOutputNoWarning()
{
    // Analog output 1 already runs exactly the carrier the new input needs.
    auto input = QSharedPointer<AInSettings>::create();
    input->clearLockinSettings();
    auto lockin = QSharedPointer<LockinSettings>::create();
    lockin->setCarrierChannel(0);
    input->setLockinSettings({lockin});
    // Made by the same function from a lock-in with default values, so it equals the carrier that
    // the page's untouched row 0 calls for.
    const auto carrier = createLockInCarrierSettings(input, 0);
    carrier->setNeedToAddView(false);
    mAnalogOut->onNewSettingsReceived(carrier);
    // Output 2 runs something else, but the input does not need it.
    mAnalogOut->onNewSettingsReceived(validOutput(1));

    ChannelConfigurationView* dialog = makeDialog();
    QSignalSpy applied(dialog, &ChannelConfigurationView::sendApplySettings);
    auto* page = openPage<AInSettingWidget>(dialog, mAnalogIn->getName(), QStringLiteral("Lock-In"));
    QVERIFY(page);
    page->lockInPage()->carrierPage()->rows().at(0)->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
    QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
    // An output that already runs the required carrier is shared, so there is nothing to replace
    // and nothing to ask.
    QCOMPARE(mPrompt->count(QStringLiteral("message")), 0);
    QCOMPARE(applied.count(), 1);
}

void TestChannelConfiguration::interleavedReferences_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("accepted");
    // Sharing both references is fine, since the two inputs then follow the same pair.
    QTest::newRow("both shared") << 0 << 1 << true;
    QTest::newRow("one shared") << 0 << 2 << false;
    QTest::newRow("other one shared") << 3 << 1 << false;
    QTest::newRow("none shared") << 2 << 3 << true;
    QTest::newRow("analog pair") << 4 << 5 << true;
}

void TestChannelConfiguration::interleavedReferences()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, accepted);

    auto existing = QSharedPointer<AInSettings>::create();
    existing->clearLockinSettings();
    existing->setChannelIndex(0);
    // Acquisition mode 1 is the interleaved one, in which the two reference channels below count.
    existing->setAcquisitionMode(1);
    existing->setInterleavedChannel1(0);
    existing->setInterleavedChannel2(1);
    existing->setIsValid(true);
    existing->setNeedToAddView(false);
    mAnalogIn->onNewSettingsReceived(existing);

    ChannelConfigurationView* dialog = makeDialog();
    QSignalSpy applied(dialog, &ChannelConfigurationView::sendApplySettings);
    auto* page = openPage<AInSettingWidget>(dialog, mAnalogIn->getName(), QStringLiteral("Interleaved"));
    QVERIFY(page);
    auto* one = child<QComboBox>(page, "cb_channelSeq1");
    auto* two = child<QComboBox>(page, "cb_channelSeq2");
    one->setCurrentIndex(first);
    two->setCurrentIndex(second);
    // Setting one box could affect the other, so the second is read back before the result is
    // judged.
    QCOMPARE(two->currentIndex(), second);

    QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
    QCOMPARE(applied.count(), accepted ? 1 : 0);
    // Either the record is emitted without a message or one message appears and nothing is
    // emitted; the two never go together.
    QCOMPARE(mPrompt->count(QStringLiteral("message")), accepted ? 0 : 1);
    if (!accepted) {
        const ScriptedPrompt::Asked asked = mPrompt->asked().first();
        QCOMPARE(asked.title, QStringLiteral("Warning"));
        QCOMPARE(asked.text, QStringLiteral("<b>Analog In. | Ch.1 already uses one of these channels.</b>"));
        QCOMPARE(asked.informativeText,
                 QStringLiteral("<nobr> Please, choose Digital I/O | Ch.1 and Digital I/O | Ch.2  or completely "
                                "different channels.</b></nobr>"));
    } else {
        const auto input = qSharedPointerObjectCast<AInSettings>(applied.first().first().value<QSharedPointer<SignalSettings>>());
        QCOMPARE(input->getInterleavedChannel1(), first);
        QCOMPARE(input->getInterleavedChannel2(), second);
        // Channel 0 belongs to the existing input, so the new one has moved to the next free
        // channel.
        QCOMPARE(input->getChannelIndex(), 1);
    }
}

void TestChannelConfiguration::otherPagesSkipChecks()
{
    // Digital line 1 is in use; a new digital line is added without any conflict check.
    auto line = QSharedPointer<TTLSettings>::create();
    line->setChannelIndex(0);
    line->resetToContinuousWave();
    line->setIsValid(true);
    line->setNeedToAddView(false);
    mDigital->onNewSettingsReceived(line);
    ChannelConfigurationView* dialog = makeDialog();
    QSignalSpy applied(dialog, &ChannelConfigurationView::sendApplySettings);
    dialog->show();
    selectDevice(dialog, mDigital->getName());
    QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(applied.first().first().value<QSharedPointer<SignalSettings>>()->getChannelIndex(), 1);

    // A page with no free channel adds nothing, silently.
    for (int c = 1; c < 4; ++c) {
        auto taken = QSharedPointer<TTLSettings>::create();
        taken->setChannelIndex(c);
        taken->setIsValid(true);
        taken->setNeedToAddView(false);
        mDigital->onNewSettingsReceived(taken);
    }
    // The devices were changed behind the open dialog; this call makes its pages read the
    // availability again.
    dialog->onUpdateConfigReceived();
    QVERIFY(!dialog->currentPage()->isEnabled());
    QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
    // Still the count from before: the disabled page emits nothing, and no message explains it
    // either.
    QCOMPARE(applied.count(), 1);
    QCOMPARE(mPrompt->count(QStringLiteral("message")), 0);
}

// The record sent out must be independent of the page, because the page stays open after "Add" and
// can be edited further.
void TestChannelConfiguration::emittedRecordIsACopy()
{
    ChannelConfigurationView* dialog = makeDialog();
    QSignalSpy applied(dialog, &ChannelConfigurationView::sendApplySettings);
    auto* page = openPage<AInSettingWidget>(dialog, mAnalogIn->getName(), QStringLiteral("Lock-In"));
    QVERIFY(page);
    LockInWidget* row = page->lockInPage()->carrierPage()->rows().at(1);
    row->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
    QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
    QCOMPARE(applied.count(), 1);
    const auto emitted = qSharedPointerObjectCast<AInSettings>(applied.first().first().value<QSharedPointer<SignalSettings>>());
    QVERIFY(emitted);
    QVERIFY(emitted != page->getSettings());
    QVERIFY(emitted->isValid());
    // The shared pointer has to be the sole owner; with a QObject parent the record would also be
    // deleted along with that parent.
    QVERIFY(!emitted->parent());
    QCOMPARE(emitted->getAcquisitionMode(), 2);
    QCOMPARE(emitted->getLockinSettings().size(), 1);
    // Noted before the edit below, as the value that the emitted record must still hold
    // afterwards.
    const double maximum = emitted->getLockinSettings().first()->getMaximumVoltage();

    // Editing the page afterwards leaves the emitted channel as it was.
    typeInto(row->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_maxVolt")), QStringLiteral("3.3"));
    QVERIFY(choose(child<QComboBox>(page, "cb_mode"), QStringLiteral("Linear")));
    // Moves the edits from the controls into the page's record. Without this step, a record shared
    // by mistake might look unchanged simply because nothing had been written yet.
    page->updateSettingsFromView();
    QCOMPARE(emitted->getAcquisitionMode(), 2);
    // The lock-in entries are objects of their own, so this shows that they were copied too and
    // not just the pointers to them.
    QCOMPARE(emitted->getLockinSettings().first()->getMaximumVoltage(), maximum);
    QCOMPARE(emitted->getLockinSettings().first()->getMasterChannel(), 0);

    // An output page gives an output record.
    selectDevice(dialog, mAnalogOut->getName());
    QTest::mouseClick(child<QPushButton>(dialog, "pb_apply"), Qt::LeftButton);
    // The count runs on over both pages: one input and one output record.
    QCOMPARE(applied.count(), 2);
    const auto output = applied.last().first().value<QSharedPointer<SignalSettings>>();
    QVERIFY(qobject_cast<AOutSettings*>(output.data()));
    // The output page must hand over a copy in the same way as the input page.
    QVERIFY(output != dialog->currentPage()->getSettings());
    QVERIFY(output->isValid());
}

void TestChannelConfiguration::availabilityUpdates()
{
    ChannelConfigurationView* dialog = makeDialog();
    dialog->show();
    selectDevice(dialog, mAnalogOut->getName());
    // The combo box is kept across the update, so the checks below also require the page to be
    // refreshed in place and not replaced.
    auto* channel = child<QComboBox>(dialog->currentPage(), "cb_channel");
    QCOMPARE(channel->currentIndex(), 0);
    // The console took the channel just added; the page moves on to a free one.
    mAnalogOut->onNewSettingsReceived(validOutput(0));
    dialog->onUpdateConfigReceived();
    QCOMPARE(enabledRows(channel), QList<int>({1, 2, 3}));
    QCOMPARE(channel->currentIndex(), 1);
    // The record follows the combo box, so a second "Add" would use channel 1 and not the one just
    // taken.
    QCOMPARE(dialog->currentPage()->getSettings()->getChannelIndex(), 1);
}

// Supplies main(); the .moc include after it brings in the meta-object code for the Q_OBJECT class
// defined above.
QTEST_MAIN(TestChannelConfiguration)
#include "test_channelconfiguration.moc"
