/*
 * Writes a photometry recording chunk by chunk: frames of the first three video tabs go to TIFF
 * stacks, region values, inputs and events to a CSV table. saveDataChunk() opens a recording at
 * its first chunk, fixes the time origins, then runs videoPart() and dataPart(); the last chunk
 * also triggers the reports and endRecording(). The state of the run lives in `recording`, which
 * the handlers connected to the two savers change as well. The mutex guards the saving settings,
 * the names and the count of finished recordings. Separate methods save and load region files and
 * configuration files.
 */
#include "cmosryz/CmosRyzSavingManager.h"

#include "cmosryz/CmosRyzConfigurationRecord.h"
#include "image/RoiFile.h"
#include "cmosryz/CmosRyzSavingBacklog.h"
#include "common/Constants.h"
#include "common/CsvTime.h"
#include "common/Prompt.h"
#include "datafile/AsyncSaver.h"
#include "datafile/HDF5Manager.h"
#include "datafile/Hdf5Errors.h"
#include "image/Image.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTextDocument>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcCmosSaving, "orvex.cmosryz.saving")

namespace
{
constexpr double bytesPerMegabyte = 1048576.0;
const QString consoleType = QStringLiteral("CMOS");
const QString csvSuffix = QStringLiteral(".csv");
// The first three video tabs are recorded as stacks.
constexpr int stackedTabs = 3;

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A nonzero return tells libtiff that the message is dealt with, so it does not go on to the
// process-wide handler.
int ignoreTiffMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// The pages a reader finds in a stack (0 when it is not a TIFF file at all).
int readablePages(const QString& path)
{
    // The handlers are set for this one open and not for the whole process, so other TIFF work
    // keeps its own messages.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &ignoreTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &ignoreTiffMessage, nullptr);
    TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return 0;
    // Counting follows the chain of page directories in the file, so the result is what can be
    // reached on disk and not what was handed to the writer.
    const int pages = int(TIFFNumberOfDirectories(tif));
    TIFFClose(tif);
    return pages;
}
} // namespace

CmosRyzSavingManager::CmosRyzSavingManager(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<QSharedPointer<CmosRyzSavingObject>>("QSharedPointer<CmosRyzSavingObject>");
    // Queued signals look a type up by its spelled name, so the nested vector is registered both
    // with ">>" and with "> >".
    qRegisterMetaType<QVector<QVector<Contour>>>("QVector<QVector<Contour>>");
    qRegisterMetaType<QVector<QVector<Contour>>>("QVector<QVector<Contour> >");
    DataAsyncSaver::registerMetaTypes();
    AsyncSaver::registerMetaTypes();
}

CmosRyzSavingManager::~CmosRyzSavingManager()
{
    // A recording still open is finished with what reached the files.
    finishRecording();
    // The savers are deleted after finishRecording(), which may still hand the waiting rows to
    // dataSaver. Both pointers may be null here when no chunk ever came.
    delete stackSaver;
    delete dataSaver;
}

// A running recording keeps the copy it began with; new settings count from the next
// takeSettings().
void CmosRyzSavingManager::setSavingProperties(QSharedPointer<SavingProperties> properties)
{
    // Our own copy: the saving menu goes on editing its record on the GUI thread.
    std::lock_guard<std::mutex> lock(mutex);
    savingProperties = SavingProperties::copyOf(properties);
}

void CmosRyzSavingManager::setVideoNames(const QStringList& names)
{
    std::lock_guard<std::mutex> lock(mutex);
    videoNames = names;
    createHeaders = true;
}

QStringList CmosRyzSavingManager::getVideoNames() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return videoNames;
}

int CmosRyzSavingManager::finishedRecordings() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
}

QString CmosRyzSavingManager::doneText(const QStringList& files, double megabytes)
{
    QStringList shown;
    for (const QString& file : files)
        shown << nativePath(file);
    return savingConstants::savingDoneStatus.arg(shown.join(QStringLiteral(", ")), QString::number(megabytes, 'f', 2));
}

