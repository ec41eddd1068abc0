/*
 * Runs the real main window against fake USB boxes and checks how its device tabs, toolbar
 * actions, firmware update dialogs, Device Manager and shutdown behave as boxes come and go. A
 * test plugs boxes into FakeGrabber, builds a MainWindow, and waits for the window's
 * HardwareServer to poll the fake bus and add tabs. The fake bus, the list of device records and
 * the firmware settings are shared by the whole process, so init and cleanup reset them between
 * tests. Modal dialogs block the slot that opens them, so a timer has to be armed before the
 * action is triggered, and it then works from inside the dialog's own event loop.
 */
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest>

#include "datafile/DiskForecast.h"
#include "lightsource/LightSourceController.h"
#include "console/VORuzurozController.h"
#include "signals/AInSettings.h"

#include "app/AbstractGrabber.h"
#include "firmware/FirmwareTransport.h"
#include "common/CommonResources.h"
#include "tests/ctrl/fakes/FakeDevices.h"
#include "app/HardwareInfoDialog.h"
#include "app/HardwareServer.h"
#include "common/HasAccessToQtAwesome.h"
#include "app/MainWindow.h"
#include "app/OptogenDeviceController.h"
#include "platform/qtawesome/QtAwesome.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ProgramLook.h"

namespace {
// The type list has to be as long as the channel count, so both come from the same argument. The
// address doubles as the device ID, which keeps two boxes with different addresses apart in both
// fields.
FakeGrabber::Box lightBox(quint8 address, int channels = 2)
{
    FakeGrabber::Box b;
    b.address = address;
    b.script.channelCount = channels;
    b.script.channelTypes = QVector<quint8>(channels, 0);
    b.script.deviceIds = {address};
    return b;
}

// The channels argument only picks one of two layouts: anything above 4 gives the six-block
// console, the rest the four-block one. So consoleBox(3, 6) has six blocks, and consoleBox(2),
// with the default of 4, has four.
FakeGrabber::Box consoleBox(quint8 address, int channels = 4)
{
    FakeGrabber::Box b;
    b.address = address;
    // The consoles' own layouts: the photometry console's four blocks, the electrophysiology
    // console's six.
    b.script.channelCount = channels > 4 ? 6 : 4;
    b.script.channelTypes =
        channels > 4 ? QVector<quint8>{12, 17, 13, 11, 10, 10} : QVector<quint8>{12, 11, 13, 11};
    b.script.deviceIds = {address};
    return b;
}

// Returns the titles in their present on-screen order, so a moved tab shows up at its new
// position. The list is a snapshot and has to be taken again after a device comes or goes.
QStringList tabTitles(QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    return titles;
}

// Closes the modal dialog that a slot is about to run, once it is up.
// A bus without boards: the updater's connect attempt finds nothing.
class NoBoardsBus : public FirmwareBus
{
public:
    QVector<FirmwareDevice> devices(quint16, quint16) override { return {}; }
    std::unique_ptr<FirmwareLink> open(const FirmwareDevice&, bool) override { return nullptr; }
};

// Presses the updater's motherboard Connect once it is enabled, then closes the dialog.
void connectThenCloseSoon(int delayMs = 50)
{
    // The caller is about to block inside the dialog, so this has to run from a timer that the
    // dialog's event loop serves. It returns at once; the press and the close happen later.
    QTimer::singleShot(delayMs, []() {
        QWidget* modal = QApplication::activeModalWidget();
        auto* connectButton = modal ? modal->findChild<QPushButton*>(QStringLiteral("pb_connect_mother")) : nullptr;
        if (!connectButton || !connectButton->isEnabled()) {
            // The dialog may not be up yet, or its button may still be disabled, so look again in
            // 20 ms. There is no limit on the retries: if the button never becomes enabled, the
            // dialog stays open and the test hangs until Qt Test's own timeout.
            connectThenCloseSoon(20);
            return;
        }
        // The press comes first because a dialog closed without connecting leaves the hardware
        // with the window, which is the other test's case.
        connectButton->click();
        modal->close();
    });
}

void closeModalSoon(int delayMs = 100)
{
    // The first look comes after delayMs, later ones every 50 ms until some modal widget is
    // active. It closes whichever one that is, so arm it only just before the action whose dialog
    // is meant.
    QTimer::singleShot(delayMs, []() {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        else
            closeModalSoon(50);
    });
}
} // namespace

