/*
 * Loads image stacks, computes the mean-brightness trace of each region over the frames, and
 * writes and reads the CSV files of traces, spikes and outlines. A TIFF stack leaves whole through
 * finishedLoading and comes back as an argument of later requests; a data file instead stays open
 * as keptGroup, and frameAt reads single frames from it on demand. FrameSource hides that
 * difference from the trace and TIFF writing code. Jobs share one busy flag and one cancel flag,
 * and their long loops poll the latter. Finished region items leave through handOver, which
 * deletes them once closeHandOver has run.
 */
#include "plugins/Pixvane/core/ImageProcessor.h"

#include "common/CsvTime.h"
#include "common/constants/DataFileConstants.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "datafile/Hdf5Errors.h"
#include "image/RoiFile.h"
#include "plugins/Pixvane/core/CsvLines.h"
#include "plugins/Pixvane/core/RoiTrace.h"
#include "pluginframework/ImageStackFiles.h"
#include "pluginframework/Operation.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/TiffPages.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kImagesGroup = QStringLiteral("Images");
const QString kLoadingImages = QStringLiteral("Loading images...");
const QString kLoadingVirtual = QStringLiteral("Currently loading images, be patient!");
const QString kLoadingDone = QStringLiteral("Loading done");
const QString kSavingImages = QStringLiteral("Saving images...");
const QString kSavingDone = QStringLiteral("Saving done..");
const QString kSaving = QStringLiteral("Saving...");
const QString kInitializing = QStringLiteral("Initializing");
const QString kCanceling = QStringLiteral("Canceling");
const QString kExportingTraces = QStringLiteral("Exporting traces...");
const QString kSavingSpikes = QStringLiteral("Saving Spikes...");
const QString kSavingSpikesStep = QStringLiteral("Saveing Spikes...");
const QString kLoading = QStringLiteral("Loading...");
const QString kLoadingRois = QStringLiteral("Loading ROIs...");
const QString kCellText = QStringLiteral("Calculating Cell %1, please wait");
const QString kCellTextVirtual = QStringLiteral("Calculating Cell %1, please wait...");
// The header texts are part of the file format, not just labels: loadSpikes looks for "Time" or
// the frame index text in the first field to decide whether a second header line follows. Changing
// them changes how files already written are read.
const QString kTimeHeader = QStringLiteral("Time(s)");
const QString kFrameIndexHeader = QStringLiteral("Frame Index");
const QString kRoiHeader = QStringLiteral("ROI #%1");
const QString kBoundingRectHeader = QStringLiteral("ROI bounding rect");
// loadCsvFile recognises a spike file by the word "Spikes" in its first line, which comes from
// this text.
const QString kSpikeHeader = QStringLiteral("Spikes for ROI#%1");
// loadCsvFile tests for this text first and sends a file that contains it to loadRois.
const QString kRoiIndexHeader = QStringLiteral("ROI Index");
const QString kRoiCoordinatesHeader = QStringLiteral("ROI coordinates");

// ROI file rectangles and points beyond this are not image coordinates.
constexpr int kMaxCoordinate = 1 << 24;
// A region file is a few kilobytes; one far larger is no region file of ours.
constexpr qint64 kMaxRoiFileBytes = qint64(64) << 20;

// Six significant digits, not six decimals: 1234.5678 becomes "1234.57" and 1234567.8 becomes
// "1.23457e+06".
QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// Turns a time into a key that saveSpikes can compare as text, so two doubles that differ only
// after the eighth significant digit count as the same time: 12.3456789 and 12.34567893 both give
// "12.345679".
QString spikeKeyText(double value)
{
    return QString::number(value, 'g', 8);
}

// The first region speaks for the whole file, since the writers also take the time column from it.
// A null item or an empty list gives the frame index header.
QString headerOf(const RoiItem* first)
{
    return first && first->timeValid() ? kTimeHeader : kFrameIndexHeader;
}

// Returns vector 0 (the x axis) or 1 (the means) of an item. A null item or a missing vector gives
// an empty result, so callers can size their loops by it without further checks.
QVector<double> vectorOf(const RoiItem* item, int which)
{
    if (!item)
        return {};
    const QVector<QVector<double>> data = item->data();
    return data.size() > which ? data.at(which) : QVector<double>();
}


// The x value of frame i: its timestamp in seconds, or its number when it has none. A page
// without a timestamp whose system time is a number holds its time there, in seconds from
// the recording's start (the camera-photometry stacks: "Timestamp:  ms" is empty, "-1" marks
// a frame without time); a clock text ("14:03:07.125") is no such time.
double xValueOf(const Image& frame, int i, bool& everyFrameTimed)
{
    // The timestamp is in milliseconds and has priority over the system time: "1500" gives 1.5.
    const QString stamp = frame.getTimestamp();
    if (!stamp.isEmpty())
        return stamp.toDouble() / 1000.0;
    bool isNumber = false;
    const double seconds = frame.getSystemTimestamp().toDouble(&isNumber);
    if (isNumber && std::isfinite(seconds) && seconds >= 0.0)
        return seconds;
    // One untimed frame is enough to clear the flag, which the caller carries across all frames
    // and hands to settleTimeAxis. The value returned here is then only a placeholder: frame index
    // 4 gives 5.
    everyFrameTimed = false;
    return i + 1;
}

