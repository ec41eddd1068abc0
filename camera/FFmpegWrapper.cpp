/*
 * Writes BGR pictures into a video file with FFmpeg and reads back how many frames of a file are
 * whole. Writing runs in a fixed order: initializeVideoStream opens encoder and file, writeFrame
 * converts, encodes and pushes out one picture at a time, and finish drains the encoder, writes
 * the trailer and closes. The stages share the format context and mVideoStream, which freeAll
 * releases on failure and at the end. Errors collect in fail, which keeps the first text. The
 * reading functions are separate and use none of this state.
 */
#include "camera/FFmpegWrapper.h"

#include "common/UsableCores.h"

#include <QByteArray>
#include <QDebug>

#include <algorithm>
#include <cmath>
#include <deque>

#include "common/LogCategories.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace {

QString averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

// The muxer options that keep a file readable up to its last fragment when the program dies:
// MP4 as fragments of at most half a second behind an empty index, Matroska in clusters as
// short. AVI needs none: its chunks follow its header in the order written.
AVDictionary* crashSafeOptions(const AVOutputFormat* format)
{
    // Stays null until the first entry is set, which FFmpeg accepts as no options. The caller owns
    // the dictionary and frees it.
    AVDictionary* options = nullptr;
    const QByteArray name(format->name);
    if (name.contains("mp4") || name.contains("mov")) {
        // Fragments start at key frames, the index at the front lists no samples, and each
        // fragment's offsets count from its own start, so a fragment can be read without what
        // comes after it.
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", QByteArray::number(FFmpegWrapper::kFragmentMicroseconds).constData(), 0);
    } else if (name.contains("matroska") || name.contains("webm")) {
        // This option is in milliseconds while frag_duration above is in microseconds, hence the
        // division.
        av_dict_set(&options, "cluster_time_limit", QByteArray::number(FFmpegWrapper::kFragmentMicroseconds / 1000).constData(), 0);
    }
    return options;
}

} // namespace

void FFmpegWrapper::configureEncoder(AVCodecContext* c, const CodecParameters& params, AVCodecID codecId,
                                     AVRational rate)
{
    // Shared by the writer and the speed trial, so that a trial measures the encoder a recording
    // gets. It has to run before avcodec_open2, which reads these fields.
    c->codec_id = codecId;
    c->bit_rate = int64_t(params.bitrateKbps) * 1000;
    c->width = params.frameSize.width();
    c->height = params.frameSize.height();
    // One tick is one frame: at 30 fps the time base is 1/30, and a time stamp of 90 is at 3
    // seconds.
    c->time_base = av_inv_q(rate);
    c->framerate = rate;
    // One key frame every half second: a fragment of a crash-safe file starts at one.
    c->gop_size = qMax(1, int(params.fps / 2.0));
    c->thread_count = encoderThreads(params.threadCount);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    if (codecId == AV_CODEC_ID_MPEG1VIDEO)
        c->mb_decision = 2;
    if (codecId == AV_CODEC_ID_MPEG1VIDEO || codecId == AV_CODEC_ID_MPEG4) {
        c->qmax = params.quantizerMax;
        c->qmin = params.quantizerMin;
        c->max_qdiff = params.quantizerDiff;
        // No B-frames, so packets leave in the order of the pictures and none waits for a later
        // one.
        c->max_b_frames = 0;
    } else if (codecId == AV_CODEC_ID_H264) {
        // These options belong to the encoder itself, not to the general context, so the search
        // must include its children. The return values are not checked: an H.264 encoder without
        // such an option opens with its defaults.
        av_opt_set(c, "preset", params.speedPreset.toUtf8().constData(), AV_OPT_SEARCH_CHILDREN);
        av_opt_set(c, "crf", QByteArray::number(params.crf).constData(), AV_OPT_SEARCH_CHILDREN);
        // Turns off the encoder's look-ahead, so a frame's packet is ready right after the frame
        // is sent and pushToFile can put it into the file.
        av_opt_set(c, "tune", "zerolatency", AV_OPT_SEARCH_CHILDREN);
    }
}

int FFmpegWrapper::encoderThreads(int requested)
{
    // A requested number is taken as it is; the limit of 16 applies to the automatic choice alone,
    // so 24 usable cores give 16 threads.
    if (requested > 0)
        return requested;
    return qBound(1, usableCores(), 16);
}

