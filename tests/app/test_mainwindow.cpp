/*
 * Drives a real MainWindow and checks its frame, menus, status bar, dialogs, icons and shutdown.
 * The tests build their own window, find actions and widgets by object name, trigger them and read
 * the outcome from a ScriptedPrompt, a signal spy or the window itself. Only the resources and
 * icon font loaded in initTestCase are shared between them. Two tests let the window go out of
 * scope and then look at its saving thread, which must have finished its queued work and stopped
 * by then.
 */
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <QDialogButtonBox>
#include <QStyle>
#include <QPushButton>
#include <QTabBar>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QScreen>
#include <QtTest>

#include <atomic>

#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "app/MainWindow.h"
#include "platform/qtawesome/QtAwesome.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ProgramLook.h"

// Qt Test runs the private slots in the order declared here, not in the order of their bodies
// below, and runs initTestCase before the rest. Every test makes a new window, so none may count
// on what an earlier one opened.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameAndLook();
    void menusMatchTheTable();
    void hiddenAndMenulessActions();
    void aboutGoesThroughPrompt();
    void userManualOpensTheInstalledGuide();
    void stopAllEmitsFalse();
    void statusBarShowsMessages();
    void destructionJoinsSavingThread();
    void destructionDrainsQueuedSaves();
    void demoModeShowsTheDemoDevice();
    void darkThemeIconsAreVisible();
    void screenshot();

private:
    // Null until initTestCase has run; frameAndLook reads the default icon colours through it.
    QtAwesome* mAwesome = nullptr;
};

void TestMainWindow::initTestCase()
{
    initCommonResources();
    mAwesome = useIconFont(this);
    // A failure here makes Qt Test skip all the other tests, so they use the icon font without
    // checking it again.
    QVERIFY(mAwesome);
}

void TestMainWindow::frameAndLook()
{
    MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Orvex Signal Bench"));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("QMenuBar")));
    // These defaults belong to the icon font, not to the window. The blue 207 of the normal colour
    // is also what themePixels looks for.
    QCOMPARE(mAwesome->defaultOption(QStringLiteral("color")).value<QColor>(), QColor(78, 156, 207));
    QCOMPARE(mAwesome->defaultOption(QStringLiteral("color-disabled")).value<QColor>(), QColor(81, 96, 112));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QVERIFY(tabs->tabsClosable());
    QVERIFY(window.findChild<QStatusBar*>(QStringLiteral("statusBar")));
    QVERIFY(window.isDockNestingEnabled());
    // Tests one flag only; other dock options may be added without touching this test.
    QVERIFY(window.dockOptions() & QMainWindow::GroupedDragging);
}

