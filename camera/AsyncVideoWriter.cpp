#include "camera/AsyncVideoWriter.h"

#include "camera/FFmpegWrapper.h"
#include "common/FreeNames.h"
#include "datafile/RecordingRecovery.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include "common/LogCategories.h"

AsyncVideoWriter::AsyncVideoWriter(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<CodecParameters>("CodecParameters");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<VideoFrameQueuePointer>("VideoFrameQueuePointer");
}

AsyncVideoWriter::~AsyncVideoWriter()
{
    if (mEncoder && mInRecording) {
        closeQueue();
        drainFor(-1, false);
        endRecording();
    }
    closeQueue();
}

void AsyncVideoWriter::initialize()
{
    if (!mEncoder)
        mEncoder = QSharedPointer<FFmpegWrapper>::create();
}

void AsyncVideoWriter::onCodecParameterReceived(CodecParameters params)
{
    mCodecParameters = params;
}

QString AsyncVideoWriter::reserveFreeTarget(const CodecParameters& params, QString* error, int* fileIndex)
{
    // The numbers go on past the dialog's 9999 rather than ever reuse a name.
    const int first = qMax(0, params.fileIndex);
    const int last = int(qMin<qint64>(std::numeric_limits<int>::max(), qint64(first) + 999999));
    const auto nameOf = [&params](int index) { return CodecParameters::composeTargetFile(params, index); };
    const int index = freeNames::reserveIndex(first, last, nameOf, error);
    if (index < 0)
        return QString();
    if (fileIndex)
        *fileIndex = index;
    return nameOf(index);
}

void AsyncVideoWriter::start()
{
    if (!mEncoder || mEncoder->isInitialized())
        return;
    mInRecording = true;
    mFailed = false;
    mWritten = mRefused = mDropped = 0;
    mSequenceBase = -1;
    mLastPosition = -1;
    mFile.clear();

    CodecParameters params = mCodecParameters;
    const QString requested = params.targetFile.isEmpty() ? CodecParameters::composeTargetFile(params)
                                                          : params.targetFile;
    QString error;
    int fileIndex = params.fileIndex;
    const QString file = reserveFreeTarget(params, &error, &fileIndex);
    if (file.isEmpty()) {
        mFailed = true;
        emit recordingFailed(QStringLiteral("The video file %1 could not be created: %2").arg(requested, error));
        return;
    }
    params.targetFile = file;
    if (!mEncoder->initializeVideoStream(params)) {
        mFailed = true;
        // Nothing of this recording is in the reserved file.
        QFile::remove(file);
        emit recordingFailed(QStringLiteral("The video file %1 could not be opened: %2")
                                 .arg(file, mEncoder->errorText()));
        return;
    }
    mFile = file;
    emit recordingStarted(file, requested, fileIndex);
}

void AsyncVideoWriter::startWithQueue(VideoFrameQueuePointer queue)
{
    if (!mEncoder || mEncoder->isInitialized() || !queue)
        return;
    closeQueue();
    mQueue = std::move(queue);
    mQueueDropped = 0;
    mOverrun = false;
    mSecondsWithDrops = 0;
    mDroppedAtWindow = 0;
    mDropWindow.start();
    // The camera side wakes the writer once per batch, from its own thread.
    QPointer<AsyncVideoWriter> self(this);
    mQueue->setWake([self]() {
        if (self)
            QMetaObject::invokeMethod(self.data(), "drainQueue", Qt::QueuedConnection);
    });
    start();
    if (!mEncoder->isInitialized()) {
        // Nothing can be written: the camera side stops filling the queue.
        closeQueue();
    }
}

void AsyncVideoWriter::drainQueue()
{
    // A slice at a time: other savers share this thread.
    drainFor(100, false);
}

void AsyncVideoWriter::drainFor(int budgetMs, bool reportProgress)
{
    if (!mQueue)
        return;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer progress;
    progress.start();
    VideoFrameQueue::Frame frame;
    while (mQueue->pop(&frame)) {
        encode(frame.image, frame.isColor, frame.sequence);
        frame.image.release();
        if (!mOverrun && !reportProgress) {
            watchDrops();
            if (!mQueue)
                return;  // the recording ended for want of speed
        }
        if (reportProgress && progress.elapsed() >= 250) {
            progress.restart();
            emit finishingProgress(mFile, mQueue->size());
        }
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs) {
            // The wake is still pending: come back for the rest.
            QMetaObject::invokeMethod(this, "drainQueue", Qt::QueuedConnection);
            return;
        }
    }
}

