/*
 * Runs one camera's tab: it carries settings from the view to the model and on as signals, and
 * passes each usable frame to the screen and, when asked, to a snapshot or a video writer. A
 * recording goes from startRecording(), which may first try the encoder's speed on a pool thread,
 * to beginRecording(), which sends the parameters before the frame queue; endWriterRecording()
 * closes that queue again. Start All goes through prepareStartAll(), confirmStartAll() and then
 * start(true), which uses the confirmation up. initSaver() has to run before getView(), or the
 * view's codec parameters are never connected to the writer.
 */
#include "camera/CameraController.h"

#include "camera/AsyncVideoWriter.h"
#include "camera/CameraConfigurationRecords.h"
#include "camera/CameraConstants.h"
#include "camera/CameraSummaryView.h"
#include "camera/CameraView.h"
#include "camera/CameraWorker.h"
#include "camera/EncoderTrial.h"
#include "common/Constants.h"
#include "common/Prompt.h"
#include "common/UsableCores.h"
#include "common/constants/DataFileConstants.h"
#include "datafile/DataFileCheck.h"
#include "datafile/DiskForecast.h"
#include "datafile/HDF5Manager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QIcon>
#include <QMetaObject>
#include <QStandardPaths>
#include <QTextDocument>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include "common/LogCategories.h"
#include "common/HandOver.h"

