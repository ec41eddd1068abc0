// Configuration and analysis files are read through by a checker process before the program
// opens them: a checker that crashes, fails or hangs refuses the file as damaged with the
// data-file layer's message and the file is never opened; recordings are checked by their metadata.
// The checkers here are small scripts standing in for the program, so each outcome is certain.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <sys/resource.h>

#include "datafile/DataFileCheck.h"
#include "datafile/HDF5ConsoleManager.h"
#include "datafile/HDF5Manager.h"
#include "signals/AInSettings.h"
#include "signals/TTLSettings.h"
#include "tests/support/ScriptedPrompt.h"

class TestDataFileCheck : public QObject
{
    Q_OBJECT

private slots:
    void init() { dataFileCheck::setCheckerProgram(QString()); }
    void cleanup() { dataFileCheck::setCheckerProgram(QString()); }
    void checkerReadsEveryKindOfFileToItsEnd();
    void failedCheckerRefusesTheFileAsDamaged_data();
    void failedCheckerRefusesTheFileAsDamaged();
    void passedFileIsCheckedAgainOnlyWhenItChanges();
    void recordingsAreCheckedByTheirMetadata();
    void consoleConfigurationIsReadWithTheLoadersRecordTypes();
    void consoleLoaderOpensOnlyWhatTheCheckerHandsBack();
    void programsCheckerHandsBackTheChannels();

private:
    QString script(const QString& name, const QByteArray& body);
    QString configuration(const QString& name, int fileType = nsHDF5::Configuration);
    QTemporaryDir mDir;
};

