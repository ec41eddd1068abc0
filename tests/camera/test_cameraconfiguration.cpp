// The behaviour camera's configuration file: the two records read back through the raw HDF5
// API (sizes, member names and offsets, zero padding, "Internal" for external triggering,
// float narrowing), the round trip into a camera of the same name, the mismatch box with both
// names, and damaged files refused with nothing applied.

#include "camera/CameraConfigurationRecords.h"
#include "camera/CameraController.h"
#include "camera/CameraModel.h"
#include "camera/CameraView.h"
#include "datafile/DataFileCheck.h"
#include "datafile/HDF5Manager.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/CheckerScript.h"
#include "tests/support/ScriptedPrompt.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <memory>

namespace {

// A tab of the given camera, filled as the device controller fills it.
struct Tab
{
    // The controller is declared ahead of the view because members are destroyed in reverse order:
    // the view goes first, while the controller it belongs to still exists.
    std::unique_ptr<CameraController> controller;
    std::unique_ptr<CameraView> view;

    // The string passed here acts as the camera's name. Loading compares it with the name stored
    // in the file, so two tabs stand for the same camera exactly when they are built with the same
    // string.
    explicit Tab(const std::string& device)
    {
        controller = std::make_unique<CameraController>();
        controller->initSaver();
        // The tab takes ownership of the view that getView returns. The cast is not checked at run
        // time, so the controller has to return a CameraView here.
        view.reset(static_cast<CameraView*>(controller->getView(QStringLiteral("D1-Camera"))));
        controller->setDevice(device);
        // The order of these two lists fixes the indices the tests use: format 0 is 640x480, 1 is
        // 1280x960 and 2 is 1920x1200; rate 0 is 15, 1 is 30 and 2 is 59.94. Reordering them
        // changes the expected values throughout.
        controller->setFormatList(QList<std::string>({"RGB32 (640x480)", "RGB32 (1280x960)", "RGB32 (1920x1200)"}));
        controller->setFpsList(QList<std::string>({"15.000000", "30.000000", "59.940000"}));
        // The fields are minimum, maximum, value and automatic flag. The tests of out-of-range
        // values depend on these limits: exposure from 0.00002 to 1 s, gain from 0 to 48 dB.
        controller->setExposure(Camera::Property{0.00002, 1.0, 0.01, true});
        controller->setGain(Camera::Property{0.0, 48.0, 4.0, false});
    }
    CameraModel& model() { return *controller->model(); }
};

using Member = raw::CompoundMember;

// The stored layout of a one-element dataset, and its values read with a memory type the
// test builds itself from the format's table (strings decoded before the library takes them
// back).
QVariantMap readRecord(hid_t file, const char* group, const char* dataset, size_t* size, QList<Member>* layout)
{
    // Both outputs are overwritten on each call, so a caller can reuse the same size and layout
    // variables for a second record.
    const hid_t g = H5Gopen2(file, group, H5P_DEFAULT);
    const hid_t d = H5Dopen2(g, dataset, H5P_DEFAULT);
    const hid_t stored = H5Dget_type(d);
    *size = H5Tget_size(stored);
    *layout = raw::compoundMembers(stored);
    // With a variable-length string type, a string member in memory is a char pointer to text the
    // library allocates during the read.
    const hid_t text = H5Tcopy(H5T_C_S1);
    H5Tset_size(text, H5T_VARIABLE);
    // The memory type copies the total size and the offsets of the stored one, so an offset taken
    // from the layout also indexes the byte buffer directly.
    const hid_t memory = H5Tcreate(H5T_COMPOUND, *size);
    for (const Member& m : *layout) {
        // Strings become pointers and floats native floats. Of the rest, one-byte members are read
        // as unsigned char and wider ones as int, so a flag such as "Auto. Exposure" fills one
        // byte and leaves its padding alone.
        const hid_t kind = m.typeClass == H5T_STRING ? text : m.typeClass == H5T_FLOAT ? H5T_NATIVE_FLOAT
                           : m.size == 1 ? H5T_NATIVE_UCHAR
                               : H5T_NATIVE_INT;
        H5Tinsert(memory, m.name.toUtf8().constData(), m.offset, kind);
    }
    // The buffer has room for one element, and H5S_ALL below reads the whole dataset, so the
    // dataset given to this function must hold exactly one record.
    QByteArray bytes(int(*size), '\0');
    H5Dread(d, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data());
    QVariantMap values;
    for (const Member& m : *layout) {
        const char* at = bytes.constData() + m.offset;
        if (m.typeClass == H5T_STRING) {
            const char* p = nullptr;
            // The pointer is copied out of the raw bytes instead of being read through a cast,
            // which avoids any assumption about alignment or aliasing.
            std::memcpy(&p, at, sizeof p);
            // fromUtf8 makes its own copy of the text, so the value stays valid after the
            // library's strings are released further down.
            values[m.name] = QString::fromUtf8(p);
        } else if (m.typeClass == H5T_FLOAT) {
            float f;
            std::memcpy(&f, at, sizeof f);
            // The value is kept as a float, not widened, so the caller can see the exact 32-bit
            // number that was stored.
            values[m.name] = f;
        } else if (H5Tget_size(H5Tget_member_type(memory, unsigned(H5Tget_member_index(memory, m.name.toUtf8().constData())))) == 1) {
            // Going through unsigned char keeps a flag byte in 0 to 255; the int then lets callers
            // read it with toInt like the other numbers.
            values[m.name] = int(static_cast<unsigned char>(*at));
        } else {
            int i;
            std::memcpy(&i, at, sizeof i);
            values[m.name] = i;
        }
    }
    const hsize_t one = 1;
    const hid_t space = H5Screate_simple(1, &one, nullptr);
    // Frees the strings the library allocated during the read. It needs the memory type and a
    // dataspace of one element to find the pointers in the buffer, so it has to run after the
    // strings are decoded and before those two are closed.
    H5Dvlen_reclaim(memory, space, H5P_DEFAULT, bytes.data());
    H5Sclose(space);
    H5Tclose(memory);
    H5Tclose(text);
    H5Tclose(stored);
    H5Dclose(d);
    H5Gclose(g);
    return values;
}
} // namespace