// Seconds only when every frame has a time and no time repeats the one before; otherwise the
// axis becomes the frame numbers (a mixed axis of seconds and frame numbers would mean
// nothing). Returns whether the axis holds times.
bool settleTimeAxis(QVector<double>& xs, bool everyFrameTimed)
{
    // An empty axis counts as untimed.
    bool timeValid = everyFrameTimed && !xs.isEmpty();
    double before = -1.0;
    for (int i = 0; timeValid && i < xs.size(); ++i) {
        // Only neighbours are compared, and exactly. For example 0, 0.5, 0.5 is rejected at the
        // third value and the axis becomes 1, 2, 3.
        if (xs.at(i) == before)
            timeValid = false;
        before = xs.at(i);
    }
    if (!timeValid) {
        for (int i = 0; i < xs.size(); ++i)
            xs[i] = i + 1;
    }
    return timeValid;
}

} // namespace

// Where a trace reads its frames: the frames in memory or the virtually opened stack.
class ImageProcessor::FrameSource
{
public:
    virtual ~FrameSource() = default;
    virtual int count() const = 0;
    // Frame i; valid until the next call.
    virtual const Image& frame(int index) = 0;
};

// Keeps a reference to the list, not a copy, so the list must outlive this object. The callers
// build it on the stack next to the list it reads.
class ImageProcessor::MemoryFrames : public FrameSource
{
public:
    explicit MemoryFrames(const QList<Image>& frames) : mFrames(frames) {}
    int count() const override { return mFrames.size(); }
    const Image& frame(int index) override { return mFrames.at(index); }

private:
    const QList<Image>& mFrames;
};

// Reads each frame from the worker's kept group when asked, so only one frame is held at a time.
// The length comes from the caller; a negative one counts as 0.
class ImageProcessor::KeptFrames : public FrameSource
{
public:
    KeptFrames(ImageProcessor& worker, int length) : mWorker(worker), mLength(std::max(0, length)) {}
    int count() const override { return mLength; }
    const Image& frame(int index) override
    {
        // Overwrites the frame handed out before, which is why a reference from frame() must not
        // be used after the next call.
        mCurrent = mWorker.frameAt(index);
        return mCurrent;
    }

private:
    ImageProcessor& mWorker;
    int mLength;
    Image mCurrent;
};

// The meta types are registered before any job runs because queued signals and calls can only
// carry argument types that Qt's meta-type system knows.
ImageProcessor::ImageProcessor(QObject* parent) : AbstractProcessor(parent)
{
    registerPluginFrameworkMetaTypes();
    registerRoiMetaTypes();
    TiffPages::installTagExtender();
}

ImageProcessor::~ImageProcessor()
{
    // The group is an open HDF5 handle of its own that outlives closeFile, so it has to be closed
    // here explicitly.
    if (keptGroup >= 0)
        H5Gclose(keptGroup);
    keptGroup = -1;
    frameManager.reset();
}

// Looks only at the text after the last dot, and accepts a suffix that merely contains the data
// file text. The file itself is not opened.
bool ImageProcessor::isDataFile(const QString& path)
{
    return QFileInfo(path).suffix().contains(dataFileTexts::orvexSuffix);
}

// Creates the manager on first use; later calls keep the same one, which openDataFile, the virtual
// loaders and frameAt all share.
void ImageProcessor::ensureFrameManager()
{
    if (!frameManager)
        frameManager = QSharedPointer<HDF5MicroscopeManager>::create();
}

// Works on the same manager that the loading jobs and frameAt use, so it must not run while one of
// them does.
bool ImageProcessor::openDataFile(const QString& path)
{
    ensureFrameManager();
    return frameManager->openTwoColorMicroscopeFile(path);
}

void ImageProcessor::markStarted(const QString& msg)
{
    reportStarted(msg);
}

void ImageProcessor::setSingleRoiMode(bool single)
{
    singleRoiMode.store(single);
}

// ---------------------------------------------------------------------------------------
// Page metadata

void ImageProcessor::readPageMetadata(TIFF* tif, Image& frame)
{
    if (!tif)
        return;
    // The string returned by libtiff belongs to the open TIFF handle and is copied into a QString
    // straight away; it must not be freed here.
    char* text = nullptr;
    QString description;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text)
        description = QString::fromUtf8(text);
    // A description with at least one comma is taken as the key and number list that
    // parseDescription reads, and the private tags are then not looked at.
    if (description.split(QLatin1Char(',')).size() >= 2) {
        parseDescription(description, frame);
        return;
    }
    // Pages of other software: the private tags, each left at its default when missing.
    TiffPages::installTagExtender();
    // The one variable serves all four tags. It is passed on only when the call returned 1, so a
    // missing tag cannot pick up the value of the tag before it.
    uint16_t value = 0;
    if (TIFFGetField(tif, TiffPages::ExposureTag, &value) == 1)
        frame.setExposure(value);
    if (TIFFGetField(tif, TiffPages::GainTag, &value) == 1)
        frame.setGain(value);
    if (TIFFGetField(tif, TiffPages::SensorIdTag, &value) == 1)
        frame.setSensorId(value);
    if (TIFFGetField(tif, TiffPages::LedPowerTag, &value) == 1)
        frame.setLedPower(value);
    char* stamp = nullptr;
    if (TIFFGetField(tif, TiffPages::TimestampTag, &stamp) == 1 && stamp)
        frame.setTimestamp(QString::fromUtf8(stamp));
}

