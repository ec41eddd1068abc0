#include "camera/CameraController.h"

#include "camera/AsyncVideoWriter.h"
#include "camera/CameraConfigurationRecords.h"
#include "camera/CameraSummaryView.h"
#include "camera/CameraView.h"
#include "common/Constants.h"
#include "common/Prompt.h"
#include "datafile/HDF5Manager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMetaObject>
#include <QStandardPaths>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace {

constexpr int behaviourCameraDeviceType = 4;
constexpr int whiteBalanceDurationMs = 3000;

// The first of a list that equals text, else 0.
int indexOrFirst(const QList<std::string>& list, const QString& text)
{
    const std::string wanted = text.toStdString();
    const int at = list.indexOf(wanted);
    return at < 0 ? 0 : at;
}

} // namespace

CameraController::CameraController(QObject* parent)
    : AbstractChannelController(parent)
    , mModel(QSharedPointer<CameraModel>::create())
    , mPendingFrames(std::make_shared<std::atomic<qint64>>(0))
{
    qRegisterMetaType<CodecParameters>("CodecParameters");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<Camera::Property>("Camera::Property");
    mWhiteBalanceTimer = new QTimer(this);
    mWhiteBalanceTimer->setSingleShot(true);
    mWhiteBalanceTimer->setInterval(whiteBalanceDurationMs);
    connect(mWhiteBalanceTimer, &QTimer::timeout, this, &CameraController::finishWhiteBalance);
}

CameraController::~CameraController()
{
    // A recording still running is finished first, so its file is whole.
    if (mIsRecording)
        endWriterRecording();
    mIsRecording = false;
    if (mVideoWriter && !mWriterMoved)
        delete mVideoWriter;
}

QIcon CameraController::getTabIcon()
{
    return QIcon(QStringLiteral(":/images/images/icon_cam.png"));
}

void CameraController::setDevice(std::string device)
{
    mModel->setDevice(std::move(device));
}

void CameraController::setCanBeMasterList(QList<QString> names)
{
    emit canBeMasterList(names);
}

bool CameraController::canStart(bool synchro) const
{
    return !synchro || mModel->getTriggerModeIndex() <= 0;
}

// ---- Video writer.

