// The photometry tab's region files and its "NQLX Settings" configuration record: what is written,
// what is read back, and the files that are refused (with their line, or with a message).
#include <QtTest>

#include <type_traits>

#include <cmath>
#include <limits>

#include <hdf5.h>

#include "cmosryz/CmosRyzConfigurationRecord.h"
#include "image/RoiFile.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzSettings.h"
#include "common/Constants.h"
#include "datafile/HDF5Manager.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/CmosRyzRecords.h"

// QVariant has to carry this type: the Sets columns of the data tables and value<Sets>() on the
// arguments caught by QSignalSpy both depend on it. The Sets alias below names the same type, so
// one declaration serves both.
Q_DECLARE_METATYPE(QVector<QVector<Contour>>)

namespace
{
Contour polygon(const QVector<QPoint>& points)
{
    Contour c;
    c.setPoints(points);
    return c;
}

// QVector::value() gives a default-constructed Contour when i is out of range, where at() would
// assert, so a missing region shows up as a failed comparison of points.
QVector<QPoint> pointsOf(const QVector<Contour>& set, int i)
{
    return set.value(i).getPoints();
}

using Sets = QVector<QVector<Contour>>;

// Set borders are lost here: {{a}, {b}} and {{a, b}} flatten to the same list. Callers that care
// about the grouping compare the set count, or one set at a time, as well.
QList<QVector<QPoint>> flatten(const Sets& sets)
{
    QList<QVector<QPoint>> out;
    for (const auto& set : sets)
        for (const auto& c : set)
            out << c.getPoints();
    return out;
}
} // namespace

// Qt Test calls name() once for each row that name_data() adds. The class has no members and no
// init or cleanup slots, so the tests share nothing through it: those that touch the disk make
// their own QTemporaryDir, and the tests can run in any order.
class TestCmosRyzFiles : public QObject
{
    Q_OBJECT

private slots:
    void regionFiles_data();
    void regionFiles();
    void regionFileWrittenAsTheReaderExpects();
    void malformedRegionFiles_data();
    void malformedRegionFiles();
    void regionFilesThroughTheManager();
    void regionFilesLoadBackAsWritten_data();
    void regionFilesLoadBackAsWritten();
    void configurationRecordLayout();
    void configurationRoundTrip_data();
    void configurationRoundTrip();
    void unstorableSerialRefused_data();
    void unstorableSerialRefused();
    void damagedConfigurationsRefused_data();
    void damagedConfigurationsRefused();
    void camerasOutOfRangeRefused_data();
    void camerasOutOfRangeRefused();
    void storedCountsOutOfRangeRefused_data();
    void storedCountsOutOfRangeRefused();
};

void TestCmosRyzFiles::regionFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("setCount");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("setSizes");

    QTest::newRow("one set") << QByteArray("ROI Index,ROI coordinates\nA,(1;2),(3;4)\nB,(5;6)\n") << 1
                             << QStringList{"A", "B"} << QList<int>{2};
    // The suffix after the last underscore is the set number and is taken off the name: A_0 and
    // A_1 are region A in sets 0 and 1, so the names are listed once and not once per set.
    QTest::newRow("two sets") << QByteArray("ROI Index,ROI coordinates\nA_0,(1;2)\nB_0,(3;4)\nA_1,(5;6)\nB_1,(7;8)\n")
                              << 2 << QStringList{"A", "B"} << QList<int>{2, 2};
    // Only one of the three names has a numeric suffix, so it is not a set number: trial_1 stays
    // whole and the regions form a single set.
    QTest::newRow("trial_1 in a one-set file")
        << QByteArray("ROI Index,ROI coordinates\nstart,(1;2)\ntrial_1,(3;4)\nend,(5;6)\n") << 1
        << QStringList{"start", "trial_1", "end"} << QList<int>{3};
    QTest::newRow("three sets") << QByteArray("ROI Index,ROI coordinates\nA_0,(1;2)\nA_1,(3;4)\nA_2,(5;6)\n") << 3
                                << QStringList{"A"} << QList<int>{1, 1, 1};
    // Only the last suffix counts. fibre_1_0 is region fibre_1 in set 0, and fibre_1_1 is the same
    // region in set 1.
    QTest::newRow("names ending in _1 in set 0")
        << QByteArray("ROI Index,ROI coordinates\nfibre_1_0,(1;2)\nfibre_2_0,(3;4)\nfibre_1_1,(5;6)\nfibre_2_1,(7;8)\n")
        << 2 << QStringList{"fibre_1", "fibre_2"} << QList<int>{2, 2};
    // Set 2 appears without a set 1, so the suffixes are not read as set numbers: both regions go
    // into one set and keep their full names.
    QTest::newRow("suffixes out of order: one set")
        << QByteArray("ROI Index,ROI coordinates\nA_0,(1;2)\nB_2,(3;4)\n") << 1 << QStringList{"A_0", "B_2"}
        << QList<int>{2};
    // The row mixes both region forms, a rectangle as x;y;width;height and a list of points. The
    // blank line must not become a region, and the carriage returns must not end up in a name or a
    // number.
    QTest::newRow("rectangle, named, blank lines and CRLF")
        << QByteArray("ROI Index,ROI coordinates\r\nbox,10;20;30;40\r\n\r\npoly,(1;1)\r\n") << 1
        << QStringList{"box", "poly"} << QList<int>{2};
    // No regions still means one set, an empty one, rather than no sets at all.
    QTest::newRow("header only") << QByteArray("ROI Index,ROI coordinates\n") << 1 << QStringList{} << QList<int>{0};
}