// Qt Test runs the private slots in turn, initTestCase first, and a slot ending in _data supplies
// the rows for its namesake, which runs once per row. The usual pattern is to save from one tab,
// or write a file directly, then load it into a fresh tab, so that a value found there must have
// come from the file.
class TestCameraConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsThroughRawApi();
    void roundTrip_data();
    void roundTrip();
    void storedExternalLoadsAsIndexTwo();
    void missingFolderFallsBackToDesktop();
    void mismatchShowsBothNames();
    void damagedFilesRefused_data();
    void damagedFilesRefused();
    void valuesOutsideTheCamerasRangesRefused_data();
    void valuesOutsideTheCamerasRangesRefused();
    void namesTheCameraDoesNotOfferRefused_data();
    void namesTheCameraDoesNotOfferRefused();
    void loadingStopsTheCamera();
    void loaderOpensOnlyWhatTheCheckerHandsBack();
    void programsCheckerHandsBackTheRecords();

private:
    QString saveFrom(Tab& tab, const QString& path);
    ScriptedPrompt* mPrompt = nullptr;
};

void TestCameraConfiguration::initTestCase()
{
    // Qt's meta-type system has to know the type by name before a queued connection or a signal
    // spy can carry it as an argument.
    qRegisterMetaType<CodecParameters>("CodecParameters");
}

// Saves through the same controller call that asks for a file name, with the prompt answering from
// its queue. The path must be queued before the save starts. The path is returned so that a caller
// can save and keep the name in one statement.
QString TestCameraConfiguration::saveFrom(Tab& tab, const QString& path)
{
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    tab.controller->saveHDF5Configuration();
    return path;
}