// Splits the description at commas and gives each part to at most one numeric field, using the
// first number found in it: "Exposure: 20 ms" sets the exposure to 20. Parts with no known key are
// ignored.
void ImageProcessor::parseDescription(const QString& description, Image& frame)
{
    static const QRegularExpression number(QStringLiteral("(-?\\d+(?:[\\.,]\\d+(?:e\\d+)?)?)"));
    const QStringList parts = description.split(QLatin1Char(','));
    for (const QString& part : parts) {
        // "System Timestamp" also contains "Timestamp", so the part is classed first. Without the
        // flag, a clock text such as "14:03:07.125" would reach the last branch below and set the
        // frame's timestamp to 14.
        const bool system = part.contains(QLatin1String("system"), Qt::CaseInsensitive);
        if (system) {
            // The text after ": ".
            const int colon = part.indexOf(QLatin1Char(':'));
            if (colon >= 0)
                frame.setSystemTimestamp(part.mid(colon + 2));
        }
        const QRegularExpressionMatch match = number.match(part);
        // A number with a fraction or an exponent does not convert and counts as 0.
        const int n = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (part.contains(QLatin1String("SensorId")))
            frame.setSensorId(n);
        else if (part.contains(QLatin1String("Gain")))
            frame.setGain(n);
        else if (part.contains(QLatin1String("Exposure")))
            frame.setExposure(n);
        else if (part.contains(QLatin1String("LedPower")))
            frame.setLedPower(n);
        else if (part.contains(QLatin1String("Timestamp"), Qt::CaseInsensitive) && !system)
            // "Timestamp:  ms" holds no time: the frame has none (a 0 for every page would
            // read as one repeated time).
            frame.setTimestamp(match.hasMatch() ? QString::number(n) : QString());
    }
}

// ---------------------------------------------------------------------------------------
// Loading

void ImageProcessor::loadImages(QString path)
{
    // A request that arrives while another job is busy is dropped, without any result signal.
    if (isBusy())
        return;
    if (isDataFile(path))
        loadImagesAsVirtual(path);
    else
        loadTiffImages(path);
}

// Reads every page into memory and emits finishedLoading once at the end. Pages that cannot be
// read are left out and listed through pagesSkipped, so the emitted list can be shorter than the
// file. A canceled load drops the pages read so far and emits no finishedLoading.
void ImageProcessor::loadTiffImages(const QString& path)
{
    // A cancel left over from a job that had ended must not stop this one.
    setCanceled(false);
    // The size is passed on in whole MiB: the shift by 20 divides the bytes by 1048576.
    const qint64 size = QFileInfo(path).size();
    if (!Operation::isMemoryAvailable(double(size >> 20))) {
        // Reading it would take the machine's memory: the controller tells the user.
        emit memoryUnavailable(false);
        // The flags are cleared before the empty result is sent, so a receiver that reacts to it
        // finds the worker idle.
        setCanceled(false);
        setBusy(false);
        emit finishedLoading(QList<Image>());
        return;
    }

    QList<Image> frames;
    QStringList skipped;
    bool broken = false;
    TIFF* tif = TiffPages::openForReading(path);
    if (tif) {
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        // Assumes uncompressed 16-bit pages and serves the progress display only. A 512 x 512 page
        // takes 524288 bytes, so a file of 104857600 bytes is estimated at 200 pages. The cast
        // comes first so that the product is computed in 64 bits.
        const quint64 pageBytes = quint64(width) * height * 2u;
        // An unknown page size gives 0, which turns the page progress off below instead of
        // dividing by zero.
        const qint64 estimate = pageBytes > 0 ? qint64(quint64(size) / pageBytes) : 0;
        int page = 0;
        do {
            if (isCanceled()) {
                reportCanceled();
                emit reportProgress(kLoadingImages, 100);
                TIFFClose(tif);
                return;
            }
            QString reason;
            const cv::Mat pixels = TiffPages::readPage(tif, &reason);
            // Counted before the pixels are checked, so the messages name the page's place in the
            // file even after earlier pages were skipped.
            ++page;
            if (pixels.empty()) {
                skipped.append(QStringLiteral("Page %1: %2").arg(page).arg(reason));
            } else {
                Image frame;
                readPageMetadata(tif, frame);
                frame.setMat(pixels);
                // Appended empty and then assigned: the assignment shares the pixels, where
                // the list's own copy would copy them once more.
                frames.append(Image());
                frames.last() = frame;
            }
            // At page 50 of an estimated 200 this reports 25. The cap at 99 is needed because a
            // compressed file can hold more pages than estimated.
            if (page % 10 == 0 && estimate > 0)
                emit reportProgress(kLoadingImages, int(std::min<qint64>(99, qint64(page) * 100 / estimate)));
        } while (TiffPages::readNextPage(tif, &broken));
        TIFFClose(tif);
        if (broken)
            skipped.append(TiffPages::pagesAfterBreak(page));
    } else {
        // Nothing read is no stack: the user hears why the analyzer stays empty.
        skipped.append(QStringLiteral("The file cannot be opened as a TIFF file."));
    }
    setCanceled(false);
    setBusy(false);
    if (!skipped.isEmpty()) {
        qWarning().noquote() << "Pages of" << path << "not read:" << skipped.join(QStringLiteral("; "));
        emit pagesSkipped(path, skipped);
    }
    emit finishedLoading(frames);
}

// Takes ownership of the handle and closes the one held before, so at most one stack is kept open.
// A negative handle is accepted and means that no stack is open.
void ImageProcessor::keepGroup(hid_t group)
{
    if (keptGroup >= 0)
        H5Gclose(keptGroup);
    keptGroup = group;
}