void TestCmosRyzFiles::regionFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(int, setCount);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, setSizes);
    const roiFile::ReadResult r = roiFile::read(text);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sets.size(), setCount);
    QCOMPARE(r.names, names);
    // The count was compared above, and QCOMPARE leaves the function on a mismatch, so at(i) stays
    // in range here.
    for (int i = 0; i < setSizes.size(); ++i)
        QCOMPARE(r.sets.at(i).size(), setSizes.at(i));
    // For box,10;20;30;40 the right edge is 10 + 30 - 1 = 39 and the bottom edge is 20 + 40 - 1 =
    // 59. The corners are expected from the top left down and then round to the top right; another
    // starting corner or direction fails the comparison.
    if (QByteArray(QTest::currentDataTag()).startsWith("rectangle")) {
        // A QRect's corners: right and bottom at x + w - 1 and y + h - 1.
        QCOMPARE(pointsOf(r.sets.first(), 0),
                 (QVector<QPoint>{QPoint(10, 20), QPoint(10, 59), QPoint(39, 59), QPoint(39, 20)}));
        QCOMPARE(pointsOf(r.sets.first(), 1), QVector<QPoint>{QPoint(1, 1)});
    }
    // The three-set row has one region per set, so the point of A_2 must be found in the third
    // set, at index 2.
    if (setCount == 3)
        QCOMPARE(pointsOf(r.sets.at(2), 0), QVector<QPoint>{QPoint(5, 6)});
}

void TestCmosRyzFiles::regionFileWrittenAsTheReaderExpects()
{
    // Two regions against a single name in the first write, to reach the fallback name. The -5
    // checks that a negative coordinate is written and read back with its sign.
    const QVector<Contour> one{polygon({{1, 2}, {30, 4}, {-5, 600}}), polygon({{7, 8}})};
    const QVector<Contour> two{polygon({{11, 12}, {13, 14}}), polygon({{17, 18}, {19, 20}})};
    // One set: no suffixes; the region past the names is named after its index.
    const QByteArray single = roiFile::write({one}, {QStringLiteral("left")});
    QCOMPARE(single, QByteArray("ROI Index,ROI coordinates\nleft,(1;2),(30;4),(-5;600)\nROI 1,(7;8)\n"));
    roiFile::ReadResult back = roiFile::read(single);
    QVERIFY(back.ok);
    QCOMPARE(flatten(back.sets), flatten({one}));
    QCOMPARE(back.names, (QStringList{"left", "ROI 1"}));

    // With two sets the names get _0 and _1, and the first set is written out completely before
    // the second. Reading takes the suffixes off again, so the names come back as a and b.
    const QByteArray twoSets = roiFile::write({one, two}, {QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(twoSets, QByteArray("ROI Index,ROI coordinates\na_0,(1;2),(30;4),(-5;600)\nb_0,(7;8)\n"
                                 "a_1,(11;12),(13;14)\nb_1,(17;18),(19;20)\n"));
    back = roiFile::read(twoSets);
    QVERIFY(back.ok);
    QCOMPARE(back.sets.size(), 2);
    QCOMPARE(flatten(back.sets), flatten({one, two}));
    QCOMPARE(back.names, (QStringList{"a", "b"}));
}

void TestCmosRyzFiles::malformedRegionFiles_data()
{
    // The error column holds only the start of the message, its line number. The wording after it
    // is free to change.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("no header") << QByteArray("A,(1;2)\n") << QStringLiteral("line 1");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("line 1");
    QTest::newRow("point without ;") << QByteArray("ROI Index,ROI coordinates\nA,(1;2)\nB,(3;4),(56)\n")
                                     << QStringLiteral("line 3");
    QTest::newRow("short rectangle") << QByteArray("ROI Index,ROI coordinates\nA,1;2;3\n") << QStringLiteral("line 2");
    // A width of 0 is refused, although the four numbers themselves are well formed.
    QTest::newRow("rectangle without area") << QByteArray("ROI Index,ROI coordinates\nA,1;2;0;4\n")
                                            << QStringLiteral("line 2");
    // Blank lines are skipped as regions but still counted: header 1, A 2, blank 3, B 4. The
    // number reported is therefore the one a text editor shows.
    QTest::newRow("not an integer") << QByteArray("ROI Index,ROI coordinates\nA,(1;2)\n\nB,(x;4)\n")
                                    << QStringLiteral("line 4");
    QTest::newRow("decimal point") << QByteArray("ROI Index,ROI coordinates\nA,(1.5;2)\n") << QStringLiteral("line 2");
    QTest::newRow("rectangle of text") << QByteArray("ROI Index,ROI coordinates\nA,a;b;c;d\n")
                                       << QStringLiteral("line 2");
    // A third header cell, "ROI sets: n", states the number of sets outright. It has to be a
    // number, and the rows below show that the names in such a file must then carry a set suffix
    // that fits it.
    QTest::newRow("marked set count not a number")
        << QByteArray("ROI Index,ROI coordinates,ROI sets: many\nA_0,(1;2)\n") << QStringLiteral("line 1");
    QTest::newRow("marked file, name without its set")
        << QByteArray("ROI Index,ROI coordinates,ROI sets: 2\nA_0,(1;2)\nB,(3;4)\n") << QStringLiteral("line 3");
    // A count of 1 allows set 0 only, so the suffix in A_1 points past the last set.
    QTest::newRow("marked file, set beyond the count")
        << QByteArray("ROI Index,ROI coordinates,ROI sets: 1\nA_1,(1;2)\n") << QStringLiteral("line 2");
}

void TestCmosRyzFiles::malformedRegionFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    const roiFile::ReadResult r = roiFile::read(text);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(error), qPrintable(r.error));
    // Regions parsed before the bad line are dropped too, so a caller never gets a partial result
    // along with an error.
    QVERIFY(r.sets.isEmpty());
}