namespace {

// Given both when a configuration file is created and when one is opened, so the two calls must
// keep using the same number.
constexpr int behaviourCameraDeviceType = 4;
constexpr int whiteBalanceDurationMs = 3000;

// Sets one field of the model's exposure or gain; the model's copy is the one the camera is given.
template <typename Value>
void setPropertyField(CameraModel& model, Camera::Property (CameraModel::*get)() const,
                      void (CameraModel::*set)(Camera::Property), Value Camera::Property::*field, Value value)
{
    // The whole property is read, changed in one field and written back, so a new value keeps the
    // auto flag and the minimum and maximum, which loadConfiguration() later uses as the allowed
    // range.
    Camera::Property property = (model.*get)();
    property.*field = value;
    (model.*set)(property);
}

// The first of a list that equals text, else 0.
int indexOrFirst(const QList<std::string>& list, const QString& text)
{
    const std::string wanted = text.toStdString();
    const int at = list.indexOf(wanted);
    // indexOf() gives -1 for a text that is not in the list, which becomes 0. An empty list gives
    // 0 too, so the result is not proof that an entry exists.
    return at < 0 ? 0 : at;
}

// The encoder trials before recordings run here, one at a time, never on the GUI thread and
// never behind analyses in Qt's global pool.
QThreadPool& encoderTrialPool()
{
    // Created at the first call and shared by every controller. With one thread, a second camera's
    // trial waits for the first, so the two do not slow each other's measurement.
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

// Start All's trials run here, side by side as the cameras will then encode, never on the GUI
// thread.
QThreadPool& startAllTrialPool()
{
    static QThreadPool pool;
    // Set again at each call, so the limit follows what usableCores() returns at that moment.
    pool.setMaxThreadCount(usableCores());
    return pool;
}

// Measures the encoder on `pool` into `slot`, which the caller takes with
// takeEncoderTrialResult() once the future has finished. The result does not travel through the
// future: Qt's future copies it on the worker thread and hands it to the GUI thread under its own
// lock, a hand-over the thread sanitizer cannot see. The slot states that hand-over itself, and
// a dropped trial still writes only its own slot.
QFuture<void> runEncoderTrial(QThreadPool* pool, const CodecParameters& params, const cv::Mat& sample,
                              std::shared_ptr<EncoderTrial::Result> slot)
{
    // The lambda holds its own reference to the slot, so a trial whose controller has moved on
    // still has somewhere to write. Copying a cv::Mat shares its pixels, which is why the callers
    // pass a clone of the last frame.
    return QtConcurrent::run(pool, [params, sample, slot] {
        *slot = EncoderTrial::measure(params, sample);
        // Comes after the result is written and pairs with the acquire in
        // takeEncoderTrialResult(); the other way round, the hand-over would be stated before
        // there was anything to hand over.
        handOver::release(slot.get());
    });
}

// The result of a finished trial (its future said it finished, under Qt's lock).
EncoderTrial::Result takeEncoderTrialResult(const std::shared_ptr<EncoderTrial::Result>& slot)
{
    if (!slot)
        return EncoderTrial::Result();
    handOver::acquire(slot.get());
    return *slot;
}

// The parts of a setting its trial and the slow-encoder answer depend on.
bool sameTrial(const CodecParameters& a, const CodecParameters& b)
{
    // Bitrate, quantizers and file names are left out, so changing them keeps a measurement valid,
    // while going from a CRF of 23 to 28 asks for a new one.
    return a.fileExtension == b.fileExtension && a.speedPreset == b.speedPreset && a.frameSize == b.frameSize &&
           a.threadCount == b.threadCount && a.crf == b.crf && a.fps == b.fps;
}

} // namespace

CameraController::CameraController(QObject* parent)
    : AbstractChannelController(parent)
    , mModel(QSharedPointer<CameraModel>::create())
    , mPendingFrames(std::make_shared<std::atomic<qint64>>(0))
{
    // Qt needs these types registered before a queued connection can carry them from one thread to
    // another, so this is done before any writer or camera is connected.
    qRegisterMetaType<CodecParameters>("CodecParameters");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<Camera::Property>("Camera::Property");
    qRegisterMetaType<VideoFrameQueuePointer>("VideoFrameQueuePointer");
    // Single shot, so one start of the timer ends one white balance. finishWhiteBalance() also
    // stops it when the user ends the balance sooner.
    mWhiteBalanceTimer = new QTimer(this);
    mWhiteBalanceTimer->setSingleShot(true);
    mWhiteBalanceTimer->setInterval(whiteBalanceDurationMs);
    connect(mWhiteBalanceTimer, &QTimer::timeout, this, &CameraController::finishWhiteBalance);
}

// The order matters: the recording is ended first, so the queue is closed and the reset is posted
// ahead of the thread's quit.
CameraController::~CameraController()
{
    // A recording still running is finished first, so its file is whole.
    if (mIsRecording)
        endWriterRecording();
    mIsRecording = false;
    // A writer that was never moved has no thread to end it and is deleted here. A moved one is
    // deleted by the deleteLater() tied to its thread's finished signal, so deleting it here as
    // well would free it twice.
    if (mVideoWriter && !mWriterMoved)
        delete mVideoWriter;
    if (mWriterThread) {
        // The quit is posted to the writer behind what it still has to do (the stopped
        // recording's queued frames), so the file is whole when the thread ends; the writer goes
        // with it.
        QThread* thread = mWriterThread;
        QMetaObject::invokeMethod(mVideoWriter, handOver::posted([thread] { thread->quit(); }), Qt::QueuedConnection);
        // Blocks until the writer's thread has ended, however long the frames still queued take to
        // encode. A QThread must not be deleted while it runs.
        mWriterThread->wait();
        handOver::joined(mWriterThread);
        delete mWriterThread;
        mWriterThread = nullptr;
    }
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

// A start together with other devices is refused in a triggered mode, that is with an index above
// 0. A start of this camera alone passes in every mode.
bool CameraController::canStart(bool synchro) const
{
    return !synchro || mModel->getTriggerModeIndex() <= 0;
}

// ---- Video writer.

void CameraController::initSaver()
{
    // A second call leaves the existing writer alone; another one would double the connections and
    // start a second thread.
    if (mVideoWriter)
        return;
    mVideoWriter = new AsyncVideoWriter();
    mVideoWriter->setPendingCounter(mPendingFrames);
    // These connections are made before the writer changes threads. Qt picks direct or queued
    // delivery when a signal is emitted, so after the move they cross threads through the event
    // loop.
    connect(this, &CameraController::writeFrameToAviFile, mVideoWriter, &AsyncVideoWriter::writeFrameToVideo);
    connect(mVideoWriter, &AsyncVideoWriter::recordingStarted, this, &CameraController::onRecordingStarted);
    connect(mVideoWriter, &AsyncVideoWriter::recordingOverrun, this, &CameraController::onRecordingOverrun);
    connect(mVideoWriter, &AsyncVideoWriter::finishingProgress, this, &CameraController::onFinishingProgress);
    connect(mVideoWriter, &AsyncVideoWriter::idle, this, &CameraController::onWriterIdle);
    connect(mVideoWriter, &AsyncVideoWriter::recordingFailed, this, &CameraController::onRecordingFailed);
    connect(mVideoWriter, &AsyncVideoWriter::recordingFinished, this, &CameraController::onRecordingFinished);
    // Without a saving thread the writer stays on this thread and mWriterMoved stays false.
    // writerReady() is then false and recordings are refused.
    if (!mSavingThread)
        return;
    // The writer gets a thread of its own rather than the savers' shared one: a camera delivers
    // its frames at its own rate whatever else is being saved, and a writer that shares a thread
    // with the consoles' savers (and the other cameras' writers) gets a slice of one processor
    // and drops frames on a busy machine however many cores are idle.
    mWriterThread = new QThread();
    mWriterThread->setObjectName(QStringLiteral("VideoWriter"));
    handOver::finishedWith(mWriterThread);
    mWriterThread->start(QThread::InheritPriority);
    // The writer is the thread's from here on: it goes with the thread's end.
    connect(mWriterThread, &QThread::finished, mVideoWriter, &QObject::deleteLater);
    handOver::moveToThread(mVideoWriter, mWriterThread);
    mWriterMoved = true;
    // Queued: the stop returns at once, the writer finishes the queued frames on its thread.
    connect(this, &CameraController::resetVideoWriter, mVideoWriter, &AsyncVideoWriter::reset,
            Qt::QueuedConnection);
    // Queued, so it runs in the writer's thread and what it creates belongs there. It is looked up
    // by name, so the method must stay a slot or be invokable.
    QMetaObject::invokeMethod(mVideoWriter, "initialize", Qt::QueuedConnection);
}

// True when a writer exists, has been moved, and its thread runs and is not the calling one. It
// guards the start of a recording as well as the reset at its end.
bool CameraController::writerReady() const
{
    return mVideoWriter && mWriterMoved && mWriterThread && mWriterThread->isRunning() &&
           mWriterThread != QThread::currentThread();
}

void CameraController::refuseRecording()
{
    Prompt::instance().message(mView, QMessageBox::Warning, tr("Recording not possible"),
                               tr("<b>The video cannot be recorded.</b><br>No video writer is running for this "
                                  "camera."),
                               QMessageBox::Ok, QMessageBox::Ok);
}

// Returns true when the recording must not go on. The user has been told by then, so the callers
// have just their button to release.
bool CameraController::refusedWithoutFormat()
{
    // With no format the video would take a made-up frame size the camera never delivers.
    if (!mModel->getFormatList().isEmpty())
        return false;
    Prompt::instance().message(mView, QMessageBox::Warning, tr("Recording not possible"),
                               tr("<b>The video cannot be recorded.</b><br>The camera offers no video format."),
                               QMessageBox::Ok, QMessageBox::Ok);
    return true;
}

// Measures on the calling thread, so the GUI stands still meanwhile. It serves the starts that
// cannot be put off: a triggered start and a start together with other devices.
bool CameraController::checkEncoderSpeed()
{
    if (!mCheckEncoderSpeed || !mView)
        return true;
    const CodecParameters params = mView->getCodecParameters();
    return answerEncoderTrial(params, EncoderTrial::measure(params, mLastFrame));
}

// Returns true to go on and false when the user cancels. Going on may have put a faster setting
// into the view, so callers must read the codec parameters again instead of using the ones they
// passed in.
bool CameraController::answerEncoderTrial(const CodecParameters& params, const EncoderTrial::Result& result)
{
    if (!mView || EncoderTrial::keepsUp(result, params.fps))
        return true;
    CodecParameters faster;
    QString description;
    // The measured rate is rounded to whole frames, 23.7 to "24", while the camera's rate keeps
    // four digits, so 59.9401 reads "59.94".
    const QString text = tr("<b>This computer may not encode the video as fast as the camera delivers it.</b><br>"
                            "It encodes about %1 frames/s of %2x%3 video with %4; the camera delivers %5 frames/s. "
                            "Frames the writer cannot take are dropped and counted.")
                             .arg(QString::number(result.framesPerSecond, 'f', 0))
                             .arg(params.frameSize.width())
                             .arg(params.frameSize.height())
                             .arg(result.codecName)
                             .arg(QString::number(params.fps, 'g', 4));
    if (EncoderTrial::fasterSetting(params, &faster, &description)) {
        const QMessageBox::StandardButton answer = Prompt::instance().message(
            mView, QMessageBox::Warning, tr("Video encoding too slow"),
            text + tr("<br><br>Record with %1 instead?").arg(description),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // Cancel gives up the recording and Yes swaps the setting in the view. No goes on with the
        // setting as it was, accepting that frames may be dropped.
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes)
            mView->setCodecParameters(faster);
        return true;
    }
    return Prompt::instance().message(mView, QMessageBox::Warning, tr("Video encoding too slow"),
                                      text + tr("<br><br>Record anyway?"), QMessageBox::Ok | QMessageBox::Cancel,
                                      QMessageBox::Ok) != QMessageBox::Cancel;
}

// Gives the writer a fresh queue, sized from the frame rate. The codec parameters have to be sent
// before this call, since the writer starts with the call posted here.
void CameraController::beginWriterRecording()
{
    const double fps = mView ? mView->getCodecParameters().fps : mModel->getCurrentFps();
    mQueue = std::make_shared<VideoFrameQueue>(VideoFrameQueue::framesFor(fps), VideoFrameQueue::kDefaultMaxBytes);
    mOverrunReason.clear();
    // Posted with the queue rather than signalled: the queue reaches the writer's thread with
    // the call that takes it (in order behind what was posted to the writer before).
    if (mVideoWriter) {
        AsyncVideoWriter* writer = mVideoWriter;
        const VideoFrameQueuePointer queue = mQueue;
        // The lambda holds its own reference to the queue, so a stop that resets mQueue before the
        // writer gets to this call does not take the queue away. AutoConnection posts the call
        // when the writer lives on another thread and runs it at once when it does not.
        QMetaObject::invokeMethod(writer, handOver::posted([writer, queue] { writer->startWithQueue(queue); }),
                                  Qt::AutoConnection);
    }
    emit recordingQueueChanged(mQueue);
}

// Listeners lose the queue first, then it is closed, then this controller lets go of it. Closing
// it while a listener still held it would leave frames arriving at a closed queue.
void CameraController::endWriterRecording()
{
    // No frame enters the queue after the stop; the writer empties it on its own thread.
    emit recordingQueueChanged(nullptr);
    if (mQueue)
        mQueue->close();
    mQueue.reset();
    if (writerReady()) {
        // Counted because recordings can follow each other faster than the writer finishes. Two
        // quick stops make 2, and onWriterIdle() announces the end at the second idle, not the
        // first.
        ++mResetsPending;
        emit resetVideoWriter();
    }
}

// Adds the frames sent by signal to those waiting in the queue: 3 on their way and 40 queued make
// 43. After a stop the queue is gone from here and just the shared counter remains.
qint64 CameraController::writerBacklog() const
{
    return mPendingFrames->load() + (mQueue ? mQueue->size() : 0);
}

void CameraController::handFrameToWriter(const cv::Mat& frame, bool isColor)
{
    // While a queue exists the frame goes into it, and the queue counts what it drops. Without one
    // the frame travels by signal, and the counter is raised before the emit so that it does not
    // lag behind a frame already under way.
    if (mQueue) {
        mQueue->push(frame, isColor);
    } else {
        mPendingFrames->fetch_add(1, std::memory_order_relaxed);
        emit writeFrameToAviFile(frame, isColor);
    }
    reportBacklog();
}

// Speaks at most once a second, and then only if at least a second's worth of frames waits or some
// were dropped. At 30 frames/s, 45 waiting frames read "1.5 s behind", while 20 waiting and none
// dropped say nothing.
void CameraController::reportBacklog()
{
    if (mBacklogReported.isValid() && mBacklogReported.elapsed() < 1000)
        return;
    mBacklogReported.start();
    const double fps = mView ? mView->getCodecParameters().fps : mModel->getCurrentFps();
    const qint64 pending = writerBacklog();
    const qint64 dropped = mQueue ? mQueue->dropped() : 0;
    // A frame rate of zero or less leaves here, ahead of the division by fps below.
    if (fps <= 0 || (pending < fps && dropped == 0))
        return;
    QString text = tr("Video writer is %1 s behind the camera (%2 frames waiting)")
                       .arg(QString::number(pending / fps, 'f', 1))
                       .arg(pending);
    if (dropped > 0)
        text += tr("; %1 frames dropped").arg(dropped);
    emit statusChanged(text, 3000);
}

// Ends a recording the way the user would. In a triggered mode, or without a view, the whole
// capture is stopped; otherwise the record button is released and its signal leads to
// stopRecording().
void CameraController::releaseRecording()
{
    if (!mIsRecording)
        return;
    if (mModel->getTriggerModeIndex() > 0 || !mView)
        stop(false);
    else
        mView->setRecordChecked(false);
    // Catches the case where the button's change did not end the recording, for instance because
    // it was already released.
    if (mIsRecording)
        stopRecording();
}

void CameraController::onRecordingOverrun(QString reason)
{
    // Kept for onRecordingFinished(), which adds it to the box about missing frames. The start of
    // the next recording clears it.
    mOverrunReason = reason;
    // The writer has ended the file; the buttons and the camera follow.
    releaseRecording();
}

void CameraController::onFinishingProgress(QString file, int framesLeft)
{
    emit statusChanged(tr("Finishing the video %1: %2 frames left to encode").arg(file).arg(framesLeft), 0);
    emit finishingVideo(file, framesLeft);
}

// An idle can arrive with no reset pending, so the count is held at zero. writerFinished() goes
// out once no stopped recording is left to finish.
void CameraController::onWriterIdle()
{
    if (mResetsPending > 0)
        --mResetsPending;
    if (mResetsPending == 0)
        emit writerFinished();
}

void CameraController::onRecordingStarted(QString file, QString requestedFile, int fileIndex)
{
    // The number the writer really took, which can be higher than the requested one when that file
    // existed. onRecordingFinished() works out the next number from it.
    mLastUsedFileIndex = fileIndex;
    // Compared as QFileInfo rather than as text, so two spellings of one path do not count as a
    // different file.
    if (QFileInfo(file) != QFileInfo(requestedFile))
        emit statusChanged(tr("%1 exists already; recording to %2").arg(requestedFile, file), 0);
    else
        emit statusChanged(tr("Recording to %1").arg(file), 3000);
}

void CameraController::onRecordingFailed(QString message)
{
    // Set before the recording is released, so it is in place whenever recordingFinished()
    // arrives, and that method then reports a failure instead of a saved video.
    mRecordingFailed = true;
    // The record button is released first, so no frame waits on a modal box.
    releaseRecording();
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
        // If the view stands at 6 after the stop but the writer had to take 7, the view moves to
        // 8. A view already at 9 is left there, so a number the user raised is not lowered.
        CodecParameters params = mView->getCodecParameters();
        params.fileIndex = mLastUsedFileIndex + 1;
        mView->setCodecParameters(params);
    }
    // Back to -1, so that a finish without a start before it does not change the view's number.
    mLastUsedFileIndex = -1;
    // Taken and cleared at once, so one failure does not colour the report of the next recording.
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
    const QString overrun = mOverrunReason;
    mOverrunReason.clear();
    // An overrun is reported even when the count of lost frames is 0, since the recording then
    // ended before the user asked for it.
    if (framesLost > 0 || !overrun.isEmpty()) {
        QString text = tr("<b>%1 frame(s) of the recording are not in the video.</b><br>").arg(framesLost);
        if (!overrun.isEmpty())
            text += overrun + QStringLiteral("<br>");
        text += tr("The video holds %1 frame(s).").arg(framesWritten);
        if (!lostReason.isEmpty())
            text += QStringLiteral("<br>") + lostReason.toHtmlEscaped();
        Prompt::instance().message(mView, QMessageBox::Warning, tr("Frames not recorded"), text, QMessageBox::Ok,
                                   QMessageBox::Ok);
    }
}

// ---- Views.

QWidget* CameraController::getView(QString name)
{
    // Created without a parent, so it belongs to whoever takes the returned widget. The handlers
    // are connected before updateView() fills the view, so whatever it signals while being filled
    // already reaches them.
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
    // The view has this signal once with a number and once with a text. The number comes here for
    // the model and the camera; the text goes to the summary view.
    connect(mView, QOverload<double>::of(&CameraView::gainChanged), this, &CameraController::onGainChanged);
    connect(mView, QOverload<double>::of(&CameraView::exposureChanged), this, &CameraController::onExposureChanged);
    connect(mView, &CameraView::triggerModeChanged, this, &CameraController::triggerModeChanged);
    connect(mView, &CameraView::onWhiteBalanceClicked, this, &CameraController::autoWhiteBalance);
    connect(mView, &CameraView::saveConfiguration, this, &CameraController::saveHDF5Configuration);
    connect(mView, &CameraView::loadConfiguration, this, &CameraController::loadHDF5Configuration);
    connect(mView, &CameraView::loadConfigurationFromFile, this, &CameraController::loadHDF5ConfigurationFromFile);
    // The one place where the codec parameters are connected to the writer. initSaver() does not
    // make this connection later, so a writer created after the view would not receive them.
    if (mVideoWriter)
        connect(mView, &CameraView::sendCodecParameters, mVideoWriter, &AsyncVideoWriter::onCodecParameterReceived);

    connect(mModel.data(), &CameraModel::formatListChanged, mView, &CameraView::setFormatList);
    connect(mModel.data(), &CameraModel::fpsListChanged, mView, &CameraView::setFpsList);
    connect(mModel.data(), &CameraModel::deviceChanged, mView, &CameraView::setDevice);

    mView->setFilename(name);
    updateView();
    // The disk forecast counts this tab's videos at the encoder's bit rate.
    const QPointer<CameraView> view = mView;
    // Both functions hold a QPointer to the view, so a forecast asked for after the view is gone
    // gets an empty folder and a rate of 0.
    DiskForecast::instance().track(
        name, this, [view] { return view ? view->getCodecParameters().filepath : QString(); },
        [view] {
            // Bytes per hour: 8000 kbps are 1,000,000 bytes a second and 3,600,000,000 an hour.
            // That is more than 32 bits hold, so the number is widened before the multiplication.
            // A negative bitrate counts as 0.
            return view ? qint64(std::max(0, view->getCodecParameters().bitrateKbps)) * 1000 / 8 * 3600 : qint64(0);
        });
    // The same name has to be used when the recording is reported as started and as stopped, or
    // the forecast would not match them to this tab.
    mForecastKey = name;
    // Record asks whether the disk lasts the set hours at the recording's rate.
    mView->setRecordStartCheck([self = QPointer<CameraController>(this)] {
        // A controller that no longer exists does not hold the start back.
        return !self || DiskForecast::instance().confirmStart(self->mView, {self->mForecastKey});
    });
    return mView;
}

QWidget* CameraController::getSummaryView(QString name)
{
    Q_UNUSED(name)
    mSummaryView = new CameraSummaryView();
    // The summary follows the view's signals just when getView() has run before; otherwise it
    // keeps the values set from the model below.
    if (mView) {
        connect(mView, QOverload<QString>::of(&CameraView::exposureChanged), mSummaryView,
                &CameraSummaryView::setExposure);
        connect(mView, &CameraView::fpsStrChanged, mSummaryView, &CameraSummaryView::setFps);
        connect(mView, QOverload<QString>::of(&CameraView::gainChanged), mSummaryView, &CameraSummaryView::setGain);
        connect(mView, &CameraView::captureChanged, mSummaryView, &CameraSummaryView::setStatus);
    }
    const Camera::Property exposure = mModel->getExposure();
    const Camera::Property gain = mModel->getGain();
    // The model holds seconds and the summary shows milliseconds. 0.0333333 becomes "33.3333",
    // which is cut to five characters and reads "33.33 ms".
    mSummaryView->setExposure(
        QStringLiteral("%1 ms").arg(QString::number(exposure.value * 1000.0, 'g', 6).left(5)));
    mSummaryView->setFps(QString::number(mModel->getCurrentFps(), 'g', 6));
    mSummaryView->setGain(QStringLiteral("%1 dB").arg(gain.value));
    // The summary's record tick goes straight to the model and does not start a recording by
    // itself.
    connect(mSummaryView, &CameraSummaryView::recordToggled, mModel.data(), &CameraModel::setShouldRecord);
    return mSummaryView;
}

// Fills the view from the model, lists included. updateViewAfterLoading() instead leaves the lists
// as they are and selects entries in them by name.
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

// The frame rate comes in as the text of the file, while the format and the other values are read
// from the model, so the model has to be set before this is called.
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
    // Carries a whole property, range and auto flag included, into the model and the view.
    // onGainChanged() is the other direction: one number from the view to the model and out as a
    // signal.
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
    // Qt's selection widgets report -1 when nothing is chosen, as when their list is emptied.
    // Ignoring it keeps the format last chosen.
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
    // The model is changed before the signal goes out, so a listener that reads the model finds
    // the new exposure.
    setPropertyField(*mModel, &CameraModel::getExposure, &CameraModel::setExposure, &Camera::Property::value, exposure);
    emit exposureChanged(exposure);
}