class TestDeviceTabs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, then init and cleanup around each test function, and around
    // each row of a data-driven one.
    void initTestCase();
    void init();
    void cleanup();
    void tabsAppearWithinTwoPolls();
    void closingOneDeviceKeepsTheOthersTabs();
    void hardwareIndicesStayUnique();
    void onlyDemoTabsCanBeClosed();
    void startAllRefusedWhileAcquiring();
    void fanReachesEveryUsbChannel();
    void twoFirmwareUpdatesInARow();
    // The _data suffix ties this slot to the test of the same name, which then runs once per row.
    void updateDialogWithoutConnectingLeavesTheInstruments_data();
    void updateDialogWithoutConnectingLeavesTheInstruments();
    void deviceManagerListsTheBoxes();
    void closingStopsEveryDevice();
    void screenshots();

private:
    // Looks the widget up by its object name, so renaming it in the window's form makes this
    // return null and the tests crash on their first use of it.
    QTabWidget* tabsOf(MainWindow& window) { return window.findChild<QTabWidget*>(QStringLiteral("tabWidget")); }
    QtAwesome* mAwesome = nullptr;
};

void TestDeviceTabs::initTestCase()
{
    // Start All records nothing here: a nearly full disk on the test machine must not put the
    // disk forecast's question in front of it.
    DiskForecast::instance().setFreeSpaceSource([](const QString&) { return qint64(1) << 50; });
    initCommonResources();
    mAwesome = useIconFont(qApp);
    QVERIFY(mAwesome);
    // Installed before the first MainWindow exists, since the servers take their grabbers from
    // here. Handing out a FakeGrabber alone keeps real hardware on the test machine out of the
    // results.
    HardwareServer::setGrabberFactory([]() {
        return QList<QSharedPointer<AbstractGrabber>>{QSharedPointer<AbstractGrabber>(new FakeGrabber())};
    });
}

void TestDeviceTabs::init()
{
    FakeGrabber::unplugAll();
}

void TestDeviceTabs::cleanup()
{
    // Undoes what the firmware update test installs. Done here rather than at the end of that
    // test, because a failed check returns early and would skip it.
    FirmwareBus::install(nullptr);
    FirmwareTimings::current() = FirmwareTimings();
    FakeGrabber::unplugAll();
    // The records live in a list shared by all grabbers and outlast the window that found them.
    // This grabber is created only to call the removal; a record left behind could affect what the
    // next test detects.
    FakeGrabber grabber;
    for (const auto& record : AbstractGrabber::getPropertiesList())
        grabber.removePropertiesFromList(record);
    // Gives queued events and deferred deletions a chance to run before the next test starts.
    QTest::qWait(10);
}

void TestDeviceTabs::tabsAppearWithinTwoPolls()
{
    MainWindow window;
    QTabWidget* tabs = tabsOf(window);
    QTest::qWait(50);
    QCOMPARE(tabs->count(), 0);

    // The count is taken before plugging in, so the difference below covers all the polls that
    // could have seen the box.
    const int polls = FakeGrabber::pollCount();
    FakeGrabber::plug(lightBox(1));
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 1, 2500);
    QVERIFY(FakeGrabber::pollCount() - polls <= 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("D1: LED Driver"));
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("D1-LED Driver"));

    FakeGrabber::plug(consoleBox(2));
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 2, 2500);
    QCOMPARE(tabs->tabText(1), QStringLiteral("D2: VORuzuroz"));
    // The status text follows the tab by some events, hence a retry instead of a plain check.
    QTRY_VERIFY(window.statusBar()->currentMessage().contains(QStringLiteral("ready to go")));

    // The box goes away: its tabs go with it, the other box keeps its own.
    FakeGrabber::unplug(1);
    QTRY_COMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("D2: VORuzuroz"));
    QCOMPARE(window.hardwareServer()->getDeviceControllers().size(), 1);
}

