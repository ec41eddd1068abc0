#pragma once

#include "signals/LockinCarrier.h"
#include "signals/SignalSettings.h"

// One lock-in demodulation of an analog input: which analog output drives the carrier, at
// which frequency and levels, and which input demodulates with it.
class LockinSettings : public SignalSettings, public LockinCarrier
{
public:
    LockinSettings();
    explicit LockinSettings(const LockinSettings& source);

    int getMasterChannel() const { return mMasterChannel; }
    void setMasterChannel(int channel) { mMasterChannel = channel; }

private:
    qint32 mMasterChannel = -1; // -1: no input demodulates with this carrier
};
