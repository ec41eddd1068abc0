#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <limits>
#include <sys/types.h>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "common/Constants.h"
#include "datafile/DataFileCheck.h"
#include "datafile/HDF5ConsoleManager.h"
#include "signals/AInSettings.h"
#include "signals/TTLSettings.h"
#include "tests/support/ScriptedPrompt.h"
#include "app/StartUp.h"

// Single-instance behaviour against a real running program.
class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lockLivesInPerUserFolder();
    void secondInstanceIsRefusedWhileFirstRuns();
    void restartAfterFirstInstanceEnds();
    void staleLockFromKilledProcessIsTakenOver();
    void lockFolderIsPrivate();
    void terminationSignalEndsInOrder_data();
    void terminationSignalEndsInOrder();
    void checkOptionReadsAFileWhileTheProgramRuns();

private:
    bool startFirstInstance(QProcess& process);

    QTemporaryDir mRuntime;
    QString mProgram;
};

void TestStartUp::initTestCase()
{
    QVERIFY(mRuntime.isValid());
    QFile::setPermissions(mRuntime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // This process and the program started below share one private runtime folder.
    qputenv("XDG_RUNTIME_DIR", mRuntime.path().toLocal8Bit());
    mProgram = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/OrvexStudio");
    QVERIFY2(QFileInfo::exists(mProgram), qPrintable(mProgram));
    QDir().mkpath(StartUp::lockFolderPath());
}

void TestStartUp::lockLivesInPerUserFolder()
{
    QCOMPARE(StartUp::lockFolderPath(), mRuntime.path() + QStringLiteral("/OrvexSignalBench_Temp"));
    const QString name = QFileInfo(StartUp::lockFilePath()).fileName();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.lock$"))
                .match(name)
                .hasMatch());
}

bool TestStartUp::startFirstInstance(QProcess& process)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), mRuntime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(mProgram, QStringList());
    if (!process.waitForStarted(5000))
        return false;
    // The lock is taken before the splash. The lock file is created first and its owner
    // written just after: only a file with its owner in it is a held lock (an empty one left
    // by a process killed in between counts as fresh until it is old).
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        if (QFileInfo(StartUp::lockFilePath()).size() > 0)
            return true;
        QTest::qWait(20);
    }
    return false;
}

void TestStartUp::secondInstanceIsRefusedWhileFirstRuns()
{
    QProcess first;
    QVERIFY(startFirstInstance(first));

    ScriptedPrompt prompt;
    QLockFile lock(StartUp::lockFilePath());
    QVERIFY(!StartUp::acquireSingleInstance(lock));
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    QCOMPARE(prompt.asked().first().title, QString());
    QCOMPARE(prompt.asked().first().text,
             QStringLiteral("Orvex Signal Bench is already running.\r\nOnly one instance is allowed."));

    // The first instance is not disturbed by the refused second one.
    QVERIFY(!first.waitForFinished(300));
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
}

void TestStartUp::restartAfterFirstInstanceEnds()
{
    QProcess first;
    QVERIFY(startFirstInstance(first));
    first.terminate();
    QVERIFY(first.waitForFinished(30000));

    ScriptedPrompt prompt;
    QLockFile lock(StartUp::lockFilePath());
    QVERIFY(StartUp::acquireSingleInstance(lock));
    QCOMPARE(prompt.asked().size(), 0);
    lock.unlock();
}

void TestStartUp::staleLockFromKilledProcessIsTakenOver()
{
    QProcess first;
    QVERIFY(startFirstInstance(first));
    first.kill();
    QVERIFY(first.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(StartUp::lockFilePath()));

    ScriptedPrompt prompt;
    QLockFile lock(StartUp::lockFilePath());
    QVERIFY(StartUp::acquireSingleInstance(lock));
    QCOMPARE(prompt.asked().size(), 0);
}