void CameraController::initSaver()
{
    if (mVideoWriter)
        return;
    mVideoWriter = new AsyncVideoWriter();
    mVideoWriter->setPendingCounter(mPendingFrames);
    connect(this, &CameraController::writeFrameToAviFile, mVideoWriter, &AsyncVideoWriter::writeFrameToVideo);
    connect(this, &CameraController::startVideoWriter, mVideoWriter, &AsyncVideoWriter::start);
    connect(mVideoWriter, &AsyncVideoWriter::recordingStarted, this, &CameraController::onRecordingStarted);
    connect(mVideoWriter, &AsyncVideoWriter::recordingFailed, this, &CameraController::onRecordingFailed);
    connect(mVideoWriter, &AsyncVideoWriter::recordingFinished, this, &CameraController::onRecordingFinished);
    if (!mSavingThread)
        return;
    // The writer is the thread's from here on: it goes with the thread's end.
    connect(mSavingThread.data(), &QThread::finished, mVideoWriter, &QObject::deleteLater);
    mVideoWriter->moveToThread(mSavingThread.data());
    mWriterMoved = true;
    // Blocking: the file is complete when the stop returns.
    connect(this, &CameraController::resetVideoWriter, mVideoWriter, &AsyncVideoWriter::reset,
            Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(mVideoWriter, "initialize", Qt::QueuedConnection);
}

bool CameraController::writerReady() const
{
    return mVideoWriter && mWriterMoved && mSavingThread && mSavingThread->isRunning() &&
           mSavingThread.data() != QThread::currentThread();
}

void CameraController::refuseRecording()
{
    Prompt::instance().message(mView, QMessageBox::Warning, tr("Recording not possible"),
                               tr("<b>The video cannot be recorded.</b><br>No video writer is running for this "
                                  "camera."),
                               QMessageBox::Ok, QMessageBox::Ok);
}

void CameraController::endWriterRecording()
{
    if (writerReady())
        emit resetVideoWriter();
}

void CameraController::handFrameToWriter(const cv::Mat& frame, bool isColor)
{
    mPendingFrames->fetch_add(1, std::memory_order_relaxed);
    emit writeFrameToAviFile(frame, isColor);
    reportBacklog();
}

void CameraController::reportBacklog()
{
    if (mBacklogReported.isValid() && mBacklogReported.elapsed() < 1000)
        return;
    mBacklogReported.start();
    const double fps = mView ? mView->getCodecParameters().fps : mModel->getCurrentFps();
    const qint64 pending = mPendingFrames->load(std::memory_order_relaxed);
    if (fps <= 0 || pending < fps)
        return;
    emit statusChanged(tr("Video writer is %1 s behind the camera (%2 frames waiting)")
                           .arg(QString::number(pending / fps, 'f', 1))
                           .arg(pending),
                       3000);
}

void CameraController::onRecordingStarted(QString file, QString requestedFile, int fileIndex)
{
    mLastUsedFileIndex = fileIndex;
    if (QFileInfo(file) != QFileInfo(requestedFile))
        emit statusChanged(tr("%1 exists already; recording to %2").arg(requestedFile, file), 0);
    else
        emit statusChanged(tr("Recording to %1").arg(file), 3000);
}

void CameraController::onRecordingFailed(QString message)
{
    mRecordingFailed = true;
    // The record button is released first, so no frame waits on a modal box.
    if (mIsRecording) {
        if (mModel->getTriggerModeIndex() > 0 || !mView)
            stop(false);
        else
            mView->setRecordChecked(false);
        if (mIsRecording)
            stopRecording();
    }
    emit statusChanged(tr("Recording failed"), 3000);
    // The writer's text is plain: file names are shown as they are.
    Prompt::instance().message(mView, QMessageBox::Critical, tr("Recording failed"),
                               Qt::convertFromPlainText(message, Qt::WhiteSpaceNormal), QMessageBox::Ok,
                               QMessageBox::Ok);
}

void CameraController::onRecordingFinished(QString file, qint64 framesWritten, qint64 framesLost,
                                           QString lostReason)
{
    // The next recording takes the number after the one this file took.
    if (mView && mLastUsedFileIndex >= 0 && mView->getCodecParameters().fileIndex <= mLastUsedFileIndex) {
        CodecParameters params = mView->getCodecParameters();
        params.fileIndex = mLastUsedFileIndex + 1;
        mView->setCodecParameters(params);
    }
    mLastUsedFileIndex = -1;
    const bool failed = mRecordingFailed;
    mRecordingFailed = false;
    if (failed) {
        // The failure's box said why; the status keeps what is left of the recording.
        if (file.isEmpty())
            emit statusChanged(tr("Recording failed: no frame was saved"), 0);
        else
            emit statusChanged(tr("Recording failed: %1 frames in %2").arg(framesWritten).arg(file), 0);
        return;
    }
    if (!file.isEmpty())
        emit statusChanged(tr("Recording saved: %1 frames in %2").arg(framesWritten).arg(file), 0);
    if (framesLost > 0) {
        Prompt::instance().message(
            mView, QMessageBox::Warning, tr("Frames not recorded"),
            tr("<b>%1 frame(s) of the recording are not in the video.</b><br>%2").arg(framesLost).arg(lostReason.toHtmlEscaped()),
            QMessageBox::Ok, QMessageBox::Ok);
    }
}

// ---- Views.

QWidget* CameraController::getView(QString name)
{
    mView = new CameraView();
    connect(mView, &CameraView::startCapture, this, &CameraController::start);
    connect(mView, &CameraView::stopCapture, this, &CameraController::stop);
    connect(mView, &CameraView::snapClicked, this, &CameraController::snap);
    connect(mView, &CameraView::startRecording, this, &CameraController::startRecording);
    connect(mView, &CameraView::stopRecording, this, &CameraController::stopRecording);
    connect(mView, &CameraView::shouldUpdateView, this, &CameraController::updateView);
    connect(mView, &CameraView::formatChanged, this, &CameraController::onCurrentFormatChanged);
    connect(mView, &CameraView::fpsChanged, this, &CameraController::onCurrentFpsChanged);
    connect(mView, &CameraView::autoGainToggled, this, &CameraController::onAutoGainChanged);
    connect(mView, &CameraView::autoExposureToggled, this, &CameraController::onAutoExposureChanged);
    connect(mView, QOverload<double>::of(&CameraView::gainChanged), this, &CameraController::onGainChanged);
    connect(mView, QOverload<double>::of(&CameraView::exposureChanged), this, &CameraController::onExposureChanged);
    connect(mView, &CameraView::triggerModeChanged, this, &CameraController::triggerModeChanged);
    connect(mView, &CameraView::onWhiteBalanceClicked, this, &CameraController::autoWhiteBalance);
    connect(mView, &CameraView::saveConfiguration, this, &CameraController::saveHDF5Configuration);
    connect(mView, &CameraView::loadConfiguration, this, &CameraController::loadHDF5Configuration);
    connect(mView, &CameraView::loadConfigurationFromFile, this, &CameraController::loadHDF5ConfigurationFromFile);
    if (mVideoWriter)
        connect(mView, &CameraView::sendCodecParameters, mVideoWriter, &AsyncVideoWriter::onCodecParameterReceived);

    connect(mModel.data(), &CameraModel::formatListChanged, mView, &CameraView::setFormatList);
    connect(mModel.data(), &CameraModel::fpsListChanged, mView, &CameraView::setFpsList);
    connect(mModel.data(), &CameraModel::deviceChanged, mView, &CameraView::setDevice);

    mView->setFilename(name);
    updateView();
    return mView;
}

QWidget* CameraController::getSummaryView(QString name)
{
    Q_UNUSED(name)
    mSummaryView = new CameraSummaryView();
    if (mView) {
        connect(mView, QOverload<QString>::of(&CameraView::exposureChanged), mSummaryView,
                &CameraSummaryView::setExposure);
        connect(mView, &CameraView::fpsStrChanged, mSummaryView, &CameraSummaryView::setFps);
        connect(mView, QOverload<QString>::of(&CameraView::gainChanged), mSummaryView, &CameraSummaryView::setGain);
        connect(mView, &CameraView::captureChanged, mSummaryView, &CameraSummaryView::setStatus);
    }
    const Camera::Property exposure = mModel->getExposure();
    const Camera::Property gain = mModel->getGain();
    mSummaryView->setExposure(
        QStringLiteral("%1 ms").arg(QString::number(exposure.value * 1000.0, 'g', 6).left(5)));
    mSummaryView->setFps(QString::number(mModel->getCurrentFps(), 'g', 6));
    mSummaryView->setGain(QStringLiteral("%1 dB").arg(gain.value));
    connect(mSummaryView, &CameraSummaryView::recordToggled, mModel.data(), &CameraModel::setShouldRecord);
    return mSummaryView;
}

void CameraController::updateView()
{
    if (!mView)
        return;
    mView->setFpsList(mModel->getFpsList());
    mView->setDevice(mModel->getDevice());
    mView->setFormatList(mModel->getFormatList());
    const Camera::Property gain = mModel->getGain();
    const Camera::Property exposure = mModel->getExposure();
    mView->setAutoGainChecked(gain.isAuto);
    mView->setGain(gain);
    mView->setAutoExposureChecked(exposure.isAuto);
    mView->setExposure(exposure);
}

void CameraController::updateViewAfterLoading(QString fpsName)
{
    if (!mView)
        return;
    const Camera::Property gain = mModel->getGain();
    const Camera::Property exposure = mModel->getExposure();
    mView->setDevice(mModel->getDevice());
    mView->selectFormat(QString::fromStdString(mModel->getCurrentFormat()));
    mView->selectFps(fpsName);
    mView->setGain(gain);
    mView->setAutoGainChecked(gain.isAuto);
    mView->setExposure(exposure);
    mView->setAutoExposureChecked(exposure.isAuto);
    mView->setTriggerModeIndex(mModel->getTriggerModeIndex());
}

// ---- Camera values.

void CameraController::setGain(Camera::Property value)
{
    mModel->setGain(value);
    if (mView)
        mView->setGain(value);
}

void CameraController::setExposure(Camera::Property value)
{
    mModel->setExposure(value);
    if (mView)
        mView->setExposure(value);
}

void CameraController::setFpsList(QList<std::string> list)
{
    mModel->setFpsList(list);
}

void CameraController::setFormatList(QList<std::string> list)
{
    mModel->setFormatList(list);
}

void CameraController::onCurrentFormatChanged(int idx)
{
    if (idx < 0)
        return;
    mModel->setCurrentFormat(idx);
    emit setCurrentFormat(idx);
}

void CameraController::onCurrentFpsChanged(int idx)
{
    if (idx < 0)
        return;
    mModel->setCurrentFps(idx);
    emit setCurrentFps(idx);
}

void CameraController::onExposureChanged(double exposure)
{
    Camera::Property p = mModel->getExposure();
    p.value = exposure;
    mModel->setExposure(p);
    emit exposureChanged(exposure);
}

void CameraController::onGainChanged(double gain)
{
    Camera::Property p = mModel->getGain();
    p.value = gain;
    mModel->setGain(p);
    emit gainChanged(gain);
}

void CameraController::onAutoExposureChanged(bool isAuto)
{
    Camera::Property p = mModel->getExposure();
    p.isAuto = isAuto;
    mModel->setExposure(p);
    emit autoExposureToggled(isAuto);
}

void CameraController::onAutoGainChanged(bool isAuto)
{
    Camera::Property p = mModel->getGain();
    p.isAuto = isAuto;
    mModel->setGain(p);
    emit autoGainToggled(isAuto);
}

void CameraController::triggerModeChanged(int idx)
{
    stop(false);
    mModel->setTriggerModeIndex(idx);
    emit requestExternalTrigger(idx == 1);
}

void CameraController::onFormatNameChanged(QString formatName)
{
    mModel->setCurrentFormat(indexOrFirst(mModel->getFormatList(), formatName));
}

void CameraController::onFPSNameChanged(QString fpsName)
{
    mModel->setCurrentFps(indexOrFirst(mModel->getFpsList(), fpsName));
}

// ---- Start and stop.

void CameraController::start(bool synchro)
{
    if (mIsStarted)
        return;
    if (mModel->getTriggerModeIndex() > 0 && !writerReady()) {
        refuseRecording();
        if (mView)
            mView->setLiveChecked(false);
        return;
    }
    mIsStarted = true;
    if (mModel->getTriggerModeIndex() > 0) {
        mIsRecording = true;
        if (mView)
            emit mView->sendCodecParameters(mView->getCodecParameters());
        emit startVideoWriter();
    }
    if (synchro && mView)
        mView->setRecordChecked(true);
    emit startSignal(synchro);
}

void CameraController::stop(bool isClosing)
{
    // The view's setters below may end the recording from its own handlers first; the stop
    // still says it ended a recording, not a closing.
    const bool wasRecording = mIsRecording;
    mIsStarted = false;
    if (mView) {
        mView->setLiveChecked(false);
        mView->setRecordChecked(false);
    }
    if (mIsRecording) {
        mIsStarted = false;
        mIsRecording = false;
        emit stopClicked();
        emit stopSignal(false);
        endWriterRecording();
        if (mView)
            mView->incrementFileIndex();
    } else {
        emit stopClicked();
        emit stopSignal(wasRecording ? false : isClosing);
    }
}

void CameraController::startRecording()
{
    if (!writerReady()) {
        refuseRecording();
        if (mView)
            mView->setRecordChecked(false);
        return;
    }
    mIsRecording = true;
    start(false);
    emit startVideoWriter();
}

void CameraController::stopRecording()
{
    const bool wasRecording = mIsRecording;
    mIsStarted = false;
    mIsRecording = false;
    emit stopClicked();
    emit stopSignal(false);
    if (!wasRecording)
        return;
    endWriterRecording();
    if (mView)
        mView->incrementFileIndex();
}

// ---- Frames.

void CameraController::onImageReady(smart_ptr<DShowLib::MemBuffer> image)
{
    if (!image)
        return;
    const DShowLib::BITMAPINFOHEADER* header = image->getBitmapInfoHeader();
    const int width = header->biWidth;
    const int height = std::abs(header->biHeight);
    const int bytesPerPixel = header->biBitCount / 8;
    // The buffer says its own layout; a header that does not fit its memory is not read.
    const std::size_t stride = std::size_t(width) * std::size_t(bytesPerPixel);
    if (width <= 0 || height <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 3 &&
                                      bytesPerPixel != 4) ||
        image->getBufferSize() < stride * std::size_t(height)) {
        qDebug() << Q_FUNC_INFO << " a buffer whose header does not fit it was dropped";
        return;
    }
    const bool bottomUp = header->biHeight > 0;
    const int type = bytesPerPixel == 4 ? CV_8UC4 : bytesPerPixel == 3 ? CV_8UC3 : bytesPerPixel == 2 ? CV_16UC1
                                                                                                        : CV_8UC1;
    const cv::Mat raw(height, width, type, image->getPtr(), stride);

    // One upright copy that owns its pixels: BGR for colour buffers, grey for the others.
    cv::Mat frame;
    if (bytesPerPixel == 4) {
        cv::cvtColor(raw, frame, cv::COLOR_BGRA2BGR);
        if (bottomUp)
            cv::flip(frame, frame, 0);
    } else if (bytesPerPixel == 2) {
        raw.convertTo(frame, CV_8U, 1.0 / 256.0);
        if (bottomUp)
            cv::flip(frame, frame, 0);
    } else if (bottomUp) {
        cv::flip(raw, frame, 0);
    } else {
        frame = raw.clone();
    }
    const bool colour = frame.channels() == 3;

    if (mSnapRequested) {
        mSnapRequested = false;
        saveSnapshot(image);
    } else if (mIsRecording) {
        handFrameToWriter(frame, colour);
    }
    if (mView) {
        const QImage shown(frame.data, frame.cols, frame.rows, int(frame.step[0]),
                           colour ? QImage::Format_BGR888 : QImage::Format_Grayscale8);
        mView->showImage(shown);
    }
}

