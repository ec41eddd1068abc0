#pragma once

// What the program-level tests share around the main window: showing it as a user's screen
// shows it, its end by SIGTERM, a child process that runs the same window (its set-up, its lines
// to the test, a hung disk), the kill rows and the next start's recovery after them, and the test
// executable's main, which runs either a child or the test object.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSemaphore>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <initializer_list>

#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "common/HandOver.h"
#include "datafile/RecordingRecovery.h"
#include "platform/qtawesome/QtAwesome.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

namespace programwindow {

// The window as a user sees it on a 1366 x 768 screen (or the size given), shown: true once
// it is exposed.
inline bool showWindow(QWidget& window, const QSize& size = QSize(1366, 768))
{
    window.resize(size);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// A test's own folder with the recovery register of the recordings the process makes in it.
class RegisterFolder : public QTemporaryDir
{
public:
    RegisterFolder() { RecordingRecovery::setRegistryFolder(filePath(QStringLiteral("register"))); }
};

// The main window with the prompt that answers its questions, made before it.
struct PromptedWindow
{
    ScriptedPrompt prompt;
    MainWindow window;

    // The window shown as showWindow shows it.
    bool show(const QSize& size = QSize(1366, 768)) { return showWindow(window, size); }
};

// What a recording test in the main window starts from: its folder with the register, made
// first, then the prompted window.
struct RecordingFolder
{
    RegisterFolder dir;
};
struct RecordingWindow : RecordingFolder, PromptedWindow
{
};

// The same for a test whose end may take the window with it (its close or SIGTERM deletes the
// window in the program): the window is made on the heap, and the test deletes what is left.
struct DeletableRecordingWindow : RecordingFolder
{
    ScriptedPrompt prompt;
    MainWindow* window = new MainWindow();

    bool show() { return showWindow(*window); }
};

// SIGTERM, as a shutdown sends it, with the window set to close on it as the program's start
// sets it: true once the window is closed (within 20 s).
inline bool closeBySigterm(MainWindow& window)
{
    TerminationSignals termination;
    StartUp::closeOnTermination(termination, window);
    ::raise(SIGTERM);
    return QTest::qWaitFor([&window] { return !window.isVisible(); }, 20000);
}

// A recording tab closed with its close button as a user closes it: the one question asked (the
// prompt's first) is cancelled first (the recording goes on, as `recording` tells), Cancel its
// default and "Stop and keep" its Yes; then the button is pressed again and answered "Stop and
// keep", `beforeKeep` run just before. Empty when it went so; else what went otherwise.
inline QString closeRecordingTab(ScriptedPrompt& prompt, QObject* close, const std::function<bool()>& recording,
                                 const std::function<void()>& beforeKeep = {})
{
    prompt.queueButton(QMessageBox::Cancel);
    QMetaObject::invokeMethod(close, "click");
    if (!QTest::qWaitFor([&] { return prompt.count(QStringLiteral("message")) == 1; }, 5000))
        return QStringLiteral("%1 questions asked").arg(prompt.count(QStringLiteral("message")));
    if (!recording())
        return QStringLiteral("the recording ended on Cancel");
    const ScriptedPrompt::Asked& asked = prompt.asked().last();
    if (asked.buttonTexts.value(QMessageBox::Yes) != QLatin1String("Stop and keep") || asked.defaultButton != QMessageBox::Cancel)
        return QStringLiteral("asked with Yes \"%1\", the default %2")
            .arg(asked.buttonTexts.value(QMessageBox::Yes))
            .arg(int(asked.defaultButton));
    prompt.queueButton(QMessageBox::Yes);
    if (beforeKeep)
        beforeKeep();
    QMetaObject::invokeMethod(close, "click");
    return QString();
}

// The kill rows' table: a child killed with kill -9 at 2 s and at 9 s. With `heldDisk`, the
// saving thread held from a time on ("heldFrom", 0: never), as a hung disk holds it, and a third
// row killed at 6 s with the disk hung from 2 s.
inline void killRows(bool heldDisk = false)
{
    QTest::addColumn<double>("killAt");
    if (!heldDisk) {
        QTest::newRow("kill -9 at 2 s") << 2.0;
        QTest::newRow("kill -9 at 9 s") << 9.0;
        return;
    }
    QTest::addColumn<double>("heldFrom");
    QTest::newRow("kill -9 at 2 s") << 2.0 << 0.0;
    QTest::newRow("kill -9 at 9 s") << 9.0 << 0.0;
    // What the tab took while the disk hung never reached the file, and is said lost.
    QTest::newRow("kill -9 at 6 s, the disk hung from 2 s") << 6.0 << 2.0;
}

// A child's line to the test, out at once: the test reads it while the child still runs.
inline void tell(const QString& line)
{
    fprintf(stdout, "%s\n", qPrintable(line));
    fflush(stdout);
}

// A child's start that failed, told with its reason; the child's exit code.
inline int childFailed(const QString& why)
{
    tell(QStringLiteral("FAILED ") + why);
    return 1;
}

// The program as a child process runs it: set up as the program's start sets itself up, its
// recovery register in <folder>/register, questions answered by the scripted prompt, the main
// window shown. `beforeWindow` runs once the set-up is done, before the window is built.
struct ChildProgram
{
    ChildProgram(QApplication& app, const QString& folder, const std::function<void()>& beforeWindow = {})
        : awesome(setUp(app, folder, beforeWindow))
    {
        showWindow(window);
    }

    // Null when the icon font could not be loaded.
    QtAwesome* awesome;
    ScriptedPrompt prompt;
    MainWindow window;

private:
    static QtAwesome* setUp(QApplication& app, const QString& folder, const std::function<void()>& beforeWindow)
    {
        QtAwesome* font = setUpProgramTest(&app);
        RecordingRecovery::setRegistryFolder(QDir(folder).filePath(QStringLiteral("register")));
        if (beforeWindow)
            beforeWindow();
        return font;
    }
};

// A child's saving thread held from `seconds` on (never for 0), as a hung disk holds it, for the
// rest of the child's life; `saver` gives the object that lives on that thread when the time comes.
class HeldDisk
{
public:
    HeldDisk(double seconds, const std::function<QObject*()>& saver)
    {
        if (seconds > 0)
            QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), [this, saver] {
                QMetaObject::invokeMethod(saver(), handOver::posted([this] { mDisk.acquire(); }), Qt::QueuedConnection);
            });
    }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;

private:
    QSemaphore mDisk;
};