void CameraController::onGainChanged(double gain)
{
    setPropertyField(*mModel, &CameraModel::getGain, &CameraModel::setGain, &Camera::Property::value, gain);
    emit gainChanged(gain);
}

void CameraController::onAutoExposureChanged(bool isAuto)
{
    setPropertyField(*mModel, &CameraModel::getExposure, &CameraModel::setExposure, &Camera::Property::isAuto, isAuto);
    emit autoExposureToggled(isAuto);
}

void CameraController::onAutoGainChanged(bool isAuto)
{
    setPropertyField(*mModel, &CameraModel::getGain, &CameraModel::setGain, &Camera::Property::isAuto, isAuto);
    emit autoGainToggled(isAuto);
}

// The capture is stopped before the mode changes, so a recording is closed under the mode it began
// in. Just index 1 asks for the external trigger, whereas start() and canStart() treat every index
// above 0 as triggered.
void CameraController::triggerModeChanged(int idx)
{
    stop(false);
    mModel->setTriggerModeIndex(idx);
    emit requestExternalTrigger(idx == 1);
}

// Sets the model alone and does not emit setCurrentFormat(). An unknown name selects the first
// format, which is why loadConfiguration() compares the names with the lists beforehand.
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
    // Lets beginRecording() call start() without asking whether Live already runs.
    if (mIsStarted)
        return;
    // In a triggered mode the start is also the start of the recording, so what could forbid a
    // recording is settled here, before any state changes. A refusal releases the Live button
    // again.
    if (mModel->getTriggerModeIndex() > 0 && !writerReady()) {
        refuseRecording();
        if (mView)
            mView->setLiveChecked(false);
        return;
    }
    if (mModel->getTriggerModeIndex() > 0 && (refusedWithoutFormat() || !checkEncoderSpeed())) {
        if (mView)
            mView->setLiveChecked(false);
        return;
    }
    // Set before the view is touched. Checking the record button below can lead through
    // startRecording() and beginRecording() back to start(), which then returns at its first line
    // instead of starting twice.
    mIsStarted = true;
    if (mModel->getTriggerModeIndex() > 0) {
        mIsRecording = true;
        if (mView)
            emit mView->sendCodecParameters(recordingParameters());
        // Follows the codec parameters, so the writer receives its settings ahead of the queue
        // that starts it.
        beginWriterRecording();
    }
    if (synchro && mView) {
        // Holds just while the record button is being checked, so startRecording(), called from
        // the view's signal, knows that it must not put the recording off for a trial on another
        // thread.
        mStartingTogether = true;
        mView->setRecordChecked(true);
        mStartingTogether = false;
    }
    // Comes last, so the queue is in place before the camera is told to deliver frames.
    emit startSignal(synchro);
}