QString TestDataFileCheck::script(const QString& name, const QByteArray& body)
{
    const QString path = mDir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString TestDataFileCheck::configuration(const QString& name, int fileType)
{
    const QString path = mDir.filePath(name);
    HDF5Manager manager;
    manager.createFile(path, nsHDF5::VORuzuroz, fileType);
    const hid_t group = manager.createGroup(QStringLiteral("Channels"));
    const double values[3] = {1, 2, 3};
    manager.writeDataset(values, 3, QStringLiteral("Values"), group, H5T_NATIVE_DOUBLE);
    manager.writeStringAttribute(QStringLiteral("Note"), QStringLiteral("text"), group);
    H5Gclose(group);
    return path;
}

void TestDataFileCheck::checkerReadsEveryKindOfFileToItsEnd()
{
    const QString good = configuration(QStringLiteral("good.orvex"));
    const QString text = mDir.filePath(QStringLiteral("text.orvex"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a data file\n");
    file.close();
    // A file the library refuses cleanly passes: the loader then gives its own reason.
    for (const QString& path : {good, text, mDir.filePath(QStringLiteral("missing.orvex"))})
        QCOMPARE(dataFileCheck::runCheck(path), 0);

    QByteArray option(dataFileCheck::checkOption);
    QByteArray name = good.toLocal8Bit();
    char program[] = "checker";
    char* argv[] = {program, option.data(), name.data(), nullptr};
    int exitCode = -1;
    // The check runs under the checker's ceilings (here in this process: put back after).
    rlimit memory{};
    rlimit time{};
    QCOMPARE(getrlimit(RLIMIT_AS, &memory), 0);
    QCOMPARE(getrlimit(RLIMIT_CPU, &time), 0);
    QVERIFY(dataFileCheck::handleCheckOption(3, argv, &exitCode));
    rlimit checkerMemory{};
    rlimit checkerTime{};
    getrlimit(RLIMIT_AS, &checkerMemory);
    getrlimit(RLIMIT_CPU, &checkerTime);
    setrlimit(RLIMIT_AS, &memory);
    setrlimit(RLIMIT_CPU, &time);
    QCOMPARE(exitCode, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    QCOMPARE(qint64(checkerMemory.rlim_cur), dataFileCheck::checkerMemoryBytes);
#endif
    QCOMPARE(qint64(checkerTime.rlim_cur), qint64(dataFileCheck::checkerSeconds));
    char other[] = "--other";
    char* plain[] = {program, other, name.data(), nullptr};
    QVERIFY(!dataFileCheck::handleCheckOption(3, plain, &exitCode));
}

void TestDataFileCheck::failedCheckerRefusesTheFileAsDamaged_data()
{
    QTest::addColumn<QByteArray>("checker");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("fileType");
    QTest::newRow("crash, configuration") << QByteArray("kill -SEGV $$") << "crashed" << int(nsHDF5::Configuration);
    QTest::newRow("crash, analysis") << QByteArray("kill -SEGV $$") << "crashed" << int(nsHDF5::Analysis);
    QTest::newRow("abort") << QByteArray("kill -ABRT $$") << "crashed" << int(nsHDF5::Configuration);
    QTest::newRow("failure") << QByteArray("exit 3") << "exit code 3" << int(nsHDF5::Configuration);
    // Damage the checker finds before it reads: its first line of output is the reason.
    QTest::newRow("damage found before reading")
        << QByteArray("echo '/, attribute x: the global heap collection at byte 2048 is damaged'; echo more; exit 4")
        << "Reason: /, attribute x: the global heap collection at byte 2048 is damaged" << int(nsHDF5::Analysis);
    // Under the address sanitizer the checker's memory ceiling is its allocator's (no address-space
    // limit there): started with it, the stand-in fails with code 3, without it with code 5.
#if defined(__SANITIZE_ADDRESS__)
    const char* const ceiling = "exit code 3";
#else
    const char* const ceiling = "exit code 5";
#endif
    QTest::newRow("the allocator's ceiling under the address sanitizer")
        << QByteArray("case \"$ASAN_OPTIONS\" in *allocator_may_return_null=1:max_allocation_size_mb=768*) exit 3;; esac; exit 5")
        << ceiling << int(nsHDF5::Configuration);
}

void TestDataFileCheck::failedCheckerRefusesTheFileAsDamaged()
{
    QFETCH(QByteArray, checker);
    QFETCH(QString, reason);
    QFETCH(int, fileType);
    const QString path = configuration(QStringLiteral("refused.orvex"), fileType);
    dataFileCheck::setCheckerProgram(script(QStringLiteral("checker.sh"), checker));
    ScriptedPrompt prompt;
    HDF5Manager manager;
    const bool open = fileType == nsHDF5::Analysis ? manager.openAnalysisFile(path)
                                                   : manager.openConfigurationFile(nsHDF5::VORuzuroz, path);
    QVERIFY(!open);
    QVERIFY(!manager.isFileOpen());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    QVERIFY2(text.contains(QStringLiteral("is damaged and was not opened")) && text.contains(reason), qPrintable(text));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Critical);
}

void TestDataFileCheck::passedFileIsCheckedAgainOnlyWhenItChanges()
{
    const QString path = configuration(QStringLiteral("passed.orvex"));
    const QString runs = mDir.filePath(QStringLiteral("runs.txt"));
    dataFileCheck::setCheckerProgram(script(QStringLiteral("counting.sh"), "echo \"$1 $2\" >> '" + runs.toLocal8Bit() + "'"));
    ScriptedPrompt prompt;
    const auto open = [&] {
        HDF5Manager manager;
        return manager.openConfigurationFile(nsHDF5::VORuzuroz, path) && manager.isFileOpen();
    };
    QVERIFY(open());
    QVERIFY(open());
    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    log.close();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first(), QByteArray(dataFileCheck::checkOption) + ' ' + QFileInfo(path).absoluteFilePath().toLocal8Bit());

    // Written again (another size): checked again.
    {
        HDF5Manager manager;
        manager.createFile(path, nsHDF5::VORuzuroz, nsHDF5::Configuration);
        const hid_t group = manager.createGroup(QStringLiteral("Other"));
        H5Gclose(group);
    }
    QVERIFY(open());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().trimmed().split('\n').size(), 2);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

// Recordings are copied between machines: an analyzer opening one has it checked first, by
// the metadata its loaders touch (the recording mode), and a checker that crashes refuses it.
void TestDataFileCheck::recordingsAreCheckedByTheirMetadata()
{
    const QString path = configuration(QStringLiteral("recording.orvex"), nsHDF5::Data);
    dataFileCheck::setCheckerProgram(script(QStringLiteral("crashing.sh"), "kill -SEGV $$"));
    ScriptedPrompt prompt;
    {
        HDF5Manager manager;
        QVERIFY(!manager.openDataFile(path, nsHDF5::AnyDevice));
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY(prompt.asked().first().text.contains(QStringLiteral("is damaged and was not opened")));
    }
    const QString runs = mDir.filePath(QStringLiteral("recording-modes.txt"));
    dataFileCheck::setCheckerProgram(script(QStringLiteral("recording.sh"), "echo \"$3\" >> '" + runs.toLocal8Bit() + "'"));
    HDF5Manager manager;
    QVERIFY(manager.openDataFile(path, nsHDF5::AnyDevice));
    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray(dataFileCheck::recordingMode) + "\n");
    // The walk itself gets through a sound recording.
    QCOMPARE(dataFileCheck::runCheck(path, QString::fromLatin1(dataFileCheck::recordingMode)), 0);
}

void TestDataFileCheck::consoleConfigurationIsReadWithTheLoadersRecordTypes()
{
    // The consoles' loader reads its channel records with its own compound types: the
    // checker is asked to read them the same way (its console configuration mode), not
    // only with the stored types' native forms.
    const QString path = mDir.filePath(QStringLiteral("console.orvex"));
    HDF5ConsoleManager::ChannelMap channels;
    channels.insert(QSharedPointer<TTLSettings>::create(), {});
    channels.insert(QSharedPointer<AInSettings>::create(), {});
    ScriptedPrompt prompt;
    {
        HDF5ConsoleManager writer(nsHDF5::VORuzuroz);
        prompt.queuePath(path);
        writer.saveChannelsConfiguration(channels);
    }
    QCOMPARE(dataFileCheck::runCheck(path, QString::fromLatin1(dataFileCheck::consoleConfigurationMode)), 0);

    const QString runs = mDir.filePath(QStringLiteral("modes.txt"));
    dataFileCheck::setCheckerProgram(script(QStringLiteral("modes.sh"), "echo \"$1 $3\" >> '" + runs.toLocal8Bit() + "'"));
    HDF5ConsoleManager loader(nsHDF5::VORuzuroz);
    QCOMPARE(loader.loadChannelsConfiguration(path).size(), 2);
    // A plain manager opening the same file is a check of its own, in the plain mode.
    HDF5Manager plain;
    QVERIFY(plain.openConfigurationFile(nsHDF5::VORuzuroz, path));
    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray(dataFileCheck::checkOption) + " console-configuration\n"
                                + QByteArray(dataFileCheck::checkOption) + " \n");
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

// The console loader never opens the file from outside once a checker handed back what it
// read: a checker that hands back another file with one channel and names a channel it left
// out gives that one channel and a warning naming the other.
void TestDataFileCheck::consoleLoaderOpensOnlyWhatTheCheckerHandsBack()
{
    HDF5ConsoleManager::ChannelMap two;
    two.insert(QSharedPointer<TTLSettings>::create(), {});
    two.insert(QSharedPointer<AInSettings>::create(), {});
    HDF5ConsoleManager::ChannelMap one;
    one.insert(QSharedPointer<AInSettings>::create(), {});
    const QString original = mDir.filePath(QStringLiteral("outside.orvex"));
    const QString checked = mDir.filePath(QStringLiteral("checked-by-script.orvex"));
    ScriptedPrompt prompt;
    for (const auto& file : {qMakePair(original, two), qMakePair(checked, one)}) {
        HDF5ConsoleManager writer(nsHDF5::VORuzuroz);
        prompt.queuePath(file.first);
        writer.saveChannelsConfiguration(file.second);
    }
    const QString runs = mDir.filePath(QStringLiteral("handback.txt"));
    dataFileCheck::setCheckerProgram(script(
        QStringLiteral("handback.sh"),
        "echo \"$#\" >> '" + runs.toLocal8Bit() + "'\ncp '" + checked.toLocal8Bit() + "' \"$4\"\necho 'TTL 9: its settings cannot be read'"));
    HDF5ConsoleManager loader(nsHDF5::VORuzuroz);
    const HDF5ConsoleManager::ChannelMap loaded = loader.loadChannelsConfiguration(original);
    QCOMPARE(loaded.size(), 1);
    QVERIFY(qSharedPointerDynamicCast<AInSettings>(loaded.firstKey()));
    QCOMPARE(loader.getFilePath(), original);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().last().text;
    QVERIFY2(text.contains(QStringLiteral("were not loaded")) && text.contains(QStringLiteral("TTL 9: its settings cannot be read")),
             qPrintable(text));
    QCOMPARE(prompt.asked().last().icon, QMessageBox::Warning);
    // Never taken from the cache: a hand-back is asked for at every load.
    HDF5ConsoleManager again(nsHDF5::VORuzuroz);
    QCOMPARE(again.loadChannelsConfiguration(original).size(), 1);
    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("4\n4\n"));
}

