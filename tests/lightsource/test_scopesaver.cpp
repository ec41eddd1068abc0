// The scope saver on a thread of its own, reached only by queued calls as the controller does:
// slices of recordings, the exact CSV text, the data-file tree of exports, the end of a
// recording (write, then move) and the failures the user must hear about.
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <hdf5.h>

#include <cmath>
#include <limits>

#include "common/constants/LightSourceConstants.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/RecordingRecovery.h"
#include "lightsource/ScopeAsyncSaver.h"
#include "common/HandOver.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/TestFiles.h"

namespace
{
// One sample in the shape this test hands to addData: a 1x2 matrix of doubles with the time in
// column 0 and the voltage in column 1.
cv::Mat row(double t, double v)
{
    cv::Mat m(1, 2, CV_64F);
    m.at<double>(0, 0) = t;
    m.at<double>(0, 1) = v;
    return m;
}

// Times go up by 1 ms from first and values by 0.5 from zero. points(10, 5.0) therefore runs from
// (5.0, 0) to (5.009, 4.5), and the data-file test checks against these ends.
QCPGraphDataContainer points(int n, double first = 0.0)
{
    QCPGraphDataContainer data;
    for (int i = 0; i < n; ++i)
        data.add(QCPGraphData(first + i * 0.001, 0.5 * i));
    return data;
}

// Reads a whole dataset and lets HDF5 convert it to native doubles, so the stored number type is
// not tested here. A dataset that cannot be opened gives an empty vector, which then fails the
// caller's size check instead of stopping the read.
QVector<double> doubles(hid_t file, const char* path)
{
    const hid_t dataset = H5Dopen2(file, path, H5P_DEFAULT);
    if (dataset < 0)
        return {};
    const hid_t space = H5Dget_space(dataset);
    // H5Dread fills in as many values as the dataset holds, so the vector must have that size
    // before the call.
    QVector<double> values(int(H5Sget_simple_extent_npoints(space)));
    H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Sclose(space);
    H5Dclose(dataset);
    return values;
}

// The index runs by name in increasing order, so an expected list must be alphabetical, whatever
// order the attributes were written in.
QStringList rootAttributes(hid_t file)
{
    QStringList names;
    H5O_info_t info;
    H5Oget_info(file, &info);
    for (hsize_t i = 0; i < info.num_attrs; ++i) {
        char name[128] = {};
        H5Aget_name_by_idx(file, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT);
        names << QString::fromUtf8(name);
    }
    return names;
}
} // namespace

// Each test function and each data row gets a new folder and a new saver from init(), while the
// QThread object is used again. The saver lives in mThread, so tests reach it through the helpers
// below and look at its results after sync().
class TestScopeSaver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sliceWrittenAfter100000Rows();
    void csvTextIsExact();
    void emptyRecordingWritesTheHeader();
    void recordingEndsInOneFileUnderItsFinalName_data();
    void recordingEndsInOneFileUnderItsFinalName();
    void progressComesInPercentSteps();
    void csvExportOfThreePoints();
    void dataFileExportTree();
    void exportNeverReplacesUnapproved();
    void failuresAreReportedNotSaved_data();
    void failuresAreReportedNotSaved();
    void failedMoveKeepsTheTemporaryFile();
    void recordingWithoutANamedFileEndsInANewFile();