void TestCameraConfiguration::recordsThroughRawApi()
{
    QTemporaryDir dir;
    Tab tab("DFK 33UX290");
    // Index 1 selects 1280x960 and index 2 selects 59.94. The record stores the texts, not the
    // indices, as the comparisons below show.
    tab.model().setCurrentFormat(1);
    tab.model().setCurrentFps(2);
    tab.model().setTriggerModeIndex(1);
    // Neither 0.012345 nor 4.7 has an exact binary form, so narrowing to 32 bits changes both and
    // the test can detect it.
    tab.controller->setExposure(Camera::Property{0.00002, 1.0, 0.012345, true});
    tab.controller->setGain(Camera::Property{0.0, 48.0, 4.7, false});
    // Starting from the tab's own parameters keeps valid values in the fields not set here. Those
    // that are set differ from one another, so two swapped members would show up.
    CodecParameters p = tab.view->getCodecParameters();
    p.bitrateKbps = 12000;
    p.crf = 18;
    p.quantizerMin = 2;
    p.quantizerMax = 9;
    p.quantizerDiff = 3;
    p.threadCount = 4;
    p.speedPreset = "slow";
    p.fileIndex = 42;
    p.filename = "mouse_";
    p.filepath = dir.path();
    p.fileExtension = ".mkv";
    tab.view->setCodecParameters(p);
    const QString file = saveFrom(tab, dir.filePath("camera.orvex"));

    const hid_t f = H5Fopen(file.toLocal8Bit().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(f >= 0);
    size_t size = 0;
    QList<Member> layout;
    const QVariantMap camera = readRecord(f, "Camera Settings", "Camera 1", &size, &layout);
    // The size follows from the offsets on a platform with 8-byte pointers: three strings fill 0
    // to 23, a flag sits at 24 with its float at 28, the next flag at 32 with its float at 36, and
    // the last string runs from 40 to 47.
    QCOMPARE(size, size_t(48));
    const QList<QPair<QString, size_t>> cameraLayout = {{"Name", 0},        {"Resolution", 8},  {"FPS", 16},
                                                        {"Auto. Exposure", 24}, {"Exposure", 28}, {"Auto. Gain", 32},
                                                        {"Gain", 36},       {"Trigger Mode", 40}};
    QCOMPARE(layout.size(), cameraLayout.size());
    // The library keeps members by offset; each name sits at its offset.
    for (const auto& expected : cameraLayout) {
        // Members are looked up by name, so their order in the layout does not matter. Together
        // with the equal counts, finding each expected name also rules out an extra member.
        const auto found = std::find_if(layout.begin(), layout.end(),
                                        [&](const Member& m) { return m.name == expected.first; });
        // This has to come before the offset is read, since a missing member leaves the iterator
        // at the end. The message gives the member's name.
        QVERIFY2(found != layout.end(), qPrintable(expected.first));
        QCOMPARE(found->offset, expected.second);
    }
    QCOMPARE(camera["Name"].toString(), QStringLiteral("DFK 33UX290"));
    QCOMPARE(camera["Resolution"].toString(), QStringLiteral("RGB32 (1280x960)"));
    QCOMPARE(camera["FPS"].toString(), QStringLiteral("59.940000"));
    QCOMPARE(camera["Auto. Exposure"].toInt(), 1);
    QCOMPARE(camera["Exposure"].toFloat(), float(0.012345));
    // Widening the stored float back to double does not restore 0.012345, which proves that the
    // value went through 32 bits.
    QVERIFY(double(camera["Exposure"].toFloat()) != 0.012345);  // narrowed
    QCOMPARE(camera["Auto. Gain"].toInt(), 0);
    QCOMPARE(camera["Gain"].toFloat(), float(4.7));
    // Trigger index 1 is written as "Internal"; the test of the stored "External" shows that text
    // coming back as index 2.
    QCOMPARE(camera["Trigger Mode"].toString(), QStringLiteral("Internal"));

    const QVariantMap encoder = readRecord(f, "Encoder Settings", "Encoder", &size, &layout);
    // Seven 4-byte integers fill 0 to 27, four padding bytes bring the next pointer to an 8-byte
    // boundary at 32, and four strings run from there to 63.
    QCOMPARE(size, size_t(64));
    // The list does not follow the offsets: "Quantizer Max" at 8 lies before "Quantizer Min" at
    // 12, and "File Index" at 24 before "Speed Preset" at 32. Each name is therefore checked
    // against its own offset.
    const QList<QPair<QString, size_t>> encoderLayout = {
        {"Bitrate (kbps)", 0}, {"Quality (CRF)", 4}, {"Quantizer Min", 12}, {"Quantizer Max", 8},
        {"Quantizer Diff.", 16}, {"Thread Count", 20}, {"Speed Preset", 32}, {"File Index", 24},
        {"Filename", 40},      {"Filepath", 48},     {"File Extension", 56}};
    QCOMPARE(layout.size(), encoderLayout.size());
    // The library keeps members by offset; each name sits at its offset.
    for (const auto& expected : encoderLayout) {
        const auto found = std::find_if(layout.begin(), layout.end(),
                                        [&](const Member& m) { return m.name == expected.first; });
        QVERIFY2(found != layout.end(), qPrintable(expected.first));
        QCOMPARE(found->offset, expected.second);
    }
    QCOMPARE(encoder["Bitrate (kbps)"].toInt(), 12000);
    QCOMPARE(encoder["Quality (CRF)"].toInt(), 18);
    QCOMPARE(encoder["Quantizer Max"].toInt(), 9);
    QCOMPARE(encoder["Quantizer Min"].toInt(), 2);
    QCOMPARE(encoder["Quantizer Diff."].toInt(), 3);
    QCOMPARE(encoder["Thread Count"].toInt(), 4);
    QCOMPARE(encoder["File Index"].toInt(), 42);
    QCOMPARE(encoder["Speed Preset"].toString(), QStringLiteral("slow"));
    QCOMPARE(encoder["Filename"].toString(), QStringLiteral("mouse_"));
    QCOMPARE(encoder["Filepath"].toString(), dir.path());
    QCOMPARE(encoder["File Extension"].toString(), QStringLiteral(".mkv"));

    // The images handed to the library carry zeros in their padding.
    QList<QByteArray> keep;
    CameraConfigurationRecords::CameraRecord c;
    // The flags take one byte each, at 24 and 32, and the floats that follow begin at 28 and 36.
    // That leaves 25 to 27 and 33 to 35 as padding.
    c.autoExposure = true;
    c.autoGain = true;
    const auto cameraBytes = CameraConfigurationRecords::packCamera(c, &keep);
    for (int pad : {25, 26, 27, 33, 34, 35})
        QCOMPARE(int(cameraBytes[size_t(pad)]), 0);
    QCOMPARE(int(cameraBytes[24]), 1);
    CameraConfigurationRecords::EncoderRecord e;
    // A value of -1 sets every bit of the integer. The file index fills 24 to 27 with 0xFF right
    // beside the padding at 28 to 31, so a write that was too wide, such as a 64-bit -1, would
    // leave nonzero bytes there.
    e.fileIndex = -1;
    e.threadCount = -1;
    const auto encoderBytes = CameraConfigurationRecords::packEncoder(e, &keep);
    for (int pad : {28, 29, 30, 31})
        QCOMPARE(int(encoderBytes[size_t(pad)]), 0);
    H5Fclose(f);
}

void TestCameraConfiguration::roundTrip_data()
{
    // Both rows run the same round trip and differ only in how the path arrives: through the file
    // prompt, or directly as an argument.
    QTest::addColumn<bool>("dropped");
    QTest::newRow("load button") << false;
    QTest::newRow("dropped file") << true;
}

void TestCameraConfiguration::roundTrip()
{
    QFETCH(bool, dropped);
    QTemporaryDir dir;
    QString file;
    {
        Tab tab("DFK 33UX290");
        tab.view->selectFormat("RGB32 (1920x1200)");
        // The short text "15" has to select the entry "15.000000", which is index 0.
        tab.view->selectFps("15");
        // Checking the selection before saving makes sure that a later match is not merely the
        // tab's starting state carried through.
        QCOMPARE(tab.model().getCurrentFormatIndex(), 2);
        QCOMPARE(tab.model().getCurrentFpsIndex(), 0);
        tab.view->setTriggerModeIndex(1);
        tab.view->setAutoExposureChecked(false);
        // The flag repeats what the check box was just set to. The maximum is 0.1 here but 1.0 in
        // the tab that loads the file; 0.012345 lies inside both ranges, so the load accepts it.
        tab.controller->setExposure(Camera::Property{0.00002, 0.1, 0.012345, false});
        tab.view->setAutoGainChecked(true);
        tab.controller->setGain(Camera::Property{0.0, 48.0, 4.7, true});
        CodecParameters p = tab.view->getCodecParameters();
        p.speedPreset = "slower";
        p.fileIndex = 17;
        p.filepath = dir.path();
        p.filename = "rat_";
        p.fileExtension = ".mkv";
        p.crf = 30;
        tab.view->setCodecParameters(p);
        file = saveFrom(tab, dir.filePath("camera.orvex"));
    }

    // The fresh tab starts with automatic exposure on and automatic gain off, the opposite of what
    // was saved, so both flags must change for the checks below to pass.
    Tab tab("DFK 33UX290");
    // The spies are attached after the tab is filled and before the load, so they record none of
    // the signals from the setup.
    QSignalSpy external(tab.controller.get(), &CameraController::requestExternalTrigger);
    QSignalSpy gains(tab.controller.get(), &CameraController::gainChanged);
    QSignalSpy exposures(tab.controller.get(), &CameraController::exposureChanged);
    // The prompt exists in both rows so that an unexpected message box would be counted. Only the
    // load button's row needs a queued path.
    ScriptedPrompt prompt;
    if (dropped) {
        tab.controller->loadHDF5ConfigurationFromFile(file);
    } else {
        prompt.queuePath(file);
        tab.controller->loadHDF5Configuration();
    }
    QCOMPARE(prompt.count("message"), 0);
    QCOMPARE(tab.model().getCurrentFormat(), std::string("RGB32 (1920x1200)"));
    QCOMPARE(tab.model().getCurrentFpsName(), std::string("15.000000"));
    QCOMPARE(tab.model().getTriggerModeIndex(), 1);
    QVERIFY(!external.isEmpty());
    // The argument is true for trigger index 1 and false for index 2, as the test of the stored
    // "External" confirms.
    QCOMPARE(external.last().at(0).toBool(), true);
    // The stored values reach the camera as the nearest 32-bit floats; the sliders then hold
    // them to their steps (1 us, 0.1 dB).
    QVERIFY(std::any_of(exposures.begin(), exposures.end(),
                        [](const QList<QVariant>& a) { return a.at(0).toDouble() == double(float(0.012345)); }));
    // Any emission may match, not just the last, because the slider can follow with a value
    // rounded to its step. The nearest float to 4.7 is about 4.69999981.
    QVERIFY(std::any_of(gains.begin(), gains.end(),
                        [](const QList<QVariant>& a) { return a.at(0).toDouble() == double(float(4.7)); }));
    // The nearest float to 0.012345 is off by less than a billionth of a second, far below the 1
    // us step, so rounding to the step restores 0.012345 exactly.
    QCOMPARE(tab.model().getExposure().value, 0.012345);
    QCOMPARE(tab.model().getExposure().isAuto, false);
    QCOMPARE(tab.model().getGain().value, 4.7);
    QCOMPARE(tab.model().getGain().isAuto, true);
    QVERIFY(!gains.isEmpty());
    QVERIFY(!exposures.isEmpty());
    const CodecParameters p = tab.view->getCodecParameters();
    QCOMPARE(p.speedPreset, QStringLiteral("slower"));
    QCOMPARE(p.fileIndex, 17);
    QCOMPARE(p.filepath, dir.path());
    QCOMPARE(p.filename, QStringLiteral("rat_"));
    QCOMPARE(p.fileExtension, QStringLiteral(".mkv"));
    QCOMPARE(p.crf, 30);
    // The target name joins folder, prefix, index padded to four digits and extension: index 17
    // gives "rat_0017.mkv".
    QCOMPARE(p.targetFile, dir.filePath("rat_0017.mkv"));
    // The combo box is checked as well as the model, so a load that updated only one of them would
    // fail.
    QCOMPARE(tab.view->findChild<QComboBox*>("cb_triggerMode")->currentIndex(), 1);
}

void TestCameraConfiguration::storedExternalLoadsAsIndexTwo()
{
    using namespace CameraConfigurationRecords;
    // The file is written with the record functions instead of a tab, which lets the test choose
    // the stored trigger text directly.
    QTemporaryDir dir;
    const QString file = dir.filePath("external.orvex");
    {
        // The inner block ends the manager's life before the tab opens the same file.
        HDF5Manager manager;
        QVERIFY(manager.createConfigurationFile(4, file));
        CameraRecord camera;
        camera.name = "DFK 33UX290";
        camera.resolution = "RGB32 (640x480)";
        camera.fps = "30.000000";
        camera.triggerMode = "External";
        // Within the camera's ranges: a record outside them is refused.
        camera.exposure = 0.01f;
        EncoderRecord encoder;
        encoder.bitrateKbps = 8000;
        encoder.fileExtension = ".avi";
        const hid_t g1 = manager.createGroup("Camera Settings");
        QVERIFY(writeCamera(manager, g1, camera));
        // The group id belongs to the caller. Under HDF5's default close behaviour an open object
        // id keeps its file open, so each group is closed before the block ends.
        H5Gclose(g1);
        const hid_t g2 = manager.createGroup("Encoder Settings");
        QVERIFY(writeEncoder(manager, g2, encoder));
        H5Gclose(g2);
    }
    Tab tab("DFK 33UX290");
    QSignalSpy external(tab.controller.get(), &CameraController::requestExternalTrigger);
    tab.controller->loadHDF5ConfigurationFromFile(file);
    QCOMPARE(tab.model().getTriggerModeIndex(), 2);
    QCOMPARE(external.last().at(0).toBool(), false);
    // The stored "30.000000" is the second entry in the tab's list of rates, hence index 1.
    QCOMPARE(tab.model().getCurrentFpsIndex(), 1);
}

void TestCameraConfiguration::missingFolderFallsBackToDesktop()
{
    QTemporaryDir dir;
    QString file;
    {
        Tab tab("DFK 33UX290");
        CodecParameters p = tab.view->getCodecParameters();
        // This folder is named but never created, so the stored path points nowhere by the time
        // the file is loaded.
        p.filepath = dir.filePath("gone");
        p.fileIndex = 33;
        // After the save and the load only the part behind the last slash remains, "mouse_".
        p.filename = "../../etc/mouse_";
        tab.view->setCodecParameters(p);
        file = saveFrom(tab, dir.filePath("camera.orvex"));
    }
    Tab tab("DFK 33UX290");
    tab.controller->loadHDF5ConfigurationFromFile(file);
    const CodecParameters p = tab.view->getCodecParameters();
    QCOMPARE(p.filepath, QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).first());
    // The stored index 33 is not kept when the folder is replaced; numbering starts again at 0.
    QCOMPARE(p.fileIndex, 0);
    // A stored prefix names a file in the folder, never another folder.
    QCOMPARE(p.filename, QStringLiteral("mouse_"));
}