void TestMainWindow::menusMatchTheTable()
{
    MainWindow window;
    // One menu entry. An empty action name stands for a separator, and an empty shortcut means
    // that the entry must have none.
    struct Row
    {
        const char* action;
        const char* text;
        const char* shortcut;
    };
    // Order counts, for the menus as well as their entries. Analysis must be there but empty, and
    // the USB driver entry is listed although it is hidden, because a menu's actions() returns
    // hidden actions too.
    const QList<QPair<QString, QList<Row>>> expected = {
        {QStringLiteral("File"), {{"actionQuit", "Quit", "Ctrl+Q"}}},
        {QStringLiteral("Run"), {{"actionStart_All_2", "Start All", ""}, {"actionStop_All_2", "Stop All", ""}}},
        {QStringLiteral("Analysis"), {}},
        {QStringLiteral("Hardware"),
         {{"actionDevice_Manager", "Device Manager", ""},
          {"actionStart_Demo_Mode", "Start Demo Mode", ""},
          {"", "", ""},
          {"actionUpdate_ElectrophysiologyConsole", "Update Electrophysiology Console", ""},
          {"actionUpdate_FiberPhotometryConsole", "Update Fiber Photometry Console", ""},
          {"actionUpdate_LightSourceModule", "Update Light Source Module", ""},
          {"actionUpdate_MicroscopeSingle", "Update Microscope", ""},
          {"actionUpdate_Microscope2Color", "Update Microscope (2 Color)", ""},
          {"actionUpdate_ZEKA", "Update ZEKA_4 / ZEKA_8 / NQLX", ""},
          {"actionUpdate3_0", "Update USB3.0 Driver", ""}}},
        {QStringLiteral("Help"),
         {{"actionHelp", "Help", "Ctrl+H"},
          {"actionUser_manual", "User Manual", ""},
          {"actionAbout", "About", "Ctrl+I"},
          {"", "", ""},
          {"actionCheck_For_Updates", "Check For Updates", ""}}},
    };

    const QList<QAction*> top = window.menuBar()->actions();
    // The sizes are compared before any indexing: QCOMPARE leaves the function on a mismatch, so
    // top[m] and second[i] stay in range.
    QCOMPARE(top.size(), expected.size());
    for (int m = 0; m < expected.size(); ++m) {
        QCOMPARE(top[m]->text(), expected[m].first);
        const QList<QAction*> items = top[m]->menu()->actions();
        QCOMPARE(items.size(), expected[m].second.size());
        for (int i = 0; i < items.size(); ++i) {
            const Row& row = expected[m].second[i];
            // A separator has no name, text or icon to compare, so the row ends here.
            if (QByteArray(row.action).isEmpty()) {
                QVERIFY(items[i]->isSeparator());
                continue;
            }
            QCOMPARE(items[i]->objectName(), QString::fromLatin1(row.action));
            QCOMPARE(items[i]->text(), QString::fromLatin1(row.text));
            // An empty string gives an empty key sequence, so this also fails when an entry gains
            // a shortcut that the table lacks.
            QCOMPARE(items[i]->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
            QVERIFY2(!items[i]->icon().isNull(), row.action);
        }
    }
}

void TestMainWindow::hiddenAndMenulessActions()
{
    MainWindow window;
    auto* usb3 = window.findChild<QAction*>(QStringLiteral("actionUpdate3_0"));
    QVERIFY(usb3);
    // This is the action's own flag; the window is never shown here, and that does not affect it.
    QVERIFY(!usb3->isVisible());
    // Configuration actions exist but no menu offers them.
    for (const char* name : {"actionSave", "actionOpen", "actionNew"}) {
        auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY(action);
        // Only the entries directly in each top menu are searched, not those of submenus.
        for (QAction* top : window.menuBar()->actions())
            QVERIFY(!top->menu()->actions().contains(action));
    }
}

void TestMainWindow::aboutGoesThroughPrompt()
{
    MainWindow window;
    ScriptedPrompt prompt;
    window.findChild<QAction*>(QStringLiteral("actionAbout"))->trigger();
    // trigger() runs the connected code before it returns, so the message is already recorded
    // without waiting.
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Software Info"));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::NoIcon);
    // The version is part of the expected text, so this line has to change along with the
    // program's version.
    QVERIFY(prompt.asked().first().text.startsWith(
        QStringLiteral("<b><nobr>Software Version :</b></nobr><br/>5.4.1.23 <br/><br/><nobr>")));
    QVERIFY(prompt.asked().first().text.contains(QStringLiteral("#3498db")));
    QVERIFY(prompt.asked().first().text.endsWith(QStringLiteral("Orvex Optics inc.</a></nobr>")));
    QVERIFY(prompt.asked().first().text.contains(QStringLiteral("<b>Orvex Signal Bench</b>")));
}

// Receives the URLs the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Has to stay a slot taking one QUrl: QDesktopServices calls it by the name given to
    // setUrlHandler.
    void open(const QUrl& url) { urls << url; }
};

// Help → User Manual opens the guide beside the program; without it, says where it is missing.
// The build installs the guide beside the program.
void TestMainWindow::userManualOpensTheInstalledGuide()
{
    // Without the variable the path starts at "/doc", and the check below fails and prints it.
    const QString installed = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/doc/user-guide.html");
    QFile guide(installed);
    QVERIFY2(guide.open(QIODevice::ReadOnly), qPrintable(installed));
    const QByteArray text = guide.readAll();
    for (const char* section : {"The first minutes", "Recording", "Analysing", "Safety", "File formats", "h5py"})
        QVERIFY2(text.contains(section), section);

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // The handler applies to the whole program, so it is removed even when a check returns early.
    // The guard is declared after catcher and therefore runs before catcher is destroyed.
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    MainWindow window;
    QAction* manual = window.findChild<QAction*>(QStringLiteral("actionUser_manual"));
    QVERIFY(manual);
    const QString here = MainWindow::userGuidePath();
    // The result is ignored because a guide that was never there is just as good. This path must
    // differ from the installed one, which is still needed as the source of the copy below.
    QFile::remove(here);
    {
        // Each half has a prompt of its own, so the second starts with nothing asked.
        ScriptedPrompt prompt;
        manual->trigger();
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
        QVERIFY2(prompt.asked().first().text.contains(QDir::toNativeSeparators(here)), qPrintable(prompt.asked().first().text));
        QVERIFY(catcher.urls.isEmpty());
    }
    // QFile::copy neither creates folders nor overwrites a file, hence this step and the removal
    // above.
    QVERIFY(QDir().mkpath(QFileInfo(here).path()));
    QVERIFY(QFile::copy(installed, here));
    {
        ScriptedPrompt prompt;
        manual->trigger();
        QVERIFY(prompt.asked().isEmpty());
        // Comparing the whole list also catches a guide opened twice.
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(here)});
    }
    QFile::remove(here);
}

void TestMainWindow::stopAllEmitsFalse()
{
    MainWindow window;
    QSignalSpy spy(&window, &MainWindow::stopAll);
    window.findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toBool(), false);
}