// Counts the links in the kept group, one for each frame. Without a group, or when the query
// fails, the result is 0, and every index is then out of range for frameAt.
int ImageProcessor::virtualFrameCount() const
{
    H5G_info_t info;
    if (keptGroup < 0 || H5Gget_info(keptGroup, &info) < 0)
        return 0;
    return int(std::min<hsize_t>(info.nlinks, hsize_t(std::numeric_limits<int>::max())));
}

// An index outside the kept stack gives an empty Image rather than an error, so callers that need
// pixels have to test for them.
Image ImageProcessor::frameAt(int index)
{
    ensureFrameManager();
    if (index < 0 || index >= virtualFrameCount())
        return Image();
    return frameManager->readImage(keptGroup, index);
}

// Last step of both virtual loaders: sends the first frame for display together with the frame
// count. keepGroup must have run before, because the count and the frame are both read from the
// kept group.
void ImageProcessor::finishVirtualOpening(const QString& path)
{
    const int count = virtualFrameCount();
    // An empty tab would look like an empty recording: the tab shows why it has no frames.
    if (count == 0) {
        // Tells a group that could not be opened apart from one that opened but holds no frames.
        const QString why = keptGroup < 0 ? ImageStackReader::missingImagesText() : ImageStackReader::emptyImagesText();
        qWarning().noquote() << "Frames of" << path << "not read:" << why;
        emit pagesSkipped(path, {why});
    }
    // The list holds one element in either case: for an empty stack frameAt(0) returns an empty
    // Image, and only the count of 0 tells the receiver that it is no frame.
    QList<Image> first;
    first.append(frameAt(0));
    emit reportProgress(kLoadingDone, 100);
    // The file stays open through the kept group.
    frameManager->closeFile();
    emit finishedVirtualLoading(first, count);
}

void ImageProcessor::loadImagesAsVirtual(QString path)
{
    if (!isDataFile(path))
        return;
    ensureFrameManager();
    if (!frameManager->openDataFile(path, nsHDF5::Microscope))
        return;
    emit reportProgress(kLoadingVirtual, -1);
    {
        // The error guard lasts for this block only. A missing group is an expected case here:
        // keptGroup turns negative and finishVirtualOpening reports it.
        hdf5errors::QuietErrors quiet;
        keepGroup(frameManager->openGroup(kImagesGroup));
    }
    finishVirtualOpening(path);
}

// Opens one colour of a two-colour file. The kept group is the colour's subgroup, so frameAt and
// the trace jobs then work as they do for a single-colour stack.
void ImageProcessor::loadMultiImages(QString path, bool isFirst)
{
    if (isBusy() || !isDataFile(path))
        return;
    ensureFrameManager();
    if (!frameManager->openDataFile(path, nsHDF5::TwoColorMicroscope))
        return;
    emit reportProgress(kLoadingVirtual, -1);
    const hid_t images = frameManager->openGroup(kImagesGroup);
    QStringList names = frameManager->getGroupNames(images);
    // Sorting makes the choice independent of the order in which the names are listed. The first
    // name is one colour and the last the other; with a single subgroup both requests open the
    // same one.
    std::sort(names.begin(), names.end());
    hid_t colour = -1;
    if (!names.isEmpty())
        colour = frameManager->openSubGroup(isFirst ? names.first() : names.last(), images);
    // The colour's subgroup has its own handle, so the parent group can be closed without
    // affecting it.
    if (images >= 0)
        H5Gclose(images);
    // With no subgroup this passes -1, which also lets go of the stack opened before, so its
    // frames cannot appear under the new path.
    keepGroup(colour);
    finishVirtualOpening(path);
}

void ImageProcessor::accessFrameAtIndex(int index)
{
    if (index < 0 || index >= virtualFrameCount())
        return;
    emit finishedImageVirtualLoading(frameAt(index));
}

// A negative total stands for the number of frames in the kept stack. For example 3 of 12 frames
// reports 25.
void ImageProcessor::sendCurrentProgress(int numberOfImagesProcessed, int numberOfImagesToProcess)
{
    int total = numberOfImagesToProcess;
    if (total < 0 && frameManager)
        total = virtualFrameCount();
    // Guards the division below.
    if (total == 0)
        return;
    // Multiplied in 64 bits, as a count above about 21 million times 100 would overflow an int.
    emit reportProgress(kSavingImages, int(qint64(numberOfImagesProcessed) * 100 / total));
}

// ---------------------------------------------------------------------------------------
// Saving

bool ImageProcessor::writeTiffStack(FrameSource& frames, const QString& filename)
{
    // Shared by both TIFF savers. Returns true only when the loop reached the end; after a cancel
    // or a failed page the file is closed with the pages written so far and stays on disk.
    reportStarted(kSavingImages);
    const int count = frames.count();
    quint64 bytes = 0;
    if (count > 0) {
        // The reference is used only until the next frame() call, which may overwrite it.
        const Image& first = frames.frame(0);
        // Expected size of all pixel data, judged by the first frame: 1000 frames of 512 x 512
        // pixels at 2 bytes give 524288000.
        bytes = quint64(first.getMat().total()) * first.getMat().elemSize() * quint64(count);
    }
    TIFF* tif = TiffPages::openForWriting(filename, bytes);
    if (!tif) {
        reportFinished(kSavingImages);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (isCanceled()) {
            reportCanceled();
            TIFFClose(tif);
            return false;
        }
        // A frame without pixels is logged and passed over, while a page that fails to write ends
        // the job.
        const Image& frame = frames.frame(i);
        QString reason;
        if (frame.getMat().empty()) {
            qWarning().noquote() << "Frame" << i + 1 << "of" << filename << "left out: it has no pixels";
        } else if (!TiffPages::writePage(tif, frame, i, count, &reason)) {
            qWarning().noquote() << "Saving" << filename << "stopped at frame" << i + 1 << ":" << reason;
            TIFFClose(tif);
            reportFinished(kSavingImages);
            return false;
        }
        emit reportProgress(kSavingImages, int(qint64(i) * 100 / count));
    }
    TIFFClose(tif);
    reportFinished(kSavingImages);
    emit reportProgress(pluginTexts::done, 100);
    return true;
}

