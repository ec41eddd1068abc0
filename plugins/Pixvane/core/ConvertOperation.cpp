/*
 * Converts a stack one page at a time in either direction between a TIFF and a microscope data
 * file. process() picks tiffToDataFile() or dataFileToTiff() from the flags of setOptions() and
 * the kind of input, then puts the resulting path in place of the input's. Both conversions
 * reserve their output name first, which already creates a file on disk, so each later exit
 * without a result has to close its handles and then remove that file. Skipped pages and a changed
 * name are only reported; the output still counts as a result.
 */
#include "plugins/Pixvane/core/ConvertOperation.h"

#include "common/FreeNames.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "plugins/Pixvane/core/ImageProcessor.h"
#include "pluginframework/ImageStackFiles.h"
#include "pluginframework/TiffPages.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

namespace {
const QString kImagesGroup = QStringLiteral("Images");
const QString kConverting = QStringLiteral("<b>Converting:</b>...");
const QString kConvertStep = QStringLiteral("Convert Operation...");
const QString kTooBig = QStringLiteral("big");
const QString kUnreadable = QStringLiteral("read");
// A notice, not a failure: the output went to a free name beside a file of the intended one.
const QString kRenamed = QStringLiteral("renamed");

// The path without its suffix when the suffix holds marker, else the whole path.
QString baseOf(const QString& path, const QString& marker)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // A part match, so that one marker serves both spellings: with "tif", "a.tif" and "a.tiff"
    // both give "a". The dot goes with the suffix, hence the extra 1.
    if (!suffix.contains(marker))
        return path;
    return path.left(path.size() - suffix.size() - 1);
}
} // namespace

ConvertOperation::ConvertOperation(QObject* parent) : ImageOperation(parent)
{
    mLastInWorkflow = true;
    mKeepIntermediateFiles.store(true);
}

ConvertOperation::~ConvertOperation() = default;

void ConvertOperation::setOptions(bool toDataFile, bool inputStep)
{
    mToDataFile = toDataFile;
    mInputStep = inputStep;
}

QString ConvertOperation::reserveFreeName(const QString& base, const QString& suffix)
{
    // The number goes before the extension: "a_convert.tif", "a_convert_1.tif".
    const int dot = suffix.lastIndexOf(QLatin1Char('.'));
    // The split falls at the last dot of the suffix: base "a" with "_convert.tif" has it at 8 and
    // gives the stem "a_convert" and the extension ".tif". A suffix without a dot goes wholly into
    // the stem.
    const freeNames::Name name{base + suffix.left(dot < 0 ? suffix.size() : dot), dot < 0 ? QString() : suffix.mid(dot)};
    // Created only when it does not exist: an existing file is never touched. Empty when the
    // folder refuses new files.
    return freeNames::reserve(name);
}

// A file that already has the wanted format leaves result equal to the input, which also keeps it
// from being removed as consumed. On failure path becomes empty, and run() skips an empty path.
void ConvertOperation::process(QString& path)
{
    const QString input = path;
    QString result = input;
    if (mInputStep) {
        mKeepIntermediateFiles.store(true);
        if (!ImageProcessor::isDataFile(input))
            result = tiffToDataFile(input);
    } else if (mToDataFile) {
        if (!ImageProcessor::isDataFile(input))
            result = tiffToDataFile(input);
    } else if (ImageProcessor::isDataFile(input)) {
        result = dataFileToTiff(input);
    }
    // The consumed file goes only when a new one took its place.
    if (!result.isEmpty() && result != input)
        removeIntermediateFile(input);
    path = result;
}

void ConvertOperation::run(operationData& data)
{
    if (!data.filePath.isEmpty())
        process(data.filePath);
}

void ConvertOperation::reportPage(int done, int count)
{
    if (isSingleDataSet()) {
        // A count of 0 would divide by zero. The product is taken in 64 bits and rounded down:
        // page 3 of 8 reports 37.
        if (count > 0)
            reportProgressStep(kConverting, int(qint64(done) * 100 / count));
    } else {
        emit concurrentProgress(kConvertStep, 1);
    }
}

