/*
 * Stores microscope frames as datasets in the "Images" group of an HDF5 file and reads them back
 * as Image objects. A file is opened first, by createFile, startFile or appendToFile, and each of
 * these settles mFrameCount, the number the next frame gets. The saveImages overloads then write
 * frames through writeFrame and advance that counter, while saveImagesInGroup numbers its frames
 * by itself. Reading runs from readImage, which finds a dataset by position, to readFrame, which
 * rebuilds the frame from its attributes and pixels. closeFile ends the sequence and resets the
 * counter.
 */
#include "datafile/HDF5MicroscopeManager.h"

#include "datafile/Hdf5Errors.h"
#include "image/IImage.h"
#include "image/Image.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include <opencv2/imgproc.hpp>
#include "common/LogCategories.h"

namespace {
// These names are the file format: writeFrame stores under them and readFrame looks them up, so
// changing one makes the frames of existing files unreadable.
const QString kImagesGroup = QStringLiteral("Images");
const QString kTimestamp = QStringLiteral("Timestamp");
const QString kSystemTimestamp = QStringLiteral("System timestamp");
// Written by other programs; taken first when present and not empty.
const QString kTimestampSystem = QStringLiteral("Timestamp system");
const QString kExposure = QStringLiteral("Exposure");
const QString kGain = QStringLiteral("Gain");
const QString kSensorId = QStringLiteral("Sensor ID");
const QString kIlluminationPower = QStringLiteral("Illumination power");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
// Present (1) on a frame that lost image packets on the way; its missing part is blank.
const QString kIncomplete = QStringLiteral("Incomplete");
// A frame larger than this (pixels) is not a microscope frame.
constexpr qint64 kMaxFramePixels = qint64(1) << 28;
} // namespace

HDF5MicroscopeManager::HDF5MicroscopeManager(QObject* parent) : HDF5Manager(parent)
{
    // The reference travels with every queued batch to a saver thread.
    qRegisterMetaType<HDF5MicroscopeManager::ImageReference>("HDF5MicroscopeManager::ImageReference");
}

// Pads to six digits, so 42 gives "Frame_000042". Up to 999999 the order by name is then also the
// order by number, which readImage relies on when it picks a frame by its position in name order.
QString HDF5MicroscopeManager::frameName(int number)
{
    return QStringLiteral("Frame_%1").arg(number, 6, 10, QLatin1Char('0'));
}

bool HDF5MicroscopeManager::createFile(const QString& path)
{
    // Reset here because the base class's closeFile is not virtual: a close made inside
    // HDF5Manager does not run this class's version and would leave the old count.
    mFrameCount = 0;
    return HDF5Manager::createFile(path, nsHDF5::Microscope, nsHDF5::Data);
}

// Creates the file and its header and hands a failure's reason back through error, which may be
// null. On false no file is held.
bool HDF5MicroscopeManager::startFile(const QString& path, QString* error)
{
    closeFile();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No file name was given.");
        return false;
    }
    // Set only after closeFile, which clears mFilePath; initializeHDF5File takes the path from
    // this member.
    mFilePath = path;
    mFolderPath = QFileInfo(path).absolutePath();
    if (!initializeHDF5File(nsHDF5::CreateTruncate)) {
        if (error)
            *error = QStringLiteral("The file %1 cannot be created: %2")
                         .arg(QDir::toNativeSeparators(path), hdf5errors::lastErrorText());
        // Closed only once the message is built, since further HDF5 calls can replace the error it
        // quotes.
        closeFile();
        return false;
    }
    if (!writeFileAttributes(nsHDF5::Data, nsHDF5::Microscope)) {
        if (error)
            *error = QStringLiteral("The header of %1 cannot be written: %2")
                         .arg(QDir::toNativeSeparators(path), mWriter->lastError());
        closeFile();
        return false;
    }
    return true;
}