void CmosRyzSavingManager::initializeAsynSaver()
{
    // A second pass would replace the savers and connect their signals again, so each call after
    // the first one returns here.
    if (stackSaver)
        return;
    stackSaver = new AsyncSaver();
    dataSaver = new DataAsyncSaver();
    // Direct, on this thread: the report leaves with the chunk that finished the file, also when
    // the thread ends right after (the tab closes). The video part reports before the data part
    // finishes its file, so its report comes first.
    // The data saver leaves its text's placeholders to the receiver; the manager's report
    // carries a finished text, as the video part's does.
    connect(dataSaver, &DataAsyncSaver::saveDone, this,
            [this](const QString&, double fileSize, const QString& newName, bool shouldUpdateFileIdx) {
                emit saveDone(doneText({newName}, fileSize), fileSize, newName, shouldUpdateFileIdx);
            });
    connect(dataSaver, &DataAsyncSaver::warnFileExist, this, &CmosRyzSavingManager::warnFileExist);
    connect(stackSaver, &AsyncSaver::warnFileExist, this, &CmosRyzSavingManager::warnFileExist);
    connect(dataSaver, &DataAsyncSaver::statusChanged, this, [this](const QString& message, int) {
        // Progress is not news; failures, pauses and free names are.
        if (!message.startsWith(QStringLiteral("Currently saving")))
            reportError(message);
    });
    // savingTab is set only around saveStack(), so a failure signalled during that call is charged
    // to the tab being written. From then on videoPart() hands that tab's frames to the stack no
    // more.
    connect(stackSaver, &AsyncSaver::saveFailed, this, [this](QString message) {
        if (savingTab >= 0)
            recording.failedStacks.insert(savingTab);
        reportError(message);
    });
    // videoPart() enters the name it expects before the write. When the writer had to take another
    // one, the entry is replaced, so that reportVideo() looks at the file that really holds the
    // frames.
    connect(stackSaver, &AsyncSaver::savedUnderFreeName, this, [this](QString requested, QString actual) {
        if (savingTab >= 0)
            recording.stackFiles.insert(savingTab, actual);
        reportError(tr("%1 already exists: the video is saved as %2").arg(nativePath(requested), nativePath(actual)));
    });
}

// The names go into the headers at the first table chunk of a recording; a later change does not
// alter that recording's columns.
void CmosRyzSavingManager::setRoiNames(QStringList names)
{
    std::lock_guard<std::mutex> lock(mutex);
    roiNames = names;
}

// The argument is the opposite of the stored flag: true marks the start of a recording and clears
// lastSave, false makes the next chunk the last one.
void CmosRyzSavingManager::setLastSave(bool toggle)
{
    if (toggle) {
        // A recording starts: one left open (no last chunk came) is finished first, and the new
        // one takes the settings as they are now.
        if (recording.active)
            endRecording();
        // This has to follow endRecording(), which clears settingsTaken; the other way round the
        // new recording would take its settings again at its first chunk.
        takeSettings();
    }
    lastSave = !toggle;
}

void CmosRyzSavingManager::setIsCreateHeaders(bool isCreateHeaders)
{
    createHeaders = isCreateHeaders;
}

// Copies the settings and video names under the lock, so that changes made between the start and
// the first chunk do not reach the recording.
void CmosRyzSavingManager::takeSettings()
{
    std::lock_guard<std::mutex> lock(mutex);
    pendingProperties = SavingProperties::copyOf(savingProperties);
    pendingVideoNames = videoNames;
    settingsTaken = true;
}

void CmosRyzSavingManager::beginRecording()
{
    if (!stackSaver)
        initializeAsynSaver();
    // Without a start through setLastSave(true), the settings are taken as they are at the first
    // chunk.
    if (!settingsTaken)
        takeSettings();
    // The fresh object drops the origins, layout, held rows, stack names and reported messages of
    // the recording before.
    recording = Recording();
    recording.active = true;
    recording.properties = pendingProperties;
    recording.videoNames = pendingVideoNames;
    const SavingProperties& p = *recording.properties;
    recording.flags.roiData = p.saveRoiData;
    recording.flags.io = p.saveDriverIoA;
    recording.flags.events = p.saveEvents;
    recording.video = p.saveVideo;
    // Events alone make no table: with region values and inputs both off, dataPart() is not
    // called, whatever saveEvents says.
    recording.data = cmosRecording::writesTable(p);
    // New stacks: a recording never appends to the stacks of an earlier one.
    stackSaver->initialize();
    stackSaver->setDemo(demoDevice);
    dataSaver->resetForNewAcquisition();
}

