/*
 * Averages a region's pixels frame by frame: meanOf has prepare rebuild the mask and the pixel
 * list when the frame size changes, then sums the listed pixels.
 */
#include "plugins/Pixvane/core/RoiTrace.h"

#include <cstdint>

RoiTrace::RoiTrace(const Contour& roi) : mRegion(roi) {}

cv::Mat RoiTrace::maskFor(const cv::Size& size) const
{
    return mRegion.filledMask(size);
}

void RoiTrace::prepare(const cv::Size& size)
{
    if (size == mSize && !mMask.empty())
        return;
    mSize = size;
    mMask = maskFor(size);
    mPixels.clear();
    if (cv::countNonZero(mMask) > 0)
        cv::findNonZero(mMask, mPixels);
}

double RoiTrace::meanOf(const cv::Mat& frame)
{
    if (frame.empty() || frame.dims != 2)
        return 0.0;
    prepare(frame.size());
    if (mPixels.empty())
        return 0.0;
    // Only 16-bit grey frames can be read as ushort below; other types use the mask.
    if (frame.type() != CV_16UC1)
        return cv::mean(frame, mMask)[0];
    // 64 bits, because 65538 pixels of 65535 already overflow 32.
    std::uint64_t sum = 0;
    for (const cv::Point& p : mPixels)
        sum += frame.at<ushort>(p);
    // OpenCV's masked mean multiplies the sum by the reciprocal of the count.
    return double(sum) * (1.0 / double(mPixels.size()));
}