void TestDeviceTabs::closingOneDeviceKeepsTheOthersTabs()
{
    // Four boxes (a box is a light source or a console): a tab each.
    FakeGrabber::plug(lightBox(1, 4));
    FakeGrabber::plug(consoleBox(2));
    FakeGrabber::plug(lightBox(3));
    FakeGrabber::plug(consoleBox(4));
    MainWindow window;
    QTabWidget* tabs = tabsOf(window);
    // Tabs appear only as polls and queued signals are handled, so their number is waited for, not
    // read straight after building the window.
    QTRY_COMPARE(tabs->count(), 4);
    QVERIFY(tabs->isMovable());

    // The user reorders the devices' tabs.
    tabs->tabBar()->moveTab(1, 3);
    // With tabs a, b, c, d, the move from 1 to 3 gives a, c, d, b and this one gives c, a, d, b. A
    // device's tab is then no longer at the position where it was added, so removal by a
    // remembered position would take the wrong one.
    tabs->tabBar()->moveTab(0, 1);
    QCOMPARE(tabTitles(tabs).filter(QStringLiteral("D2:")).size(), 1);

    FakeGrabber::unplug(2);
    QTRY_COMPARE(tabs->count(), 3);
    const QStringList after = tabTitles(tabs);
    // Looks only at the prefixes, since the order after the moves is not the point here.
    QCOMPARE(after.filter(QStringLiteral("D2:")).size(), 0);
    for (const QString& device : {QStringLiteral("D1:"), QStringLiteral("D3:"), QStringLiteral("D4:")})
        QCOMPARE(after.filter(device).size(), 1);
}

void TestDeviceTabs::hardwareIndicesStayUnique()
{
    FakeGrabber::plug(lightBox(1));
    FakeGrabber::plug(lightBox(2));
    FakeGrabber::plug(lightBox(3));
    MainWindow window;
    QTabWidget* tabs = tabsOf(window);
    QTRY_COMPARE(tabs->count(), 3);
    QCOMPARE(tabTitles(tabs), (QStringList{"D1: LED Driver", "D2: LED Driver", "D3: LED Driver"}));

    // The first device goes and a new one arrives: it must not take another's title.
    FakeGrabber::unplug(1);
    QTRY_COMPARE(tabs->count(), 2);
    FakeGrabber::plug(lightBox(4));
    QTRY_COMPARE(tabs->count(), 3);
    QStringList titles = tabTitles(tabs);
    // A set drops duplicates, so three entries mean three different titles. Two devices were left,
    // D2 and D3; numbering the newcomer by the new device count would give a second D3.
    QCOMPARE(QSet<QString>(titles.begin(), titles.end()).size(), 3);

    // Closing the newcomer leaves the device that was there before with its tab.
    FakeGrabber::unplug(4);
    QTRY_COMPARE(tabs->count(), 2);
    titles = tabTitles(tabs);
    // Compares the whole list, so both the surviving titles and their order have to be unchanged.
    QCOMPARE(titles, (QStringList{"D2: LED Driver", "D3: LED Driver"}));
}

void TestDeviceTabs::onlyDemoTabsCanBeClosed()
{
    FakeGrabber::plug(lightBox(1));
    MainWindow window;
    QTabWidget* tabs = tabsOf(window);
    QTRY_COMPARE(tabs->count(), 1);
    // A real device's tab has no close button.
    QVERIFY(tabs->tabBar()->tabButton(0, QTabBar::RightSide) == nullptr);

    // The same box as a demo device: its tab can be closed, which closes the device.
    FakeGrabber::unplug(1);
    QTRY_COMPARE(tabs->count(), 0);
    FakeGrabber grabber;
    // Forgets the real box's record, so that the demo box starts from an empty list.
    for (const auto& record : AbstractGrabber::getPropertiesList())
        grabber.removePropertiesFromList(record);

    FakeGrabber::Box demo = lightBox(3);
    // The connection type is what sets this box apart from the real one above; the rest comes from
    // the same helper.
    demo.connectionType = 2;
    FakeGrabber::plug(demo);
    QTRY_COMPARE(tabs->count(), 1);
    QVERIFY(tabs->tabBar()->tabButton(0, QTabBar::RightSide) != nullptr);
    // The bus is emptied before the close request, otherwise the next poll would find the box
    // again and bring its tab back.
    FakeGrabber::unplugAll();
    // Emitted by hand in place of a click on the tab's close button.
    emit tabs->tabCloseRequested(0);
    QTRY_COMPARE(tabs->count(), 0);
    QTRY_VERIFY(window.hardwareServer()->getDeviceControllers().isEmpty());
}

