#pragma once

#include "camera/CodecParameters.h"

#include <QObject>
#include <QString>

#include <opencv2/core.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

// Encodes BGR frames into one video file through FFmpeg: the container comes from the file's
// extension (an unknown one gives MP4), the codec is the container's default video codec,
// the settings come from the codec parameters. One open file at a time; used on one thread.
//
// Time stamps count frames: frame n has time n / fps, fps taken as an exact rational of the
// camera's rate. Every frame handed in is in the file when finish() returns (the encoder is
// drained before the trailer). Files survive a killed program up to their last written frame:
// MP4 is written in fragments, Matroska in clusters (each at most half a second, and closed
// after every frame by pushToFile), and the file's buffer is flushed after every frame.
//
// Failures keep their first reason: once the file failed (a full disk, say), what the trailer
// and the close say after it does not replace the system's own words. Every encoded frame is
// pushed out to the file as it comes, so framesInFile() counts the frames whose bytes the
// system took, also when the file fails later.
class FFmpegWrapper : public QObject
{
    Q_OBJECT

public:
    struct OutputStream
    {
        AVStream* stream = nullptr;
        AVCodecContext* encoder = nullptr;
        int64_t nextPts = 0;
        AVFrame* frame = nullptr;
        cv::Mat image;
        SwsContext* converter = nullptr;
    };

    enum class WriteResult
    {
        Written,  // encoded (it may still sit in the encoder until finish)
        Refused,  // not of the stream's size or not 8-bit BGR; the file is untouched
        Failed    // the encoder or the file failed; errorText() says why
    };

    explicit FFmpegWrapper(QObject* parent = nullptr);
    ~FFmpegWrapper() override;

    bool isInitialized() const { return mInitialized; }
    // Opens params.targetFile and writes its header. False, with errorText(), on failure;
    // nothing is then left open (the file may exist, empty or partial).
    bool initializeVideoStream(const CodecParameters& params);
    // position: the frame's place in the recording, in frame periods from its first frame, so
    // that frames that never arrived leave their time empty; it must rise (a position at or below
    // the last one, or none (-1), takes the next after it).
    WriteResult writeFrame(cv::Mat image, qint64 position = -1);
    // Drains the encoder, writes the trailer and closes the file. False when any of it failed.
    bool finish();

    // The first failure of the current (or last) file; empty while all went well.
    QString errorText() const { return mErrorText; }
    // The frames of the current (or last) file that reached it.
    qint64 framesInFile() const { return mFramesInFile; }
    // Where the last of those frames ends in the file: what follows it is a frame cut short.
    qint64 bytesInFile() const { return mBytesInFile; }
    // The rate written into the file.
    AVRational frameRate() const { return mFrameRate; }
    QSize frameSize() const;
    qint64 framesEncoded() const { return mFramesEncoded; }

    // Whether a reader finds a video frame in the file (a container whose index was never
    // written may hold frames that no reader finds).
    static bool holdsVideoFrame(const QString& file);

    // A video file read back as it stands (a recording that a killed program left): the frames
    // of its video stream up to its last whole one, and the times of the first and the last of
    // them in seconds.
    struct FileFrames
    {
        qint64 frames = 0;
        double firstSeconds = 0;
        double lastSeconds = 0;
        QString error; // why it cannot be read; empty when it can
    };
    static FileFrames readFrames(const QString& file);
    // The longest stretch of a recording that a killed program can lose (fragment or cluster).
    static constexpr int kFragmentMicroseconds = 500000;
    // Sets an encoder up for the parameters at this exact rate, as every recording has it.
    static void configureEncoder(AVCodecContext* encoder, const CodecParameters& params, AVCodecID codecId,
                                 AVRational rate);
    // Encoder threads for a requested count: 0 (automatic) follows the cores the process may
    // use (its processor mask), at most 16.
    static int encoderThreads(int requested);

    // The exact rational of a frame rate (0/1 for a rate that is not positive and finite).
    static AVRational rateOf(double fps);

private:
    bool addStream(OutputStream* stream, AVFormatContext* context, const AVCodec** codec, AVCodecID codecId);
    bool openVideo(const AVCodec* codec, OutputStream* stream);
    static AVFrame* allocPicture(AVPixelFormat format, int width, int height);
    bool convertCVMatToAVFrame(OutputStream* stream, const cv::Mat& image, qint64 position);
    bool encodeFrame(AVFormatContext* context, OutputStream* stream, AVFrame* picture);
    // Hands what the container holds to the file; counts the frames that are in it.
    bool pushToFile();
    void fail(const QString& text);
    void freeAll();

    bool mInitialized = false;
    CodecParameters mParameters;
    OutputStream mVideoStream;
    const AVOutputFormat* mOutputFormat = nullptr;
    AVFormatContext* mFormatContext = nullptr;
    const AVCodec* mVideoCodec = nullptr;
    AVRational mFrameRate{0, 1};
    bool mFileOpen = false;
    qint64 mFramesEncoded = 0;
    qint64 mFramesInFile = 0;
    qint64 mBytesInFile = 0;
    QString mErrorText;
};
