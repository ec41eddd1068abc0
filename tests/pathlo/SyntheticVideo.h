#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstring>
#include <functional>

// Behaviour videos made in the tests: a textured floor, a bright elliptic animal walking a
// known circle and a static distractor of the animal's grey level far from its path.
namespace synthetic {

constexpr int kAnimalGrey = 230;
const cv::Point kCircleCentre(320, 240);
constexpr double kCircleRadius = 90.0;
const cv::Point kDistractor(560, 410);

inline cv::Mat floorTexture(cv::Size size)
{
    cv::Mat floor(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        auto* row = floor.ptr<cv::Vec3b>(y);
        for (int x = 0; x < size.width; ++x) {
            const int v = 100 + static_cast<int>(25.0 * std::sin(x / 7.0) * std::cos(y / 9.0));
            row[x] = cv::Vec3b(static_cast<uchar>(v + 4), static_cast<uchar>(v), static_cast<uchar>(v - 4));
        }
    }
    return floor;
}

// Where the animal's centre is on frame k of a walk of n frames round the circle.
inline cv::Point animalAt(int k, int n)
{
    const double angle = 2.0 * M_PI * k / n;
    return cv::Point(static_cast<int>(std::lround(kCircleCentre.x + kCircleRadius * std::cos(angle))),
                     static_cast<int>(std::lround(kCircleCentre.y + kCircleRadius * std::sin(angle))));
}

inline void drawBlob(cv::Mat& frame, cv::Point centre, cv::Size axes, double angleDeg, int grey)
{
    cv::ellipse(frame, centre, axes, angleDeg, 0, 360, cv::Scalar(grey, grey, grey), cv::FILLED, cv::LINE_8);
}

inline cv::Mat backgroundScene(cv::Size size = cv::Size(640, 480))
{
    cv::Mat frame = floorTexture(size);
    drawBlob(frame, kDistractor, cv::Size(22, 15), 30.0, kAnimalGrey);
    return frame;
}

inline cv::Mat sceneFrame(int k, int n, cv::Size size = cv::Size(640, 480))
{
    cv::Mat frame = backgroundScene(size);
    const double heading = 360.0 * k / n + 90.0;  // along the direction of walking
    drawBlob(frame, animalAt(k, n), cv::Size(24, 16), heading, kAnimalGrey);
    return frame;
}

// Writes an MJPEG AVI through OpenCV's writer; false when the writer does not open.
inline bool writeVideo(const QString& path, int frames, double fps, cv::Size size,
                       const std::function<cv::Mat(int)>& frameAt)
{
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size);
    if (!writer.isOpened())
        return false;
    for (int k = 0; k < frames; ++k)
        writer << frameAt(k);
    writer.release();
    return true;
}

// Rewrites 32-bit fields of an AVI's headers in place, to make files that report a broken
// frame rate or frame count. Offsets are from the start of the chunk's data.
inline bool patchAvi(const QString& path, const char* chunk, int offset, quint32 value)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const int at = bytes.indexOf(chunk);
    if (at < 0 || at + 8 + offset + 4 > bytes.size())
        return false;
    std::memcpy(bytes.data() + at + 8 + offset, &value, 4);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

} // namespace synthetic