void ImageProcessor::saveImages(QList<Image> imageList, QString filename)
{
    if (isDataFile(filename)) {
        HDF5MicroscopeManager manager;
        const bool ok = manager.createFile(filename) && manager.saveImages(imageList);
        // Closed before the result is looked at, so both outcomes release the file.
        manager.closeFile();
        if (!ok) {
            qWarning().noquote() << "The frames could not be saved to" << filename;
            reportFinished(kSavingImages);
            return;
        }
        reportFinished(kSavingDone);
        emit reportProgress(pluginTexts::done, 100);
        return;
    }
    // Only 16-bit grey frames make pages; the others are left out before numbering.
    QList<Image> pages;
    for (const Image& frame : qAsConst(imageList)) {
        const cv::Mat mat = frame.getMat();
        if (!mat.empty() && mat.type() == CV_16UC1) {
            // Appended empty and then assigned for the same reason as in loadTiffImages: the
            // pixels are shared, not copied.
            pages.append(Image());
            pages.last() = frame;
        } else {
            qWarning().noquote() << "A frame that is not a 16-bit grey image was left out of" << filename;
        }
    }
    if (pages.isEmpty() || isBusy())
        return;
    MemoryFrames frames(pages);
    writeTiffStack(frames, filename);
}

// Copies the kept stack to a new file frame by frame, so a recording larger than memory can be
// saved. The target has its own manager because the worker's manager is needed to read the source.
void ImageProcessor::saveImagesVirtuallyLoaded(QString filename)
{
    const int count = virtualFrameCount();
    if (isDataFile(filename)) {
        HDF5MicroscopeManager manager;
        if (!manager.createFile(filename)) {
            reportFinished(kSavingImages);
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (isCanceled()) {
                reportCanceled();
                manager.closeFile();
                return;
            }
            // An unreadable frame is logged and left out, so the new file can hold fewer frames
            // than the source.
            const Image frame = frameAt(i);
            if (frame.getMat().empty())
                qWarning().noquote() << "Frame" << i + 1 << "could not be read and was left out of" << filename;
            else if (!manager.saveImages({frame})) {
                qWarning().noquote() << "Saving" << filename << "stopped at frame" << i + 1;
                manager.closeFile();
                reportFinished(kSavingImages);
                return;
            }
            emit reportProgress(kSaving, int(qint64(i) * 100 / count));
        }
        manager.closeFile();
        reportFinished(kSavingDone);
        emit reportProgress(pluginTexts::done, 100);
        return;
    }
    if (isBusy())
        return;
    KeptFrames frames(*this, count);
    writeTiffStack(frames, filename);
}

// ---------------------------------------------------------------------------------------
// Traces

RoiItem* ImageProcessor::traceOf(const Contour& roi, int idx, FrameSource& source, bool single, bool virtualRun)
{
    if (single)
        reportStarted(kInitializing);
    auto* item = new RoiItem;
    item->setIndex(idx);
    item->setContour(roi);
    // The message counts cells from 1 while the index counts from 0: index 0 is shown as "Cell 1".
    const QString text = (virtualRun ? kCellTextVirtual : kCellText).arg(idx + 1);
    emit reportProgress(text, virtualRun ? 0 : -1);

    // Built once for the region and reused for every frame.
    RoiTrace outline(roi);
    const int n = source.count();
    QVector<double> xs;
    QVector<double> means;
    xs.reserve(n);
    means.reserve(n);
    bool everyFrameTimed = true;
    for (int i = 0; i < n; ++i) {
        if (isCanceled()) {
            // In a batch the flags stay as they are, because createRoiItems must still see the
            // cancel and end the whole job.
            delete item;
            if (single)
                endCanceledTraceJob(false);
            return nullptr;
        }
        const Image& frame = source.frame(i);
        means.append(outline.meanOf(frame.getMat()));
        xs.append(xValueOf(frame, i, everyFrameTimed));
        // A stack in memory reports after each frame, a virtual one after every tenth.
        if (!virtualRun)
            emit reportProgress(text, int(qint64(i) * 100 / n));
        else if (i % 10 == 0)
            emit reportProgress(text, int(qint64(i) * 100 / n));
    }
    // Must follow the loop, since one late frame without a time turns the whole axis into frame
    // numbers.
    item->setTimeValid(settleTimeAxis(xs, everyFrameTimed));
    item->setData(xs, means);
    if (single) {
        // Cleared before the item is sent, so a receiver that reacts at once finds the worker
        // idle.
        setBusy(false);
        emit reportProgress(text, 100);
        if (!handOver(item))
            return nullptr;
    }
    return item;
}

// Passes ownership to the receiver of the signal. On false the item has already been deleted, so
// the caller must not touch it.
bool ImageProcessor::handOver(RoiItem* item)
{
    // Held while sending: once closeHandOver has returned, nothing is on its way any more
    // that the receiver has not taken.
    std::lock_guard<std::recursive_mutex> lock(mHandOverMutex);
    if (mHandOverClosed) {
        delete item;
        return false;
    }
    emit sendRoiItem(item);
    return true;
}