void TestDeviceTabs::startAllRefusedWhileAcquiring()
{
    // Collects the message boxes asked for during the test, so that none of them waits for a user.
    // It is created before the window and outlives it.
    ScriptedPrompt prompt;
    FakeGrabber::plug(lightBox(1));
    FakeGrabber::plug(consoleBox(2));
    MainWindow window;
    QTabWidget* tabs = tabsOf(window);
    QTRY_COMPARE(tabs->count(), 2);
    // The order matters: the light box was plugged in first and is taken from position 0, the
    // console from position 1. The casts below skip the set-up of a controller that is not of the
    // expected type.
    const auto devices = window.hardwareServer()->getDeviceControllers();
    auto console = devices.at(1)->getChannelControllers().first();
    auto light = devices.at(0)->getChannelControllers().first();
    // A light-source tab starts its configured channels: give it a continuous LED.
    if (auto lightSource = qSharedPointerObjectCast<LightSourceController>(light)) {
        nsLightSources::Settings s = lightSource->getLightChannels().first()->getSettings();
        s.isValid = true;
        s.mode = nsLightSources::ModeContinuousWave;
        s.current = 100;
        emit lightSource->sendNewSettingToChannel(s);
        // One channel view shows that the setting arrived and created a channel; without it the
        // later start would have nothing to run.
        QCOMPARE(lightSource->view()->channelViews().size(), 1);
    }

    // The photometry console records from the summary once it has a channel.
    if (auto photometry = qSharedPointerObjectCast<VORuzurozController>(console)) {
        auto input = QSharedPointer<AInSettings>::create();
        input->setIsValid(true);
        photometry->onNewSignalSettingsReceived(input);
    }
    // Only the console runs before Start All, so the light source shows whether the refusal covers
    // the idle devices too.
    console->start(false);
    QVERIFY(console->isStarted());
    auto* startAll = window.findChild<QAction*>(QStringLiteral("actionStart_All"));
    QVERIFY(startAll);
    startAll->trigger();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    QVERIFY(prompt.asked().first().title.isEmpty());
    QVERIFY(prompt.asked().first().text.contains(QStringLiteral("Acquisition had already been started!")));
    // The refusal is for the whole request: a device that was idle must not be started either.
    QVERIFY(!light->isStarted());

    QSignalSpy stopAll(&window, &MainWindow::stopAll);
    window.findChild<QAction*>(QStringLiteral("actionStop_All"))->trigger();
    QCOMPARE(stopAll.count(), 1);
    // The signal carries false, the same value the tests pass to start and stop on a controller.
    QCOMPARE(stopAll.first().first().toBool(), false);
    QVERIFY(!console->isStarted());

    // Remembers how many messages the box already had. With 5 before, mid(5) below leaves only
    // those sent from the second Start All on.
    const int boxWritesBefore = FakeBoxCommunicator::instances().first()->written().size();
    startAll->trigger();
    // Still the one message from the refused attempt, so this start went through without a
    // question.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY(light->isStarted());
    QVERIFY(console->isStarted());
    // Each box also gets its synchronised start.
    QCOMPARE(FakeBoxCommunicator::instances().first()->written().mid(boxWritesBefore).last(),
             (QVector<quint8>{76, 0}));
}