void TestCameraConfiguration::mismatchShowsBothNames()
{
    QTemporaryDir dir;
    QString file;
    {
        Tab tab("DFK 33UX290");
        // The file holds trigger index 1, so index 0 after the refused load shows that the stored
        // setting was not applied.
        tab.view->setTriggerModeIndex(1);
        file = saveFrom(tab, dir.filePath("camera.orvex"));
    }
    // This name differs from the saved one in a single letter, so a loose comparison of the two
    // would let the file through.
    Tab tab("DMK 33UX290");
    const CodecParameters before = tab.view->getCodecParameters();
    ScriptedPrompt prompt;
    tab.controller->loadHDF5ConfigurationFromFile(file);
    QCOMPARE(prompt.count("message"), 1);
    const auto asked = prompt.asked().first();
    QCOMPARE(asked.title, QStringLiteral("Incorrect Camera Type"));
    QCOMPARE(asked.icon, QMessageBox::Critical);
    QVERIFY(asked.text.contains("Unable to load file due to incorrect camera type"));
    // "Expecting" is followed by the name of the tab's camera and "Received" by the name stored in
    // the file; swapping the two fails here.
    QVERIFY(asked.text.contains("<b>Expecting camera type :</b> DMK 33UX290 <br><br> <b>Received :</b> DFK 33UX290"));
    QCOMPARE(tab.model().getTriggerModeIndex(), 0);
    QCOMPARE(tab.view->getCodecParameters().targetFile, before.targetFile);
}