QString ConvertOperation::tiffToDataFile(const QString& path)
{
    const qint64 size = QFileInfo(path).size();
    // Whole mebibytes, rounded down before the conversion to double: a file of 5.5 MiB is asked
    // for as 5.
    if (!isMemoryAvailable(double(size / 1048576))) {
        emit sendErrorFile(path, kTooBig);
        return QString();
    }
    // Has to come before the file is opened: libtiff calls a tag extender while it sets up a
    // file's directory, so a later one would miss the first page.
    TiffPages::installTagExtender();
    TIFF* tif = TiffPages::openForReading(path);
    if (!tif) {
        qWarning().noquote() << "Not converted:" << path << "does not open as a TIFF stack";
        emit sendErrorFile(path, kUnreadable);
        return QString();
    }
    const QString base = baseOf(path, QStringLiteral("tif"));
    const QString suffix = mInputStep ? QStringLiteral(".orvex") : QStringLiteral("_convert.orvex");
    const QString output = reserveFreeName(base, suffix);
    HDF5MicroscopeManager manager;
    // The reserved name is an empty file by now, so a failing createFile() must take it away
    // again; otherwise the placeholder would stay behind and block the name.
    if (output.isEmpty() || !manager.createFile(output)) {
        TIFFClose(tif);
        if (!output.isEmpty())
            QFile::remove(output);
        qWarning().noquote() << "Not converted:" << path << "no output file could be created beside it";
        emit sendErrorFile(path, imageStackFiles::unsavedTag);
        return QString();
    }
    // Only progress depends on this count. The loop below ends where readNextPage() finds no
    // further page, whatever number was announced.
    const int count = frameCount(path);
    emit nbImages(count);

    // page counts the pages visited, written and leftOut split them: ten pages with two unreadable
    // ones end as 10, 8 and 2.
    int page = 0;
    int written = 0;
    int leftOut = 0;
    bool failed = false;
    bool broken = false;
    // The opened handle already stands on the first page, so a page is read before the first step
    // forward.
    do {
        if (isCanceled()) {
            reportCanceled();
            // Both files are closed before the removal, since Windows refuses to delete a file
            // that is still open.
            TIFFClose(tif);
            manager.closeFile();
            // A cancelled conversion leaves no half stack behind.
            QFile::remove(output);
            return QString();
        }
        reportPage(page, count);
        QString reason;
        const cv::Mat pixels = TiffPages::readPage(tif, &reason);
        // An unreadable page is skipped and the rest goes on, whereas a page that cannot be saved
        // ends the conversion.
        if (pixels.empty()) {
            ++leftOut;
            qWarning().noquote() << "Page" << page + 1 << "of" << path << "left out of the conversion:" << reason;
        } else {
            // Made anew for every page, so that the values parsed from one description never carry
            // over to a page without one.
            Image frame;
            char* text = nullptr;
            // libtiff keeps ownership of the text, which is valid only while the handle stays on
            // this page; it is turned into a QString at once and not freed here.
            if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text)
                ImageProcessor::parseDescription(QString::fromUtf8(text), frame);
            frame.setMat(pixels);
            if (!manager.saveImages({frame})) {
                failed = true;
                break;
            }
            ++written;
        }
        ++page;
    } while (TiffPages::readNextPage(tif, &broken));
    TIFFClose(tif);
    manager.closeFile();
    if (failed || written == 0) {
        // Nothing (or not everything) could be carried over: no half file passes as a result.
        QFile::remove(output);
        // A failed save blames the output; without one, no page of the input was usable.
        emit sendErrorFile(path, failed ? imageStackFiles::unsavedTag : kUnreadable);
        return QString();
    }
    if (broken)
        qWarning().noquote() << "The pages of" << path << "break off after page" << page
                             << "(file cut short or page list damaged); the pages read were converted";
    // The stack converted is not the whole stack: said so in the batch log.
    if (leftOut > 0 || broken)
        emit sendErrorFile(path, imageStackFiles::partialTag);
    // reserveFreeName() gives back exactly base + suffix when that name was free, so a difference
    // such as "a_1.orvex" for "a.orvex" means it was taken.
    if (output != base + suffix)
        emit sendErrorFile(path, kRenamed);
    return output;
}

