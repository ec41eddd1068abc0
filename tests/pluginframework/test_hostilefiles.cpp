// A folder of hostile files (declared sizes far beyond the file, wrong types, files cut
// short, flipped bytes, foreign files) run against the loaders of the program and the
// plug-ins, each load in a child process (this executable started again with "--child"):
// no load may crash, none may allocate above the ceiling, and each refusal comes with the
// loader's message. The child also serves as the file checker ("--check-data-file").

#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QToolButton>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "datafile/CvMatMetaType.h"
#include "camera/CameraConfigurationRecords.h"
#include "camera/CameraController.h"
#include "camera/CameraModel.h"
#include "camera/CameraView.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzSettings.h"
#include "datafile/DataFileCheck.h"
#include "datafile/HDF5ConsoleManager.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "lightsource/HDF5LightSourceManager.h"
#include "pulsegen/HDF5ZEKAManager.h"
#include "pluginframework/ImageOperation.h"
#include "pluginframework/ImageStackFiles.h"
#include "pluginframework/AnalysisFileReading.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/SpikeRecords.h"
#include "pluginframework/TiffPages.h"
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"
#include "plugins/Ethoscan/analyzer/Ethoscan.h"
#include "plugins/Pixvane/core/ImageProcessor.h"
#include "plots/GraphProperties.h"
#include "plotbase/QCPPointMarker.h"
#include "pluginframework/AnalyzerInterface.h"
#include "signals/AInSettings.h"
#include "signals/TTLSettings.h"
#include "tests/pluginframework/TraceFileWriter.h"
#include "tests/support/ProgramChecker.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowHelpers.h"
#include "tests/support/CmosRyzRecords.h"