void TestDeviceTabs::fanReachesEveryUsbChannel()
{
    MainWindow window;
    auto* fan = window.findChild<QAction*>(QStringLiteral("action_Fan"));
    QVERIFY(fan && fan->isCheckable());
    // Without devices the switch falls back to off.
    fan->setChecked(true);
    // Checked without waiting: the switch has to be back off by the time setChecked returns.
    QVERIFY(!fan->isChecked());

    // Two boxes, one channel controller each.
    FakeGrabber::plug(lightBox(1, 4));
    FakeGrabber::plug(consoleBox(2));
    QTabWidget* tabs = tabsOf(window);
    QTRY_COMPARE(tabs->count(), 2);
    // Set-up messages were already written when the boxes were found. They are cleared below,
    // because the checks compare the complete list of writes.
    const auto boxes = FakeBoxCommunicator::instances();
    QCOMPARE(boxes.size(), 2);
    for (const auto& box : boxes)
        box->clearWritten();
    fan->setChecked(true);
    // Exactly one message per box. Its second value follows the switch: 1 here, 0 when the fan is
    // turned off further down.
    for (const auto& box : boxes)
        QTRY_COMPARE(box->written(), (QList<QVector<quint8>>{{20, 1, 0, 3}}));
    for (const auto& box : boxes)
        box->clearWritten();
    fan->setChecked(false);
    for (const auto& box : boxes)
        QTRY_COMPARE(box->written(), (QList<QVector<quint8>>{{20, 0, 0, 3}}));
}

void TestDeviceTabs::twoFirmwareUpdatesInARow()
{
    FakeGrabber::plug(lightBox(1));
    FakeGrabber::plug(consoleBox(2));
    MainWindow window;
    QTabWidget* tabs = tabsOf(window);
    QTRY_COMPARE(tabs->count(), 2);
    auto* update = window.findChild<QAction*>(QStringLiteral("actionUpdate_LightSourceModule"));
    QVERIFY(update);

    // Installed only after the tabs are up and before the updater opens, so Connect runs against
    // an empty bus. The shortened start wait keeps the attempt brief.
    FirmwareBus::install(std::make_shared<NoBoardsBus>());
    FirmwareTimings::current().startWaitMs = 10;
    // The second round starts from the server that was created after the first update, so it
    // checks that the hand-over and recovery can be repeated.
    for (int round = 0; round < 2; ++round) {
        // These pointers turn null when their objects are deleted, and don't keep them alive. Both
        // have to be taken before the update, while the old server still exists.
        QPointer<HardwareServer> oldServer = window.hardwareServer();
        QPointer<FakeBoxCommunicator> oldBox = FakeBoxCommunicator::instances().first();
        // Has to be armed first: trigger returns only after the dialog has closed.
        connectThenCloseSoon();
        update->trigger();
        // Connecting handed the hardware to the updater: the old server and its devices are gone.
        QVERIFY(oldServer.isNull());
        QVERIFY(oldBox.isNull());
        QCOMPARE(tabs->count(), 0);
        // Read right after the dialog closes, before the delayed creation of the new server has
        // had a chance to run.
        QVERIFY(window.hardwareServer() == nullptr);
        // 500 ms later a new server finds the boxes again.
        QTRY_VERIFY(window.hardwareServer() != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 2, 4000);
        // Leaves time for further polls, in which a second server or a device found twice would
        // show up as extra tabs. The checks after it are therefore plain comparisons.
        QTest::qWait(1200);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(window.findChildren<HardwareServer*>().size(), 1);
        QCOMPARE(window.hardwareServer()->getDeviceControllers().size(), 2);
        QCOMPARE(FakeBoxCommunicator::instances().size(), 2);
        const QStringList titles = tabTitles(tabs);
        // The order in which the boxes are found again is left open, so the light source may come
        // back as D1 or D2.
        QVERIFY(titles.contains(QStringLiteral("D1: LED Driver")) || titles.contains(QStringLiteral("D2: LED Driver")));
    }
}