namespace {
// FFmpeg and its encoders print their banners and progress at the information level; the
// terminal gets their errors only, unless the camera diagnostics are turned on.
void quietLibraries()
{
    // The initializer of a local static runs once in the program, so switching the camera
    // diagnostics on later does not change the level.
    static const bool quiet = [] {
        av_log_set_level(lcCamera().isDebugEnabled() ? AV_LOG_INFO : AV_LOG_ERROR);
        return true;
    }();
    Q_UNUSED(quiet)
}
} // namespace

FFmpegWrapper::FFmpegWrapper(QObject* parent) : QObject(parent)
{
    quietLibraries();
}

FFmpegWrapper::~FFmpegWrapper()
{
    // An open file is not finished here (the writer does that); only what is held is freed.
    freeAll();
}

QSize FFmpegWrapper::frameSize() const
{
    if (!mVideoStream.encoder)
        return QSize();
    return QSize(mVideoStream.encoder->width, mVideoStream.encoder->height);
}

AVRational FFmpegWrapper::rateOf(double fps)
{
    // The zero numerator marks an unusable rate, and callers test for it before they invert the
    // fraction. A rate of 12.5 becomes 25/2.
    if (!std::isfinite(fps) || fps <= 0.0)
        return AVRational{0, 1};
    // MPEG-4 part 2 takes time bases up to 16 bits; every listed camera rate fits.
    return av_d2q(fps, 65535);
}