// Reopens an existing file for more frames, or starts a new one when there is no regular file at
// the path. The header of an existing file is left as it is.
bool HDF5MicroscopeManager::appendToFile(const QString& path, QString* error)
{
    if (!QFileInfo(path).isFile())
        return startFile(path, error);
    closeFile();
    const QByteArray encoded = QFile::encodeName(path);
    const hid_t file = H5Fopen(encoded.constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0) {
        if (error)
            *error = QStringLiteral("The file %1 cannot be opened for writing: %2")
                         .arg(QDir::toNativeSeparators(path), hdf5errors::lastErrorText());
        return false;
    }
    mFileId = file;
    mFilePath = path;
    mFolderPath = QFileInfo(path).absolutePath();
    // Continue after the highest frame number, so no frame of the file is overwritten.
    int next = 0;
    {
        hdf5errors::QuietErrors quiet;
        // A file without the group has no frames yet, so numbering then starts at 0.
        const hid_t group = H5Lexists(mFileId, "Images", H5P_DEFAULT) > 0 ? openGroup(kImagesGroup) : -1;
        if (group >= 0) {
            for (const QString& name : getMemberNames(group)) {
                if (!name.startsWith(QLatin1String("Frame_")))
                    continue;
                bool ok = false;
                // Takes the digits after "Frame_"; a name whose rest is not a number is skipped.
                // With Frame_000003 and Frame_000007 present, next becomes 8: gaps are not filled.
                const int number = name.mid(6).toInt(&ok);
                if (ok && number >= next)
                    next = number + 1;
            }
            H5Gclose(group);
        }
    }
    mFrameCount = next;
    return true;
}

// Writes under the current mFrameCount without advancing it. The caller must do so after a
// success, or the next frame asks for a name already in use.
bool HDF5MicroscopeManager::writeImage(const QSharedPointer<IImage>& frame, hid_t group)
{
    if (!frame)
        return false;
    return writeFrame(*frame, group, mFrameCount, false);
}

