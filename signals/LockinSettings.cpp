#include "signals/LockinSettings.h"

LockinSettings::LockinSettings() = default;

LockinSettings::LockinSettings(const LockinSettings& source)
    : SignalSettings(source)
    , mMasterChannel(source.mMasterChannel)
    , mCarrierChannel(source.mCarrierChannel)
    , mReferenceFrequency(source.mReferenceFrequency)
    , mBandpassRange(source.mBandpassRange)
    , mMaximumVoltage(source.mMaximumVoltage)
    , mMinimumVoltage(source.mMinimumVoltage)
{
}