void CmosRyzSavingManager::saveDataChunk(QSharedPointer<CmosRyzSavingObject> saverObject)
{
    if (!saverObject)
        return;
    if (!recording.active)
        beginRecording();
    // Read once, so that the report, the table and the closing of this chunk agree on whether it
    // is the last.
    const bool last = lastSave;
    // The origins come before both parts, because the page times of the stacks and the times of
    // the table are counted from them.
    takeOrigins(*saverObject);
    if (recording.video)
        videoPart(*saverObject);
    if (last)
        reportVideo(saverObject->getTempFilename());
    if (recording.data)
        dataPart(*saverObject, last);
    // Given back after both parts, also when one of them returned early or refused its data;
    // otherwise the chunk would go on counting as waiting and later frames would be dropped for
    // it.
    if (backlog)
        backlog->release(saverObject->getQueuedFrames(), saverObject->getQueuedBytes());
    emit chunkProcessed(saverObject);
    // Closing comes last, since it replaces the `recording` that the parts above read and fill.
    if (last)
        endRecording();
}

// Finds the zero of each clock once, in the first chunk that has a finite time for it, and keeps
// it; a later change would shift new rows against those already written. With a first frame at
// 100.0 and a first input sample at 5.0, a frame at 100.5 and a sample at 5.5 both land at 0.5.
void CmosRyzSavingManager::takeOrigins(const CmosRyzSavingObject& chunk)
{
    if (!recording.cameraOriginKnown) {
        double first = std::numeric_limits<double>::infinity();
        for (const auto& record : chunk.getRecords()) {
            // A time of -1 marks a record without a time stamp; a missing record is treated the
            // same way.
            const double t = record ? record->getTimestamp() : -1.0;
            if (t != -1.0 && std::isfinite(t))
                first = std::min(first, t);
        }
        // Tags are set on the cameras' time axis: without a frame yet, the first tag is the zero.
        for (const CmosRyzTagRecord& tag : chunk.getTags())
            if (std::isfinite(tag.time) && !std::isfinite(first))
                first = tag.time;
        // With no finite time in the chunk, the origin stays at 0 and the next chunk is searched
        // again.
        if (std::isfinite(first)) {
            recording.origins.camera = first;
            recording.cameraOriginKnown = true;
        }
    }
    const cv::Mat inputs = chunk.getInputSamples();
    // at<double>() does not convert, so any other matrix type would be read as wrong numbers.
    // Column 0 holds the sample's time.
    if (!recording.boxOriginKnown && !inputs.empty() && inputs.type() == CV_64FC1 && inputs.cols > 0) {
        double first = std::numeric_limits<double>::infinity();
        for (int r = 0; r < inputs.rows; ++r) {
            const double t = inputs.at<double>(r, 0);
            if (std::isfinite(t))
                first = std::min(first, t);
        }
        if (std::isfinite(first)) {
            recording.origins.box = first;
            recording.boxOriginKnown = true;
        }
    }
}