void TestCameraConfiguration::damagedFilesRefused_data()
{
    // The text picks the branches in the test below. "noEncoderGroup" leaves the camera record
    // intact and omits the second group; the other four replace the camera dataset.
    QTest::addColumn<QString>("damage");
    QTest::newRow("no encoder group") << "noEncoderGroup";
    QTest::newRow("camera record lacks a member") << "missingMember";
    QTest::newRow("two records in one dataset") << "twoElements";
    QTest::newRow("name stored as a number") << "nameAsInteger";
    QTest::newRow("empty dataset") << "noElements";
}

void TestCameraConfiguration::damagedFilesRefused()
{
    using namespace CameraConfigurationRecords;
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString file = dir.filePath("damaged.orvex");
    {
        HDF5Manager manager;
        QVERIFY(manager.createConfigurationFile(4, file));
        CameraRecord camera;
        camera.name = "DFK 33UX290";
        camera.triggerMode = "Internal";
        EncoderRecord encoder;
        const hid_t g1 = manager.createGroup("Camera Settings");
        if (damage == "missingMember" || damage == "nameAsInteger" || damage == "twoElements" ||
            damage == "noElements") {
            // A record of another layout under the right name.
            const hid_t type = H5Tcreate(H5T_COMPOUND, 16);
            // This record has only two members in 16 bytes: the name at 0, either a string pointer
            // or an integer, and the exposure at 8. The other six members of a camera record are
            // absent.
            H5Tinsert(type, "Name", 0, damage == "nameAsInteger" ? H5T_NATIVE_INT : createStringType());
            H5Tinsert(type, "Exposure", 8, H5T_NATIVE_FLOAT);
            // The extent is 2, 0 or 1 elements. HDF5 permits a dimension of zero, so the empty
            // dataset exists and can be opened.
            const hsize_t count = damage == "twoElements" ? 2 : damage == "noElements" ? 0 : 1;
            const hid_t space = H5Screate_simple(1, &count, nullptr);
            const hid_t d = H5Dcreate2(g1, "Camera 1", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
            QVERIFY(d >= 0);
            H5Dclose(d);
            H5Sclose(space);
            H5Tclose(type);
            if (damage == "twoElements" || damage == "noElements") {
                // The layout is right, only the count is not.
                H5Ldelete(g1, "Camera 1", H5P_DEFAULT);
                // Once the old link is removed the name is free, and a dataset with the full
                // camera layout takes its place. No values are written to it; only its type and
                // element count are set.
                const hid_t full = createCameraType();
                const hid_t space2 = H5Screate_simple(1, &count, nullptr);
                const hid_t d2 = H5Dcreate2(g1, "Camera 1", full, space2, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
                H5Dclose(d2);
                H5Sclose(space2);
                H5Tclose(full);
            }
        } else {
            QVERIFY(writeCamera(manager, g1, camera));
        }
        H5Gclose(g1);
        // The other rows keep a complete encoder record, so the damage in them is confined to the
        // camera record.
        if (damage != "noEncoderGroup") {
            const hid_t g2 = manager.createGroup("Encoder Settings");
            QVERIFY(writeEncoder(manager, g2, encoder));
            H5Gclose(g2);
        }
    }
    Tab tab("DFK 33UX290");
    // Format 1 is chosen as a marker. If the load applied part of the file or reset the tab, the
    // check at the end would no longer find it.
    tab.model().setCurrentFormat(1);
    const CodecParameters before = tab.view->getCodecParameters();
    QSignalSpy external(tab.controller.get(), &CameraController::requestExternalTrigger);
    ScriptedPrompt prompt;
    tab.controller->loadHDF5ConfigurationFromFile(file);
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Incorrect File"));
    QVERIFY(prompt.asked().first().text.contains("not a camera configuration"));
    // No trigger request may go out, so a refusal has to come before anything is sent to the
    // camera.
    QCOMPARE(external.count(), 0);
    QCOMPARE(tab.model().getCurrentFormatIndex(), 1);
    QCOMPARE(tab.view->getCodecParameters().targetFile, before.targetFile);
}

void TestCameraConfiguration::valuesOutsideTheCamerasRangesRefused_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("reason");
    const float inf = std::numeric_limits<float>::infinity();
    // NaN needs its own row because it compares false with both limits, so a plain check for
    // "below minimum or above maximum" would accept it. The expected text holds &quot; because the
    // message escapes its quotation marks.
    QTest::newRow("exposure NaN") << "Exposure" << std::nanf("") << "Exposure&quot; nan is outside";
    QTest::newRow("exposure +Inf") << "Exposure" << inf << "Exposure&quot; inf is outside";
    QTest::newRow("exposure -1") << "Exposure" << -1.0f << "Exposure&quot; -1 is outside";
    // The lower limit in the message is 0.00002 after narrowing to a 32-bit float, printed with
    // nine significant digits.
    QTest::newRow("exposure above the camera's 1 s") << "Exposure" << 1.5f
                                                     << "Exposure&quot; 1.5 is outside the camera's range of "
                                                        "1.99999995e-05 to 1";
    QTest::newRow("gain -Inf") << "Gain" << -inf << "Gain&quot; -inf is outside";
    QTest::newRow("gain NaN") << "Gain" << std::nanf("") << "Gain&quot; nan is outside";
    QTest::newRow("gain -1") << "Gain" << -1.0f << "Gain&quot; -1 is outside the camera's range of 0 to 48";
    QTest::newRow("gain 48.5 dB") << "Gain" << 48.5f << "Gain&quot; 48.5 is outside";
}

// A file the tab saved, its exposure or gain then overwritten through the raw API: refused with
// the member named, and nothing of it applied (the camera would clamp it without a word).
void TestCameraConfiguration::valuesOutsideTheCamerasRangesRefused()
{
    QFETCH(QString, member);
    QFETCH(float, value);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString file;
    {
        Tab tab("DFK 33UX290");
        file = saveFrom(tab, dir.filePath("camera.orvex"));
    }
    {
        const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(f >= 0);
        const hid_t d = H5Dopen2(f, "Camera Settings/Camera 1", H5P_DEFAULT);
        QVERIFY(d >= 0);
        // HDF5 matches compound members by name, so writing with a type that has a single member
        // replaces that member and preserves the rest of the record. The float sits at offset 0
        // because the memory type contains nothing else.
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(float));
        H5Tinsert(type, member.toUtf8().constData(), 0, H5T_NATIVE_FLOAT);
        QVERIFY(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) >= 0);
        H5Tclose(type);
        H5Dclose(d);
        // The file is closed here so that the change is written out before the tab opens it.
        H5Fclose(f);
    }
    Tab tab("DFK 33UX290");
    tab.model().setCurrentFormat(1);
    // The spies start after the setup, so a single exposure or gain signal afterwards means that
    // part of the refused file was applied.
    QSignalSpy exposures(tab.controller.get(), &CameraController::exposureChanged);
    QSignalSpy gains(tab.controller.get(), &CameraController::gainChanged);
    ScriptedPrompt prompt;
    tab.controller->loadHDF5ConfigurationFromFile(file);
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Incorrect File"));
    QVERIFY2(prompt.asked().first().text.contains(reason), qPrintable(prompt.asked().first().text));
    QCOMPARE(exposures.count(), 0);
    QCOMPARE(gains.count(), 0);
    QCOMPARE(tab.model().getCurrentFormatIndex(), 1);
}