bool FFmpegWrapper::holdsVideoFrame(const QString& file)
{
    const QByteArray name = file.toUtf8();
    AVFormatContext* input = nullptr;
    // On failure FFmpeg frees the context itself, so there is nothing to close here.
    if (avformat_open_input(&input, name.constData(), nullptr, nullptr) < 0)
        return false;
    bool found = false;
    if (avformat_find_stream_info(input, nullptr) >= 0) {
        const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* packet = video >= 0 ? av_packet_alloc() : nullptr;
        // Stops at the first video packet that has data. Nothing is decoded, so this shows that a
        // frame was stored, not that it is whole.
        while (packet && !found && av_read_frame(input, packet) >= 0) {
            found = packet->stream_index == video && packet->size > 0;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&input);
    return found;
}

FFmpegWrapper::FileFrames FFmpegWrapper::readFrames(const QString& file)
{
    quietLibraries();
    FileFrames result;
    const QByteArray name = file.toUtf8();
    AVFormatContext* input = nullptr;
    int ret = avformat_open_input(&input, name.constData(), nullptr, nullptr);
    if (ret < 0) {
        result.error = QStringLiteral("it cannot be read as a video: %1").arg(averror(ret));
        return result;
    }
    ret = avformat_find_stream_info(input, nullptr);
    // An error code and a missing video stream are both negative, so the two end in the null
    // stream below.
    const int video = ret < 0 ? ret : av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* stream = video >= 0 ? input->streams[video] : nullptr;
    if (!stream || stream->time_base.num <= 0 || stream->time_base.den <= 0) {
        result.error = QStringLiteral("it holds no readable video stream");
        avformat_close_input(&input);
        return result;
    }
    const double secondsPerTick = av_q2d(stream->time_base);

    // A kill can cut the last frame short, and a demuxer hands out what is there of it: the
    // frames since the last key frame are decoded at the end, and the count ends before the
    // first that does not decode. Decoding only that stretch keeps an hour's video quick.
    // The stretch is bounded; one that outgrows it (no key frames) is taken as the demuxer
    // gives it.
    constexpr qint64 maxFrames = qint64(100) * 1000 * 1000;
    constexpr std::size_t maxTailPackets = 600;
    constexpr qint64 maxTailBytes = qint64(256) << 20;
    std::deque<AVPacket*> tail;
    qint64 tailBytes = 0;
    bool tailDecodable = true;
    bool anyTime = false;
    // Frames may be stored in another order than they are shown, so the times are the smallest and
    // largest seen: ticks 0, 3, 1 at 1/30 give 0 and 0.1 seconds. The decoding time stands in for
    // a missing presentation time, and a frame with neither is still counted.
    const auto count = [&](const AVPacket* packet) {
        ++result.frames;
        const int64_t ticks = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (ticks == AV_NOPTS_VALUE)
            return;
        const double seconds = ticks * secondsPerTick;
        result.firstSeconds = anyTime ? std::min(result.firstSeconds, seconds) : seconds;
        result.lastSeconds = anyTime ? std::max(result.lastSeconds, seconds) : seconds;
        anyTime = true;
    };
    // Counts the first packets of the tail and frees all of them, so the tail is empty afterwards
    // whatever was counted.
    const auto countTail = [&](std::size_t whole) {
        for (std::size_t i = 0; i < tail.size(); ++i) {
            if (i < whole)
                count(tail[i]);
            av_packet_free(&tail[i]);
        }
        tail.clear();
        tailBytes = 0;
    };

    AVPacket* packet = av_packet_alloc();
    qint64 packets = 0;
    while (packet && packets < maxFrames && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == video && packet->size > 0) {
            ++packets;
            // A new key frame shows that the file went on after the stretch before it, so that
            // stretch is counted without decoding. With key frames at 0 and 15 and 20 packets in
            // all, 15 are counted here and 5 are decoded at the end.
            if (packet->flags & AV_PKT_FLAG_KEY) {
                countTail(tail.size());
                tailDecodable = true;
            }
            // The clone holds its own reference to the data, so it stays valid when the packet is
            // cleared for the next read.
            if (AVPacket* kept = av_packet_clone(packet)) {
                tail.push_back(kept);
                tailBytes += kept->size;
            }
            while (!tail.empty() && (tail.size() > maxTailPackets || tailBytes > maxTailBytes)) {
                // Dropping the oldest packet loses the key frame that the rest depends on, so this
                // stretch cannot be decoded until another key frame starts a new one.
                count(tail.front());
                tailBytes -= tail.front()->size;
                av_packet_free(&tail.front());
                tail.pop_front();
                tailDecodable = false;
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);

    // Without a usable decoder the whole tail is counted as the demuxer gave it.
    std::size_t whole = tail.size();
    const AVCodec* codec = tailDecodable && !tail.empty() ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder && avcodec_parameters_to_context(decoder, stream->codecpar) >= 0) {
        // One thread and every damage an error: a failure belongs to the frame just handed in.
        decoder->thread_count = 1;
        decoder->err_recognition |= AV_EF_EXPLODE;
        if (avcodec_open2(decoder, codec, nullptr) >= 0) {
            AVFrame* picture = av_frame_alloc();
            const auto decodes = [&](const AVPacket* next) {
                // A null packet tells the decoder that the input has ended and makes it give out
                // the frames it still holds.
                if (avcodec_send_packet(decoder, next) < 0)
                    return false;
                while (picture) {
                    const int got = avcodec_receive_frame(decoder, picture);
                    // Both codes are normal ends: the decoder wants the next packet, or it has
                    // been emptied.
                    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                        return true;
                    if (got < 0 || picture->decode_error_flags != 0)
                        return false;
                    av_frame_unref(picture);
                }
                return true;
            };
            // Counting ends before the first packet that fails: if the fourth of five does not
            // decode, three are whole, and the fifth is not tried because it may build on the
            // fourth.
            std::size_t good = 0;
            while (good < tail.size() && decodes(tail[good]))
                ++good;
            // The frames the decoder still holds: a failure among them is the last frame's.
            if (good == tail.size() && good > 0 && !decodes(nullptr))
                --good;
            whole = good;
            av_frame_free(&picture);
        }
    }
    avcodec_free_context(&decoder);
    // Comes after the decoding, which still reads these packets, and before the input is closed.
    countTail(whole);
    avformat_close_input(&input);
    if (result.frames == 0)
        result.error = QStringLiteral("no whole frame of it can be read");
    return result;
}

void FFmpegWrapper::fail(const QString& text)
{
    // The first failure is the cause; the ones that follow it are its consequences.
    if (mErrorText.isEmpty())
        mErrorText = text;
    qCDebug(lcCamera) << Q_FUNC_INFO << text;
}

// Goes through context, stream, encoder, file and header in that order, as each step needs the one
// before. A failure after the context exists frees what was made so far, and the error text stays
// readable.
bool FFmpegWrapper::initializeVideoStream(const CodecParameters& params)
{
    if (mInitialized) {
        fail(QStringLiteral("A video file is already open"));
        return false;
    }
    // Clears whatever an earlier attempt left behind, so the counters and the error text describe
    // the new file alone.
    freeAll();
    mErrorText.clear();
    mFramesEncoded = 0;
    mFramesInFile = 0;
    mBytesInFile = 0;
    mParameters = params;
    const QByteArray name = params.targetFile.toUtf8();

    mFrameRate = rateOf(params.fps);
    if (mFrameRate.num <= 0 || mFrameRate.den <= 0) {
        fail(QStringLiteral("The frame rate %1 cannot be written").arg(params.fps));
        return false;
    }

    avformat_alloc_output_context2(&mFormatContext, nullptr, nullptr, name.constData());
    if (!mFormatContext) {
        qCDebug(lcCamera) << Q_FUNC_INFO << "Could not deduce output format from file extension: using MPEG";
        avformat_alloc_output_context2(&mFormatContext, nullptr, "mp4", name.constData());
    }
    if (!mFormatContext) {
        fail(QStringLiteral("Error... couldn't allocate any output context... unrecognized output format!"));
        return false;
    }
    // Points to FFmpeg's own static description of the format, so it is never freed here.
    mOutputFormat = mFormatContext->oformat;
    if (mOutputFormat->video_codec == AV_CODEC_ID_NONE) {
        fail(QStringLiteral("The container of %1 takes no video").arg(params.targetFile));
        freeAll();
        return false;
    }
    // addStream has to come first: it creates the encoder and sets the flags that openVideo fixes
    // by opening it.
    if (!addStream(&mVideoStream, mFormatContext, &mVideoCodec, mOutputFormat->video_codec) ||
        !openVideo(mVideoCodec, &mVideoStream)) {
        freeAll();
        return false;
    }
    av_dump_format(mFormatContext, 0, name.constData(), 1);

    // Some formats do their own output and have no file handle, which is why pushToFile tests pb
    // before using it.
    if (!(mOutputFormat->flags & AVFMT_NOFILE)) {
        const int ret = avio_open(&mFormatContext->pb, name.constData(), AVIO_FLAG_WRITE);
        if (ret < 0) {
            fail(QStringLiteral("Could not open file => %1 (%2)").arg(params.targetFile, averror(ret)));
            freeAll();
            return false;
        }
        // Kept apart from mInitialized, because the file can be open although the header failed;
        // freeAll then still closes it.
        mFileOpen = true;
    }
    if (!params.comment.isEmpty())
        av_dict_set(&mFormatContext->metadata, "comment", params.comment.toUtf8().constData(), 0);
    AVDictionary* options = crashSafeOptions(mOutputFormat);
    // Metadata must be set before this call, since it goes out with the header. The muxer may also
    // choose another time base for the stream here, which encodeFrame allows for by rescaling.
    const int ret = avformat_write_header(mFormatContext, &options);
    av_dict_free(&options);
    if (ret < 0) {
        fail(QStringLiteral("Error occurred when opening output file: %1").arg(averror(ret)));
        freeAll();
        return false;
    }
    // Set last, so writeFrame and finish never work on a file without a header.
    mInitialized = true;
    return true;
}

bool FFmpegWrapper::addStream(OutputStream* ost, AVFormatContext* context, const AVCodec** codec, AVCodecID codecId)
{
    *codec = avcodec_find_encoder(codecId);
    if (!*codec) {
        fail(QStringLiteral("Could not find encoder for %1").arg(QString::fromUtf8(avcodec_get_name(codecId))));
        return false;
    }
    ost->stream = avformat_new_stream(context, nullptr);
    if (!ost->stream) {
        fail(QStringLiteral("Could not allocate stream"));
        return false;
    }
    // The count already includes the new stream, so the first one gets id 0.
    ost->stream->id = int(context->nb_streams) - 1;
    AVCodecContext* c = avcodec_alloc_context3(*codec);
    if (!c) {
        fail(QStringLiteral("Could not alloc an encoding context"));
        return false;
    }
    // Handed to the stream record at once, so that freeAll releases it if a later check fails.
    ost->encoder = c;
    if ((*codec)->type != AVMEDIA_TYPE_VIDEO)
        return true;

    const int width = mParameters.frameSize.width();
    const int height = mParameters.frameSize.height();
    if (width <= 0 || height <= 0) {
        fail(QStringLiteral("Invalid resolution %1x%2").arg(width).arg(height));
        return false;
    }
    // Widened to 64 bits before multiplying, so that a huge size cannot overflow.
    if ((qint64(width) * height) % 2 != 0) {
        fail(QStringLiteral("Invalid resolution... should be a multiple of 2!"));
        return false;
    }
    // The stream's rate is the camera's, exactly; time stamps count frames.
    ost->stream->time_base = av_inv_q(mFrameRate);
    ost->stream->avg_frame_rate = mFrameRate;
    ost->stream->r_frame_rate = mFrameRate;
    configureEncoder(c, mParameters, codecId, mFrameRate);
    // Such containers keep the codec's header data once for the whole file instead of in the
    // stream of frames. The encoder must know this before it is opened.
    if (context->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

bool FFmpegWrapper::openVideo(const AVCodec* codec, OutputStream* ost)
{
    AVCodecContext* c = ost->encoder;
    int ret = avcodec_open2(c, codec, nullptr);
    if (ret < 0) {
        fail(QStringLiteral("Could not open video codec: %1").arg(averror(ret)));
        return false;
    }
    // One picture serves the whole file: each frame is converted into it in turn.
    ost->frame = allocPicture(c->pix_fmt, c->width, c->height);
    if (!ost->frame) {
        fail(QStringLiteral("Could not allocate video frame"));
        return false;
    }
    ost->image = cv::Mat();
    // Copied after the encoder is opened, because its header data exists only from then on and the
    // container needs it.
    ret = avcodec_parameters_from_context(ost->stream->codecpar, c);
    if (ret < 0) {
        fail(QStringLiteral("Could not copy the stream parameters"));
        return false;
    }
    return true;
}

AVFrame* FFmpegWrapper::allocPicture(AVPixelFormat format, int width, int height)
{
    AVFrame* picture = av_frame_alloc();
    if (!picture)
        return nullptr;
    // Format and size must be set before the buffer is requested, as they determine how large it
    // is. The caller owns the returned picture.
    picture->format = format;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 32) < 0) {
        qCDebug(lcCamera) << Q_FUNC_INFO << "Could not allocate frame data.";
        av_frame_free(&picture);
        return nullptr;
    }
    return picture;
}

FFmpegWrapper::WriteResult FFmpegWrapper::writeFrame(cv::Mat image, qint64 position)
{
    if (!mInitialized)
        return WriteResult::Failed;
    AVCodecContext* c = mVideoStream.encoder;
    // The converter reads exactly the stream's size of BGR pixels: anything else is refused
    // rather than read out of bounds.
    if (image.type() != CV_8UC3 || image.cols != c->width || image.rows != c->height)
        return WriteResult::Refused;
    // Shares the pixels instead of copying them, and so holds on to them until the next frame or
    // freeAll.
    mVideoStream.image = image;
    if (!convertCVMatToAVFrame(&mVideoStream, image, position))
        return WriteResult::Failed;
    // A picture counts as encoded only after its packets have been written and flushed, so a full
    // disk shows up as a failure of this frame.
    if (!encodeFrame(mFormatContext, &mVideoStream, mVideoStream.frame) || !pushToFile())
        return WriteResult::Failed;
    ++mFramesEncoded;
    return WriteResult::Written;
}

bool FFmpegWrapper::pushToFile()
{
    // Containers that gather frames in blocks of their own (MP4 fragments, Matroska clusters)
    // hand the frame's block over now, and it leaves the buffer for the file: a failing disk is
    // seen at the frame it refuses, a frame counted as in the file is there, and a killed
    // program loses nothing that was counted. Every encode is followed by this.
    int ret = 0;
    // Passing no packet asks the muxer to flush what it has gathered, which is allowed only for
    // formats with this flag.
    if (mFormatContext->oformat->flags & AVFMT_ALLOW_FLUSH)
        ret = av_write_frame(mFormatContext, nullptr);
    // avio_flush returns nothing; a failed write is kept in the handle's error field, which is
    // read right after it.
    if (ret >= 0 && mFormatContext->pb) {
        avio_flush(mFormatContext->pb);
        ret = mFormatContext->pb->error;
    }
    if (ret < 0) {
        fail(QStringLiteral("Error while writing video frame: %1").arg(averror(ret)));
        return false;
    }
    // The muxer's own count: a frame that the encoder still holds is missing here, although
    // mFramesEncoded includes it.
    mFramesInFile = mVideoStream.stream ? mVideoStream.stream->nb_frames : 0;
    if (mFormatContext->pb)
        mBytesInFile = avio_tell(mFormatContext->pb);
    return true;
}

bool FFmpegWrapper::convertCVMatToAVFrame(OutputStream* ost, const cv::Mat& image, qint64 position)
{
    AVCodecContext* c = ost->encoder;
    // The encoder may still refer to the previous picture's memory. This gives the frame a buffer
    // of its own in that case, so the conversion does not overwrite pixels in use.
    if (av_frame_make_writable(ost->frame) < 0) {
        fail(QStringLiteral("Could not make the video frame writable"));
        return false;
    }
    // Made with the first picture and kept, since the size cannot change while the file is open.
    if (!ost->converter) {
        ost->converter = sws_getContext(c->width, c->height, AV_PIX_FMT_BGR24, c->width, c->height,
                                        AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!ost->converter) {
            fail(QStringLiteral("Could not initialize the conversion context"));
            return false;
        }
    }
    // The scaler reads four plane pointers and strides, whatever the format.
    const uint8_t* source[4] = {image.data, nullptr, nullptr, nullptr};
    const int stride[4] = {int(image.step[0]), 0, 0, 0};
    sws_scale(ost->converter, source, stride, 0, image.rows, ost->frame->data, ost->frame->linesize);
    // Time stamps must grow with each frame. With nextPts at 5, position 8 is written at 8 and
    // leaves 5 to 7 empty, while position 3 or -1 is written at 5.
    ost->frame->pts = position > ost->nextPts ? position : ost->nextPts;
    ost->nextPts = ost->frame->pts + 1;
    return true;
}

bool FFmpegWrapper::encodeFrame(AVFormatContext* context, OutputStream* ost, AVFrame* picture)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        fail(QStringLiteral("Could not allocate a packet"));
        return false;
    }
    // A null picture, as finish passes it, starts the draining: the loop below then collects all
    // that the encoder still holds.
    int ret = avcodec_send_frame(ost->encoder, picture);
    if (ret < 0) {
        av_packet_free(&packet);
        fail(QStringLiteral("Error encoding video frame: %1").arg(averror(ret)));
        return false;
    }
    bool ok = true;
    while (true) {
        ret = avcodec_receive_packet(ost->encoder, packet);
        // The encoder wants another picture, or it is drained; neither is an error. One picture
        // may give no packet, one or several.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            fail(QStringLiteral("Error while writing video frame: %1").arg(averror(ret)));
            ok = false;
            break;
        }
        // Converts from the encoder's ticks to the stream's: tick 3 at 1/30 becomes 1536 if the
        // muxer chose 1/15360.
        av_packet_rescale_ts(packet, ost->encoder->time_base, ost->stream->time_base);
        packet->stream_index = ost->stream->index;
        // Takes over the packet's data and leaves the packet blank, so the same one can receive
        // the next output.
        ret = av_interleaved_write_frame(context, packet);
        if (ret < 0) {
            fail(QStringLiteral("Error while writing video frame: %1").arg(averror(ret)));
            ok = false;
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}