bool ImageProcessor::handOver(const RoiList& items)
{
    std::lock_guard<std::recursive_mutex> lock(mHandOverMutex);
    if (mHandOverClosed) {
        qDeleteAll(items);
        return false;
    }
    emit sendRoiItems(items);
    return true;
}

// Waits for a hand-over in progress, then makes every later one delete its items instead of
// sending them. The receiver calls it before it stops taking items, so that none are left without
// an owner.
void ImageProcessor::closeHandOver()
{
    std::lock_guard<std::recursive_mutex> lock(mHandOverMutex);
    mHandOverClosed = true;
}

// Returns the worker to idle after a canceled trace job. Clearing the cancel flag matters as much
// as clearing the busy flag: left set, it would end the next trace job before its first frame.
void ImageProcessor::endCanceledTraceJob(bool batch)
{
    if (batch)
        emit reportProgress(kCanceling, 100);
    setBusy(false);
    setCanceled(false);
}

// The list is taken by value, so the frames stay alive for the whole run even if the caller
// changes its own list meanwhile.
RoiItem* ImageProcessor::createSingleRoiItem(Contour roi, int idx, QList<Image> imageList)
{
    MemoryFrames frames(imageList);
    return traceOf(roi, idx, frames, singleRoiMode.load(), false);
}

// The chosen mode is stored, so it also applies to later calls of the overload without the flag.
RoiItem* ImageProcessor::createSingleRoiItem(Contour roi, int idx, QList<Image> imageList, bool single)
{
    singleRoiMode.store(single);
    return createSingleRoiItem(roi, idx, imageList);
}

// The path argument is not used: the frames come from whichever stack is kept open, so that stack
// must be opened first.
RoiItem* ImageProcessor::createSingleRoiItemVirtual(Contour roi, int idx, int length, QString)
{
    KeptFrames frames(*this, length);
    return traceOf(roi, idx, frames, singleRoiMode.load(), true);
}

RoiItem* ImageProcessor::createSingleRoiItemVirtual(Contour roi, int idx, int length, QString filepath, bool single)
{
    singleRoiMode.store(single);
    return createSingleRoiItemVirtual(roi, idx, length, filepath);
}

// Traces the regions one after another and sends them together or not at all; a cancel deletes the
// items already made. Each item gets its position in the list as its index.
void ImageProcessor::createRoiItems(QVector<Contour> roiList, QList<Image> imageList)
{
    singleRoiMode.store(false);
    // A cancel set while the job was still waiting is left standing, and the checks below then end
    // the job before any frame is read.
    if (!isCanceled())
        reportStarted(kInitializing);
    MemoryFrames frames(imageList);
    RoiList items;
    for (int i = 0; i < roiList.size(); ++i) {
        RoiItem* item = isCanceled() ? nullptr : traceOf(roiList.at(i), i, frames, false, false);
        if (!item) {
            qDeleteAll(items);
            endCanceledTraceJob(true);
            return;
        }
        items.append(item);
    }
    // Catches a cancel that came after the last frame was averaged, and one set for an empty list,
    // where the loop does not run.
    if (isCanceled()) {
        qDeleteAll(items);
        endCanceledTraceJob(true);
        return;
    }
    setBusy(false);
    emit reportProgress(pluginTexts::done, 100);
    handOver(items);
}

// Same result as createRoiItems for the kept stack, but with the loops swapped: frames outside,
// regions inside. For 5 regions and 10000 frames that means 10000 reads instead of 50000.
void ImageProcessor::createRoiItemsVirtual(QVector<Contour> roiList, int length, QString)
{
    singleRoiMode.store(false);
    if (!isCanceled())
        reportStarted(kInitializing);
    emit reportProgress(kInitializing, 0);

    // Each frame is read from the file once for all regions, not once per region: a stack
    // that does not fit in memory is read once per request instead of once per region.
    const int count = roiList.size();
    // Without regions no frame is read, and an empty list is sent.
    const int n = count > 0 ? std::max(0, length) : 0;
    std::vector<RoiTrace> outlines;
    outlines.reserve(size_t(count));
    for (const Contour& roi : qAsConst(roiList))
        outlines.emplace_back(roi);
    QVector<QVector<double>> means(count);
    // One mean list per region; each frame adds one value to every list, so all of them stay as
    // long as the axis xs.
    for (QVector<double>& m : means)
        m.reserve(n);
    QVector<double> xs;
    xs.reserve(n);
    bool everyFrameTimed = true;
    // One pass covers all regions, so the message names the range: "1" for one region, "1-5" for
    // five.
    const QString text =
        kCellTextVirtual.arg(count == 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(count));
    for (int i = 0; i < n; ++i) {
        if (isCanceled()) {
            endCanceledTraceJob(true);
            return;
        }
        const Image frame = frameAt(i);
        const cv::Mat pixels = frame.getMat();
        for (int r = 0; r < count; ++r)
            means[r].append(outlines[size_t(r)].meanOf(pixels));
        xs.append(xValueOf(frame, i, everyFrameTimed));
        if (i % 10 == 0)
            emit reportProgress(text, int(qint64(i) * 100 / n));
    }
    if (isCanceled()) {
        endCanceledTraceJob(true);
        return;
    }
    // All regions share one axis, so it is settled once and every item gets the same times and the
    // same validity.
    const bool timeValid = settleTimeAxis(xs, everyFrameTimed);
    // The items are created only after the last cancel check, so the cancel paths above have
    // nothing to delete.
    RoiList items;
    for (int r = 0; r < count; ++r) {
        auto* item = new RoiItem;
        item->setIndex(r);
        item->setContour(roiList.at(r));
        item->setTimeValid(timeValid);
        item->setData(xs, means.at(r));
        items.append(item);
    }
    setBusy(false);
    emit reportProgress(pluginTexts::done, 100);
    handOver(items);
}