namespace
{
// Bytes a child may have touched at its peak: a few hundred MB above an empty process would
// mean a buffer was sized from a declared count instead of the file.
constexpr qint64 kPeakCeilingBytes = 400LL << 20;
constexpr hsize_t kHuge = hsize_t(1) << 31;     // 2^31 elements: 16 GB of doubles
constexpr hsize_t kLarge = hsize_t(1) << 28;    // 2^28: 2 GB of doubles
const char* const kRefused = "could not be read"; // the loaders' message for a refused file

bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// A one-dimensional double dataset that declares `elements` and stores none of them.
void declared(hid_t location, const char* name, hsize_t elements, hid_t storedType = H5T_IEEE_F64LE)
{
    const hid_t space = H5Screate_simple(1, &elements, nullptr);
    const hid_t d = H5Dcreate2(location, name, storedType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dclose(d);
    H5Sclose(space);
}

// The same, chunked and compressed: no chunk is ever written.
void declaredCompressed(hid_t location, const char* name, hsize_t elements)
{
    const hid_t space = H5Screate_simple(1, &elements, nullptr);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunk = 4096;
    H5Pset_chunk(creation, 1, &chunk);
    H5Pset_deflate(creation, 6);
    const hid_t d = H5Dcreate2(location, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    H5Dclose(d);
    H5Pclose(creation);
    H5Sclose(space);
}

void text(hid_t location, const char* name)
{
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    const hsize_t n = 3;
    const hid_t space = H5Screate_simple(1, &n, nullptr);
    const hid_t d = H5Dcreate2(location, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const char* values[3] = {"a", "b", "c"};
    H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    H5Dclose(d);
    H5Sclose(space);
    H5Tclose(type);
}

enum class Hostile { HugeValues, LargeValues, HugeTimes, CompressedHuge, TextValues, Sound };

// Layout A (acquisition) and B (analysis) in one go: the same trace group under both.
void traceFile(const QString& path, bool analysis, Hostile kind)
{
    const hid_t file = tracefile::create(path);
    tracefile::header(file, analysis ? QStringLiteral("Analysis") : QStringLiteral("Data"), QString());
    const hid_t times = tracefile::group(file, analysis ? "Traces/Time(s)" : "Traces/Console/Time(s)");
    const hid_t trace = tracefile::group(file, analysis ? "Traces/Ch1" : "Traces/Console/Ch1");
    tracefile::stringAttribute(trace, "Time Axis Header", QStringLiteral("T"));
    if (kind == Hostile::HugeTimes)
        declared(times, "T", kHuge);
    else
        tracefile::doubles(times, "T", {0, 1, 2});
    switch (kind) {
    case Hostile::HugeValues: declared(trace, "Data", kHuge); break;
    case Hostile::LargeValues: declared(trace, "Data", kLarge); break;
    case Hostile::CompressedHuge: declaredCompressed(trace, "Data", kHuge); break;
    case Hostile::TextValues: text(trace, "Data"); break;
    default: tracefile::doubles(trace, "Data", {10, 11, 12}); break;
    }
    H5Gclose(trace);
    H5Gclose(times);
    H5Fclose(file);
}

// Layouts C and D: a raster part, a spike waveform, the spike properties or the trace of
// the result set declaring far more than the file holds.
void rasterSpikeFile(const QString& path, const QString& what)
{
    const hid_t file = tracefile::create(path);
    const hid_t raster = tracefile::group(file, "Raster/H/R1");
    if (what == QLatin1String("raster"))
        declared(raster, "P1", kHuge);
    else
        tracefile::doubles(raster, "P1", {1, 2, 3});
    const hid_t result = tracefile::group(file, "SpikeResults/S");
    tracefile::stringAttribute(result, "Header", QStringLiteral("Ch1"));
    tracefile::settings(result, {4, 1, 1, 0.5, 2});
    const hid_t spike = tracefile::group(result, "Spike_0");
    tracefile::Properties p{1, 2, 3, {1, 2}, {3, 4}, {5, 6}, 1};
    if (what == QLatin1String("properties")) {
        // Declared 2^30 elements of 52 bytes, none stored.
        const hsize_t two[1] = {2};
        const hid_t pair = H5Tarray_create2(H5T_IEEE_F32LE, 1, two);
        const hid_t type = H5Tcreate(H5T_COMPOUND, 52);
        H5Tinsert(type, "group", 0, H5T_STD_I32LE);
        H5Tinsert(type, "maxCoordinate", 4, pair);
        H5Tinsert(type, "amplitude", 44, H5T_IEEE_F64LE);
        declared(spike, "Properties", hsize_t(1) << 30, type);
        H5Tclose(type);
        H5Tclose(pair);
    } else {
        tracefile::properties(spike, p);
    }
    if (what == QLatin1String("waveform"))
        declared(spike, "Data", kHuge);
    else
        tracefile::doubles(spike, "Data", {0, 1, 1, 2});
    const hid_t trace = tracefile::group(file, "Traces/Ch1");
    tracefile::stringAttribute(trace, "Time Axis Header", QStringLiteral("T"));
    if (what == QLatin1String("spike trace"))
        declared(trace, "Data", kHuge);
    else
        tracefile::doubles(trace, "Data", {5, 6});
    const hid_t time = tracefile::group(file, "Traces/T");
    tracefile::doubles(time, "Data", {0, 1});
    for (hid_t g : {time, trace, spike, result, raster})
        H5Gclose(g);
    H5Fclose(file);
}

// An image stack in a data file: one frame whose size attributes and dataset agree on
// 2^28 pixels that the file does not hold.
void frameFile(const QString& path)
{
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Data"), QStringLiteral("Microscope"));
    const hid_t images = tracefile::group(file, "Images");
    const hsize_t dims[2] = {16384, 16384};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t d = H5Dcreate2(images, "Frame_1", H5T_STD_U16LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    for (const char* name : {"Width", "Height"}) {
        const hid_t scalar = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(d, name, H5T_STD_I32LE, scalar, H5P_DEFAULT, H5P_DEFAULT);
        const int value = 16384;
        H5Awrite(a, H5T_NATIVE_INT, &value);
        H5Aclose(a);
        H5Sclose(scalar);
    }
    H5Dclose(d);
    H5Sclose(space);
    H5Gclose(images);
    H5Fclose(file);
}

// A TIFF page that declares 16384 x 16384 16-bit pixels, uncompressed or deflated, with one
// row written.
void bigPage(const QString& path, bool compressed)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    const uint32_t side = 16384;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compressed ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    std::vector<uint16_t> row(side, 7);
    TIFFWriteScanline(tif, row.data(), 0, 0);
    TIFFClose(tif);
}

// A console configuration as the consoles save it: a pulse output and an analog input with
// its trace's display settings.
void consoleConfiguration(const QString& path)
{
    HDF5ConsoleManager::ChannelMap channels;
    auto ttl = QSharedPointer<TTLSettings>::create();
    ttl->setNbPulsePerSequence(5);
    auto ain = QSharedPointer<AInSettings>::create();
    ain->setChannelIndex(3);
    auto graph = QSharedPointer<GraphProperties>::create();
    graph->graphName = QStringLiteral("Analog In. | Ch.4");
    channels.insert(ttl, {});
    channels.insert(ain, {graph});
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
    manager.saveChannelsConfiguration(channels);
    manager.saveWindowState(QByteArray("window"));
}

// A pulse generator's configuration of two trains and its global record, as the tab saves it.
void pulseGeneratorConfiguration(const QString& path)
{
    QList<QSharedPointer<ZEKASettings>> channels;
    for (int i = 0; i < 2; ++i) {
        QSharedPointer<ZEKASettings> s(new ZEKASettings);
        s->setChannelIndex(i);
        s->setMode(nsZEKA::Square);
        s->setIsFrequency(false);
        s->setPeriodInMs(80.0);
        s->setTimeOnInMs(7.5);
        s->setNbPulsePerSequence(17);
        s->setNbOfSequence(3);
        channels << s;
    }
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    HDF5ZEKAManager manager(4);
    manager.saveConfiguration(channels, QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    manager.saveWindowState(QByteArray("window"));
}

// A light source's configuration: an LED channel with a square train and a scope input.
void lightSourceConfiguration(const QString& path)
{
    nsLightSources::Settings led;
    led.mode = 4;
    led.maxCurrent = 1000;
    led.current = 100;
    led.isValid = true;
    led.pulse.nbPulsePerSequence = 30;
    led.pulse.frequencyInHz = 40.0;
    led.pulse.periodInMs = 25.0;
    led.pulse.timeOnInMs = 5.0;
    nsLightSources::Settings scope;
    scope.lightType = 15;
    scope.generalType = 4;
    scope.mode = 6;
    scope.channelIndex = 1;
    scope.isValid = true;
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    HDF5LightSourceManager manager;
    manager.saveConfiguration({led, scope});
    manager.saveWindowState(QByteArray("window"));
}

// The camera photometry's configuration of two cameras, as its tab saves it.
void cameraPhotometryConfiguration(const QString& path)
{
    ScriptedPrompt prompt;
    CmosRyzSavingManager manager;
    manager.saveConfiguration(twoCameraSettings(), path);
}

// A behaviour camera's tab as the device controller fills it (no camera attached); loaded
// whole, a configuration saved by behaviourCameraConfiguration selects the third format.
struct BehaviourCameraTab
{
    std::unique_ptr<CameraController> controller;
    std::unique_ptr<CameraView> view;

    BehaviourCameraTab()
    {
        controller = std::make_unique<CameraController>();
        controller->initSaver();
        view.reset(static_cast<CameraView*>(controller->getView(QStringLiteral("D1-Camera"))));
        controller->setDevice("DFK 33UX290");
        controller->setFormatList({"RGB32 (640x480)", "RGB32 (1280x960)", "RGB32 (1920x1200)"});
        controller->setFpsList({"15.000000", "30.000000", "59.940000"});
        controller->setExposure(Camera::Property{0.00002, 1.0, 0.01, true});
        controller->setGain(Camera::Property{0.0, 48.0, 4.0, false});
    }
};

void behaviourCameraConfiguration(const QString& path)
{
    BehaviourCameraTab tab;
    tab.view->selectFormat(QStringLiteral("RGB32 (1920x1200)"));
    tab.controller->setGain(Camera::Property{0.0, 48.0, 4.5, false});
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    tab.controller->saveHDF5Configuration();
}

// A stack of small 16-bit pages (three unless asked), written page by page as the program
// writes them.
void smallStack(const QString& path, int count = 3)
{
    TIFF* tif = TiffPages::openForWriting(path, quint64(count) * 32 * 24 * 2);
    for (int page = 0; page < count; ++page) {
        cv::Mat pixels(24, 32, CV_16UC1);
        for (int r = 0; r < pixels.rows; ++r)
            for (int c = 0; c < pixels.cols; ++c)
                pixels.at<quint16>(r, c) = quint16(page * 1000 + r * 32 + c);
        Image frame;
        frame.setMat(pixels);
        TiffPages::writePage(tif, frame, page, count);
    }
    TIFFClose(tif);
}

// A microscope recording of three small frames, as the program's frame writer makes it.
void microscopeRecording(const QString& path)
{
    HDF5MicroscopeManager manager;
    manager.createFile(path);
    QList<Image> frames;
    for (int i = 0; i < 3; ++i) {
        Image frame;
        frame.setMat(cv::Mat(24, 32, CV_16UC1, cv::Scalar(100 + i)));
        frame.setTimestamp(QString::number(50 * i));
        frames << frame;
    }
    manager.saveImages(frames);
    manager.closeFile();
}

// The next-page pointer of page `from` (from 1) of a classic little-endian TIFF file set to
// the page `to`: the list of pages loops back. False when the file has fewer pages.
bool loopPages(QByteArray& bytes, int from, int to)
{
    const auto u32 = [&bytes](qint64 at) {
        quint32 v = 0;
        std::memcpy(&v, bytes.constData() + at, 4);
        return v;
    };
    if (bytes.size() < 8 || !bytes.startsWith("II*"))
        return false;
    QVector<quint32> pages;
    for (quint32 at = u32(4); at != 0 && at + 2 <= quint32(bytes.size()) && pages.size() < 100;) {
        pages << at;
        quint16 entries = 0;
        std::memcpy(&entries, bytes.constData() + at, 2);
        const quint32 next = at + 2 + 12u * entries;
        if (next + 4 > quint32(bytes.size()))
            return false;
        at = u32(next);
    }
    if (from > pages.size() || to < 1 || to > pages.size())
        return false;
    quint16 entries = 0;
    std::memcpy(&entries, bytes.constData() + pages.at(from - 1), 2);
    const quint32 target = pages.at(to - 1);
    std::memcpy(bytes.data() + pages.at(from - 1) + 2 + 12 * entries, &target, 4);
    return true;
}

// The object of the file's string heap that holds `text` (a string attribute's value) made to
// say it is 2^40 bytes long: the library copies that many bytes into the attribute's buffer.
// False when no object holds it.
bool overstateHeapObject(QByteArray& bytes, const QByteArray& text)
{
    const int collection = bytes.indexOf("GCOL");
    if (collection < 0 || bytes.size() < collection + 16)
        return false;
    quint64 collectionBytes = 0;
    std::memcpy(&collectionBytes, bytes.constData() + collection + 8, 8);
    const qint64 end = std::min<qint64>(collection + qint64(std::min<quint64>(collectionBytes, 1u << 30)), bytes.size());
    // Objects: index (2 bytes), references (2), reserved (4), size (8), the data padded to 8.
    for (qint64 at = collection + 16; at + 16 <= end;) {
        quint16 index = 0;
        quint64 size = 0;
        std::memcpy(&index, bytes.constData() + at, 2);
        std::memcpy(&size, bytes.constData() + at + 8, 8);
        if (index == 0 || size > quint64(end - at))
            return false;
        if (size == quint64(text.size()) && bytes.mid(int(at + 16), text.size()) == text) {
            const quint64 overstated = quint64(1) << 40;
            std::memcpy(bytes.data() + at + 8, &overstated, 8);
            return true;
        }
        at += 16 + qint64((size + 7) & ~quint64(7));
    }
    return false;
}

// Page `page` (from 1) of a classic little-endian TIFF file made an 8-bit page, which the
// program's readers do not take. False when the file has fewer pages or the page names no
// sample size.
bool eightBitPage(QByteArray& bytes, int page)
{
    if (bytes.size() < 8 || !bytes.startsWith("II*") || page < 1)
        return false;
    quint32 at = 0;
    std::memcpy(&at, bytes.constData() + 4, 4);
    for (int p = 1; at != 0 && at + 2 <= quint32(bytes.size()); ++p) {
        quint16 entries = 0;
        std::memcpy(&entries, bytes.constData() + at, 2);
        if (at + 2 + 12u * entries + 4 > quint32(bytes.size()))
            return false;
        if (p == page) {
            for (quint16 e = 0; e < entries; ++e) {
                quint16 tag = 0;
                std::memcpy(&tag, bytes.constData() + at + 2 + 12 * e, 2);
                if (tag == TIFFTAG_BITSPERSAMPLE) {
                    const quint16 eight = 8;
                    std::memcpy(bytes.data() + at + 2 + 12 * e + 8, &eight, 2);
                    return true;
                }
            }
            return false;
        }
        std::memcpy(&at, bytes.constData() + at + 2 + 12 * entries, 4);
    }
    return false;
}

// One deterministic damage of the bytes: bits flipped, cut, bytes inserted, deleted or
// duplicated, eight bytes set to 0xFF; for text, a number made garbage, a line cut, doubled
// or made 1 MB long.
// A note file as the console writes it (the markers of a plot), two notes.
void noteFile(const QString& path)
{
    QCustomPlot plot;
    QList<QCPPointMarker*> markers;
    for (const QString& title : {QStringLiteral("Start"), QStringLiteral("Light on")}) {
        auto* marker = new QCPPointMarker(&plot);
        marker->setIsNote(true);
        marker->setTitle(title);
        marker->setText(title + QStringLiteral(" text"));
        marker->setTime(QTime(0, 0, markers.size() + 1));
        markers << marker;
    }
    HDF5ConsoleManager writer(nsHDF5::VORuzuroz);
    writer.writeNotesFile(path, markers);
}

QByteArray damage(const QByteArray& seed, QRandomGenerator& random, bool textFile, QString* what)
{
    QByteArray copy = seed;
    const int size = int(copy.size());
    const int kinds = textFile ? 10 : 6;
    const int kind = random.bounded(kinds);
    const int at = random.bounded(size);
    switch (kind) {
    case 0: {
        const int flips = random.bounded(1, 9);
        for (int f = 0; f < flips; ++f) {
            const int p = random.bounded(size);
            copy[p] = char(quint8(copy[p]) ^ (1 << random.bounded(8)));
        }
        *what = QStringLiteral("%1 bits flipped").arg(flips);
        break;
    }
    case 1:
        copy.truncate(at);
        *what = QStringLiteral("cut at %1").arg(at);
        break;
    case 2: {
        QByteArray inserted;
        for (int i = random.bounded(1, 17); i > 0; --i)
            inserted.append(char(random.bounded(256)));
        copy.insert(at, inserted);
        *what = QStringLiteral("%1 bytes inserted at %2").arg(inserted.size()).arg(at);
        break;
    }
    case 3: {
        const int n = random.bounded(1, 17);
        copy.remove(at, n);
        *what = QStringLiteral("%1 bytes deleted at %2").arg(n).arg(at);
        break;
    }
    case 4: {
        const int n = random.bounded(1, 65);
        copy.insert(at, seed.mid(at, n));
        *what = QStringLiteral("%1 bytes at %2 doubled").arg(n).arg(at);
        break;
    }
    case 5:
        copy.replace(qMin(at, qMax(0, size - 8)), 8, QByteArray(8, char(0xFF)));
        *what = QStringLiteral("8 bytes 0xFF at %1").arg(at);
        break;
    default: {
        // Text: work on whole lines.
        QList<QByteArray> lines = copy.split('\n');
        const int line = random.bounded(int(lines.size()));
        static const QList<QByteArray> garbage{"nan", "inf", "-inf", "1e300", "-1", "2147483648", "abc", "", "1;2"};
        if (kind == 6) {
            QList<QByteArray> cells = lines[line].split(',');
            cells[random.bounded(int(cells.size()))] = garbage.at(random.bounded(int(garbage.size())));
            lines[line] = cells.join(',');
            *what = QStringLiteral("a cell of line %1 made garbage").arg(line + 1);
        } else if (kind == 7) {
            lines[line].truncate(random.bounded(int(lines[line].size()) + 1));
            *what = QStringLiteral("line %1 cut").arg(line + 1);
        } else if (kind == 8) {
            lines.insert(line, lines.at(line));
            *what = QStringLiteral("line %1 doubled").arg(line + 1);
        } else {
            lines[line] = QByteArray(1 << 20, '7');
            *what = QStringLiteral("line %1 made 1 MB long").arg(line + 1);
        }
        copy = lines.join('\n');
        break;
    }
    }
    return copy;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// ---- the child's side ------------------------------------------------------------------

struct Outcome
{
    int items = 0; // traces, rasters, spike sets or frames that came back
    // What came back, in the terms of the file readers below (recordings, spike files, TIFF
    // stacks): compared with what the undamaged seed holds, and with what a damaged copy
    // names, to tell a whole load from one that kept part of the file.
    QString shape;
    // What the program says beside the prompt: signals its modules show in a box.
    QStringList said;
};

// ---- what a file holds, read without the program's readers ------------------------------
// The plain HDF5 C API and libtiff, on declared sizes only (no data is read): what the
// file names, which a loader must give back or say what it left out.

// Whether `name` under `location` is there and is an object of `kind`.
bool isObjectOf(hid_t location, const QByteArray& name, H5O_type_t kind)
{
    if (location < 0 || name.isEmpty() || H5Lexists(location, name.constData(), H5P_DEFAULT) <= 0)
        return false;
    H5O_info_t info;
    return H5Oget_info_by_name(location, name.constData(), &info, H5P_DEFAULT) >= 0 && info.type == kind;
}

// The elements a numeric dataset declares; -1 when there is no such dataset.
qint64 declaredPoints(hid_t location, const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    if (!isObjectOf(location, bytes, H5O_TYPE_DATASET))
        return -1;
    const hid_t d = H5Dopen2(location, bytes.constData(), H5P_DEFAULT);
    if (d < 0)
        return -1;
    const hid_t type = H5Dget_type(d);
    const H5T_class_t kind = type >= 0 ? H5Tget_class(type) : H5T_NO_CLASS;
    const hid_t space = H5Dget_space(d);
    const hssize_t n = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    if (space >= 0)
        H5Sclose(space);
    if (type >= 0)
        H5Tclose(type);
    H5Dclose(d);
    if (kind != H5T_FLOAT && kind != H5T_INTEGER)
        return -1;
    return qint64(n);
}

// The names of a group's members in name order, as far as they can be listed.
QStringList memberNames(hid_t group)
{
    QStringList names;
    H5G_info_t info;
    if (group < 0 || H5Gget_info(group, &info) < 0)
        return names;
    for (hsize_t i = 0; i < info.nlinks && i < 100000; ++i) {
        char name[1024] = {};
        if (H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT) < 0)
            continue;
        names << QString::fromUtf8(name);
    }
    return names;
}

hid_t openGroupIfThere(hid_t location, const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    if (!isObjectOf(location, bytes, H5O_TYPE_GROUP))
        return -1;
    return H5Gopen2(location, bytes.constData(), H5P_DEFAULT);
}

// A string attribute of fixed or variable length; empty when there is none.
QString stringAttributeOf(hid_t object, const char* name)
{
    if (object < 0 || H5Aexists(object, name) <= 0)
        return QString();
    const hid_t a = H5Aopen(object, name, H5P_DEFAULT);
    if (a < 0)
        return QString();
    QString value;
    const hid_t type = H5Aget_type(a);
    const hid_t space = H5Aget_space(a);
    if (type >= 0 && H5Tget_class(type) == H5T_STRING && space >= 0 && H5Sget_simple_extent_npoints(space) == 1) {
        if (H5Tis_variable_str(type) > 0) {
            const hid_t memory = H5Tcopy(H5T_C_S1);
            H5Tset_size(memory, H5T_VARIABLE);
            H5Tset_cset(memory, H5Tget_cset(type));
            char* text = nullptr;
            if (H5Aread(a, memory, &text) >= 0 && text) {
                value = QString::fromUtf8(text, int(qstrnlen(text, 4096)));
                H5free_memory(text);
            }
            H5Tclose(memory);
        } else if (H5Tget_size(type) > 0 && H5Tget_size(type) < 4096) {
            QByteArray text(int(H5Tget_size(type)), '\0');
            if (H5Aread(a, type, text.data()) >= 0)
                value = QString::fromUtf8(text.constData(), int(qstrnlen(text.constData(), size_t(text.size()))));
        }
    }
    if (space >= 0)
        H5Sclose(space);
    if (type >= 0)
        H5Tclose(type);
    H5Aclose(a);
    return value;
}

QString pointCounts(QList<qint64> counts)
{
    std::sort(counts.begin(), counts.end());
    QStringList parts;
    for (qint64 n : counts)
        parts << QString::number(n);
    return QStringLiteral("traces %1: %2").arg(counts.size()).arg(parts.join(QLatin1Char(',')));
}

// The point counts of the traces a trace loader handed over (its first signal's first argument);
// empty when it handed over none.
QString loadedShape(const QSignalSpy& spy)
{
    QList<qint64> counts;
    if (!spy.isEmpty())
        for (const QVector<QPointF>& trace : spy.first().at(0).value<QVector<QVector<QPointF>>>())
            counts << trace.size();
    return counts.isEmpty() ? QString() : pointCounts(counts);
}

// A recording's trace Console/Ch1: each numeric dataset as far as it and its times go.
QString recordingShape(const QString& path)
{
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return QString();
    const hid_t console = openGroupIfThere(file, QStringLiteral("Traces/Console"));
    const hid_t trace = openGroupIfThere(console, QStringLiteral("Ch1"));
    const hid_t time = openGroupIfThere(console, QStringLiteral("Time(s)"));
    const qint64 times = declaredPoints(time, stringAttributeOf(trace, "Time Axis Header"));
    QList<qint64> counts;
    for (const QString& member : memberNames(trace)) {
        const qint64 values = declaredPoints(trace, member);
        if (values >= 0)
            counts << std::max<qint64>(0, std::min(values, times));
    }
    for (hid_t g : {time, trace, console})
        if (g >= 0)
            H5Gclose(g);
    H5Fclose(file);
    return counts.isEmpty() ? QString() : pointCounts(counts);
}

QString rasterPart(const QString& name, qint64 rows)
{
    return QStringLiteral("raster %1: %2").arg(name).arg(rows);
}

QString spikeSetPart(const QString& header, const QStringList& spikes, qint64 traceRows)
{
    return QStringLiteral("set %1: %2 spikes (%3), trace %4")
        .arg(header)
        .arg(spikes.size())
        .arg(spikes.join(QLatin1Char(',')))
        .arg(traceRows);
}

// One spike: its waveform's pairs, and whether its properties are there ("p").
QString spikePart(qint64 pairs, bool properties)
{
    return QStringLiteral("%1%2").arg(pairs).arg(properties ? QStringLiteral("p") : QString());
}

// A spike file's raster set H and result set S, as the spike loader is asked for them.
QString spikeFileShape(const QString& path)
{
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return QString();
    QStringList parts;
    const hid_t rasters = openGroupIfThere(file, QStringLiteral("Raster/H"));
    for (const QString& member : memberNames(rasters)) {
        const hid_t raster = openGroupIfThere(rasters, member);
        if (raster < 0)
            continue;
        qint64 rows = 0;
        for (const QString& part : memberNames(raster))
            rows += std::max<qint64>(0, declaredPoints(raster, part));
        parts << rasterPart(member, rows);
        H5Gclose(raster);
    }
    const hid_t set = openGroupIfThere(file, QStringLiteral("SpikeResults/S"));
    const QString header = stringAttributeOf(set, "Header");
    if (set >= 0 && !header.isEmpty()) {
        QStringList spikes;
        for (const QString& member : memberNames(set)) {
            const hid_t spike = openGroupIfThere(set, member);
            if (spike < 0)
                continue;
            const qint64 pairs = std::max<qint64>(0, declaredPoints(spike, QStringLiteral("Data"))) / 2;
            bool properties = false;
            if (H5Lexists(spike, "Properties", H5P_DEFAULT) > 0) {
                const hid_t d = H5Dopen2(spike, "Properties", H5P_DEFAULT);
                const hid_t type = d >= 0 ? H5Dget_type(d) : -1;
                const hid_t space = d >= 0 ? H5Dget_space(d) : -1;
                properties = type >= 0 && H5Tget_class(type) == H5T_COMPOUND && space >= 0
                             && H5Sget_simple_extent_npoints(space) >= 1;
                for (hid_t h : {space})
                    if (h >= 0)
                        H5Sclose(h);
                if (type >= 0)
                    H5Tclose(type);
                if (d >= 0)
                    H5Dclose(d);
            }
            spikes << spikePart(pairs, properties);
            H5Gclose(spike);
        }
        const hid_t traces = openGroupIfThere(file, QStringLiteral("Traces"));
        const hid_t trace = openGroupIfThere(traces, header);
        const QString timeName = stringAttributeOf(trace, "Time Axis Header");
        const hid_t time = openGroupIfThere(traces, timeName);
        const qint64 rows = std::max<qint64>(
            0, std::min(declaredPoints(time, QStringLiteral("Data")), declaredPoints(trace, QStringLiteral("Data"))));
        parts << spikeSetPart(header, spikes, rows);
        for (hid_t g : {time, trace, traces})
            if (g >= 0)
                H5Gclose(g);
    }
    for (hid_t g : {set, rasters})
        if (g >= 0)
            H5Gclose(g);
    H5Fclose(file);
    return parts.join(QStringLiteral(" | "));
}

QString pagePart(quint32 width, quint32 height)
{
    return QStringLiteral("%1x%2").arg(width).arg(height);
}

// The pages a stack names: each directory's size, up to the first that cannot be read
// ("?" when the list of pages breaks off there).
QString stackShape(const QString& path)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return QString();
    QStringList pages;
    for (int page = 0; page < 10000; ++page) {
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        pages << pagePart(width, height);
        if (TIFFLastDirectory(tif))
            break;
        if (!TIFFReadDirectory(tif)) {
            pages << QStringLiteral("?");
            break;
        }
    }
    TIFFClose(tif);
    return QStringLiteral("pages %1").arg(pages.join(QLatin1Char(',')));
}

// The analyzer plug-in `name` as the program loads it from its plug-in folder, initialised; null
// when it does not load, `what` and the loader's reason added to `said`.
AnalyzerInterface* loadAnalyzer(QPluginLoader& plugin, const QString& name, const QString& what, QStringList* said)
{
    plugin.setFileName(binDir() + QStringLiteral("/plugins/%1.so").arg(name));
    auto* analyzer = qobject_cast<AnalyzerInterface*>(plugin.instance());
    if (!analyzer) {
        *said << QStringLiteral("no %1: ").arg(what) + plugin.errorString();
        return nullptr;
    }
    analyzer->initialize();
    return analyzer;
}

Outcome runLoader(const QString& loader, const QString& path)
{
    Outcome out;
    HeaderMap traces;
    if (loader == QLatin1String("A")) {
        MultitraceProcessor worker;
        QSignalSpy spy(&worker, qOverload<QVector<QVector<QPointF>>, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
        traces.insert(QStringLiteral("Console"), QStringLiteral("Ch1"));
        worker.loadTraceDatafromHdf5(path, traces);
        out.items = spy.isEmpty() ? 0 : spy.first().at(1).value<QVector<DataSeries>>().size();
        out.shape = loadedShape(spy);
    } else if (loader == QLatin1String("B")) {
        MultitraceProcessor worker;
        QSignalSpy spy(&worker, qOverload<QVector<QVector<QPointF>>, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
        traces.insert(QStringLiteral("Traces"), QStringLiteral("Ch1"));
        worker.loadTraceDatafromAnalysis(path, traces);
        out.items = spy.isEmpty() ? 0 : spy.first().at(1).value<QVector<DataSeries>>().size();
    } else if (loader == QLatin1String("CD")) {
        MultitraceProcessor worker;
        QSignalSpy rasters(&worker, &MultitraceProcessor::finishLoadingRaster);
        QSignalSpy spikes(&worker, &MultitraceProcessor::finishLoadingSpikes);
        HeaderMap headers;
        headers.insert(QStringLiteral("Raster"), QStringLiteral("H"));
        headers.insert(QStringLiteral("SpikeResults"), QStringLiteral("S"));
        worker.loadDataH5(path, headers);
        out.items = rasters.size() + spikes.size();
        QStringList parts;
        for (const QList<QVariant>& raster : qAsConst(rasters))
            parts << rasterPart(raster.at(1).toString(), raster.at(0).value<cv::Mat>().rows);
        for (const QList<QVariant>& set : qAsConst(spikes)) {
            QStringList each;
            for (const SpikeRecord& spike : set.at(0).value<SpikeResultsModel>().spikes)
                each << spikePart(spike.waveform.empty() ? 0 : spike.waveform.cols, spike.group != -1);
            parts << spikeSetPart(set.at(2).toString(), each, set.at(1).value<cv::Mat>().rows);
        }
        out.shape = parts.join(QStringLiteral(" | "));
    } else if (loader == QLatin1String("rasters") || loader == QLatin1String("spikes")) {
        // The analysis file's rasters and spike sets as the module asks for them once chosen.
        MultitraceProcessor worker;
        QSignalSpy rasters(&worker, &MultitraceProcessor::finishLoadingRaster);
        QSignalSpy spikes(&worker, &MultitraceProcessor::finishLoadingSpikes);
        if (loader == QLatin1String("rasters"))
            worker.loadRastersFromHeaders({QStringLiteral("H")}, QStringLiteral("Raster"), path);
        else
            worker.loadSpikeResultsFromHeaders({QStringLiteral("S")}, QStringLiteral("SpikeResults"), path);
        out.items = rasters.size() + spikes.size();
    } else if (loader == QLatin1String("behaviour direct")) {
        // The behaviour analyzer's worker as it gets a load: the chosen traces of a file that
        // may have changed since they were offered.
        BehaviorProcessor worker;
        QSignalSpy spy(&worker, &BehaviorProcessor::finishedLoading);
        traces.insert(QStringLiteral("Console"), QStringLiteral("Ch1"));
        worker.loadDataH5(path, traces);
        out.items = spy.isEmpty() ? 0 : spy.first().at(0).value<QVector<QVector<QPointF>>>().size();
    } else if (loader == QLatin1String("behaviour")) {
        BehaviorProcessor worker;
        QSignalSpy spy(&worker, &BehaviorProcessor::finishedLoading);
        // The module shows both lists in a box.
        QObject::connect(&worker, &BehaviorProcessor::membersSkipped, [&out](const QStringList& members) {
            out.said << QStringLiteral("not loaded, no times: ") + members.join(QLatin1Char(','));
        });
        QObject::connect(&worker, &BehaviorProcessor::partsNotLoaded, [&out](const QStringList& lines) {
            out.said << QStringLiteral("not all loaded: ") + lines.join(QLatin1Char(','));
        });
        // As the module loads: the file opened and checked, its traces offered, Ch1 chosen
        // where it is offered, else what is offered in its place.
        const QMap<QString, QStringList> choices = Ethoscan::traceChoices(path);
        for (auto it = choices.cbegin(); it != choices.cend(); ++it) {
            if (it.value().contains(QStringLiteral("Ch1")))
                traces.insert(it.key(), QStringLiteral("Ch1"));
            else
                for (const QString& member : it.value())
                    traces.insert(it.key(), member);
        }
        if (!traces.isEmpty())
            worker.loadDataH5(path, traces);
        out.items = spy.isEmpty() ? 0 : spy.first().at(0).value<QVector<QVector<QPointF>>>().size();
        out.shape = loadedShape(spy);
    } else if (loader == QLatin1String("tiff")) {
        // The image operations' stack reader: the frame chooser shows what it left out.
        QStringList leftOut;
        const QList<Image> frames = ImageOperation::loadTiffStack(path, &leftOut);
        for (const QString& reason : qAsConst(leftOut))
            std::printf("PAGE %s\n", qPrintable(reason));
        out.said += leftOut;
        out.items = frames.size();
        QStringList pages;
        for (const Image& frame : frames)
            pages << pagePart(quint32(frame.getMat().cols), quint32(frame.getMat().rows));
        if (!frames.isEmpty())
            out.shape = QStringLiteral("pages %1").arg(pages.join(QLatin1Char(',')));
    } else if (loader == QLatin1String("tiff count") || loader == QLatin1String("tiff first")) {
        // The image operations' page count (the frame choosers' entries) and first frame (the
        // crop's frame, a dark frame): what they left out is shown to the user.
        QStringList leftOut;
        if (loader == QLatin1String("tiff count"))
            out.items = ImageOperation::frameCount(path, &leftOut);
        else
            out.items = ImageOperation::firstFrame(path, &leftOut).getMat().empty() ? 0 : 1;
        out.said += leftOut;
    } else if (loader == QLatin1String("frame reader")) {
        // The image operations' frame reader of data files: the error log and the frame
        // chooser show why it gives no frames.
        ImageStackReader reader(path);
        out.items = reader.count();
        if (!reader.problem().isEmpty())
            out.said << reader.problem();
    } else if (loader == QLatin1String("frames")) {
        HDF5MicroscopeManager manager;
        if (manager.openDataFile(path, nsHDF5::AnyDevice)) {
            const hid_t images = manager.openGroup(QStringLiteral("Images"));
            if (images >= 0) {
                out.items = manager.readImage(images, 0).getMat().empty() ? 0 : 1;
                H5Gclose(images);
            }
        }
    } else if (loader == QLatin1String("stack")) {
        // The image analyzer's worker: TIFF stacks and frames of data files.
        ImageProcessor worker;
        QSignalSpy loaded(&worker, &ImageProcessor::finishedLoading);
        QSignalSpy virtualLoaded(&worker, &ImageProcessor::finishedVirtualLoading);
        QSignalSpy skipped(&worker, &ImageProcessor::pagesSkipped);
        worker.loadImages(path);
        for (const QList<QVariant>& pages : qAsConst(skipped)) {
            for (const QString& reason : pages.at(1).toStringList()) {
                std::printf("PAGE %s\n", qPrintable(reason));
                // The display tab shows them in a box.
                out.said << reason;
            }
        }
        if (!loaded.isEmpty()) {
            const QList<Image> frames = loaded.first().at(0).value<QList<Image>>();
            out.items = frames.size();
            QStringList pages;
            for (const Image& frame : frames)
                pages << pagePart(quint32(frame.getMat().cols), quint32(frame.getMat().rows));
            out.shape = QStringLiteral("pages %1").arg(pages.join(QLatin1Char(',')));
        }
        else if (!virtualLoaded.isEmpty())
            out.items = virtualLoaded.first().at(1).toInt();
    } else if (loader == QLatin1String("csv")) {
        MultitraceProcessor worker;
        QSignalSpy spy(&worker, qOverload<QVector<QVector<QPointF>>>(&MultitraceProcessor::finishedLoading));
        worker.loadData(path, {0, 1, 2});
        out.items = spy.isEmpty() ? 0 : spy.first().at(0).value<QVector<QVector<QPointF>>>().size();
    } else if (loader == QLatin1String("configuration")) {
        HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
        out.items = manager.loadChannelsConfiguration(path).size();
    } else if (loader == QLatin1String("pulsegen")) {
        HDF5ZEKAManager manager(4);
        out.items = manager.loadConfigurationFromFile(path).second.size();
    } else if (loader == QLatin1String("lightsource")) {
        HDF5LightSourceManager manager;
        out.items = manager.loadConfigurationFromFile(path).size();
    } else if (loader.startsWith(QLatin1String("holds "))) {
        // Not a loader: what the file names, for the parent to compare a load with.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        const QString kind = loader.mid(6);
        if (kind == QLatin1String("recording"))
            out.shape = recordingShape(path);
        else if (kind == QLatin1String("spikes"))
            out.shape = spikeFileShape(path);
        else if (kind == QLatin1String("stack"))
            out.shape = stackShape(path);
    } else if (loader.startsWith(QLatin1String("photometry "))) {
        // The photometry analyzer's plug-in as the program loads it, a file opened from its
        // window as the user does: Load Data, Load Notes, or a folder chosen in the batch
        // dialog (its first file's traces are offered).
        QPluginLoader plugin;
        AnalyzerInterface* analyzer = loadAnalyzer(plugin, QStringLiteral("Lumetto"), QStringLiteral("photometry analyzer"), &out.said);
        if (!analyzer)
            return out;
        QScopedPointer<QWidget> widget(analyzer->createWidget(nullptr));
        auto& prompt = dynamic_cast<ScriptedPrompt&>(Prompt::instance());
        const auto button = [&widget](const char* name) {
            auto* found = widget->findChild<QToolButton*>(QLatin1String(name));
            if (!found)
                qFatal("no button %s", name);
            return found;
        };
        const QString how = loader.mid(11);
        if (how == QLatin1String("open")) {
            prompt.queuePath(path);
            // A file of traces offers them in a chooser: nothing is chosen.
            whenModal([](QWidget* modal) { modal->close(); });
            button("pb_load")->click();
        } else if (how == QLatin1String("notes")) {
            prompt.queuePath(path);
            button("pb_loadNotes")->click();
        } else if (how == QLatin1String("batch")) {
            prompt.queuePath(QFileInfo(path).absolutePath());
            bool browsed = false;
            whenModal([&browsed](QWidget* modal) {
                if (auto* browse = modal->findChild<QPushButton*>(QStringLiteral("pb_browse"))) {
                    browse->click();
                    browsed = true;
                }
                modal->close();
            });
            button("tb_batchProcessing")->click();
            if (!browsed)
                out.said << QStringLiteral("no batch dialog");
        }
        QCoreApplication::processEvents();
        // The notes strip names the file whose notes it shows.
        auto* notes = widget->findChild<QLineEdit*>(QStringLiteral("lb_file_notes"));
        out.items = notes && notes->text() == path ? 1 : 0;
        widget.reset();
        analyzer->close();
    } else if (loader == QLatin1String("image analyzer")) {
        // The image analyzer's plug-in as the program loads it, a file opened with its Load
        // button: a data file is asked whether it holds two colours, then its frames are read.
        QPluginLoader plugin;
        AnalyzerInterface* analyzer = loadAnalyzer(plugin, QStringLiteral("Pixvane"), QStringLiteral("image analyzer"), &out.said);
        if (!analyzer)
            return out;
        QScopedPointer<QWidget> widget(analyzer->createWidget(nullptr));
        auto& prompt = dynamic_cast<ScriptedPrompt&>(Prompt::instance());
        auto* load = widget->findChild<QToolButton*>(QStringLiteral("pb_load"));
        auto* tabs = widget->findChild<QTabWidget*>(QStringLiteral("imageTabWidget"));
        if (!load || !tabs)
            qFatal("no load button or image tabs");
        prompt.queuePath(path);
        load->click();
        // Its frames are read on the analyzer's thread: a tab comes or a message does.
        const auto said = [&prompt] {
            for (const ScriptedPrompt::Asked& asked : prompt.asked())
                if (asked.kind == QLatin1String("message"))
                    return true;
            return false;
        };
        QElapsedTimer waited;
        waited.start();
        while (tabs->count() == 0 && !said() && waited.elapsed() < 60000)
            QTest::qWait(50);
        out.items = tabs->count();
        widget.reset();
        analyzer->close();
    } else if (loader == QLatin1String("cmosryz")) {
        CmosRyzSavingManager manager;
        out.items = manager.loadConfiguration(path) ? 1 : 0;
    } else if (loader == QLatin1String("camera")) {
        BehaviourCameraTab tab;
        QSignalSpy gains(tab.controller.get(), &CameraController::gainChanged);
        tab.controller->loadHDF5ConfigurationFromFile(path);
        // Applied: the saved format and gain reached the camera.
        out.items = tab.controller->model()->getCurrentFormatIndex() == 2 && !gains.isEmpty() ? 1 : 0;
    }
    return out;
}

// The driver's own check (sanitizerReportsOfTheLoadOrItsCheckerFail) in any build: with
// ORVEX_HOSTILE_STAND_IN_REPORT=load the child ends as after an undefined-behaviour report
// without halt_on_error (printed, exit code 0); with =checker the file checker ends as after a
// leak report (exit code 23), which the loader takes as a refused file.
const char* const kStandInReport = "ORVEX_HOSTILE_STAND_IN_REPORT";
const char* const kStandInUndefined =
    "tests/pluginframework/test_hostilefiles.cpp:1:1: runtime error: stand-in report of the driver's own test\n"
    "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior tests/pluginframework/test_hostilefiles.cpp:1:1\n";
const char* const kStandInLeak = "==1==ERROR: LeakSanitizer: detected memory leaks\n\n"
                                 "Direct leak of 424 byte(s) in 1 object(s) allocated from: (stand-in report)\n\n"
                                 "SUMMARY: AddressSanitizer: 424 byte(s) leaked in 1 allocation(s).\n";

int child(int argc, char** argv)
{
    if (!underSanitizer()) {
        // The ceiling the parent holds the load to, in address space as well: a runaway
        // allocation fails here instead of swapping the machine.
        rlimit limit{rlim_t(8LL << 30), rlim_t(8LL << 30)};
        setrlimit(RLIMIT_AS, &limit);
    }
    QApplication app(argc, argv);
    // This executable checks the file itself when a test plants a report in the checker.
    useProgramChecker(qEnvironmentVariable(kStandInReport) != QLatin1String("checker"));
    ScriptedPrompt prompt;
    const Outcome out = runLoader(QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication::processEvents(); // messages handed over from a worker's side
    QStringList messages;
    // What the load said (a file dialog's filter says nothing about the file).
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        if (asked.kind == QLatin1String("message"))
            messages << asked.text;
    messages += out.said;
    std::printf("ITEMS %d\nPEAK %lld\nMESSAGES %s\nSHAPE %s\n", out.items, peakResidentBytes(),
                qPrintable(messages.join(QStringLiteral(" | ")).simplified()), qPrintable(out.shape));
    if (qEnvironmentVariable(kStandInReport) == QLatin1String("load"))
        std::fputs(kStandInUndefined, stderr);
    return 0;
}

struct ChildResult
{
    // Ended by itself with exit code 0 and no sanitizer report, its own or its checker's.
    bool clean = false;
    int items = -1;
    qint64 peak = -1;
    QString messages;
    QString shape;
    QString output;
    // The first sanitizer report on the child's error output, from the child or from the file
    // checker it started (whose error output is forwarded to the child's): empty if none.
    QString report;
};

// A sanitizer's report in a process's error output. The checker is a process of its own: a
// report there ends the checker with a failure code, which the loader only takes as a refused
// file, and the child then ends cleanly; a report of the undefined-behaviour sanitizer without
// halt_on_error does not change the exit code at all. So the text decides, not the exit code.
QString sanitizerReport(const QString& errors)
{
    static const char* const kMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                         "SUMMARY: UndefinedBehaviorSanitizer", "WARNING: ThreadSanitizer"};
    int first = -1;
    for (const char* mark : kMarks) {
        const int at = errors.indexOf(QLatin1String(mark));
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    if (first < 0)
        return QString();
    const int lineStart = errors.lastIndexOf(QLatin1Char('\n'), first) + 1;
    return errors.mid(lineStart, 1500);
}

void startChild(QProcess& process, const QString& loader, const QString& path,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), loader, path});
}

ChildResult childResult(QProcess& process)
{
    if (!process.waitForFinished(120000))
        process.kill();
    process.waitForFinished();
    ChildResult result;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    result.report = sanitizerReport(errors);
    result.clean = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && result.report.isEmpty();
    for (const QString& line : result.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("ITEMS ")))
            result.items = line.mid(6).toInt();
        else if (line.startsWith(QLatin1String("PEAK ")))
            result.peak = line.mid(5).toLongLong();
        else if (line.startsWith(QLatin1String("MESSAGES ")))
            result.messages = line.mid(9);
        else if (line.startsWith(QLatin1String("SHAPE ")))
            result.shape = line.mid(6);
    }
    if (!result.report.isEmpty())
        result.output += QStringLiteral("\nsanitizer report: ") + result.report;
    else if (!result.clean)
        result.output += errors.right(2000);
    return result;
}

ChildResult runOnce(const QString& loader, const QString& path, const QProcessEnvironment& environment)
{
    QProcess process;
    startChild(process, loader, path, environment);
    return childResult(process);
}

// A leak report's allocation stacks stop at the first frame inside a library built without
// frame pointers (HDF5's): the suppressions of HDF5's own leaks (tests/lsan.supp) cannot match
// it. Such a load is made again with full stacks, too slow for every load, and that load's
// report decides.
ChildResult withFullLeakStacks(const ChildResult& result, const QString& loader, const QString& path,
                               QProcessEnvironment environment)
{
    if (!result.report.contains(QLatin1String("ERROR: LeakSanitizer")))
        return result;
    const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (options.contains(QLatin1String("fast_unwind_on_malloc=0")))
        return result;
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       options + (options.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("fast_unwind_on_malloc=0"));
    return runOnce(loader, path, environment);
}

ChildResult runChild(const QString& loader, const QString& path,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return withFullLeakStacks(runOnce(loader, path, environment), loader, path, environment);
}

// The row's loader run on the row's file in a child (runChild): it ends cleanly with the row's
// items loaded and says what the row's message asks: nothing (empty), anything ("?"), something
// ("*"), or a text holding the message.
void verifyChildLoadOfRow()
{
    QFETCH(QString, loader);
    QFETCH(QString, file);
    QFETCH(int, items);
    QFETCH(QString, message);
    const ChildResult result = runChild(loader, file);
    QVERIFY2(result.clean, qPrintable(result.output));
    QCOMPARE(result.items, items);
    if (message.isEmpty())
        QVERIFY2(result.messages.isEmpty(), qPrintable(result.messages));
    else if (message == QLatin1String("?"))
        return;
    else if (message == QLatin1String("*"))
        QVERIFY2(!result.messages.isEmpty(), qPrintable(result.output));
    else
        QVERIFY2(result.messages.contains(message), qPrintable(result.messages));
}
} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(mDir.isValid()); }
    void declaredSizesAreRefusedWithTheLoadersMessage_data();
    void declaredSizesAreRefusedWithTheLoadersMessage();
    void damagedAndForeignFilesNeverCrashALoader();
    // Damaged copies that once loaded part of the file without a word.
    void partialLoadsNameWhatTheyLeaveOut_data();
    void partialLoadsNameWhatTheyLeaveOut();
    // Copies whose structure is damaged (a member of the wrong kind, a link back to the root,
    // a record that cannot be read): each reader loads the rest and names what it left out.
    void damagedStructureIsNamed_data();
    void damagedStructureIsNamed();
    void damagedAnalysisFilesAreReadOnlyAsHandedBack_data();
    void damagedAnalysisFilesAreReadOnlyAsHandedBack();
    // Copies the damaged-file run made, kept as they were (their seeds are not written byte
    // for byte the same each time).
    void copiesOfTheDamagedFileRun_data();
    void copiesOfTheDamagedFileRun();
    // Every place the photometry analyzer opens a file from outside, the damaged fixtures walked
    // through each: refused with the reason, never a crash.
    void outsideFilesPassTheCheckerBeforeEveryOpen_data();
    void outsideFilesPassTheCheckerBeforeEveryOpen();
    // A sanitizer report fails a load even when the child's exit code hides it.
    void sanitizerReportsOfTheLoadOrItsCheckerFail_data();
    void sanitizerReportsOfTheLoadOrItsCheckerFail();
    // ORVEX_FUZZ_COPIES damaged copies per kind of file (default 24), each through its loaders.
    void fuzzDamagedCopiesPerKind();

