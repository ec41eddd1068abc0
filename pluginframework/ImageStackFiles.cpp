/*
 * Picks output names for image stacks, reserves them on disk, and moves frames in and out of HDF5
 * files. A reader opens its file in the constructor and then hands out frames by index. A writer
 * must be created before it accepts frames, and ends either closed, with its file kept, or
 * discarded, with its file deleted. Stacks too big for memory are written to a temporary file and
 * sent through the operation's own file path.
 */
#include "pluginframework/ImageStackFiles.h"

#include "common/FreeNames.h"
#include "common/constants/DataFileConstants.h"
#include "common/constants/ShellConstants.h"
#include "pluginframework/Operation.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <limits>

namespace {
const QString kImagesGroup = QStringLiteral("Images");
const QString kDataFileExtension = QStringLiteral(".orvex");
} // namespace

namespace imageStackFiles
{

QString outputName(const QString& input, const QString& suffix)
{
    if (input.isEmpty())
        return QString();
    // Only the file name is searched: a folder named "x.orvex" never takes the suffix.
    const int nameStart = input.lastIndexOf(QLatin1Char('/')) + 1;
    const QString name = input.mid(nameStart);
    const QString folder = input.left(nameStart);
    const int at = name.indexOf(kDataFileExtension);
    if (at >= 0)
        return folder + name.left(at) + suffix + name.mid(at);
    // No ".orvex": the last extension goes ("a.h5" -> "a_DF.orvex").
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts a hidden name and is no extension: ".h5" gives ".h5_DF.orvex",
    // while "a.b.h5" loses only ".h5" and gives "a.b_DF.orvex".
    const QString stem = dot > 0 ? name.left(dot) : name;
    return folder + stem + suffix + kDataFileExtension;
}

QString reserveOutput(const QString& intended, bool* renamed)
{
    if (renamed)
        *renamed = false;
    if (intended.isEmpty())
        return QString();
    // The number goes before the first ".orvex" of the name: "a_DF_1.orvex". The name is
    // created, so two concurrent runs never take the same one.
    QString error;
    const QString output =
        freeNames::reserve(freeNames::before(intended, kDataFileExtension), freeNames::Scheme::Underscore, &error, renamed);
    if (output.isEmpty())
        qWarning().noquote() << "No output can be created at" << intended << ":" << error;
    return output;
}

QString temporaryFolder()
{
    const QString folder = QDir::tempPath() + tempFolderName;
    QDir().mkpath(folder);
    return folder;
}

bool sameGeometry(const Image& a, const Image& b)
{
    const cv::Mat ma = a.getMat();
    const cv::Mat mb = b.getMat();
    // An OpenCV type holds both depth and channel count, so one comparison covers the two.
    return ma.rows == mb.rows && ma.cols == mb.cols && ma.type() == mb.type();
}

int firstMismatchedFrame(const QList<Image>& frames)
{
    if (frames.isEmpty())
        return -1;
    const cv::Mat first = frames.first().getMat();
    // Index 0 means frame 0 itself is unusable (empty or with several channels), even when all the
    // others match it.
    if (first.empty() || first.channels() != 1)
        return 0;
    for (int i = 1; i < frames.size(); ++i) {
        if (!sameGeometry(frames.first(), frames.at(i)))
            return i;
    }
    return -1;
}

} // namespace imageStackFiles

ImageStackReader::ImageStackReader(const QString& path) : mPath(path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return;
    const QByteArray native = QFile::encodeName(path);
    htri_t isHdf5 = -1;
    // The HDF5 error printing is silenced here because a file of another format is an expected
    // answer. The result is 0 for such a file and negative when the test fails; both leave the
    // reader with 0 frames and no problem text.
    H5E_BEGIN_TRY
    {
        isHdf5 = H5Fis_hdf5(native.constData());
    }
    H5E_END_TRY;
    if (isHdf5 <= 0)
        return;
    if (!mManager.openDataFile(path, nsHDF5::Microscope))
        return;
    H5E_BEGIN_TRY
    {
        mGroup = mManager.openGroup(kImagesGroup);
    }
    H5E_END_TRY;
    if (mGroup < 0) {
        mProblem = missingImagesText();
        return;
    }
    H5G_info_t groupInfo;
    // The links in the group are taken as the frame count, capped at the largest int because HDF5
    // counts in 64 bits.
    if (H5Gget_info(mGroup, &groupInfo) >= 0)
        mCount = int(std::min<hsize_t>(groupInfo.nlinks, hsize_t(std::numeric_limits<int>::max())));
    if (mCount == 0)
        mProblem = emptyImagesText();
}

QString ImageStackReader::missingImagesText()
{
    return QStringLiteral("The file has no group \"Images\" (missing, renamed or damaged): no frame can be read");
}

