#pragma once

#include <opencv2/core.hpp>

#include <vector>

#include "image/Contour.h"

// The mean grey value of a frame over a region: the pixels inside the polygon of the region's
// non-negative points, its outline included (Contour::filledMask), averaged exactly as
// OpenCV's masked mean gives it (0 when the region has no pixel inside the frame). The live
// microscope and camera views average the same pixels, so a region's numbers agree live and
// offline.
//
// The region's pixels are found once per frame size and then summed directly, instead of
// scanning a whole frame-sized mask for every frame; the sums are exact integers, so the
// result is bit for bit the masked mean.
class RoiTrace
{
public:
    explicit RoiTrace(const Contour& roi);

    double meanOf(const cv::Mat& frame);

    // The region's mask for a frame of the given size (for checks and other pixel types).
    cv::Mat maskFor(const cv::Size& size) const;

private:
    void prepare(const cv::Size& size);

    Contour mRegion;
    cv::Size mSize;
    cv::Mat mMask;
    std::vector<cv::Point> mPixels;
};
