// Microscope frames in the data file, read back through the plain HDF5 API: dataset names,
// element types, dimensions, the eight attributes in order, the grouped layout and restarts.
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>

#include "datafile/HDF5MicroscopeManager.h"
#include "tests/datafile/RawHdf5.h"

namespace {
// Builds a square one-channel frame whose pixels and metadata all follow from the seed, so a test
// can rebuild the expected frame instead of keeping a copy. Any depth other than CV_16U is filled
// through quint8, so only a one-byte depth fits that branch.
QSharedPointer<Image> frame(int size, int seed, int depth = CV_16U)
{
    auto image = QSharedPointer<Image>::create();
    cv::Mat pixels(size, size, CV_MAKETYPE(depth, 1));
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            // The moduli keep values inside the element type. Seed 100 at size 8 runs from 700 at
            // (0,0) to 763 at (7,7).
            if (depth == CV_16U)
                pixels.at<quint16>(r, c) = quint16((seed * 7 + r * size + c) % 1021);
            else
                pixels.at<quint8>(r, c) = quint8((seed + r + c) % 251);
        }
    image->setMat(pixels);
    image->setWidth(size);
    image->setHeight(size);
    // Exposure and gain vary with the seed, so attributes taken from the wrong frame show up: seed
    // 100 gives 150 and 1.
    image->setExposure(50 + seed);
    image->setGain(seed % 3);
    image->setSensorId(1);
    image->setLedPower(40);
    image->setTimestamp(QStringLiteral("t%1").arg(seed));
    image->setSystemTimestamp(QStringLiteral("s%1").arg(seed));
    return image;
}

// Seeds run from first upwards, so a second batch can carry on where the previous one stopped:
// frames(51, 50) covers seeds 50 to 100.
QVector<QSharedPointer<Image>> frames(int count, int first = 0, int size = 8, int depth = CV_16U)
{
    QVector<QSharedPointer<Image>> list;
    for (int i = 0; i < count; ++i)
        list << frame(size, first + i, depth);
    return list;
}

int intAttribute(hid_t file, const QString& object, const QString& name)
{
    // This value comes back when the attribute cannot be opened or is not stored as a native int,
    // so either case fails the caller's comparison.
    int value = -12345;
    const hid_t a =
        H5Aopen_by_name(file, object.toUtf8().constData(), name.toUtf8().constData(), H5P_DEFAULT, H5P_DEFAULT);
    if (a < 0)
        return value;
    const hid_t t = H5Aget_type(a);
    // H5Aread would convert between integer types, so the stored type is compared first. H5Tequal
    // returns a negative value on error, hence the test for > 0.
    if (H5Tequal(t, H5T_NATIVE_INT) > 0)
        H5Aread(a, H5T_NATIVE_INT, &value);
    H5Tclose(t);
    H5Aclose(a);
    return value;
}

herr_t collectAttribute(hid_t, const char* name, const H5A_info_t*, void* data)
{
    static_cast<QStringList*>(data)->append(QString::fromUtf8(name));
    // Zero tells HDF5 to go on to the next attribute; a positive value would end the iteration
    // early.
    return 0;
}

QStringList attributesInCreationOrder(hid_t file, const QString& object)
{
    QStringList names;
    const hid_t o = H5Oopen(file, object.toUtf8().constData(), H5P_DEFAULT);
    hsize_t index = 0;
    // Without creation-order tracking, native order is the order the attributes were written.
    H5Aiterate2(o, H5_INDEX_NAME, H5_ITER_NATIVE, &index, collectAttribute, &names);
    H5Oclose(o);
    return names;
}
} // namespace

// QtTest runs the private slots as tests, except that frameNames_data only supplies the rows for
// frameNames.
class TestMicroscopeImagesFile : public QObject
{
    Q_OBJECT

private slots:
    void batchesContinueNumbering()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("stack.orvex");
        {
            // The inner scope destroys the manager before the file is opened again through the
            // plain API.
            HDF5MicroscopeManager manager;
            QVERIFY(manager.createFile(path));
            QVERIFY(manager.saveImages(frames(50)));
            // Numbering has to continue across calls: 50 frames take 0 to 49, the next 51 take 50
            // to 100. Frame number and seed therefore agree in the checks below.
            QVERIFY(manager.saveImages(frames(51, 50)));
            QCOMPARE(manager.frameCount(), 101);
            manager.closeFile();
            manager.closeFile(); // twice is harmless
            QCOMPARE(manager.frameCount(), 0);
        }
        const hid_t file = raw::open(path);
        QVERIFY(file >= 0);
        const QStringList names = raw::members(file, "/Images");
        QCOMPARE(names.size(), 101);
        QCOMPARE(names.first(), QStringLiteral("Frame_000000"));
        QCOMPARE(names.last(), QStringLiteral("Frame_000100"));

