/*
 * Gives image operations their common ways of getting frames in and out: counting, reading and
 * choosing frames of TIFF files and data files, and running a per-frame change over a whole stack.
 * stackKind picks the route by file suffix; TIFF files are then walked page by page, and data
 * files go through an ImagesGroup that lives for one call. runOnFramesOrFile keeps the work in
 * mData, which tookTemporaryStack reads again. The refusing helpers report through sendErrorFile
 * and answer true when the caller has to stop.
 */
#include "pluginframework/ImageOperation.h"

#include "common/Prompt.h"
#include "common/constants/DataFileConstants.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "pluginframework/FrameSelector.h"
#include "pluginframework/ImageStackFiles.h"
#include "pluginframework/TiffPages.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <limits>

#include <tiffio.h>

namespace {

const QString kImagesGroup = QStringLiteral("Images");

// One data file opened for a single call: the file, its group "Images", both closed when
// the object goes.
class ImagesGroup
{
public:
    // A file that cannot be opened leaves the problem text empty, while a file without the group,
    // or with an empty one, sets it. Callers can thus tell the cases apart although the count is 0
    // in each.
    explicit ImagesGroup(const QString& file)
    {
        if (!mManager.openDataFile(file, nsHDF5::Microscope))
            return;
        mGroup = mManager.openGroup(kImagesGroup);
        if (mGroup < 0)
            mProblem = ImageStackReader::missingImagesText();
        else if (count() == 0)
            mProblem = ImageStackReader::emptyImagesText();
    }
    ~ImagesGroup()
    {
        // The group goes before its file, because an open HDF5 object can keep the file open after
        // it is closed.
        if (mGroup >= 0)
            H5Gclose(mGroup);
        mManager.closeFile();
    }
    ImagesGroup(const ImagesGroup&) = delete;
    ImagesGroup& operator=(const ImagesGroup&) = delete;

    bool isOpen() const { return mGroup >= 0; }
    int count() const
    {
        H5G_info_t info;
        if (mGroup < 0 || H5Gget_info(mGroup, &info) < 0)
            return 0;
        // The link count is 64 bits wide and is capped at the largest int instead of wrapping.
        return int(std::min<hsize_t>(info.nlinks, hsize_t(std::numeric_limits<int>::max())));
    }
    Image frame(int index) { return mGroup >= 0 ? mManager.readImage(mGroup, index) : Image(); }
    // As ImageStackReader::problem: why a data file that opened gives no frames.
    QString problem() const { return mProblem; }

private:
    HDF5MicroscopeManager mManager;
    hid_t mGroup = -1;
    QString mProblem;
};

// Reads the pages of a TIFF file in order and hands each readable one to take, until take
// returns false. A page that cannot be read, a break in the list of pages and a file that
// cannot be opened as TIFF are warned of and appended to *leftOut (when given).
void readTiffPages(const QString& file, QStringList* leftOut, const std::function<bool(const cv::Mat&)>& take)
{
    const auto leave = [&](const QString& what) {
        qWarning().noquote() << file << ":" << what;
        if (leftOut)
            leftOut->append(what);
    };
    TIFF* tif = TiffPages::openForReading(file);
    if (!tif) {
        if (QFileInfo::exists(file))
            leave(QStringLiteral("The file cannot be opened as a TIFF file."));
        return;
    }
    bool broken = false;
    int page = 0;
    // Opening already stands on the first page, hence the test at the end. An unreadable page is
    // noted and the loop goes on; page counts it too, so a break after the third page passes on 3
    // however many were readable.
    do {
        QString reason;
        const cv::Mat pixels = TiffPages::readPage(tif, &reason);
        if (pixels.empty())
            leave(QStringLiteral("Page %1: %2").arg(page + 1).arg(reason));
        else if (!take(pixels))
            break;
        ++page;
    } while (TiffPages::readNextPage(tif, &broken));
    TIFFClose(tif);
    if (broken)
        leave(TiffPages::pagesAfterBreak(page));
}
} // namespace