void CmosRyzSavingManager::videoPart(const CmosRyzSavingObject& chunk)
{
    // A chunk that came with dropped frames adds nothing to any stack; its count is kept for
    // reportVideo(), and the table part still runs.
    if (chunk.getDroppedFrames() > 0) {
        recording.backlogDroppedFrames += chunk.getDroppedFrames();
        return;
    }
    const auto records = chunk.getRecords();
    const QString basePath = chunk.getBasePath();
    // One tab at a time: only one tab's copies of its frames are held at once.
    for (int k = 0; k < stackedTabs; ++k) {
        QVector<QSharedPointer<Image>> list;
        for (const auto& record : records) {
            if (!record || record->getVideoIndex() != k)
                continue;
            const cv::Mat frame = record->getFrame();
            // Only two-dimensional 16-bit single-channel frames go into a stack. Others are
            // counted and mentioned once in the log, at the end of the recording.
            if (frame.empty() || frame.dims != 2 || frame.type() != CV_16UC1) {
                ++recording.skippedFrames;
                continue;
            }
            auto image = QSharedPointer<Image>::create();
            image->setMat(frame);
            // The CSV's time rule: every page keeps its own time, to the microsecond, also after days.
            const double t = record->getTimestamp();
            // A missing time stays "-1"; with an origin of 100, subtracting would turn it into
            // -101, which looks like a time.
            image->setSystemTimestamp(t == -1.0 ? QStringLiteral("-1") : csvTime::text(t - recording.origins.camera));
            image->setSensorId(k);
            image->setExposure(int(record->getExposure()));
            image->setGain(int(record->getGain()));
            list.append(image);
        }
        if (list.isEmpty())
            continue;
        // A stack that failed is not tried again in this recording. Its further frames are
        // counted, so that reportFailedStack() can name the full number.
        if (recording.failedStacks.contains(k)) {
            recording.stackFramesDropped[k] += list.size();
            continue;
        }
        // The missing base name concerns all tabs alike, so the method returns instead of going on
        // to the next tab.
        if (basePath.isEmpty()) {
            reportError(tr("The recording has no file name: its video frames are not saved."));
            return;
        }
        // Appended, not filled in: a "%1" in a folder or name is text.
        const QString requested = basePath + QStringLiteral("_video") + QString::number(k + 1) + QStringLiteral(".tif");
        // Decided before the entry below is made, which would turn the answer to false and have
        // the first block sent as a later one.
        const bool first = !recording.stackFiles.contains(k);
        // The name the writer takes: an earlier recording's file is never this stack's.
        if (first)
            recording.stackFiles.insert(k, QFileInfo(AsyncSaver::freeNameFor(requested)).absoluteFilePath());
        // Counted before the write, so the number covers frames handed over, including those of a
        // block that then fails.
        recording.stackFrames[k] += list.size();
        // Tells the failure and free-name handlers which tab a signal raised inside saveStack()
        // belongs to; -1 afterwards means none.
        savingTab = k;
        stackSaver->saveStack(list, requested,
                              first ? HDF5MicroscopeManager::FirstImages : HDF5MicroscopeManager::MiddleImages);
        savingTab = -1;
    }
}

void CmosRyzSavingManager::dataPart(const CmosRyzSavingObject& chunk, bool last)
{
    // A refusal holds for the rest of the recording, so later chunks do not check or report the
    // file again.
    if (recording.dataRefused)
        return;
    const QString temp = chunk.getTempFilename();
    if (!temp.endsWith(csvSuffix, Qt::CaseInsensitive)) {
        recording.dataRefused = true;
        qCWarning(lcCmosSaving) << "chunk refused: its data file" << temp << "is not a CSV file";
        reportError(tr("The recording's data file \"%1\" is not a CSV file: its table is not written.").arg(nativePath(temp)));
        return;
    }
    // Kept for endRecording(), which has no chunk at hand when it must finish the file itself.
    recording.tempFile = temp;
    const auto records = chunk.getRecords();
    const cv::Mat inputs = chunk.getInputSamples();
    if (!recording.layoutKnown) {
        QStringList names;
        {
            // The lock covers just the copy, so that callers of setRoiNames() do not wait while
            // the table is built.
            std::lock_guard<std::mutex> lock(mutex);
            names = roiNames;
        }
        // The counts of names are passed in so that a first chunk with few values still gets a
        // column for each known region and tab. Two inputs, three regions, two videos and events
        // give 1 + 2 + 3 * 2 + 4 = 13 columns, with region 1 of video 0 in column 1 + 2 + 1 * 2 +
        // 0 = 5.
        recording.layout = cmosRecording::layoutFor(recording.flags, records, inputs, chunk.getChannelTitles(),
                                                    names.size(), recording.videoNames.size());
        recording.headers = cmosRecording::headersFor(recording.flags, recording.layout, chunk.getChannelTitles(), names,
                                                      recording.videoNames);
        recording.layoutKnown = true;
        recording.noRegions = recording.flags.roiData && recording.layout.regionCount == 0;
    }
    createHeaders = false;
    cmosRecording::Dropped dropped;
    cv::Mat table =
        cmosRecording::tableFor(recording.flags, recording.layout, records, inputs, chunk.getTags(), &dropped,
                                recording.origins);
    // The rows that waited go in with this chunk's, in time order, one row an instant.
    if (!recording.heldRows.empty() && recording.heldRows.cols == table.cols) {
        cv::Mat both;
        // vconcat() needs equal widths, which the check above ensures. A held row and a new row of
        // the same time are then merged into one by sortAndMerge().
        cv::vconcat(recording.heldRows, table, both);
        table = cmosRecording::sortAndMerge(both);
    }
    // These rows are now part of `table`; kept here as well, they would be written twice.
    recording.heldRows.release();
    // This chunk's own frames and samples have to be counted before completeUpTo() is asked below,
    // or its rows would wait one chunk longer than needed.
    recording.streamEnds.take(recording.layout, records, inputs, recording.origins);
    // Values without a column go to the log and raise no fileError; the rest of the chunk is
    // written as usual.
    if (dropped.any()) {
        qCWarning(lcCmosSaving).nospace() << "chunk of " << temp << ": values without a column of the recording dropped: "
                                          << dropped.videoIndexOutside << " records of another video tab, "
                                          << dropped.regionValuesOutside << " region values, "
                                          << dropped.inputColumnsOutside << " input columns, " << dropped.eventsOutside
                                          << " events not numbered 1 to 4";
    }
    if (last) {
        // The last table, even an empty one, finishes the file under its final name.
        dataSaver->saveData(table, temp, savingHeaders(), recording.properties);
        dataSaver->resetForNewAcquisition();
        // saveDataChunk() calls endRecording() right after this, and the flag keeps it from
        // finishing the same file a second time.
        recording.dataFinished = true;
        createHeaders = true;
    } else {
        // What lies beyond where every stream has come waits for the next chunk.
        cv::Mat written;
        // With frames up to 10.0 and inputs up to 9.6, rows up to 9.6 are written and later ones
        // held. Had the inputs stopped at 7.0, the limit would be 10.0 - 2.0 = 8.0, so a stream
        // that stands still cannot hold rows back for good.
        cmosRecording::splitAt(table, recording.streamEnds.completeUpTo(), &written, &recording.heldRows);
        // When all rows have to wait there is nothing to hand over, and they stay in heldRows.
        if (written.rows > 0)
            dataSaver->saveDataOverflowed(written, savingHeaders(), temp, consoleType);
    }
}

