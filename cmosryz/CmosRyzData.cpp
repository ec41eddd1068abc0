/*
 * Copies a record without its pixels, and blanks one in place: the frame goes and the region
 * values become 0, but their count and indices stay.
 */
#include "cmosryz/CmosRyzData.h"

QSharedPointer<CmosRyzData> CmosRyzData::withoutFrame() const
{
    QSharedPointer<CmosRyzData> copy(new CmosRyzData());
    copy->timestamp = timestamp;
    copy->roiValues = roiValues;
    copy->roiIndices = roiIndices;
    copy->videoIndex = videoIndex;
    copy->exposure = exposure;
    copy->gain = gain;
    copy->blanked = blanked;
    return copy;
}

void CmosRyzData::blank()
{
    frame = cv::Mat();
    for (double& value : roiValues)
        value = 0.0;
    blanked = true;
}