void AsyncVideoWriter::watchDrops()
{
    if (!mQueue || mDropWindow.elapsed() < 1000)
        return;
    const qint64 dropped = mQueue->dropped();
    mSecondsWithDrops = dropped > mDroppedAtWindow ? mSecondsWithDrops + 1 : 0;
    mDroppedAtWindow = dropped;
    mDropWindow.restart();
    if (mSecondsWithDrops < kPersistentDropSeconds)
        return;
    // The machine does not keep up: the file is finished as it stands, whole, and said.
    mOverrun = true;
    emit recordingOverrun(QStringLiteral("The video could not be encoded as fast as the camera delivered frames: "
                                         "frames were dropped for %1 s, so the recording was stopped.")
                              .arg(kPersistentDropSeconds));
    reset();
}

void AsyncVideoWriter::closeQueue()
{
    if (!mQueue)
        return;
    mQueue->close();
    mQueue->setWake(nullptr);
    mQueueDropped = mQueue->dropped();
}

void AsyncVideoWriter::writeFrameToVideo(cv::Mat frame, bool isColor)
{
    if (mPending)
        mPending->fetch_sub(1, std::memory_order_relaxed);
    encode(frame, isColor);
}

qint64 AsyncVideoWriter::positionOf(qint64 sequence)
{
    const qint64 next = mLastPosition + 1;
    if (sequence < 0)
        return next;
    // A jump of more than ten minutes of frames, or a number at or below the last one (the
    // camera's counter restarted or wrapped), is no count of lost frames: the video goes on
    // from the next position, numbered from there.
    const qint64 maxGap = qint64(std::ceil(qMax(1.0, mCodecParameters.fps) * 600.0));
    const qint64 byCamera = mSequenceBase < 0 ? -1 : sequence - mSequenceBase;
    if (byCamera < next || byCamera - next > maxGap) {
        mSequenceBase = sequence - next;
        return next;
    }
    return byCamera;
}

void AsyncVideoWriter::encode(const cv::Mat& frame, bool isColor, qint64 sequence)
{
    if (!mEncoder || !mEncoder->isInitialized()) {
        if (mInRecording)
            ++mDropped;
        else
            qCDebug(lcCamera) << Q_FUNC_INFO << "a frame arrived with no recording open";
        return;
    }
    if (mBeforeEncode)
        mBeforeEncode();
    cv::Mat bgr;
    if (!isColor && frame.channels() == 1)
        cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    else
        bgr = frame;
    const qint64 position = positionOf(sequence);
    switch (mEncoder->writeFrame(bgr, position)) {
    case FFmpegWrapper::WriteResult::Written:
        ++mWritten;
        mLastPosition = position;
        if (mRegistered.isEmpty() && mEncoder->framesInFile() > 0) {
            // From its first frame on the file is a recording worth naming after a kill.
            mRegistered = mFile;
            RecordingRecovery::registerImageRecording(mRegistered);
        }
        break;
    case FFmpegWrapper::WriteResult::Refused:
        ++mRefused;
        break;
    case FFmpegWrapper::WriteResult::Failed:
        ++mDropped;
        mFailed = true;
        // Keep what is already in the file whole.
        mEncoder->finish();
        emit recordingFailed(failureText(QStringLiteral("Writing the video file %1 failed: %2")));
        break;
    }
}

void AsyncVideoWriter::reset()
{
    if (!mEncoder) {
        emit idle();
        return;
    }
    if (!mInRecording) {
        closeQueue();
        mQueue.reset();
        mEncoder->finish();
        emit idle();
        return;
    }
    // Frames queued before the stop belong to this recording: they go into the file first.
    if (mQueue) {
        closeQueue();
        emit finishingProgress(mFile, mQueue->size());
        drainFor(-1, true);
        mQueueDropped = mQueue->dropped();
        mQueue.reset();
    }
    endRecording();
    emit idle();
}