// The next start's recovery of what killed recordings left in `folder` (their register there),
// as the program's start runs it: what it rebuilt. Its report goes to the prompt of the caller.
inline QList<RecordingRecovery::Result> recoverIn(const QString& folder)
{
    RecordingRecovery::setRegistryFolder(QDir(folder).filePath(QStringLiteral("register")));
    return RecordingRecovery::recoverLeftOvers(nullptr);
}

// Empty when the recovery rebuilt one recording, as `file`; else what it did.
inline QString recoveredOnly(const QList<RecordingRecovery::Result>& results, const QString& file)
{
    if (results.size() != 1)
        return QStringLiteral("%1 recordings recovered").arg(results.size());
    if (!results.first().recovered)
        return QStringLiteral("not recovered: ") + results.first().error;
    if (results.first().file != file)
        return QStringLiteral("recovered as %1, not %2").arg(results.first().file, file);
    return QString();
}

// A child the test executable runs in place of the tests when its first argument is `option`
// (and it has at least `arguments` of them, the program's name included).
struct Child
{
    QString option;
    int (*run)(int, char**);
    int arguments = 2;
};

// The test executable's main: the child its arguments name, else the tests of Test.
template <class Test>
int testMain(int argc, char** argv, std::initializer_list<Child> children = {})
{
    for (const Child& child : children)
        if (argc >= child.arguments && QString::fromLocal8Bit(argv[1]) == child.option)
            return child.run(argc, argv);
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace programwindow