void TestDeviceTabs::updateDialogWithoutConnectingLeavesTheInstruments_data()
{
    // Each row holds the object name of a menu action, which the test looks up in the window.
    QTest::addColumn<QString>("action");
    QTest::newRow("light source, closed without connecting") << "actionUpdate_LightSourceModule";
    QTest::newRow("pulse generator, closed without connecting") << "actionUpdate_ZEKA";
    QTest::newRow("microscope, closed without connecting") << "actionUpdate_MicroscopeSingle";
}

void TestDeviceTabs::updateDialogWithoutConnectingLeavesTheInstruments()
{
    QFETCH(QString, action);
    FakeGrabber::plug(lightBox(1));
    MainWindow window;
    QTabWidget* tabs = tabsOf(window);
    QTRY_COMPARE(tabs->count(), 1);
    // Kept to prove that the very same server and box survive, not just that equal ones are
    // present afterwards.
    QPointer<HardwareServer> server = window.hardwareServer();
    QPointer<FakeBoxCommunicator> box = FakeBoxCommunicator::instances().first();
    auto* update = window.findChild<QAction*>(action);
    QVERIFY(update);
    closeModalSoon();
    update->trigger();
    // Longer than the 500 ms after which a replacement server appears in the update test, so an
    // unwanted restart would be seen by the checks below.
    QTest::qWait(800);
    QVERIFY(!server.isNull());
    QVERIFY(!box.isNull());
    QCOMPARE(window.hardwareServer(), server.data());
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(window.findChildren<HardwareServer*>().size(), 1);
}

void TestDeviceTabs::deviceManagerListsTheBoxes()
{
    FakeGrabber::plug(lightBox(1));
    FakeGrabber::plug(consoleBox(2));
    FakeGrabber::plug(consoleBox(3));
    MainWindow window;
    QTabWidget* tabs = tabsOf(window);
    QTRY_COMPARE(tabs->count(), 3);

    QPointer<HardwareInfoDialog> first;
    QStringList photoChildren;
    QString photoStatus;
    // Stays at -1 unless the tree shows exactly one light source driver, so a missing or doubled
    // entry fails the comparison with 2.
    int lightChannels = -1;
    // Runs inside the dialog's event loop, 2.5 s in, when the tree has had time to fill. Capturing
    // the locals by reference works because trigger below doesn't return until the dialog is
    // closed.
    QTimer::singleShot(2500, [&]() {
        first = window.deviceManagerDialog();
        auto* tree = first->findChild<QTreeWidget*>(QStringLiteral("treeWidgetDevice"));
        const auto photo = tree->findItems(QStringLiteral("Fiber Photometry Console"), Qt::MatchExactly);
        for (int i = 0; i < photo.first()->childCount(); ++i)
            photoChildren.append(photo.first()->child(i)->text(0));
        photoStatus = photo.first()->text(1);
        const auto light = tree->findItems(QStringLiteral("Light Sources Driver"), Qt::MatchExactly);
        if (light.first()->childCount() == 1)
            lightChannels = light.first()->child(0)->childCount();
        // Ends the dialog's event loop; without it the trigger call would not return.
        first->close();
    });
    window.findChild<QAction*>(QStringLiteral("actionDevice_Manager"))->trigger();
    // The dialog is closed by now but not deleted, since the window holds on to it until the next
    // opening.
    QVERIFY(first);
    // The tree numbers consoles among themselves, so the boxes plugged in second and third are #1
    // and #2 here.
    QCOMPARE(photoChildren, (QStringList{QStringLiteral("VORuzuroz (#1)"), QStringLiteral("VORuzuroz (#2)")}));
    QCOMPARE(photoStatus, QStringLiteral("Connected"));
    // Two light channels; the two scope inputs are not counted as channels of the box.
    QCOMPARE(lightChannels, 2);
    // The next opening replaces (and deletes) the first dialog.
    closeModalSoon(300);
    window.findChild<QAction*>(QStringLiteral("actionDevice_Manager"))->trigger();
    // Null only if the first dialog was really deleted, not merely hidden.
    QVERIFY(first.isNull());
    QVERIFY(window.deviceManagerDialog());
}