void TestMainWindow::statusBarShowsMessages()
{
    MainWindow window;
    // Called by name, so it returns false if the method is renamed or its parameters change. Both
    // objects live in this thread, so the call is direct and the message is there on the next
    // line.
    QVERIFY(QMetaObject::invokeMethod(&window, "updateStatusBar", Q_ARG(QString, QStringLiteral("hello")),
                                      Q_ARG(int, 0)));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("hello"));
    // Crossing a menu sends empty status tips: the device status stays.
    QStatusTipEvent crossing{QString()};
    QApplication::sendEvent(&window, &crossing);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("hello"));
    // A tip with text still replaces the message; only the empty ones are dropped.
    QStatusTipEvent tip(QStringLiteral("a tip"));
    QApplication::sendEvent(&window, &tip);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("a tip"));
}

void TestMainWindow::destructionJoinsSavingThread()
{
    // Held outside the inner scope so that the thread object outlives the window and can still be
    // queried.
    QSharedPointer<QThread> thread;
    {
        MainWindow window;
        thread = window.savingThread();
        // Checked before the priority, because a thread that is not running reports
        // InheritPriority as well.
        QVERIFY(thread->isRunning());
        QCOMPARE(thread->priority(), QThread::InheritPriority);
        window.show();
        window.close();
    }
    // There is no wait here: the window's destructor itself has to have joined the thread.
    QVERIFY(thread->isFinished());
}

namespace {
// A saver slower than the blocks come: they wait in the saving thread's queue.
class SlowSaver : public QObject
{
    Q_OBJECT
public:
    // Atomic because the saving thread counts while the test's thread reads.
    std::atomic<int> saved{0};
public slots:
    void save(int)
    {
        QThread::msleep(30);
        ++saved;
    }
};
} // namespace

// Without instruments, the Hardware menu's demo entry brings up the demo box as a device.
void TestMainWindow::demoModeShowsTheDemoDevice()
{
    MainWindow window;
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    const int before = tabs->count();
    window.findChild<QAction*>(QStringLiteral("actionStart_Demo_Mode"))->trigger();
    // The device's tab arrives through the event loop, which this macro keeps running while it
    // waits.
    QTRY_VERIFY_WITH_TIMEOUT(tabs->count() > before, 8000);
    bool found = false;
    for (int i = 0; i < tabs->count(); ++i)
        found = found || tabs->tabText(i).startsWith(QStringLiteral("D"));
    QVERIFY(found);
}

// Counts clearly opaque pixels whose blue is above 150 and more than 60 above red. The normal icon
// colour (78, 156, 207) counts, as 207 > 138; the disabled one (81, 96, 112) does not, as its blue
// is too low.
static int themePixels(const QImage& image)
{
    // The icon colour of the dark theme: a light blue, far from the dark greys around it.
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += (c.alpha() > 128 && c.blue() > 150 && c.blue() > c.red() + 60) ? 1 : 0;
        }
    }
    return n;
}

// The tab close cross and the dialog-button icons stand out on the dark background.
void TestMainWindow::darkThemeIconsAreVisible()
{
    MainWindow window;
    QTabWidget tabs;
    tabs.setTabsClosable(true);
    tabs.addTab(new QWidget, QStringLiteral("D1: Demo"));
    tabs.resize(300, 120);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QWidget* close = tabs.tabBar()->tabButton(0, QTabBar::RightSide);
    QVERIFY(close);
    // A few pixels are enough: the cross is small and its smoothed edges may miss the threshold.
    QVERIFY(themePixels(close->grab().toImage()) > 3);

    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (QAbstractButton* button : box.buttons()) {
        // Asks the style in force for the icon instead of reading the button's own. Ok has the
        // accept role; Cancel takes the other branch.
        const QIcon icon = button->style()->standardIcon(box.buttonRole(button) == QDialogButtonBox::AcceptRole
                                                             ? QStyle::SP_DialogOkButton
                                                             : QStyle::SP_DialogCancelButton);
        QVERIFY(themePixels(icon.pixmap(16, 16).toImage()) > 3);
    }
}

void TestMainWindow::destructionDrainsQueuedSaves()
{
    // Outlives the window, so the counter can be read afterwards, and has no parent, since
    // moveToThread refuses an object with one.
    SlowSaver saver;
    {
        MainWindow window;
        saver.moveToThread(window.savingThread().data());
        // Twelve blocks of 30 ms need at least 360 ms, far longer than queueing them takes, so the
        // window is destroyed with most of them still waiting.
        for (int block = 0; block < 12; ++block)
            QMetaObject::invokeMethod(&saver, "save", Qt::QueuedConnection, Q_ARG(int, block));
    }
    // Exactly 12: a thread that ended with blocks still in its queue would leave the count short.
    QCOMPARE(saver.saved.load(), 12);
}

// With ORVEX_SCREENSHOT_DIR set (run under Xvfb), saves what a user sees.
void TestMainWindow::screenshot()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    MainWindow window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    auto* menu = window.findChild<QMenu*>(QStringLiteral("menuHardware"));
    // popup() returns at once, where exec() would block until the menu closed.
    menu->popup(window.mapToGlobal(QPoint(120, 22)));
    QTest::qWait(300);
    // Grabs the whole screen because the open menu is a window of its own. save() returns false,
    // and the test fails, if the folder does not exist.
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/mainwindow.png")));
    menu->hide();
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