QString ConvertOperation::dataFileToTiff(const QString& path)
{
    if (QFileInfo(path).suffix().contains(QLatin1String("tif")))
        return path;
    TiffPages::installTagExtender();

    HDF5MicroscopeManager manager;
    if (!manager.openDataFile(path, nsHDF5::Microscope)) {
        emit sendErrorFile(path, kUnreadable);
        return QString();
    }
    const hid_t group = manager.openGroup(kImagesGroup);
    const QStringList names = manager.getMemberNames(group);

    const QString base = baseOf(path, QStringLiteral("orvex"));
    const QString suffix = mInputStep ? QStringLiteral(".tif") : QStringLiteral("_convert.tif");
    const QString output = reserveFreeName(base, suffix);
    TIFF* tif = output.isEmpty() ? nullptr : TiffPages::openForWriting(output, quint64(QFileInfo(path).size()));
    if (!tif) {
        // HDF5 marks a failed open with a negative id, which must not be closed. An open group can
        // keep the file itself open, so it goes before closeFile().
        if (group >= 0)
            H5Gclose(group);
        manager.closeFile();
        if (!output.isEmpty())
            QFile::remove(output);
        // The data file stays the result, and the log says why there is no TIFF.
        qWarning().noquote() << "Not converted:" << path << "no TIFF could be created beside it";
        emit sendErrorFile(path, imageStackFiles::unsavedTag);
        return path;
    }
    // The one way to close once the TIFF exists. It runs once on each exit, before any removal of
    // the output, as TIFFClose() frees the handle.
    const auto closeAll = [&] {
        TIFFClose(tif);
        if (group >= 0)
            H5Gclose(group);
        manager.closeFile();
    };

    const int count = names.size();
    emit nbImages(count);
    int written = 0;
    int leftOut = 0;
    for (int w = 0; w < count; ++w) {
        if (isCanceled()) {
            reportCanceled();
            closeAll();
            QFile::remove(output);
            // Unlike a cancelled tiffToDataFile(), this hands back the data file, so process()
            // sees no new result and leaves both path and input alone.
            return path;
        }
        // The UTF-8 bytes are a temporary that lives until the call returns, so the pointer must
        // not be stored for later.
        const hid_t dataset = H5Dopen2(group, names.at(w).toUtf8().constData(), H5P_DEFAULT);
        const Image frame = manager.readFrame(dataset);
        if (dataset >= 0)
            H5Dclose(dataset);
        QString reason;
        if (frame.getMat().empty()) {
            ++leftOut;
            qWarning().noquote() << "Member" << names.at(w) << "of" << path << "is no frame; left out";
        } else if (TiffPages::writePage(tif, frame, w, count, &reason)) {
            ++written;
        } else {
            qWarning().noquote() << "Converting" << path << "stopped at frame" << w + 1 << ":" << reason;
            closeAll();
            QFile::remove(output);
            emit sendErrorFile(path, kUnreadable);
            return QString();
        }
        // Reported after the frame, so four frames give 25, 50, 75 and 100; tiffToDataFile()
        // reports before reading and starts at 0.
        reportPage(w + 1, count);
    }
    closeAll();
    // Also covers a group without members, where the loop never ran and the TIFF has no page.
    if (written == 0) {
        QFile::remove(output);
        emit sendErrorFile(path, kUnreadable);
        return QString();
    }
    if (leftOut > 0)
        emit sendErrorFile(path, imageStackFiles::partialTag);
    if (output != base + suffix)
        emit sendErrorFile(path, kRenamed);
    return output;
}
