#include "cmosryz/CmosRyzData.h"

void CmosRyzData::blank()
{
    frame = cv::Mat();
    for (double& value : roiValues)
        value = 0.0;
    blanked = true;
}
