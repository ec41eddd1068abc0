#pragma once

#include "image/ImageExport.h"

#include <QString>
#include <opencv2/core.hpp>

// One camera frame with its acquisition data, as every deliverable sees it.
//
// The driver library creates frames and the program, the savers and the plug-ins use them
// only through this interface and destroy them through its virtual destructor. The order of
// the virtual operations below is therefore a binary contract between separately built
// deliverables: never reorder, insert or remove an operation.
class ORVEX_IMAGE_EXPORT IImage
{
public:
    virtual ~IImage();

    virtual cv::Mat getMat() const = 0;
    virtual void setMat(const cv::Mat& mat) = 0;
    virtual QString getTimestamp() const = 0;
    virtual void setTimestamp(QString timestamp) = 0;
    virtual QString getSystemTimestamp() const = 0;
    virtual void setSystemTimestamp(const QString& systemTimestamp) = 0;
    virtual quint32 getRawTimestamp() const = 0;
    virtual void setRawTimestamp(const quint32& rawTimestamp) = 0;
    virtual int getExposure() const = 0;
    virtual void setExposure(int exposure) = 0;
    virtual int getGain() const = 0;
    virtual void setGain(int gain) = 0;
    virtual int getSensorId() const = 0;
    virtual void setSensorId(int sensorId) = 0;
    virtual int getLedPower() const = 0;
    virtual void setLedPower(int ledPower) = 0;
    virtual int getWidth() const = 0;
    virtual void setWidth(int width) = 0;
    virtual int getHeight() const = 0;
    virtual void setHeight(int height) = 0;
    virtual bool isValid() const = 0;

protected:
    IImage() = default;
    IImage(const IImage&) = default;
    IImage& operator=(const IImage&) = default;
};