void CameraController::onFrameReady(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame)
{
    Q_UNUSED(frameNumber)
    Q_UNUSED(timeStamp)
    Q_UNUSED(isGoodFrame)
    if (mSnapRequested)
        mSnapRequested = false;
    else if (mIsRecording)
        handFrameToWriter(frame, frame.channels() != 1);
    if (mView)
        mView->showFrame(frame);
}

// ---- Snapshots.

void CameraController::snap()
{
    mSnapRequested = true;
    emit snapClicked();
}

QString CameraController::askSaveFileName(const QString& extension)
{
    const QString name = Prompt::instance().saveFileName(mView, tr("Save File"), mLastDirectory,
                                                         QStringLiteral("File (*.%1)").arg(extension));
    if (!name.isEmpty())
        mLastDirectory = QFileInfo(name).absolutePath();
    return name;
}

void CameraController::saveSnapshot(const smart_ptr<DShowLib::MemBuffer>& buffer)
{
    const QString name = askSaveFileName(QStringLiteral("tif"));
    if (name.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "Empty filename";
        return;
    }
    if (!DShowLib::saveToFileTIFF(buffer, name.toStdWString())) {
        Prompt::instance().message(mView, QMessageBox::Warning, tr("Snapshot not saved"),
                                   tr("<b>The snapshot could not be written.</b><br>%1").arg(name.toHtmlEscaped()), QMessageBox::Ok,
                                   QMessageBox::Ok);
        return;
    }
    emit statusChanged(tr("Snapshot saved to %1").arg(name), 3000);
}