ImageOperation::ImageOperation(QObject* parent) : Operation(parent) {}

ImageOperation::~ImageOperation() = default;

// Matches part of the text after the last dot: "tif" and "tiff" are both Tiff, and "a.b.tif" is
// judged by "tif".
ImageOperation::StackKind ImageOperation::stackKind(const QString& file)
{
    const QString suffix = QFileInfo(file).suffix();
    if (suffix.contains(QLatin1String("tif")))
        return StackKind::Tiff;
    if (suffix.contains(dataFileTexts::orvexSuffix))
        return StackKind::DataFile;
    return StackKind::None;
}

void ImageOperation::setCurrentImage(const Image& image)
{
    mCurrentImage = Image(image);
}

void ImageOperation::loadCurrentFrame(const QString& file, int index)
{
    if (file.isEmpty())
        return;
    ImagesGroup images(file);
    mCurrentImage = images.frame(index);
}

void ImageOperation::setDisplayRange(int min, int max)
{
    mDisplayMin = min;
    mDisplayMax = max;
}

int ImageOperation::frameCount(const QString& file, QStringList* leftOut)
{
    switch (stackKind(file)) {
    case StackKind::Tiff:
        return tiffPageCount(file, leftOut);
    case StackKind::DataFile:
        return ImagesGroup(file).count();
    case StackKind::None:
        break;
    }
    return 0;
}

Image ImageOperation::firstFrame(const QString& file, QStringList* leftOut)
{
    switch (stackKind(file)) {
    case StackKind::Tiff: {
        // The first page loadTiffStack would give, without reading the pages after it.
        Image frame;
        // Returning false ends the reading at the first readable page; unreadable pages before it
        // still reach leftOut.
        readTiffPages(file, leftOut, [&frame](const cv::Mat& pixels) {
            frame.setMat(pixels);
            return false;
        });
        return frame;
    }
    case StackKind::DataFile: {
        ImagesGroup images(file);
        return images.frame(0);
    }
    case StackKind::None:
        break;
    }
    return Image();
}

// An empty image means canceled, nothing chosen or not loaded. The TIFF route reads the whole
// stack first, so that a row is an index into the readable pages: with page 2 of 4 unreadable,
// entry "2" gives page 3.
Image ImageOperation::selectFrameFromFile(const QString& file)
{
    Image result;
    QWidget* parentWidget = qobject_cast<QWidget*>(parent());
    switch (stackKind(file)) {
    case StackKind::Tiff: {
        QStringList leftOut;
        const QList<Image> stack = loadTiffStack(file, &leftOut);
        // The chooser numbers the pages read: without this the user would pick among fewer
        // frames than the stack holds, or among none, without knowing.
        sayPagesLeftOut(parentWidget, file, leftOut);
        const int index = chooseFrame(stack.size(), parentWidget);
        if (index >= 0 && index < stack.size())
            result = Image(stack.at(index));
        break;
    }
    case StackKind::DataFile: {
        ImagesGroup images(file);
        // A chooser without entries would look like an empty recording.
        if (!images.problem().isEmpty()) {
            Prompt::warning(parentWidget, QStringLiteral("Frames not loaded"),
                            QStringLiteral("No frame of %1 was loaded:\n%2")
                                .arg(QDir::toNativeSeparators(file), images.problem()));
            break;
        }
        const int index = chooseFrame(images.count(), parentWidget);
        if (index >= 0)
            result = images.frame(index);
        break;
    }
    case StackKind::None:
        break;
    }
    mReferenceFromFile = false;
    return result;
}

void ImageOperation::sayPagesLeftOut(QWidget* parent, const QString& file, const QStringList& leftOut)
{
    if (leftOut.isEmpty())
        return;
    Prompt::warning(parent, QStringLiteral("Pages not loaded"),
                    QStringLiteral("Not every page of %1 was loaded:\n%2")
                        .arg(QDir::toNativeSeparators(file), leftOut.mid(0, 20).join(QLatin1Char('\n'))));
}