private:
    QString path(const QString& name) const { return mDir.filePath(name); }
    QTemporaryDir mDir;
};

void TestHostileFiles::declaredSizesAreRefusedWithTheLoadersMessage_data()
{
    QTest::addColumn<QString>("loader");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message"); // a part of the refusal's text; empty: loads
    QTest::addColumn<int>("items");

    traceFile(path("a_sound.orvex"), false, Hostile::Sound);
    traceFile(path("a_huge.orvex"), false, Hostile::HugeValues);
    traceFile(path("a_large.orvex"), false, Hostile::LargeValues);
    traceFile(path("a_hugetimes.orvex"), false, Hostile::HugeTimes);
    traceFile(path("a_compressed.orvex"), false, Hostile::CompressedHuge);
    traceFile(path("a_text.orvex"), false, Hostile::TextValues);
    traceFile(path("b_sound.orvex"), true, Hostile::Sound);
    traceFile(path("b_huge.orvex"), true, Hostile::HugeValues);
    traceFile(path("b_hugetimes.orvex"), true, Hostile::HugeTimes);
    traceFile(path("b_compressed.orvex"), true, Hostile::CompressedHuge);
    for (const char* what : {"sound", "raster", "waveform", "properties", "spike trace"})
        rasterSpikeFile(path(QStringLiteral("cd_%1.h5").arg(what)), QString::fromLatin1(what));
    frameFile(path("frame_huge.orvex"));
    bigPage(path("page_huge.tif"), false);
    bigPage(path("page_deflated.tif"), true);

    const QString declaresMore = QStringLiteral("more than the file");
    QTest::newRow("A sound") << "A" << path("a_sound.orvex") << QString() << 1;
    QTest::newRow("A values 2^31") << "A" << path("a_huge.orvex") << declaresMore << 0;
    QTest::newRow("A values 2^28") << "A" << path("a_large.orvex") << declaresMore << 0;
    QTest::newRow("A times 2^31") << "A" << path("a_hugetimes.orvex") << declaresMore << 0;
    QTest::newRow("A compressed 2^31") << "A" << path("a_compressed.orvex") << declaresMore << 0;
    // A text dataset cannot be read as numbers: a trace without points, nothing refused.
    QTest::newRow("A text values") << "A" << path("a_text.orvex") << QString() << 1;
    QTest::newRow("B sound") << "B" << path("b_sound.orvex") << QString() << 1;
    QTest::newRow("B values 2^31") << "B" << path("b_huge.orvex") << declaresMore << 0;
    QTest::newRow("B times 2^31") << "B" << path("b_hugetimes.orvex") << declaresMore << 0;
    QTest::newRow("B compressed 2^31") << "B" << path("b_compressed.orvex") << declaresMore << 0;
    QTest::newRow("behaviour sound") << "behaviour" << path("a_sound.orvex") << QString() << 1;
    QTest::newRow("behaviour values 2^31") << "behaviour" << path("a_huge.orvex") << declaresMore << 0;
    QTest::newRow("behaviour times 2^31") << "behaviour" << path("a_hugetimes.orvex") << declaresMore << 0;
    QTest::newRow("C+D sound") << "CD" << path("cd_sound.h5") << QString() << 2;
    QTest::newRow("C raster 2^31") << "CD" << path("cd_raster.h5") << declaresMore << 0;
    QTest::newRow("D waveform 2^31") << "CD" << path("cd_waveform.h5") << declaresMore << 1;
    QTest::newRow("D spike trace 2^31") << "CD" << path("cd_spike trace.h5") << declaresMore << 1;
    // Only the first record of a properties dataset is read, whatever it declares.
    QTest::newRow("D properties 2^30") << "CD" << path("cd_properties.h5") << QString() << 2;
    QTest::newRow("frame 2^28 pixels") << "frames" << path("frame_huge.orvex") << QString() << 0;
    QTest::newRow("TIFF page 2^28 pixels") << "tiff" << path("page_huge.tif") << QString() << 0;
    QTest::newRow("TIFF deflated page 2^28") << "tiff" << path("page_deflated.tif") << QString() << 0;
    QTest::newRow("stack of a 2^28 page") << "stack" << path("page_huge.tif") << QString() << 0;
}

