#pragma once

#include <opencv2/core.hpp>

#include <vector>

#include "image/Contour.h"

// The mean grey value of a frame on a region's outline: the polygon of the region's
// non-negative points drawn one pixel wide (8-connected) into a mask of the frame's size,
// averaged over the mask's pixels, exactly as OpenCV's masked mean gives it (0 when the
// outline has no pixel inside the frame).
//
// The outline's pixels are found once per frame size and then summed directly, instead of
// scanning a whole frame-sized mask for every frame; the sums are exact integers, so the
// result is bit for bit the masked mean.
class RoiTrace
{
public:
    explicit RoiTrace(const Contour& roi);

    double meanOf(const cv::Mat& frame);

    // The outline mask for a frame of the given size (for checks and other pixel types).
    cv::Mat maskFor(const cv::Size& size) const;

private:
    void prepare(const cv::Size& size);

    std::vector<cv::Point> mPolygon;
    cv::Size mSize;
    cv::Mat mMask;
    std::vector<cv::Point> mPixels;
};
