/*
 * Keeps mMask and mDrawn in step, so the mask gains only new segments yet colours the whole path.
 */
#include "image/PathOverlay.h"

#include <opencv2/imgproc.hpp>

void PathOverlay::draw(cv::Mat& image, int last, const PointAt& pointAt, const cv::Scalar& colour)
{
    if (image.empty())
        return;
    if (mMask.rows != image.rows || mMask.cols != image.cols || last < mDrawn) {
        mMask = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
        mDrawn = 0;
    }
    // With mDrawn at 4 and last at 6, this joins points 4-5 and 5-6.
    for (int i = mDrawn + 1; i <= last; ++i)
        cv::line(mMask, pointAt(i), pointAt(i - 1), cv::Scalar(255), thickness, cv::LINE_8, 0);
    if (last > mDrawn)
        mDrawn = last;
    if (mDrawn >= 1)
        image.setTo(colour, mMask);
}

void PathOverlay::reset()
{
    mMask.release();
    mDrawn = 0;
}