QString ImageStackReader::emptyImagesText()
{
    return QStringLiteral("The group \"Images\" of the file holds no frame");
}

ImageStackReader::~ImageStackReader()
{
    close();
}

void ImageStackReader::close()
{
    // The group goes before the file, as HDF5 by default keeps a file open while an object in it
    // is. Resetting the handle and the count makes later frame calls return empty images and keeps
    // the destructor from closing the group twice.
    if (mGroup >= 0)
        H5Gclose(mGroup);
    mGroup = -1;
    mCount = 0;
    mManager.closeFile();
}

Image ImageStackReader::frame(int index)
{
    if (mGroup < 0 || index < 0 || index >= mCount)
        return Image();
    return mManager.readImage(mGroup, index);
}

TemporaryImageStack::TemporaryImageStack(const QString& sourceFile)
    : mBaseName(QFileInfo(sourceFile).baseName())
{
}

TemporaryImageStack::~TemporaryImageStack()
{
    if (!mPath.isEmpty())
        QFile::remove(mPath);
}

bool TemporaryImageStack::write(const QList<Image>& frames)
{
    // baseName stops at the first dot, so "run.a.orvex" gives "run" and ".orvex" gives nothing,
    // which becomes "stack".
    const QString base = mBaseName.isEmpty() ? QStringLiteral("stack") : mBaseName;
    QTemporaryFile reserved(imageStackFiles::temporaryFolder() + QLatin1Char('/') + base
                            + QStringLiteral("_XXXXXX") + kDataFileExtension);
    // Without this, the stack would be deleted when this function returns, before anyone could
    // read it.
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        qWarning().noquote() << "No temporary stack can be created in" << imageStackFiles::temporaryFolder();
        return false;
    }
    // Set before the writing, so the destructor also removes a stack that failed halfway.
    mPath = reserved.fileName();
    reserved.close();
    HDF5MicroscopeManager manager;
    const bool ok = manager.createFile(mPath) && manager.saveImages(frames);
    manager.closeFile();
    if (!ok)
        qWarning().noquote() << "The temporary stack" << mPath << "could not be written";
    return ok;
}

ImageStackWriter::~ImageStackWriter()
{
    close();
}

bool ImageStackWriter::create(Operation& operation, const QString& input, const QString& suffix)
{
    close();
    mOperation = &operation;
    mInput = input;
    bool renamed = false;
    mPath = imageStackFiles::reserveOutput(imageStackFiles::outputName(input, suffix), &renamed);
    if (mPath.isEmpty()) {
        emit operation.sendErrorFile(input, imageStackFiles::unsavedTag);
        return false;
    }
    if (!mManager.createFile(mPath)) {
        // The reservation left an empty file under this name; it must not stay behind as a result.
        QFile::remove(mPath);
        mPath.clear();
        emit operation.sendErrorFile(input, imageStackFiles::unsavedTag);
        return false;
    }
    mOpen = true;
    // Sent only once the file is created, so an input gets either "unsaved" or "renamed" from
    // here, not both.
    if (renamed)
        emit operation.sendErrorFile(input, imageStackFiles::renamedTag);
    return true;
}

bool ImageStackWriter::append(const Image& frame)
{
    if (!mOpen)
        return false;
    return mManager.saveImage(QSharedPointer<Image>::create(frame));
}

void ImageStackWriter::close()
{
    if (mOpen)
        mManager.closeFile();
    // The path is kept: a finished output can still be asked for by name, or discarded after
    // closing.
    mOpen = false;
}

void ImageStackWriter::discard()
{
    // Closing comes first because Windows does not delete a file that is still open.
    close();
    if (!mPath.isEmpty())
        QFile::remove(mPath);
    mPath.clear();
}

bool ImageStackWriter::discardIfCanceled()
{
    if (!mOperation || !mOperation->isCanceled())
        return false;
    discard();
    mOperation->reportCanceled();
    return true;
}

void ImageStackWriter::refuseFrame(int index)
{
    qWarning().noquote() << "frame" << index << "of" << mInput << "differs from frame 0";
    discard();
    if (mOperation)
        emit mOperation->sendErrorFile(mInput, imageStackFiles::frameSizeTag);
}

bool processThroughTemporaryStack(Operation& operation, const QList<Image>& frames, QString& filePath)
{
    TemporaryImageStack stack(filePath);
    if (!stack.write(frames))
        return false;
    QString file = stack.path();
    // process may replace the name in file with that of its result. Only a changed name reaches
    // filePath, since the temporary one is deleted on return. True means the stack was written and
    // processed, not that a result exists.
    operation.process(file);
    if (file != stack.path())
        filePath = file;
    return true;
}
