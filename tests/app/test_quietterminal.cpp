// A lab's terminal stays quiet: the photometry and electrophysiology demos, run as a user runs
// them (channels added, live, a recording), with the logging rules the program starts with,
// print no line. The program's diagnostics are behind logging categories that are off by
// default; QT_LOGGING_RULES turns them on, which the second case checks.
//
// ORVEX_QUIET_RUN_SECONDS sets how long each demo runs live (default 10 s; 120 for the run by
// hand under Xvfb).
#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/HardwareServer.h"
#include "devices/AbstractChannelController.h"
#include "devices/AbstractDeviceController.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "common/LogCategories.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "datafile/SavingMenu.h"
#include "datafile/SavingProperties.h"
#include "platform/dshowlib/DShowLib.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

using namespace programwindow;

namespace
{
QMutex printedLock;
QStringList printed;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The offscreen platform of the test run says what it cannot do, and the X server of a run
    // under Xvfb without a window manager refuses focus changes ("qt.qpa.xcb"): the display's
    // own, which the program on a desktop does not meet.
    if (message.startsWith(QLatin1String("This plugin does not support"))
        || (context.category && QByteArray(context.category).startsWith("qt.qpa")))
        return;
    static const char* kinds[] = {"debug", "warning", "critical", "fatal", "info"};
    QMutexLocker lock(&printedLock);
    printed << QStringLiteral("%1 [%2] %3")
                   .arg(QLatin1String(kinds[qBound(0, int(type), 4)]),
                        QLatin1String(context.category ? context.category : "default"), message);
}

QStringList takePrinted()
{
    QMutexLocker lock(&printedLock);
    const QStringList lines = printed;
    printed.clear();
    return lines;
}

int liveSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("ORVEX_QUIET_RUN_SECONDS", &ok);
    return ok && s > 0 ? s : 10;
}

// Live for `seconds`, then a recording of 3 s to a data file in `folder`.
void runAndRecord(AbstractConsoleView* view, QToolButton* live, QToolButton* record, const QString& folder,
                  const QString& name, int seconds)
{
    live->click();
    QTest::qWait(seconds * 1000);
    live->click();
    QTRY_VERIFY_WITH_TIMEOUT(live->isEnabled(), 20000);
    demolauncher::setRecordingTarget(view, folder, name);
    record->click();
    QTest::qWait(3000);
    record->click();
    QTRY_VERIFY_WITH_TIMEOUT(live->isEnabled(), 60000);
}
} // namespace

class TestQuietTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void demosPrintNothing();
    void diagnosticsComeWithTheRules();

private:
    QtAwesome* mAwesome = nullptr;
    QtMessageHandler mPrevious = nullptr;
};

void TestQuietTerminal::initTestCase()
{
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
    DShowLib::InitLibrary();
    // As the program starts.
    StartUp::quietDiagnostics();
    mPrevious = qInstallMessageHandler(collect);
}

void TestQuietTerminal::cleanupTestCase()
{
    qInstallMessageHandler(mPrevious);
}

void TestQuietTerminal::demosPrintNothing()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    takePrinted();
    {
        MainWindow window;
        QVERIFY(showWindow(window));

        // The photometry console: a plain input, a lock-in input on a carrier of output 1, a
        // digital square and a continuous output.
        VORuzurozView* pView = nullptr;
        QVERIFY(demolauncher::launchConsole<VORuzurozController>(window, QStringLiteral("Fiber Photometry Console"),
                                                                 &pView));
        demolauncher::addPhotometryChannels(pView);
        demolauncher::tabsOf(window)->setCurrentWidget(pView);
        runAndRecord(pView, pView->form().tb_live, pView->form().tb_record, dir.path(), QStringLiteral("photometry"),
                     liveSeconds());

        // The electrophysiology console: an input, a paired wireless headstage, the Intan port.
        DAReruzozView* eView = nullptr;
        QVERIFY(demolauncher::launchConsole<DAReruzozController>(window, QStringLiteral("Electrophysiology Console"),
                                                                 &eView));
        emit eView->sendNewSignalSettingsToDevices(demolauncher::analogIn(0));
        emit eView->sendNewSignalSettingsToDevices(demolauncher::headstage());
        emit eView->sendNewSignalSettingsToDevices(demolauncher::intanElectrodes({0, 1, 2, 3}));
        QVERIFY(demolauncher::pairHeadstages(eView));
        demolauncher::tabsOf(window)->setCurrentWidget(eView);
        runAndRecord(eView, eView->form().tb_live, eView->form().tb_record, dir.path(), QStringLiteral("ephys"),
                     liveSeconds());
        QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text + QLatin1Char(' ')
                                                       + prompt.asked().value(0).informativeText));
    }
    const QStringList lines = takePrinted();
    QVERIFY2(lines.isEmpty(), qPrintable(QStringLiteral("%1 lines printed:\n").arg(lines.size())
                                         + lines.mid(0, 40).join(QLatin1Char('\n'))));
}

// The diagnostics are there for who asks: the rules a user gives in QT_LOGGING_RULES (here
// through the same rule syntax) turn a library's category on.
void TestQuietTerminal::diagnosticsComeWithTheRules()
{
    QVERIFY(!lcUsb().isDebugEnabled());
    QVERIFY(!lcConsole().isDebugEnabled());
    QVERIFY(lcConsole().isWarningEnabled());
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\norvex.usb.debug=true"));
    QVERIFY(lcUsb().isDebugEnabled());
    QVERIFY(!lcConsole().isDebugEnabled());
    takePrinted();
    qCDebug(lcUsb) << "a diagnostic";
    QCOMPARE(takePrinted().size(), 1);
    StartUp::quietDiagnostics();
    QVERIFY(!lcUsb().isDebugEnabled());
}

QTEST_MAIN(TestQuietTerminal)
#include "test_quietterminal.moc"
