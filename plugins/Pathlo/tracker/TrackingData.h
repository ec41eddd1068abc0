#pragma once

#include <opencv2/core/types.hpp>

#include <vector>

// One frame's tracking result: the animal's position and the outline of the blob taken for
// it, both in frame pixels with the origin at the top-left corner. The outline may be empty.
struct TrackingData
{
    cv::Point position;
    std::vector<cv::Point> contour;
};
