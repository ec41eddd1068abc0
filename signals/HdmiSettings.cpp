#include "signals/HdmiSettings.h"

#include "common/Constants.h"
#include "signals/SignalTexts.h"

HdmiSettings::HdmiSettings(QObject* parent)
    : SignalSettings(parent)
{
    mDeviceIdentifier = nsConsoleDevices::Hdmi;
    setChannelIndex(0);

    mChannelNames = {{0, hdmiIntanChannelName}, {1, hdmiIntanChannelName}};
    mAcquisitionModeNames = {{0, linearAcquisitionModeName},
                             {1, interleavedAcquisitionModeName},
                             {2, lockInAcquisitionModeName}};
    for (quint16 key = 0; key < 4; ++key)
        mInterleavedChannelNames.insert(key, digitalChannelNamePattern.arg(key + 1));
    mReferenceChannelNames = mInterleavedChannelNames;
    mInterleavedPreconfigurationNames = preconfigurationFrequencyNames;
    mCarrierChannelNames.insert(0, analogOutChannelNamePattern.arg(1));
}

HdmiSettings::HdmiSettings(const HdmiSettings& source)
    : SignalSettings(source.parent())
    , mAcquisitionMode(source.mAcquisitionMode)
    , mInterleavedChannel1(source.mInterleavedChannel1)
    , mInterleavedChannel2(source.mInterleavedChannel2)
    , mInterleavedPreconfiguration(source.mInterleavedPreconfiguration)
    , mCarrierChannel(source.mCarrierChannel)
    , mReferenceFrequency(source.mReferenceFrequency)
    , mBandpassRange(source.mBandpassRange)
    , mMaximumVoltage(source.mMaximumVoltage)
    , mMinimumVoltage(source.mMinimumVoltage)
    , mCutoffFrequency(source.mCutoffFrequency)
    , mChannelNames(source.mChannelNames)
    , mAcquisitionModeNames(source.mAcquisitionModeNames)
    , mInterleavedChannelNames(source.mInterleavedChannelNames)
    , mReferenceChannelNames(source.mReferenceChannelNames)
    , mInterleavedPreconfigurationNames(source.mInterleavedPreconfigurationNames)
    , mCarrierChannelNames(source.mCarrierChannelNames)
{
    mChannelIndex = source.getChannelIndex();
    setObjectName(source.objectName());
    mIsFakeSettings = source.mIsFakeSettings;
    mIsValid = source.mIsValid;
    mIsInput = source.mIsInput;
    mNeedToAddView = source.mNeedToAddView;
    mDeviceIdentifier = nsConsoleDevices::Hdmi;
}

void HdmiSettings::setChannelIndex(const int& index)
{
    mChannelIndex = index;
    setObjectName(hdmiIntanChannelName);
}