void TestCameraConfiguration::namesTheCameraDoesNotOfferRefused_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("value");
    // A damaged copy of a saved file (7 bits flipped) held the resolution "R": the camera took its
    // first format without a word.
    QTest::newRow("resolution damaged") << "Resolution" << "R";
    // The text has the form of a real rate but is missing from the tab's list, so a check of the
    // format alone would not catch it.
    QTest::newRow("frame rate not offered") << "FPS" << "31.000000";
    // "Extern" is the beginning of "External", so the stored text has to match in full, not just
    // by prefix.
    QTest::newRow("unknown trigger mode") << "Trigger Mode" << "Extern";
}

// A file the tab saved, a name in it then overwritten through the raw API with one the camera
// does not offer: refused with the member named, nothing of it applied.
void TestCameraConfiguration::namesTheCameraDoesNotOfferRefused()
{
    QFETCH(QString, member);
    QFETCH(QString, value);
    QTemporaryDir dir;
    QString file;
    {
        Tab tab("DFK 33UX290");
        // The file holds format 2 while the loading tab is set to format 1, so the final check can
        // tell a refused file from an applied one.
        tab.view->selectFormat("RGB32 (1920x1200)");
        file = saveFrom(tab, dir.filePath("camera.orvex"));
    }
    {
        const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(f >= 0);
        const hid_t d = H5Dopen2(f, "Camera Settings/Camera 1", H5P_DEFAULT);
        QVERIFY(d >= 0);
        const hid_t text = H5Tcopy(H5T_C_S1);
        H5Tset_size(text, H5T_VARIABLE);
        // The memory record is a single char pointer. Members are matched by name, so only the
        // chosen text is replaced in the file.
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(char*));
        H5Tinsert(type, member.toUtf8().constData(), 0, text);
        const QByteArray bytes = value.toUtf8();
        const char* pointer = bytes.constData();
        // The library expects the address of the record, and the record is the pointer itself,
        // hence the address of the pointer. The byte array must stay alive until the write
        // returns.
        QVERIFY(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &pointer) >= 0);
        H5Tclose(type);
        H5Tclose(text);
        H5Dclose(d);
        H5Fclose(f);
    }
    Tab tab("DFK 33UX290");
    tab.model().setCurrentFormat(1);
    QSignalSpy gains(tab.controller.get(), &CameraController::gainChanged);
    ScriptedPrompt prompt;
    tab.controller->loadHDF5ConfigurationFromFile(file);
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Incorrect File"));
    // For the damaged resolution this becomes: Resolution&quot; &quot;R&quot; is not one this
    // camera offers. Both the member and the rejected value must appear.
    const QString reason = QStringLiteral("%1&quot; &quot;%2&quot; is not one this camera offers").arg(member, value);
    QVERIFY2(prompt.asked().first().text.contains(reason), qPrintable(prompt.asked().first().text));
    QCOMPARE(gains.count(), 0);
    QCOMPARE(tab.model().getCurrentFormatIndex(), 1);
}