// ---- White balance.

void CameraController::autoWhiteBalance(bool toggled)
{
    if (!toggled) {
        finishWhiteBalance();
        return;
    }
    if (mView)
        mView->lockCaptureButtons(true);
    if (!isStarted()) {
        start(false);
        mStartedForWhiteBalance = true;
    } else {
        mStartedForWhiteBalance = false;
    }
    if (mView)
        emit mView->captureChanged(tr("Balancing white"));
    emit toggleWhiteBalance(true);
    mWhiteBalanceTimer->start();
}

void CameraController::finishWhiteBalance()
{
    // Ended early by the user, the pending end must not stop a later Live or recording.
    mWhiteBalanceTimer->stop();
    emit toggleWhiteBalance(false);
    if (mView)
        mView->setWhiteBalanceChecked(false);
    if (mStartedForWhiteBalance) {
        stop(false);
        if (mView)
            mView->lockCaptureButtons(false);
        return;
    }
    if (mView) {
        mView->lockCaptureButtons(false);
        emit mView->captureChanged(tr("Live"));
    }
}

// ---- Configuration.

void CameraController::saveHDF5Configuration()
{
    using namespace CameraConfigurationRecords;
    HDF5Manager manager;
    if (!manager.createConfigurationFile(behaviourCameraDeviceType))
        return;
    CameraRecord camera;
    camera.name = QString::fromStdString(mModel->getDevice());
    camera.resolution = QString::fromStdString(mModel->getCurrentFormat());
    camera.fps = QString::fromStdString(mModel->getCurrentFpsName());
    const Camera::Property exposure = mModel->getExposure();
    const Camera::Property gain = mModel->getGain();
    camera.autoExposure = exposure.isAuto;
    camera.exposure = float(exposure.value);
    camera.autoGain = gain.isAuto;
    camera.gain = float(gain.value);
    camera.triggerMode = mModel->getTriggerMode();

    const CodecParameters params = mView ? mView->getCodecParameters() : CodecParameters();
    EncoderRecord encoder;
    encoder.bitrateKbps = params.bitrateKbps;
    encoder.crf = params.crf;
    encoder.quantizerMin = params.quantizerMin;
    encoder.quantizerMax = params.quantizerMax;
    encoder.quantizerDiff = params.quantizerDiff;
    encoder.threadCount = params.threadCount;
    encoder.speedPreset = params.speedPreset;
    encoder.fileIndex = params.fileIndex;
    encoder.filename = params.filename;
    encoder.filepath = params.filepath;
    encoder.fileExtension = params.fileExtension;

    const hid_t cameraGroup = manager.createGroup(cameraSettingsGroupName);
    bool ok = cameraGroup >= 0 && writeCamera(manager, cameraGroup, camera);
    if (cameraGroup >= 0)
        H5Gclose(cameraGroup);
    const hid_t encoderGroup = manager.createGroup(encoderSettingsGroupName);
    ok = ok && encoderGroup >= 0 && writeEncoder(manager, encoderGroup, encoder);
    if (encoderGroup >= 0)
        H5Gclose(encoderGroup);
    if (!ok) {
        Prompt::instance().message(mView, QMessageBox::Critical, tr("Configuration not saved"),
                                   tr("<b>The camera configuration could not be written.</b><br>%1")
                                       .arg(manager.getFilePath().toHtmlEscaped()),
                                   QMessageBox::Ok, QMessageBox::Ok);
    }
}