void TestCmosRyzFiles::regionFilesThroughTheManager()
{
    QTemporaryDir dir;
    CmosRyzSavingManager manager;
    // The spies have to be connected before the first save or load, as signals emitted earlier
    // would not be counted.
    QSignalSpy loaded(&manager, &CmosRyzSavingManager::roisLoaded);
    QSignalSpy errors(&manager, &CmosRyzSavingManager::fileError);
    // saveRois() takes only the path and the sets. The names it writes are those handed to the
    // manager here.
    manager.setRoiNames({QStringLiteral("P"), QStringLiteral("Q")});
    const Sets sets{{polygon({{1, 2}, {3, 4}}), polygon({{5, 6}})}};
    const QString path = dir.filePath(QStringLiteral("rois.csv"));
    manager.saveRois(path, sets);
    manager.loadRois(path);
    // The count is checked straight after the call with no event loop running, so loadRois() has
    // to emit its signal before it returns.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(flatten(loaded.first().at(0).value<Sets>()), flatten(sets));
    QCOMPARE(loaded.first().at(1).toStringList(), (QStringList{"P", "Q"}));
    QCOMPARE(errors.count(), 0);

    // Unreadable, malformed and unwritable files are reported, never half loaded.
    manager.loadRois(dir.filePath(QStringLiteral("missing.csv")));
    QFile bad(dir.filePath(QStringLiteral("bad.csv")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("ROI Index,ROI coordinates\nA,(1;2)\nB,(3)\n");
    bad.close();
    manager.loadRois(bad.fileName());
    // The parent folder does not exist, so the file cannot be opened for writing. The save must
    // report that and not create the folders.
    manager.saveRois(dir.filePath(QStringLiteral("no/such/folder/rois.csv")), sets);
    // Still the one signal from the good load: three failed calls added three errors and no
    // regions. The errors are then matched in call order.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(errors.count(), 3);
    QVERIFY(errors.at(0).first().toString().contains(QStringLiteral("missing.csv")));
    QVERIFY(errors.at(1).first().toString().contains(QStringLiteral("line 3")));
    QVERIFY(errors.at(2).first().toString().contains(QStringLiteral("no/such/folder")));
}

void TestCmosRyzFiles::regionFilesLoadBackAsWritten_data()
{
    QTest::addColumn<Sets>("sets");
    QTest::addColumn<QStringList>("names");
    // The header line the file must have (plain text).
    QTest::addColumn<QString>("header");
    const Contour a = polygon({{1, 2}, {3, 4}, {1, 9}});
    const Contour b = polygon({{50, 60}, {70, 80}});
    const QString plain = QStringLiteral("ROI Index,ROI coordinates");
    // Read by suffix alone, fiber_0 and fiber_1 would be one region in each of two sets. The count
    // in the header tells the reader that they are one set.
    QTest::newRow("one tab, regions fiber_0 and fiber_1")
        << Sets{{a, b}} << QStringList{"fiber_0", "fiber_1"} << plain + QStringLiteral(",ROI sets: 1");
    // A single name ending in _0 gives no second set to confuse it with, so the plain header is
    // enough and the name must come back whole.
    QTest::newRow("one tab, region trial_0 alone") << Sets{{a}} << QStringList{"trial_0"} << plain;
    // On disk these are left_1_0, right_1_0, left_1_1 and right_1_1. Each suffix from 0 to 1 is
    // present and only the last one is removed, so no count is needed.
    QTest::newRow("two tabs, names ending in _1")
        << Sets{{a, b}, {b, a}} << QStringList{"left_1", "right_1"} << plain;
    // An empty first set leaves no line with _0 in the file, so the number of sets cannot be
    // worked out from the names. The header has to state it.
    QTest::newRow("first tab without regions")
        << Sets{{}, {a}} << QStringList{"x"} << plain + QStringLiteral(",ROI sets: 2");
    QTest::newRow("one tab, plain names") << Sets{{a, b}} << QStringList{"left", "right"} << plain;
}

void TestCmosRyzFiles::regionFilesLoadBackAsWritten()
{
    QFETCH(Sets, sets);
    QFETCH(QStringList, names);
    QFETCH(QString, header);
    QTemporaryDir dir;
    CmosRyzSavingManager manager;
    QSignalSpy loaded(&manager, &CmosRyzSavingManager::roisLoaded);
    QSignalSpy errors(&manager, &CmosRyzSavingManager::fileError);
    manager.setRoiNames(names);
    const QString path = dir.filePath(QStringLiteral("rois.csv"));
    manager.saveRois(path, sets);

    // The file as text: its header, and one line per region, in order, each with its points.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Skipping empty parts drops the piece after the final newline, so the list holds the header
    // and the region lines only.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), header);
    int regions = 0;
    for (const auto& set : sets)
        regions += set.size();
    QCOMPARE(lines.size(), 1 + regions);
    QStringList cells;
    // The first region in file order, which is not always in the first set: for the row with an
    // empty first tab it comes from the second one.
    const QVector<QPoint> firstRegion = flatten(sets).first();
    for (const QPoint& p : firstRegion)
        cells << QStringLiteral("(%1;%2)").arg(p.x()).arg(p.y());
    // Coordinates are parted by semicolons, so commas only divide cells, and section(',', 1)
    // removes just the name. For region a the rest is (1;2),(3;4),(1;9).
    QCOMPARE(lines.at(1).section(',', 1), cells.join(','));

    manager.loadRois(path);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(loaded.count(), 1);
    const Sets back = loaded.first().at(0).value<Sets>();
    QCOMPARE(back.size(), sets.size());
    // Sets are compared one by one because flattening everything at once would miss a region that
    // moved from one set to the next.
    for (int j = 0; j < sets.size(); ++j)
        QCOMPARE(flatten({back.at(j)}), flatten({sets.at(j)}));
    // The expected names are cut to the size of the first set. If that set is empty, mid(0, 0)
    // gives an empty list, so the name x is not expected back.
    QCOMPARE(loaded.first().at(1).toStringList(), names.mid(0, sets.first().size()));
}

namespace
{
// Overwrites one member of the configuration record the program saved for `s` in `path`
// through the raw API, as a damaged or hostile file would hold it.
template <typename T>
bool overwriteMember(const QString& path, const CmosRyzSettings& s, const QString& member, T value)
{
    // T is meant to be double or int. Any other type would be written as a native int, whatever
    // its size.
    const hid_t memoryType = std::is_same<T, double>::value ? H5T_NATIVE_DOUBLE : H5T_NATIVE_INT;
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0)
        return false;
    const QByteArray name = cmosConfiguration::groupNameFor(s).toUtf8();
    // The group and the dataset inside it have the same name, hence the name twice in the path.
    const QByteArray dataset = "NQLX Settings/" + name + "/" + name;
    const hid_t id = H5Dopen2(file, dataset.constData(), H5P_DEFAULT);
    bool written = false;
    if (id >= 0) {
        // HDF5 matches compound members by name, so a memory type with this one member, at offset
        // 0, changes that field of the stored record and leaves the others as they were.
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(T));
        H5Tinsert(type, member.toUtf8().constData(), 0, memoryType);
        written = H5Dwrite(id, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) >= 0;
        H5Tclose(type);
        H5Dclose(id);
    }
    // Closed before returning, because the caller opens the same path again through the manager.
    H5Fclose(file);
    return written;
}
} // namespace