private:
    // Copying a cv::Mat shares its pixels, so the block must not be changed once it is queued.
    void add(const cv::Mat& block, const QString& file)
    {
        QMetaObject::invokeMethod(mSaver, "addData", Qt::QueuedConnection, Q_ARG(cv::Mat, block), Q_ARG(QString, file));
    }
    void reset(const QString& file)
    {
        QMetaObject::invokeMethod(mSaver, "resetForNewAcquisition", Qt::QueuedConnection, Q_ARG(QString, file));
    }
    void finish(const QString& finalName)
    {
        QMetaObject::invokeMethod(mSaver, "saveDataOverflowed", Qt::QueuedConnection, Q_ARG(QString, finalName),
                                  Q_ARG(bool, true));
    }
    void exportTo(const QCPGraphDataContainer& data, const QString& path, bool replace = true)
    {
        QMetaObject::invokeMethod(mSaver, "exportData", Qt::QueuedConnection, Q_ARG(QCPGraphDataContainer, data),
                                  Q_ARG(QString, path), Q_ARG(bool, replace));
    }
    // Waits until the saver has handled everything handed over, then takes its signals.
    void sync()
    {
        // The empty call waits its turn behind the calls queued earlier, so they have all run when
        // it returns.
        handOver::callBlocking(mSaver, [] {});
        // The saver's signals are queued to this thread and stay there until its events are
        // processed. Without this line the lists below would still lack the latest ones.
        QCoreApplication::processEvents();
    }
    // The count is read in the saver's thread, behind the rows already queued, so it neither races
    // with addData nor comes too early. The starting -1 cannot be mistaken for an empty buffer.
    int buffered()
    {
        int rows = -1;
        handOver::callBlocking(mSaver, [&] { rows = mSaver->bufferedRows(); });
        return rows;
    }
    // Creates the file empty, as a recording expects to find it, and closes it when the QFile goes
    // out of scope. The number in the name goes on counting across tests.
    QString newRecordFile()
    {
        const QString path = mDir->filePath(QStringLiteral("temp_Scope%1.csv").arg(++mCount));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }
    QStringList statuses(const QString& containing) const
    {
        QStringList found;
        for (const QString& s : mStatus)
            if (s.contains(containing))
                found << s;
        return found;
    }

    QThread mThread;
    // Deleted through deleteLater when mThread finishes, so nothing here may delete it a second
    // time.
    ScopeAsyncSaver* mSaver = nullptr;
    // Resetting it in init() deletes the folder of the test before, by which time cleanup() has
    // already ended that test's saver.
    QScopedPointer<QTemporaryDir> mDir;
    int mCount = 0;
    QStringList mStatus;
    // One entry for each saveDone signal, as {message, size, file name}; index 2 is thus the name
    // the recording ended under.
    QList<QVariantList> mDone;
    QList<QPair<QString, int>> mEnd;
    int mReactivated = 0;
};

// QtTest calls this before every test function and every data row, so counts and messages of one
// case cannot leak into the next.
void TestScopeSaver::init()
{
    // Calls queued by method name copy their arguments through the meta-type system, so the types
    // must be known before the first one.
    ScopeAsyncSaver::registerMetaTypes();
    mDir.reset(new QTemporaryDir);
    // The recordings' recovery entries stay with the test's files.
    RecordingRecovery::setRegistryFolder(mDir->filePath(QStringLiteral("register")));
    mStatus.clear();
    mDone.clear();
    mEnd.clear();
    mReactivated = 0;
    // Made without a parent, because Qt refuses to move an object that has a parent to another
    // thread.
    mSaver = new ScopeAsyncSaver;
    mSaver->moveToThread(&mThread);
    // Qt still carries out deferred deletions when a thread finishes, so the saver is destroyed in
    // its own thread before wait() returns in cleanup().
    connect(&mThread, &QThread::finished, mSaver, &QObject::deleteLater);
    // Received in this thread, queued, as the controller receives them.
    connect(mSaver, &ScopeAsyncSaver::statusChanged, this, [this](QString m, int) { mStatus << m; }, Qt::QueuedConnection);
    connect(mSaver, &ScopeAsyncSaver::saveDone, this,
            [this](QString done, double size, QString name) { mDone << QVariantList{done, size, name}; },
            Qt::QueuedConnection);
    connect(mSaver, &ScopeAsyncSaver::sendEndMessage, this, [this](QString m, int n) { mEnd << qMakePair(m, n); },
            Qt::QueuedConnection);
    connect(mSaver, &ScopeAsyncSaver::reactivateAcquisition, this, [this] { ++mReactivated; }, Qt::QueuedConnection);
    mThread.start();
}

void TestScopeSaver::cleanup()
{
    mThread.quit();
    // quit() merely asks the event loop to end. Waiting makes sure the saver is gone and the
    // thread can be started again by the next init().
    mThread.wait();
    mSaver = nullptr;
}

