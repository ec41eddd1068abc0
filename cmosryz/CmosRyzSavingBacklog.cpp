/*
 * Sets the backlog's two bounds from the camera worker's constants, so both limits agree.
 */
#include "cmosryz/CmosRyzSavingBacklog.h"

#include "camera/CameraWorker.h"

CmosRyzSavingBacklog::CmosRyzSavingBacklog()
    : SavingBacklog(CameraWorker::kMinFramesInFlight, CameraWorker::kMaxBytesInFlight)
{
}

qint64 CmosRyzSavingBacklog::maxBytes()
{
    return CameraWorker::kMaxBytesInFlight;
}