// Writes one single-channel frame as a dataset with its attributes, as 8-bit or 16-bit pixels.
// Returns false if any part fails, after closing what it opened.
bool HDF5MicroscopeManager::writeFrame(const IImage& frame, hid_t group, int number, bool eightBit)
{
    if (group < 0)
        return false;
    cv::Mat pixels = frame.getMat();
    if (pixels.empty() || pixels.channels() != 1)
        return false;
    const int depth = eightBit ? CV_8U : CV_16U;
    if (pixels.depth() != depth) {
        cv::Mat converted;
        // Values are not scaled, only clipped to the new range: going to 8 bits, 200 stays 200 and
        // 300 becomes 255. The result goes into a separate Mat, so the frame's own pixels stay
        // unchanged.
        pixels.convertTo(converted, depth);
        pixels = converted;
    }
    // H5Dwrite reads one unbroken block, but a Mat that views part of a larger image has gaps
    // between its rows; the clone packs them.
    if (!pixels.isContinuous())
        pixels = pixels.clone();
    const QByteArray name = frameName(number).toUtf8();
    // Declared (Width, Height): the order the file format has always used.
    const hsize_t dims[2] = {hsize_t(pixels.cols), hsize_t(pixels.rows)};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    if (space < 0)
        return false;
    const hid_t type = eightBit ? H5T_NATIVE_UCHAR : H5T_NATIVE_USHORT;
    // Creation fails when the group already holds this name, so an existing frame is never
    // overwritten.
    const hid_t dataset = H5Dcreate2(group, name.constData(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    bool ok = dataset >= 0;
    if (ok)
        ok = H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, pixels.ptr()) >= 0;
    if (ok) {
        ok = mWriter->writeStringAttribute(kTimestamp, frame.getTimestamp(), dataset);
        // The call stands before "&& ok" so that the remaining attributes are still written after
        // one has failed.
        ok = mWriter->writeStringAttribute(kSystemTimestamp, frame.getSystemTimestamp(), dataset) && ok;
        ok = mWriter->writeIntAttribute(kExposure, frame.getExposure(), dataset) && ok;
        ok = mWriter->writeIntAttribute(kGain, frame.getGain(), dataset) && ok;
        ok = mWriter->writeIntAttribute(kSensorId, frame.getSensorId(), dataset) && ok;
        ok = mWriter->writeIntAttribute(kIlluminationPower, frame.getLedPower(), dataset) && ok;
        ok = mWriter->writeIntAttribute(kWidth, pixels.cols, dataset) && ok;
        ok = mWriter->writeIntAttribute(kHeight, pixels.rows, dataset) && ok;
        const auto* image = dynamic_cast<const Image*>(&frame);
        if (image && image->isIncomplete())
            ok = mWriter->writeIntAttribute(kIncomplete, 1, dataset) && ok;
    }
    // Closing the dataset writes what HDF5 still holds of it: a full disk can show up here.
    if (dataset >= 0 && H5Dclose(dataset) < 0)
        ok = false;
    H5Sclose(space);
    if (!ok)
        qCDebug(lcDataFile) << Q_FUNC_INFO << "frame" << name << "not written:" << hdf5errors::lastErrorText();
    return ok;
}

// Stops at the first frame that is null or fails. The frames before it stay in the file and are
// counted in mFrameCount.
bool HDF5MicroscopeManager::saveImages(const QVector<QSharedPointer<Image>>& frames)
{
    if (!isFileOpen())
        return false;
    const hid_t group = createGroup(kImagesGroup);
    if (group < 0)
        return false;
    bool ok = true;
    for (const QSharedPointer<Image>& frame : frames) {
        if (!frame || !writeFrame(*frame, group, mFrameCount, false)) {
            ok = false;
            break;
        }
        ++mFrameCount;
    }
    H5Gclose(group);
    // Each batch reaches the disk before the next is taken: a write that fails (a full disk)
    // is reported with this batch, not lost in the close at the end of the recording.
    if (ok && H5Fflush(fileId(), H5F_SCOPE_LOCAL) < 0)
        ok = false;
    return ok;
}

// Writes 8-bit frames into a subgroup of "Images", numbered from multiplicator * 100: with 3, the
// first is Frame_000300. Batches of up to 100 frames therefore keep clear of the next
// multiplicator's numbers. mFrameCount is neither used nor changed.
bool HDF5MicroscopeManager::saveImagesInGroup(const QVector<QSharedPointer<Image>>& frames, const QString& groupName,
                                              int multiplicator)
{
    if (!isFileOpen())
        return false;
    const hid_t images = createGroup(kImagesGroup);
    if (images < 0)
        return false;
    const hid_t group = createSubGroup(groupName, images);
    bool ok = group >= 0;
    // Computed in 64 bits so the range check below sees the true value: 30000000 gives 3000000000,
    // which is above the int limit and is refused.
    qint64 number = qint64(multiplicator) * 100;
    for (int i = 0; ok && i < frames.size(); ++i, ++number) {
        // A number beyond 32 bits cannot name a frame; refuse it rather than wrap onto another.
        ok = frames[i] && number >= 0 && number <= std::numeric_limits<int>::max()
             && writeFrame(*frames[i], group, int(number), true);
    }
    if (group >= 0)
        H5Gclose(group);
    H5Gclose(images);
    return ok;
}

bool HDF5MicroscopeManager::saveImages(const QList<Image>& frames)
{
    if (!isFileOpen())
        return false;
    const hid_t group = createGroup(kImagesGroup);
    if (group < 0)
        return false;
    bool ok = true;
    for (const Image& frame : frames) {
        // A deep copy: the caller's frames may change while the file is written.
        const QSharedPointer<IImage> copy(new Image(static_cast<const IImage&>(frame)));
        if (!writeImage(copy, group)) {
            ok = false;
            break;
        }
        ++mFrameCount;
    }
    H5Gclose(group);
    return ok;
}

// Passes a one-element list to the QList<Image> overload, so the frame takes the number
// mFrameCount and, unlike with the shared-pointer batches, no flush follows.
bool HDF5MicroscopeManager::saveImage(const QSharedPointer<Image>& frame)
{
    if (!frame)
        return false;
    return saveImages({*frame});
}

// index is a position in name order, not a frame number: if the group starts at Frame_000005,
// index 0 returns that frame. An index past the end gives an empty Image.
Image HDF5MicroscopeManager::readImage(hid_t group, int index)
{
    if (group < 0 || index < 0)
        return Image();
    hdf5errors::QuietErrors quiet;
    const ssize_t length =
        H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, hsize_t(index), nullptr, 0, H5P_DEFAULT);
    if (length <= 0 || length > 4096)
        return Image();
    // The first call returned the length without the terminating zero, hence one byte more.
    QByteArray name(int(length) + 1, '\0');
    if (H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, hsize_t(index), name.data(), size_t(name.size()),
                           H5P_DEFAULT)
        < 0)
        return Image();
    const hid_t dataset = H5Dopen2(group, name.constData(), H5P_DEFAULT);
    if (dataset < 0)
        return Image();
    Image frame = readFrame(dataset);
    H5Dclose(dataset);
    return frame;
}

