#pragma once

#include "driver/CorrectionTable.h"
#include "driver/FrameProperties.h"
#include "driver/VistrelExport.h"
#include "image/Image.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSharedPointer>
#include <QTimer>
#include <opencv2/core.hpp>

// Collects one sensor's image packets into frames: finds the packet that starts a frame,
// keeps its 32-byte header, turns the big-endian pixel words into host order, time-stamps the
// finished frame from the device clock, corrects, turns, scales and crops it and emits it.
class VISTREL_EXPORT UdpFrameBuild : public QObject
{
    Q_OBJECT

public:
    UdpFrameBuild(QSharedPointer<FrameProperties> properties, bool startMode, QObject* parent = nullptr);
    ~UdpFrameBuild() override;

    bool isFlushed() const { return mFlushed; }

    void setGain(int gain);
    void setExposure(int ms);
    void setCorrectionPlane(int gain, int kind, const float* data);
    void setScale(double scale) { mScale = scale; }
    void setCropSize(QList<int> size);
    void setCropOffset(QPoint offset) { mCropOffset = offset; }
    void setOrientationMode(int mode) { mOrientationMode = mode; }
    void setRotation(double angle) { mRotation = angle; }

    int gain() const { return mGain; }
    int exposure() const { return mExposure; }
    double scale() const { return mScale; }
    QList<int> cropSize() const { return {mCropWidth, mCropHeight}; }
    QPoint cropOffset() const { return mCropOffset; }
    int orientationMode() const { return mOrientationMode; }
    double rotation() const { return mRotation; }
    QSharedPointer<CorrectionTable> correctionTable() const { return mTable; }

    // The correction stage on a 16-bit frame of the given sensor (used for every completed
    // frame; public so that it can be checked and measured on its own).
    cv::Mat correct(cv::Mat frame, int sensorId);

signals:
    void frameComplete(QSharedPointer<Image> im);

public slots:
    void processDatagram(QByteArray datagram);
    void resetDataBuffers();
    void resetForAcquisition();

private slots:
    void flush();

public:
    // A frame's clock may run ahead of the host's clock since the frame before by this much
    // (network and thread delays) before the frame is taken for damaged.
    static constexpr qint64 clockSlackMs = 2000;
    static constexpr int clockRestartFrames = 5;

private:
    // Whether a frame whose clock reads raw follows the stream; sets the step to take.
    bool clockFollows(quint32 raw, quint32* step);
    void refuseFrame(const char* why);
    void completeFrame();
    void updateCorrection();
    void correctPixels(cv::Mat& frame) const;

    QSharedPointer<FrameProperties> mProperties;
    bool mStartMode;
    QByteArray mPixels;
    QByteArray mHeader;
    int mGain = 0;
    int mExposure = 100;
    QTimer mFlushTimer;
    bool mFlushed = true;
    qint32 mTimeTotal = 0;
    quint32 mPreviousRawTime = 0;
    quint64 mFirstRawTime = 0;
    bool mIncomplete = false;
    // Refused since the last frame delivered, told on the next one (Image::setRefusedBefore).
    int mRefusedPackets = 0;
    int mRefusedFrames = 0;
    // The host's time since the last frame delivered: how far the device clock can have run.
    QElapsedTimer mSinceFrame;
    // Frames whose clock did not follow the stream but follow one another: after
    // clockRestartFrames of them the device clock is taken to have restarted.
    quint32 mOutOfStepRaw = 0;
    int mOutOfStepRun = 0;

    QSharedPointer<CorrectionTable> mTable;
    QList<float> mGainFactors{1.2f, 1.275f, 1.36f};
    cv::Mat mWorkingMask;
    cv::Mat mWorkingMultiplier;
    cv::Mat mWorkingOffset;
    float mWorkingFactor = 1.0f;
    bool mHasWorkingPlanes = false;
    cv::Mat mSensor1Offset;
    int mOrientationMode = 0;
    double mScale = 1.0;
    int mCropWidth = 630;
    int mCropHeight = 630;
    QPoint mCropOffset;
    double mRotation = 0.0;
};
