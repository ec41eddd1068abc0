#pragma once

#include "datafile/CvMatMetaType.h"
#include "platform/dshowlib/DShowLib.h"

#include <QMetaType>
#include <QObject>

Q_DECLARE_METATYPE(smart_ptr<DShowLib::MemBuffer>)

// Carries the frame listener's results into Qt. It lives in the camera's thread but is
// emitted from the camera library's thread, so its receivers get queued calls; every frame
// it emits is a deep copy, and buffers travel as reference-counted pointers.
class CameraWorker : public QObject
{
    Q_OBJECT

public:
    explicit CameraWorker(QObject* parent = nullptr);

    // A deep copy of the frame leaves with the other values unchanged.
    void emitFrameReadyWithNumber(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame);
    // The buffer leaves as it is, without a pixel copy.
    void emitImageReady(smart_ptr<DShowLib::MemBuffer> image);

signals:
    void deviceLost();
    void frameReady(cv::Mat frame);
    void frameReadyWithNumber(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame);
    void imageReady(smart_ptr<DShowLib::MemBuffer> image);

public slots:
    void pollFrameReady(cv::Mat frame);
    void emitDeviceLost();
};