        const QString last = QStringLiteral("/Images/Frame_000100");
        QCOMPARE(attributesInCreationOrder(file, last),
                 (QStringList{"Timestamp", "System timestamp", "Exposure", "Gain", "Sensor ID", "Illumination power",
                              "Width", "Height"}));
        QCOMPARE(raw::stringAttribute(file, last, "Timestamp"), QStringLiteral("t100"));
        QCOMPARE(raw::stringAttribute(file, last, "System timestamp"), QStringLiteral("s100"));
        QCOMPARE(intAttribute(file, last, "Exposure"), 150);
        QCOMPARE(intAttribute(file, last, "Gain"), 1);
        QCOMPARE(intAttribute(file, last, "Sensor ID"), 1);
        QCOMPARE(intAttribute(file, last, "Illumination power"), 40);
        QCOMPARE(intAttribute(file, last, "Width"), 8);
        QCOMPARE(intAttribute(file, last, "Height"), 8);

        // u16 elements, the pixels as written.
        const hid_t d = H5Dopen2(file, last.toUtf8().constData(), H5P_DEFAULT);
        const hid_t t = H5Dget_type(d);
        // H5Dread converts to the requested memory type, so the pixel comparison alone would not
        // reveal a different stored type.
        QVERIFY(H5Tequal(t, H5T_NATIVE_USHORT) > 0);
        // H5S_ALL reads the whole dataset, so the buffer must hold all 8 x 8 elements.
        QVector<quint16> data(64);
        QVERIFY(H5Dread(d, H5T_NATIVE_USHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data()) >= 0);
        const cv::Mat expected = frame(8, 100)->getMat();
        // The data arrives row by row: index 63 is row 7, column 7.
        for (int i = 0; i < 64; ++i)
            QCOMPARE(data[i], expected.at<quint16>(i / 8, i % 8));
        H5Tclose(t);
        H5Dclose(d);
        H5Fclose(file);
    }

    void largeFrameShape()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.orvex");
        {
            HDF5MicroscopeManager manager;
            QVERIFY(manager.createFile(path));
            QVERIFY(manager.saveImages(frames(1, 0, 1024)));
        }
        const hid_t file = raw::open(path);
        const hid_t d = H5Dopen2(file, "/Images/Frame_000000", H5P_DEFAULT);
        const hid_t s = H5Dget_space(d);
        hsize_t dims[2] = {0, 0};
        // The rank is checked before the extents are fetched, because HDF5 writes one entry per
        // dimension and dims has room for two. A failed QCOMPARE leaves the test here.
        QCOMPARE(H5Sget_simple_extent_ndims(s), 2);
        H5Sget_simple_extent_dims(s, dims, nullptr);
        QCOMPARE(dims[0], hsize_t(1024));
        QCOMPARE(dims[1], hsize_t(1024));
        QCOMPARE(intAttribute(file, "/Images/Frame_000000", "Width"), 1024);
        QCOMPARE(intAttribute(file, "/Images/Frame_000000", "Height"), 1024);
        H5Sclose(s);
        H5Dclose(d);
        H5Fclose(file);
    }

    void groupedLayout()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("album.orvex");
        {
            HDF5MicroscopeManager manager;
            QVERIFY(manager.createFile(path));
            // A slash separates groups in an HDF5 path, so "point/two" is expected as the single
            // group "point--two". With 3 as the last argument, the three frames are expected as
            // numbers 300 to 302.
            QVERIFY(manager.saveImagesInGroup(frames(3, 0, 8, CV_8U), "point/two", 3));
            // Frames saved in a group do not add to the count that saveImages advances.
            QCOMPARE(manager.frameCount(), 0);
            // An empty list still succeeds and leaves a group without members.
            QVERIFY(manager.saveImagesInGroup({}, "empty", 0));
        }
        const hid_t file = raw::open(path);
        QCOMPARE(raw::members(file, "/Images"), (QStringList{"empty", "point--two"}));
        QCOMPARE(raw::members(file, "/Images/point--two"),
                 (QStringList{"Frame_000300", "Frame_000301", "Frame_000302"}));
        QVERIFY(raw::members(file, "/Images/empty").isEmpty());
        const hid_t d = H5Dopen2(file, "/Images/point--two/Frame_000301", H5P_DEFAULT);
        const hid_t t = H5Dget_type(d);
        // 8-bit frames must stay 8-bit in the file rather than being widened to the u16 of the
        // other tests.
        QVERIFY(H5Tequal(t, H5T_NATIVE_UCHAR) > 0);
        H5Tclose(t);
        H5Dclose(d);
        H5Fclose(file);
    }

    void frameNames_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "Frame_000000";
        QTest::newRow("249") << 249 << "Frame_000249";
        // Six digits are a minimum width: longer numbers are neither cut nor wrapped.
        QTest::newRow("seven digits in full") << 1234567 << "Frame_1234567";
    }
    void frameNames()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QCOMPARE(HDF5MicroscopeManager::frameName(number), name);
    }

    void referenceCrossesThreads()
    {
        HDF5MicroscopeManager manager;
        // Qt needs a type registered under its name to pass it through a queued connection between
        // threads. The test checks that registration and starts no thread.
        QVERIFY(QMetaType::type("HDF5MicroscopeManager::ImageReference") != QMetaType::UnknownType);
        QCOMPARE(int(HDF5MicroscopeManager::AllImages), 3);
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMicroscopeImagesFile)
#include "test_microscopeimagesfile.moc"