// The program's own checker hands back every channel of a sound file, and the loader says
// nothing; a channel whose settings are gone is named.
void TestDataFileCheck::programsCheckerHandsBackTheChannels()
{
    const QString checker = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/OrvexFileCheck");
    if (!QFileInfo(checker).isExecutable())
        QSKIP("OrvexFileCheck is not built");
    HDF5ConsoleManager::ChannelMap channels;
    auto ttl = QSharedPointer<TTLSettings>::create();
    ttl->setNbPulsePerSequence(7);
    channels.insert(ttl, {});
    channels.insert(QSharedPointer<AInSettings>::create(), {});
    const QString path = mDir.filePath(QStringLiteral("program-checked.orvex"));
    ScriptedPrompt prompt;
    {
        HDF5ConsoleManager writer(nsHDF5::VORuzuroz);
        prompt.queuePath(path);
        writer.saveChannelsConfiguration(channels);
        writer.saveWindowState(QByteArray("layout"));
    }
    dataFileCheck::setCheckerProgram(checker);
    {
        HDF5ConsoleManager loader(nsHDF5::VORuzuroz);
        const HDF5ConsoleManager::ChannelMap loaded = loader.loadChannelsConfiguration(path);
        QCOMPARE(loaded.size(), 2);
        bool pulses = false;
        for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
            if (const auto t = qSharedPointerDynamicCast<TTLSettings>(it.key()))
                pulses = t->getNbPulsePerSequence() == 7;
        }
        QVERIFY(pulses);
        QCOMPARE(loader.loadWindowState(), QByteArray("layout"));
        QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    }
    // One channel's settings dataset removed: the other loads, the first is named.
    {
        const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(file >= 0);
        const hid_t group = H5Gopen2(file, "Channels", H5P_DEFAULT);
        char name[256] = {};
        H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, 0, name, sizeof name, H5P_DEFAULT);
        const QByteArray settings = QByteArray(name) + "/Settings";
        QVERIFY(H5Ldelete(group, settings.constData(), H5P_DEFAULT) >= 0);
        H5Gclose(group);
        H5Fclose(file);
        HDF5ConsoleManager loader(nsHDF5::VORuzuroz);
        QCOMPARE(loader.loadChannelsConfiguration(path).size(), 1);
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY2(prompt.asked().last().text.contains(QString::fromUtf8(name) + QStringLiteral(": its settings cannot be read")),
                 qPrintable(prompt.asked().last().text));
    }
}

QTEST_MAIN(TestDataFileCheck)
#include "test_datafilecheck.moc"