void TestDeviceTabs::closingStopsEveryDevice()
{
    FakeGrabber::plug(lightBox(1));
    FakeGrabber::plug(consoleBox(2));
    // Declared outside the block so they can be examined after the window is destroyed. The worker
    // and the boxes are only watched, whereas the saving thread is shared, which keeps its object
    // alive to be asked whether it finished.
    QPointer<QThread> worker;
    QList<QPointer<FakeBoxCommunicator>> boxes;
    QSharedPointer<QThread> savingThread;
    {
        MainWindow window;
        QTabWidget* tabs = tabsOf(window);
        QTRY_COMPARE(tabs->count(), 2);
        worker = window.hardwareServer()->workerThread();
        savingThread = window.savingThread();
        boxes = FakeBoxCommunicator::instances();
        // Holds owning pointers, which would keep the controllers alive. Being declared after the
        // window in the same block, the list is released before the window is destroyed.
        const auto devices = window.hardwareServer()->getDeviceControllers();
        for (const auto& device : devices)
            device->getChannelControllers().first()->start(false);

        window.show();
        // True means that the window accepted the close event.
        QVERIFY(window.close());
        for (const auto& device : devices)
            QVERIFY(!device->getChannelControllers().first()->isStarted());
        for (const auto& box : boxes) {
            // Each box is closed once, not again by a second path, and this message is the last
            // thing written to it.
            QCOMPARE(box->closeCount, 1);
            QCOMPARE(box->written().last(), (QVector<quint8>{7, 7, 0, 7}));
        }
        // A device closed while the window closes keeps its tabs.
        boxes.first()->unplug();
        // Lets a queued close report arrive, so that the unchanged tab count means something.
        QTest::qWait(50);
        QCOMPARE(tabs->count(), 2);
    }
    // Every controller, box and thread is gone with the window.
    QVERIFY(worker.isNull());
    // Finished, not just asked to stop: the window has to wait for its saving thread before it
    // goes.
    QVERIFY(savingThread->isFinished());
    for (const auto& box : boxes)
        QVERIFY(box.isNull());
}

// With ORVEX_SCREENSHOT_DIR set (run under Xvfb), saves the main window with its device
// tabs and the Device Manager.
void TestDeviceTabs::screenshots()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    FakeGrabber::Box light = lightBox(1, 4);
    // Replaces the helper's all-zero types to show a mix of channels. Four entries, to match the
    // channel count given above.
    light.script.channelTypes = {0, 0, 8, 19};
    FakeGrabber::plug(light);
    FakeGrabber::plug(consoleBox(2));
    FakeGrabber::plug(consoleBox(3, 6));
    MainWindow window;
    window.showMaximized();
    // A grab taken before the window is on screen would not show it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTabWidget* tabs = tabsOf(window);
    QTRY_COMPARE(tabs->count(), 3);
    QTest::qWait(300);
    // Window 0 stands for the whole screen. save returns false when the directory doesn't exist,
    // which fails the test here.
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/devicetabs.png")));

    // Stays false if the timer never ran or the image could not be written.
    bool saved = false;
    QTimer::singleShot(2600, [&]() {
        HardwareInfoDialog* dialog = window.deviceManagerDialog();
        auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("treeWidgetDevice"));
        tree->expandAll();
        const auto light = tree->findItems(QStringLiteral("Light Sources Driver"), Qt::MatchExactly);
        if (!light.isEmpty() && light.first()->childCount() > 0) {
            tree->setCurrentItem(light.first()->child(0));
            // Selecting an item in code doesn't emit itemClicked, so it is sent by hand for
            // whatever reacts to a click.
            emit tree->itemClicked(light.first()->child(0), 0);
        }
        // Spins a nested event loop so the dialog can repaint before the grab.
        QTest::qWait(200);
        saved = QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/devicemanager.png"));
        dialog->close();
    });
    window.findChild<QAction*>(QStringLiteral("actionDevice_Manager"))->trigger();
    QVERIFY(saved);
}

// Creates the QApplication that widgets need. The moc include below it is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDeviceTabs)
#include "test_devicetabs.moc"
