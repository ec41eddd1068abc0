#pragma once

#include "devices/AbstractChannelController.h"
#include "camera/Camera.h"
#include "camera/CameraModel.h"
#include "camera/CameraWorker.h"
#include "camera/CodecParameters.h"
#include "camera/EncoderTrial.h"
#include "camera/VideoFrameQueue.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

class AsyncVideoWriter;
template <typename T>
class QFutureWatcher;
class CameraSummaryView;
class CameraView;
class QTimer;

// The channel controller behind one behaviour camera's tab. It keeps the camera state in its
// model, turns the view's actions into camera commands, decides which frames are recorded
// and hands them to the video writer on the main window's worker thread, takes TIFF
// snapshots, runs the white-balance sequence, and saves and loads the camera configuration.
// GUI thread.
//
// Trigger-mode index 0 is manual; a positive index (external trigger) makes every start a
// recording. A recording's frames go through a bounded queue (a few seconds of frames or
// VideoFrameQueue::kDefaultMaxBytes, whichever is smaller), filled on the camera library's
// thread when the camera feeds it, so neither a slow writer nor a busy GUI thread makes the
// program grow. Stop returns at once: the writer finishes the frames still queued on its own
// thread while the status bar counts them down. Before a recording starts, the chosen
// encoder is measured on this machine (off the GUI thread after a Record click; the recording
// starts when the trial is done); when it cannot keep up with the camera the user is
// warned and offered a faster setting. Nothing recorded is lost in silence: a file that
// cannot be opened or written ends the recording with a message, frames dropped or refused
// are counted and said, and a writer that keeps dropping frames ends the recording and says
// why.
class CameraController : public AbstractChannelController
{
    Q_OBJECT

public:
    explicit CameraController(QObject* parent = nullptr);
    ~CameraController() override;

    int getChannelCount() override { return 0; }
    void initSaver() override;
    bool isStarted() override { return mIsRecording || mIsStarted; }

    QWidget* getView(QString name) override;
    QWidget* getSummaryView(QString name) override;
    QIcon getTabIcon() override;
    QString getTabName() override { return QStringLiteral("Camera"); }
    bool hasSummaryView() override { return true; }

    void setDevice(std::string device);
    void setCanBeMasterList(QList<QString> names);
    bool canStart(bool synchro) const;

    QSharedPointer<CameraModel> model() const { return mModel; }
    CameraView* view() const;
    bool isRecording() const { return mIsRecording; }
    bool isRecordingToFile() const override { return mIsRecording; }
    // Frames handed to the writer and not yet taken by it.
    qint64 writerBacklog() const;
    // The video writer (on its own thread once initSaver has moved it).
    AsyncVideoWriter* videoWriter() const { return mVideoWriter; }
    // The queue of the running recording (null when none).
    VideoFrameQueuePointer recordingQueue() const { return mQueue; }
    // The camera pushes the recording's frames itself (from its library's thread); the frames
    // that reach onImageReady are then only shown.
    void setCameraFeedsRecording(bool on) { mCameraFeedsRecording = on; }
    // A stopped recording whose frames the writer is still encoding.
    bool isFinishingRecording() const { return mResetsPending > 0; }
    // Skips the encoder trial before recordings (tests of other things).
    void setCheckEncoderSpeed(bool on) { mCheckEncoderSpeed = on; }