void TestHostileFiles::declaredSizesAreRefusedWithTheLoadersMessage()
{
    QFETCH(QString, loader);
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(int, items);
    QVERIFY(QFileInfo(file).size() < (1 << 20));
    const ChildResult result = runChild(loader, file);
    QVERIFY2(result.clean, qPrintable(result.output));
    if (!underSanitizer())
        QVERIFY2(result.peak > 0 && result.peak < kPeakCeilingBytes, qPrintable(QString::number(result.peak)));
    if (message.isEmpty()) {
        QVERIFY2(!result.messages.contains(QLatin1String(kRefused)), qPrintable(result.messages));
    } else {
        QVERIFY2(result.messages.contains(QLatin1String(kRefused)) && result.messages.contains(message),
                 qPrintable(result.messages));
    }
    // Rasters and spike sets read before the refused one have been emitted already.
    QCOMPARE(result.items, items);
    if (loader == QLatin1String("tiff") || loader == QLatin1String("stack"))
        QVERIFY2(result.output.contains(QLatin1String("more than the file")), qPrintable(result.output));
}

void TestHostileFiles::damagedAndForeignFilesNeverCrashALoader()
{
    traceFile(path("b_source.orvex"), true, Hostile::Sound);
    rasterSpikeFile(path("cd_source.h5"), QStringLiteral("sound"));
    const QByteArray analysis = readBytes(path("b_source.orvex"));
    const QByteArray spikes = readBytes(path("cd_source.h5"));
    QVERIFY(analysis.size() > 1000 && spikes.size() > 1000);

    QStringList files;
    const auto save = [&](const QString& name, const QByteArray& bytes) {
        writeBytes(path(name), bytes);
        files << path(name);
    };
    // Foreign files under a data file's name, and an empty one.
    save("foreign_text.orvex", "Time(s),Ch1\n0,1\n1,2\n");
    save("foreign_png.orvex", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(64, '\0'));
    save("empty.orvex", QByteArray());
    bigPage(path("foreign_tiff.orvex"), false);
    // Cut short.
    for (int cut : {8, 100, 512, 2048})
        save(QStringLiteral("cut_%1.orvex").arg(cut), analysis.left(cut));
    // Flipped bytes, a few of them anywhere.
    QRandomGenerator random(74);
    for (int i = 0; i < 12; ++i) {
        QByteArray copy = i % 2 ? spikes : analysis;
        for (int f = 0; f < 3; ++f) {
            const int at = random.bounded(copy.size());
            copy[at] = char(quint8(copy[at]) ^ (1 << random.bounded(8)));
        }
        save(QStringLiteral("flipped_%1.orvex").arg(i), copy);
    }

    QList<QPair<QString, QString>> runs; // loader, file
    for (const QString& file : qAsConst(files)) {
        for (const char* loader : {"A", "B", "CD", "behaviour", "frames", "tiff", "stack", "csv", "configuration"})
            runs.append({QString::fromLatin1(loader), file});
    }
    QStringList failures;
    constexpr int kAtOnce = 4;
    for (int first = 0; first < runs.size(); first += kAtOnce) {
        QProcess children[kAtOnce];
        const int count = std::min(kAtOnce, int(runs.size()) - first);
        for (int i = 0; i < count; ++i)
            startChild(children[i], runs.at(first + i).first, runs.at(first + i).second);
        for (int i = 0; i < count; ++i) {
            const ChildResult result = childResult(children[i]);
            const bool peakOk = underSanitizer() || (result.peak > 0 && result.peak < kPeakCeilingBytes);
            if (!result.clean || !peakOk)
                failures << QStringLiteral("%1 on %2: %3")
                                .arg(runs.at(first + i).first, QFileInfo(runs.at(first + i).second).fileName(),
                                     result.output.right(400));
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

void TestHostileFiles::partialLoadsNameWhatTheyLeaveOut_data()
{
    QTest::addColumn<QString>("loader");
    QTest::addColumn<QString>("seed");   // "recording", "spikes" or "stack", as the damage driver makes them
    QTest::addColumn<QString>("damage"); // "cut <at>", "delete <at> <n>", "double <at> <n>", "ff <at>"
    QTest::addColumn<QString>("said");   // a part of the message
    QTest::addColumn<int>("frames");     // the frames or pages that came back (-1: not compared)
    // Each a copy the damage driver made of its seed (the same damage at the same place).
    QTest::newRow("recording: trace datasets unlisted") << "A" << "recording" << "double 11094 31"
                                                       << "Console/Ch1: its datasets cannot all be listed" << -1;
    QTest::newRow("recording: trace datasets unlisted, behaviour")
        << "behaviour" << "recording" << "double 10595 8" << "Console/Ch1: its datasets cannot all be listed" << -1;
    QTest::newRow("recording: no trace offered") << "behaviour" << "recording" << "double 5609 45"
                                                 << "offers no trace that can be loaded" << -1;
    QTest::newRow("spikes: no HDF5 file") << "CD" << "spikes" << "cut 831" << "cannot be opened as an HDF5 file" << -1;
    QTest::newRow("spikes: the set's time axis lost") << "CD" << "spikes" << "double 17345 30"
                                                      << "SpikeResults/S: its trace" << -1;
    QTest::newRow("spikes: raster parts unlisted") << "CD" << "spikes" << "ff 4191"
                                                   << "Raster/H/R1: its parts cannot all be listed" << -1;
    QTest::newRow("spikes: the set lost") << "CD" << "spikes" << "double 7794 38" << "SpikeResults/S: not in the file" << -1;
    // Under the address sanitizer also a leak inside HDF5 (its object header, lost when the
    // header fails to parse as the dataset is opened), which tests/lsan.supp names.
    QTest::newRow("spikes: waveform's header damaged") << "CD" << "spikes" << "ff 14831"
                                                       << "SpikeResults/S/Spike_0/Data: its values cannot be read" << -1;
    QTest::newRow("spikes: properties and waveform lost")
        << "CD" << "spikes" << "double 14503 26" << "SpikeResults/S/Spike_0/Properties: cannot be read" << -1;
    QTest::newRow("stack: no TIFF file") << "tiff" << "stack" << "delete 1683 13" << "cannot be opened as a TIFF file" << -1;
    QTest::newRow("stack: cut after page 2") << "tiff" << "stack" << "delete 3952 11" << "Pages after page 2" << -1;
    QTest::newRow("stack: cut after page 1") << "tiff" << "stack" << "delete 2460 10" << "Pages after page 1" << -1;
    QTest::newRow("stack: cut after page 2, image analyzer") << "stack" << "stack" << "delete 3952 11" << "Pages after page 2" << 2;
    // A page list that loops back to a page read before: the pages up to the loop, and the
    // break said.
    QTest::newRow("stack of 5: page 3 back to page 2, image analyzer") << "stack" << "stack5" << "loop 3 2" << "Pages after page 3" << 3;
    QTest::newRow("stack of 5: page 4 back to page 1, image analyzer") << "stack" << "stack5" << "loop 4 1" << "Pages after page 4" << 4;
    QTest::newRow("stack of 5: page 3 back to page 2, image operations") << "tiff" << "stack5" << "loop 3 2" << "Pages after page 3" << 3;
    // The page count and the first frame stopped at the break without a word.
    QTest::newRow("stack of 5: page 3 back to page 2, page count") << "tiff count" << "stack5" << "loop 3 2" << "Pages after page 3" << 3;
    QTest::newRow("stack of 5: page 5 back to page 1, page count") << "tiff count" << "stack5" << "loop 5 1" << "Pages after page 5" << 5;
    QTest::newRow("stack: cut after page 2, page count") << "tiff count" << "stack" << "delete 3952 11" << "Pages after page 2" << 2;
    QTest::newRow("stack: page 1 of 8 bits and back to itself, first frame")
        << "tiff first" << "stack" << "eightloop 1 1" << "Pages after page 1" << 0;
    QTest::newRow("stack of 5: page 5 back to itself, image analyzer") << "stack" << "stack5" << "loop 5 5" << "Pages after page 5" << 5;
    // A microscope recording whose group of frames was renamed: no frame, and why.
    QTest::newRow("microscope recording: \"Images\" renamed, image analyzer")
        << "stack" << "microscope" << "rename Images Imagez" << "no group \"Images\"" << 0;
    QTest::newRow("microscope recording: \"Images\" renamed, frame reader")
        << "frame reader" << "microscope" << "rename Images Imagez" << "no group \"Images\"" << 0;
    QTest::newRow("microscope recording: its frames removed, image analyzer")
        << "stack" << "microscope" << "empty Images" << "holds no frame" << 0;
    QTest::newRow("microscope recording: its frames removed, frame reader")
        << "frame reader" << "microscope" << "empty Images" << "holds no frame" << 0;
}

void TestHostileFiles::partialLoadsNameWhatTheyLeaveOut()
{
    QFETCH(QString, loader);
    QFETCH(QString, seed);
    QFETCH(QString, damage);
    QFETCH(QString, said);
    QFETCH(int, frames);
    const QString seedPath = path(QStringLiteral("partial_seed_%1").arg(seed));
    if (!QFileInfo::exists(seedPath)) {
        if (seed == QLatin1String("recording"))
            traceFile(seedPath, false, Hostile::Sound);
        else if (seed == QLatin1String("spikes"))
            rasterSpikeFile(seedPath, QStringLiteral("sound"));
        else if (seed == QLatin1String("microscope"))
            microscopeRecording(seedPath);
        else
            smallStack(seedPath, seed == QLatin1String("stack5") ? 5 : 3);
    }
    QByteArray bytes = readBytes(seedPath);
    const QStringList step = damage.split(QLatin1Char(' '));
    const int at = step.value(1).toInt();
    const int n = step.value(2).toInt();
    const bool byName = step.first() == QLatin1String("rename") || step.first() == QLatin1String("empty");
    QVERIFY(byName || (at > 0 && at + n <= bytes.size()));
    if (step.first() == QLatin1String("loop"))
        QVERIFY(loopPages(bytes, at, n));
    else if (step.first() == QLatin1String("eightloop"))
        QVERIFY(eightBitPage(bytes, at) && loopPages(bytes, at, n));
    else if (step.first() == QLatin1String("cut"))
        bytes.truncate(at);
    else if (step.first() == QLatin1String("delete"))
        bytes.remove(at, n);
    else if (step.first() == QLatin1String("double"))
        bytes.insert(at, bytes.mid(at, n));
    else if (step.first() == QLatin1String("ff"))
        bytes.replace(at, 8, QByteArray(8, char(0xFF)));
    const QString file = path(QStringLiteral("partial_%1.%2").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')),
                                                               seed.startsWith(QLatin1String("stack")) ? QStringLiteral("tif")
                                                               : seed == QLatin1String("spikes") ? QStringLiteral("h5")
                                                                                                 : QStringLiteral("orvex")));
    writeBytes(file, bytes);
    if (byName) {
        // Damage by name, through the plain HDF5 API: a group renamed, or emptied.
        const hid_t h5 = H5Fopen(QFile::encodeName(file).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(h5 >= 0);
        const QByteArray from = step.value(1).toUtf8();
        if (step.first() == QLatin1String("rename")) {
            QVERIFY(H5Lmove(h5, from.constData(), h5, step.value(2).toUtf8().constData(), H5P_DEFAULT, H5P_DEFAULT) >= 0);
        } else {
            for (int i = 0; i < 3; ++i)
                QVERIFY(H5Ldelete(h5, (from + "/" + HDF5MicroscopeManager::frameName(i).toUtf8()).constData(), H5P_DEFAULT) >= 0);
        }
        H5Fclose(h5);
    }
    const ChildResult result = runChild(loader, file);
    QVERIFY2(result.clean, qPrintable(result.output));
    const QString shown = ScriptedPrompt::shownText(result.messages);
    QVERIFY2(result.messages.contains(said) || shown.contains(said),
             qPrintable(QStringLiteral("%1 {%2}").arg(result.messages, result.shape)));
    if (frames >= 0)
        QCOMPARE(result.items, frames);
}

namespace
{
// One damage to a copy's structure, made with the plain HDF5 C API: "group <path>" (a group
// where a dataset belongs), "root <path>" (a hard link to the root), "dataset <path>" (a
// scalar dataset where a group belongs), "integer <path>" (an integer where a record belongs).
bool damageStructure(const QString& path, const QString& damage)
{
    const int space = damage.indexOf(QLatin1Char(' '));
    const QString how = damage.left(space);
    const QByteArray where = damage.mid(space + 1).toUtf8();
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0)
        return false;
    herr_t done = -1;
    if (how == QLatin1String("group")) {
        const hid_t group = H5Gcreate2(file, where.constData(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        done = group >= 0 ? H5Gclose(group) : -1;
    } else if (how == QLatin1String("root")) {
        done = H5Lcreate_hard(file, "/", file, where.constData(), H5P_DEFAULT, H5P_DEFAULT);
    } else if (how == QLatin1String("dataset") || how == QLatin1String("integer")) {
        const hid_t scalar = H5Screate(H5S_SCALAR);
        const hid_t type = how == QLatin1String("dataset") ? H5T_NATIVE_DOUBLE : H5T_NATIVE_INT;
        const hid_t set = H5Dcreate2(file, where.constData(), type, scalar, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        const int value = 7;
        const double real = 7;
        if (set >= 0)
            done = H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                            how == QLatin1String("dataset") ? static_cast<const void*>(&real) : &value) >= 0 ? H5Dclose(set) : -1;
        H5Sclose(scalar);
    }
    return H5Fclose(file) >= 0 && done >= 0;
}
} // namespace

void TestHostileFiles::damagedStructureIsNamed_data()
{
    QTest::addColumn<QString>("loader");
    QTest::addColumn<QString>("seed");   // "recording" or "configuration"
    QTest::addColumn<QString>("damage"); // as damageStructure takes it
    QTest::addColumn<int>("items");      // what still comes back
    QTest::addColumn<QString>("said");   // a part of the message; empty: nothing is said

    const QString trace = QStringLiteral("Traces/Console/Ch1/");
    QTest::newRow("trace loader, sound") << "A" << "recording" << QString() << 1 << QString();
    // Each kept the one trace of two and said nothing.
    QTest::newRow("trace loader, a trace that is a group") << "A" << "recording" << "group " + trace + "Extra" << 1
                                                           << "Console/Ch1/Extra: it is a group, not a trace";
    QTest::newRow("trace loader, a trace linked to the root") << "A" << "recording" << "root " + trace + "Loop" << 1
                                                              << "Console/Ch1/Loop: it is a group, not a trace";
    QTest::newRow("behaviour loader, sound") << "behaviour" << "recording" << QString() << 1 << QString();
    QTest::newRow("behaviour loader, a trace that is a group")
        << "behaviour" << "recording" << "group " + trace + "Extra" << 1 << "Console/Ch1/Extra";
    QTest::newRow("behaviour loader, a trace linked to the root")
        << "behaviour" << "recording" << "root " + trace + "Loop" << 1 << "Console/Ch1/Loop";
    QTest::newRow("behaviour loader, a source that is no group")
        << "behaviour" << "recording" << "dataset Traces/Other" << 1 << "Traces/Other: it is not a group";
    // The photometry analyzer's tree of a data file opened from its window: it offered the source
    // as an empty entry.
    QTest::newRow("photometry analyzer, sound") << "photometry open" << "recording" << QString() << 0 << QString();
    QTest::newRow("photometry analyzer, a source that is no group")
        << "photometry open" << "recording" << "dataset Traces/Other" << 0 << "Traces/Other: it is not a group";
    QTest::newRow("console configuration, sound") << "configuration" << "configuration" << QString() << 2 << QString();
    // The channel came back with one graph of two.
    QTest::newRow("console configuration, a graph record that cannot be read")
        << "configuration" << "configuration" << "integer Channels/Analog In. | Ch.4/Graphs/Second" << 2
        << "Analog In. | Ch.4: its graph Second cannot be read";
    QTest::newRow("console configuration, a graph that is a group")
        << "configuration" << "configuration" << "group Channels/Analog In. | Ch.4/Graphs/Second" << 2
        << "Analog In. | Ch.4: its graph Second cannot be read";
}

void TestHostileFiles::damagedStructureIsNamed()
{
    QFETCH(QString, loader);
    QFETCH(QString, seed);
    QFETCH(QString, damage);
    QFETCH(int, items);
    QFETCH(QString, said);
    const QString file = path(QStringLiteral("structure_%1.orvex")
                                  .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))));
    QFile::remove(file);
    if (seed == QLatin1String("recording"))
        traceFile(file, false, Hostile::Sound);
    else
        consoleConfiguration(file);
    if (!damage.isEmpty())
        QVERIFY2(damageStructure(file, damage), qPrintable(damage));
    const ChildResult result = runChild(loader, file);
    QVERIFY2(result.clean, qPrintable(result.output));
    QCOMPARE(result.items, items);
    const QString shown = ScriptedPrompt::shownText(result.messages);
    if (said.isEmpty())
        QVERIFY2(result.messages.isEmpty(), qPrintable(result.messages));
    else
        QVERIFY2(result.messages.contains(said) || shown.contains(said), qPrintable(result.messages));
}

void TestHostileFiles::damagedAnalysisFilesAreReadOnlyAsHandedBack_data()
{
    QTest::addColumn<QString>("loader");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("items");     // traces loaded
    QTest::addColumn<QString>("message"); // a part of what the load says; empty: nothing

    traceFile(path("handback_sound.orvex"), true, Hostile::Sound);
    const QByteArray sound = readBytes(path("handback_sound.orvex"));
    QVERIFY(sound.size() > 9700);
    // Passed the plain walk through the file and then crashed the trace loader every time (heap
    // corruption while it read the trace group's attribute).
    QByteArray flipped = sound;
    for (const QPair<int, int>& flip : {qMakePair(2489, 0), qMakePair(2073, 5), qMakePair(2632, 2), qMakePair(7824, 3),
                                        qMakePair(9686, 1), qMakePair(7604, 7)})
        flipped[flip.first] = char(quint8(flipped[flip.first]) ^ (1 << flip.second));
    writeBytes(path("handback_flipped.orvex"), flipped);
    // One byte inserted in the trace group's name index: its listing breaks off before the
    // first member, and the loader got no trace and said nothing.
    writeBytes(path("handback_listing.orvex"), QByteArray(sound).insert(10516, char(0xCB)));

    QTest::newRow("trace loader, sound") << "B" << path("handback_sound.orvex") << 1 << QString();
    // The flips make an object of the string heap longer than its collection: the library's
    // copy of the attribute's string ran past the collection and crashed the checker. The
    // checker now finds it before any string is read: refused as damaged, never opened.
    const QString damaged = QStringLiteral("is damaged and was not opened.<br><br>Reason: /, attribute &quot;Device&quot;: "
                                           "the global heap collection at byte 2048 is damaged: its object 1 at byte 16 "
                                           "says 8200 bytes, the collection has 4064 bytes from there");
    QTest::newRow("trace loader, 6 bits flipped") << "B" << path("handback_flipped.orvex") << 0 << damaged;
    QTest::newRow("behaviour loader, 6 bits flipped") << "behaviour" << path("handback_flipped.orvex") << 0 << damaged;
    QTest::newRow("trace loader, member list cut") << "B" << path("handback_listing.orvex") << 0
                                                   << "could not be read.<br><br>Reason: Ch1: its list of members is damaged";
}

// The trace loaders open an analysis file only as the checker (here this executable) hands it
// back, read with the loader's own reading: a file that crashed the loader after the plain walk
// passed is refused with the reason.
void TestHostileFiles::damagedAnalysisFilesAreReadOnlyAsHandedBack()
{
    verifyChildLoadOfRow();
}

void TestHostileFiles::copiesOfTheDamagedFileRun_data()
{
    QTest::addColumn<QString>("loader");
    QTest::addColumn<QString>("file");    // in tests/pluginframework/data
    QTest::addColumn<QString>("message"); // a part of what the load says
    QTest::addColumn<int>("items");
    // Each read in the file checker first. Under the address sanitizer each of the first three
    // once ended the checker with a leak report, and the load was refused as damaged ("the file
    // check failed").
    // A string of the settings record cannot be read: the read fails after it has allocated the
    // strings before it, which the library never handed back (freed by the reader since).
    QTest::newRow("console configuration, a settings string unreadable")
        << "configuration" << "configuration_string_unreadable.orvex" << "Analog In. | Ch.4: its settings cannot be read" << 1;
    // A settings dataset whose stored type cannot be decoded: what HDF5 loses opening it is its
    // own (tests/lsan.supp).
    QTest::newRow("console configuration, a settings type undecodable")
        << "configuration" << "configuration_type_undecodable.orvex" << "Analog In. | Ch.4: its settings cannot be read" << 1;
    QTest::newRow("pulse-generator configuration, a record type undecodable")
        << "pulsegen" << "pulsegen_type_undecodable.orvex" << "ZEKA | Ch.1: its record cannot be read" << 1;
    // The channel group's name index damaged: its listing breaks off before the first channel,
    // and the load gave no channel and said nothing.
    QTest::newRow("pulse-generator configuration, the list of channels broken")
        << "pulsegen" << "pulsegen_channel_list_broken.orvex" << "Channels: the list of channels breaks off after 0 of them" << 0;
    QTest::newRow("light-source configuration, the list of channels broken")
        << "lightsource" << "lightsource_channel_list_broken.orvex"
        << "LightSource Settings: the list of channels breaks off after 0 of them" << 0;
    // Strings whose heap data the library would copy unchecked: each refused by the checker
    // before any string is read, naming the collection. Before, under the address sanitizer, the
    // first three ended the checker with a report inside the library's heap read (a copy of
    // 2^64-1 bytes, an object index far past the collection's list), and the last had the
    // library allocate gigabytes until the checker's time limit.
    const QString refused = QStringLiteral("is damaged and was not opened.<br><br>Reason: ");
    QTest::newRow("behaviour-camera configuration, a heap object longer than its collection")
        << "camera" << "behaviourcamera_heap_object_too_long.orvex"
        << refused + "/, attribute &quot;Created&quot;: the global heap collection at byte 2048 is damaged: its object 8 "
                     "at byte 240 says 18446744073709551615 bytes, the collection has 3840 bytes from there"
        << 0;
    QTest::newRow("camera-photometry configuration, an attribute's string naming no heap object")
        << "cmosryz" << "cameraphotometry_heap_object_missing.orvex"
        << refused + "/, attribute &quot;Device&quot;: its data is object 131074 of the global heap collection at "
                     "byte 2048, which holds no such object"
        << 0;
    QTest::newRow("console configuration, a record's string naming no heap object")
        << "configuration" << "configuration_heap_object_missing.orvex"
        << refused + "/Channels/Analog In. | Ch.4/Settings/Analog In. | Ch.4: its data is object 2147483656 of the global "
                     "heap collection at byte 2048, which holds no such object"
        << 0;
    QTest::newRow("camera-photometry configuration, a string longer than its heap object")
        << "cmosryz" << "cameraphotometry_string_length_wrong.orvex"
        << refused + "/, attribute &quot;Software Name&quot;: its data is object 4 of the global heap collection at byte "
                     "2048, of 18 bytes, but the element says 32786 bytes"
        << 0;
    // The record's stored type says a member lies past the record's end: the library's
    // conversion of the record copied it from beyond the read buffer (a report under the address
    // sanitizer, inside the library).
    // An attribute's header message whose parts add up to more than the message: the library
    // decoded it on trust when it listed the attributes, copying past the object's header (a
    // report under the address sanitizer: a read past the header, or a crash releasing the
    // half-built list).
    QTest::newRow("camera-photometry configuration, an attribute's type size damaged")
        << "cmosryz" << "cameraphotometry_attribute_type_size_damaged.orvex"
        << refused + "/: its attribute message at byte 1048 is damaged: its data (1 x 134217744 bytes) does not fit in "
                     "the 16 bytes left of it"
        << 0;
    QTest::newRow("console configuration, an attribute's name length damaged")
        << "configuration" << "configuration_attribute_name_length_damaged.orvex"
        << refused + "/: its attribute message at byte 1048 is damaged: its name, type and dataspace take 568 bytes, the "
                     "message has 72"
        << 0;
    // An attribute message the library cannot decode (16 bytes doubled inside it): listing the
    // attributes, the library then freed entries of its list it had never filled, and crashed.
    QTest::newRow("analysis file, an attribute that cannot be decoded")
        << "B" << "analysis_attribute_undecodable.orvex"
        << refused + "/, attribute &quot;Software Version&quot;: it cannot be read" << 0;
    // One channel's group cannot be loaded (its object header's address flipped) and, after it in
    // name order, another channel's record type has a member far outside its record. The
    // checker's walk gave up at the unloadable group and never saw the record type, which the
    // loader then read by name: a read past the library's buffer inside the checker.
    QTest::newRow("light-source configuration, a group unreadable, then a record member outside its record")
        << "lightsource" << "lightsource_group_unreadable_then_member_outside_record.orvex"
        << refused + "/LightSource Settings/Scope Settings| Ch. 2/Setting: its stored type is damaged: member "
                     "&quot;Max Current (mA)&quot; lies outside its record"
        << 0;
    QTest::newRow("behaviour-camera configuration, a record member outside its record")
        << "camera" << "behaviourcamera_member_outside_record.orvex"
        << refused + "/Camera Settings/Camera 1: its stored type is damaged: member &quot;Trigger Mode&quot; lies outside "
                     "its record"
        << 0;
}

void TestHostileFiles::copiesOfTheDamagedFileRun()
{
    QFETCH(QString, loader);
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(int, items);
    const QString source = qEnvironmentVariable("ORVEX_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "ORVEX_SOURCE_DIR is not set");
    // A copy in the temporary folder: the check and the load may write beside the file.
    const QString copy = path(QStringLiteral("run_") + file);
    QFile::remove(copy);
    QVERIFY(QFile::copy(QDir(source).filePath(QStringLiteral("tests/pluginframework/data/") + file), copy));
    const ChildResult result = runChild(loader, copy);
    QVERIFY2(result.clean, qPrintable(result.output));
    QVERIFY2(result.messages.contains(message), qPrintable(result.messages));
    QCOMPARE(result.items, items);
}

void TestHostileFiles::outsideFilesPassTheCheckerBeforeEveryOpen_data()
{
    QTest::addColumn<QString>("loader");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("items");       // 1: the file's notes are shown
    QTest::addColumn<QString>("message"); // a part of what the load says; empty: nothing

    const QString sound = path("notes_sound/notes.orvex");
    QVERIFY(QDir().mkpath(QFileInfo(sound).absolutePath()));
    noteFile(sound);
    // The first object of the file's string heap (the root's "Created") says it is 2^64-1 bytes
    // long: the library copies it on trust, and the program crashed asking the file's type.
    QByteArray bytes = readBytes(sound);
    const int collection = bytes.indexOf("GCOL");
    QVERIFY(collection > 0 && bytes.size() > collection + 32);
    bytes.replace(collection + 24, 8, QByteArray(8, char(0xFF)));
    const QString heap = path("notes_heap/notes.orvex");
    QVERIFY(QDir().mkpath(QFileInfo(heap).absolutePath()));
    writeBytes(heap, bytes);
    const QString heapH5 = path("notes_heap_h5/notes.h5");
    QVERIFY(QDir().mkpath(QFileInfo(heapH5).absolutePath()));
    writeBytes(heapH5, bytes);

    const QString refused = QStringLiteral("is damaged and was not opened.<br><br>Reason: /, attribute &quot;Created&quot;: "
                                           "the global heap collection at byte %1 is damaged: its object 1 at byte 16 "
                                           "says 18446744073709551615 bytes")
                                .arg(collection);
    for (const char* how : {"open", "notes"}) {
        const QString loader = QStringLiteral("photometry ") + QLatin1String(how);
        QTest::newRow(qPrintable(loader + QStringLiteral(", sound note file"))) << loader << sound << 1 << QString();
        QTest::newRow(qPrintable(loader + QStringLiteral(", a heap object 2^64-1 bytes long")))
            << loader << heap << 0 << refused;
    }
    QTest::newRow("photometry open, the same as .h5") << "photometry open" << heapH5 << 0
                                                       << refused;
    // The loaders that open the file again on their worker's thread, once it was offered: each
    // checks it again (the pass is kept while the file stays as it was).
    for (const char* loader : {"behaviour direct", "rasters", "spikes", "CD"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, a heap object 2^64-1 bytes long").arg(QLatin1String(loader))))
            << loader << heap << 0 << QStringLiteral("is damaged and was not opened.<br><br>Reason: /, attribute &quot;Created&quot;");
    }
    // The image analyzer asks a data file whether it holds two colours before it reads its
    // frames: the question is asked only of a file the checker got through, and the frame loader
    // then refuses it with why (once).
    const QString recording = path("image_sound/frames.orvex");
    QVERIFY(QDir().mkpath(QFileInfo(recording).absolutePath()));
    microscopeRecording(recording);
    QTest::newRow("image analyzer, sound recording") << "image analyzer" << recording << 1 << QString();
    QTest::newRow("image analyzer, a heap object 2^64-1 bytes long") << "image analyzer" << heap << 0 << refused;
    // The recording's "Device", the first thing the image analyzer reads, is the damaged object.
    QByteArray frames = readBytes(recording);
    QVERIFY(overstateHeapObject(frames, "Microscope"));
    const QString deviceHeap = path("image_heap/frames.orvex");
    QVERIFY(QDir().mkpath(QFileInfo(deviceHeap).absolutePath()));
    writeBytes(deviceHeap, frames);
    QTest::newRow("image analyzer, its device's heap object 2^40 bytes long")
        << "image analyzer" << deviceHeap << 0 << QStringLiteral("is damaged and was not opened.");
    // The image operations' frame reader opens the same recordings.
    QTest::newRow("frame reader, its device's heap object 2^40 bytes long")
        << "frame reader" << deviceHeap << 0 << QStringLiteral("is damaged and was not opened.");
    QTest::newRow("photometry batch, sound note file") << "photometry batch" << sound << 0 << QString();
    // The batch dialog offers the first file's traces: refused, with why.
    QTest::newRow("photometry batch, a heap object 2^64-1 bytes long") << "photometry batch" << heap << 0 << refused;

    // Every damaged fixture of the project through each of these opens, each in a folder of its
    // own (the batch dialog reads the folder's first file).
    const QString source = qEnvironmentVariable("ORVEX_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "ORVEX_SOURCE_DIR is not set");
    const QDir data(QDir(source).filePath(QStringLiteral("tests/pluginframework/data")));
    for (const QString& name : data.entryList({QStringLiteral("*.orvex")}, QDir::Files, QDir::Name)) {
        const QString copy = path(QStringLiteral("walk_%1/%2").arg(QFileInfo(name).completeBaseName(), name));
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        QFile::remove(copy);
        QVERIFY(QFile::copy(data.filePath(name), copy));
        for (const char* direct : {"behaviour", "behaviour direct", "rasters", "spikes", "CD", "A", "B"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(direct), name)))
                << direct << copy << 0 << QStringLiteral("?");
        }
        for (const char* how : {"open", "notes", "batch"}) {
            const QString loader = QStringLiteral("photometry ") + QLatin1String(how);
            // "*": some refusal, whichever the loader gives; "?": whatever is said (the batch
            // dialog offers nothing from a file of another kind, and says nothing of it).
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(loader, name)))
                << loader << copy << 0 << QString::fromLatin1(qstrcmp(how, "batch") == 0 ? "?" : "*");
        }
        // No fixture is a microscope recording: each is refused, damaged or of another device.
        QTest::newRow(qPrintable(QStringLiteral("image analyzer, %1").arg(name))) << "image analyzer" << copy << 0
                                                                                << QStringLiteral("*");
        QTest::newRow(qPrintable(QStringLiteral("frame reader, %1").arg(name))) << "frame reader" << copy << 0
                                                                              << QStringLiteral("?");
    }
}