// Ends Live and any recording together. Releasing the record button may already run
// stopRecording(), which closes the queue and clears mIsRecording; the second branch then follows.
// If it did not, the first branch closes the recording here, so the queue is not closed twice.
void CameraController::stop(bool isClosing)
{
    // The view's setters below may end the recording from its own handlers first; the stop
    // still says it ended a recording, not a closing.
    const bool wasRecording = mIsRecording;
    // A trial still running would otherwise answer later and start a recording after the stop.
    dropEncoderTrial();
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
        // When the button's handler has just ended a recording, the flag for closing is held back,
        // so listeners hear of an ended recording even if the caller passed true.
        emit stopSignal(wasRecording ? false : isClosing);
    }
}

// Works on a copy, so the comment marking a demo device reaches the video but not the view. It
// needs a view, which the callers check first.
CodecParameters CameraController::recordingParameters() const
{
    CodecParameters params = mView->getCodecParameters();
    if (isDemo())
        params.comment = dataFileVocabulary::demoDeviceAttributeText;
    return params;
}

// Asks the cheap questions first and measures the encoder last. Each refusal releases the record
// button, as it would otherwise show a recording that does not exist.
void CameraController::startRecording()
{
    if (!writerReady()) {
        refuseRecording();
        if (mView)
            mView->setRecordChecked(false);
        return;
    }
    if (refusedWithoutFormat()) {
        if (mView)
            mView->setRecordChecked(false);
        return;
    }
    // A trial is already under way and onEncoderTrialDone() will decide, so a repeated request
    // does not start another one.
    if (mEncoderTrial)
        return;
    if (!mCheckEncoderSpeed || !mView) {
        beginRecording();
        return;
    }
    // A device-wide start records with the other devices' starts, not a trial later.
    if (mStartingTogether) {
        // A confirmation from confirmStartAll() is enough if the setting is still the same.
        // Otherwise the encoder is measured here and the start waits for it.
        if (takeStartAllConfirmation() || checkEncoderSpeed())
            beginRecording();
        else
            mView->setRecordChecked(false);
        return;
    }
    // A setting measured before is answered at once; a new one is measured on a worker
    // thread (a second or more at a large size), and the recording starts when it is done,
    // while the GUI goes on.
    const CodecParameters params = mView->getCodecParameters();
    EncoderTrial::Result result;
    if (EncoderTrial::known(params, &result)) {
        if (answerEncoderTrial(params, result))
            beginRecording();
        else
            mView->setRecordChecked(false);
        return;
    }
    // Kept so that the answer is judged against the setting that was measured, even if the view's
    // has changed by then.
    mEncoderTrialParameters = params;
    mEncoderTrial = new QFutureWatcher<void>(this);
    // Each trial gets a new slot. A dropped trial that is still running keeps writing to its old
    // one and cannot overwrite this result.
    mEncoderTrialResult = std::make_shared<EncoderTrial::Result>();
    // Connected before the future is set, so a trial that finishes at once is still heard.
    connect(mEncoderTrial, &QFutureWatcherBase::finished, this, &CameraController::onEncoderTrialDone);
    mEncoderTrial->setFuture(runEncoderTrial(&encoderTrialPool(), params, mLastFrame.clone(), mEncoderTrialResult));
    emit statusChanged(tr("Measuring the video encoder before the recording starts"), 3000);
}

