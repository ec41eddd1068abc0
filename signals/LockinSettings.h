#pragma once

#include "signals/SignalSettings.h"

// One lock-in demodulation of an analog input: which analog output drives the carrier, at
// which frequency and levels, and which input demodulates with it.
class LockinSettings : public SignalSettings
{
public:
    LockinSettings();
    explicit LockinSettings(const LockinSettings& source);

    int getMasterChannel() const { return mMasterChannel; }
    void setMasterChannel(int channel) { mMasterChannel = channel; }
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

private:
    qint32 mMasterChannel = -1; // -1: no input demodulates with this carrier
    qint32 mCarrierChannel = 0;
    double mReferenceFrequency = 208.616;
    double mBandpassRange = 0.0;
    double mMaximumVoltage = 1.0;
    double mMinimumVoltage = 0.2;
};