// Entries are numbered from 1 but the answer is a row from 0: choosing "3" returns 2. Canceling,
// or a count of 0, gives -1.
int ImageOperation::chooseFrame(int count, QWidget* parent)
{
    FrameSelector selector(parent);
    selector.setMultipleSelection(false);
    QStringList items;
    for (int i = 0; i < count; ++i)
        items.append(QString::number(i + 1));
    selector.setItems(items);
    if (selector.exec() != QDialog::Accepted)
        return -1;
    return selector.selectedRow();
}

int ImageOperation::tiffPageCount(const QString& file, QStringList* leftOut)
{
    TIFF* tif = TiffPages::openForReading(file);
    if (!tif)
        return 0;
    // Opening has read the first page's directory, so the count starts at 1. Pixels are not read
    // here: a page that readPage would refuse is counted, while loadTiffStack leaves it out.
    int count = 1;
    bool broken = false;
    while (TiffPages::readNextPage(tif, &broken))
        ++count;
    TIFFClose(tif);
    // The pages counted are those a reader gets; the ones after a break are not among them.
    if (broken) {
        qWarning().noquote() << file << ":" << TiffPages::pagesAfterBreak(count);
        if (leftOut)
            leftOut->append(TiffPages::pagesAfterBreak(count));
    }
    return count;
}

QList<Image> ImageOperation::loadTiffStack(const QString& file, QStringList* leftOut)
{
    QList<Image> frames;
    readTiffPages(file, leftOut, [&frames](const cv::Mat& pixels) {
        frames.append(Image());
        frames.last().setMat(pixels);
        return true;
    });
    return frames;
}

// Builds a float matrix with one row per pixel of the area and one column per frame. An area 3
// wide and 2 high over 100 frames gives 6 by 100, and the pixel at x 1, y 1 inside it lands in row
// 1 * 3 + 1 = 4. The area is in the coordinates of the shrunk frames.
cv::Mat ImageOperation::pixelMatrix(QList<Image>& frames, int factor, const QRect& area)
{
    if (factor < 1 || area.isEmpty() || area.x() < 0 || area.y() < 0)
        return cv::Mat();
    // Multiplied in 64 bits: 50000 by 50000 is 2500000000, more than an int can hold, and is
    // refused.
    const qint64 rows = qint64(area.width()) * area.height();
    if (rows > std::numeric_limits<int>::max())
        return cv::Mat();
    // Zero remains in the column of a frame that is empty, has several channels or does not
    // contain the whole area, and in the columns not reached before a cancel.
    cv::Mat matrix = cv::Mat::zeros(int(rows), frames.size(), CV_32F);
    const cv::Rect cut(area.x(), area.y(), area.width(), area.height());
    for (int i = 0; i < frames.size(); ++i) {
        if (isCanceled())
            break;
        cv::Mat pixels = frames.at(i).getMat();
        if (!pixels.empty() && pixels.channels() == 1) {
            if (factor != 1) {
                cv::Mat shrunk;
                // Integer division drops the rest: factor 2 turns 101 by 80 into 50 by 40. A frame
                // smaller than the factor ends up empty and is skipped.
                const cv::Size size(pixels.cols / factor, pixels.rows / factor);
                if (size.width > 0 && size.height > 0)
                    cv::resize(pixels, shrunk, size, 0, 0, cv::INTER_LINEAR);
                pixels = shrunk;
            }
            if (!pixels.empty() && (cut & cv::Rect(0, 0, pixels.cols, pixels.rows)) == cut) {
                cv::Mat column;
                // convertTo fills a new matrix with no gaps between its rows, which the reshape to
                // one column needs.
                pixels(cut).convertTo(column, CV_32F);
                column.reshape(1, int(rows)).copyTo(matrix.col(i));
            }
        }
        // Emptying a frame frees its pixels only when no other copy of the list holds
        // them; on a shared list it would copy the whole stack instead.
        if (frames.isDetached())
            frames[i] = Image();
    }
    return matrix;
}

