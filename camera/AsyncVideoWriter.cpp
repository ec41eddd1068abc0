#include "camera/AsyncVideoWriter.h"

#include "camera/FFmpegWrapper.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>

AsyncVideoWriter::AsyncVideoWriter(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<CodecParameters>("CodecParameters");
    qRegisterMetaType<cv::Mat>("cv::Mat");
}

AsyncVideoWriter::~AsyncVideoWriter()
{
    if (mEncoder && mInRecording)
        endRecording();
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
    for (qint64 index = first; index < qint64(first) + 1000000; ++index) {
        const QString name = CodecParameters::composeTargetFile(params, int(index));
        if (QFileInfo::exists(name))
            continue;
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (fileIndex)
                *fileIndex = int(index);
            return name;
        }
        if (file.exists())
            continue;  // taken between the look and the creation
        if (error)
            *error = file.errorString();
        return QString();
    }
    if (error)
        *error = QStringLiteral("No free file number is left");
    return QString();
}

void AsyncVideoWriter::start()
{
    if (!mEncoder || mEncoder->isInitialized())
        return;
    mInRecording = true;
    mFailed = false;
    mWritten = mRefused = mDropped = 0;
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

void AsyncVideoWriter::writeFrameToVideo(cv::Mat frame, bool isColor)
{
    if (mPending)
        mPending->fetch_sub(1, std::memory_order_relaxed);
    if (!mEncoder || !mEncoder->isInitialized()) {
        if (mInRecording)
            ++mDropped;
        else
            qDebug() << Q_FUNC_INFO << "a frame arrived with no recording open";
        return;
    }
    cv::Mat bgr;
    if (!isColor && frame.channels() == 1)
        cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    else
        bgr = frame;
    switch (mEncoder->writeFrame(bgr)) {
    case FFmpegWrapper::WriteResult::Written:
        ++mWritten;
        break;
    case FFmpegWrapper::WriteResult::Refused:
        ++mRefused;
        break;
    case FFmpegWrapper::WriteResult::Failed:
        ++mDropped;
        mFailed = true;
        // Keep what is already in the file whole.
        mEncoder->finish();
        emit recordingFailed(QStringLiteral("Writing the video file %1 failed: %2").arg(mFile, mEncoder->errorText()));
        break;
    }
}

void AsyncVideoWriter::reset()
{
    if (!mEncoder)
        return;
    if (!mInRecording) {
        mEncoder->finish();
        return;
    }
    endRecording();
}

void AsyncVideoWriter::endRecording()
{
    mInRecording = false;
    const bool wasOpen = mEncoder->isInitialized();
    if (wasOpen && !mEncoder->finish()) {
        emit recordingFailed(QStringLiteral("The end of the video file %1 could not be written: %2")
                                 .arg(mFile, mEncoder->errorText()));
    }
    QString reason;
    if (mRefused > 0)
        reason = QStringLiteral("%1 frame(s) did not have the video's size").arg(mRefused);
    if (mDropped > 0) {
        if (!reason.isEmpty())
            reason += QStringLiteral("; ");
        reason += QStringLiteral("%1 frame(s) arrived with no file to write to").arg(mDropped);
    }
    emit recordingFinished(mFile, mWritten, mRefused + mDropped, reason);
}