void TestCameraConfiguration::loadingStopsTheCamera()
{
    QTemporaryDir dir;
    QString file;
    {
        Tab tab("DFK 33UX290");
        file = saveFrom(tab, dir.filePath("camera.orvex"));
    }
    Tab tab("DFK 33UX290");
    // This tab was never started, so the stop signal has to come from the load itself. The check
    // accepts more than one.
    QSignalSpy stops(tab.controller.get(), &CameraController::stopClicked);
    tab.controller->loadHDF5ConfigurationFromFile(file);
    QVERIFY(stops.count() >= 1);
    QVERIFY(!tab.controller->isStarted());
}

// The loader opens only the file the checker hands back, never the one from outside.
void TestCameraConfiguration::loaderOpensOnlyWhatTheCheckerHandsBack()
{
    QTemporaryDir dir;
    QString original;
    QString checked;
    {
        Tab tab("DFK 33UX290");
        // The two files differ in format: the one passed to the loader holds index 2 and the one
        // the script copies holds index 1. The index after the load therefore tells which file was
        // read.
        tab.view->selectFormat("RGB32 (1920x1200)");
        original = saveFrom(tab, dir.filePath("outside.orvex"));
        tab.view->selectFormat("RGB32 (1280x960)");
        checked = saveFrom(tab, dir.filePath("checked-by-script.orvex"));
    }
    const QString runs = dir.filePath("handback-runs.txt");
    // The script appends its third argument and its argument count to the log, then copies the
    // prepared file to the path in its fourth argument, where the loader picks up the result.
    dataFileCheck::setCheckerProgram(writeCheckerScript(
        dir.filePath("handback.sh"),
        "echo \"$3 $#\" >> '" + runs.toLocal8Bit() + "'\ncp '" + checked.toLocal8Bit() + "' \"$4\""));
    Tab tab("DFK 33UX290");
    ScriptedPrompt prompt;
    tab.controller->loadHDF5ConfigurationFromFile(original);
    // The checker setting outlives this test, and a failing QCOMPARE returns at once, so it is
    // reset before the first check; otherwise a failure would leave the script in place for later
    // tests.
    dataFileCheck::setCheckerProgram(QString());
    QCOMPARE(prompt.count("message"), 0);
    QCOMPARE(tab.model().getCurrentFormatIndex(), 1);
    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Each run appends one line, so an exact match proves that the checker ran once, was told the
    // kind "camera-configuration" and received four arguments.
    QCOMPARE(log.readAll(), QByteArray("camera-configuration 4\n"));
}