void TestHostileFiles::outsideFilesPassTheCheckerBeforeEveryOpen()
{
    verifyChildLoadOfRow();
}

void TestHostileFiles::sanitizerReportsOfTheLoadOrItsCheckerFail_data()
{
    QTest::addColumn<QString>("standIn"); // which process ends as after a report; empty: none
    QTest::addColumn<QString>("report");  // a part of the report the result names
    QTest::newRow("none") << QString() << QString();
    // The trace loader refuses the file the checker failed on, and the child ends with code 0.
    QTest::newRow("leak in the checker") << "checker" << "ERROR: LeakSanitizer: detected memory leaks";
    QTest::newRow("undefined behaviour, not halted") << "load" << "runtime error: stand-in report";
}

void TestHostileFiles::sanitizerReportsOfTheLoadOrItsCheckerFail()
{
    QFETCH(QString, standIn);
    QFETCH(QString, report);
    const QString file = path("report_analysis.orvex");
    if (!QFileInfo::exists(file))
        traceFile(file, true, Hostile::Sound);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!standIn.isEmpty())
        environment.insert(QString::fromLatin1(kStandInReport), standIn);
    const ChildResult result = runChild(QStringLiteral("B"), file, environment);
    if (report.isEmpty()) {
        QVERIFY2(result.clean && result.report.isEmpty(), qPrintable(result.output));
        QCOMPARE(result.items, 1);
        return;
    }
    QVERIFY2(!result.clean, qPrintable(result.output));
    QVERIFY2(result.report.contains(report), qPrintable(result.report));
    QVERIFY2(result.output.contains(report), qPrintable(result.output));
    if (standIn == QLatin1String("checker")) // the file was refused, the child ended well
        QVERIFY2(result.items == 0 && result.messages.contains(QLatin1String("exit code 23")), qPrintable(result.messages));
}

