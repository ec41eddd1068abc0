#pragma once

// Behaviour videos made in the test: every frame paints its own index as a binary pattern
// (16 blocks, white for a one bit), so a test reads back which frame it was shown. Written as
// MJPEG in AVI through OpenCV's writer (every frame a key frame) and as H.264 in MP4 through
// the FFmpeg libraries with key frames far apart and B-frames (the long-GOP case a seek can
// get wrong).

#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace genvideo
{
constexpr int kBits = 16;
constexpr int kBlock = 16;

inline cv::Mat patternFrame(int index, cv::Size size = cv::Size(320, 240))
{
    cv::Mat frame(size, CV_8UC3, cv::Scalar(40, 90, 40));
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = 8 + (bit % 8) * (kBlock + 4);
        const int y = 8 + (bit / 8) * (kBlock + 4);
        const bool one = (index >> bit) & 1;
        cv::rectangle(frame, cv::Rect(x, y, kBlock, kBlock), one ? cv::Scalar(255, 255, 255) : cv::Scalar(0, 0, 0),
                      cv::FILLED);
    }
    // Something that moves, so the encoder has real motion to code.
    cv::circle(frame, cv::Point(40 + (index * 3) % (size.width - 80), size.height - 50), 18,
               cv::Scalar(30, 30, 220), cv::FILLED);
    return frame;
}

// The index painted into a frame; -1 for an empty frame.
inline int readIndex(const cv::Mat& frame)
{
    if (frame.empty())
        return -1;
    cv::Mat grey;
    if (frame.channels() == 3)
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    else
        grey = frame;
    int index = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = 8 + (bit % 8) * (kBlock + 4);
        const int y = 8 + (bit / 8) * (kBlock + 4);
        const double mean = cv::mean(grey(cv::Rect(x + 4, y + 4, kBlock - 8, kBlock - 8)))[0];
        if (mean > 128)
            index |= 1 << bit;
    }
    return index;
}

inline bool writeMjpegAvi(const QString& path, int frames, double fps, cv::Size size = cv::Size(320, 240))
{
    cv::VideoWriter writer(path.toStdString(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                           size, true);
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < frames; ++i)
        writer.write(patternFrame(i, size));
    writer.release();
    return true;
}

// H.264 in a container of FFmpeg's name ("mp4", "matroska"): a key frame every `gop`
// frames, up to three B-frames between references; the first frame stands at firstPts frame
// periods (a recording whose timestamps start later than 0).
inline bool writeH264(const QString& path, const char* container, int frames, int fps, int gop = 250,
                      int firstPts = 0, cv::Size size = cv::Size(320, 240))
{
    AVFormatContext* format = nullptr;
    const QByteArray file = path.toUtf8();
    if (avformat_alloc_output_context2(&format, nullptr, container, file.constData()) < 0 || !format)
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    AVStream* stream = codec ? avformat_new_stream(format, nullptr) : nullptr;
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = stream && context;
    if (ok) {
        context->width = size.width;
        context->height = size.height;
        context->time_base = AVRational{1, fps};
        context->framerate = AVRational{fps, 1};
        context->gop_size = gop;
        context->max_b_frames = 3;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(context->priv_data, "preset", "ultrafast", 0);
        av_opt_set(context->priv_data, "tune", "zerolatency", 0);
        // zerolatency turns B-frames off; bring them back, and no scene-cut key frames.
        av_opt_set(context->priv_data, "x264-params", "bframes=3:scenecut=0:keyint_min=250", 0);
        av_opt_set(context->priv_data, "crf", "18", 0);
        ok = avcodec_open2(context, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, context) >= 0;
    }
    if (ok) {
        stream->time_base = context->time_base;
        ok = avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(format, nullptr) >= 0;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = sws_getContext(size.width, size.height, AV_PIX_FMT_BGR24, size.width, size.height,
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (ok) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = size.width;
        frame->height = size.height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    const auto drain = [&](AVFrame* input) {
        if (avcodec_send_frame(context, input) < 0)
            return false;
        while (avcodec_receive_packet(context, packet) == 0) {
            // Every frame lasts one frame period (the last one too, so the file's rate is exact).
            packet->duration = 1;
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
        return true;
    };
    for (int i = 0; ok && i < frames; ++i) {
        const cv::Mat image = patternFrame(i, size);
        ok = av_frame_make_writable(frame) >= 0;
        const uint8_t* src[1] = {image.data};
        const int stride[1] = {int(image.step[0])};
        sws_scale(sws, src, stride, 0, size.height, frame->data, frame->linesize);
        frame->pts = firstPts + i;
        ok = ok && drain(frame);
    }
    if (ok)
        ok = drain(nullptr) && av_write_trailer(format) >= 0;
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    if (format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

inline bool writeLongGopMp4(const QString& path, int frames, int fps, int gop = 250,
                            cv::Size size = cv::Size(320, 240))
{
    return writeH264(path, "mp4", frames, fps, gop, 0, size);
}

// The frames FFmpeg decodes from the file's video stream, to its end; -1 when it cannot be
// opened.
inline int decodableFrames(const QString& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    int count = -1;
    const AVCodec* codec = nullptr;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                           : -1;
    AVCodecContext* context = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (context && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0) {
        count = 0;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const auto receive = [&] {
            while (avcodec_receive_frame(context, frame) == 0)
                ++count;
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
                receive();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return count;
}
} // namespace genvideo
