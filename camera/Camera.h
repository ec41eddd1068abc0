#pragma once

#include "camera/CameraWorker.h"
#include "datafile/CvMatMetaType.h"
#include "platform/dshowlib/DShowLib.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>
#include <string>

#include "camera/VideoFrameQueue.h"

class CListener;
class QTimer;

// One industrial camera, driven through the camera library: opened by its device name, with
// its formats and frame rates, live, pause and snap, and its properties (exposure, gain,
// their automatic modes, white balance, brightness, strobe, trigger, partial-scan offset),
// polled while it runs. A camera whose name contains "UX249" delivers numbered frames
// (frameReadyWithNumber); every other one raw buffers (imageReady).
class Camera : public QObject
{
    Q_OBJECT

public:
    // One camera property: exposure in seconds, gain in dB.
    struct Property
    {
        double minimum = 0.0;
        double maximum = 0.0;
        double value = 0.0;
        bool isAuto = false;
    };

    explicit Camera(std::string deviceName, QObject* parent = nullptr);
    const std::string& deviceName() const { return mDeviceName; }
    ~Camera() override;

    QList<std::string> getFormatList();
    QList<std::string> getFpsList();
    QList<std::string> getAvailableFpsList();
    Property getExposure();
    Property getGain();
    Property getPropertyFromId(DShowLib::GUID item);
    void setPropertyFromId(DShowLib::GUID item, double value);
    void setAutoProperty(DShowLib::GUID item, bool on);
    void setVideoFormat(std::string name);
    void setFps(std::string fps);
    void startLive();
    void stopLive();
    void snap();
    bool isRunning() const;
    // The camera library opened the named device.
    bool isOpen() const;
    void setPartialScanOffset(QPoint offset);
    void setPartialScanAutoCenter(bool on);
    void setStartDelay(double delayMs);
    void scheduleResetAquisition();
    void startNewSequence();
    void setSerial(QString serial);
    QString serial() const { return mSerial; }
    // Every buffer also goes, upright, into this recording queue from the library's thread
    // (null: none), so a recording never waits on this thread.
    void setRecordingQueue(VideoFrameQueuePointer queue);
    // Numbered frames dropped because this thread fell behind by the worker's bound.
    qint64 droppedFrames() const;

    int bitDepth() const { return mBitDepth; }
    bool isColorCamera() const;
    bool isColorUx290() const;
    bool isFormatSupported(const DShowLib::VideoFormatItem& format) const;
    // The library's grabber, for the snapshot writer and checks.
    DShowLib::Grabber* grabber() const { return mGrabber.get(); }

signals:
    void deviceLost();
    void frameReady(cv::Mat frame);
    void frameReadyWithNumber(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame);
    void imageReady(smart_ptr<DShowLib::MemBuffer> frame);
    void propertyChanged();
    void errorCaught(QString functionCall, QString errorMsg);
    // Numbered frames were dropped for a slow receiver: the running total, at most once a second.
    void framesDropped(qint64 total);
    void startSignal();

public slots:
    void setAutoExposure(bool toggled);
    void setAutoGain(bool toggled);
    void setExposure(double value);
    void setGain(double value);
    void toggleWhiteBalance(bool toggled);
    void setExternalTrigger(bool isExternal);

private slots:
    void pollAutoProperties();
    void onDeviceLost();
    void onFrameReadyWithNumber(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame);
    void onImageReady(smart_ptr<DShowLib::MemBuffer> image);
    void resetAquisition();

private:
    void createListener();
    void createSink();
    void initPropertyPolling();
    void setStrobeMode(bool exposureMode);
    void setBrightness(long value);
    void setSwitch(const DShowLib::GUID& item, const DShowLib::GUID& element, bool on, const char* caller);
    template <class I>
    smart_ptr<I> findInterface(const DShowLib::GUID& item, const DShowLib::GUID& element, const DShowLib::GUID& iid) const;
    static QString caughtError(DShowLib::HRESULT code);

    std::shared_ptr<DShowLib::Grabber> mGrabber;
    smart_ptr<DShowLib::FrameHandlerSink> mSink;
    CListener* mListener = nullptr;
    CameraWorker* mWorker = nullptr;
    QTimer* mPollTimer = nullptr;
    QMap<QString, double> mLastValues;
    QMap<QString, DShowLib::GUID> mPropertyIds;
    QString mSerial;
    std::string mDeviceName;
    int mBitDepth = 8;
};

Q_DECLARE_METATYPE(Camera::Property)