void TestHostileFiles::fuzzDamagedCopiesPerKind()
{
    const int copies = qEnvironmentVariableIsSet("ORVEX_FUZZ_COPIES") ? qEnvironmentVariableIntValue("ORVEX_FUZZ_COPIES")
                                                                        : 24;
    const double scale = qEnvironmentVariableIsSet("ORVEX_TEST_TIME_SCALE")
                             ? qMax(1, qEnvironmentVariableIntValue("ORVEX_TEST_TIME_SCALE"))
                             : 1;
    const qint64 hangMs = qint64(10000 * scale);
    struct Kind
    {
        QString name;
        QString seed;
        QStringList loaders;
        bool text;
        // The reader of what the file holds ("holds <this>" in the child); empty: the load
        // is judged by its message and item count alone.
        QString holds = QString();
    };
    consoleConfiguration(path("fuzz_configuration.orvex"));
    pulseGeneratorConfiguration(path("fuzz_pulsegen.orvex"));
    lightSourceConfiguration(path("fuzz_lightsource.orvex"));
    cameraPhotometryConfiguration(path("fuzz_cmosryz.orvex"));
    behaviourCameraConfiguration(path("fuzz_camera.orvex"));
    traceFile(path("fuzz_analysis.orvex"), true, Hostile::Sound);
    traceFile(path("fuzz_recording.orvex"), false, Hostile::Sound);
    rasterSpikeFile(path("fuzz_spikes.h5"), QStringLiteral("sound"));
    smallStack(path("fuzz_stack.tif"));
    {
        QByteArray csv = "Time(s),Ch1,Ch2,\n";
        for (int i = 0; i < 40; ++i)
            csv += QByteArray::number(i * 0.05) + ',' + QByteArray::number(i % 7) + ',' + QByteArray::number(1.5 * i) + ",\n";
        writeBytes(path("fuzz_trace.csv"), csv);
    }
    const QList<Kind> kinds{
        {QStringLiteral("console configuration"), path("fuzz_configuration.orvex"), {"configuration"}, false},
        {QStringLiteral("pulse-generator configuration"), path("fuzz_pulsegen.orvex"), {"pulsegen"}, false},
        {QStringLiteral("light-source configuration"), path("fuzz_lightsource.orvex"), {"lightsource"}, false},
        {QStringLiteral("analysis file"), path("fuzz_analysis.orvex"), {"B"}, false},
        {QStringLiteral("camera-photometry configuration"), path("fuzz_cmosryz.orvex"), {"cmosryz"}, false},
        {QStringLiteral("behaviour-camera configuration"), path("fuzz_camera.orvex"), {"camera"}, false},
        {QStringLiteral("console recording"), path("fuzz_recording.orvex"), {"A", "behaviour"}, false, "recording"},
        {QStringLiteral("spike file"), path("fuzz_spikes.h5"), {"CD"}, false, "spikes"},
        {QStringLiteral("TIFF stack"), path("fuzz_stack.tif"), {"stack", "tiff"}, false, "stack"},
        {QStringLiteral("CSV trace"), path("fuzz_trace.csv"), {"csv"}, true},
    };
    // ORVEX_FUZZ_AT_ONCE children at a time (4 by default): a long run on a larger machine.
    const int atOnce = std::clamp(qEnvironmentVariableIsSet("ORVEX_FUZZ_AT_ONCE")
                                      ? qEnvironmentVariableIntValue("ORVEX_FUZZ_AT_ONCE") : 4, 1, 64);
    QStringList failures;
    QStringList counts;
    // ORVEX_FUZZ_KIND: only the kinds whose name holds it (a long run split over processes).
    const QString only = qEnvironmentVariable("ORVEX_FUZZ_KIND");
    for (const Kind& kind : kinds) {
        if (!only.isEmpty() && !kind.name.contains(only))
            continue;
        const QByteArray seed = readBytes(kind.seed);
        QVERIFY2(seed.size() > 100, qPrintable(kind.name));
        QRandomGenerator random(quint32(qHash(kind.name)));
        // What the undamaged seed holds, read without the program's readers; each loader of
        // the kind gives back all of it, and says nothing.
        QString seedHolds;
        if (!kind.holds.isEmpty()) {
            seedHolds = runChild(QStringLiteral("holds ") + kind.holds, kind.seed).shape;
            QVERIFY2(!seedHolds.isEmpty(), qPrintable(kind.name));
            for (const QString& loader : kind.loaders) {
                const ChildResult whole = runChild(loader, kind.seed);
                QVERIFY2(whole.clean && whole.messages.isEmpty() && whole.shape == seedHolds,
                         qPrintable(QStringLiteral("%1 (%2): %3 | %4 against %5")
                                        .arg(kind.name, loader, whole.messages, whole.shape, seedHolds)));
            }
        }
        const QString suffix = QFileInfo(kind.seed).suffix();
        struct Run
        {
            QString loader;
            QString file;
            QString what;
        };
        QList<Run> runs;
        for (int i = 0; i < copies; ++i) {
            QString what;
            const QString file = path(QStringLiteral("fuzz_%1_%2.%3").arg(runs.size()).arg(qHash(kind.name)).arg(suffix));
            writeBytes(file, damage(seed, random, kind.text, &what));
            runs.append({kind.loaders.at(i % kind.loaders.size()), file, what});
        }
        int loaded = 0;
        int said = 0;
        int nothing = 0;
        int equal = 0;   // all that the damaged copy names, which is less than the seed
        int partial = 0; // less than the copy names, and not a word
        int crashed = 0;
        int hung = 0;
        int over = 0;
        int reported = 0; // a sanitizer report in the child or in the checker it started
        qint64 slowest = 0;
        // ORVEX_FUZZ_KEEP: the copies that failed are kept there.
        const QString keep = qEnvironmentVariable("ORVEX_FUZZ_KEEP");
        const auto keepCopy = [&keep](const QString& file) {
            if (!keep.isEmpty())
                QFile::copy(file, QDir(keep).filePath(QFileInfo(file).fileName()));
        };
        for (int first = 0; first < runs.size(); first += atOnce) {
            std::vector<QProcess> children(atOnce);
            std::vector<QElapsedTimer> clock(atOnce);
            const int count = std::min(atOnce, int(runs.size()) - first);
            for (int i = 0; i < count; ++i) {
                clock[i].start();
                startChild(children[i], runs.at(first + i).loader, runs.at(first + i).file);
            }
            // Each child's own time: waiting for them one after the other would charge a
            // child that ended early with the time of a slow one before it.
            std::vector<qint64> took(count, -1);
            for (int left = count; left > 0;) {
                for (int i = 0; i < count; ++i) {
                    if (took[i] >= 0)
                        continue;
                    if (children[i].state() == QProcess::NotRunning || children[i].waitForFinished(10)) {
                        took[i] = clock[i].elapsed();
                        --left;
                    } else if (clock[i].elapsed() > hangMs * 3) {
                        children[i].kill();
                        children[i].waitForFinished();
                        took[i] = clock[i].elapsed();
                        --left;
                    }
                }
            }
            for (int i = 0; i < count; ++i) {
                const Run& run = runs.at(first + i);
                const ChildResult result = withFullLeakStacks(childResult(children[i]), run.loader, run.file,
                                                              QProcessEnvironment::systemEnvironment());
                slowest = std::max(slowest, took[i]);
                const QString where = QStringLiteral("%1 (%2) %3: ").arg(kind.name, run.loader, run.what);
                if (qEnvironmentVariableIsSet("ORVEX_FUZZ_LIST"))
                    qInfo("%s%s [%s] {%s} items %d%s", qPrintable(QFileInfo(run.file).fileName()), qPrintable(where),
                          qPrintable(result.messages.left(300)), qPrintable(result.shape), result.items,
                          result.report.isEmpty() ? "" : " SANITIZER REPORT");
                if (took[i] > hangMs) {
                    ++hung;
                    failures << where + QStringLiteral("took %1 ms").arg(took[i]);
                    keepCopy(run.file);
                } else if (!result.report.isEmpty()) {
                    ++reported;
                    failures << where + QStringLiteral("sanitizer report: ") + result.report;
                    keepCopy(run.file);
                } else if (!result.clean) {
                    ++crashed;
                    failures << where + result.output.right(600);
                    keepCopy(run.file);
                } else if (!underSanitizer() && !(result.peak > 0 && result.peak < kPeakCeilingBytes)) {
                    ++over;
                    failures << where + QStringLiteral("peak %1 MB").arg(result.peak >> 20);
                } else if (!result.messages.isEmpty()) {
                    ++said;
                } else if (!kind.holds.isEmpty()) {
                    // Silent: whole only when it is all the seed holds, or all the damaged
                    // copy still names (damage in a value, or in what the file declares).
                    if (!result.shape.isEmpty() && result.shape == seedHolds) {
                        ++loaded;
                    } else {
                        const ChildResult named = runChild(QStringLiteral("holds ") + kind.holds, run.file);
                        if (!result.shape.isEmpty() && named.clean && named.shape == result.shape) {
                            ++equal;
                        } else {
                            ++partial;
                            failures << where
                                            + QStringLiteral("kept \"%1\" without a word; the copy names \"%2\", the seed \"%3\"")
                                                  .arg(result.shape, named.clean ? named.shape : QStringLiteral("(unreadable)"),
                                                       seedHolds);
                            keepCopy(run.file);
                        }
                    }
                } else if (result.items > 0) {
                    ++loaded;
                } else {
                    ++nothing;
                }
            }
        }
        counts << QStringLiteral("%1: %2 copies, %3 loaded, %4 refused or reported with a message, %5 gave nothing "
                                 "without a word, %6 crashed, %7 hung, %8 over the ceiling, %9 sanitizer reports, "
                                 "slowest %10 ms")
                      .arg(kind.name)
                      .arg(runs.size())
                      .arg(loaded)
                      .arg(said)
                      .arg(nothing)
                      .arg(crashed)
                      .arg(hung)
                      .arg(over)
                      .arg(reported)
                      .arg(slowest);
        if (!kind.holds.isEmpty())
            counts.last() += QStringLiteral("; of the silent loads %1 whole, %2 all that the damaged copy names, "
                                            "%3 kept part of it without a word")
                                 .arg(loaded)
                                 .arg(equal)
                                 .arg(partial);
    }
    for (const QString& line : qAsConst(counts))
        qInfo("%s", qPrintable(line));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

int main(int argc, char** argv)
{
    int checkExitCode = 0;
    // The checker's readings of the instruments' configurations, as the program registers them.
    dataFileCheck::registerHandBack(QString::fromLatin1(dataFileCheck::pulseGeneratorConfigurationMode),
                                    &HDF5ZEKAManager::handBack);
    dataFileCheck::registerHandBack(QString::fromLatin1(dataFileCheck::lightSourceConfigurationMode),
                                    &HDF5LightSourceManager::handBack);
    dataFileCheck::registerHandBack(QString::fromLatin1(dataFileCheck::cameraConfigurationMode),
                                    &CameraConfigurationRecords::handBack);
    dataFileCheck::registerHandBack(QString::fromLatin1(dataFileCheck::analysisFileMode), &analysisFile::handBack);
    if (argc > 1 && std::strcmp(argv[1], dataFileCheck::checkOption) == 0
        && qEnvironmentVariable(kStandInReport) == QLatin1String("checker")) {
        std::fputs(kStandInLeak, stderr);
        return 23;
    }
    if (dataFileCheck::handleCheckOption(argc, argv, &checkExitCode))
        return checkExitCode;
    if (argc > 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QApplication app(argc, argv);
    TestHostileFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hostilefiles.moc"
