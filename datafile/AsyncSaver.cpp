/*
 * Writes batches of frames to TIFF stacks or HDF5 data files and tracks each recording by its
 * absolute requested name. saveStack() handles a TIFF batch itself; both HDF5 slots go through
 * saveBatch(), which gets the file from openDataFileFor(), writes, closes when due and ends the
 * recording. mDataFiles, mRegistered and mFailed carry a recording from batch to batch until
 * endRecording() drops its entries. Closing a file and ending a recording are separate steps: the
 * next batch can reopen a closed file, but after an end the same name begins a new one.
 */
#include "datafile/AsyncSaver.h"

#include "common/FreeNames.h"
#include "common/constants/DataFileConstants.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/RecordingRecovery.h"
#include "image/TiffStackWriter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {
// The result is the key of mFailed, mRegistered and mDataFiles, so a relative and an absolute
// spelling of a name meet in one entry.
QString absoluteName(const QString& filename)
{
    return QFileInfo(filename).absoluteFilePath();
}

// Runs its function when the scope ends, whichever return is taken.
template <typename F>
struct AtScopeEnd
{
    F run;
    ~AtScopeEnd() { run(); }
};
// The object is built in the return statement, so under C++17 there is no temporary copy whose
// destructor would run the function a second time.
template <typename F>
AtScopeEnd<F> atScopeEnd(F run)
{
    return AtScopeEnd<F>{std::move(run)};
}
} // namespace

AsyncSaver::AsyncSaver(QObject* parent) : QObject(parent)
{
    registerMetaTypes();
}

// Closes the file but ends no recording, so one still under way keeps its registration.
AsyncSaver::~AsyncSaver()
{
    closeDataFile();
}

// Queued connections between threads can carry these argument types only once they are registered.
void AsyncSaver::registerMetaTypes()
{
    qRegisterMetaType<QVector<QSharedPointer<Image>>>("QVector<QSharedPointer<Image>>");
    qRegisterMetaType<HDF5MicroscopeManager::ImageReference>("HDF5MicroscopeManager::ImageReference");
}

// Only the part after the last dot counts: "scan.01.TIF" is a TIFF name, "scan.tif.h5" is not.
bool AsyncSaver::isTiffName(const QString& filename)
{
    const QString suffix = QFileInfo(filename).suffix().toLower();
    return suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
}

QString AsyncSaver::freeNameFor(const QString& filename)
{
    return freeNames::firstUnused(filename);
}

bool AsyncSaver::startsFile(HDF5MicroscopeManager::ImageReference reference)
{
    return reference == HDF5MicroscopeManager::FirstImages || reference == HDF5MicroscopeManager::AllImages;
}

bool AsyncSaver::endsRecording(HDF5MicroscopeManager::ImageReference reference, int batchSize)
{
    // Only a recording's last batch (or its only one) ends it. A one-frame batch closes its data
    // file but not the recording, the first batch too (a sensor at one frame a second hands its
    // frames over one by one): the next batch reopens that file.
    Q_UNUSED(batchSize)
    return reference == HDF5MicroscopeManager::LastImages || reference == HDF5MicroscopeManager::AllImages;
}

// A MiddleImages batch of one frame closes the file without ending the recording;
// openDataFileFor() then finds the file in mDataFiles and appends the next batch.
bool AsyncSaver::closesFile(HDF5MicroscopeManager::ImageReference reference, int batchSize)
{
    return reference == HDF5MicroscopeManager::LastImages || reference == HDF5MicroscopeManager::AllImages
           || batchSize == 1;
}

// The next TIFF batch creates a new writer; the entries in mFailed and mRegistered stay.
void AsyncSaver::initialize()
{
    mTiffWriter.reset();
}

// The mark makes later batches of the recording return silently. When the failing batch is the
// last one, the caller's scope-end step removes the mark straight afterwards.
void AsyncSaver::fail(const QString& requested, const QString& message)
{
    qWarning().noquote() << "Image saving failed:" << message;
    mFailed.insert(requested);
    emit saveFailed(message);
}