void CameraController::onEncoderTrialDone()
{
    QFutureWatcher<void>* trial = mEncoderTrial;
    // Cleared before anything is asked, so a new Record is not turned away by the check for a
    // running trial. The watcher is deleted later because this call comes from its own signal.
    mEncoderTrial = nullptr;
    if (!trial)
        return;
    trial->deleteLater();
    const EncoderTrial::Result result = takeEncoderTrialResult(mEncoderTrialResult);
    // Record was released (or the camera stopped) while the encoder was measured.
    if (!mView || !mView->isRecordChecked() || mIsRecording)
        return;
    if (answerEncoderTrial(mEncoderTrialParameters, result))
        beginRecording();
    else
        mView->setRecordChecked(false);
}

void CameraController::dropEncoderTrial()
{
    // The trial runs to its end on its thread (its result is kept for the next Record); its
    // answer is not waited for.
    if (!mEncoderTrial)
        return;
    // The watcher lives on until the event loop deletes it, and without the disconnect it could
    // still report in between.
    mEncoderTrial->disconnect(this);
    mEncoderTrial->deleteLater();
    mEncoderTrial = nullptr;
}

// Returns true when the caller has to wait for startAllPrepared(), and false when there is nothing
// to wait for: the camera does not take part, no check is wanted, or the speed is already
// measured.
bool CameraController::prepareStartAll()
{
    if (!mView || !mCheckEncoderSpeed || !canStart(true) || isStarted())
        return false;
    const CodecParameters params = mView->getCodecParameters();
    if (mStartAllTrial) {
        // A trial of the same setting is simply waited for. After a change of setting, say another
        // speed preset, the old one is dropped and a new one begins.
        if (sameTrial(params, mStartAllTrialParameters))
            return true;
        cancelStartAll();
    }
    // The result of a finished trial is waiting for confirmStartAll(), so asking twice does not
    // measure twice.
    if (mStartAllTrialDone && sameTrial(params, mStartAllTrialParameters))
        return false;
    mStartAllTrialDone = false;
    EncoderTrial::Result known;
    if (EncoderTrial::known(params, &known))
        return false;
    mStartAllTrialParameters = params;
    mStartAllTrial = new QFutureWatcher<void>(this);
    mStartAllTrialSlot = std::make_shared<EncoderTrial::Result>();
    connect(mStartAllTrial, &QFutureWatcherBase::finished, this, &CameraController::onStartAllTrialDone);
    mStartAllTrial->setFuture(runEncoderTrial(&startAllTrialPool(), params, mLastFrame.clone(), mStartAllTrialSlot));
    emit statusChanged(tr("Measuring the video encoder before Start All starts the devices"), 3000);
    return true;
}

