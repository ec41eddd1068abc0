#pragma once

#include <QString>

#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

// Opens a video file through FFmpeg, where OpenCV has it. The other back ends answer a file
// that is no video (or is missing) by probing cameras and USB devices, which a file open must
// not do.
inline cv::VideoCapture openVideoFile(const QString& path)
{
    const int backEnd = cv::videoio_registry::hasBackend(cv::CAP_FFMPEG) ? cv::CAP_FFMPEG : cv::CAP_ANY;
    return cv::VideoCapture(path.toStdString(), backEnd);
}

// The first frame of a video file; empty when the file does not open as a video or has none.
inline cv::Mat firstVideoFrame(const QString& path)
{
    cv::VideoCapture capture = openVideoFile(path);
    cv::Mat frame;
    if (capture.isOpened())
        capture >> frame;
    return frame;
}
