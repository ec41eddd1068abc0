#pragma once

#include "image/IImage.h"

#include <QMetaType>
#include <QSharedPointer>
#include <QVector>

// The only implementation of IImage. Its layout is shared by every deliverable through this
// header; members are never reordered.
//
// Copying from any IImage (the copy constructor included) makes a deep copy of the pixels;
// copy assignment shares the pixel buffer with the source (cv::Mat header assignment).
// setMat keeps a copy of the pixels it is given; shareMat takes them as they are.
class ORVEX_IMAGE_EXPORT Image : public IImage
{
public:
    Image();
    Image(const IImage& other);
    Image(const Image& other);
    Image& operator=(const Image& other);
    ~Image() override;

    cv::Mat getMat() const override;
    void setMat(const cv::Mat& mat) override;
    // The image holds mat's pixels without copying them, for pixels made for this image alone:
    // whatever else writes to them changes the image.
    void shareMat(const cv::Mat& mat);
    QString getTimestamp() const override;
    void setTimestamp(QString timestamp) override;
    QString getSystemTimestamp() const override;
    void setSystemTimestamp(const QString& systemTimestamp) override;
    quint32 getRawTimestamp() const override;
    void setRawTimestamp(const quint32& rawTimestamp) override;
    int getExposure() const override;
    void setExposure(int exposure) override;
    int getGain() const override;
    void setGain(int gain) override;
    int getSensorId() const override;
    void setSensorId(int sensorId) override;
    int getLedPower() const override;
    void setLedPower(int ledPower) override;
    int getWidth() const override;
    void setWidth(int width) override;
    int getHeight() const override;
    void setHeight(int height) override;
    bool isValid() const override;
    // A frame that lost image packets on the way: what came is kept, the rest is black.
    void setIncomplete(bool incomplete) { mIncomplete = incomplete; }
    bool isIncomplete() const { return mIncomplete; }
    // What the receiver refused since the frame before this one (image packets of a wrong
    // size, frames whose header or clock does not fit the stream): carried on the next frame
    // so that the tab can count and say it.
    void setRefusedBefore(int packets, int frames)
    {
        mRefusedPackets = packets;
        mRefusedFrames = frames;
    }
    int refusedPacketsBefore() const { return mRefusedPackets; }
    int refusedFramesBefore() const { return mRefusedFrames; }

private:
    cv::Mat mMat;
    QString mTimestamp;
    QString mSystemTimestamp;
    quint32 mRawTimestamp = 0;
    int mExposure = 0;
    int mGain = 0;
    int mSensorId = 0;
    int mLedPower = 0;
    int mWidth = 0;
    int mHeight = 0;
    bool mIncomplete = false;
    int mRefusedPackets = 0;
    int mRefusedFrames = 0;
};

// Registers every type of the image layer that travels through queued connections
// ("Image", "QSharedPointer<Image>", "QSharedPointer<IImage>", "QVector<QSharedPointer<Image>>",
// "Contour", "QVector<Contour>", "RoiShape", "QList<int>"). Runs by itself when the library is
// loaded; calling it again is harmless.
ORVEX_IMAGE_EXPORT void registerImageMetaTypes();

Q_DECLARE_METATYPE(Image)
Q_DECLARE_METATYPE(QSharedPointer<Image>)
Q_DECLARE_METATYPE(QSharedPointer<IImage>)
// QVector<QSharedPointer<Image>> is a meta type by itself (Qt declares containers of declared types).