DataAsyncSaver::savingHeaders CmosRyzSavingManager::savingHeaders() const
{
    DataAsyncSaver::savingHeaders headers;
    headers.labelRow = recording.headers.first;
    headers.nameRow = recording.headers.second;
    headers.sourceRow = recording.headers.source;
    return headers;
}

void CmosRyzSavingManager::finishRecording()
{
    if (recording.active)
        endRecording();
}

// Closes the recording in either case: after a last chunk only the state is left to clear, while a
// recording without one is reported and its table finished here first.
void CmosRyzSavingManager::endRecording()
{
    if (!recording.active)
        return;
    // Does nothing when the last chunk has already reported the video, since videoReported is then
    // set.
    reportVideo(recording.tempFile);
    // An empty tempFile means that no chunk reached the table, so there is no file to finish.
    if (recording.data && !recording.dataFinished && !recording.dataRefused && !recording.tempFile.isEmpty()) {
        // No last chunk came: what was written, and the rows still waiting, are finished as they are.
        dataSaver->saveData(recording.heldRows.empty() ? cv::Mat() : recording.heldRows, recording.tempFile,
                            savingHeaders(), recording.properties);
        dataSaver->resetForNewAcquisition();
    }
    // Cleared only now, because the report and the final table above still read it.
    recording = Recording();
    settingsTaken = false;
    createHeaders = true;
    // The lock is taken after the signals above have gone out. A handler that calls back into the
    // manager, for example getVideoNames(), would otherwise wait for a mutex its own thread holds.
    std::lock_guard<std::mutex> lock(mutex);
    ++finished;
}

void CmosRyzSavingManager::reportVideo(const QString& dataFile)
{
    if (!recording.video || recording.videoReported)
        return;
    // Set before anything is reported, so the later call from endRecording() finds the work done.
    recording.videoReported = true;
    if (recording.skippedFrames > 0)
        qCWarning(lcCmosSaving) << recording.skippedFrames << "frames were not 16-bit single-channel images and are not in the stacks";
    // These frames never reached videoPart()'s loop, so they are in neither stackFrames nor
    // stackFramesDropped and get a message of their own.
    if (recording.backlogDroppedFrames > 0) {
        int handed = 0;
        for (int frames : qAsConst(recording.stackFrames))
            handed += frames;
        reportError(tr("Saving fell behind the cameras: %1 frames were handed to the stacks and %2 frames were "
                       "dropped (their region values and the inputs are in the table).")
                        .arg(handed)
                        .arg(recording.backlogDroppedFrames));
    }
    QStringList files;
    double megabytes = 0;
    for (auto it = recording.stackFiles.constBegin(); it != recording.stackFiles.constEnd(); ++it) {
        if (recording.failedStacks.contains(it.key())) {
            reportFailedStack(it.key(), it.value());
            continue;
        }
        // The entry is made before the write, so a name may stand here for which no file exists.
        if (!QFileInfo(it.value()).isFile())
            continue;
        files << it.value();
        megabytes += double(QFileInfo(it.value()).size()) / bytesPerMegabyte;
    }
    // The CSV file's report advances the file index when there is one.
    const bool csvReports =
        recording.data && !recording.dataRefused && dataFile.endsWith(csvSuffix, Qt::CaseInsensitive);
    // The size is the sum of all stacks, while just the first file is passed as the new name. The
    // last argument is true only when no CSV report is expected, so that the index does not
    // advance twice.
    if (!files.isEmpty())
        emit saveDone(doneText(files, megabytes), megabytes, files.first(), !csvReports);
}

