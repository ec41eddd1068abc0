// Recordings under a full disk, a killed program and damaged temporary files.
//
// Several cases run the recording in a child process (this executable started again with a
// "--child-..." argument): a file-size limit applies to a whole process, and a kill must hit
// a real program.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/datafile/RawHdf5.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/datafile/SavingRecords.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/RecordingFileDriver.h"
#include "datafile/RecordingJournal.h"
#include "datafile/RecordingRecovery.h"

namespace
{
constexpr int channelCount = 14;
constexpr int blockRows = 364; // one block of a console at 12166 Hz

// Sample r of channel c (1-based); time in column 0. Every value tells where it belongs.
double valueAt(qint64 row, int column)
{
    return column == 0 ? double(row) * 1e-4 : double(row) * 100.0 + column;
}

cv::Mat block(qint64 firstRow, int rows)
{
    cv::Mat m(rows, channelCount + 1, CV_64F);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c <= channelCount; ++c)
            m.at<double>(r, c) = valueAt(firstRow + r, c);
    return m;
}

DataAsyncSaver::savingHeaders headers()
{
    DataAsyncSaver::savingHeaders h;
    h.labelRow << "---";
    h.nameRow << "Time(s)";
    h.sourceRow << "Console";
    for (int c = 1; c <= channelCount; ++c) {
        h.labelRow << QStringLiteral("Analog In. | Ch.%1").arg(c);
        h.nameRow << QStringLiteral("Ch.%1 raw").arg(c);
        h.sourceRow << "Console";
    }
    return h;
}

QString channelPath(int c)
{
    return QStringLiteral("/Traces/Console/Analog In. | Ch.%1/Ch.%1 raw").arg(c);
}
const QString timePath = QStringLiteral("/Traces/Console/Time(s)/Console_time(s)");

// Every column of the recording holds rows 0..rows-1 exactly once, in order (read through the
// plain library). Returns an empty text when it does, else what is wrong.
QString checkRecording(const QString& path, qint64 rows)
{
    const hid_t f = raw::open(path);
    if (f < 0)
        return QStringLiteral("%1 does not open").arg(path);
    QString problem;
    for (int c = 0; c <= channelCount && problem.isEmpty(); ++c) {
        const QVector<double> values = raw::doubles(f, c == 0 ? timePath : channelPath(c));
        if (values.size() != rows) {
            problem = QStringLiteral("column %1 holds %2 values, expected %3").arg(c).arg(values.size()).arg(rows);
            break;
        }
        for (int r = 0; r < values.size(); ++r) {
            if (values[r] != valueAt(r, c)) {
                problem = QStringLiteral("column %1 row %2 is %3, expected %4").arg(c).arg(r).arg(values[r]).arg(valueAt(r, c));
                break;
            }
        }
    }
    H5Fclose(f);
    return problem;
}