bool ImageOperation::haveSameSize(const Image& a, const Image& b)
{
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight();
}

// A file with an entry in mFileMap is read through the path it maps to; one without an entry, or
// with no map set, is read itself.
Image ImageOperation::firstFrameOfCurrentVersion(const QString& file) const
{
    QString current = file;
    const QSharedPointer<FileMap> map = mFileMap;
    if (map) {
        // Looked up without detaching: other tasks of a batch write their own values.
        const FileMap& files = *map;
        const auto it = files.constFind(file);
        if (it != files.constEnd())
            current = it.value();
    }
    return firstFrame(current);
}

// True tells the caller to stop: the error has already been sent under reportAs.
bool ImageOperation::refusesMismatchedFrames(const QList<Image>& frames, const QString& reportAs)
{
    if (imageStackFiles::firstMismatchedFrame(frames) < 0)
        return false;
    // Named by the operation that refused, as each one's own log line did.
    qWarning() << metaObject()->className() << "frames differ in size or depth: the stack is left as it is";
    emit sendErrorFile(reportAs, imageStackFiles::frameSizeTag);
    return true;
}

bool ImageOperation::refusesUnreadableStack(bool readable, const QString& input)
{
    if (readable)
        return false;
    qWarning().noquote() << metaObject()->className() << input << "holds no readable frame";
    emit sendErrorFile(input, imageStackFiles::unreadableTag);
    return true;
}

// True means the stack has been dealt with here, also when the temporary stack failed and "big"
// was sent, so the caller must not go on with the frames in memory.
bool ImageOperation::tookTemporaryStack(const QList<Image>& frames, bool fits, const QString& reportAs)
{
    if (fits)
        return false;
    if (!processThroughTemporaryStack(*this, frames, mData.filePath))
        emit sendErrorFile(reportAs, QStringLiteral("big"));
    return true;
}

// Frames in memory win over a path. The path goes through a local that process can change and is
// stored back afterwards; the caller's data then takes over whatever mData holds.
void ImageOperation::runOnFramesOrFile(operationData& data, const std::function<void(QList<Image>& frames)>& onFrames)
{
    mData = data;
    if (!mData.frames.isEmpty()) {
        onFrames(mData.frames);
    } else if (!mData.filePath.isEmpty()) {
        QString file = mData.filePath;
        process(file);
        mData.filePath = file;
    }
    data = mData;
}

// Returns the path of the finished output, or an empty text after a cancel or failure; in those
// cases the input is kept and an output already begun is discarded.
QString ImageOperation::transformStackFrames(ImageStackReader& reader, const QString& input,
                                             const QString& progressText, const FrameTransform& transform,
                                             const Image* first)
{
    const int count = reader.count();
    emit nbImages(count);
    ImageStackWriter output;
    if (!output.create(*this, input, mSuffix))
        return QString();
    for (int i = 0; i < count; ++i) {
        if (isCanceled()) {
            output.discard(); // a canceled run leaves no half-written output behind
            reportCanceled();
            return QString();
        }
        const Image frame = i == 0 && first ? *first : reader.frame(i);
        QString failureTag;
        const cv::Mat pixels = transform(frame, i, failureTag);
        if (pixels.empty()) {
            output.discard();
            emit sendErrorFile(input, frame.getMat().empty() ? imageStackFiles::unreadableTag : failureTag);
            return QString();
        }
        Image out(frame);
        out.setMat(pixels);
        if (!output.append(out)) {
            output.discard();
            emit sendErrorFile(input, imageStackFiles::unsavedTag);
            return QString();
        }
        // A single run reports percent, index 50 of 200 giving 25, with the product in 64 bits; a
        // concurrent run reports one step per frame.
        if (singleRun())
            reportProgressStep(progressText, int(qint64(100) * i / count));
        else
            emit concurrentProgress(progressText, 1);
    }
    // Both files are closed before the input may be removed, and the removal comes last so that a
    // failed run still has its input.
    reader.close();
    output.close();
    removeIntermediateFile(input);
    return output.path();
}
