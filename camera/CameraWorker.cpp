#include "camera/CameraWorker.h"

CameraWorker::CameraWorker(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<smart_ptr<DShowLib::MemBuffer>>("smart_ptr<DShowLib::MemBuffer>");
}

void CameraWorker::emitFrameReadyWithNumber(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame)
{
    emit frameReadyWithNumber(frame.clone(), frameNumber, timeStamp, isGoodFrame);
}

void CameraWorker::emitImageReady(smart_ptr<DShowLib::MemBuffer> image)
{
    emit imageReady(std::move(image));
}

void CameraWorker::pollFrameReady(cv::Mat frame)
{
    emit frameReady(frame.clone());
}

void CameraWorker::emitDeviceLost()
{
    emit deviceLost();
}
