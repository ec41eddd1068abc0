#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "datafile/Hdf5Reader.h"
#include "datafile/Hdf5Writer.h"
#include "tests/datafile/RawHdf5.h"

#include <opencv2/core.hpp>

namespace
{
cv::Mat ramp(int rows, double first)
{
    cv::Mat m(rows, 1, CV_64F);
    for (int i = 0; i < rows; ++i)
        m.at<double>(i) = first + i;
    return m;
}

struct Record
{
    int id;
    double gain;
};

hid_t recordType()
{
    const hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(Record));
    H5Tinsert(t, "id", HOFFSET(Record, id), H5T_NATIVE_INT);
    H5Tinsert(t, "gain", HOFFSET(Record, gain), H5T_NATIVE_DOUBLE);
    return t;
}
} // namespace

class TestHdf5Writer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;
    QString path(const QString& name) const { return mDir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(mDir.isValid()); }

    // Blocks of 100, 250 and 30 rows grow one chunked, unlimited column of 380 doubles.
    void appendGrowsOneChunkedColumn()
    {
        Hdf5Writer writer;
        const hid_t file = writer.createFile(path("append.orvex"));
        QVERIFY(file > 0);
        const hid_t group = writer.createGroup(QStringLiteral("Traces"), file);
        QVERIFY(writer.appendData(group, QStringLiteral("AIn-1"), ramp(100, 0), QStringLiteral("Console_time(s)")));
        QVERIFY(writer.appendData(group, QStringLiteral("AIn-1"), ramp(250, 100), QStringLiteral("Console_time(s)")));
        // A column cut out of a wider block is not contiguous: it must still be written in order.
        cv::Mat wide(30, 3, CV_64F, cv::Scalar(-1));
        ramp(30, 350).copyTo(wide.col(1));
        QVERIFY(writer.appendData(group, QStringLiteral("AIn-1"), wide.col(1), QStringLiteral("Console_time(s)")));
        QVERIFY(writer.appendData(group, QStringLiteral("AIn-1"), cv::Mat(0, 1, CV_64F), QString()));
        H5Gclose(group);
        H5Fclose(file);

        const hid_t f = raw::open(path("append.orvex"));
        const raw::DatasetLayout l = raw::layout(f, QStringLiteral("/Traces/AIn-1"));
        QCOMPARE(l.rank, 1);
        QCOMPARE(l.size, hsize_t(380));
        QCOMPARE(l.maxSize, H5S_UNLIMITED);
        QCOMPARE(l.layout, H5D_CHUNKED);
        QCOMPARE(l.chunk, hsize_t(8192)); // the first block's 100 rows, raised to 64 KiB
        QCOMPARE(l.filters, 0);
        QVERIFY(l.nativeDouble);
        const QVector<double> values = raw::doubles(f, QStringLiteral("/Traces/AIn-1"));
        QCOMPARE(values.size(), 380);
        for (int i = 0; i < 380; ++i)
            QCOMPARE(values[i], double(i));
        QCOMPARE(raw::stringAttribute(f, QStringLiteral("/Traces"), QStringLiteral("Time Axis Header")),
                 QStringLiteral("Console_time(s)"));
        H5Fclose(f);
    }

    void emptyFirstBlockCreatesNoDataset()
    {
        Hdf5Writer writer;
        const hid_t file = writer.createFile(path("empty.orvex"));
        QVERIFY(writer.appendData(file, QStringLiteral("x"), cv::Mat(0, 1, CV_64F), QStringLiteral("h")));
        QCOMPARE(Hdf5Reader().getMemberNames(file), QStringList());
        QVERIFY(writer.appendData(file, QStringLiteral("x"), ramp(7, 0), QStringLiteral("h")));
        H5Fclose(file);
        const hid_t f = raw::open(path("empty.orvex"));
        QCOMPARE(raw::layout(f, QStringLiteral("/x")).chunk, hsize_t(8192));
        H5Fclose(f);
    }

    // A column's chunk holds 64 KiB to 1 MiB of doubles, whatever the first block's rows or the
    // writer's floor: a long recording of small blocks makes a few large chunks, not one chunk
    // per block.
    void chunkHoldsSixtyFourKibToOneMib_data()
    {
        QTest::addColumn<int>("firstBlockRows");
        QTest::addColumn<int>("minimumRows");
        QTest::addColumn<int>("chunkRows");
        QTest::newRow("one row") << 1 << 1 << 8192;
        QTest::newRow("a console block") << 342 << 1 << 8192;
        QTest::newRow("floor below 64 KiB") << 342 << 4096 << 8192;
        QTest::newRow("floor within") << 342 << 20000 << 20000;
        QTest::newRow("block within") << 50000 << 1 << 50000;
        QTest::newRow("block past 1 MiB") << 200000 << 1 << 131072;
        QTest::newRow("floor past 1 MiB") << 342 << 1000000 << 131072;
    }
    void chunkHoldsSixtyFourKibToOneMib()
    {
        QFETCH(int, firstBlockRows);
        QFETCH(int, minimumRows);
        QFETCH(int, chunkRows);
        const QString name = path(QStringLiteral("chunk-%1-%2.orvex").arg(firstBlockRows).arg(minimumRows));
        Hdf5Writer writer;
        writer.setMinimumChunkRows(hsize_t(minimumRows));
        const hid_t file = writer.createFile(name);
        // Enough blocks to fill more than one chunk of the smallest size.
        const int blocks = qMax(1, 3 * 8192 / firstBlockRows);
        for (int b = 0; b < blocks; ++b)
            QVERIFY(writer.appendData(file, QStringLiteral("AIn-1"), ramp(firstBlockRows, double(b) * firstBlockRows),
                                      QStringLiteral("t")));
        H5Fclose(file);

        const hid_t f = raw::open(name);
        const raw::DatasetLayout l = raw::layout(f, QStringLiteral("/AIn-1"));
        QCOMPARE(l.chunk, hsize_t(chunkRows));
        QCOMPARE(l.size, hsize_t(blocks) * hsize_t(firstBlockRows));
        const hid_t d = H5Dopen2(f, "/AIn-1", H5P_DEFAULT);
        const hid_t space = H5Dget_space(d);
        hsize_t chunks = 0;
        QVERIFY(H5Dget_num_chunks(d, space, &chunks) >= 0);
        QCOMPARE(chunks, (l.size + l.chunk - 1) / l.chunk);
        H5Sclose(space);
        H5Dclose(d);
        const QVector<double> values = raw::doubles(f, QStringLiteral("/AIn-1"));
        QCOMPARE(hsize_t(values.size()), l.size);
        QCOMPARE(values.last(), double(l.size - 1));
        H5Fclose(f);
    }

    void timeColumnsLeaveTheHeaderAlone()
    {
        Hdf5Writer writer;
        const hid_t file = writer.createFile(path("header.orvex"));
        const hid_t group = writer.createGroup(QStringLiteral("g"), file);
        QVERIFY(writer.appendData(group, QStringLiteral("Console_time(s)"), ramp(3, 0), QStringLiteral("first")));
        Hdf5Reader reader;
        QCOMPARE(reader.readStringAttribute(QStringLiteral("Time Axis Header"), group), QString());
        QVERIFY(writer.appendData(group, QStringLiteral("a"), ramp(3, 0), QStringLiteral("one")));
        QVERIFY(writer.appendData(group, QStringLiteral("b"), ramp(3, 0), QStringLiteral("two")));
        H5Gclose(group);
        H5Fclose(file);
        const hid_t f = raw::open(path("header.orvex"));
        QCOMPARE(raw::stringAttribute(f, QStringLiteral("/g"), QStringLiteral("Time Axis Header")), QStringLiteral("two"));
        H5Fclose(f);
    }

    void groupsAttributesAndRecords()
    {
        Hdf5Writer writer;
        Hdf5Reader reader;
        const hid_t file = writer.createFile(path("groups.orvex"));

        // "/" in a name makes one group, never a path.
        const hid_t escaped = writer.createEscapedGroup(QStringLiteral("Ch1/Ch2"), file);
        QVERIFY(escaped > 0);
        H5Gclose(escaped);

        // An existing group is opened, not made again.
        const hid_t first = writer.createGroup(QStringLiteral("Settings"), file);
        const hid_t second = writer.createGroup(QStringLiteral("Settings"), file);
        H5O_info_t a, b;
        H5Oget_info2(first, &a, H5O_INFO_BASIC);
        H5Oget_info2(second, &b, H5O_INFO_BASIC);
        QCOMPARE(a.addr, b.addr);

        // The second record write replaces the first in place.
        const hid_t type = recordType();
        Record r1{1, 0.5};
        Record r2{2, 7.25};
        QVERIFY(writer.writeRecord(&r1, QStringLiteral("AIn-1"), first, type));
        QVERIFY(writer.writeRecord(&r2, QStringLiteral("AIn-1"), first, type));
        Record back{0, 0};
        QVERIFY(reader.readDataset(&back, type, QStringLiteral("AIn-1"), second, 1));
        QCOMPARE(back.id, 2);
        QCOMPARE(back.gain, 7.25);

        // Strings and doubles replace, ints keep the first value.
        QVERIFY(writer.writeDoubleAttribute(QStringLiteral("rate"), 20000.0, first));
        QVERIFY(writer.writeDoubleAttribute(QStringLiteral("rate"), 20032.05128205128, first));
        QVERIFY(writer.writeStringAttribute(QStringLiteral("note"), QStringLiteral("first"), first));
        QVERIFY(writer.writeStringAttribute(QStringLiteral("note"), QStringLiteral("zweite µ"), first));
        QVERIFY(writer.writeIntAttribute(QStringLiteral("count"), 3, first));
        QVERIFY(!writer.writeIntAttribute(QStringLiteral("count"), 4, first));
        QCOMPARE(reader.readStringAttribute(QStringLiteral("missing"), first), QString());

        // A plain dataset is only created: a second write keeps the first content.
        const double three[3] = {1, 2, 3};
        const double other[3] = {9, 9, 9};
        QVERIFY(writer.writeDataset(three, 3, QStringLiteral("values"), first, H5T_NATIVE_DOUBLE));
        QVERIFY(!writer.writeDataset(other, 3, QStringLiteral("values"), first, H5T_NATIVE_DOUBLE));

        H5Tclose(type);
        H5Gclose(first);
        H5Gclose(second);
        H5Fclose(file);

        const hid_t f = raw::open(path("groups.orvex"));
        QVERIFY(raw::exists(f, QStringLiteral("/Ch1--Ch2")));
        QVERIFY(!raw::exists(f, QStringLiteral("/Ch1")));
        QCOMPARE(raw::layout(f, QStringLiteral("/Settings/AIn-1")).size, hsize_t(1));
        QCOMPARE(raw::layout(f, QStringLiteral("/Settings/AIn-1")).layout, H5D_CONTIGUOUS);
        QCOMPARE(raw::stringAttribute(f, QStringLiteral("/Settings"), QStringLiteral("note")), QStringLiteral("zweite µ"));
        QCOMPARE(raw::doubleAttribute(f, QStringLiteral("/Settings"), QStringLiteral("rate")), 20032.05128205128);
        const raw::StringTypeInfo info = raw::stringAttributeType(f, QStringLiteral("/Settings"), QStringLiteral("note"));
        QVERIFY(info.variable);
        QCOMPARE(info.pad, H5T_STR_NULLTERM);
        QCOMPARE(info.cset, H5T_CSET_ASCII);
        QCOMPARE(info.space, H5S_SCALAR);
        int count = 0;
        const hid_t attr = H5Aopen_by_name(f, "/Settings", "count", H5P_DEFAULT, H5P_DEFAULT);
        H5Aread(attr, H5T_NATIVE_INT, &count);
        H5Aclose(attr);
        QCOMPARE(count, 3);
        QCOMPARE(raw::doubles(f, QStringLiteral("/Settings/values")), QVector<double>({1, 2, 3}));
        H5Fclose(f);
    }

    void membersInNameOrder()
    {
        Hdf5Writer writer;
        const hid_t file = writer.createFile(path("members.orvex"));
        H5Gclose(writer.createGroup(QStringLiteral("b"), file));
        H5Gclose(writer.createGroup(QStringLiteral("a"), file));
        const double v = 1;
        QVERIFY(writer.writeDataset(&v, 1, QStringLiteral("c"), file, H5T_NATIVE_DOUBLE));
        Hdf5Reader reader;
        QCOMPARE(reader.getMemberNames(file), QStringList({"a", "b", "c"}));
        QCOMPARE(reader.getGroupNames(file), QStringList({"a", "b", "c"}));
        QVERIFY(reader.openGroup(file, QStringLiteral("nope")) < 0);
        QCOMPARE(reader.getMemberNames(-1), QStringList());
        QCOMPARE(Hdf5Reader::unescapeName(QStringLiteral("DI--O-1")), QStringLiteral("DI/O-1"));
        H5Fclose(file);
        QVERIFY(writer.isFileWritable(path("members.orvex")));
        QVERIFY(!writer.isFileWritable(path("missing.orvex")));
    }

    // A file that exists but is no data file is never replaced by an empty one.
    void existingForeignFileIsNeverTruncated()
    {
        const QString p = path("notes.txt");
        QFile text(p);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("lab notebook, day 12\n");
        text.close();

        Hdf5Writer writer;
        QSignalSpy fileErrors(&writer, &Hdf5Writer::sendFileExceptionToManager);
        QVERIFY(writer.createFile(p) < 0);
        QCOMPARE(fileErrors.count(), 1);
        QVERIFY(writer.lastError().contains(p));
        QVERIFY(!writer.isFileWritable(p));
        QVERIFY(text.open(QIODevice::ReadOnly));
        QCOMPARE(text.readAll(), QByteArray("lab notebook, day 12\n"));
    }

    void unwritablePlaceIsReported()
    {
        // A regular file in place of the folder: no one, not even an administrator, can create there.
        const QString blocker = path("blocker");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        Hdf5Writer writer;
        QSignalSpy fileErrors(&writer, &Hdf5Writer::sendFileExceptionToManager);
        QVERIFY(writer.createFile(blocker + QStringLiteral("/rec.orvex")) < 0);
        QCOMPARE(fileErrors.count(), 1);
        QVERIFY(writer.createFile(QString()) < 0);
    }

    // A failed append is reported and leaves the column as it was.
    void failedAppendKeepsTheColumn()
    {
        {
            Hdf5Writer writer;
            const hid_t file = writer.createFile(path("readonly.orvex"));
            QVERIFY(writer.appendData(file, QStringLiteral("v"), ramp(10, 0), QStringLiteral("t")));
            H5Fclose(file);
        }
        const hid_t readOnly = raw::open(path("readonly.orvex"));
        Hdf5Writer writer;
        QSignalSpy errors(&writer, &Hdf5Writer::sendExceptionToManager);
        QVERIFY(!writer.appendData(readOnly, QStringLiteral("v"), ramp(5, 10), QStringLiteral("t")));
        QVERIFY(errors.count() >= 1);
        QVERIFY(!writer.lastError().isEmpty());
        QVERIFY(writer.createGroup(QStringLiteral("new"), readOnly) < 0);
        H5Fclose(readOnly);
        const hid_t f = raw::open(path("readonly.orvex"));
        QCOMPARE(raw::doubles(f, QStringLiteral("/v")).size(), 10);
        H5Fclose(f);
    }

    // File contents are outside input: nothing is read past the caller's buffer.
    void readerChecksSizes()
    {
        Hdf5Writer writer;
        const hid_t file = writer.createFile(path("sizes.orvex"));
        const double five[5] = {1, 2, 3, 4, 5};
        QVERIFY(writer.writeDataset(five, 5, QStringLiteral("five"), file, H5T_NATIVE_DOUBLE));
        // An array of strings where one string is expected.
        const hsize_t two[1] = {2};
        const hid_t space = H5Screate_simple(1, two, nullptr);
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        const hid_t attr = H5Acreate2(file, "pair", type, space, H5P_DEFAULT, H5P_DEFAULT);
        const char* texts[2] = {"a", "b"};
        H5Awrite(attr, type, texts);
        H5Aclose(attr);
        H5Tclose(type);
        H5Sclose(space);

        Hdf5Reader reader;
        double one = -7;
        QVERIFY(!reader.readDataset(&one, H5T_NATIVE_DOUBLE, QStringLiteral("five"), file, 1));
        QCOMPARE(one, -7.0);
        QVERIFY(!reader.readDataset(&one, H5T_NATIVE_DOUBLE, QStringLiteral("absent"), file, 1));
        QCOMPARE(reader.datasetSize(QStringLiteral("five"), file), qint64(5));
        double all[5] = {0, 0, 0, 0, 0};
        QVERIFY(reader.readDataset(all, H5T_NATIVE_DOUBLE, QStringLiteral("five"), file, 5));
        QCOMPARE(all[4], 5.0);
        QCOMPARE(reader.readStringAttribute(QStringLiteral("pair"), file), QString());
        H5Fclose(file);
    }

    // A long column lying in chunks between another column's, as in a recording, reads back
    // whole and in order through the reader, in the smallest and the largest chunks a column
    // gets, to the bit what the library reads: from a file opened for reading only (the reader
    // reads the chunks itself, in file order) and from one opened for writing (the library
    // reads them). Short columns and a column whose last chunk is mostly empty read as before.
    void longColumnsReadWholeInEitherChunking_data()
    {
        QTest::addColumn<int>("minimumRows");
        QTest::addColumn<int>("rows");
        QTest::newRow("64 KiB chunks") << 1 << 700000;
        QTest::newRow("1 MiB chunks") << 131072 << 700000;
        // Over 16 MiB: the file is read in two halves at once.
        QTest::newRow("64 KiB chunks, two readers") << 1 << 2200000;
        QTest::newRow("1 MiB chunks, short") << 131072 << 1000;
        QTest::newRow("64 KiB chunks, one block over") << 1 << 524288 + 342;
    }
    void longColumnsReadWholeInEitherChunking()
    {
        QFETCH(int, minimumRows);
        QFETCH(int, rows);
        const QString name = path(QStringLiteral("long-%1-%2.orvex").arg(minimumRows).arg(rows));
        Hdf5Writer writer;
        writer.setMinimumChunkRows(hsize_t(minimumRows));
        const hid_t file = writer.createFile(name);
        QVERIFY(file > 0);
        constexpr int block = 342;
        for (int at = 0; at < rows; at += block) {
            const int n = std::min(block, rows - at);
            QVERIFY(writer.appendData(file, QStringLiteral("a"), ramp(n, at), QStringLiteral("t")));
            QVERIFY(writer.appendData(file, QStringLiteral("b"), ramp(n, -at), QStringLiteral("t")));
        }
        H5Fclose(file);

        const hid_t f = raw::open(name);
        const QVector<double> expected = raw::doubles(f, QStringLiteral("/a"));
        QCOMPARE(expected.size(), rows);
        QCOMPARE(expected.constLast(), double(rows - 1));
        const QVector<double> expectedB = raw::doubles(f, QStringLiteral("/b"));
        Hdf5Reader reader;
        QVector<double> values(rows, -1.0);
        QVERIFY(reader.readDataset(values.data(), H5T_NATIVE_DOUBLE, QStringLiteral("a"), f, hsize_t(rows)));
        QVERIFY(std::memcmp(values.constData(), expected.constData(), size_t(rows) * sizeof(double)) == 0);
        QVERIFY(!reader.readDataset(values.data(), H5T_NATIVE_DOUBLE, QStringLiteral("a"), f, hsize_t(rows - 1)));
        QVector<double> b(rows, 0.5);
        QVERIFY(reader.readDataset(b.data(), H5T_NATIVE_DOUBLE, QStringLiteral("b"), f, hsize_t(rows)));
        QVERIFY(std::memcmp(b.constData(), expectedB.constData(), size_t(rows) * sizeof(double)) == 0);
        // Into storage of the reader's own, as the loaders read.
        bool read = false;
        const QVector<double> own = reader.readDoubles(QStringLiteral("a"), f, hsize_t(rows), &read);
        QVERIFY(read);
        QCOMPARE(own.size(), rows);
        QVERIFY(std::memcmp(own.constData(), expected.constData(), size_t(rows) * sizeof(double)) == 0);
        QVERIFY(reader.readDoubles(QStringLiteral("a"), f, hsize_t(rows - 1), &read).isEmpty());
        QVERIFY(!read);
        QVERIFY2(reader.lastError().contains(QStringLiteral("more than the")), qPrintable(reader.lastError()));
        H5Fclose(f);

        const hid_t writable = H5Fopen(name.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(writable >= 0);
        QVector<double> again(rows, -1.0);
        QVERIFY(reader.readDataset(again.data(), H5T_NATIVE_DOUBLE, QStringLiteral("a"), writable, hsize_t(rows)));
        QVERIFY(std::memcmp(again.constData(), expected.constData(), size_t(rows) * sizeof(double)) == 0);
        const QVector<double> ownAgain = reader.readDoubles(QStringLiteral("a"), writable, hsize_t(rows), &read);
        QVERIFY(read);
        QCOMPARE(ownAgain.size(), rows);
        QVERIFY(std::memcmp(ownAgain.constData(), expected.constData(), size_t(rows) * sizeof(double)) == 0);
        H5Fclose(writable);
    }

    // A long column's chunk index is outside input: a chunk whose place or size the file cannot
    // hold is refused with the reason, naming the chunk, and nothing is read. Each case damages
    // one entry of a copy of a file the writer wrote: its chunk address or its stored size.
    void damagedChunkPlacesAreRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("shift"); // added to the file's size (address) or the chunk's (size)
        QTest::addColumn<QString>("reason");
        QTest::newRow("address past the end") << "address" << qint64(4096) << "beyond the file";
        QTest::newRow("last byte one past the end") << "address" << qint64(-65535) << "beyond the file";
        QTest::newRow("address near 2^64") << "huge" << qint64(0) << "beyond the file";
        QTest::newRow("address of the next chunk") << "neighbour" << qint64(0) << "overlap in the file";
        QTest::newRow("size half the chunk") << "size" << qint64(-32768) << "is stored as 32768 bytes";
        QTest::newRow("size one byte over") << "size" << qint64(1) << "is stored as 65537 bytes";
    }
    void damagedChunkPlacesAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(qint64, shift);
        QFETCH(QString, reason);
        constexpr int rows = 200000; // 25 chunks of 8192 rows
        const QString sound = path(QStringLiteral("chunks.orvex"));
        if (!QFile::exists(sound)) {
            Hdf5Writer writer;
            const hid_t file = writer.createFile(sound);
            QVERIFY(file > 0);
            for (int at = 0; at < rows; at += 342) {
                const int n = std::min(342, rows - at);
                QVERIFY(writer.appendData(file, QStringLiteral("a"), ramp(n, at), QStringLiteral("t")));
                QVERIFY(writer.appendData(file, QStringLiteral("b"), ramp(n, -at), QStringLiteral("t")));
            }
            H5Fclose(file);
        }
        // Chunk 5 of column "a" and the place of chunk 6.
        haddr_t address = 0, nextAddress = 0;
        hsize_t bytes = 0, nextBytes = 0;
        {
            const hid_t f = raw::open(sound);
            const hid_t d = H5Dopen2(f, "/a", H5P_DEFAULT);
            unsigned mask = 0;
            hsize_t offset = 5 * 8192;
            QVERIFY(H5Dget_chunk_info_by_coord(d, &offset, &mask, &address, &bytes) >= 0);
            offset = 6 * 8192;
            QVERIFY(H5Dget_chunk_info_by_coord(d, &offset, &mask, &nextAddress, &nextBytes) >= 0);
            H5Dclose(d);
            H5Fclose(f);
        }
        QCOMPARE(bytes, hsize_t(65536));
        QFile in(sound);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray image = in.readAll();
        in.close();
        // The index entry: the key before the chunk's address holds its stored size, filter mask,
        // first row and a zero; the address is found once in the file.
        const QByteArray needle(reinterpret_cast<const char*>(&address), 8);
        const int at = image.indexOf(needle);
        QVERIFY(at >= 24);
        QCOMPARE(image.indexOf(needle, at + 1), -1);
        const auto u32 = [&image](int pos) { quint32 v; std::memcpy(&v, image.constData() + pos, 4); return v; };
        const auto u64 = [&image](int pos) { quint64 v; std::memcpy(&v, image.constData() + pos, 8); return v; };
        QCOMPARE(u32(at - 24), quint32(65536));
        QCOMPARE(u32(at - 20), quint32(0));
        QCOMPARE(u64(at - 16), quint64(5 * 8192));
        QCOMPARE(u64(at - 8), quint64(0));
        if (field == QLatin1String("size")) {
            const quint32 size = quint32(qint64(bytes) + shift);
            std::memcpy(image.data() + at - 24, &size, 4);
        } else {
            const quint64 place = field == QLatin1String("neighbour") ? quint64(nextAddress)
                                  : field == QLatin1String("huge")    ? ~quint64(0) - 0xFFFF
                                                                      : quint64(image.size() + shift);
            std::memcpy(image.data() + at, &place, 8);
        }
        const QString damaged = path(QStringLiteral("damaged-%1-%2.orvex").arg(field).arg(shift));
        QFile out(damaged);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(image), qint64(image.size()));
        out.close();

        const hid_t f = raw::open(damaged);
        QVERIFY(f >= 0);
        Hdf5Reader reader;
        QVector<double> values(rows, -1.0);
        QVERIFY(!reader.readDataset(values.data(), H5T_NATIVE_DOUBLE, QStringLiteral("a"), f, hsize_t(rows)));
        QVERIFY2(reader.lastError().contains(QStringLiteral("dataset \"a\" cannot be read: its chunk"))
                     && reader.lastError().contains(reason),
                 qPrintable(reader.lastError()));
        QVERIFY2(reader.lastError().contains(QStringLiteral(" 40960")), qPrintable(reader.lastError()));
        QCOMPARE(values, QVector<double>(rows, -1.0));
        const QString refused = reader.lastError();
        bool read = true;
        QVERIFY(reader.readDoubles(QStringLiteral("a"), f, hsize_t(rows), &read).isEmpty());
        QVERIFY(!read);
        QCOMPARE(reader.lastError(), refused);
        // The other column's index is whole: it reads.
        QVERIFY(reader.readDataset(values.data(), H5T_NATIVE_DOUBLE, QStringLiteral("b"), f, hsize_t(rows)));
        QCOMPARE(values, raw::doubles(f, QStringLiteral("/b")));
        H5Fclose(f);
    }

    // A column some of whose chunks were never written, in a file that says its fill values are
    // never written or has none: the library leaves those values as they were. Read into
    // storage of the reader's own they are zeros, as they are read into cleared storage, not
    // what that memory held before; the written chunks read as written. Short columns and one
    // long enough for the reader's own chunk reads (which leave such a column to the library).
    void chunksNeverWrittenReadAsZeros_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("fillTime");
        QTest::addColumn<bool>("undefinedFill");
        QTest::newRow("short, fill values never written") << 300 << int(H5D_FILL_TIME_NEVER) << false;
        QTest::newRow("short, no fill value") << 300 << int(H5D_FILL_TIME_IFSET) << true;
        QTest::newRow("long, fill values never written") << 300000 << int(H5D_FILL_TIME_NEVER) << false;
    }
    void chunksNeverWrittenReadAsZeros()
    {
        QFETCH(int, rows);
        QFETCH(int, fillTime);
        QFETCH(bool, undefinedFill);
        const int chunkRows = rows / 3;
        const QString name = path(QStringLiteral("sparse-%1-%2-%3.orvex").arg(rows).arg(fillTime).arg(undefinedFill));
        {
            const hid_t file = H5Fcreate(name.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
            QVERIFY(file >= 0);
            const hsize_t extent = hsize_t(rows);
            const hsize_t chunk = hsize_t(chunkRows);
            const hid_t space = H5Screate_simple(1, &extent, nullptr);
            const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
            QVERIFY(H5Pset_chunk(create, 1, &chunk) >= 0);
            QVERIFY(H5Pset_fill_time(create, H5D_fill_time_t(fillTime)) >= 0);
            if (undefinedFill)
                QVERIFY(H5Pset_fill_value(create, H5T_NATIVE_DOUBLE, nullptr) >= 0);
            const hid_t set = H5Dcreate2(file, "a", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, create, H5P_DEFAULT);
            QVERIFY(set >= 0);
            // The first and the last chunk; the middle one is never written.
            QVector<double> written(chunkRows);
            std::iota(written.begin(), written.end(), 1.0);
            for (const hsize_t start : {hsize_t(0), hsize_t(2 * chunkRows)}) {
                const hid_t memory = H5Screate_simple(1, &chunk, nullptr);
                QVERIFY(H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &chunk, nullptr) >= 0);
                QVERIFY(H5Dwrite(set, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, written.constData()) >= 0);
                H5Sclose(memory);
            }
            H5Dclose(set);
            H5Pclose(create);
            H5Sclose(space);
            H5Fclose(file);
        }
        QVector<double> expected(chunkRows);
        std::iota(expected.begin(), expected.end(), 1.0);
        expected = expected + QVector<double>(chunkRows, 0.0) + expected;

        const hid_t f = raw::open(name);
        QVERIFY(f >= 0);
        Hdf5Reader reader;
        QVector<double> cleared(rows, 0.0);
        QVERIFY(reader.readDataset(cleared.data(), H5T_NATIVE_DOUBLE, QStringLiteral("a"), f, hsize_t(rows)));
        QCOMPARE(cleared, expected);
        // Memory of the size the reader asks for, freed full of other values just before.
        { QVector<double> before(rows, 7.0); }
        bool read = false;
        const QVector<double> own = reader.readDoubles(QStringLiteral("a"), f, hsize_t(rows), &read);
        QVERIFY(read);
        QCOMPARE(own, expected);
        H5Fclose(f);
    }
};

QTEST_GUILESS_MAIN(TestHdf5Writer)
#include "test_hdf5writer.moc"