qint64 recordingRows(const QString& path)
{
    const hid_t f = raw::open(path);
    if (f < 0)
        return -1;
    const qint64 rows = raw::doubles(f, timePath).size();
    H5Fclose(f);
    return rows;
}

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void setFileSizeLimit(rlim_t bytes)
{
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes == RLIM_INFINITY ? limit.rlim_max : bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

void waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// --child-fsize <folder> <limit bytes> <block at which the limit is lifted; -1: never> <blocks>
// Records under a file-size limit and reports every status, "Saving done" and the end.
int childFileSizeLimit(const QStringList& args)
{
    const QString folder = args.value(2);
    const rlim_t limit = rlim_t(args.value(3).toLongLong());
    const int liftAt = args.value(4).toInt();
    const int blocks = args.value(5).toInt();
    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
    RecordingRecovery::setRegistryFolder(folder + QStringLiteral("/register"));
    const QString temp = folder + QStringLiteral("/temp_Rat_101500123.orvex");
    {
        DataAsyncSaver saver;
        QObject::connect(&saver, &DataAsyncSaver::statusChanged, [](const QString& text) { say("STATUS " + text); });
        QObject::connect(&saver, &DataAsyncSaver::saveDone,
                         [](const QString&, double, const QString& name) { say("DONE " + name); });
        saver.resetForNewAcquisition();
        setFileSizeLimit(limit);
        for (int b = 0; b < blocks; ++b) {
            if (b == liftAt) {
                setFileSizeLimit(RLIM_INFINITY);
                say("LIFTED");
            }
            saver.saveDataOverflowed(block(qint64(b) * blockRows, blockRows), headers(), temp, "VORuzuroz");
        }
        saver.saveOrvexData(block(qint64(blocks) * blockRows, 100), temp, headers(), savingTo(folder, "Rat"), true,
                            "VORuzuroz");
        if (liftAt < 0) {
            say(QStringLiteral("WAITING %1").arg(saver.waitingRecordingCount()));
        } else if (liftAt >= blocks) {
            // The last block waits for space; lift the limit and let the saver's own retry finish it.
            say(QStringLiteral("WAITING %1").arg(saver.waitingRecordingCount()));
            setFileSizeLimit(RLIM_INFINITY);
            say("LIFTED");
            waitFor([&saver] { return saver.waitingRecordingCount() == 0; }, 4 * DataAsyncSaver::retryIntervalMs);
        }
        say(QStringLiteral("PENDING %1").arg(saver.pendingBlockCount()));
    }
    say("END");
    return 0;
}

// --child-record <folder> : records 14 channels block after block until it is killed.
int childRecordUntilKilled(const QStringList& args)
{
    const QString folder = args.value(2);
    RecordingRecovery::setRegistryFolder(folder + QStringLiteral("/register"));
    const QString temp = folder + QStringLiteral("/temp_Rat_101500123.orvex");
    DataAsyncSaver saver;
    saver.resetForNewAcquisition();
    const DataAsyncSaver::savingHeaders h = headers();
    for (int b = 0; b < 100000; ++b) {
        saver.saveDataOverflowed(block(qint64(b) * blockRows, blockRows), h, temp, "VORuzuroz");
        say(QStringLiteral("B %1").arg(b));
    }
    return 0;
}

int childMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child-fsize"))
        return childFileSizeLimit(args);
    if (args.value(1) == QLatin1String("--child-record"))
        return childRecordUntilKilled(args);
    return 2;
}

struct ChildRun
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QStringList lines;
};

ChildRun runChild(const QStringList& args, int timeoutMs = 60000)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    ChildRun run;
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
    }
    run.exitCode = child.exitCode();
    run.status = child.exitStatus();
    run.lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}
} // namespace

class TestRecordingSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        DataAsyncSaver::registerMetaTypes();
        QVERIFY(mRegister.isValid());
        RecordingRecovery::setRegistryFolder(mRegister.path());
    }
    void cleanup()
    {
        recordingfile::setWriteLimitForTests(-1);
        // No file, group or dataset of the library is left open by a saver that is gone.
        QCOMPARE(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), ssize_t(0));
    }

    // The write seam: the data file stops growing past a size, blocks fail and are kept, the
    // columns are cut back; once space returns every block goes out, exactly once, in order.
    void failingWritesAreWrittenLater_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("before the first block") << qint64(2000);
        QTest::newRow("after a few blocks") << qint64(200000);
        QTest::newRow("a block in two") << qint64(400000);
    }
    void failingWritesAreWrittenLater()
    {
        QFETCH(qint64, limit);
        QTemporaryDir dir;
        const QString temp = dir.filePath("temp_Rat_1.orvex");
        DataAsyncSaver saver;
        saver.setRetryBackoff(0);
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        saver.resetForNewAcquisition();
        recordingfile::setWriteLimitForTests(limit);
        for (int b = 0; b < 12; ++b)
            saver.saveDataOverflowed(block(qint64(b) * blockRows, blockRows), headers(), temp, "VORuzuroz");
        QVERIFY(saver.pendingBlockCount() > 0);
        QVERIFY(status.count() > 0);
        QVERIFY2(status.last().at(0).toString().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(status.last().at(0).toString()));
        QCOMPARE(done.count(), 0);
        recordingfile::setWriteLimitForTests(-1);
        for (int b = 12; b < 15; ++b)
            saver.saveDataOverflowed(block(qint64(b) * blockRows, blockRows), headers(), temp, "VORuzuroz");
        QCOMPARE(saver.pendingBlockCount(), 0);
        saver.saveOrvexData(block(15 * blockRows, 7), temp, headers(), savingTo(dir.path(), "Rat"), true, "VORuzuroz");
        QCOMPARE(done.count(), 1);
        const QString finalPath = dir.filePath("Rat.orvex");
        QCOMPARE(done.first().at(2).toString(), finalPath);
        const QString problem = checkRecording(finalPath, 15 * blockRows + 7);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Finished: no journal, no temporary file, nothing registered.
        QVERIFY(!QFile::exists(temp));
        QCOMPARE(RecordingRecovery::findLeftOvers().size(), 0);
        QTRY_VERIFY(!QFile::exists(RecordingJournal::journalPathFor(temp)));
    }

    // After a failure the disk is not tried again at every block: blocks are kept until the
    // back-off has passed, then all go out in order.
    void failedWritesAreNotRetriedAtEveryBlock()
    {
        QTemporaryDir dir;
        const QString temp = dir.filePath("temp_Rat_4.orvex");
        DataAsyncSaver saver;
        saver.setRetryBackoff(300);
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        saver.resetForNewAcquisition();
        saver.saveDataOverflowed(block(0, blockRows), headers(), temp, "VORuzuroz");
        // The disk is full from here (a column's first chunk already holds the space of the
        // next blocks, so a limit just past the file's end would let them in).
        recordingfile::setWriteLimitForTests(0);
        for (int b = 1; b < 6; ++b)
            saver.saveDataOverflowed(block(qint64(b) * blockRows, blockRows), headers(), temp, "VORuzuroz");
        QCOMPARE(status.count(), 1); // one attempt, one report
        QCOMPARE(saver.pendingBlockCount(), 5);
        recordingfile::setWriteLimitForTests(-1);
        saver.saveDataOverflowed(block(6 * blockRows, blockRows), headers(), temp, "VORuzuroz");
        QCOMPARE(saver.pendingBlockCount(), 6); // still within the back-off
        QTest::qWait(350);
        saver.saveDataOverflowed(block(7 * blockRows, blockRows), headers(), temp, "VORuzuroz");
        QCOMPARE(saver.pendingBlockCount(), 0);
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        saver.saveOrvexData(block(8 * blockRows, 1), temp, headers(), savingTo(dir.path(), "Rat"), true, "VORuzuroz");
        QCOMPARE(done.count(), 1);
        const QString problem = checkRecording(dir.filePath("Rat.orvex"), 8 * blockRows + 1);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The last block cannot be written: the recording waits (no "Saving done"), the acquisition
    // controls come back, and it is finished by a retry once space returns.
    void lastBlockWaitsForSpace()
    {
        QTemporaryDir dir;
        const QString temp = dir.filePath("temp_Rat_2.orvex");
        DataAsyncSaver saver;
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        QSignalSpy reactivate(&saver, &DataAsyncSaver::reactivateAcquisition);
        saver.resetForNewAcquisition();
        for (int b = 0; b < 3; ++b)
            saver.saveDataOverflowed(block(qint64(b) * blockRows, blockRows), headers(), temp, "VORuzuroz");
        recordingfile::setWriteLimitForTests(0); // full from here
        saver.saveDataOverflowed(block(3 * blockRows, blockRows), headers(), temp, "VORuzuroz");
        saver.saveOrvexData(block(4 * blockRows, 50), temp, headers(), savingTo(dir.path(), "Rat"), true, "VORuzuroz");
        QCOMPARE(done.count(), 0);
        QCOMPARE(reactivate.count(), 1);
        QCOMPARE(saver.waitingRecordingCount(), 1);
        QVERIFY2(status.last().at(0).toString().startsWith("Saving paused: "), qPrintable(status.last().at(0).toString()));
        saver.retryWaitingRecordings(); // still full
        QCOMPARE(done.count(), 0);
        recordingfile::setWriteLimitForTests(-1);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 3 * DataAsyncSaver::retryIntervalMs);
        QCOMPARE(saver.waitingRecordingCount(), 0);
        QCOMPARE(reactivate.count(), 1);
        const QString problem = checkRecording(dir.filePath("Rat.orvex"), 4 * blockRows + 50);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A real file-size limit (setrlimit) in a child process: blocks fail with the system's
    // reason, the limit is lifted, the recording finishes, and the process ends cleanly.
    void fileSizeLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("liftAt");
        QTest::newRow("lifted during the recording, small limit") << qint64(120000) << 9;
        QTest::newRow("lifted during the recording") << qint64(300000) << 14;
        QTest::newRow("lifted after the last block") << qint64(250000) << 20;
    }
    void fileSizeLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(int, liftAt);
        QTemporaryDir dir;
        const int blocks = 20;
        const ChildRun run = runChild({"--child-fsize", dir.path(), QString::number(limit), QString::number(liftAt),
                                       QString::number(blocks)});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.lines.contains("END"), qPrintable(run.lines.join('\n')));
        const int lifted = run.lines.indexOf("LIFTED");
        QVERIFY(lifted > 0);
        // Blocks failed before the limit was lifted, with the system's reason.
        const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
        int failures = 0;
        for (int i = 0; i < lifted; ++i)
            if (run.lines.at(i).startsWith("STATUS Saving ") && run.lines.at(i).contains(tooLarge))
                ++failures;
        QVERIFY2(failures > 0, qPrintable(run.lines.join('\n')));
        // "Saving done" exactly once, after the limit was lifted.
        const QStringList doneLines = run.lines.filter(QRegularExpression("^DONE "));
        QCOMPARE(doneLines.size(), 1);
        QVERIFY(run.lines.indexOf(doneLines.first()) > lifted);
        QVERIFY(run.lines.contains("PENDING 0"));
        const QString finalPath = doneLines.first().mid(5);
        QCOMPARE(finalPath, dir.filePath("Rat.orvex"));
        const QString problem = checkRecording(finalPath, qint64(blocks) * blockRows + 100);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The limit is never lifted: the program ends with the file still held; it ends cleanly,
    // and the next start rebuilds every block that reached the journal.
    void endsWhileTheDiskIsFull()
    {
        QTemporaryDir dir;
        const ChildRun run = runChild({"--child-fsize", dir.path(), "200000", "-1", "12"}, 60000);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.lines.contains("END"));
        QVERIFY(run.lines.contains("WAITING 1"));
        QCOMPARE(run.lines.filter(QRegularExpression("^DONE ")).size(), 0);

        RecordingRecovery::setRegistryFolder(dir.filePath("register"));
        ScriptedPrompt prompt;
        const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
        RecordingRecovery::setRegistryFolder(mRegister.path());
        QCOMPARE(results.size(), 1);
        QVERIFY2(results.first().recovered, qPrintable(results.first().error));
        const qint64 rows = recordingRows(results.first().file);
        QVERIFY(rows > 0);
        QCOMPARE(rows % blockRows, qint64(0));
        const QString problem = checkRecording(results.first().file, rows);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(prompt.count("message"), 1);
        QVERIFY(prompt.asked().first().text.contains(QDir::toNativeSeparators(results.first().file)));
    }

    // A small file system that fills up (tmpfs, when this user may mount one).
    void smallFileSystem_data()
    {
        QTest::addColumn<bool>("dataFile");
        QTest::newRow("data file") << true;
        QTest::newRow("csv") << false;
    }
    void smallFileSystem()
    {
        QFETCH(bool, dataFile);
        QTemporaryDir dir;
        const QString mountPoint = dir.filePath("small");
        QVERIFY(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", mountPoint.toUtf8().constData(), "tmpfs", 0, "size=4m") != 0)
            QSKIP(qPrintable(QStringLiteral("no small file system can be mounted here: %1").arg(std::strerror(errno))));
        struct Unmount
        {
            QString path;
            ~Unmount() { ::umount2(path.toUtf8().constData(), MNT_DETACH); }
        } unmount{mountPoint};

        const QString temp = mountPoint + (dataFile ? "/temp_Rat_3.orvex" : "/temp_Rat_3.csv");
        DataAsyncSaver saver;
        saver.setRetryBackoff(0);
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        saver.resetForNewAcquisition();
        for (int b = 0; b < 2; ++b)
            saver.saveDataOverflowed(block(qint64(b) * blockRows, blockRows), headers(), temp, "VORuzuroz");
        // Another program fills the disk.
        QFile filler(mountPoint + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray chunk(4096, 'x');
        while (filler.write(chunk) == chunk.size()) {
        }
        filler.close();
        for (int b = 2; b < 6; ++b)
            saver.saveDataOverflowed(block(qint64(b) * blockRows, blockRows), headers(), temp, "VORuzuroz");
        QVERIFY(saver.pendingBlockCount() > 0);
        const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
        QVERIFY2(status.last().at(0).toString().contains(noSpace), qPrintable(status.last().at(0).toString()));
        QFile::remove(mountPoint + "/filler");
        for (int b = 6; b < 8; ++b)
            saver.saveDataOverflowed(block(qint64(b) * blockRows, blockRows), headers(), temp, "VORuzuroz");
        QCOMPARE(saver.pendingBlockCount(), 0);
        if (dataFile)
            saver.saveOrvexData(block(8 * blockRows, 10), temp, headers(), savingTo(mountPoint, "Rat"), true,
                                "VORuzuroz");
        else
            saver.saveData(block(8 * blockRows, 10), temp, headers(), savingTo(mountPoint, "Rat", -1, 1));
        QCOMPARE(done.count(), 1);
        const QString finalPath = done.first().at(2).toString();
        if (dataFile) {
            const QString problem = checkRecording(finalPath, 8 * blockRows + 10);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        } else {
            QFile csv(finalPath);
            QVERIFY(csv.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = csv.readAll().split('\n');
            QCOMPARE(lines.size(), 2 + 8 * blockRows + 10 + 1);
            for (int r = 0; r < 8 * blockRows + 10; ++r)
                QCOMPARE(lines.at(2 + r).split(',').at(1).toDouble(), valueAt(r, 1));
        }
    }

    // A child process recording 14 channels is killed at random points; the next start finds
    // each left-over recording and recovers every block written before the kill, value for value.
    void killedRecordingsAreRecovered()
    {
        QRandomGenerator random(20261217);
        const int kills = 42;
        int recovered = 0;
        for (int k = 0; k < kills; ++k) {
            QTemporaryDir dir;
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {"--child-record", dir.path()});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(20000));
            QThread::msleep(random.bounded(1, 250));
            child.kill(); // SIGKILL
            child.waitForFinished();
            const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            int written = 0;
            for (const QString& line : lines)
                if (line.startsWith("B "))
                    written = line.mid(2).toInt() + 1;

            RecordingRecovery::setRegistryFolder(dir.filePath("register"));
            ScriptedPrompt prompt;
            const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
            const int leftAfter = RecordingRecovery::findLeftOvers().size();
            RecordingRecovery::setRegistryFolder(mRegister.path());
            QCOMPARE(results.size(), 1);
            QCOMPARE(leftAfter, 0);
            const RecordingRecovery::Result& result = results.first();
            QVERIFY2(result.recovered, qPrintable(result.error));
            QCOMPARE(result.file, dir.filePath("Rat_recovered.orvex"));
            const qint64 rows = recordingRows(result.file);
            // Every block reported written is there; at most the block being written when
            // the kill came is more.
            QVERIFY2(rows >= qint64(written) * blockRows && rows <= qint64(written + 1) * blockRows,
                     qPrintable(QStringLiteral("kill %1: %2 rows, %3 blocks written").arg(k).arg(rows).arg(written)));
            const QString problem = checkRecording(result.file, rows);
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("kill %1: %2").arg(k).arg(problem)));
            QCOMPARE(result.rows, rows);
            // The user is told where.
            QCOMPARE(prompt.count("message"), 1);
            QVERIFY(prompt.asked().first().text.contains(QDir::toNativeSeparators(result.file)));
            QVERIFY(!QFile::exists(dir.filePath("temp_Rat_101500123.orvex")));
            QVERIFY(!QFile::exists(dir.filePath("temp_Rat_101500123.orvex.journal")));
            ++recovered;
        }
        QCOMPARE(recovered, kills);
    }

    // The journal keeps whole entries only: an entry cut anywhere, or damaged, ends it.
    void journalEndsAtTheLastWholeEntry_data()
    {
        QTest::addColumn<int>("cut");      // 0: none, 1: the last byte, 2: all of the last entry but 6 bytes
        QTest::addColumn<int>("flipAt");   // byte flipped counted from the end (-1: none)
        QTest::addColumn<int>("expected"); // whole entries read
        QTest::newRow("whole") << 0 << -1 << 3;
        QTest::newRow("last entry cut by one byte") << 1 << -1 << 2;
        QTest::newRow("last entry cut in its header") << 2 << -1 << 2;
        QTest::newRow("last entry's data damaged") << 0 << 100 << 2;
    }
    void journalEndsAtTheLastWholeEntry()
    {
        QFETCH(int, cut);
        QFETCH(int, flipAt);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("j.journal");
        {
            RecordingJournal journal;
            QVERIFY(journal.open(path));
            for (int b = 0; b < 3; ++b) {
                const DataAsyncSaver::savingHeaders h = headers();
                QVERIFY(journal.append({"VORuzuroz", h.labelRow, h.nameRow, h.sourceRow, block(b * 10, 10)}));
            }
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        const qint64 entry = (size - 8) / 3; // three entries of one size after the 8-byte magic
        if (cut == 1)
            file.resize(size - 1);
        else if (cut == 2)
            file.resize(size - entry + 6);
        if (flipAt > 0) {
            file.seek(size - flipAt);
            char c = 0;
            file.getChar(&c);
            file.seek(size - flipAt);
            file.putChar(char(c ^ 0x10));
        }
        file.close();
        QList<RecordingJournal::Entry> entries;
        QString error;
        QVERIFY(RecordingJournal::readAll(path, &entries, &error));
        QCOMPARE(entries.size(), expected);
        for (int b = 0; b < entries.size(); ++b) {
            QCOMPARE(entries.at(b).data.rows, 10);
            QCOMPARE(entries.at(b).data.at<double>(9, 14), valueAt(b * 10 + 9, 14));
            QCOMPARE(entries.at(b).labelRow, headers().labelRow);
        }
    }

    // Left-overs of other kinds: a CSV recording is cut to its last whole line; one that had
    // reached its final name only loses its register entry; a missing journal is told; one
    // on a disk that is not there is told and kept for the next start.
    void otherLeftOvers()
    {
        QTemporaryDir dir;
        RecordingRecovery::setRegistryFolder(dir.filePath("register"));
        const QString csv = dir.filePath("tempHDMI_Rat_101500123.csv");
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("---,a,\nTime(s),x,\n0.1,1,\n0.2,2,\n0.3,3");
        file.close();
        RecordingRecovery::registerRecording(csv);

        const QString finished = dir.filePath("temp_Done_1.orvex");
        QFile::copy(csv, dir.filePath("Done.orvex"));
        RecordingRecovery::registerRecording(finished);
        RecordingRecovery::markMoving(finished, dir.filePath("Done.orvex"));

        const QString noJournal = dir.filePath("temp_Lost_1.orvex");
        QFile lost(noJournal);
        QVERIFY(lost.open(QIODevice::WriteOnly));
        lost.write("not a data file");
        lost.close();
        RecordingRecovery::registerRecording(noJournal);

        // On a disk that is not there now: kept for the next start.
        const QString unplugged = dir.filePath("unplugged/temp_Far_1.orvex");
        RecordingRecovery::registerRecording(unplugged);

        ScriptedPrompt prompt;
        const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
        const QList<RecordingRecovery::LeftOver> kept = RecordingRecovery::findLeftOvers();
        RecordingRecovery::setRegistryFolder(mRegister.path());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().tempFile, unplugged);
        QCOMPARE(results.size(), 4);
        int recoveredCount = 0;
        int nothing = 0;
        int failed = 0;
        for (const RecordingRecovery::Result& r : results) {
            if (r.recovered) {
                ++recoveredCount;
                QCOMPARE(r.file, dir.filePath("Rat_HDMI_recovered.csv"));
                QFile back(r.file);
                QVERIFY(back.open(QIODevice::ReadOnly));
                QCOMPARE(back.readAll(), QByteArray("---,a,\nTime(s),x,\n0.1,1,\n0.2,2,\n"));
                QCOMPARE(r.rows, qint64(2));
            } else if (r.nothingToDo) {
                ++nothing;
            } else {
                ++failed;
                QVERIFY(r.leftOver.tempFile == noJournal || r.leftOver.tempFile == unplugged);
            }
        }
        QCOMPARE(recoveredCount, 1);
        QCOMPARE(nothing, 1);
        QCOMPARE(failed, 2);
        QVERIFY(QFile::exists(noJournal)); // left as it was
        QCOMPARE(prompt.count("message"), 2);
        QVERIFY(prompt.asked().at(1).text.contains(QDir::toNativeSeparators(noJournal)));
        QVERIFY(prompt.asked().at(1).text.contains(QDir::toNativeSeparators(dir.filePath("unplugged"))));
    }

private:
    QTemporaryDir mRegister;
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--child-", 8) == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TestRecordingSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_recordingsafety.moc"