void CameraController::onStartAllTrialDone()
{
    QFutureWatcher<void>* trial = mStartAllTrial;
    mStartAllTrial = nullptr;
    if (!trial)
        return;
    trial->deleteLater();
    mStartAllTrialResult = takeEncoderTrialResult(mStartAllTrialSlot);
    // Set together with the result before the signal, so a listener that calls confirmStartAll()
    // at once finds both.
    mStartAllTrialDone = true;
    emit startAllPrepared();
}

// Returns true when this camera does not stand in the way of Start All, also when it will not take
// part. With false, a filled reason is for the caller to show; an empty one means that the user
// cancelled in a box that was already shown.
bool CameraController::confirmStartAll(QString* reason)
{
    // Cleared first, so a confirmation left from an earlier attempt cannot count for this one.
    mStartAllConfirmed = false;
    if (!mView || !canStart(true) || isStarted())
        return true;
    // Said before anything starts, not by a record button that springs back after the others
    // started.
    if (!writerReady()) {
        *reason = tr("no video writer is running for this camera");
        return false;
    }
    if (mModel->getFormatList().isEmpty()) {
        *reason = tr("the camera offers no video format");
        return false;
    }
    if (!mCheckEncoderSpeed)
        return true;
    const CodecParameters params = mView->getCodecParameters();
    EncoderTrial::Result result;
    // The prepared trial comes first because it ran beside the other cameras' trials. A
    // measurement known from before is next, and measuring here, which holds up the caller, is the
    // last resort.
    if (mStartAllTrialDone && sameTrial(params, mStartAllTrialParameters))
        result = mStartAllTrialResult;
    else if (!EncoderTrial::known(params, &result))
        result = EncoderTrial::measure(params, mLastFrame); // not prepared: measured as a device-wide start did
    mStartAllTrialDone = false;
    // The recording could not open this encoder either.
    if (!result.measured && !result.error.isEmpty()) {
        *reason = tr("its video encoder could not be tried (%1)").arg(result.error);
        return false;
    }
    if (!answerEncoderTrial(params, result)) {
        reason->clear();
        return false;
    }
    mStartAllConfirmed = true;
    // Read from the view again, because the answer may have put a faster setting there. Keeping
    // the old parameters would make takeStartAllConfirmation() see a difference and measure once
    // more.
    mStartAllConfirmedParameters = mView->getCodecParameters();
    return true;
}

// Forgets the confirmation and the prepared result as well as the running trial, so the next Start
// All begins from nothing.
void CameraController::cancelStartAll()
{
    mStartAllConfirmed = false;
    mStartAllTrialDone = false;
    // The trial runs to its end on its thread (its measurement is kept for the next start).
    if (!mStartAllTrial)
        return;
    mStartAllTrial->disconnect(this);
    mStartAllTrial->deleteLater();
    mStartAllTrial = nullptr;
}

// A confirmation serves one start: it is cleared whether or not it fits. It fits just while the
// view still holds the setting that was confirmed.
bool CameraController::takeStartAllConfirmation()
{
    const bool confirmed = mStartAllConfirmed && mView && sameTrial(mView->getCodecParameters(), mStartAllConfirmedParameters);
    mStartAllConfirmed = false;
    return confirmed;
}

