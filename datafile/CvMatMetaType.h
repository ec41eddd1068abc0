#pragma once

// cv::Mat travels in queued connections (sample blocks, image frames). Declared once here
// for every library; register it with qRegisterMetaType<cv::Mat>() before the first
// queued connection.
#include <QMetaType>

#include <opencv2/core.hpp>

Q_DECLARE_METATYPE(cv::Mat)