void CmosRyzSavingManager::reportFailedStack(int tab, const QString& file)
{
    // With 40 frames handed over before the stack was given up and 60 dropped after it, the total
    // is 100; if 25 pages can be read back, the message says 25 of 100.
    const int handed = recording.stackFrames.value(tab) + recording.stackFramesDropped.value(tab);
    const QString video = recording.videoNames.value(tab, tr("video %1").arg(tab + 1));
    // The file is opened again to count its pages, because stackFrames tells what was handed over
    // and not what arrived.
    const int pages = QFileInfo(file).isFile() ? readablePages(file) : 0;
    if (pages == 0) {
        // A stack of this recording that holds no frame is not left looking like one.
        if (QFileInfo(file).isFile() && !QFile::remove(file)) {
            reportError(tr("No frame of %1 reached %2, which could not be removed.").arg(video, nativePath(file)));
            return;
        }
        reportError(tr("No frame of %1 was saved: the empty file %2 was removed.").arg(video, nativePath(file)));
        return;
    }
    reportError(tr("Only %1 of the %2 frames of %3 reached %4.").arg(pages).arg(handed).arg(video, nativePath(file)));
}

void CmosRyzSavingManager::reportError(const QString& message)
{
    // Once per recording: a full disk fails every block the same way.
    if (recording.reported.contains(message))
        return;
    // The set belongs to `recording`, so the same message can go out again in the next one. It is
    // filled before the emit, so a handler that leads back here with the same text does not repeat
    // it.
    recording.reported.insert(message);
    qCWarning(lcCmosSaving).noquote() << message;
    emit fileError(message);
}

// ---- Region files

void CmosRyzSavingManager::saveRois(QString filename, QVector<QVector<Contour>> rois)
{
    QStringList names;
    {
        // The names are copied so that the lock is not held during the file work.
        std::lock_guard<std::mutex> lock(mutex);
        names = roiNames;
    }
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed save
    // leaves an existing region file as it was.
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit fileError(tr("The region file %1 cannot be written: %2").arg(nativePath(filename), file.errorString()));
        return;
    }
    // The result of write() need not be checked here, as commit() returns false after a write
    // error.
    file.write(roiFile::write(rois, names));
    if (!file.commit())
        emit fileError(tr("The region file %1 could not be written: %2").arg(nativePath(filename), file.errorString()));
}

void CmosRyzSavingManager::loadRois(QString filename)
{
    {
        // The names are cleared before anything can fail: after a file that could not be loaded
        // there are none, and roisLoaded is not emitted.
        std::lock_guard<std::mutex> lock(mutex);
        roiNames.clear();
    }
    QFile file(filename);
    // A region file is a few lines per region; anything far larger is not one.
    constexpr qint64 largestFile = 64 * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly)) {
        emit fileError(tr("The region file %1 cannot be read: %2").arg(nativePath(filename), file.errorString()));
        return;
    }
    // Checked before readAll(), which would take the whole file into memory.
    if (file.size() > largestFile) {
        emit fileError(tr("The region file %1 is too large to be a region file.").arg(nativePath(filename)));
        return;
    }
    const roiFile::ReadResult result = roiFile::read(file.readAll());
    if (!result.ok) {
        emit fileError(tr("The region file %1 cannot be loaded: %2.").arg(nativePath(filename), result.error));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        roiNames = result.names;
    }
    // Emitted after the lock is released; a directly connected handler calling setRoiNames() would
    // otherwise block on the mutex.
    emit roisLoaded(result.sets, result.names);
}

