/*
 * Holds a sensor's correction planes as float matrices, zero until setPlane copies data in and
 * marks the plane as set. hasPlanes looks only at the mark for kind 1.
 */
#include "driver/CorrectionTable.h"

#include <cstring>

CorrectionTable::CorrectionTable(QSize frameSize, QObject* parent)
    : QObject(parent)
    , mRows(frameSize.height())
    , mColumns(frameSize.width())
{
    for (auto& gainPlanes : mPlanes)
        for (auto& plane : gainPlanes)
            plane = cv::Mat::zeros(mRows, mColumns, CV_32F);
}

void CorrectionTable::setPlane(int gain, int kind, const float* data)
{
    if (gain < 0 || gain >= gains || kind < 0 || kind >= kinds || !data)
        return;
    cv::Mat& plane = mPlanes[gain][kind];
    // One block copy works because a newly created matrix has no gaps between rows. The length of
    // data cannot be checked here.
    std::memcpy(plane.data, data, sizeof(float) * static_cast<size_t>(mRows) * static_cast<size_t>(mColumns));
    mSet[gain][kind] = true;
}

cv::Mat CorrectionTable::plane(int gain, int kind) const
{
    if (gain < 0 || gain >= gains || kind < 0 || kind >= kinds)
        return {};
    // The returned matrix shares its pixels with the table, so writing to it changes the table.
    return mPlanes[gain][kind];
}

cv::Mat CorrectionTable::mask(int gain) const
{
    cv::Mat result;
    plane(gain, 0).convertTo(result, CV_8U);
    return result;
}

bool CorrectionTable::hasPlanes(int gain) const
{
    return gain >= 0 && gain < gains && mSet[gain][1];
}