void TestScopeSaver::sliceWrittenAfter100000Rows()
{
    const QString temp = newRecordFile();
    reset(temp);
    // More than a slice of rows is written at once, however soon after the start it comes (a
    // loaded machine may take longer than the interval to hand rows one by one, so they come
    // as one block).
    cv::Mat block(ScopeAsyncSaver::sliceRows + 1, 2, CV_64F);
    for (int i = 0; i < ScopeAsyncSaver::sliceRows; ++i) {
        block.at<double>(i, 0) = i * 0.001;
        block.at<double>(i, 1) = 1.0;
    }
    block.at<double>(ScopeAsyncSaver::sliceRows, 0) = 100.0;
    block.at<double>(ScopeAsyncSaver::sliceRows, 1) = 2.0;
    add(block, temp);
    // The block has 100001 rows, one more than a slice. Zero means that the extra row was written
    // along with the slice and did not stay behind.
    QCOMPARE(buffered(), 0);
    QList<QByteArray> lines = readAll(temp).split('\n');
    QCOMPARE(lines.size(), 100001 + 2); // header, rows, and the empty piece after the last "\n"
    QCOMPARE(lines.first(), QByteArray("Time(s),Voltage(V),"));
    // Piece 0 is the header, so row n, counted from one, is at index n. Index 100001 is the extra
    // row added after the loop.
    QCOMPARE(lines.at(100001), QByteArray("100,2,"));

    // A few rows reach the file within the interval: a kill loses at most about that.
    add(row(101.0, 3.0), temp);
    // After this wait the row at 101 is older than the interval. The next row then leaves an empty
    // buffer, and the file holds 100001 + 2 rows.
    QTest::qWait(ScopeAsyncSaver::diskIntervalMs + 100);
    add(row(102.0, 4.0), temp);
    QCOMPARE(buffered(), 0);
    lines = readAll(temp).split('\n');
    QCOMPARE(lines.size(), 100003 + 2);
    QCOMPARE(lines.at(100003), QByteArray("102,4,"));
    sync();
    QVERIFY(mDone.isEmpty()); // a slice is not the end
}

// Covers the cases where number formatting could go wrong: a time that is not a number, a value
// that is not a number, a very small time and more digits than are kept.
void TestScopeSaver::csvTextIsExact()
{
    const QString temp = newRecordFile();
    const QString final = mDir->filePath(QStringLiteral("exact.csv"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    reset(temp);
    add(row(0, 1.5), temp);
    // A row without a valid time is left out altogether, so the value 2 does not show up in the
    // expected text.
    add(row(nan, 2), temp);
    // A missing value keeps its row and leaves the cell empty, giving "1e-10,,". The tiny time is
    // written with an exponent and not rounded to 0.
    add(row(1e-10, nan), temp);
    add(row(123456.789012345, -0.000123456789), temp);
    finish(final);
    sync();
    // Times to the microsecond, values to 9 significant digits.
    QCOMPARE(readAll(final), QByteArray("Time(s),Voltage(V),\n0,1.5,\n1e-10,,\n123456.789012,-0.000123456789,\n"));
    QVERIFY(!QFileInfo::exists(temp));
    QCOMPARE(mDone.size(), 1);
    // The signal carries the text with its placeholders still open; the size and the name travel
    // as separate arguments.
    QCOMPARE(mDone[0][0].toString(), QStringLiteral("Saving done -> %1  |  %2 MB"));
    QCOMPARE(mDone[0][2].toString(), final);
    QCOMPARE(mReactivated, 1);
    QCOMPARE(statuses(QStringLiteral("Saving done")).size(), 1);
}

void TestScopeSaver::emptyRecordingWritesTheHeader()
{
    const QString temp = newRecordFile();
    const QString final = mDir->filePath(QStringLiteral("empty.csv"));
    reset(temp);
    finish(final);
    sync();
    QCOMPARE(readAll(final), QByteArray("Time(s),Voltage(V),\n"));
    QCOMPARE(mDone.size(), 1);
    QCOMPARE(mReactivated, 1);
}

// A suffix other than .csv is kept and .csv is put behind it, so "run.orvex" becomes
// "run.orvex.csv" and cannot be taken for a data file.
void TestScopeSaver::recordingEndsInOneFileUnderItsFinalName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("csv name") << "run.csv" << "run.csv";
    QTest::newRow("name without suffix gets .csv") << "run" << "run.csv";
    QTest::newRow("data-file name stays a CSV recording") << "run.orvex" << "run.orvex.csv";
}

void TestScopeSaver::recordingEndsInOneFileUnderItsFinalName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    const QString temp = newRecordFile();
    const QString taken = mDir->filePath(expected);
    // Another recording's file has the name: it stays, the recording takes the first free name.
    QFile old(taken);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content\n");
    old.close();
    // Worked out before the saver runs, while the name is still taken. Once the recording has been
    // moved, the same question would give a different answer.
    const QString target = DataAsyncSaver::freePathFor(taken);
    QVERIFY(target != taken);

    // Two and a half slices, so the rows reach the file in several writes and the joins between
    // them are tested too.
    const int rows = 250000;
    reset(temp);
    for (int i = 0; i < rows; ++i)
        add(row(i, i * 0.25), temp);
    finish(mDir->filePath(chosen));
    sync();

    QVERIFY(!QFileInfo::exists(temp));
    const QList<QByteArray> lines = readAll(target).split('\n');
    QCOMPARE(lines.size(), rows + 2);
    // Every row once, in order.
    for (int i = 0; i < rows; ++i) {
        const QList<QByteArray> cells = lines.at(i + 1).split(',');
        // The comma at the end of a row makes a third, empty cell. Quarter steps are exact in
        // binary, and the largest value, 62499.75, fits in 9 digits, so comparing with != is right
        // here.
        if (cells.size() != 3 || cells[0].toInt() != i || cells[1].toDouble() != i * 0.25)
            QFAIL(lines.at(i + 1).constData());
    }
    QCOMPARE(mDone.size(), 1);
    QCOMPARE(mDone[0][2].toString(), target);
    QVERIFY(statuses(QStringLiteral("Saving error")).isEmpty());
    QCOMPARE(readAll(taken), QByteArray("old content\n"));
}

