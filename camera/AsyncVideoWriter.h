#pragma once

#include "camera/CodecParameters.h"
#include "camera/VideoFrameQueue.h"
#include "datafile/CvMatMetaType.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class FFmpegWrapper;

// Writes a behaviour camera's recordings on a worker thread: start() opens the file named by
// the last codec parameters received, every frame handed in is encoded into it, reset()
// finishes it. The ones that cannot be written (another size, no open file, a failed encoder)
// are counted and reported with the end of the recording.
//
// A recording started with a frame queue takes its frames from that bounded queue: the camera
// side pushes, the writer drains it in batches on its own thread, and frames that found the
// queue full are counted as dropped. When frames are dropped in every second for
// kPersistentDropSeconds the machine cannot keep up: the writer finishes the file cleanly
// and says so (recordingOverrun) rather than record a video with holes all through it. reset()
// returns to its thread's loop only after the frames still queued are in the file; it reports
// how many are left while it works through them (finishingProgress).
//
// A file that fails (a full disk) ends its recording with recordingFailed, which gives the
// system's first reason and the frames that reached the file; recordingFinished then counts
// only those. A failed file from which no frame can be read is not left looking like a
// recording: it is removed when none of its frames reached it, else renamed "<name>_damaged".
//
// An existing file is never overwritten: when the target is taken, the next free file number
// is used and recordingStarted says which file was written.
//
// A recording is registered for recovery (RecordingRecovery) once its first frame is in the
// file, and taken out when the file is finished, whichever way the recording ends: after a
// killed program the next start reads the video back where it is and names it.
class AsyncVideoWriter : public QObject
{
    Q_OBJECT

public:
    explicit AsyncVideoWriter(QObject* parent = nullptr);
    // Finishes an open recording, so a thread ending mid-recording still leaves a whole file.
    ~AsyncVideoWriter() override;

    // The count of frames handed in and not yet handled. The sender adds one per frame it
    // hands in; the writer takes one off per frame it handled. Set before the writer moves.
    void setPendingCounter(std::shared_ptr<std::atomic<qint64>> counter) { mPending = std::move(counter); }

    // Reserves the first free name from the parameters' file number on (created empty, so no
    // other recording takes it); empty when none could be created.
    static QString reserveFreeTarget(const CodecParameters& params, QString* error = nullptr, int* fileIndex = nullptr);

    // The start-up recovery's reading of a video that a killed program left (a file recoverer of
    // RecordingRecovery): a file in one of the camera's containers is read back where it is, to
    // its last whole frame, and kept as it stands, since a reader plays it so (fragments,
    // clusters or chunks up to the end). output is the file itself.
    static bool isOwnLeftOver(const QString& file);
    static bool recoverLeftOver(const QString& file, const QString& output, double* firstTime, double* lastTime,
                                qint64* frames, QString* error);

    // Drops in this many consecutive seconds end a queued recording.
    static constexpr int kPersistentDropSeconds = 5;

    // Runs before every frame is encoded: a seam for tests that need a slow writer.
    void setBeforeEncode(std::function<void()> hook) { mBeforeEncode = std::move(hook); }

public slots:
    void initialize();
    void onCodecParameterReceived(CodecParameters params);
    void start();
    // Opens a recording whose frames come through the queue.
    void startWithQueue(VideoFrameQueuePointer queue);
    // Encodes what the queue holds, in slices that leave the thread's other work its turn.
    void drainQueue();
    void writeFrameToVideo(cv::Mat frame, bool isColor);
    void reset();

signals:
    // A recording opened; file differs from requestedFile when that one existed already, and
    // fileIndex is the number the file took.
    void recordingStarted(QString file, QString requestedFile, int fileIndex);
    // A recording could not be opened, or its file failed while writing.
    void recordingFailed(QString message);
    // A recording ended: the frames in its file and the frames that are not.
    void recordingFinished(QString file, qint64 framesWritten, qint64 framesLost, QString lostReason);
    // The writer ended the recording itself: frames were dropped for too long.
    void recordingOverrun(QString reason);
    // A stopped recording's frames still being encoded.
    void finishingProgress(QString file, int framesLeft);
    // A reset() is done: nothing of the recording before it is left to write.
    void idle();

private:
    void endRecording();
    // The message of a failed file: pattern filled with the file and the first failure's reason,
    // then what is left of the file.
    QString failureText(const QString& pattern);
    // After a failure: the file's frames, and the file removed or renamed when none can be read.
    QString settleFailedFile();
    // sequence: the camera's number of the frame (-1: none).
    void encode(const cv::Mat& frame, bool isColor, qint64 sequence = -1);
    // The frame's place in the video from the camera's number: frames numbered in between that
    // never arrived keep their time, empty.
    qint64 positionOf(qint64 sequence);
    // Encodes queued frames for up to budgetMs (all of them for a negative budget).
    void drainFor(int budgetMs, bool reportProgress);
    void watchDrops();
    void closeQueue();

    QSharedPointer<FFmpegWrapper> mEncoder;
    CodecParameters mCodecParameters;
    std::shared_ptr<std::atomic<qint64>> mPending;
    bool mInRecording = false;   // between start() and reset(), open or not
    bool mFailed = false;        // the current recording's file failed
    QString mFile;
    // The file as registered for recovery (empty until its first frame is in it).
    QString mRegistered;
    qint64 mWritten = 0;
    qint64 mRefused = 0;
    qint64 mDropped = 0;
    VideoFrameQueuePointer mQueue;
    std::function<void()> mBeforeEncode;
    QElapsedTimer mDropWindow;
    qint64 mDroppedAtWindow = 0;
    int mSecondsWithDrops = 0;
    qint64 mQueueDropped = 0;
    // The camera's number that takes position 0 (-1: no numbered frame yet), and the last
    // position given.
    qint64 mSequenceBase = -1;
    qint64 mLastPosition = -1;
    bool mOverrun = false;
};