// ---------------------------------------------------------------------------------------
// CSV writers

void ImageProcessor::exportTraces(RoiList roiList, QString filename)
{
    if (isBusy())
        return;
    reportStarted(kExportingTraces);
    const RoiItem* first = roiList.isEmpty() ? nullptr : roiList.first();
    const QVector<double> xs = vectorOf(first, 0);
    const int s = xs.size();
    QVector<QVector<double>> means;
    means.reserve(roiList.size());
    for (const RoiItem* item : qAsConst(roiList))
        means.append(vectorOf(item, 1));

    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        reportFinished(kExportingTraces);
        return;
    }
    // Row 0 holds the headers, row 1 the bounding rectangles and row r the sample r - 2, which
    // gives s + 2 rows for s samples.
    for (int r = 0; r <= s + 1; ++r) {
        if (isCanceled()) {
            reportCanceled();
            file.close();
            return;
        }
        QStringList fields;
        fields.reserve(roiList.size() + 1);
        if (r == 0) {
            fields.append(headerOf(first));
            for (const RoiItem* item : qAsConst(roiList))
                fields.append(kRoiHeader.arg(item ? item->index() : 0));
        } else if (r == 1) {
            fields.append(kBoundingRectHeader);
            for (const RoiItem* item : qAsConst(roiList)) {
                const QRect box = item ? item->contour().boundingRect() : QRect();
                // Joined with semicolons so that the four numbers stay within one comma-separated
                // field.
                fields.append(QStringLiteral("%1;%2;%3;%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()));
            }
        } else {
            const int j = r - 2;
            fields.append(csvTime::text(xs.at(j)));
            // Each region at its own length: a shorter trace leaves its field empty.
            for (const QVector<double>& values : qAsConst(means))
                fields.append(j < values.size() ? numberText(values.at(j)) : QString());
        }
        if (r % 10 == 0 && s > 0)
            emit reportProgress(kExportingTraces, int(qint64(r) * 100 / s));
        // A failed write ends the export but leaves the rows already written in the file.
        if (!CsvLines::writeLine(file, fields)) {
            qWarning().noquote() << "Writing" << filename << "failed:" << file.errorString();
            file.close();
            reportFinished(kExportingTraces);
            return;
        }
    }
    file.close();
    reportFinished(kExportingTraces);
    emit reportProgress(pluginTexts::done, 100);
}

// Writes a table of 0 and 1 with one row per time of the first region and one column per region. A
// mark appears only if its time matches a row's time to eight significant digits; marks that match
// none are not written.
void ImageProcessor::saveSpikes(RoiList roiList, QList<QPointF*> spikes, QString filename)
{
    // The points are the worker's from here on.
    QSet<QPair<int, QString>> marks;
    for (const QPointF* spike : qAsConst(spikes)) {
        // Accepts whole, non-negative region indexes that fit an int. The range is tested before
        // the conversion because converting a double outside the int range is undefined in C++; a
        // NaN fails the first comparison. Duplicate marks merge in the set.
        if (spike && spike->x() >= 0 && spike->x() <= std::numeric_limits<int>::max() && spike->x() == int(spike->x()))
            marks.insert(qMakePair(int(spike->x()), spikeKeyText(spike->y())));
    }
    // Freed before the busy check, so the points do not leak when the request is turned away.
    qDeleteAll(spikes);
    spikes.clear();
    if (isBusy())
        return;
    reportStarted(kSavingSpikes);
    const RoiItem* first = roiList.isEmpty() ? nullptr : roiList.first();
    const QVector<double> xs = vectorOf(first, 0);
    const int s = xs.size();
    const int n = roiList.size();

    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        reportFinished(kSavingSpikes);
        return;
    }
    for (int r = 0; r <= s; ++r) {
        if (isCanceled()) {
            reportCanceled();
            file.close();
            return;
        }
        QStringList fields;
        fields.reserve(n + 1);
        if (r == 0) {
            fields.append(headerOf(first));
            for (int k = 0; k < n; ++k)
                fields.append(kSpikeHeader.arg(k));
        } else {
            // Row 0 is the header, so row r holds sample r - 1.
            const double x = xs.at(r - 1);
            fields.append(csvTime::text(x));
            const QString key = spikeKeyText(x);
            // Column k stands for the region at position k, the same number a mark carries as x.
            // loadSpikes reverses this: region 2 is written to field 3 and read back as 3 - 1.
            for (int k = 0; k < n; ++k)
                fields.append(marks.contains(qMakePair(k, key)) ? QStringLiteral("1") : QStringLiteral("0"));
        }
        if (r % 10 == 0 && s > 0)
            emit reportProgress(kSavingSpikesStep, int(qint64(r) * 100 / s));
        if (!CsvLines::writeLine(file, fields)) {
            qWarning().noquote() << "Writing" << filename << "failed:" << file.errorString();
            file.close();
            reportFinished(kSavingSpikes);
            return;
        }
    }
    file.close();
    reportFinished(kSavingSpikes);
    emit reportProgress(pluginTexts::done, 100);
}

