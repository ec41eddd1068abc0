#pragma once

// What the image information dialog shows of the frame on display: its size and the
// acquisition values stored with it. A plain value record; connections that carry it are
// direct (it is not a registered meta type).
class ImageProperties
{
public:
    int width() const { return mWidth; }
    void setWidth(int width) { mWidth = width; }
    int height() const { return mHeight; }
    void setHeight(int height) { mHeight = height; }
    // Frame timestamp in ms.
    int timestamp() const { return mTimestamp; }
    void setTimestamp(int timestamp) { mTimestamp = timestamp; }
    // Illumination power in %.
    int ledPower() const { return mLedPower; }
    void setLedPower(int ledPower) { mLedPower = ledPower; }
    // Exposure in ms.
    int exposure() const { return mExposure; }
    void setExposure(int exposure) { mExposure = exposure; }
    int gain() const { return mGain; }
    void setGain(int gain) { mGain = gain; }
    int sensorId() const { return mSensorId; }
    void setSensorId(int sensorId) { mSensorId = sensorId; }

private:
    int mWidth = 0;
    int mHeight = 0;
    int mTimestamp = 0;
    int mLedPower = 0;
    int mExposure = 0;
    int mGain = 0;
    int mSensorId = 0;
};