void AsyncVideoWriter::endRecording()
{
    mInRecording = false;
    const bool wasOpen = mEncoder->isInitialized();
    if (wasOpen && !mEncoder->finish()) {
        mFailed = true;
        emit recordingFailed(failureText(QStringLiteral("The end of the video file %1 could not be written: %2")));
    }
    // Only what reached the file counts as written; frames that did not are lost with no file.
    const qint64 inFile = mFile.isEmpty() ? 0 : mEncoder->framesInFile();
    mDropped += qMax<qint64>(0, mWritten - inFile);
    mWritten = inFile;
    QString reason;
    if (mRefused > 0)
        reason = QStringLiteral("%1 frame(s) did not have the video's size").arg(mRefused);
    if (mDropped > 0) {
        if (!reason.isEmpty())
            reason += QStringLiteral("; ");
        reason += QStringLiteral("%1 frame(s) arrived with no file to write to").arg(mDropped);
    }
    if (mQueueDropped > 0) {
        if (!reason.isEmpty())
            reason += QStringLiteral("; ");
        reason += QStringLiteral("%1 frame(s) were dropped because the video writer could not keep up with the camera")
                      .arg(mQueueDropped);
    }
    const qint64 lost = mRefused + mDropped + mQueueDropped;
    mQueueDropped = 0;
    // Finished (or failed and said): nothing is left for the next start to recover.
    if (!mRegistered.isEmpty())
        RecordingRecovery::unregisterRecording(mRegistered);
    mRegistered.clear();
    if (!mFailed && mWritten == 0 && !mFile.isEmpty()) {
        // A recording without a frame is a failure: its file goes, and the user is told why.
        mFailed = true;
        const QString file = mFile;
        mFile.clear();
        const QString why = reason.isEmpty() ? QStringLiteral("the camera delivered no frame while it recorded") : reason;
        const QString fate = QFile::remove(file) ? QStringLiteral("The empty file was removed.")
                                                 : QStringLiteral("The empty file could not be removed.");
        emit recordingFailed(QStringLiteral("No frame was recorded in %1: %2. %3").arg(file, why, fate));
    }
    emit recordingFinished(mFile, mWritten, lost, reason);
}

QString AsyncVideoWriter::failureText(const QString& pattern)
{
    // The reason is the first failure's (the system's own words for a full disk); what follows
    // it says what is left of the file.
    const QString file = mFile;
    const QString reason = mEncoder->errorText();
    const QString fate = settleFailedFile();
    return pattern.arg(file, reason) + QStringLiteral(". ") + fate;
}

QString AsyncVideoWriter::settleFailedFile()
{
    if (mFile.isEmpty())
        return QString();
    const QString file = mFile;
    const qint64 inFile = mEncoder->framesInFile();
    if (inFile == 0) {
        mFile.clear();
        if (QFile::remove(file))
            return QStringLiteral("No frame reached the file; it was removed.");
        return QStringLiteral("No frame reached the file, which could not be removed.");
    }
    // A frame the disk took only in part is cut off, so the file ends with a whole one.
    QFile cut(file);
    if (mEncoder->bytesInFile() > 0 && cut.size() > mEncoder->bytesInFile())
        cut.resize(mEncoder->bytesInFile());
    if (FFmpegWrapper::holdsVideoFrame(file))
        return QStringLiteral("%1 frame(s) reached the file.").arg(inFile);
    // The frames are in it, but no reader finds them (a container whose index could not be
    // written): the name says so, so it is not taken for a recording.
    freeNames::Name name = freeNames::atLastSuffix(file);
    name.stem += QStringLiteral("_damaged");
    const QString damaged = freeNames::firstUnused(name);
    if (damaged.isEmpty() || !QFile::rename(file, damaged)) {
        return QStringLiteral("%1 frame(s) reached the file, but it could not be finished and cannot be played.")
            .arg(inFile);
    }
    mFile = damaged;
    return QStringLiteral("%1 frame(s) reached the file, but it could not be finished: it was renamed %2.")
        .arg(inFile)
        .arg(damaged);
}

bool AsyncVideoWriter::isOwnLeftOver(const QString& file)
{
    const QStringList extensions = CodecParameters::fileExtensions();
    return std::any_of(extensions.cbegin(), extensions.cend(),
                       [&file](const QString& extension) { return file.endsWith(extension, Qt::CaseInsensitive); });
}

bool AsyncVideoWriter::recoverLeftOver(const QString& file, const QString& output, double* firstTime,
                                       double* lastTime, qint64* frames, QString* error)
{
    if (QFileInfo(output).absoluteFilePath() != QFileInfo(file).absoluteFilePath()) {
        *error = QStringLiteral("a video is read back where it is, not written to %1").arg(output);
        return false;
    }
    // Out of the register before it is read: a file that made the reading end the program is
    // not read again at every start (it stays on disk as it is).
    RecordingRecovery::unregisterRecording(file);
    const FFmpegWrapper::FileFrames read = FFmpegWrapper::readFrames(file);
    if (!read.error.isEmpty()) {
        *error = read.error;
        return false;
    }
    *frames = read.frames;
    *firstTime = read.firstSeconds;
    *lastTime = read.lastSeconds;
    return true;
}
