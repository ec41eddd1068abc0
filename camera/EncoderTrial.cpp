/*
 * Times the conversion and encoding of a few pictures with the encoder settings that the video
 * writer uses, and throws the packets away. lookUp decides first whether an answer exists already,
 * either an unusable setting or a cached result; otherwise measure encodes and stores a success in
 * the cache. The cache is shared by all threads and is touched under cacheMutex. keepsUp compares
 * a result with the camera's rate, and fasterSetting proposes the next setting to try.
 */
#include "camera/EncoderTrial.h"

#include "camera/FFmpegWrapper.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

#include <mutex>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace EncoderTrial {

namespace {

// Ordered from fastest to slowest; fasterSetting steps one place towards the front, so the order
// matters.
const QStringList kPresets = {QStringLiteral("ultrafast"), QStringLiteral("superfast"), QStringLiteral("veryfast"),
                              QStringLiteral("faster"),    QStringLiteral("fast"),      QStringLiteral("medium"),
                              QStringLiteral("slow"),      QStringLiteral("slower"),    QStringLiteral("veryslow")};

// A standard mutex, not a QMutex: the trials run on the thread pool and the recording checks
// their results on the GUI thread, and a thread-sanitizer build sees only this kind of lock
// (Qt's is inside Qt, which is not built with it).
std::mutex& cacheMutex()
{
    // Created at the first call, which C++ makes safe between threads, so it exists whichever
    // caller comes first.
    static std::mutex mutex;
    return mutex;
}

QHash<QString, Result>& cache()
{
    static QHash<QString, Result> results;
    return results;
}

AVCodecID codecOf(const CodecParameters& params)
{
    // The format is guessed from the extension, so an invented name is enough. An unknown
    // extension falls back to MP4, as the writer does when it opens its file.
    const QByteArray name = (QStringLiteral("trial") + params.fileExtension).toUtf8();
    const AVOutputFormat* format = av_guess_format(nullptr, name.constData(), nullptr);
    if (!format)
        format = av_guess_format("mp4", nullptr, nullptr);
    return format ? format->video_codec : AV_CODEC_ID_NONE;
}

QString keyOf(const CodecParameters& params, AVCodecID codec)
{
    // The thread count is resolved first, so 0 and the number it stands for share an entry. Frame
    // rate, bit rate and quantizers are not part of the key: settings that differ in those alone
    // share one result.
    return QStringLiteral("%1|%2|%3x%4|%5|%6")
        .arg(int(codec))
        .arg(params.speedPreset)
        .arg(params.frameSize.width())
        .arg(params.frameSize.height())
        .arg(FFmpegWrapper::encoderThreads(params.threadCount))
        .arg(params.crf);
}

// A picture with texture and a moving part, like a behaviour arena under a camera.
cv::Mat sampleFrame(int width, int height, int n)
{
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar(60, 70, 80));
    // A fixed seed gives the same texture at each call, so between pictures only the square moves.
    cv::RNG rng(12345);
    cv::Mat texture(height, width, CV_8UC3);
    rng.fill(texture, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(12));
    frame += texture;
    // At 620x480 the square is 60 pixels wide and moves 9 pixels per picture, starting again at
    // the left after 560. The qMax calls keep the side and the divisor positive for tiny pictures.
    const int side = qMax(8, qMin(width, height) / 8);
    cv::rectangle(frame, cv::Rect((n * 9) % qMax(1, width - side), height / 3, side, side), cv::Scalar(220, 220, 220),
                  cv::FILLED);
    return frame;
}

// The encoder of the setting; false, with the result said, when it is known without a trial.
bool lookUp(const CodecParameters& params, Result* result, const AVCodec** codecOut, QString* keyOut)
{
    const int width = params.frameSize.width();
    const int height = params.frameSize.height();
    const AVCodecID codecId = codecOf(params);
    const AVCodec* codec = avcodec_find_encoder(codecId);
    // Both sides must be even, because the encoder's 4:2:0 pixels halve the colour planes in each
    // direction. Such a result stays unmeasured, which keepsUp lets pass.
    if (!codec || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
        result->error = QStringLiteral("no encoder for this setting");
        return false;
    }
    result->codecName = QString::fromUtf8(codec->name);
    const QString key = keyOf(params, codecId);
    {
        std::lock_guard<std::mutex> lock(cacheMutex());
        if (cache().contains(key)) {
            *result = cache().value(key);
            return false;
        }
    }
    *codecOut = codec;
    *keyOut = key;
    return true;
}

} // namespace

bool known(const CodecParameters& params, Result* result)
{
    *result = Result();
    const AVCodec* codec = nullptr;
    QString key;
    // lookUp returns false when the result is final, hence the negation.
    return !lookUp(params, result, &codec, &key);
}