void TestCmosRyzFiles::configurationRecordLayout()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.orvex"));
    CmosRyzSavingManager manager;
    auto settings = twoCameraSettings();
    // A slash separates groups in an HDF5 path, so the name cannot be stored as it is. The record
    // is expected under Set-A, as the path opened below shows.
    settings->setObjectName(QStringLiteral("Set/A"));
    // saveConfiguration() without a path asks for one, and the prompt answers with the queued
    // path. It has to be queued before the call.
    prompt.queuePath(path);
    QVERIFY(manager.saveConfiguration(settings));
    QCOMPARE(prompt.count("message"), 0);

    // Read with the library alone.
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    // Device type 8.
    QCOMPARE(raw::stringAttribute(file, ".", "Device"), QStringLiteral("NQL Driver"));
    QCOMPARE(raw::stringAttribute(file, ".", "FileType"), QStringLiteral("Configuration"));
    const hid_t dataset = H5Dopen2(file, "/NQLX Settings/Set-A/Set-A", H5P_DEFAULT);
    QVERIFY(dataset >= 0);
    const hid_t type = H5Dget_type(dataset);
    // The last member, offsetY, starts at 116 and takes 4 bytes, which makes 120. The buffer for
    // the raw read below has the same size.
    QCOMPARE(H5Tget_size(type), size_t(120));
    const QList<raw::CompoundMember> members = raw::compoundMembers(type);
    const QList<QPair<QString, size_t>> expected{
        {"nbExcitations", 0}, {"nbOfCamera", 4},      {"nbOfCycle", 8},        {"settingPreset", 12},
        {"periodMs", 16},     {"samplingRate", 24},   {"nbOfVideoTabs", 32},   {"format", 40},
        {"binFactor", 48},    {"cameraOneSerial", 52}, {"camOneExp", 56},      {"camOneGain", 64},
        {"camTwoExp", 72},    {"camTwoGain", 80},     {"triggerMode", 88},     {"triggerSource", 92},
        {"isCameraOffset", 96}, {"cameraOffsetId", 104}, {"offsetX", 112},     {"offsetY", 116}};
    QCOMPARE(members.size(), expected.size());
    // Names and offsets are compared in stored order, so inserting, renaming, moving or resizing a
    // member makes this test fail even if the program could still read its own files.
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(members.at(i).name, expected.at(i).first);
        QCOMPARE(members.at(i).offset, expected.at(i).second);
    }
    // Indexes into the list above: 7 is format, 17 is cameraOffsetId and 9 is cameraOneSerial.
    QCOMPARE(members.at(7).typeClass, H5T_STRING);
    QCOMPARE(members.at(17).typeClass, H5T_STRING);
    QCOMPARE(members.at(9).typeClass, H5T_INTEGER);
    QCOMPARE(members.at(9).size, size_t(4));

    // The serial as the 4-byte integer at 52, the strings as text.
    struct Raw
    {
        char bytes[120];
    } raw{};
    // The file's own type also serves as the memory type, so the members land in the buffer at the
    // offsets checked above.
    QVERIFY(H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &raw) >= 0);
    qint32 serial = 0;
    memcpy(&serial, raw.bytes + 52, 4);
    QCOMPARE(serial, 41710123);
    const char* format = nullptr;
    // A variable-length string arrives as a char pointer to memory allocated by the library, so
    // the 8 bytes at 40 are copied as a pointer and not as text.
    memcpy(&format, raw.bytes + 40, sizeof format);
    QCOMPARE(QString::fromUtf8(format), QStringLiteral("Y16 (640x640)"));
    const hid_t space = H5Dget_space(dataset);
    // Frees the strings that H5Dread allocated. After this, format points to freed memory, so its
    // comparison comes first; the type and the space are needed here and are closed later.
    H5Dvlen_reclaim(type, space, H5P_DEFAULT, &raw);
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(dataset);
    H5Fclose(file);
}