void CameraController::beginRecording()
{
    // The parameters may have changed for a faster setting.
    if (mView)
        emit mView->sendCodecParameters(recordingParameters());
    // Set before start(), so a frame arriving as soon as the camera runs is already treated as
    // part of the recording.
    mIsRecording = true;
    DiskForecast::instance().recordingStarted(mForecastKey);
    // Returns at once when Live is already running; otherwise it starts the camera along with the
    // recording.
    start(false);
    beginWriterRecording();
}

// Ends the capture together with the recording, so releasing Record does not fall back to Live.
// The flags are cleared before the signals, so a handler that calls back finds the recording
// already over.
void CameraController::stopRecording()
{
    dropEncoderTrial();
    const bool wasRecording = mIsRecording;
    mIsStarted = false;
    mIsRecording = false;
    emit stopClicked();
    emit stopSignal(false);
    // Without a recording there is no queue to close and no file number used up, so the number in
    // the view stays.
    if (!wasRecording)
        return;
    DiskForecast::instance().recordingStopped(mForecastKey);
    endWriterRecording();
    if (mView)
        mView->incrementFileIndex();
}

// ---- Frames.

void CameraController::onImageReady(smart_ptr<DShowLib::MemBuffer> image)
{
    if (!image)
        return;
    bool colour = true;
    const cv::Mat frame = CameraWorker::frameFromBuffer(*image, &colour);
    if (frame.empty()) {
        qCDebug(lcCamera) << Q_FUNC_INFO << " a buffer whose header does not fit it was dropped";
        return;
    }
    // The sample for the encoder trials. After a grey frame it is empty, so a trial started then
    // has no picture from the camera.
    mLastFrame = colour ? frame : cv::Mat();

    if (mSnapRequested) {
        // One request takes one frame. It is cleared before the file dialog opens, so frames
        // arriving meanwhile do not open another dialog.
        mSnapRequested = false;
        saveSnapshot(image);
    } else if (mIsRecording && !mCameraFeedsRecording) {
        handFrameToWriter(frame, colour);
    } else if (mIsRecording) {
        // With mCameraFeedsRecording set, the frame is not pushed from here and just the backlog
        // is reported. The queue itself goes out with recordingQueueChanged().
        reportBacklog();
    }
    if (mView) {
        // The image borrows the frame's pixels, so it is valid just as long as the frame. The row
        // length is passed because QImage otherwise assumes rows padded to four bytes: 641 BGR
        // pixels take 1923 bytes, it would step 1924 and the picture would slant.
        const QImage shown(frame.data, frame.cols, frame.rows, int(frame.step[0]),
                           colour ? QImage::Format_BGR888 : QImage::Format_Grayscale8);
        mView->showImage(shown);
    }
}

// Takes frames that arrive as matrices instead of driver buffers. One channel means grey and any
// other number counts as colour.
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
    // Set before the signal, so a frame that the signal brings at once is already taken as the
    // snapshot. Nothing is saved here; onImageReady() saves the next frame.
    mSnapRequested = true;
    emit snapClicked();
}

QString CameraController::askSaveFileName(const QString& extension)
{
    const QString name = Prompt::instance().saveFileName(mView, tr("Save File"), mLastDirectory,
                                                         QStringLiteral("File (*.%1)").arg(extension));
    // A cancelled dialog gives an empty name and leaves the remembered folder as it was.
    if (!name.isEmpty())
        mLastDirectory = QFileInfo(name).absolutePath();
    return name;
}

void CameraController::saveSnapshot(const smart_ptr<DShowLib::MemBuffer>& buffer)
{
    const QString name = askSaveFileName(QStringLiteral("tif"));
    if (name.isEmpty()) {
        qCDebug(lcCamera) << Q_FUNC_INFO << "Empty filename";
        return;
    }
    // Writes the camera's own buffer, not the converted picture on the screen.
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
    // Releasing the button ends the balance early, by the same way as the timer.
    if (!toggled) {
        finishWhiteBalance();
        return;
    }
    if (mView)
        mView->lockCaptureButtons(true);
    if (!isStarted()) {
        start(false);
        // Remembered so that finishWhiteBalance() stops a camera that was started just for this
        // and leaves a running Live alone.
        mStartedForWhiteBalance = true;
    } else {
        mStartedForWhiteBalance = false;
    }
    if (mView)
        emit mView->captureChanged(tr("Balancing white"));
    emit toggleWhiteBalance(true);
    mWhiteBalanceTimer->start();
}

// Reached from the timer or from the released button. It puts back the state before the balance:
// stopped if the camera was started for it, otherwise Live with its status text restored.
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
    // The format, the frame rate and the trigger mode are saved by name, not by index, so a file
    // stays valid when the camera lists its entries in another order.
    camera.resolution = QString::fromStdString(mModel->getCurrentFormat());
    camera.fps = QString::fromStdString(mModel->getCurrentFpsName());
    const Camera::Property exposure = mModel->getExposure();
    const Camera::Property gain = mModel->getGain();
    camera.autoExposure = exposure.isAuto;
    // Stored in single precision, about seven digits, so a loaded value can differ slightly from
    // the one saved.
    camera.exposure = float(exposure.value);
    camera.autoGain = gain.isAuto;
    camera.gain = float(gain.value);
    camera.triggerMode = mModel->getTriggerMode();

    // Without a view there are no encoder settings to read, and the defaults are written.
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
    // HDF5 reports a failed group as a negative number. The test comes first, so writeCamera() is
    // not given such a group, and the close below skips it.
    bool ok = cameraGroup >= 0 && writeCamera(manager, cameraGroup, camera);
    if (cameraGroup >= 0)
        H5Gclose(cameraGroup);
    const hid_t encoderGroup = manager.createGroup(encoderSettingsGroupName);
    // After a failure with the camera's record the encoder's is not written, and the one message
    // below covers both.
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

// Differs from loading by file name in the order of the gain steps as well: here the value goes
// before the auto flag, there after it.
void CameraController::loadHDF5Configuration()
{
    loadConfiguration(QString(), true);
}

void CameraController::loadHDF5ConfigurationFromFile(QString filename)
{
    loadConfiguration(filename, false);
}