void AsyncSaver::saveStack(QVector<QSharedPointer<Image>> imageList, QString filename,
                           HDF5MicroscopeManager::ImageReference imageReference)
{
    if (imageList.isEmpty() || !isTiffName(filename))
        return;
    const QString requested = absoluteName(filename);
    // Whatever happens to this batch, a last one ends its recording. A stack's first batch may
    // hold one frame and be followed by more (camera recordings): only LastImages and AllImages
    // end a stack; a new first batch under the name starts a new one in any case.
    const bool ending = imageReference == HDF5MicroscopeManager::LastImages
                        || imageReference == HDF5MicroscopeManager::AllImages;
    const auto end = atScopeEnd([this, &requested, ending] {
        if (ending)
            endRecording(requested);
    });

    // Clears what an earlier recording left under the name, its failure mark included, so a fresh
    // start is not dropped for an old failure.
    if (startsFile(imageReference))
        endRecording(requested);
    else if (mFailed.contains(requested))
        return;
    // Asked before the writer opens the file, since the registration and the free-name report
    // below belong to a stack's first opening.
    const bool newStack = !mTiffWriter || !mTiffWriter->hasStack(requested);
    bool opened = false;
    const QString make = mDemo ? dataFileVocabulary::demoDeviceAttributeText : QString();
    if (!mTiffWriter) {
        mTiffWriter = QSharedPointer<TiffStackWriter>::create(requested, true, make);
        opened = mTiffWriter->isOpen();
    } else {
        mTiffWriter->setMake(make);
        opened = mTiffWriter->open(requested);
    }
    if (!opened) {
        fail(requested, tr("The image file %1 cannot be written: %2")
                            .arg(QDir::toNativeSeparators(requested), mTiffWriter->errorString()));
        return;
    }
    const QString actual = mTiffWriter->fileName();
    if (newStack)
        registerFile(requested, actual);
    if (newStack && QFileInfo(actual).absoluteFilePath() != requested)
        emit savedUnderFreeName(requested, actual);
    for (const QSharedPointer<Image>& image : imageList) {
        if (!image || !mTiffWriter->writeImage(image)) {
            // Taken before close(), so the message tells why the write failed. A null frame may
            // leave no error text, hence the "no frame" fallback.
            const QString reason = mTiffWriter->errorString();
            mTiffWriter->close();
            fail(requested, tr("The image file %1 cannot be written: %2")
                                .arg(QDir::toNativeSeparators(actual), reason.isEmpty() ? tr("no frame") : reason));
            return;
        }
    }
    // The file is closed after each batch; a later batch of the stack goes through open() again.
    if (!mTiffWriter->close()) {
        fail(requested, tr("The image file %1 cannot be completed: %2")
                            .arg(QDir::toNativeSeparators(actual), mTiffWriter->errorString()));
        return;
    }
}

// A name has one registered file at a time: a different earlier file is unregistered before the
// new one takes its entry.
void AsyncSaver::registerFile(const QString& requested, const QString& file)
{
    const QString previous = mRegistered.value(requested);
    if (!previous.isEmpty() && previous != file)
        RecordingRecovery::unregisterRecording(previous);
    mRegistered.insert(requested, file);
    RecordingRecovery::registerImageRecording(file);
}

// Harmless for an unknown name: take() then gives an empty string and the removals find nothing.
// An open data file is left open, as closing is the work of closeDataFile().
void AsyncSaver::endRecording(const QString& requested)
{
    const QString registered = mRegistered.take(requested);
    if (!registered.isEmpty())
        RecordingRecovery::unregisterRecording(registered);
    mFailed.remove(requested);
    mDataFiles.remove(requested);
    if (mTiffWriter)
        mTiffWriter->forget(requested);
}

bool AsyncSaver::markDemoFile(QString* error)
{
    if (!mDemo || mDataFile->writeStringAttribute(dataFileVocabulary::demoAttribute,
                                                  dataFileVocabulary::demoDeviceAttributeText, mDataFile->fileId()))
        return true;
    if (error)
        *error = tr("The demo mark of %1 cannot be written.").arg(QDir::toNativeSeparators(mDataFile->getFilePath()));
    return false;
}

// A starting batch gets a new file even while another is open. A later batch of a failed recording
// is refused without a second message; otherwise it uses the open file, else its recording's own
// file from mDataFiles, else a new one. After clear(), for instance, a MiddleImages batch appends
// to the file its recording began.
bool AsyncSaver::openDataFileFor(const QString& requested, HDF5MicroscopeManager::ImageReference reference)
{
    if (!mDataFile)
        mDataFile = QSharedPointer<HDF5MicroscopeManager>::create(nullptr);
    if (startsFile(reference)) {
        closeDataFile();
        endRecording(requested);
        const QString target = freeNameFor(requested);
        QString error;
        if (!mDataFile->startFile(target, &error) || !markDemoFile(&error)) {
            fail(requested, error);
            return false;
        }
        registerFile(requested, target);
        mDataFiles.insert(requested, target);
        mOpenRequested = requested;
        mFileOpen = true;
        if (target != requested)
            emit savedUnderFreeName(requested, target);
        return true;
    }
    if (mFailed.contains(requested))
        return false;
    if (mFileOpen)
        return true; // a later batch goes to the open file, whatever its name says
    // No file open: the recording under way continues its own file; a recording not started
    // yet (also one that ended under this name before) begins a file of its own, beside any
    // file of that name.
    QString error;
    const auto known = mDataFiles.constFind(requested);
    if (known != mDataFiles.constEnd()) {
        // The demo mark is not written again here, as it is set when a file is started.
        if (!mDataFile->appendToFile(known.value(), &error)) {
            fail(requested, error);
            return false;
        }
    } else {
        const QString target = freeNameFor(requested);
        if (!mDataFile->startFile(target, &error) || !markDemoFile(&error)) {
            fail(requested, error);
            return false;
        }
        registerFile(requested, target);
        mDataFiles.insert(requested, target);
        if (target != requested)
            emit savedUnderFreeName(requested, target);
    }
    mOpenRequested = requested;
    mFileOpen = true;
    return true;
}