void TestCmosRyzFiles::configurationRoundTrip_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("excitations");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("offset");
    // The arguments after the tag follow the column order: cameras, excitations, cycles, rate and
    // offset.
    QTest::newRow("2 cameras, 3 excitations, 2 cycles, 20 Hz, offset") << 2 << 3 << 2 << 20 << true;
    QTest::newRow("1 camera, 1 excitation, 1 cycle, 40 Hz") << 1 << 1 << 1 << 40 << false;
    QTest::newRow("1 camera, 2 excitations, 2 cycles, 10 Hz") << 1 << 2 << 2 << 10 << false;
}

void TestCmosRyzFiles::configurationRoundTrip()
{
    QFETCH(int, cameras);
    QFETCH(int, excitations);
    QFETCH(int, cycles);
    QFETCH(int, rate);
    QFETCH(bool, offset);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.orvex"));
    CmosRyzSavingManager manager;
    QSharedPointer<CmosRyzSettings> s(new CmosRyzSettings(cameras, excitations, cycles));
    s->setFormat(QStringLiteral("Y16 (640x640)"));
    s->setSamplingRate(rate);
    s->setBinFactor(2);
    // The largest value a signed 4-byte integer can hold. The next number up is refused in the
    // serial test below.
    s->setCameraOneSerial(QStringLiteral("2147483647"));
    s->setExposures({0.0045, 0.00625});
    s->setGains({12.5, 3.0});
    s->setTriggerSource(6);
    s->setIsCameraOffset(offset);
    s->setCameraOffsetId(QStringLiteral("camera two"));
    s->setOffset(QPoint(-3, 17));
    // The record is checked first, so a failure further down comes from saving or loading and not
    // from unusable test values.
    QVERIFY2(s->validationError().isEmpty(), qPrintable(s->validationError()));
    prompt.queuePath(path);
    QVERIFY(manager.saveConfiguration(s));
    // A path answers one question only, so it is queued a second time for the load.
    prompt.queuePath(path);
    const auto back = manager.loadConfiguration();
    QVERIFY(back);
    QCOMPARE(prompt.count("message"), 0);
    // A new object is required. If the manager handed back the saved one, the comparisons below
    // would hold without anything being read.
    QVERIFY(back != s);
    QCOMPARE(back->getNbOfCamera(), cameras);
    QCOMPARE(back->getNbExcitations(), excitations);
    QCOMPARE(back->getNbOfCycle(), cycles);
    QCOMPARE(back->getSamplingRate(), s->getSamplingRate());
    QCOMPARE(back->getFormat(), s->getFormat());
    QCOMPARE(back->getBinFactor(), 2);
    QCOMPARE(back->getCameraOneSerial(), QStringLiteral("2147483647"));
    // Both exposures and both gains must come back in the rows with one camera too, so values for
    // an unused second camera are not dropped.
    QCOMPARE(back->getExposures(), (QVector<double>{0.0045, 0.00625}));
    QCOMPARE(back->getGains(), (QVector<double>{12.5, 3.0}));
    QCOMPARE(back->getTriggerMode(), s->getTriggerMode());
    QCOMPARE(back->getTriggerSource(), 6);
    QCOMPARE(back->isCameraOffset(), offset);
    QCOMPARE(back->getCameraOffsetId(), QStringLiteral("camera two"));
    QCOMPARE(back->getOffset(), QPoint(-3, 17));
    // Derived again by the record, not taken from the file.
    QCOMPARE(back->getSettingPreset(), s->getSettingPreset());
    QCOMPARE(back->getPeriodMs(), s->getPeriodMs());
    QCOMPARE(back->getNbOfVideoTabs(), s->getNbOfVideoTabs());
    // The list of camera serials starts out empty after a load. Of the serials, only that of
    // camera one is checked as restored.
    QVERIFY(back->getCameraSerials().isEmpty());
}