    // Start All: a new encoder setting is measured on a worker thread beside the other
    // cameras' before any device starts; the question of a slow encoder is asked once every
    // tab is prepared, and the device-wide start then records with the answer at once.
    bool prepareStartAll() override;
    bool confirmStartAll(QString* reason) override;
    void cancelStartAll() override;

signals:
    void snapClicked();
    void stopClicked();
    void autoGainToggled(bool toggled);
    void autoExposureToggled(bool toogled);
    void exposureChanged(double exposure);
    void gainChanged(double gain);
    void setCurrentFormat(int idx);
    void setCurrentFps(int idx);
    void canBeMasterList(QList<QString> names);
    void writeFrameToAviFile(cv::Mat frame, bool isColor);
    void resetVideoWriter();
    // The queue the camera fills while recording; null when the recording ends.
    void recordingQueueChanged(VideoFrameQueuePointer queue);
    // Every stopped recording is in its file.
    void writerFinished();
    // A stopped recording's frames still being encoded.
    void finishingVideo(QString file, int framesLeft);
    void toggleWhiteBalance(bool toggled);
    void requestExternalTrigger(bool isExternal);

public slots:
    void setIsRecording(bool isRecording) { mIsRecording = isRecording; }
    void start(bool synchro) override;
    void stop(bool isClosing) override;
    void onFrameReady(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame);
    void onImageReady(smart_ptr<DShowLib::MemBuffer> image);
    void setGain(Camera::Property value);
    void setExposure(Camera::Property value);
    void setFpsList(QList<std::string> list);
    void setFormatList(QList<std::string> list);
    void onThemeChanged(bool) {}
    void onFPSNameChanged(QString fpsName);
    void onFormatNameChanged(QString formatName);
    void onExposureChanged(double exposure);
    void onGainChanged(double gain);
    void onAutoExposureChanged(bool isAuto);
    void onAutoGainChanged(bool isAuto);
    void loadHDF5ConfigurationFromFile(QString filename);
    void saveHDF5Configuration() override;
    void loadHDF5Configuration() override;

private slots:
    void snap();
    void startRecording();
    void stopRecording();
    void updateView();
    void updateViewAfterLoading(QString fpsName);
    void triggerModeChanged(int idx);
    void onCurrentFpsChanged(int idx);
    void autoWhiteBalance(bool toggled);
    void finishWhiteBalance();
    void onCurrentFormatChanged(int idx);
    void onRecordingStarted(QString file, QString requestedFile, int fileIndex);
    void onRecordingFailed(QString message);
    void onRecordingFinished(QString file, qint64 framesWritten, qint64 framesLost, QString lostReason);
    void onRecordingOverrun(QString reason);
    void onFinishingProgress(QString file, int framesLeft);
    void onWriterIdle();
    void onEncoderTrialDone();
    void onStartAllTrialDone();

private:
    // The view's video parameters, with the mark of a demo device's recordings.
    CodecParameters recordingParameters() const;
    // The writer runs on a thread of its own; without one a recording would block the GUI
    // thread on itself, so it is refused.
    bool writerReady() const;
    void refuseRecording();
    // Tells the user and returns true when the camera offers no format to record in.
    bool refusedWithoutFormat();
    // Measures the encoder; false when the user cancelled. May change the view's parameters.
    bool checkEncoderSpeed();
    // Warns when the measured encoder cannot keep up; false when the user cancelled.
    bool answerEncoderTrial(const CodecParameters& params, const EncoderTrial::Result& result);
    // Forgets a running trial's answer (Record released, camera stopped).
    void dropEncoderTrial();
    // True once: the device-wide start comes with the setting Start All's question was
    // answered for.
    bool takeStartAllConfirmation();
    void beginRecording();
    void beginWriterRecording();
    void endWriterRecording();
    // Releases the record button and stops the camera after the writer ended a recording.
    void releaseRecording();
    void handFrameToWriter(const cv::Mat& frame, bool isColor);
    void reportBacklog();
    void saveSnapshot(const smart_ptr<DShowLib::MemBuffer>& buffer);
    QString askSaveFileName(const QString& extension);
    void loadConfiguration(const QString& filename, bool gainFirst);

    QPointer<CameraView> mView;
    // This tab in the disk forecast (its tab name).
    QString mForecastKey;
    QSharedPointer<CameraModel> mModel;
    QPointer<CameraSummaryView> mSummaryView;
    bool mSnapRequested = false;
    bool mIsRecording = false;
    AsyncVideoWriter* mVideoWriter = nullptr;
    bool mWriterMoved = false;
    // The writer's own thread (when the program gives its savers a thread), ended and joined
    // by the destructor.
    QThread* mWriterThread = nullptr;
    bool mIsStarted = false;
    QString mLastDirectory;
    bool mStartedForWhiteBalance = true;
    QTimer* mWhiteBalanceTimer = nullptr;
    std::shared_ptr<std::atomic<qint64>> mPendingFrames;
    QElapsedTimer mBacklogReported;
    int mLastUsedFileIndex = -1;
    // The writer said the recording failed: its end is not reported as saved.
    bool mRecordingFailed = false;
    VideoFrameQueuePointer mQueue;
    bool mCameraFeedsRecording = false;
    bool mCheckEncoderSpeed = true;
    // The trial of a Record click, measured on a worker thread; null when none runs. Its
    // result comes in its own slot (see runEncoderTrial), not through the future.
    QFutureWatcher<void>* mEncoderTrial = nullptr;
    std::shared_ptr<EncoderTrial::Result> mEncoderTrialResult;
    CodecParameters mEncoderTrialParameters;
    // Start All's trial, run beside the other cameras'; null when none runs. Its result is
    // kept for the confirmation (a failed trial is not in the trial cache).
    QFutureWatcher<void>* mStartAllTrial = nullptr;
    std::shared_ptr<EncoderTrial::Result> mStartAllTrialSlot;
    CodecParameters mStartAllTrialParameters;
    bool mStartAllTrialDone = false;
    EncoderTrial::Result mStartAllTrialResult;
    // The setting whose slow-encoder question Start All answered.
    bool mStartAllConfirmed = false;
    CodecParameters mStartAllConfirmedParameters;
    // Within a device-wide start, which checks the record button itself.
    bool mStartingTogether = false;
    int mResetsPending = 0;
    QString mOverrunReason;
    cv::Mat mLastFrame;
};