// Writes one row per region: its index, then every outline point as "(x;y)". The semicolon keeps a
// point within one comma-separated field. It sets the flags directly and so sends no progress
// messages.
void ImageProcessor::saveRois(RoiList roiList, QString filename)
{
    if (isBusy())
        return;
    setCanceled(false);
    setBusy(true);
    // Every exit has to run this, or later jobs would find the worker busy and be dropped.
    const auto idle = [this] {
        setBusy(false);
        setCanceled(false);
    };
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        idle();
        return;
    }
    for (int r = 0; r <= roiList.size(); ++r) {
        if (isCanceled()) {
            idle();
            file.close();
            return;
        }
        QStringList fields;
        if (r == 0) {
            fields << kRoiIndexHeader << kRoiCoordinatesHeader;
        } else {
            const RoiItem* item = roiList.at(r - 1);
            fields.append(QString::number(item ? item->index() : 0));
            if (item) {
                for (const QPoint& p : item->contour().getPoints())
                    fields.append(QStringLiteral("(%1;%2)").arg(p.x()).arg(p.y()));
            }
        }
        if (!CsvLines::writeLine(file, fields)) {
            qWarning().noquote() << "Writing" << filename << "failed:" << file.errorString();
            // Leaves the loop instead of returning, so the file is closed and the flags are
            // cleared below.
            break;
        }
    }
    file.close();
    idle();
}

// ---------------------------------------------------------------------------------------
// CSV readers

void ImageProcessor::loadCsvFile(QString filename)
{
    if (isBusy())
        return;
    reportStarted(kLoading);
    QString firstLine;
    {
        QFile file(filename);
        if (!file.open(QIODevice::ReadOnly)) {
            reportFinished(kLoading);
            return;
        }
        CsvLines::readLine(file, firstLine);
    }
    // Must come before the dispatch: loadRois and loadSpikes both return at once while the worker
    // is busy.
    setBusy(false);
    if (firstLine.contains(kRoiIndexHeader))
        loadRois(filename);
    else if (firstLine.contains(QLatin1String("Spikes")))
        loadSpikes(filename);
    else {
        // A damaged header: said, never an empty load without a word.
        HDF5Manager::showReadError(filename, QStringLiteral("line 1 is not the header \"%1,%2\" of a region file, "
                                                            "nor that of a spike file")
                                                 .arg(kRoiIndexHeader, kRoiCoordinatesHeader));
        // An empty result still goes out, so the receiver learns that the load has ended.
        emit finishedProcessing(QVector<Contour>());
    }
}

// Accepts a file completely or not at all. Every outcome after the busy check emits
// finishedProcessing, with an empty list when the file was refused.
void ImageProcessor::loadRois(const QString& filename)
{
    if (isBusy())
        return;
    reportStarted(kLoadingRois);
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly)) {
        reportFinished(kLoadingRois);
        HDF5Manager::showReadError(filename, file.errorString());
        emit finishedProcessing(QVector<Contour>());
        return;
    }
    // The photometry tab's reader of the same format: a damaged line refuses the file, named.
    QString refusal;
    QVector<Contour> contours;
    // Checked before readAll, which would otherwise load a file of any size into memory. The limit
    // is 64 MiB, or 67108864 bytes.
    if (file.size() > kMaxRoiFileBytes) {
        refusal = QStringLiteral("the file holds %1 bytes, more than a region file of %2 bytes")
                      .arg(file.size())
                      .arg(kMaxRoiFileBytes);
    } else {
        const roiFile::ReadResult read = roiFile::read(file.readAll());
        refusal = read.ok ? QString() : read.error;
        // The file's sets are joined into one list in their order; the division into sets is not
        // kept.
        for (const QVector<Contour>& set : read.sets)
            contours += set;
    }
    file.close();
    reportFinished(kLoadingRois);
    if (!refusal.isEmpty()) {
        HDF5Manager::showReadError(filename, refusal);
        // Drops the contours read before the damaged line, so a refused file adds no regions.
        contours.clear();
    }
    emit finishedProcessing(contours);
}

// Turns every field equal to 1 into a point with x = region index and y = time. The receiver of
// finishedLoadingSpikes owns the points; a canceled load sends nothing and deletes them here.
void ImageProcessor::loadSpikes(const QString& filename)
{
    if (isBusy())
        return;
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QList<QPointF*> spikes;
    QString line;
    if (!CsvLines::readLine(file, line)) {
        emit finishedLoadingSpikes(spikes);
        return;
    }
    // One header line ("Time(s)" or "Frame Index", as saveSpikes writes it); a file with
    // another first field has a second header line (a trace file's bounding rectangles).
    const QString firstField = line.simplified().split(QLatin1Char(',')).first();
    if (!firstField.contains(QLatin1String("Time")) && !firstField.contains(kFrameIndexHeader))
        CsvLines::readLine(file, line);
    while (CsvLines::readLine(file, line)) {
        if (isCanceled()) {
            reportCanceled();
            qDeleteAll(spikes);
            return;
        }
        // Splitting an empty line still gives one empty field, so first() is valid; such a line
        // has no region fields and adds no spike.
        const QStringList fields = line.simplified().split(QLatin1Char(','));
        const double t = fields.first().toDouble();
        // Rows with a negative time are passed over.
        if (t < 0)
            continue;
        for (int k = 1; k < fields.size(); ++k) {
            const QString& field = fields.at(k);
            // Compared as a number, so "1" and "1.0" both count as a spike, while 0, empty fields
            // and text do not.
            if (!field.isEmpty() && field.toDouble() == 1.0)
                spikes.append(new QPointF(k - 1, t));
        }
    }
    file.close();
    emit finishedLoadingSpikes(spikes);
}