void TestScopeSaver::progressComesInPercentSteps()
{
    const QString temp = newRecordFile();
    reset(temp);
    for (int i = 0; i < 5000; ++i)
        add(row(i, i), temp);
    finish(mDir->filePath(QStringLiteral("progress.csv")));
    sync();
    const QStringList progress = statuses(QStringLiteral("Currently saving"));
    // Whole percents from 0 to 100 allow at most 101 messages for 5000 rows; a message for each
    // row would break this limit.
    QVERIFY2(progress.size() >= 2 && progress.size() <= 101, qPrintable(QString::number(progress.size())));
    QCOMPARE(progress.last(), QStringLiteral("Currently saving : 100 % (in progress)."));
    // A set drops duplicates, so equal sizes prove that no percentage was reported twice.
    QCOMPARE(QSet<QString>(progress.begin(), progress.end()).size(), progress.size());
}

void TestScopeSaver::csvExportOfThreePoints()
{
    QCPGraphDataContainer data;
    data.add(QCPGraphData(0, 1.23456789));
    data.add(QCPGraphData(0.001, -2));
    data.add(QCPGraphData(1234567, 1e-7));
    const QString path = mDir->filePath(QStringLiteral("export.csv"));
    exportTo(data, path);
    sync();
    // The export format differs from that of a recording: no comma ends the line, and values have
    // 6 significant digits, so 1.23456789 becomes 1.23457. The time 1234567 keeps all seven
    // digits.
    QCOMPARE(readAll(path), QByteArray("Time(s),Voltage(V)\n0,1.23457\n0.001,-2\n1234567,1e-07\n"));
    QCOMPARE(mEnd.size(), 1);
    QCOMPARE(mEnd[0], qMakePair(QStringLiteral("Save Completed"), 3));
    // Folders are not counted, so the register folder set in init() would not disturb this number.
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no leftover beside it
}

// The .orvex suffix selects the HDF5 format. Exporting twice to one path, with replacing allowed,
// shows whether the second export replaces the first or adds to it.
void TestScopeSaver::dataFileExportTree()
{
    const QString path = mDir->filePath(QStringLiteral("export.orvex"));
    exportTo(points(10), path);
    exportTo(points(10, 5.0), path);
    sync();
    QCOMPARE(mEnd.size(), 2);

    // HDF5 opens the file here only after sync(), when both exports have ended and the saver is no
    // longer writing to it.
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    QCOMPARE(rootAttributes(file), (QStringList{"Device", "FileType"}));
    QCOMPARE(raw::stringAttribute(file, ".", "FileType"), QStringLiteral("Data"));
    QCOMPARE(raw::stringAttribute(file, ".", "Device"), QStringLiteral("Light Source Driver"));
    const hid_t voltage = H5Gopen2(file, "/Traces/Light Source Driver/Voltage(V)", H5P_DEFAULT);
    QVERIFY(voltage >= 0);
    // The attribute holds the name of the dataset under Time(s) that belongs to these values, so a
    // reader can find the time axis. That same dataset is read below.
    QCOMPARE(raw::stringAttribute(voltage, ".", "Time Axis Header"), QStringLiteral("Voltage(V)_time(s)"));
    H5Gclose(voltage);
    // The second export made a new file: ten values, those of the second export.
    const QVector<double> volts = doubles(file, "/Traces/Light Source Driver/Voltage(V)/Voltage(V)");
    const QVector<double> times = doubles(file, "/Traces/Light Source Driver/Time(s)/Voltage(V)_time(s)");
    // Twenty values would mean the second export had been appended. The first time of 5.0 and the
    // last value of 0.5 * 9 = 4.5 belong to the second call.
    QCOMPARE(volts.size(), 10);
    QCOMPARE(times.size(), 10);
    QCOMPARE(times.first(), 5.0);
    QCOMPARE(volts.last(), 4.5);
    H5Fclose(file);
}