// When the pixels cannot be read, the frame still comes back with its attributes but without an
// image, so callers must check for pixels.
Image HDF5MicroscopeManager::readFrame(hid_t dataset)
{
    Image frame;
    if (dataset < 0)
        return frame;
    frame.setTimestamp(readStringAttribute(kTimestamp, dataset));
    QString system = readStringAttribute(kTimestampSystem, dataset);
    if (system.isEmpty())
        system = readStringAttribute(kSystemTimestamp, dataset);
    frame.setSystemTimestamp(system);
    frame.setExposure(readIntAttribute(kExposure, dataset));
    frame.setGain(readIntAttribute(kGain, dataset));
    frame.setSensorId(readIntAttribute(kSensorId, dataset));
    frame.setLedPower(readIntAttribute(kIlluminationPower, dataset));
    const int width = readIntAttribute(kWidth, dataset);
    const int height = readIntAttribute(kHeight, dataset);
    frame.setWidth(width);
    frame.setHeight(height);

    // The buffer is sized from the dataset; the attributes only give the shape.
    const hid_t space = H5Dget_space(dataset);
    const hssize_t elements = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    if (space >= 0)
        H5Sclose(space);
    // Checked before anything is allocated, with the product in 64 bits: 70000 x 70000 would
    // overflow an int. A 20000 x 20000 frame has 400000000 pixels, over the limit of 268435456.
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxFramePixels || elements != qint64(width) * height) {
        if (elements >= 0 && elements != qint64(width) * height)
            qCDebug(lcDataFile) << Q_FUNC_INFO << "frame of" << elements << "pixels does not match" << width << "x" << height;
        return frame;
    }
    // Sized against the read ceiling too: an attribute pair and a dataset can agree on more
    // pixels than the file holds.
    QString refusal;
    if (Hdf5Reader::readableElements(dataset, H5T_NATIVE_USHORT, -1, &refusal) != elements) {
        qWarning() << Q_FUNC_INFO << "frame not read:" << refusal;
        return frame;
    }
    // The dataset is declared (Width, Height), yet writeFrame stored the pixels row by row, so
    // reading them in the same linear order into height rows of width restores the image. HDF5
    // converts 8-bit datasets to 16 bits during the read.
    cv::Mat pixels(height, width, CV_16UC1);
    if (H5Dread(dataset, H5T_NATIVE_USHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, pixels.ptr()) < 0)
        return frame;
    frame.setMat(pixels);
    return frame;
}

// Returns -1 when no file is open, the file is not microscope data or the group cannot be read; 0
// means an empty group. Direct members of "Images" are counted, so a subgroup made by
// saveImagesInGroup counts as one, whatever it holds.
int HDF5MicroscopeManager::getImageCount()
{
    if (!isFileOpen())
        return -1;
    const int type = getFileType();
    if (type != nsHDF5::Data && type != nsHDF5::Combined)
        return -1;
    if (!isDeviceType(nsHDF5::Microscope))
        return -1;
    const hid_t group = openGroup(kImagesGroup);
    if (group < 0)
        return -1;
    H5G_info_t info;
    const int count = H5Gget_info(group, &info) >= 0 ? int(info.nlinks) : -1;
    H5Gclose(group);
    return count;
}

// Also forgets the path and count, so callers set mFilePath and mFrameCount after this call, not
// before.
void HDF5MicroscopeManager::closeFile()
{
    mFrameCount = 0;
    HDF5Manager::closeFile();
    mFilePath.clear();
}
