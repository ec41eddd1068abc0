/*
 * Tests the data-file managers from both sides: files built with the plain HDF5 C API are opened
 * through the managers, and files the managers write are inspected with the C API. The helpers
 * build root attributes, frames and notes in layouts that the managers do not produce themselves,
 * including malformed ones. A scripted prompt takes the place of message boxes, so a test can
 * count them and compare their texts. The test functions share one temporary folder, so each has
 * to use file names of its own. The last tests cover the colour palette and what an image
 * assignment shares.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "tests/datafile/RawHdf5.h"
#include "tests/pluginframework/TraceFileWriter.h"
#include "tests/support/ScriptedPrompt.h"
#include "datafile/HDF5Manager.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "datafile/HDF5NoteManager.h"
#include "image/Image.h"
#include "pluginframework/QColorFlat.h"
#include "tests/support/EnableDiagnostics.h"

// The data-file operations the analysis plug-ins use, checked against files written
// through the plain HDF5 API; the colour palette and the image record's sharing.
namespace {
// Stored as a 32-bit little-endian integer whatever the machine's own int looks like; HDF5
// converts during the write.
void writeIntAttribute(hid_t object, const char* name, int value)
{
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(object, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, H5T_NATIVE_INT, &value);
    H5Aclose(attribute);
    H5Sclose(space);
}

// All values are 1.5, as the tests using these datasets look only at names and sizes.
void writeDoubles(hid_t location, const char* name, int count)
{
    QVector<double> values(count, 1.5);
    const hsize_t dims[1] = {hsize_t(count)};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t dataset = H5Dcreate2(location, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.constData());
    H5Dclose(dataset);
    H5Sclose(space);
}

// A data file as another program would write it: root attributes (absent when null) and
// the given root groups.
QString writeFile(const QString& path, const QString& fileType, const QString& device, const QStringList& groups = {})
{
    const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    // Null and empty differ here: QString() leaves the attribute out, while "" writes it with an
    // empty text.
    if (!fileType.isNull())
        tracefile::stringAttribute(file, "FileType", fileType);
    if (!device.isNull())
        tracefile::stringAttribute(file, "Device", device);
    // Each group is closed at once, because an object left open would keep the file open in HDF5
    // even after H5Fclose.
    for (const QString& g : groups)
        H5Gclose(H5Gcreate2(file, g.toUtf8().constData(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Fclose(file);
    return path;
}
} // namespace

class TestDataFilePlugin : public QObject
{
    Q_OBJECT

private slots:
    void createDataFileForAnyDevice();
    void typeChecks_data();
    void typeChecks();
    void notesFiles();
    void analysisFileTest();
    void workerMessagesReachThePromptOnTheGuiThread();
    void creatingAFileOpenForReadingIsRefused();
    void readerOperations();
    void framesWrittenAndRead();
    void frameIndexAndSystemTime();
    void imageCount_data();
    void imageCount();
    void malformedFramesAreEmpty_data();
    void malformedFramesAreEmpty();
    void notes();
    void palette_data();
    void palette();
    void imageAssignmentSharesPixels();

private:
    // Removed with its files when the test object is destroyed.
    QTemporaryDir mDir;
};

void TestDataFilePlugin::createDataFileForAnyDevice()
{
    const QString path = mDir.filePath(QStringLiteral("any.orvex"));
    HDF5Manager manager;
    QVERIFY(manager.createDataFile(nsHDF5::AnyDevice, path));
    manager.initializeHDF5File(nsHDF5::OpenReadOnly); // closes the created file
    const hid_t file = raw::open(path);
    QCOMPARE(raw::stringAttribute(file, "/", "FileType"), QStringLiteral("Data"));
    // The comparison does not tell a missing attribute from an empty one, since QString's ==
    // treats null and empty as equal.
    QCOMPARE(raw::stringAttribute(file, "/", "Device"), QString());
    H5Fclose(file);

    ScriptedPrompt prompt;
    HDF5Manager other;
    QVERIFY(!other.createDataFile(nsHDF5::AnyDevice, QString()));
    QVERIFY(!other.createDataFile(nsHDF5::AnyDevice, mDir.filePath(QStringLiteral("missing/folder/x.orvex"))));
    // Two refused creations give one message box in all.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1); // the failure is said, with its reason
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Data File Error"));
}

void TestDataFilePlugin::typeChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("open"); // "data2" (Data, microscope), "analysis", "twocolor"
    QTest::addColumn<bool>("accepted");
    // An empty title stands for no message box, whether the file is accepted or refused.
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QString>("boxText");
    // Neither the type nor the device fits the request, yet the .h5 file is accepted. Other tests
    // rely on this to open files without proper root attributes.
    QTest::newRow(".h5 accepted as it is") << "plain.h5" << "Note" << "ZEKA4" << "data2" << true << "" << "";
    QTest::newRow("empty Device passes") << "empty.orvex" << "Data" << "" << "data2" << true << "" << "";
    // The null string makes writeFile leave the attribute out, unlike the empty one in the row
    // above.
    QTest::newRow("no Device passes") << "nodevice.orvex" << "Data" << QString() << "data2" << true << "" << "";
    QTest::newRow("Combined passes") << "combined.orvex" << "Combined" << "Microscope" << "analysis" << true << ""
                                     << "";
    QTest::newRow("wrong device")
        << "zeka.orvex" << "Data" << "ZEKA4" << "data2" << false << "Incorrect Device Type"
        << "Unable to load file due to incorrect device type...<br><br><b>Expecting device type :</b> Microscope "
           "<br><br> <b>Received :</b> ZEKA4";
    QTest::newRow("wrong type")
        << "config.orvex" << "Configuration" << "Microscope" << "analysis" << false << "Incorrect File Type"
        << "Unable to load file due to incorrect file type...<br><br><b>Expecting file type :</b> Analysis "
           "<br><br> <b>Received :</b> Configuration";
    // A type text the manager does not know is reported as "Unknown" and not by its own wording.
    QTest::newRow("unknown type") << "odd.orvex" << "Spreadsheet" << "" << "analysis" << false
                                  << "Incorrect File Type"
                                  << "Unable to load file due to incorrect file type...<br><br><b>Expecting file "
                                     "type :</b> Analysis <br><br> <b>Received :</b> Unknown";
    // A refusal without a box: the caller learns of it only from the return value.
    QTest::newRow("two-colour: Microscope refused without a box")
        << "mono.orvex" << "Data" << "Microscope" << "twocolor" << false << "" << "";
    QTest::newRow("two-colour accepted") << "two.orvex" << "Data" << "2-Color Microscope" << "twocolor" << true << ""
                                         << "";
    QTest::newRow("two-colour ignores the file type") << "twonote.h5" << "Note" << "2-Color Microscope" << "twocolor"
                                                      << true << "" << "";
}

void TestDataFilePlugin::typeChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, fileType);
    QFETCH(QString, device);
    QFETCH(QString, open);
    QFETCH(bool, accepted);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    const QString path = writeFile(mDir.filePath(name), fileType, device);
    ScriptedPrompt prompt;
    HDF5Manager manager;
    bool result = false;
    // Any value other than the two named here falls through to the two-colour call, so a misspelt
    // row would test that one.
    if (open == QLatin1String("data2"))
        result = manager.openDataFile(path, nsHDF5::Microscope);
    else if (open == QLatin1String("analysis"))
        result = manager.openAnalysisFile(path);
    else
        result = manager.openTwoColorMicroscopeFile(path);
    QCOMPARE(result, accepted);
    // Checked apart from the result, since a refusal can come without a box.
    QCOMPARE(prompt.count(QStringLiteral("message")), boxTitle.isEmpty() ? 0 : 1);
    if (!boxTitle.isEmpty()) {
        QCOMPARE(prompt.asked().first().title, boxTitle);
        QCOMPARE(prompt.asked().first().text, boxText);
        QCOMPARE(prompt.asked().first().icon, QMessageBox::Critical);
    }
}

void TestDataFilePlugin::notesFiles()
{
    ScriptedPrompt prompt;
    // The type is "Data", so only the group "Note(s)" can make this file pass as one with notes.
    const QString withNotes = writeFile(mDir.filePath(QStringLiteral("notes.orvex")), "Data", "VORuzuroz",
                                        {"Traces", "Note(s)"});
    const QString noteType = writeFile(mDir.filePath(QStringLiteral("notetype.orvex")), "Note", "VORuzuroz");
    // The lower-case "notes" is there to be rejected.
    const QString without = writeFile(mDir.filePath(QStringLiteral("nonotes.orvex")), "Data", "VORuzuroz",
                                      {"Traces", "notes"});
    HDF5Manager manager;
    QVERIFY(manager.openNotesFile(withNotes));
    QVERIFY(manager.isFileOpen()); // stays open for the notes reader
    QVERIFY(manager.isNoteFile(noteType));
    // isNoteFile goes by the file type, so a data file with a notes group is not a note file.
    QVERIFY(!manager.isNoteFile(withNotes));
    QVERIFY(!manager.isNoteFile(QString()));
    // Up to here nothing was shown: isNoteFile answers false without a message.
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    QVERIFY(!manager.openNotesFile(without)); // case-sensitive "Note"
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Incorrect File Type"));
    QVERIFY(prompt.asked().first().text.contains(QStringLiteral("<b>Expecting file type :</b> Note <br><br> <b>Received :</b> Data")));
    QVERIFY(!manager.openNotesFile(QString()));
}

void TestDataFilePlugin::analysisFileTest()
{
    const QString analysis = writeFile(mDir.filePath(QStringLiteral("analysis.orvex")), "Analysis", "");
    const QString data = writeFile(mDir.filePath(QStringLiteral("data.orvex")), "Data", "");
    QVERIFY(HDF5Manager::isAnalysisFile(analysis));
    QVERIFY(!HDF5Manager::isAnalysisFile(data));
    // An empty path and a missing file both count as "not an analysis file".
    QVERIFY(!HDF5Manager::isAnalysisFile(QString()));
    QVERIFY(!HDF5Manager::isAnalysisFile(mDir.filePath(QStringLiteral("absent.orvex"))));
    // The temporary manager closed the file: it can be replaced at once.
    QVERIFY(QFile::remove(analysis));
}

void TestDataFilePlugin::workerMessagesReachThePromptOnTheGuiThread()
{
    const QString path = writeFile(mDir.filePath(QStringLiteral("wrong.orvex")), "Configuration", "");
    ScriptedPrompt prompt;
    // Both start as true, so a false below proves that the worker made the call and was refused.
    std::atomic_bool typeResult{true};
    std::atomic_bool emptyResult{true};
    QThread* worker = QThread::create([&] {
        HDF5Manager manager;
        typeResult = manager.openDataFile(path, nsHDF5::AnyDevice);
        emptyResult = manager.openDataFile(QString(), nsHDF5::AnyDevice); // no dialog off the GUI thread
    });
    worker->start();
    // wait() blocks the GUI thread without running its event loop. A worker that waited for its
    // message to be answered would hang here until the ten seconds are over, so this also shows
    // that it does not wait.
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(!typeResult);
    QVERIFY(!emptyResult);
    QCOMPARE(prompt.count(QStringLiteral("open")), 0);
    // The message was passed to the GUI thread and is delivered only when qWaitFor runs the event
    // loop. One message for two failed calls: the empty path adds none.
    QVERIFY(QTest::qWaitFor([&prompt] { return prompt.count(QStringLiteral("message")) == 1; }, 5000));
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Incorrect File Type"));
}

void TestDataFilePlugin::creatingAFileOpenForReadingIsRefused()
{
    const QString path = mDir.filePath(QStringLiteral("shown.orvex"));
    {
        // The writer lives in its own block so that it is gone before the reader opens the same
        // file.
        HDF5Manager writer;
        QVERIFY(writer.createFile(path, nsHDF5::Microscope, nsHDF5::Data));
        const hid_t group = writer.createGroup(QStringLiteral("Images"));
        QVERIFY(group >= 0);
        H5Gclose(group);
    }
    // Creating a file normally truncates it, so an unchanged size is the sign that the refusal
    // came before any damage.
    const qint64 sizeBefore = QFileInfo(path).size();
    HDF5Manager reader;
    QVERIFY(reader.openDataFile(path, nsHDF5::Microscope));
    ScriptedPrompt prompt;
    HDF5Manager creator;
    QVERIFY(!creator.createDataFile(nsHDF5::Microscope, path));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(QFileInfo(path).size(), sizeBefore);
    // The size alone would not show that the reader's handle still works, so a group is opened
    // through it as well.
    const hid_t group = reader.openGroup(QStringLiteral("Images"));
    QVERIFY(group >= 0); // the open file is intact
    H5Gclose(group);
}

void TestDataFilePlugin::readerOperations()
{
    const QString path = mDir.filePath(QStringLiteral("tree.h5"));
    {
        // The file gets no FileType or Device at all; it can be opened because its name ends in
        // .h5.
        const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        const hid_t traces = H5Gcreate2(file, "Traces", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        const hid_t console = H5Gcreate2(traces, "Console", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        writeDoubles(console, "AIn-1", 7);
        writeDoubles(console, "Time(s)", 7);
        writeIntAttribute(console, "Count", 42);
        tracefile::stringAttribute(console, "Label", QStringLiteral("text"));
        H5Gclose(console);
        writeDoubles(traces, "Loose", 3);
        H5Gclose(traces);
        H5Gclose(H5Gcreate2(file, "Empty", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        H5Fclose(file);
    }
    HDF5Manager manager;
    QVERIFY(manager.openDataFile(path, nsHDF5::AnyDevice));
    QVERIFY(manager.isFileOpen());
    const hid_t traces = manager.openGroup(QStringLiteral("Traces"));
    const hid_t console = manager.openSubGroup(QStringLiteral("Console"), traces);
    QCOMPARE(manager.reader()->getDatasetSize(QStringLiteral("AIn-1"), console), 7);
    // A missing dataset gives -1, which keeps it apart from an empty one of size 0.
    QCOMPARE(manager.reader()->getDatasetSize(QStringLiteral("absent"), console), -1);
    QCOMPARE(manager.readIntAttribute(QStringLiteral("Count"), console), 42);
    bool ok = true;
    QCOMPARE(manager.reader()->readIntAttribute(QStringLiteral("Label"), console, &ok), 0); // not an integer
    QVERIFY(!ok);
    // Without the ok flag, a missing attribute looks the same as one that holds 0.
    QCOMPARE(manager.readIntAttribute(QStringLiteral("Absent"), console), 0);
    // The tree is one level deep: the keys are the members of the given location and the values
    // are the names inside each. From the root, "AIn-1" does not appear, because it lies two
    // levels below "Traces".
    QMap<QString, QStringList> tree = manager.reader()->getGroupTree(manager.fileId());
    QCOMPARE(tree.keys(), QStringList({"Empty", "Traces"}));
    QCOMPARE(tree.value(QStringLiteral("Traces")), QStringList({"Console", "Loose"}));
    QCOMPARE(tree.value(QStringLiteral("Empty")), QStringList());
    // Starting one level lower moves everything up: "Console" is now a key and its datasets are
    // the values.
    tree = manager.reader()->getGroupTree(traces);
    QCOMPARE(tree.value(QStringLiteral("Console")), QStringList({"AIn-1", "Time(s)"}));
    QCOMPARE(tree.value(QStringLiteral("Loose")), QStringList()); // a dataset has no members
    H5Gclose(console);
    H5Gclose(traces);
}

namespace {
// Builds a frame in which every pixel tells its place: base + r * width + c. With base 400 and
// width 4, row 2 and column 3 hold 400 + 8 + 3 = 411, so swapped rows and columns would show.
Image frameOf(int width, int height, quint16 base, const QString& stamp)
{
    // OpenCV takes the rows first, so height comes before width.
    cv::Mat pixels(height, width, CV_16UC1);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            pixels.at<quint16>(r, c) = quint16(base + r * width + c);
    Image image;
    image.setMat(pixels);
    image.setTimestamp(stamp);
    image.setSystemTimestamp(stamp + QStringLiteral(" sys"));
    image.setExposure(11);
    image.setGain(2);
    image.setSensorId(1);
    image.setLedPower(70);
    return image;
}

herr_t collectAttributeName(hid_t, const char* name, const H5A_info_t*, void* data)
{
    static_cast<QStringList*>(data)->append(QString::fromUtf8(name));
    // Zero tells H5Aiterate2 to go on; a positive value would end the iteration early.
    return 0;
}

// In the order the object header keeps them: the order they were written.
QStringList attributeNames(hid_t object)
{
    QStringList names;
    hsize_t index = 0;
    H5Aiterate2(object, H5_INDEX_NAME, H5_ITER_NATIVE, &index, collectAttributeName, &names);
    return names;
}

// A frame dataset written the way another program might: any shape, any attributes.
void writeRawFrame(hid_t group, const char* name, int elements, int width, int height, const char* timestampSystem,
                   const char* systemTimestamp)
{
    // The element count is independent of width and height, so a caller can make a frame whose
    // size attributes do not match its data.
    QVector<quint16> pixels(elements, 7);
    const hsize_t dims[1] = {hsize_t(elements)};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t dataset = H5Dcreate2(group, name, H5T_STD_U16LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, H5T_NATIVE_USHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, pixels.constData());
    writeIntAttribute(dataset, "Width", width);
    writeIntAttribute(dataset, "Height", height);
    // A null pointer leaves the attribute out, while an empty string writes it empty;
    // frameIndexAndSystemTime needs the second case.
    if (timestampSystem)
        tracefile::stringAttribute(dataset, "Timestamp system", QString::fromUtf8(timestampSystem));
    if (systemTimestamp)
        tracefile::stringAttribute(dataset, "System timestamp", QString::fromUtf8(systemTimestamp));
    H5Dclose(dataset);
    H5Sclose(space);
}
} // namespace

void TestDataFilePlugin::framesWrittenAndRead()
{
    const QString path = mDir.filePath(QStringLiteral("stack.orvex"));
    {
        HDF5MicroscopeManager manager;
        QVERIFY(manager.createFile(path));
        QVERIFY(manager.saveImages({frameOf(4, 3, 0, "a"), frameOf(4, 3, 100, "b"), frameOf(4, 3, 200, "c")}));
        // A second call continues the numbering: its two frames become Frame_000003 and
        // Frame_000004.
        QVERIFY(manager.saveImages({frameOf(4, 3, 300, "d"), frameOf(4, 3, 400, "e")}));
        QCOMPARE(manager.frameCount(), 5);
        manager.closeFile();
        // Closing resets both the count and the path, so the manager does not go on describing a
        // file it no longer holds.
        QCOMPARE(manager.frameCount(), 0);
        QVERIFY(manager.getFilePath().isEmpty());
    }
    const hid_t file = raw::open(path);
    QCOMPARE(raw::stringAttribute(file, "/", "FileType"), QStringLiteral("Data"));
    QCOMPARE(raw::stringAttribute(file, "/", "Device"), QStringLiteral("Microscope"));
    QCOMPARE(raw::members(file, "/Images"),
             QStringList({"Frame_000000", "Frame_000001", "Frame_000002", "Frame_000003", "Frame_000004"}));
    // Frame 3 is the first of the second call, made with base 300 and stamp "d".
    const hid_t dataset = H5Dopen2(file, "/Images/Frame_000003", H5P_DEFAULT);
    const hid_t type = H5Dget_type(dataset);
    QVERIFY(H5Tequal(type, H5T_STD_U16LE) > 0);
    H5Tclose(type);
    const hid_t space = H5Dget_space(dataset);
    hsize_t dims[2] = {};
    QCOMPARE(H5Sget_simple_extent_ndims(space), 2);
    H5Sget_simple_extent_dims(space, dims, nullptr);
    // The extent is width by height, although the pixels themselves lie row by row, as the values
    // below show.
    QCOMPARE(dims[0], hsize_t(4)); // Width first
    QCOMPARE(dims[1], hsize_t(3));
    H5Sclose(space);
    QVector<quint16> pixels(12);
    H5Dread(dataset, H5T_NATIVE_USHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, pixels.data());
    // The buffer holds 4 * 3 = 12 pixels. Index 5 is row 1, column 1 of a frame 4 wide, so its
    // value is 300 + 4 + 1 = 305.
    QCOMPARE(pixels.at(0), quint16(300));
    QCOMPARE(pixels.at(5), quint16(305)); // row by row
    // The list is compared in order, so writing the attributes in another sequence fails the test
    // as well.
    QCOMPARE(attributeNames(dataset), QStringList({"Timestamp", "System timestamp", "Exposure", "Gain", "Sensor ID",
                                                   "Illumination power", "Width", "Height"}));
    QCOMPARE(raw::stringAttribute(file, "/Images/Frame_000003", "Timestamp"), QStringLiteral("d"));
    H5Dclose(dataset);
    H5Fclose(file);

    HDF5MicroscopeManager reader;
    QVERIFY(reader.openDataFile(path, nsHDF5::Microscope));
    QCOMPARE(reader.getImageCount(), 5);
    const hid_t images = reader.openGroup(QStringLiteral("Images"));
    const Image frame = reader.readImage(images, 4);
    QCOMPARE(frame.getTimestamp(), QStringLiteral("e"));
    QCOMPARE(frame.getSystemTimestamp(), QStringLiteral("e sys"));
    QCOMPARE(frame.getWidth(), 4);
    QCOMPARE(frame.getHeight(), 3);
    QCOMPARE(frame.getExposure(), 11);
    QCOMPARE(frame.getLedPower(), 70);
    QCOMPARE(frame.getMat().at<quint16>(2, 3), quint16(411));
    // Five frames have the indexes 0 to 4. An index past either end gives an empty image and not
    // an error.
    QVERIFY(reader.readImage(images, 5).getMat().empty());
    QVERIFY(reader.readImage(images, -1).getMat().empty());
    H5Gclose(images);
}

void TestDataFilePlugin::frameIndexAndSystemTime()
{
    const QString path = mDir.filePath(QStringLiteral("eleven.orvex"));
    {
        HDF5MicroscopeManager manager;
        QVERIFY(manager.createFile(path));
        QList<Image> frames;
        // Eleven frames reach a two-digit number. The zero-padded names keep the alphabetical
        // order equal to the numeric one, so index 10 is the frame stamped "10".
        for (int i = 0; i < 11; ++i)
            frames << frameOf(2, 2, quint16(10 * i), QString::number(i));
        QVERIFY(manager.saveImages(frames));
        const hid_t images = manager.openGroup(QStringLiteral("Images"));
        // "Other_" sorts after "Frame_", so these two get the indexes 11 and 12 behind the eleven
        // saved frames.
        writeRawFrame(images, "Other_1", 4, 2, 2, "preferred", "fallback");
        // The empty "Timestamp system" must be passed over in favour of "System timestamp"; in
        // Other_1, where both have text, "Timestamp system" wins.
        writeRawFrame(images, "Other_2", 4, 2, 2, "", "fallback");
        H5Gclose(images);
    }
    HDF5MicroscopeManager reader;
    QVERIFY(reader.openDataFile(path, nsHDF5::Microscope));
    const hid_t images = reader.openGroup(QStringLiteral("Images"));
    QCOMPARE(reader.readImage(images, 10).getTimestamp(), QStringLiteral("10"));
    QCOMPARE(reader.readImage(images, 11).getSystemTimestamp(), QStringLiteral("preferred"));
    QCOMPARE(reader.readImage(images, 12).getSystemTimestamp(), QStringLiteral("fallback"));
    H5Gclose(images);
}

void TestDataFilePlugin::imageCount_data()
{
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("device");
    // A count of -1 means that the file is not taken as a microscope data file, though it holds
    // the same two frames.
    QTest::addColumn<int>("count");
    QTest::newRow("empty Device") << "Data" << "" << 2;
    QTest::newRow("Microscope") << "Data" << "Microscope" << 2;
    QTest::newRow("Combined") << "Combined" << "Microscope" << 2;
    QTest::newRow("2-Color Microscope") << "Data" << "2-Color Microscope" << -1;
    QTest::newRow("Analysis") << "Analysis" << "Microscope" << -1;
}

void TestDataFilePlugin::imageCount()
{
    QFETCH(QString, fileType);
    QFETCH(QString, device);
    QFETCH(int, count);
    // The row's name goes into the file name, so each row has its own file; spaces become
    // underscores.
    const QString path = mDir.filePath(QStringLiteral("count_%1.h5").arg(QTest::currentDataTag()).replace(' ', '_'));
    const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    tracefile::stringAttribute(file, "FileType", fileType);
    tracefile::stringAttribute(file, "Device", device);
    const hid_t images = H5Gcreate2(file, "Images", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    writeRawFrame(images, "Frame_000000", 4, 2, 2, nullptr, nullptr);
    writeRawFrame(images, "Frame_000001", 4, 2, 2, nullptr, nullptr);
    H5Gclose(images);
    H5Fclose(file);
    HDF5MicroscopeManager manager;
    // The .h5 name gets every row past opening, so the type and the device are judged only in
    // getImageCount.
    QVERIFY(manager.openDataFile(path, nsHDF5::AnyDevice));
    QCOMPARE(manager.getImageCount(), count);
    // A manager that has opened nothing also answers -1 and not 0.
    HDF5MicroscopeManager closed;
    QCOMPARE(closed.getImageCount(), -1);
}

void TestDataFilePlugin::malformedFramesAreEmpty_data()
{
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("read");
    // 4 * 3 = 12 matches the element count; the other rows each break this in one way.
    QTest::newRow("matching") << 12 << 4 << 3 << true;
    QTest::newRow("oversized dataset") << 1000 << 4 << 3 << false;
    QTest::newRow("short dataset") << 5 << 4 << 3 << false;
    // The product of -4 and -3 is 12 as well, so comparing the product with the element count is
    // not enough: the signs have to be checked too.
    QTest::newRow("negative width") << 12 << -4 << -3 << false;
    // The attributes are present here with the value 0.
    QTest::newRow("no size attributes") << 12 << 0 << 0 << false;
}

void TestDataFilePlugin::malformedFramesAreEmpty()
{
    QFETCH(int, elements);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, read);
    const QString path = mDir.filePath(QStringLiteral("bad.h5"));
    // Every row reuses this file name; H5F_ACC_TRUNC replaces the previous row's content.
    const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t images = H5Gcreate2(file, "Images", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    writeRawFrame(images, "Frame_000000", elements, width, height, nullptr, nullptr);
    H5Gclose(images);
    H5Fclose(file);
    HDF5MicroscopeManager manager;
    QVERIFY(manager.openDataFile(path, nsHDF5::AnyDevice));
    const hid_t group = manager.openGroup(QStringLiteral("Images"));
    const Image frame = manager.readImage(group, 0);
    H5Gclose(group);
    QCOMPARE(!frame.getMat().empty(), read);
    if (read)
        QCOMPARE(frame.getMat().at<quint16>(2, 3), quint16(7));
}

namespace {
// Notes as the consoles write them, here with the members in another order than ours.
void writeNote(hid_t group, const char* name, const QList<QStringList>& records)
{
    // The order of these members sets the offsets in the file. HDF5 matches compound members by
    // name when it reads, so a reader with another order still gets the right fields.
    struct Stored
    {
        char* text;
        char* graph;
        char* time;
        char* title;
    };
    const hid_t str = H5Tcopy(H5T_C_S1);
    H5Tset_size(str, H5T_VARIABLE);
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Stored));
    H5Tinsert(type, "Text", HOFFSET(Stored, text), str);
    H5Tinsert(type, "Graph associated", HOFFSET(Stored, graph), str);
    H5Tinsert(type, "Time (hh:mm:ss:zzz)", HOFFSET(Stored, time), str);
    H5Tinsert(type, "Title", HOFFSET(Stored, title), str);
    // Owns the text that the pointers in rows refer to, so it must live until H5Dwrite has run. A
    // growing list may move its QByteArray objects, but not the characters they point to.
    QList<QByteArray> keep;
    QVector<Stored> rows;
    for (const QStringList& r : records) {
        for (const QString& field : r)
            keep << field.toUtf8();
        // Index of the record's first field in keep: 0 for the first record, and 8 - 4 = 4 for the
        // second. Each record must have exactly four fields, or the indexes go wrong.
        const int k = keep.size() - 4;
        // A record lists title, time, text and graph, in that order, while Stored begins with the
        // text; hence the mixed indexes.
        rows.append(Stored{keep[k + 2].data(), keep[k + 3].data(), keep[k + 1].data(), keep[k].data()});
    }
    const hsize_t dims[1] = {hsize_t(rows.size())};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t dataset = H5Dcreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.constData());
    H5Dclose(dataset);
    H5Sclose(space);
    H5Tclose(type);
    H5Tclose(str);
}
} // namespace

void TestDataFilePlugin::notes()
{
    // Our record: four variable-length strings at 0, 8, 16 and 24 of 32 bytes.
    const hid_t type = HDF5NoteManager::noteType();
    // Each variable-length string takes one pointer in memory, so four of them make 32 bytes where
    // pointers have 8.
    QCOMPARE(H5Tget_size(type), size_t(32));
    QCOMPARE(H5Tget_nmembers(type), 4);
    QCOMPARE(H5Tget_member_offset(type, 0), size_t(0));
    QCOMPARE(H5Tget_member_offset(type, 3), size_t(24));
    // HDF5 allocates the returned name, and the caller has to give it back with H5free_memory.
    char* secondName = H5Tget_member_name(type, 1);
    QCOMPARE(QString::fromUtf8(secondName), QStringLiteral("Time (hh:mm:ss:zzz)"));
    H5free_memory(secondName);
    H5Tclose(type);

    const QString path = mDir.filePath(QStringLiteral("notes_read.orvex"));
    const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t primary = H5Gcreate2(file, "Note(s)", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    writeNote(primary, "Note_1", {{"Start", "00:01:02:003", "Mouse <in> & out", "g"}});
    // Two records in one dataset: only the first is expected in the result.
    writeNote(primary, "Note_2", {{"First", "00:00:05:000", "one", ""}, {"Second", "00:00:06:000", "two", ""}});
    // An unreadable time must not drop the note; it comes back with an invalid QTime.
    writeNote(primary, "Note_3", {{"", "not a time", "", ""}});
    H5Gclose(primary);
    // While "Note(s)" exists, this second group is left out, so "Ignored" must not show up below.
    const hid_t other = H5Gcreate2(file, "Notes", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    writeNote(other, "Note_9", {{"Ignored", "00:00:00:000", "x", ""}});
    H5Gclose(other);
    H5Fclose(file);

    HDF5NoteManager manager;
    QVERIFY(manager.openNotesFile(path));
    const QList<NoteRecord> notes = manager.readNotes();
    QCOMPARE(notes.size(), 3); // only "Note(s)"
    QCOMPARE(notes.at(0).title, QStringLiteral("Start"));
    QCOMPARE(notes.at(0).time, QTime(0, 1, 2, 3));
    // The note's text is escaped, so its "<in>" appears as plain characters; the bold and
    // line-break tags are added by the label itself.
    QCOMPARE(notes.at(0).label, QStringLiteral("- <b>Start</b> -<br>Mouse &lt;in&gt; &amp; out"));
    QCOMPARE(notes.at(1).title, QStringLiteral("First")); // the first record of two
    QVERIFY(!notes.at(2).time.isValid());
    // An empty title and text still give the label its full frame.
    QCOMPARE(notes.at(2).label, QStringLiteral("- <b></b> -<br>"));

    // A file with "Notes" only.
    const QString second = mDir.filePath(QStringLiteral("notes_only.orvex"));
    const hid_t f2 = H5Fcreate(second.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t g2 = H5Gcreate2(f2, "Notes", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    writeNote(g2, "A", {{"Only", "00:00:01:000", "y", ""}});
    H5Gclose(g2);
    H5Fclose(f2);
    HDF5NoteManager other2;
    QVERIFY(other2.openNotesFile(second));
    // Without "Note(s)" in the file, the notes are taken from "Notes".
    QCOMPARE(other2.readNotes().size(), 1);
    HDF5NoteManager none;
    // No open file and an invalid group id both give an empty list.
    QVERIFY(none.readNotes().isEmpty());
    QVERIFY(none.readNotesFromGroup(-1).isEmpty());
}

void TestDataFilePlugin::palette_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("colour");
    QTest::newRow("0") << 0 << "#ff1abc9c";
    // The palette repeats after 20 entries, so 20 and 40 give the colour of 0.
    QTest::newRow("20") << 20 << "#ff1abc9c";
    QTest::newRow("40") << 40 << "#ff1abc9c";
    QTest::newRow("3") << 3 << "#ffe67e22";
    // Colours also recur within the 20 entries: 12 has the same one as 3.
    QTest::newRow("12 repeats 3") << 12 << "#ffe67e22";
    QTest::newRow("19") << 19 << "#ff3498db";
    // In C++ the remainder keeps the sign of the dividend: -1 % 20 is -1, which names no entry and
    // gives black.
    QTest::newRow("-1: black") << -1 << "#ff000000";
    // -20 % 20 is 0, so this negative index still finds the first colour.
    QTest::newRow("-20: first") << -20 << "#ff1abc9c";
}

void TestDataFilePlugin::palette()
{
    QFETCH(int, index);
    QFETCH(QString, colour);
    // The debug message is expected only for a negative remainder, so for -1 but not for -20.
    // ignoreMessage has to come before the call, and it fails the test if the message never
    // appears.
    if (index % 20 < 0)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Problem with mod logic")));
    QCOMPARE(QColor::fromRgba(QColorFlat::colorFromIndex(index)).name(QColor::HexArgb), colour);
}

void TestDataFilePlugin::imageAssignmentSharesPixels()
{
    Image source;
    // Two rows of three columns, so (1, 2) below is the last pixel.
    source.setMat(cv::Mat(2, 3, CV_16UC1, cv::Scalar(5)));
    source.setTimestamp(QStringLiteral("t0"));
    Image target;
    target = source;
    // cv::Mat copies share one pixel buffer, so this write shows in target too. Code that needs
    // its own pixels after an assignment has to clone them.
    source.getMat().at<quint16>(1, 2) = 999;
    source.setTimestamp(QStringLiteral("t1"));
    QCOMPARE(target.getMat().at<quint16>(1, 2), quint16(999));
    // The timestamp is copied by value, so the later change to source does not reach target.
    QCOMPARE(target.getTimestamp(), QStringLiteral("t0"));
}

QTEST_MAIN(TestDataFilePlugin)
#include "test_datafileplugin.moc"