void TestScopeSaver::exportNeverReplacesUnapproved()
{
    const QString path = mDir->filePath(QStringLiteral("keep.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("precious\n");
    old.close();
    // With replace false, an existing file must lead to a refusal: its content stays, no end
    // message comes and no partly written file is left beside it.
    exportTo(points(3), path, false);
    sync();
    QCOMPARE(readAll(path), QByteArray("precious\n"));
    QVERIFY(mEnd.isEmpty());
    QCOMPARE(statuses(QStringLiteral("Export refused")).size(), 1);
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// On Linux /dev/full can be opened, but writing to it fails as on a full disk. The first row thus
// tests a failing write and the second a file that cannot be created.
void TestScopeSaver::failuresAreReportedNotSaved_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("full device") << "/dev/full";
    QTest::newRow("folder that cannot be written") << "not-a-folder/temp.csv";
}

void TestScopeSaver::failuresAreReportedNotSaved()
{
    QFETCH(QString, where);
    QString temp = where;
    if (!where.startsWith(QLatin1Char('/'))) {
        // A plain file where the folder should be: nothing can be created below it.
        QFile blocker(mDir->filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        temp = mDir->filePath(where);
    }
    reset(temp);
    // One row more than a slice, so writing has been tried and has failed before the end of the
    // recording is asked for.
    for (int i = 0; i <= ScopeAsyncSaver::sliceRows; ++i)
        add(row(i, 1), temp);
    QCOMPARE(buffered(), 100001); // kept, not dropped
    finish(mDir->filePath(QStringLiteral("never.csv")));
    sync();
    QVERIFY(mDone.isEmpty());
    // A failed save must not report that acquisition may go on, since the rows have not reached
    // their file.
    QCOMPARE(mReactivated, 0);
    QVERIFY(statuses(QStringLiteral("Saving done")).isEmpty());
    QVERIFY(!statuses(QStringLiteral("Saving error")).isEmpty());
    QVERIFY(!statuses(QStringLiteral("Saving failed")).isEmpty());
    QVERIFY(!QFileInfo::exists(mDir->filePath(QStringLiteral("never.csv"))));

    // Exports to such a place fail aloud too.
    exportTo(points(3), mDir->filePath(QStringLiteral("not-a-folder/export.csv")));
    exportTo(points(3), mDir->filePath(QStringLiteral("not-a-folder/export.orvex")));
    sync();
    QVERIFY(mEnd.isEmpty());
    QCOMPARE(statuses(QStringLiteral("Export failed")).size(), 2);
}

// Writing works here and the move alone fails, because the target folder does not exist. The rows
// must then remain in the temporary file.
void TestScopeSaver::failedMoveKeepsTheTemporaryFile()
{
    const QString temp = newRecordFile();
    reset(temp);
    for (int i = 0; i < 10; ++i)
        add(row(i, i), temp);
    finish(mDir->filePath(QStringLiteral("missing-folder/final.csv")));
    sync();
    QVERIFY(mDone.isEmpty());
    const QStringList failed = statuses(QStringLiteral("Saving failed"));
    QCOMPARE(failed.size(), 1);
    // The message has to name the temporary file, as this is how the user learns where the
    // recording still is.
    QVERIFY(failed[0].contains(temp));
    // Eleven line ends: the header and ten rows.
    QCOMPARE(readAll(temp).count('\n'), 11);
}

void TestScopeSaver::recordingWithoutANamedFileEndsInANewFile()
{
    const QString taken = mDir->filePath(QStringLiteral("unnamed.csv"));
    QFile old(taken);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("another recording\n");
    old.close();
    const QString target = DataAsyncSaver::freePathFor(taken);
    // Called without a file name, so the slot has to accept having no argument. The saver must
    // then find a place for the rows by itself.
    QMetaObject::invokeMethod(mSaver, "resetForNewAcquisition", Qt::QueuedConnection);
    add(row(1, 2), QString());
    add(row(2, 3), QString());
    finish(taken);
    sync();
    QCOMPARE(readAll(target), QByteArray("Time(s),Voltage(V),\n1,2,\n2,3,\n"));
    QCOMPARE(readAll(taken), QByteArray("another recording\n"));
    QCOMPARE(mDone.size(), 1);
    // The other recording and the new file, with no temporary file left over.
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

QTEST_MAIN(TestScopeSaver)
#include "test_scopesaver.moc"