Result measure(const CodecParameters& params, const cv::Mat& sample, int budgetMs)
{
    Result result;
    const AVCodec* codec = nullptr;
    QString key;
    if (!lookUp(params, &result, &codec, &key))
        return result;
    const int width = params.frameSize.width();
    const int height = params.frameSize.height();
    const AVCodecID codecId = codec->id;

    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* converter = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr);
    // A setting without a frame rate is tried at 30, since the encoder needs a time base to open.
    const AVRational rate = FFmpegWrapper::rateOf(params.fps > 0 ? params.fps : 30.0);
    bool ok = c && picture && packet && converter && rate.num > 0;
    if (ok) {
        // The encoder as the writer sets it up.
        FFmpegWrapper::configureEncoder(c, params, codecId, rate);
        ok = avcodec_open2(c, codec, nullptr) >= 0;
        picture->format = c->pix_fmt;
        picture->width = width;
        picture->height = height;
        ok = ok && av_frame_get_buffer(picture, 32) >= 0;
    }
    if (!ok) {
        result.error = QStringLiteral("the encoder could not be opened");
    } else {
        // All eight pictures are made before the clock starts, so their making does not count as
        // encoding time.
        std::vector<cv::Mat> frames;
        for (int n = 0; n < 8; ++n) {
            cv::Mat f;
            // The scaler below reads exactly this size of BGR pixels; a sample of another size or
            // type, or none, is replaced by the made-up picture.
            if (sample.type() == CV_8UC3 && sample.cols == width && sample.rows == height) {
                // The camera's own picture, shifted a little per frame so that it moves.
                const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, n * 3, 0, 1, n);
                cv::warpAffine(sample, f, shift, sample.size(), cv::INTER_NEAREST, cv::BORDER_REFLECT);
            } else {
                f = sampleFrame(width, height, n);
            }
            frames.push_back(f);
        }
        QElapsedTimer clock;
        clock.start();
        qint64 encoded = 0;
        // At least a few frames and a tenth of a second, at most the budget.
        while (ok && (encoded < 6 || clock.elapsed() < qMax(100, budgetMs))) {
            if (av_frame_make_writable(picture) < 0)
                break;
            const cv::Mat& f = frames[size_t(encoded) % frames.size()];
            // The scaler reads four plane pointers and strides, whatever the format.
            const uint8_t* source[4] = {f.data, nullptr, nullptr, nullptr};
            const int stride[4] = {int(f.step[0]), 0, 0, 0};
            sws_scale(converter, source, stride, 0, height, picture->data, picture->linesize);
            picture->pts = encoded;
            ok = avcodec_send_frame(c, picture) >= 0;
            // Packets are taken out after each picture, because an encoder with full output
            // refuses the next picture and the trial would count as failed.
            while (ok && avcodec_receive_packet(c, packet) >= 0)
                av_packet_unref(packet);
            ++encoded;
            // The hard stop for slow encoders. With a budget of 400 ms and 500 ms per picture the
            // loop ends after the fourth, at 2000 ms, and the result is 2 frames per second.
            if (clock.elapsed() > 4 * qMax(100, budgetMs))
                break;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (ok && seconds > 0) {
            result.measured = true;
            result.framesPerSecond = encoded / seconds;
        } else {
            result.error = QStringLiteral("the trial encoding failed");
        }
    }
    sws_freeContext(converter);
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&c);
    // A failure is not stored, so the same setting is tried again at the next call.
    if (result.measured) {
        std::lock_guard<std::mutex> lock(cacheMutex());
        cache().insert(key, result);
    }
    return result;
}

bool keepsUp(const Result& result, double cameraFps)
{
    // What could not be measured does not hold a recording back.
    return !result.measured || cameraFps <= 0 || result.framesPerSecond >= kMargin * cameraFps;
}

bool fasterSetting(const CodecParameters& params, CodecParameters* faster, QString* description)
{
    *faster = params;
    const AVCodecID codec = codecOf(params);
    if (codec == AV_CODEC_ID_H264) {
        // "medium" becomes "fast". "ultrafast" is at 0 and an unknown preset at -1; both move on
        // to the AVI file.
        const int at = kPresets.indexOf(params.speedPreset);
        if (at > 0) {
            faster->speedPreset = kPresets.at(at - 1);
            *description = QStringLiteral("the H.264 preset \"%1\"").arg(faster->speedPreset);
            return true;
        }
        faster->fileExtension = QStringLiteral(".avi");
        faster->threadCount = 0;
        *description = QStringLiteral("MPEG-4 video in an AVI file");
        return true;
    }
    // More threads help only below the automatic number. Otherwise the answer is false, with
    // *faster a plain copy and *description untouched.
    if (params.threadCount > 0 && params.threadCount < FFmpegWrapper::encoderThreads(0)) {
        faster->threadCount = 0;
        *description = QStringLiteral("encoder threads on every core (%1)").arg(FFmpegWrapper::encoderThreads(0));
        return true;
    }
    return false;
}

void clearCache()
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    cache().clear();
}

} // namespace EncoderTrial
