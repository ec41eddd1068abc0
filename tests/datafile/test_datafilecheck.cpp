// Configuration and analysis files are read through by a checker process before the program
// opens them: a checker that crashes, fails or hangs refuses the file as damaged with the
// data-file layer's message and the file is never opened; recordings are opened as they are.
// The checkers here are small scripts standing in for the program, so each outcome is certain.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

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
    void recordingsAreNotChecked();
    void consoleConfigurationIsReadWithTheLoadersRecordTypes();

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
    QVERIFY(dataFileCheck::handleCheckOption(3, argv, &exitCode));
    QCOMPARE(exitCode, 0);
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

void TestDataFileCheck::recordingsAreNotChecked()
{
    const QString path = configuration(QStringLiteral("recording.orvex"), nsHDF5::Data);
    dataFileCheck::setCheckerProgram(script(QStringLiteral("crashing.sh"), "kill -SEGV $$"));
    ScriptedPrompt prompt;
    HDF5Manager manager;
    QVERIFY(manager.openDataFile(path, nsHDF5::AnyDevice));
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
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

QTEST_MAIN(TestDataFileCheck)
#include "test_datafilecheck.moc"