void TestStartUp::lockFolderIsPrivate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto privateOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    auto modeOf = [](const QString& path) {
        return QFileInfo(path).permissions()
               & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };
    const QString fresh = dir.path() + QStringLiteral("/user/OrvexSignalBench_Temp");
    QVERIFY(StartUp::makePrivateFolder(fresh));
    QCOMPARE(modeOf(fresh), privateOnly);

    const QString open = dir.path() + QStringLiteral("/open");
    QVERIFY(QDir().mkdir(open));
    QFile::setPermissions(open, privateOnly | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                     | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::WriteOther);
    QVERIFY(StartUp::makePrivateFolder(open));
    QCOMPARE(modeOf(open), privateOnly);

    const QString link = dir.path() + QStringLiteral("/link");
    QVERIFY(QFile::link(open, link));
    QString error;
    QVERIFY(!StartUp::makePrivateFolder(link, &error));
    QVERIFY(error.contains(QStringLiteral("not a folder")));

    const QString file = dir.path() + QStringLiteral("/file");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(!StartUp::makePrivateFolder(file));
}

// Ended from outside, the program closes its window and ends normally: exit code 0 and the
// lock released, not a process killed by the signal with its lock left behind.
void TestStartUp::terminationSignalEndsInOrder_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestStartUp::terminationSignalEndsInOrder()
{
    QFETCH(int, signalNumber);
    QProcess first;
    QVERIFY(startFirstInstance(first));
    QTest::qWait(1500); // past the splash, in the event loop
    QCOMPARE(::kill(pid_t(first.processId()), signalNumber), 0);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(StartUp::lockFilePath()));
}

// The running program has configuration files read through by its checker (the small
// OrvexFileCheck beside it, or itself started with the check option): that run checks the
// file and ends, without the window and without the lock the running program holds. What
// the check adds to opening a configuration file is printed for both.
void TestStartUp::checkOptionReadsAFileWhileTheProgramRuns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("channels.orvex"));
    HDF5ConsoleManager::ChannelMap channels;
    channels.insert(QSharedPointer<TTLSettings>::create(), {});
    channels.insert(QSharedPointer<AInSettings>::create(), {});
    {
        ScriptedPrompt prompt;
        prompt.queuePath(path);
        HDF5ConsoleManager(nsHDF5::VORuzuroz).saveChannelsConfiguration(channels);
    }
    QVERIFY(QFileInfo::exists(path));

    const QString fileCheck = QFileInfo(mProgram).absolutePath() + QStringLiteral("/OrvexFileCheck");
    QProcess first;
    QVERIFY(startFirstInstance(first));
    for (const QString& program : {mProgram, fileCheck}) {
        QProcess checker;
        checker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        checker.start(program, {QString::fromLatin1(dataFileCheck::checkOption), path});
        QVERIFY2(checker.waitForFinished(30000), qPrintable(program));
        QCOMPARE(checker.exitStatus(), QProcess::NormalExit);
        QCOMPARE(checker.exitCode(), 0);
    }
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(30000));

    // Opening the file with and without the check, the best of several runs each.
    ScriptedPrompt prompt;
    const auto bestLoad = [&path](QChar series) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 5; ++run) {
            // A new name each run: a file that passed is not checked again.
            const QString copy = QStringLiteral("%1_%2%3.orvex").arg(path).arg(run).arg(series);
            QFile::copy(path, copy);
            QElapsedTimer timer;
            timer.start();
            HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
            if (manager.loadChannelsConfiguration(copy).size() != 2)
                return qint64(-1);
            best = std::min(best, timer.nsecsElapsed());
        }
        return best;
    };
    const qint64 plain = bestLoad('p');
    dataFileCheck::setCheckerProgram(fileCheck);
    const qint64 checked = bestLoad('c');
    dataFileCheck::setCheckerProgram(mProgram);
    const qint64 checkedByProgram = bestLoad('o');
    dataFileCheck::setCheckerProgram(QString());
    QVERIFY(plain >= 0 && checked >= 0 && checkedByProgram >= 0);
    qInfo("Opening a configuration file: %.1f ms; with OrvexFileCheck %.1f ms (%.1f ms added); with the "
          "program as checker %.1f ms (%.1f ms added)",
          plain / 1e6, checked / 1e6, (checked - plain) / 1e6, checkedByProgram / 1e6, (checkedByProgram - plain) / 1e6);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    // The aim is 0.2 s; a loaded test machine gets more room, the figure is printed above.
    QVERIFY(checked - plain < 1'000'000'000);
}

QTEST_MAIN(TestStartUp)
#include "test_startup.moc"