void CameraController::loadHDF5Configuration()
{
    loadConfiguration(QString(), true);
}

void CameraController::loadHDF5ConfigurationFromFile(QString filename)
{
    loadConfiguration(filename, false);
}

void CameraController::loadConfiguration(const QString& filename, bool gainFirst)
{
    using namespace CameraConfigurationRecords;
    HDF5Manager manager;
    if (!manager.openConfigurationFile(behaviourCameraDeviceType, filename))
        return;

    CameraRecord camera;
    EncoderRecord encoder;
    QString error;
    const hid_t cameraGroup = manager.openGroup(cameraSettingsGroupName);
    bool ok = readCamera(manager, cameraGroup, &camera, &error);
    if (cameraGroup >= 0)
        H5Gclose(cameraGroup);
    if (ok) {
        const hid_t encoderGroup = manager.openGroup(encoderSettingsGroupName);
        ok = readEncoder(manager, encoderGroup, &encoder, &error);
        if (encoderGroup >= 0)
            H5Gclose(encoderGroup);
    }
    if (!ok) {
        // Nothing of a record that could not be read whole is applied.
        Prompt::instance().message(nullptr, QMessageBox::Critical, tr("Incorrect File"),
                                   tr("<b>This file is not a camera configuration.</b><br>%1: %2")
                                       .arg(manager.getFilePath().toHtmlEscaped(), error.toHtmlEscaped()),
                                   QMessageBox::Ok, QMessageBox::Ok);
        return;
    }

    const QString device = QString::fromStdString(mModel->getDevice());
    if (camera.name != device) {
        Prompt::instance().message(nullptr, QMessageBox::Critical, tr("Incorrect Camera Type"),
                                   tr("Unable to load file due to incorrect camera type<br><br>"
                                      "<b>Expecting camera type :</b> %1 <br><br> <b>Received :</b> %2")
                                       .arg(device.toHtmlEscaped(), camera.name.toHtmlEscaped()),
                                   QMessageBox::Ok, QMessageBox::Ok);
        return;
    }

    onFormatNameChanged(camera.resolution);
    onFPSNameChanged(camera.fps);
    updateViewAfterLoading(camera.fps);

    const int found = mModel->getTriggerModes().indexOf(camera.triggerMode);
    stop(false);
    mModel->setTriggerModeIndex(found < 0 ? 0 : found);
    emit requestExternalTrigger(found == 1);

    if (gainFirst) {
        onGainChanged(camera.gain);
        onAutoGainChanged(camera.autoGain);
    } else {
        onAutoGainChanged(camera.autoGain);
        onGainChanged(camera.gain);
    }
    onAutoExposureChanged(camera.autoExposure);
    onExposureChanged(camera.exposure);
    updateViewAfterLoading(camera.fps);

    CodecParameters params;
    params.bitrateKbps = encoder.bitrateKbps;
    params.crf = encoder.crf;
    params.quantizerMax = encoder.quantizerMax;
    params.quantizerMin = encoder.quantizerMin;
    params.quantizerDiff = encoder.quantizerDiff;
    params.threadCount = encoder.threadCount;
    params.fileIndex = encoder.fileIndex;
    params.speedPreset = encoder.speedPreset;
    // The prefix and extension name a file inside the chosen folder, never another folder.
    params.filename = QFileInfo(QString(encoder.filename).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (!encoder.fileExtension.contains(QLatin1Char('/')) && !encoder.fileExtension.contains(QLatin1Char('\\')))
        params.fileExtension = encoder.fileExtension;
    if (QFileInfo::exists(encoder.filepath)) {
        params.filepath = encoder.filepath;
    } else {
        params.filepath = CodecParameters::defaultFolder();
        params.fileIndex = 0;
    }
    if (mView)
        mView->setCodecParameters(params);
}

CameraView* CameraController::view() const
{
    return mView.data();
}