void TestCmosRyzFiles::unstorableSerialRefused_data()
{
    QTest::addColumn<QString>("serial");
    QTest::newRow("not a number") << QStringLiteral("DMK-41");
    QTest::newRow("empty") << QString();
    // 2147483648 is 2^31, one more than a signed 4-byte integer holds. The row after it does not
    // fit in 4 unsigned bytes either, so a conversion that wraps round would not go unnoticed.
    QTest::newRow("past 4 bytes") << QStringLiteral("2147483648");
    QTest::newRow("far past 4 bytes") << QStringLiteral("99999999999");
}

void TestCmosRyzFiles::unstorableSerialRefused()
{
    QFETCH(QString, serial);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    CmosRyzSavingManager manager;
    auto s = twoCameraSettings();
    s->setCameraOneSerial(serial);
    // The path is passed in, so no question about it is asked and the one message counted next is
    // the refusal.
    QVERIFY(!manager.saveConfiguration(s, dir.filePath(QStringLiteral("config.orvex"))));
    QCOMPARE(prompt.count("message"), 1);
    // The box shows the refusal as written, quotes as quotes.
    const QString shown = ScriptedPrompt::shownText(prompt.asked().first().text);
    QVERIFY2(shown.contains(QStringLiteral("not saved")), qPrintable(shown));
    // An ampersand left in the shown text would mean that a quote was escaped once too often and
    // the user sees its code.
    QVERIFY2(!shown.contains(QLatin1Char('&')), qPrintable(shown));
    if (serial == QStringLiteral("DMK-41"))
        QVERIFY2(shown.contains(QStringLiteral("(\"DMK-41\")")), qPrintable(shown));
    // A refused save must leave no file behind, not even an empty one.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config.orvex"))));
}