// Reads both records and checks the device name, the names and the ranges before it touches the
// model, so a refused file leaves the camera's settings as they were. Just then are the settings
// applied: format and rate, trigger mode, gain, exposure and finally the encoder.
void CameraController::loadConfiguration(const QString& filename, bool gainFirst)
{
    using namespace CameraConfigurationRecords;
    HDF5Manager manager;
    // The checker reads both records as below and hands back what it read.
    manager.setConfigurationCheckMode(QString::fromLatin1(dataFileCheck::cameraConfigurationMode));
    if (!manager.openConfigurationFile(behaviourCameraDeviceType, filename))
        return;

    CameraRecord camera;
    EncoderRecord encoder;
    QString error;
    const hid_t cameraGroup = manager.openGroup(cameraSettingsGroupName);
    bool ok = readCamera(manager, cameraGroup, &camera, &error);
    if (cameraGroup >= 0)
        H5Gclose(cameraGroup);
    // The encoder is read just after a good camera record, so the error text names the first thing
    // that went wrong.
    if (ok) {
        const hid_t encoderGroup = manager.openGroup(encoderSettingsGroupName);
        ok = readEncoder(manager, encoderGroup, &encoder, &error);
        if (encoderGroup >= 0)
            H5Gclose(encoderGroup);
    }
    // What the checker left out, if anything, replaces the reader's own error text.
    if (!ok && !manager.checkerLeftOut().isEmpty())
        error = manager.checkerLeftOut().join(QStringLiteral("; "));
    if (!ok) {
        // Nothing of a record that could not be read whole is applied.
        Prompt::instance().message(nullptr, QMessageBox::Critical, tr("Incorrect File"),
                                   tr("<b>This file is not a camera configuration.</b><br>%1: %2")
                                       .arg(manager.getFilePath().toHtmlEscaped(), error.toHtmlEscaped()),
                                   QMessageBox::Ok, QMessageBox::Ok);
        return;
    }

    const QString device = QString::fromStdString(mModel->getDevice());
    // The names must be equal to the letter, since the ranges and formats below are those of the
    // present camera.
    if (camera.name != device) {
        Prompt::instance().message(nullptr, QMessageBox::Critical, tr("Incorrect Camera Type"),
                                   tr("Unable to load file due to incorrect camera type<br><br>"
                                      "<b>Expecting camera type :</b> %1 <br><br> <b>Received :</b> %2")
                                       .arg(device.toHtmlEscaped(), camera.name.toHtmlEscaped()),
                                   QMessageBox::Ok, QMessageBox::Ok);
        return;
    }

    // A resolution or frame rate the camera does not offer, or a trigger mode it does not know,
    // would be replaced by its first one without a word.
    const auto offered = [](const QList<std::string>& list, const QString& value) {
        // An empty list offers nothing to compare with, so the value is let through, and index 0
        // is then chosen when it is applied.
        return list.isEmpty() || list.contains(value.toStdString());
    };
    const auto notOffered = [](const QString& member, const QString& value) {
        return QStringLiteral("\"%1\" \"%2\" is not one this camera offers").arg(member, value);
    };
    const Camera::Property exposureRange = mModel->getExposure();
    const Camera::Property gainRange = mModel->getGain();
    QString outOfRange;
    // Stops at the first problem, so the message names one value even if several do not fit. An
    // empty trigger mode is accepted and becomes the first mode below.
    if (!offered(mModel->getFormatList(), camera.resolution))
        outOfRange = notOffered(cameraResolutionMember, camera.resolution);
    else if (!offered(mModel->getFpsList(), camera.fps))
        outOfRange = notOffered(cameraFpsMember, camera.fps);
    else if (!camera.triggerMode.isEmpty() && !mModel->getTriggerModes().contains(camera.triggerMode))
        outOfRange = notOffered(cameraTriggerModeMember, camera.triggerMode);
    else
        outOfRange = rangeProblem(camera, {exposureRange.minimum, exposureRange.maximum},
                                  {gainRange.minimum, gainRange.maximum});
    if (!outOfRange.isEmpty()) {
        // Nothing of the file is applied: a camera clamps such a value without a word.
        Prompt::instance().message(nullptr, QMessageBox::Critical, tr("Incorrect File"),
                                   tr("<b>This camera configuration cannot be loaded.</b><br>%1: %2")
                                       .arg(manager.getFilePath().toHtmlEscaped(), outOfRange.toHtmlEscaped()),
                                   QMessageBox::Ok, QMessageBox::Ok);
        return;
    }

    onFormatNameChanged(camera.resolution);
    onFPSNameChanged(camera.fps);
    updateViewAfterLoading(camera.fps);

    const int found = mModel->getTriggerModes().indexOf(camera.triggerMode);
    // As in triggerModeChanged(), the capture ends before the mode is changed. A mode that was not
    // found is -1, which selects index 0 and asks for no external trigger.
    stop(false);
    mModel->setTriggerModeIndex(found < 0 ? 0 : found);
    emit requestExternalTrigger(found == 1);

    // Both orders leave the model with the same gain; what differs is which signal goes out last,
    // the auto flag or the value.
    if (gainFirst) {
        onGainChanged(camera.gain);
        onAutoGainChanged(camera.autoGain);
    } else {
        onAutoGainChanged(camera.autoGain);
        onGainChanged(camera.gain);
    }
    onAutoExposureChanged(camera.autoExposure);
    onExposureChanged(camera.exposure);
    // A second pass, because the first one ran before the trigger mode, gain and exposure of the
    // file were in the model.
    updateViewAfterLoading(camera.fps);

    // Starts from the defaults. The frame size, the frame rate and the comment are not in the file
    // and keep their default values here.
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
    // An extension such as "../avi" fails this test and the default one stays.
    if (!encoder.fileExtension.contains(QLatin1Char('/')) && !encoder.fileExtension.contains(QLatin1Char('\\')))
        params.fileExtension = encoder.fileExtension;
    // A folder that does not exist here, perhaps because the file comes from another computer, is
    // replaced by the default one. The file number belonged to the old folder, so it begins again
    // at 0.
    if (QFileInfo::exists(encoder.filepath)) {
        params.filepath = encoder.filepath;
    } else {
        params.filepath = CodecParameters::defaultFolder();
        params.fileIndex = 0;
    }
    // The view holds the encoder settings, so without one this part of the file has nowhere to go.
    if (mView)
        mView->setCodecParameters(params);
}

CameraView* CameraController::view() const
{
    return mView.data();
}
