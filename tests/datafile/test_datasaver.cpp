/*
 * Runs DataAsyncSaver through whole recordings and checks the CSV text, the HDF5 tree, the final
 * file names and the signals it emits. A recording starts with resetForNewAcquisition, grows in a
 * temporary file through saveDataOverflowed, and ends with saveData for CSV or saveOrvexData for a
 * data file, which write their own block and then move the file to its final name. The helpers
 * build blocks whose values follow from the row number, so a lost, doubled or reordered row shows
 * when the file is read back. The registry folder is shared by the whole run and is set before the
 * first saver exists.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <limits>

#include "datafile/DataAsyncSaver.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/TestFiles.h"
#include "tests/datafile/SavingRecords.h"
#include "datafile/RecordingRecovery.h"

namespace
{
// Marks a missing value in the tables given to block(). In a channel column it becomes an empty
// CSV field or a 0 in a data file; in the time column of a CSV block it drops the whole row.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Turns a literal table into a matrix with time in column 0 and one channel in each further
// column. The width comes from the first row, so there must be at least one row and all rows must
// have the same length.
cv::Mat block(std::initializer_list<std::initializer_list<double>> rows)
{
    // The matrix is created without initial values, so a row shorter than the first would leave
    // its last cells undefined.
    cv::Mat m(int(rows.size()), int(rows.begin()->size()), CV_64F);
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (double v : row)
            m.at<double>(r, c++) = v;
        ++r;
    }
    return m;
}

// A block of n rows starting at time t0 with two channel columns.
cv::Mat ramp(int n, int first)
{
    // The argument first is a row number, not a time: ramp(2, 5) gives the rows 0.005, 5, -5 and
    // 0.006, 6, -6. Blocks follow each other without a gap when first is the number of rows
    // already sent, as in ramp(100, 0) then ramp(250, 100).
    cv::Mat m(n, 3, CV_64F);
    for (int i = 0; i < n; ++i) {
        m.at<double>(i, 0) = (first + i) * 0.001;
        m.at<double>(i, 1) = first + i;
        // The second channel mirrors the first, so swapped columns would be noticed. The minus
        // applies to an integer, so row 0 stores a plain zero and not a negative one.
        m.at<double>(i, 2) = -(first + i);
    }
    return m;
}

// The first two lists hold one entry per matrix column, time included. A CSV file prints them as
// its two header lines; a data file uses them as the channel's group name and dataset name. The
// first entry of the third list names the source group under "Traces" and is not printed in a CSV
// file.
DataAsyncSaver::savingHeaders consoleHeaders()
{
    return {{"---", "AIn-1", "DI/O-1"}, {"Time(s)", "AIn-1 graph", "DI/O-1 graph"}, {"Console", "Console"}};
}

// A folder the saver cannot write to, even when the tests run as an administrator:
// a regular file stands where the folder should be.
QString unwritableFolder(const QTemporaryDir& dir, const QString& name)
{
    // Opening for writing is enough to create the empty file. The returned path lies below it, so
    // no folder can be made there until the file is removed, and a test can lift the obstacle by
    // doing just that.
    QFile blocker(dir.filePath(name));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    return dir.filePath(name) + QStringLiteral("/sub");
}
} // namespace

// Qt Test runs the private slots one after the other, initTestCase first. A slot whose name ends
// in _data fills a table, and the slot of the same name without the ending then runs once for each
// row of it.
class TestDataSaver : public QObject
{
    Q_OBJECT

private slots:
    // A QVERIFY that fails here stops the run before any test, so no recording is registered
    // outside the temporary folder.
    void initTestCase()
    {
        // Queued calls copy their arguments by registered type, which recordingOnTheSavingThread
        // relies on for cv::Mat and the headers, so this comes before any test.
        DataAsyncSaver::registerMetaTypes();
        // Unfinished recordings of these tests are registered here, not in the user's folder.
        QVERIFY(mRegister.isValid());
        // This is a static setting, so it holds for the savers of all tests below and its folder
        // must outlive them.
        RecordingRecovery::setRegistryFolder(mRegister.path());
    }

    // The index is padded to four digits but never cut: 3 gives _0003 and 12345 stays _12345,
    // while -1 leaves out the number and its underscore. Extension 1 stands for .csv and 0 for
    // .orvex; the unknown code 5 adds no extension at all.
    void finalPaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("extension");
        QTest::addColumn<QString>("path");
        QTest::newRow("indexed csv") << "/F" << "Rat" << 3 << 1 << "/F/Rat_0003.csv";
        QTest::newRow("data file") << "/F" << "Rat" << 12345 << 0 << "/F/Rat_12345.orvex";
        QTest::newRow("no index") << "/F" << "Rat" << -1 << 0 << "/F/Rat.orvex";
        QTest::newRow("unknown extension") << "/F" << "Rat" << 7 << 5 << "/F/Rat_0007";
        // Placeholders inside a folder or name are text, not places to fill.
        QTest::newRow("percent in folder") << "/data/%2 run" << "a%1b" << 1 << 1 << "/data/%2 run/a%1b_0001.csv";
    }
    void finalPaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(int, extension);
        QFETCH(QString, path);
        QCOMPARE(DataAsyncSaver::finalPathFor(*savingTo(folder, name, index, extension), name), path);
    }

    // The exact text of a CSV recording: headers once, ",\n" after every line, NaN rows
    // dropped, NaN values empty, 9 significant digits.
    void csvRecordingText()
    {
        QTemporaryDir dir;
        // The saver lives on the test's own thread here and its slots are called directly, so each
        // call has finished, signals included, when the next line runs.
        DataAsyncSaver saver;
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        QSignalSpy reactivate(&saver, &DataAsyncSaver::reactivateAcquisition);
        const QString temp = dir.filePath("temp_Rat_101010000.csv");
        const DataAsyncSaver::savingHeaders headers{{"---", "Analog In. | Ch.1", "Digital I/O | Ch.1"},
                                                    {"Time(s)", "AIn-1", "DI/O-1"},
                                                    {"Console", "Console"}};
        saver.resetForNewAcquisition();
        // With nine significant digits 1234567890.5 is written as 1.23456789e+09. The NaN beside
        // it is in a channel column, so only its field is empty and the row stays.
        saver.saveDataOverflowed(block({{0, 0.1, 1}, {0.001, 1234567890.5, NaN}}), headers, temp, "VORuzuroz");
        // The first row has no time and vanishes with both its fives. The headers are passed again
        // with this block, yet the file must hold them only once.
        saver.saveDataOverflowed(block({{NaN, 5, 5}, {0.002, -0.000012345678912, 0}}), headers, temp, "VORuzuroz");
        // Blocks alone never end a recording: saveDone has to wait for the final save.
        QCOMPARE(done.count(), 0);
        saver.saveData(block({{0.003, 2, 1}}), temp, headers, savingTo(dir.path(), "Rat", 3, 1));

        const QString finalPath = dir.filePath("Rat_0003.csv");
        QCOMPARE(readAll(finalPath), QByteArray("---,Analog In. | Ch.1,Digital I/O | Ch.1,\n"
                                                "Time(s),AIn-1,DI/O-1,\n"
                                                "0,0.1,1,\n"
                                                "0.001,1.23456789e+09,,\n"
                                                "0.002,-1.23456789e-05,0,\n"
                                                "0.003,2,1,\n"));
        QVERIFY(!QFile::exists(temp));
        QCOMPARE(done.count(), 1);
        // The signal carries the message as a template with its places unfilled; the size and the
        // path travel as separate arguments.
        QCOMPARE(done.first().at(0).toString(), QStringLiteral("Saving done -> %1  |  %2 MB"));
        // One MB is counted as 1048576 bytes, taken from the size of the finished file.
        QCOMPARE(done.first().at(1).toDouble(), QFileInfo(finalPath).size() / 1048576.0);
        QCOMPARE(done.first().at(2).toString(), finalPath);
        QCOMPARE(done.first().at(3).toBool(), true);
        QCOMPARE(reactivate.count(), 1);
    }

    // A 48-hour recording at the highest rate the consoles stream (a headstage at 30 kHz): one
    // second of samples at the start, after 2.8 h, after a day and at the end of the 48 hours,
    // written as the console writes its blocks. Read back as plain text, every time is distinct
    // and within half a microsecond of the sample's time; the values keep their own digits.
    void longRecordingTimesExactToTheMicrosecond()
    {
        // Nine significant digits would not be enough for the times here: at 172799 s they leave
        // three decimals, a step of 1 ms, and about 30 samples at 30 kHz would share one time.
        constexpr double rate = 30000.0;
        constexpr qint64 perWindow = 30000;
        // The windows start at samples 0, 300000000, 2592000000 and 5183970000. The last two do
        // not fit in 32 bits, which is why the sample numbers are qint64.
        const QVector<qint64> firstSamples{0, qint64(10000 * rate), qint64(86400 * rate),
                                           qint64(48 * 3600 * rate) - perWindow};
        QTemporaryDir dir;
        DataAsyncSaver saver;
        const QString temp = dir.filePath("temp_Long_1.csv");
        saver.resetForNewAcquisition();
        QVector<double> expected;
        // Each window of 30000 rows is sent as 10 blocks, so the file receives 40 blocks and
        // 120000 rows.
        constexpr int rowsPerBlock = 3000;
        for (int w = 0; w < firstSamples.size(); ++w) {
            for (qint64 start = 0; start < perWindow; start += rowsPerBlock) {
                cv::Mat rows(rowsPerBlock, 2, CV_64F);
                for (int r = 0; r < rowsPerBlock; ++r) {
                    const qint64 sample = firstSamples.at(w) + start + r;
                    rows.at<double>(r, 0) = double(sample) / rate;
                    // The value depends only on the row within its block, so it starts again at 0
                    // every 3000 rows; the check at the end uses i % rowsPerBlock for the same
                    // reason.
                    rows.at<double>(r, 1) = 0.000123456789 * double(r);
                    expected << double(sample) / rate;
                }
                // True once, for the block starting at row 27000 of the fourth window. That block
                // must go through saveData, because it is the call that closes the recording and
                // gives it its final name.
                const bool last = w == firstSamples.size() - 1 && start + rowsPerBlock >= perWindow;
                if (last)
                    saver.saveData(rows, temp, consoleHeaders(), savingTo(dir.path(), "Long", 1, 1));
                else
                    saver.saveDataOverflowed(rows, consoleHeaders(), temp, "DAReruzoz");
            }
        }
        QFile csv(dir.filePath("Long_0001.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        QCOMPARE(lines.size(), 2 + expected.size() + 1); // two header lines, the rows, the end
        // Starts below zero so that the first time, exactly 0, passes the test for strictly rising
        // times.
        double previous = -1.0;
        for (int i = 0; i < expected.size(); ++i) {
            const QList<QByteArray> fields = lines.at(2 + i).split(',');
            bool ok = false;
            const double time = fields.at(0).toDouble(&ok);
            QVERIFY2(ok, lines.at(2 + i).constData());
            // Half a microsecond is the largest rounding error of a time with six decimals, and
            // the extra 1e-9 absorbs the error of the double arithmetic. Writing the comparison as
            // !(time > previous) also rejects a NaN.
            if (!(time > previous) || std::abs(time - expected.at(i)) > 0.5e-6 + 1e-9)
                QFAIL(qPrintable(QStringLiteral("row %1: time \"%2\" after %3, expected %4")
                                     .arg(i).arg(QString::fromLatin1(fields.at(0))).arg(previous, 0, 'f', 9)
                                     .arg(expected.at(i), 0, 'f', 9)));
            previous = time;
            QCOMPARE(fields.at(1), QByteArray::number(0.000123456789 * double(i % rowsPerBlock), 'g', 9));
        }
    }

    // Stream suffixes and the index update of several CSV files of one recording.
    void csvStreamsAndIndexUpdates()
    {
        // The text between "temp" and the first underscore of the temporary name is the stream. It
        // is put between name and index, so tempHDMI with the name Rat gives Rat_HDMI_0003.csv,
        // but it is left out when the name already ends with it, as RatHDMI does.
        QTemporaryDir dir;
        DataAsyncSaver saver;
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        const auto headers = consoleHeaders();
        // One reset serves all four files: finishing one temporary file does not stop the saver
        // from accepting a final save for another in the same recording.
        saver.resetForNewAcquisition();
        saver.saveData(ramp(2, 0), dir.filePath("temp_Rat_1.csv"), headers, savingTo(dir.path(), "Rat", 3, 1));
        saver.saveData(ramp(2, 0), dir.filePath("tempHDMI_Rat_1.csv"), headers, savingTo(dir.path(), "Rat", 3, 1));
        saver.saveData(ramp(2, 0), dir.filePath("tempHDMI_RatHDMI_1.csv"), headers,
                       savingTo(dir.path(), "RatHDMI", 3, 1));
        saver.saveData(ramp(2, 0), dir.filePath("tempAntenna2_Rat_1.csv"), headers,
                       savingTo(dir.path(), "Rat", 3, 1));
        QCOMPARE(done.count(), 4);
        QCOMPARE(done.at(0).at(2).toString(), dir.filePath("Rat_0003.csv"));
        QCOMPARE(done.at(1).at(2).toString(), dir.filePath("Rat_HDMI_0003.csv"));
        QCOMPARE(done.at(2).at(2).toString(), dir.filePath("RatHDMI_0003.csv"));
        QCOMPARE(done.at(3).at(2).toString(), dir.filePath("Rat_Antenna2_0003.csv"));
        // The fourth argument is true when the file carries an index and no stream suffix was
        // added. Rat_0003 and RatHDMI_0003 give true and Rat_HDMI_0003 gives false, so the extra
        // stream of a recording does not count as a second index update.
        QCOMPARE(done.at(0).at(3).toBool(), true);
        QCOMPARE(done.at(1).at(3).toBool(), false);
        QCOMPARE(done.at(2).at(3).toBool(), true);

        // With the index -1 there is no number to move on, so the flag is false for the main file
        // as well.
        saver.resetForNewAcquisition();
        saver.saveData(ramp(2, 0), dir.filePath("temp_Mouse_1.csv"), headers, savingTo(dir.path(), "Mouse", -1, 1));
        saver.saveData(ramp(2, 0), dir.filePath("tempHDMI_Mouse_1.csv"), headers,
                       savingTo(dir.path(), "Mouse", -1, 1));
        QCOMPARE(done.at(4).at(2).toString(), dir.filePath("Mouse.csv"));
        QCOMPARE(done.at(4).at(3).toBool(), false);
        QCOMPARE(done.at(5).at(3).toBool(), false);
    }

    // Blocks after the final save started are dropped until the next recording.
    void lateBlocksAreDropped()
    {
        QTemporaryDir dir;
        DataAsyncSaver saver;
        const QString temp = dir.filePath("temp_A_1.csv");
        saver.resetForNewAcquisition();
        saver.saveData(ramp(1, 0), temp, consoleHeaders(), savingTo(dir.path(), "A", -1, 1));
        // If this block were written it would create the temporary file anew after its recording
        // had already been moved away, which is what the next check looks for.
        saver.saveDataOverflowed(ramp(1, 5), consoleHeaders(), temp, QString());
        QVERIFY(!QFile::exists(temp));
        // The same path is accepted again after the reset, so the refusal belongs to the finished
        // recording and not to the file name.
        saver.resetForNewAcquisition();
        saver.saveDataOverflowed(ramp(1, 5), consoleHeaders(), temp, QString());
        QVERIFY(QFile::exists(temp));
    }

    // The progress of a large final block comes in percent steps, not once per value.
    void progressIsThrottled()
    {
        QTemporaryDir dir;
        DataAsyncSaver saver;
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        saver.resetForNewAcquisition();
        // 20000 rows of three columns are 60000 values, enough for a message per value to break
        // the limit below by far.
        saver.saveData(ramp(20000, 0), dir.filePath("temp_P_1.csv"), consoleHeaders(),
                       savingTo(dir.path(), "P", 0, 1));
        // Whole percents from 0 to 100 allow at most 101 messages.
        QVERIFY(status.count() <= 101);
        QVERIFY(status.count() >= 100);
        // The 100 % text is the last status of an undisturbed save: the finished file is announced
        // by saveDone and not by a further status.
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Currently saving : 100 % (in progress)."));
        QCOMPARE(status.last().at(1).toInt(), 0);
        QCOMPARE(status.at(1).at(0).toString(), QStringLiteral("Currently saving : 1 % (in progress)."));
    }

    // The data-file tree of a recording, read back through the plain library.
    void dataFileTree()
    {
        QTemporaryDir dir;
        DataAsyncSaver saver;
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        const QString temp = dir.filePath("temp_Rec_120000000.orvex");
        const auto headers = consoleHeaders();
        // One channel column only: the block carries its own times and does not belong to the rows
        // of the console blocks. Its third list begins with "Time(s)", so it lands in a source
        // group of that name beside "Console".
        const DataAsyncSaver::savingHeaders deinterleaved{
            {"---", "AIn-1 - DI/O-1 (Deinterleaved)"}, {"Time(s)", "AIn-1 - DI/O-1 (Deinterleaved)"}, {"Time(s)", "Console"}};
        saver.resetForNewAcquisition();
        saver.saveDataOverflowed(ramp(100, 0), headers, temp, "VORuzuroz");
        saver.saveDataOverflowed(ramp(250, 100), headers, temp, "VORuzuroz");
        // The false says that more final blocks follow. The 30 rows are written, making 100 + 250
        // + 30 = 380, but the temporary file stays open for the next call and saveDone is held
        // back.
        saver.saveOrvexData(ramp(30, 350), temp, headers, savingTo(dir.path(), "Rec", 2, 0), false, "VORuzuroz");
        QCOMPARE(done.count(), 0);
        QVERIFY(QFile::exists(temp));
        // The true ends the recording, and only now is the file moved and announced.
        saver.saveOrvexData(block({{0.5, 1}, {0.6, NaN}}), temp, deinterleaved, savingTo(dir.path(), "Rec", 2, 0),
                            true, "VORuzuroz");
        QCOMPARE(done.count(), 1);
        const QString finalPath = dir.filePath("Rec_0002.orvex");
        QCOMPARE(done.first().at(2).toString(), finalPath);
        QCOMPARE(done.first().at(3).toBool(), true);
        QVERIFY(!QFile::exists(temp));

        const hid_t f = raw::open(finalPath);
        QVERIFY(f > 0);
        QCOMPARE(raw::stringAttribute(f, "/", "FileType"), QStringLiteral("Data"));
        QCOMPARE(raw::stringAttribute(f, "/", "Device"), QStringLiteral("VORuzuroz"));
        QCOMPARE(raw::stringAttribute(f, "/", "Created"), QStringLiteral("<absent>"));
        QCOMPARE(raw::members(f, "/"), QStringList({"Traces"}));
        QCOMPARE(raw::members(f, "/Traces"), QStringList({"Console", "Time(s)"}));
        // The channel DI/O-1 is stored as DI--O-1 because a slash separates groups in an HDF5 path
        // and would split the name in two.
        QCOMPARE(raw::members(f, "/Traces/Console"), QStringList({"AIn-1", "DI--O-1", "Time(s)"}));
        QCOMPARE(raw::members(f, "/Traces/Console/DI--O-1"), QStringList({"DI--O-1 graph"}));
        QCOMPARE(raw::members(f, "/Traces/Console/Time(s)"), QStringList({"Console_time(s)"}));
        // Each channel group names its time dataset in this attribute, so a reader can find the
        // times without knowing the naming rule.
        QCOMPARE(raw::stringAttribute(f, "/Traces/Console/AIn-1", "Time Axis Header"),
                 QStringLiteral("Console_time(s)"));
        const QVector<double> values = raw::doubles(f, "/Traces/Console/AIn-1/AIn-1 graph");
        QCOMPARE(values.size(), 380);
        for (int i = 0; i < 380; ++i)
            QCOMPARE(values[i], double(i));
        const QVector<double> time = raw::doubles(f, "/Traces/Console/Time(s)/Console_time(s)");
        QCOMPARE(time.size(), 380);
        // The last row comes from ramp(30, 350): row 350 + 29 = 379, hence 0.379 s.
        QCOMPARE(time[379], 0.379);
        // The chunk is counted in values: 8192 doubles of 8 bytes are 65536 bytes. HDF5 fixes the
        // chunk when the dataset is created, so the first block decides it, and a dataset must be
        // chunked before it can grow without limit as later blocks arrive.
        const raw::DatasetLayout l = raw::layout(f, "/Traces/Console/AIn-1/AIn-1 graph");
        // Blocks of 100 rows, one chunk of 64 KiB.
        QCOMPARE(l.chunk, hsize_t(8192));
        QCOMPARE(l.maxSize, H5S_UNLIMITED);
        // A de-interleaved block: its own source group and its own time column, NaN written as 0.
        const QString label = "AIn-1 - DI--O-1 (Deinterleaved)";
        // The row at 0.6 s has a time, so it is kept, and its missing value becomes 0 where a CSV
        // file would have an empty field.
        QCOMPARE(raw::doubles(f, "/Traces/Time(s)/" + label + "/AIn-1 - DI--O-1 (Deinterleaved)"),
                 QVector<double>({1, 0}));
        QCOMPARE(raw::members(f, "/Traces/Time(s)/Time(s)"), QStringList({"Time(s)_" + label + "_time(s)"}));
        H5Fclose(f);
    }

    void interleavedAndAntennaTimeColumns()
    {
        QTemporaryDir dir;
        DataAsyncSaver saver;
        const QString temp = dir.filePath("temp_I_1.orvex");
        // Channels labelled as interleaved are sampled at different moments, so each gets a time
        // dataset named after the source and its own label instead of sharing Console_time(s).
        const DataAsyncSaver::savingHeaders twoInterleaved{
            {"---", "a interleaved", "b interleaved"}, {"Time(s)", "x", "y"}, {"Console"}};
        saver.resetForNewAcquisition();
        saver.saveDataOverflowed(ramp(4, 0), twoInterleaved, temp, "DAReruzoz");
        const DataAsyncSaver::savingHeaders antenna{{"---", "Antenna 1", "Antenna 1 b"}, {"Time(s)", "p", "q"}, {"Antenna 1"}};
        saver.saveDataOverflowed(ramp(4, 0), antenna, temp, "DAReruzoz");
        // A block of the time column alone writes the header and "Traces", nothing more.
        const QString timeOnly = dir.filePath("temp_T_1.orvex");
        saver.resetForNewAcquisition();
        // The matrix has one column although the headers name two channels, so there is no channel
        // to write and no source group appears.
        saver.saveDataOverflowed(cv::Mat(3, 1, CV_64F, cv::Scalar(1)), consoleHeaders(), timeOnly, "DAReruzoz");

        hid_t f = raw::open(temp);
        QCOMPARE(raw::members(f, "/Traces/Console/Time(s)"),
                 QStringList({"Console_a interleaved_time(s)", "Console_b interleaved_time(s)"}));
        // Antenna labels write their time column again for each channel: the last one stays.
        QCOMPARE(raw::doubles(f, "/Traces/Antenna 1/Time(s)/Antenna 1_time(s)").size(), 8);
        H5Fclose(f);
        f = raw::open(timeOnly);
        QCOMPARE(raw::stringAttribute(f, "/", "FileType"), QStringLiteral("Data"));
        QCOMPARE(raw::members(f, "/"), QStringList({"Traces"}));
        QCOMPARE(raw::members(f, "/Traces"), QStringList());
        H5Fclose(f);
    }

    // Each new data file gets its own header, also from a saver that already finished one.
    void headerForEveryNewFile()
    {
        QTemporaryDir dir;
        DataAsyncSaver saver;
        saver.resetForNewAcquisition();
        saver.saveOrvexData(ramp(2, 0), dir.filePath("temp_A_1.orvex"), consoleHeaders(),
                            savingTo(dir.path(), "A", -1, 0), true, "VORuzuroz");
        saver.resetForNewAcquisition();
        // The device differs from the first file's, so a header skipped or carried over from file
        // A would show in B.
        saver.saveOrvexData(ramp(2, 0), dir.filePath("temp_B_1.orvex"), consoleHeaders(),
                            savingTo(dir.path(), "B", -1, 0), true, "CMOS");
        const hid_t f = raw::open(dir.filePath("B.orvex"));
        QCOMPARE(raw::stringAttribute(f, "/", "Device"), QStringLiteral("CMOS"));
        H5Fclose(f);
    }

    // A file already at the final path is kept; the recording takes a free name.
    void existingFileIsNeverReplaced()
    {
        QTemporaryDir dir;
        QFile old(dir.filePath("Rat_0003.csv"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("yesterday's recording");
        old.close();
        DataAsyncSaver saver;
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        saver.resetForNewAcquisition();
        // Rat_0003.csv is taken, so the free name is made by putting " (1)" before the extension.
        saver.saveData(ramp(2, 0), dir.filePath("temp_Rat_1.csv"), consoleHeaders(), savingTo(dir.path(), "Rat", 3, 1));
        QCOMPARE(readAll(dir.filePath("Rat_0003.csv")), QByteArray("yesterday's recording"));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(2).toString(), dir.filePath("Rat_0003 (1).csv"));
        QVERIFY(readAll(dir.filePath("Rat_0003 (1).csv")).startsWith("---,AIn-1,DI/O-1,\n"));
        // Since the name is not the one the user asked for, the last status tells the name that
        // was used.
        QVERIFY(status.last().at(0).toString().contains("Rat_0003 (1).csv"));
    }

    // The shared record of the dialog is copied, never edited by the saver.
    void propertiesAreCopied()
    {
        QTemporaryDir dir;
        DataAsyncSaver saver;
        // The name already ends with the stream HDMI, so the saver works with the name without
        // adding a suffix. The record belongs to the caller and must read the same afterwards.
        auto shared = savingTo(dir.path(), "Rat_HDMI", 1, 1);
        saver.resetForNewAcquisition();
        saver.saveData(ramp(1, 0), dir.filePath("tempHDMI_Rat_1.csv"), consoleHeaders(), shared);
        QCOMPARE(shared->fileName, QStringLiteral("Rat_HDMI"));
        QVERIFY(QFile::exists(dir.filePath("Rat_HDMI_0001.csv")));
    }

    // A folder that cannot be written: every failure is told, nothing is called done, the
    // acquisition controls are given back, and the recording is finished once it can be.
    void unwritableFolderIsReported_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("csv") << ".csv";
        QTest::newRow("data file") << ".orvex";
    }
    void unwritableFolderIsReported()
    {
        QFETCH(QString, extension);
        QTemporaryDir dir;
        const QString folder = unwritableFolder(dir, "blocked");
        // The temporary file would lie in the blocked folder too, so nothing can reach the disk
        // and the blocks have to wait in memory.
        const QString temp = folder + "/temp_Rat_1" + extension;
        DataAsyncSaver saver;
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        QSignalSpy reactivate(&saver, &DataAsyncSaver::reactivateAcquisition);
        saver.resetForNewAcquisition();
        // The first failure is told at once and the block is kept, so the pending count is 1 while
        // the recording goes on.
        saver.saveDataOverflowed(ramp(10, 0), consoleHeaders(), temp, "VORuzuroz");
        QCOMPARE(status.count(), 1);
        QVERIFY(status.last().at(0).toString().startsWith("Saving error: "));
        QCOMPARE(saver.pendingBlockCount(), 1);
        const int extensionCode = extension == ".csv" ? 1 : 0;
        if (extensionCode == 1)
            saver.saveData(ramp(5, 10), temp, consoleHeaders(), savingTo(folder, "Rat", 1, 1));
        else
            saver.saveOrvexData(ramp(5, 10), temp, consoleHeaders(), savingTo(folder, "Rat", 1, 0), true, "VORuzuroz");
        // Nothing is given up: the recording waits for the folder, the controls come back.
        QCOMPARE(done.count(), 0);
        // The controls come back although the file is not finished; otherwise the user could not
        // start anything while the folder stays blocked.
        QCOMPARE(reactivate.count(), 1);
        // The 10 rows of the failed block and the 5 of the final one wait together, which makes
        // the 15 samples in the message.
        QCOMPARE(saver.waitingRecordingCount(), 1);
        const QString last = status.last().at(0).toString();
        QVERIFY2(last.startsWith("Saving paused: "), qPrintable(last));
        QVERIFY2(last.contains("15 samples are waiting"), qPrintable(last));
        // The folder becomes writable: the next attempt finishes the recording with every sample.
        QVERIFY(QFile::remove(dir.filePath("blocked")));
        // The blocking file has to be removed first, since a folder cannot be made below a regular
        // file.
        QVERIFY(QDir().mkpath(folder));
        saver.retryWaitingRecordings();
        QCOMPARE(done.count(), 1);
        QCOMPARE(saver.waitingRecordingCount(), 0);
        // Still one: the retry finishes the file but must not give the controls back a second
        // time.
        QCOMPARE(reactivate.count(), 1);
        if (extensionCode == 1) {
            // Two header lines and 15 rows make 17 line ends.
            QCOMPARE(readAll(folder + "/Rat_0001.csv").count('\n'), 17);
        } else {
            const hid_t f = raw::open(folder + "/Rat_0001.orvex");
            QCOMPARE(raw::doubles(f, "/Traces/Console/AIn-1/AIn-1 graph").size(), 15);
            H5Fclose(f);
        }
    }

    // The disk turns unwritable before the recording is moved to its final name: all that
    // was written stays in the temporary file, whose path is told to the user.
    void failedMoveKeepsEverything_data()
    {
        QTest::addColumn<bool>("dataFile");
        QTest::newRow("csv") << false;
        QTest::newRow("data file") << true;
    }
    void failedMoveKeepsEverything()
    {
        QFETCH(bool, dataFile);
        QTemporaryDir dir;
        // Unlike in unwritableFolderIsReported, the temporary file lies in a folder that can be
        // written. The samples therefore reach the disk and only the move to the final folder
        // fails.
        const QString temp = dir.filePath(dataFile ? "temp_Rat_1.orvex" : "temp_Rat_1.csv");
        DataAsyncSaver saver;
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        QSignalSpy reactivate(&saver, &DataAsyncSaver::reactivateAcquisition);
        saver.resetForNewAcquisition();
        saver.saveDataOverflowed(ramp(100, 0), consoleHeaders(), temp, "VORuzuroz");
        saver.saveDataOverflowed(ramp(100, 100), consoleHeaders(), temp, "VORuzuroz");
        const QString blocked = unwritableFolder(dir, "gone");
        if (dataFile)
            saver.saveOrvexData(ramp(50, 200), temp, consoleHeaders(), savingTo(blocked, "Rat", 1, 0), true,
                                "VORuzuroz");
        else
            saver.saveData(ramp(50, 200), temp, consoleHeaders(), savingTo(blocked, "Rat", 1, 1));
        QCOMPARE(done.count(), 0);
        QCOMPARE(reactivate.count(), 1);
        const QString last = status.last().at(0).toString();
        // The text begins with "Saving failed" and not with "Saving paused": no samples are
        // waiting, and the user needs the path of the temporary file that holds them.
        QVERIFY2(last.startsWith("Saving failed: the recording could not be moved to"), qPrintable(last));
        QVERIFY(last.contains(temp));
        QVERIFY(QFile::exists(temp));
        if (dataFile) {
            const hid_t f = raw::open(temp);
            const QVector<double> values = raw::doubles(f, "/Traces/Console/AIn-1/AIn-1 graph");
            QCOMPARE(values.size(), 250);
            // The final block, ramp(50, 200), ends at 249, so it was written before the move was
            // tried.
            QCOMPARE(values.last(), 249.0);
            H5Fclose(f);
        } else {
            // Two header lines and 250 rows.
            QCOMPARE(readAll(temp).count('\n'), 252);
        }
    }

    // A block that fails is kept and written before the next one: nothing is lost and
    // every column keeps the same length.
    void failedBlockIsWrittenLater()
    {
        QTemporaryDir dir;
        const QString temp = dir.filePath("temp_Rat_1.orvex");
        DataAsyncSaver saver;
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        saver.resetForNewAcquisition();
        // Creates the file while nobody holds it, so the next failure concerns adding to a
        // recording and not starting one.
        saver.saveDataOverflowed(ramp(10, 0), consoleHeaders(), temp, "VORuzuroz");
        // Someone holds the temporary file open read-only: the library refuses to write.
        const hid_t holder = raw::open(temp);
        QVERIFY(holder > 0);
        saver.saveDataOverflowed(ramp(10, 10), consoleHeaders(), temp, "VORuzuroz");
        QCOMPARE(saver.pendingBlockCount(), 1);
        QVERIFY(status.last().at(0).toString().contains("will be written again"));
        // The holder must let go before the final save, which first writes the waiting rows 10 to
        // 19 and then its own rows 20 to 29. Values that equal their row number prove this order.
        H5Fclose(holder);
        saver.saveOrvexData(ramp(10, 20), temp, consoleHeaders(), savingTo(dir.path(), "Rat", -1, 0), true,
                            "VORuzuroz");
        QCOMPARE(saver.pendingBlockCount(), 0);
        QCOMPARE(done.count(), 1);
        const hid_t f = raw::open(dir.filePath("Rat.orvex"));
        const QVector<double> values = raw::doubles(f, "/Traces/Console/AIn-1/AIn-1 graph");
        QCOMPARE(values.size(), 30);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(values[i], double(i));
        // The time and the second channel must also hold 30 values: a failed block written only in
        // part and then repeated would leave one column longer than the others.
        QCOMPARE(raw::doubles(f, "/Traces/Console/Time(s)/Console_time(s)").size(), 30);
        QCOMPARE(raw::doubles(f, "/Traces/Console/DI--O-1/DI--O-1 graph").size(), 30);
        H5Fclose(f);
    }

    // On the saving thread, through queued connections, as the consoles use it: the exact
    // CSV text and the exact data-file tree.
    void recordingOnTheSavingThread_data()
    {
        QTest::addColumn<bool>("dataFile");
        QTest::newRow("csv") << false;
        QTest::newRow("data file") << true;
    }
    void recordingOnTheSavingThread()
    {
        QFETCH(bool, dataFile);
        QTemporaryDir dir;
        QThread thread;
        // Created without a parent, because Qt does not move an object with a parent to another
        // thread. The finished signal of the thread deletes it.
        auto* saver = new DataAsyncSaver;
        saver->moveToThread(&thread);
        connect(&thread, &QThread::finished, saver, &QObject::deleteLater);
        // The spy lives on this thread: the saver's signal reaches it queued, as it reaches a console.
        QObject relay;
        // Only changed on the test's thread, where relay lives, so it needs no lock.
        int finished = 0;
        connect(saver, &DataAsyncSaver::saveDone, &relay, [&finished] { ++finished; }, Qt::QueuedConnection);
        thread.start();
        const QString temp = dir.filePath(dataFile ? "temp_T_1.orvex" : "temp_T_1.csv");
        const auto headers = consoleHeaders();
        auto props = savingTo(dir.path(), "T", 0, dataFile ? 0 : 1);
        // Calls queued from one thread to one object run in the order they were posted, so the
        // reset comes before the blocks and the final save after them.
        QMetaObject::invokeMethod(saver, "resetForNewAcquisition", Qt::QueuedConnection);
        // 20 blocks of 50 rows give rows 0 to 999, and the final block of 7 brings the total to
        // 1007.
        for (int b = 0; b < 20; ++b)
            QMetaObject::invokeMethod(saver, "saveDataOverflowed", Qt::QueuedConnection, Q_ARG(cv::Mat, ramp(50, 50 * b)),
                                      Q_ARG(DataAsyncSaver::savingHeaders, headers), Q_ARG(QString, temp),
                                      Q_ARG(QString, "VORuzuroz"));
        if (dataFile)
            QMetaObject::invokeMethod(saver, "saveOrvexData", Qt::QueuedConnection, Q_ARG(cv::Mat, ramp(7, 1000)),
                                      Q_ARG(QString, temp), Q_ARG(DataAsyncSaver::savingHeaders, headers),
                                      Q_ARG(QSharedPointer<SavingProperties>, SavingProperties::copyOf(props)),
                                      Q_ARG(bool, true), Q_ARG(QString, "VORuzuroz"));
        else
            QMetaObject::invokeMethod(saver, "saveData", Qt::QueuedConnection, Q_ARG(cv::Mat, ramp(7, 1000)),
                                      Q_ARG(QString, temp), Q_ARG(DataAsyncSaver::savingHeaders, headers),
                                      Q_ARG(QSharedPointer<SavingProperties>, SavingProperties::copyOf(props)));
        // Waits up to 10 seconds while running this thread's event loop; without that loop the
        // queued signal would never raise the counter.
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 10000);
        thread.quit();
        // The thread must have ended before its QThread object goes out of scope.
        thread.wait();
        QVERIFY(!QFile::exists(temp));

        if (!dataFile) {
            // The expected text is built from the row number alone, so it shows any row that is
            // missing, doubled or out of order across the 21 blocks.
            QByteArray expected = "---,AIn-1,DI/O-1,\nTime(s),AIn-1 graph,DI/O-1 graph,\n";
            for (int i = 0; i < 1007; ++i)
                expected += QString("%1,%2,%3,\n")
                                .arg(QString::number(i * 0.001, 'g', 9), QString::number(i), QString::number(-i))
                                .toUtf8();
            QCOMPARE(readAll(dir.filePath("T_0000.csv")), expected);
            return;
        }
        const hid_t f = raw::open(dir.filePath("T_0000.orvex"));
        QCOMPARE(raw::members(f, "/"), QStringList({"Traces"}));
        QCOMPARE(raw::members(f, "/Traces"), QStringList({"Console"}));
        QCOMPARE(raw::members(f, "/Traces/Console"), QStringList({"AIn-1", "DI--O-1", "Time(s)"}));
        QCOMPARE(raw::members(f, "/Traces/Console/AIn-1"), QStringList({"AIn-1 graph"}));
        QCOMPARE(raw::members(f, "/Traces/Console/Time(s)"), QStringList({"Console_time(s)"}));
        QCOMPARE(raw::stringAttribute(f, "/Traces/Console/DI--O-1", "Time Axis Header"),
                 QStringLiteral("Console_time(s)"));
        const QVector<double> values = raw::doubles(f, "/Traces/Console/AIn-1/AIn-1 graph");
        const QVector<double> negative = raw::doubles(f, "/Traces/Console/DI--O-1/DI--O-1 graph");
        const QVector<double> time = raw::doubles(f, "/Traces/Console/Time(s)/Console_time(s)");
        QCOMPARE(values.size(), 1007);
        QCOMPARE(negative.size(), 1007);
        QCOMPARE(time.size(), 1007);
        for (int i = 0; i < 1007; ++i) {
            QCOMPARE(values[i], double(i));
            QCOMPARE(negative[i], -double(i));
            QCOMPARE(time[i], i * 0.001);
        }
        H5Fclose(f);
    }

    // A recording folder made read-only during the recording: everything written stays in
    // the temporary file. (An administrator may write anywhere, so this runs as a user only.)
    void readOnlyFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("rec");
        QVERIFY(QDir().mkpath(folder));
        // Finds out by trying whether the permissions bind this user: if a file can be created in
        // the read-only folder, the test would prove nothing and is skipped.
        QFile probe(folder + "/probe");
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        const bool enforced = !probe.open(QIODevice::WriteOnly);
        // Write access is given back before the skip, so that the temporary folder can be cleaned
        // up.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!enforced)
            QSKIP("folder permissions do not apply to this user");
        const QString temp = folder + "/temp_R_1.orvex";
        DataAsyncSaver saver;
        QSignalSpy done(&saver, &DataAsyncSaver::saveDone);
        QSignalSpy status(&saver, &DataAsyncSaver::statusChanged);
        saver.resetForNewAcquisition();
        saver.saveDataOverflowed(ramp(100, 0), consoleHeaders(), temp, "VORuzuroz");
        // The temporary file exists by now. Folder permissions govern creating, renaming and
        // removing entries, not writing to a file already there, so the next two blocks still go
        // in and only the move fails.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        saver.saveDataOverflowed(ramp(100, 100), consoleHeaders(), temp, "VORuzuroz");
        saver.saveOrvexData(ramp(10, 200), temp, consoleHeaders(), savingTo(folder, "R", 1, 0), true, "VORuzuroz");
        // Restored before the checks, because a failed check leaves the function at once and the
        // folder could then not be removed.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(done.count(), 0);
        QVERIFY(status.last().at(0).toString().contains(temp));
        const hid_t f = raw::open(temp);
        // 100 + 100 + 10 rows: nothing sent after the folder became read-only is missing.
        QCOMPARE(raw::doubles(f, "/Traces/Console/AIn-1/AIn-1 graph").size(), 210);
        H5Fclose(f);
    }

private:
    // A member and not a local, so the folder lasts until all tests have run and is deleted with
    // the test object.
    QTemporaryDir mRegister;
};

// Gives the tests an event loop without a display; the loop is needed for the queued signals.
QTEST_GUILESS_MAIN(TestDataSaver)
#include "test_datasaver.moc"