void TestCmosRyzFiles::damagedConfigurationsRefused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("no NQLX Settings group") << QStringLiteral("nogroup");
    QTest::newRow("empty NQLX Settings group") << QStringLiteral("emptygroup");
    QTest::newRow("record of two elements") << QStringLiteral("twoelements");
    QTest::newRow("member missing") << QStringLiteral("member");
    QTest::newRow("zero cycles") << QStringLiteral("zerocycles");
    QTest::newRow("trigger source past the outputs") << QStringLiteral("trigger");
}

void TestCmosRyzFiles::damagedConfigurationsRefused()
{
    QFETCH(QString, damage);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.orvex"));
    {
        // A configuration file of the driver, made by the program's own manager.
        HDF5Manager maker;
        QVERIFY(maker.createConfigurationFile(nsHDF5::NQLDriver, path));
        const hid_t file = maker.fileId();
        // The nested conditions build the file only as deep as the damage needs: nothing for
        // nogroup, a bare group for emptygroup, and for the other rows a Settings subgroup with a
        // dataset of the same name.
        if (damage != QLatin1String("nogroup")) {
            const hid_t group = H5Gcreate2(file, "NQLX Settings", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
            if (damage != QLatin1String("emptygroup")) {
                const hid_t sub = H5Gcreate2(group, "Settings", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
                auto s = twoCameraSettings();
                QString error;
                if (damage == QLatin1String("twoelements") || damage == QLatin1String("member")) {
                    hid_t type = cmosConfiguration::createType();
                    if (damage == QLatin1String("member")) {
                        // The full type is closed before the variable is reused, otherwise its
                        // handle would leak. The replacement is 8 bytes long and has two int
                        // members, at 0 and 4, so the rest of the record is missing.
                        H5Tclose(type);
                        type = H5Tcreate(H5T_COMPOUND, 8);
                        H5Tinsert(type, "nbExcitations", 0, H5T_NATIVE_INT);
                        H5Tinsert(type, "nbOfCamera", 4, H5T_NATIVE_INT);
                    }
                    const hsize_t count = damage == QLatin1String("twoelements") ? 2 : 1;
                    const hid_t space = H5Screate_simple(1, &count, nullptr);
                    // No data is written into this dataset. The damage lies in its shape, either
                    // two elements or too few members.
                    const hid_t dataset = H5Dcreate2(sub, "Settings", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
                    QVERIFY(dataset >= 0);
                    H5Dclose(dataset);
                    H5Sclose(space);
                    H5Tclose(type);
                } else {
                    if (damage == QLatin1String("zerocycles")) {
                        s.reset(new CmosRyzSettings(1, 1, 0));
                        // A storable serial leaves the zero cycle count as the only thing wrong
                        // with the record.
                        s->setCameraOneSerial(QStringLiteral("5"));
                    } else {
                        s->setTriggerSource(12);
                    }
                    // The write itself is expected to succeed with these values, so it is the load
                    // that has to refuse them.
                    QVERIFY(cmosConfiguration::write(sub, QStringLiteral("Settings"), *s, &error));
                }
                H5Gclose(sub);
            }
            H5Gclose(group);
        }
    }
    CmosRyzSavingManager manager;
    QVERIFY(!manager.loadConfiguration(path));
    QCOMPARE(prompt.count("message"), 1);
    QVERIFY2(prompt.asked().first().text.contains(QStringLiteral("cannot be loaded")),
             qPrintable(prompt.asked().first().text));
    // Without the group the message has to name it, so the user can tell what the file lacks.
    if (damage == QLatin1String("nogroup"))
        QVERIFY(prompt.asked().first().text.contains(QStringLiteral("NQLX Settings")));
}

void TestCmosRyzFiles::camerasOutOfRangeRefused_data()
{
    // String literals streamed into a row are stored as QString, which is why these columns are
    // declared that way. The reason is a part of the message, not the whole of it.
    QTest::addColumn<QString>("member");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("reason");
    const double inf = std::numeric_limits<double>::infinity();
    // Every comparison with NaN is false, so a check written as "below 0 or above the limit" would
    // let it through. This row and the NaN gain row cover that case.
    QTest::newRow("exposure NaN") << "camOneExp" << std::nan("") << "\"camOneExp\" nan s";
    QTest::newRow("exposure +Inf") << "camOneExp" << inf << "\"camOneExp\" inf s";
    QTest::newRow("exposure -Inf") << "camTwoExp" << -inf << "\"camTwoExp\" -inf s";
    QTest::newRow("exposure -1") << "camOneExp" << -1.0 << "\"camOneExp\" -1 s";
    QTest::newRow("exposure 10^300") << "camTwoExp" << 1e300 << "\"camTwoExp\" 1e+300 s";
    // Just over the limit: one camera cycle in this record lasts 0.025 s and the exposure is
    // 0.0251 s. This row also checks the wording of the allowed range.
    QTest::newRow("exposure longer than a cycle") << "camOneExp" << 0.0251
                                                  << "\"camOneExp\" 0.0251 s is not an exposure of 0 s up to "
                                                     "one camera cycle (0.025 s)";
    QTest::newRow("gain NaN") << "camOneGain" << std::nan("") << "\"camOneGain\" nan dB";
    QTest::newRow("gain +Inf") << "camTwoGain" << inf << "\"camTwoGain\" inf dB";
    QTest::newRow("gain -Inf") << "camOneGain" << -inf << "\"camOneGain\" -inf dB";
    QTest::newRow("gain -1") << "camOneGain" << -1.0 << "\"camOneGain\" -1 dB";
    QTest::newRow("gain -10^300") << "camTwoGain" << -1e300 << "\"camTwoGain\" -1e+300 dB";
}

// A configuration the program saved, one camera member then overwritten through the raw API:
// refused with the member named, never handed on to the cameras.
void TestCmosRyzFiles::camerasOutOfRangeRefused()
{
    QFETCH(QString, member);
    QFETCH(double, value);
    QFETCH(QString, reason);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.orvex"));
    CmosRyzSavingManager manager;
    const auto s = twoCameraSettings();
    prompt.queuePath(path);
    QVERIFY(manager.saveConfiguration(s));
    // The value goes in after a successful save, so it reaches the file without passing through
    // the program's own checks. The record is otherwise exactly as saved.
    QVERIFY(overwriteMember(path, *s, member, value));
    QVERIFY(!manager.loadConfiguration(path));
    QCOMPARE(prompt.count("message"), 1);
    const QString text = prompt.asked().last().text;
    // The text is kept in a variable so that a failed check prints the message that was shown.
    QVERIFY2(text.contains(QStringLiteral("cannot be loaded")) && text.contains(reason), qPrintable(text));
}

void TestCmosRyzFiles::storedCountsOutOfRangeRefused_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("reason");
    // The largest int: adding 1 to it, or multiplying it by another count, would overflow. The
    // expected text also gives the two untouched counts, both 1.
    QTest::newRow("cycles 2^31-1") << "nbOfCycle" << 2147483647 << "1 camera(s), 1 excitation(s) and 2147483647 cycle(s)";
    // The smallest int has no positive counterpart, so even negating it overflows. The expected
    // text stops after the number, leaving the rest of the message open.
    QTest::newRow("cycles -2^31") << "nbOfCycle" << std::numeric_limits<int>::min() << "no camera cycle (-2147483648";
    QTest::newRow("cameras 2^31-1") << "nbOfCamera" << 2147483647 << "2147483647 camera(s), 1 excitation(s)";
    QTest::newRow("excitations -2^31") << "nbExcitations" << std::numeric_limits<int>::min()
                                       << "1 camera(s), -2147483648 excitation(s)";
}

// A configuration the program saved, one count then overwritten through the raw API: refused
// with what was wrong before any record is built from it (the address build's undefined-
// behaviour check sees the order; the plain build sees the message).
void TestCmosRyzFiles::storedCountsOutOfRangeRefused()
{
    QFETCH(QString, member);
    QFETCH(int, value);
    QFETCH(QString, reason);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.orvex"));
    CmosRyzSavingManager manager;
    // One camera, one excitation and one cycle, so the counts left alone appear as 1 in the
    // expected messages.
    QSharedPointer<CmosRyzSettings> s(new CmosRyzSettings(1, 1, 1));
    s->setCameraOneSerial(QStringLiteral("5"));
    prompt.queuePath(path);
    QVERIFY(manager.saveConfiguration(s));
    // The value is an int here, so the helper writes it as a native int, where the camera test
    // above writes doubles.
    QVERIFY(overwriteMember(path, *s, member, value));
    QVERIFY(!manager.loadConfiguration(path));
    QCOMPARE(prompt.count("message"), 1);
    const QString text = prompt.asked().last().text;
    QVERIFY2(text.contains(QStringLiteral("cannot be loaded")) && text.contains(reason), qPrintable(text));
}

// Generates main() and runs the private slots. The class is declared in a source file, so the moc
// output has to be included after it for the Q_OBJECT code to link.
QTEST_MAIN(TestCmosRyzFiles)
#include "test_cmosryzfiles.moc"
