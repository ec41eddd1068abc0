#pragma once

#include <QtGlobal>

// The carrier of a lock-in demodulation: the analog output that drives it, its reference
// frequency, the band kept around it, and its levels. A plain value; every lock-in of an analog
// input and the HDMI port's built-in one hold one.
class LockinCarrier
{
public:
    int getCarrierChannel() const { return mCarrierChannel; }
    void setCarrierChannel(int channel) { mCarrierChannel = channel; }
    double getReferenceFrequency() const { return mReferenceFrequency; }
    void setReferenceFrequency(const double& value) { mReferenceFrequency = value; }
    double getBandpassRange() const { return mBandpassRange; }
    void setBandpassRange(const double& value) { mBandpassRange = value; }
    double getMaximumVoltage() const { return mMaximumVoltage; }
    void setMaximumVoltage(const double& value) { mMaximumVoltage = value; }
    double getMinimumVoltage() const { return mMinimumVoltage; }
    void setMinimumVoltage(const double& value) { mMinimumVoltage = value; }

protected:
    qint32 mCarrierChannel = 0;
    double mReferenceFrequency = 208.616;
    double mBandpassRange = 0.0;
    double mMaximumVoltage = 1.0;
    double mMinimumVoltage = 0.2;
};