// ---- Configuration record (GUI thread)

bool CmosRyzSavingManager::saveConfiguration(QSharedPointer<CmosRyzSettings> settings, const QString& filename)
{
    if (!settings)
        return false;
    // Asked before the file is created, so refused settings leave no file behind.
    const QString refused = cmosConfiguration::storeError(*settings);
    if (!refused.isEmpty()) {
        // Stored anyway, the configuration could never be restored.
        Prompt::warning(nullptr, tr("Save Configuration"),
                        Qt::convertFromPlainText(tr("The configuration is not saved: %1").arg(refused), Qt::WhiteSpaceNormal));
        return false;
    }
    HDF5Manager file;
    if (!file.createConfigurationFile(nsHDF5::NQLDriver, filename))
        return false;
    bool ok = false;
    QString error;
    {
        hdf5errors::QuietErrors quiet;
        const hid_t group = file.createGroup(cmosConfiguration::settingsGroup);
        const QString name = cmosConfiguration::groupNameFor(*settings);
        // The subgroup is tried only when its parent exists. HDF5 ids are negative on failure, and
        // below just the ids that were opened are closed.
        const hid_t sub = group >= 0 ? file.createSubGroup(name, group) : -1;
        if (sub >= 0)
            ok = cmosConfiguration::write(sub, name, *settings, &error);
        else
            error = tr("its group could not be made");
        if (sub >= 0)
            H5Gclose(sub);
        if (group >= 0)
            H5Gclose(group);
        // The flush pushes buffered data to the file now, while a write failure can still be
        // reported. The test of ok keeps the text of an earlier error from being replaced.
        if (file.fileId() >= 0 && H5Fflush(file.fileId(), H5F_SCOPE_LOCAL) < 0 && ok) {
            ok = false;
            error = tr("the file could not be written");
        }
    }
    const QString path = file.getFilePath();
    // The text is converted from plain text, so that a '<' or '&' in a path or error is shown as
    // it is and not read as markup.
    if (!ok)
        Prompt::warning(nullptr, tr("Save Configuration"),
                        Qt::convertFromPlainText(
                            tr("The configuration could not be saved to %1: %2").arg(nativePath(path), error),
                            Qt::WhiteSpaceNormal));
    return ok;
}

// Returns null when the file cannot be opened or its last settings object cannot be read; the
// second case also shows a warning with the reason.
QSharedPointer<CmosRyzSettings> CmosRyzSavingManager::loadConfiguration(const QString& filename)
{
    HDF5Manager file;
    if (!file.openConfigurationFile(nsHDF5::NQLDriver, filename))
        return {};
    const QString path = file.getFilePath();
    QSharedPointer<CmosRyzSettings> settings;
    QString error;
    {
        hdf5errors::QuietErrors quiet;
        const QByteArray groupName = cmosConfiguration::settingsGroup.toUtf8();
        // H5Lexists() gives 0 for a missing link and a negative value on error, so only a positive
        // answer leads to the open.
        const hid_t group = H5Lexists(file.fileId(), groupName.constData(), H5P_DEFAULT) > 0
                                ? H5Gopen2(file.fileId(), groupName.constData(), H5P_DEFAULT)
                                : -1;
        if (group < 0) {
            error = tr("it holds no \"%1\"").arg(cmosConfiguration::settingsGroup);
        } else {
            const QStringList names = file.getGroupNames(group);
            if (names.isEmpty())
                error = tr("its \"%1\" is empty").arg(cmosConfiguration::settingsGroup);
            // The last settings object of the file is the one applied.
            for (const QString& name : names) {
                const hid_t sub = H5Gopen2(group, name.toUtf8().constData(), H5P_DEFAULT);
                QString reason;
                auto read = cmosConfiguration::read(sub, name, &reason);
                if (sub >= 0)
                    H5Gclose(sub);
                // Each pass replaces both the settings and the error, so the last object alone
                // decides: if it cannot be read, the result is null even when earlier ones could.
                settings = read;
                error = read ? QString() : reason;
            }
            H5Gclose(group);
        }
    }
    if (!settings) {
        Prompt::warning(nullptr, tr("Load Configuration"),
                        Qt::convertFromPlainText(
                            tr("The configuration cannot be loaded from %1: %2.").arg(nativePath(path), error),
                            Qt::WhiteSpaceNormal));
    }
    return settings;
}
