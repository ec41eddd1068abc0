#pragma once

#include "image/ImageExport.h"

#include <opencv2/core.hpp>

#include <functional>

// A path drawn over the frames of a video shown one after another (a tracked animal's
// trajectory): the segments already drawn are kept in a frame-sized mask, so that each frame
// draws only the segments that are new since the last and then lays the mask over the frame.
// The cost of a frame does not grow with the path. The pixels are those of drawing every
// segment onto the frame with cv::line (solid, not smoothed, 2 pixels wide).
class ORVEX_IMAGE_EXPORT PathOverlay
{
public:
    using PointAt = std::function<cv::Point(int index)>;

    // Draws segments 1 to last of the path onto image (segment i joins point i - 1 to point i).
    // A path drawn further back than before, or onto a frame of another size, starts again.
    void draw(cv::Mat& image, int last, const PointAt& pointAt, const cv::Scalar& colour);
    // The path changed: nothing drawn so far is kept.
    void reset();

    static constexpr int thickness = 2;

private:
    cv::Mat mMask;
    int mDrawn = 0; // segments 1 .. mDrawn are in the mask
};
