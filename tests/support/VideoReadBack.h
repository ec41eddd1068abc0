#pragma once

// Reads a video file back with the FFmpeg libraries themselves (demuxer and decoder, no
// command-line tool): how many frames of its first video stream decode, their times, and
// whether any packet failed. A file cut short by a killed program is read up to where it ends.

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include "datafile/SaverConstants.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct VideoReadBack
{
    bool opened = false;
    qint64 frames = 0;        // decoded pictures
    qint64 packets = 0;       // video packets demuxed
    int decodeErrors = 0;
    int width = 0;
    int height = 0;
    QString error;
    // The frames' times: the usual step between two frames (in the stream's time base), and
    // the steps a frame's time is missing from (a step of k usual ones leaves k - 1 empty).
    qint64 usualStep = 0;
    qint64 emptySteps = 0;
    // The times of the first and the last decoded frame, in seconds (0 without any).
    double firstSeconds = 0;
    double lastSeconds = 0;
};

inline VideoReadBack readVideoBack(const QString& file)
{
    VideoReadBack r;
    AVFormatContext* format = nullptr;
    const QByteArray name = file.toUtf8();
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0) {
        r.error = QStringLiteral("not opened");
        return r;
    }
    if (avformat_find_stream_info(format, nullptr) < 0)
        r.error = QStringLiteral("no stream information");
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        r.error = QStringLiteral("no video stream");
        avformat_close_input(&format);
        return r;
    }
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder || avcodec_parameters_to_context(decoder, parameters) < 0 || avcodec_open2(decoder, codec, nullptr) < 0) {
        r.error = QStringLiteral("no decoder");
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        return r;
    }
    r.opened = true;
    r.width = parameters->width;
    r.height = parameters->height;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<qint64> times;
    auto receive = [&]() {
        while (true) {
            const int ret = avcodec_receive_frame(decoder, frame);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            if (ret < 0) {
                ++r.decodeErrors;
                return;
            }
            ++r.frames;
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                times.push_back(frame->best_effort_timestamp);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            ++r.packets;
            if (avcodec_send_packet(decoder, packet) < 0)
                ++r.decodeErrors;
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    std::sort(times.begin(), times.end());
    const AVRational base = format->streams[stream]->time_base;
    if (!times.empty() && base.num > 0 && base.den > 0) {
        r.firstSeconds = times.front() * av_q2d(base);
        r.lastSeconds = times.back() * av_q2d(base);
    }
    std::vector<qint64> steps;
    for (std::size_t i = 1; i < times.size(); ++i)
        steps.push_back(times[i] - times[i - 1]);
    if (!steps.empty()) {
        std::vector<qint64> sorted = steps;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        r.usualStep = sorted[sorted.size() / 2];
        if (r.usualStep > 0)
            for (qint64 step : steps)
                r.emptySteps += qMax<qint64>(0, (step + r.usualStep / 2) / r.usualStep - 1);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return r;
}

// Why a video that a killed program left is short of its recording (empty: it is not): it must
// hold every frame the camera handed to the writer but about the last second's (framesHandedIn,
// as last seen before the kill, at `fps`), span the time recorded but about a second, and decode
// whole but for the one frame a kill within its write may cut.
inline QString killedVideoProblem(const VideoReadBack& back, qint64 framesHandedIn, double recordedSeconds, double fps)
{
    if (!back.opened)
        return QStringLiteral("the video cannot be read: %1").arg(back.error);
    if (back.decodeErrors > 1)
        return QStringLiteral("%1 frames of the video do not decode").arg(back.decodeErrors);
    if (back.frames < framesHandedIn - qint64(fps))
        return QStringLiteral("%1 frames in the video of %2 handed to the writer").arg(back.frames).arg(framesHandedIn);
    const double span = back.lastSeconds - back.firstSeconds;
    if (span <= recordedSeconds - 1.0)
        return QStringLiteral("%1 s in the video of %2 s recorded").arg(span).arg(recordedSeconds);
    return QString();
}

// The start-up report's line on a video recovered where it is: "<file>: X s recovered of a
// recording of about Y s (Z s lost at its end; N frames)".
struct ReportedVideo
{
    bool found = false;
    double seconds = 0;   // X: the span of its frames
    double recording = 0; // Y: how long the recording ran
    double lost = 0;      // Z
    qint64 frames = 0;    // N
};

inline ReportedVideo reportedVideo(const QString& report, const QString& file)
{
    ReportedVideo r;
    const QString number = QStringLiteral("([0-9.]+)");
    // The program's own text, its place holders (escaped with the rest) taking the values.
    const QString pattern = QRegularExpression::escape(recordingTexts::recoveredFramesOfText)
                                .replace(QStringLiteral("\\%1"), QRegularExpression::escape(QDir::toNativeSeparators(file)))
                                .replace(QStringLiteral("\\%2"), number)
                                .replace(QStringLiteral("\\%3"), number)
                                .replace(QStringLiteral("\\%4"), number)
                                .replace(QStringLiteral("\\%5"), QStringLiteral("([0-9]+)"));
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(report);
    if (!match.hasMatch())
        return r;
    r.found = true;
    r.seconds = match.captured(1).toDouble();
    r.recording = match.captured(2).toDouble();
    r.lost = match.captured(3).toDouble();
    r.frames = match.captured(4).toLongLong();
    return r;
}