// The program's own checker hands back a sound file whole, and names a record it cannot read
// (the load then applies nothing and gives the checker's reason).
void TestCameraConfiguration::programsCheckerHandsBackTheRecords()
{
    const QString checker = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/OrvexFileCheck");
    // Without a built checker, or with the variable unset so that the path leads nowhere, the test
    // is skipped and not failed.
    if (!QFileInfo(checker).isExecutable())
        QSKIP("OrvexFileCheck is not built");
    QTemporaryDir dir;
    QString sound;
    QString damaged;
    {
        Tab tab("DFK 33UX290");
        tab.view->selectFormat("RGB32 (1920x1200)");
        // A gain of 4.5 is exact in binary and survives the 32-bit record unchanged, so it can be
        // compared directly, unlike the 4.7 used elsewhere.
        tab.controller->setGain(Camera::Property{0.0, 48.0, 4.5, false});
        sound = saveFrom(tab, dir.filePath("checked-sound.orvex"));
        // Both files come from the same tab in the same state, so the deletion below is the only
        // intended difference between them.
        damaged = saveFrom(tab, dir.filePath("checked-damaged.orvex"));
    }
    {
        const hid_t f = H5Fopen(damaged.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(f >= 0);
        // Only the dataset is unlinked and its group stays. The expected reason therefore speaks
        // of the record inside "Encoder Settings", not of a missing group.
        QVERIFY(H5Ldelete(f, "Encoder Settings/Encoder", H5P_DEFAULT) >= 0);
        H5Fclose(f);
    }
    dataFileCheck::setCheckerProgram(checker);
    // One prompt covers both loads, so its count is cumulative: 0 after the sound file and 1 after
    // the damaged one.
    ScriptedPrompt prompt;
    {
        Tab tab("DFK 33UX290");
        QSignalSpy gains(tab.controller.get(), &CameraController::gainChanged);
        tab.controller->loadHDF5ConfigurationFromFile(sound);
        QCOMPARE(prompt.count("message"), 0);
        QCOMPARE(tab.model().getCurrentFormatIndex(), 2);
        QVERIFY(!gains.isEmpty());
        QCOMPARE(gains.last().at(0).toDouble(), 4.5);
    }
    {
        Tab tab("DFK 33UX290");
        // The damaged file still holds format 2 in its intact camera record, so staying at 1 shows
        // that the readable half was not applied either.
        tab.model().setCurrentFormat(1);
        tab.controller->loadHDF5ConfigurationFromFile(damaged);
        QCOMPARE(prompt.count("message"), 1);
        const QString text = prompt.asked().last().text;
        QVERIFY2(text.contains("not a camera configuration") && text.contains("Encoder Settings: record"),
                 qPrintable(text));
        QCOMPARE(tab.model().getCurrentFormatIndex(), 1);
    }
    dataFileCheck::setCheckerProgram(QString());
}

// QTEST_MAIN supplies the main function with the application object that the widgets need. The
// generated moc file is included below because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestCameraConfiguration)
#include "test_cameraconfiguration.moc"