// closeFile() is called whatever mFileOpen said; before the first data file there is no manager
// and nothing to close.
void AsyncSaver::closeDataFile()
{
    mFileOpen = false;
    mOpenRequested.clear();
    if (mDataFile)
        mDataFile->closeFile();
}

void AsyncSaver::failWrite(const QString& written, const QString& reason)
{
    // Copied first because closeDataFile() clears mOpenRequested.
    const QString failedRecording = mOpenRequested;
    closeDataFile();
    fail(failedRecording, tr("The frames could not be written to %1%2")
                              .arg(QDir::toNativeSeparators(written),
                                   reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
}

template<typename Write, typename Closed>
void AsyncSaver::saveBatch(const QString& filename, HDF5MicroscopeManager::ImageReference reference,
                           int batchSize, Write write, Closed closed)
{
    const QString requested = absoluteName(filename);
    QString recording = requested;
    const bool closing = closesFile(reference, batchSize);
    const bool ending = endsRecording(reference, batchSize);
    // Runs last, after the file is closed and handed on, whichever way the batch went.
    const auto end = atScopeEnd([this, &recording, ending] {
        if (ending)
            endRecording(recording);
    });
    if (!openDataFileFor(requested, reference))
        return;
    // A batch can land in an open file begun under another name, and a failure or end must then
    // apply to that file's recording. The scope-end step holds `recording` by reference, so it
    // sees this change.
    recording = mOpenRequested;
    const QString written = mDataFile->getFilePath();
    QString reason;
    if (!write(&reason)) {
        failWrite(written, reason);
        return;
    }
    if (!closing)
        return;
    // The file is closed before `closed` runs, because that step may rename it, which Windows
    // refuses for a file held open.
    closeDataFile();
    closed(written, recording);
}

void AsyncSaver::saveStackHDF5(QVector<QSharedPointer<Image>> imageList, QString filename,
                               HDF5MicroscopeManager::ImageReference imageReference)
{
    if (imageList.isEmpty() || isTiffName(filename))
        return;
    saveBatch(
        filename, imageReference, imageList.size(),
        [this, &imageList](QString* reason) {
            if (mDataFile->saveImages(imageList))
                return true;
            *reason = hdf5errors::lastErrorText();
            return false;
        },
        [](const QString&, const QString&) {});
}

void AsyncSaver::saveMultipleStackHDF5(QVector<QSharedPointer<Image>> imageList, QString filename,
                                       HDF5MicroscopeManager::ImageReference imageReference, QString groupName,
                                       int multiplicator, QString finalFilename, bool changeFilename)
{
    if (imageList.isEmpty() || isTiffName(filename))
        return;
    mFinalFilename = finalFilename;
    saveBatch(
        filename, imageReference, imageList.size(),
        [&](QString*) { return mDataFile->saveImagesInGroup(imageList, groupName, multiplicator); },
        [this, changeFilename](const QString& written, const QString& recording) {
            if (!changeFilename)
                return;
            // An existing final file is left as it is: the frames stay under the written name, and
            // the signal carries both names.
            if (QFileInfo::exists(mFinalFilename)) {
                emit warnFileExist(mFinalFilename, written);
                return;
            }
            if (!QFile::rename(written, mFinalFilename))
                fail(recording, tr("The file %1 could not be renamed to %2; the frames remain in it.")
                                    .arg(QDir::toNativeSeparators(written),
                                         QDir::toNativeSeparators(mFinalFilename)));
        });
}

// Ends no recording: mDataFiles, mRegistered and mFailed are kept, so a later MiddleImages batch
// continues its data file and a failed recording stays dropped.
void AsyncSaver::clear()
{
    closeDataFile();
    // The writer stays: a stack that goes on after a clear is appended to, not started again.
    if (mTiffWriter && mTiffWriter->isOpen())
        mTiffWriter->close();
}

// Frames already written stay on disk; cancelling only closes the files.
void AsyncSaver::cancel()
{
    clear();
}