bool FFmpegWrapper::finish()
{
    bool ok = true;
    if (mInitialized) {
        // Cleared first, so no further frame is accepted once the encoder has been told that the
        // input ends.
        mInitialized = false;
        // Frames the encoder still holds go into the file before its end.
        if (!encodeFrame(mFormatContext, &mVideoStream, nullptr) || !pushToFile())
            ok = false;
        // Written even if the draining failed, so that the frames already in the file get their
        // proper end; the failure is still returned.
        const int ret = av_write_trailer(mFormatContext);
        if (ret < 0) {
            fail(QStringLiteral("Could not write the end of the video file: %1").arg(averror(ret)));
            ok = false;
        }
    }
    if (mFileOpen && mFormatContext) {
        // Closing can report a write error that did not show before. It also clears pb, and with
        // mFileOpen reset freeAll does not close the file a second time.
        if (avio_closep(&mFormatContext->pb) < 0) {
            fail(QStringLiteral("Could not close the video file"));
            ok = false;
        }
        mFileOpen = false;
    }
    freeAll();
    return ok;
}

void FFmpegWrapper::freeAll()
{
    // Works at any stage of opening, because the free functions accept null. Most also clear the
    // pointer they are given; the scaler's does not, so that one is cleared by hand.
    mInitialized = false;
    avcodec_free_context(&mVideoStream.encoder);
    av_frame_free(&mVideoStream.frame);
    sws_freeContext(mVideoStream.converter);
    mVideoStream.converter = nullptr;
    // The stream belongs to the format context and goes with it below, so the pointer is only
    // dropped.
    mVideoStream.stream = nullptr;
    mVideoStream.image = cv::Mat();
    // The next file counts its time stamps from zero again.
    mVideoStream.nextPts = 0;
    if (mFormatContext) {
        // The handle is reached through the context, so the file is closed before the context is
        // freed. No trailer is written on this path.
        if (mFileOpen)
            avio_closep(&mFormatContext->pb);
        mFileOpen = false;
        avformat_free_context(mFormatContext);
        mFormatContext = nullptr;
    }
    mOutputFormat = nullptr;
    mVideoCodec = nullptr;
}
