/*
 * Drives the channel dialog and the docks of a test console with simulated clicks and typing, then
 * checks the settings that arrive in the devices. Modal dialogs block the test, so the user's part
 * is written as callbacks that run while a dialog is open. The first callback adds both channels;
 * the second serves both dock edits and tells them apart by the page it finds. Settings travel
 * from dialog or dock through the console view to the devices, partly over queued calls, which is
 * why some checks wait or retry.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QtTest>

#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "consoledevices/OutputDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AInChannelWidget.h"
#include "consolewidgets/AInLockInCarrierSettingWidget.h"
#include "consolewidgets/AInLockInFilterSettingWidget.h"
#include "consolewidgets/AInLockInSettingWidget.h"
#include "consolewidgets/AInSettingWidget.h"
#include "consolewidgets/AOutChannelWidget.h"
#include "consolewidgets/AOutSettingWidget.h"
#include "consolewidgets/ChannelConfigurationView.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "consolewidgets/LockInWidget.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/WidgetSettingsDialog.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/LockinSettings.h"
#include "signals/SquareSignalWidget.h"
#include "tests/console/ConsoleFixtures.h"
#include "tests/consolewidgets/DockTestUtils.h"
#include "tests/forms/FormTestUtils.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ProgramLook.h"

using namespace FormTest;

// A user adds an analog input in lock-in mode with two carriers and an analog output in square
// mode through the channel configuration dialog of a console, then edits both from their docks.
// With ORVEX_SCREENSHOT_DIR set (run under Xvfb) every page is saved there as an image.
class TestChannelFormFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Takes the page factory set in initTestCase out again.
    void cleanupTestCase() { ConsoleSettingWidgetFactory::install(nullptr); }
    void addThenEdit();

private:
    void shoot(QWidget* widget, const QString& name);
    template <typename Dock>
    Dock* dock(TestConsole& console);
};

void TestChannelFormFlow::initTestCase()
{
    // Comes before the early return because the settings pages are needed in runs without
    // screenshots too.
    ConsoleSettingPageFactory::installForProgram();
    // Screenshots show the program's look: its dark style and icon font.
    if (qEnvironmentVariableIsEmpty("ORVEX_SCREENSHOT_DIR"))
        return;
    QVERIFY(useProgramStyleSheet());
    QVERIFY(useIconFont(this));
}

// Does nothing unless the screenshot directory is set, so a normal run spends no time here. A
// failed save is recorded as a test failure, but the QVERIFY returns only from this helper and the
// caller goes on.
void TestChannelFormFlow::shoot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Lets pending layout and paint events run, so the image shows the page as it is after the
    // last input.
    QTest::qWait(60);
    QDir().mkpath(dir);
    QVERIFY(widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

// Finds a dock by its type and returns the first match, or null if there is none. That is enough
// here, as the test adds one input and one output.
template <typename Dock>
Dock* TestChannelFormFlow::dock(TestConsole& console)
{
    for (const auto& widget : console.view()->getChannelWidgets())
        if (auto* found = qobject_cast<Dock*>(widget.data()))
            return found;
    return nullptr;
}

void TestChannelFormFlow::addThenEdit()
{
    ScriptedPrompt prompt;
    TestConsole console;
    // The order matters further down: the analog outputs are added second and are later looked up
    // as device 1.
    console.onAddConsoleDevice({0x13, 0x00, 12, 4}); // digital I/O
    console.onAddConsoleDevice({0x13, 0x00, 13, 4}); // analog outputs
    console.onAddConsoleDevice({0x13, 0x00, 11, 4}); // analog inputs
    console.view()->resize(1300, 900);
    console.view()->show();

    // The console window's part: the dialog's channels go to the devices, and every page then
    // offers only the channels still free.
    ChannelConfigurationView dialog(console.view());
    dialog.resize(1325, 854);
    dialog.setConsoleDevices(console.model()->getConsoleDevices(), console.model()->getTriggerSources());
    connect(&dialog, &ChannelConfigurationView::sendApplySettings, console.view(),
            &AbstractConsoleView::sendNewSignalSettingsToDevices);
    // Queued, so the dialog refreshes its pages only after the direct connection above has handed
    // the settings to the console. A direct call could offer a channel that has just been taken.
    connect(&dialog, &ChannelConfigurationView::sendApplySettings, &dialog,
            &ChannelConfigurationView::onUpdateConfigReceived, Qt::QueuedConnection);

    const QString analogIn = console.model()->getAnalogInDevice()->getName();
    QString analogOut;
    for (const auto& device : console.model()->getConsoleDevices())
        if (device->getDeviceIdentifier() == nsConsoleDevices::AnalogOut)
            analogOut = device->getName();

    // Set on the callback's last line. A failed check inside the callback only leaves the
    // callback, so this flag shows whether it ran to its end.
    bool userDone = false;
    // Has to exist before exec(), which does not return until the dialog closes; the callback does
    // its work during that call.
    auto user = QSharedPointer<ModalAnswer>::create([&](QDialog* shown) {
        QCOMPARE(shown, static_cast<QDialog*>(&dialog));
        auto* list = child<QListWidget>(&dialog, "lw_content");
        shoot(&dialog, QStringLiteral("issue-21-dialog-digital"));

        // The analog input, in lock-in mode on carriers 1 and 3, carrier 3 at 2 V.
        list->setCurrentItem(list->findItems(analogIn, Qt::MatchExactly).first());
        // The page is fetched after the list selection because currentPage() follows it. The cast
        // gives null if another kind of page is showing.
        auto* input = qobject_cast<AInSettingWidget*>(dialog.currentPage());
        QVERIFY(input);
        shoot(&dialog, QStringLiteral("issue-21-dialog-ain-linear"));
        // Passing through Interleaved on the way to Lock-In checks that the page can change mode
        // more than once before anything is applied.
        QVERIFY(choose(child<QComboBox>(input, "cb_mode"), QStringLiteral("Interleaved")));
        shoot(&dialog, QStringLiteral("issue-21-dialog-ain-interleaved"));
        QVERIFY(choose(child<QComboBox>(input, "cb_mode"), QStringLiteral("Lock-In")));
        // Rows count from 0, so carriers 1 and 3 are rows 0 and 2.
        const QList<LockInWidget*> rows = input->lockInPage()->carrierPage()->rows();
        rows.at(0)->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
        rows.at(2)->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
        typeInto(rows.at(2)->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_maxVolt")), QStringLiteral("2"));
        shoot(&dialog, QStringLiteral("issue-21-dialog-lockin-carriers"));
        child<QTabWidget>(input->lockInPage(), "tabWidget")->setCurrentIndex(1);
        shoot(&dialog, QStringLiteral("issue-21-dialog-lockin-filter"));
        // Apply sends the input's settings and leaves the dialog open for the output. The short
        // wait after it lets the queued refresh run before the next page is used.
        QTest::mouseClick(child<QPushButton>(&dialog, "pb_apply"), Qt::LeftButton);
        QTest::qWait(20);

        // The analog output, a square on output 2.
        list->setCurrentItem(list->findItems(analogOut, Qt::MatchExactly).first());
        auto* output = qobject_cast<AOutSettingWidget*>(dialog.currentPage());
        QVERIFY(output);
        // The label counts from 1 and the stored index from 0, so Ch.2 is checked as channel index
        // 1 below.
        QVERIFY(choose(child<QComboBox>(output, "cb_channel"), QStringLiteral("Analog Out. | Ch.2")));
        QVERIFY(choose(child<QComboBox>(output, "cb_mode"), QStringLiteral("Square")));
        const SquareSignalWidget::Ui& square = output->squareEditor()->ui();
        typeInto(square.dsb_freq, QStringLiteral("20"));
        typeInto(square.dsb_timeOn, QStringLiteral("10"));
        typeInto(square.sb_nbPulse, QStringLiteral("5"));
        QTest::qWait(20);
        shoot(&dialog, QStringLiteral("issue-21-dialog-aout-square"));
        // OK closes the dialog, which lets exec() return Accepted, and also sends the output's
        // settings, as no Apply was clicked for them.
        QTest::mouseClick(child<QPushButton>(&dialog, "pb_ok"), Qt::LeftButton);
        userDone = true;
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    // Releases the first callback before the second one is made for the dock dialogs, so only one
    // is there to answer a dialog.
    user.reset();
    QVERIFY(userDone);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);

    auto* inputDock = dock<AInChannelWidget>(console);
    auto* outputDock = dock<AOutChannelWidget>(console);
    QVERIFY(inputDock);
    QVERIFY(outputDock);
    const auto input = qSharedPointerObjectCast<AInSettings>(console.model()->getAnalogInDevice()->getSettingsList().at(0));
    QVERIFY(input->isValid());
    QCOMPARE(input->getAcquisitionMode(), 2);
    // Only the enabled carriers are stored, so list positions and carrier numbers differ: position
    // 1 holds carrier channel 2, the one set to 2 V.
    QCOMPARE(input->getLockinSettings().size(), 2);
    QCOMPARE(input->getLockinSettings().at(0)->getCarrierChannel(), 0);
    QCOMPARE(input->getLockinSettings().at(1)->getCarrierChannel(), 2);
    QCOMPARE(input->getLockinSettings().at(1)->getMaximumVoltage(), 2.0);
    const auto output = qSharedPointerObjectCast<AOutSettings>(outputDock->getSettings());
    QVERIFY(output);
    QCOMPARE(output->getChannelIndex(), 1);
    QCOMPARE(output->getModeName(), QStringLiteral("Square"));
    QCOMPARE(output->getFrequencyInHz(), 20.0);
    QCOMPARE(output->getTimeOnInMs(), 10.0);
    QCOMPARE(output->getNbPulsePerSequence(), 5);
    QTest::qWait(50);
    shoot(console.view(), QStringLiteral("issue-21-console-docks"));

    // The console window's part: a dock's edit request and its edited settings reach the console.
    for (AbstractChannelWidget* channel : {static_cast<AbstractChannelWidget*>(inputDock),
                                           static_cast<AbstractChannelWidget*>(outputDock)}) {
        connect(channel, &AbstractChannelWidget::askForSettingWidget, console.view(),
                &AbstractConsoleView::askForSettingWidget);
        connect(channel, &AbstractChannelWidget::sendSettings, console.view(),
                &AbstractConsoleView::sendNewSignalSettingsToDevices);
    }

    // Edit the output from its dock: a longer on-time.
    int edits = 0;
    // One callback answers both edits. If a check in it fails, it returns before the counter goes
    // up, and the wait for that count then fails as well.
    ModalAnswer editor([&](QDialog* shown) {
        auto* settingsDialog = qobject_cast<WidgetSettingsDialog*>(shown);
        QVERIFY(settingsDialog);
        auto* page = qobject_cast<AOutSettingWidget*>(settingsDialog->scrollArea()->widget());
        auto* inputPage = qobject_cast<AInSettingWidget*>(settingsDialog->scrollArea()->widget());
        if (page) {
            // An edit may not move a channel to another output, so the channel box is locked while
            // still showing Ch.2.
            QVERIFY(!child<QComboBox>(page, "cb_channel")->isEnabled());
            QCOMPARE(child<QComboBox>(page, "cb_channel")->currentText(), QStringLiteral("Analog Out. | Ch.2"));
            QCOMPARE(child<QComboBox>(page, "cb_mode")->currentText(), QStringLiteral("Square"));
            typeInto(page->squareEditor()->ui().dsb_timeOn, QStringLiteral("25"));
            shoot(settingsDialog, QStringLiteral("issue-21-edit-aout"));
        } else if (inputPage) {
            QVERIFY(!child<QComboBox>(inputPage, "cb_channelAI")->isEnabled());
            QCOMPARE(child<QComboBox>(inputPage, "cb_mode")->currentText(), QStringLiteral("Lock-In"));
            const QList<LockInWidget*> rows = inputPage->lockInPage()->carrierPage()->rows();
            QVERIFY(rows.at(0)->isEnabledChecked());
            QVERIFY(rows.at(2)->isEnabledChecked());
            // Row 0 was enabled when the channel was added, so this click turns carrier 1 off and
            // leaves carrier 3 alone.
            rows.at(0)->findChild<QCheckBox*>(QStringLiteral("cb_enabled"))->click();
            child<QTabWidget>(inputPage->lockInPage(), "tabWidget")->setCurrentIndex(1);
            typeInto(child<QDoubleSpinBox>(inputPage->lockInPage()->filterPage(), "dsb_cutoffFreq"),
                     QStringLiteral("20"));
            shoot(settingsDialog, QStringLiteral("issue-21-edit-ain"));
        }
        ++edits;
        settingsDialog->okButton()->click();
    });
    QTest::mouseClick(outputDock->findChild<QPushButton*>(QStringLiteral("pb_config")), Qt::LeftButton);
    QTRY_COMPARE(edits, 1);
    // The settings are read from the dock again, so the check does not depend on whether the edit
    // changed the earlier object or replaced it.
    const auto edited = qSharedPointerObjectCast<AOutSettings>(outputDock->getSettings());
    QCOMPARE(edited->getTimeOnInMs(), 25.0);
    QCOMPARE(edited->getChannelIndex(), 1);
    // Device 1 is the analog outputs, and entry 1 of its list is Ch.2. The check retries, as the
    // edit may reach the device a little after the dock.
    QTRY_COMPARE(qSharedPointerObjectCast<AOutSettings>(console.model()->getConsoleDevices().at(1)->getSettingsList().at(1))
                     ->getTimeOnInMs(),
                 25.0);

    // Edit the input from its dock: one carrier left, a 20 Hz low-pass.
    QTest::mouseClick(inputDock->findChild<QPushButton*>(QStringLiteral("pb_config")), Qt::LeftButton);
    QTRY_COMPARE(edits, 2);
    // The list shrinks from two carriers to one. Waiting on its size makes sure the edit has
    // arrived before the details are read.
    QTRY_COMPARE(qSharedPointerObjectCast<AInSettings>(console.model()->getAnalogInDevice()->getSettingsList().at(0))
                     ->getLockinSettings()
                     .size(),
                 1);
    const auto inputEdited =
        qSharedPointerObjectCast<AInSettings>(console.model()->getAnalogInDevice()->getSettingsList().at(0));
    // The remaining carrier moved from position 1 to position 0 but kept its channel, 2, so
    // removing one carrier did not renumber the other.
    QCOMPARE(inputEdited->getLockinSettings().first()->getCarrierChannel(), 2);
    QCOMPARE(inputEdited->getCutoffFrequency(), 20.0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

QTEST_MAIN(TestChannelFormFlow)
#include "test_channelformflow.moc"
