/*
 * Sets up the HDMI input's record and the label lists for its acquisition choices, and copies such
 * records. The acquisition and carrier values travel with their own base classes, while the
 * SignalSettings part is rebuilt and filled by hand.
 */
#include "signals/HdmiSettings.h"

#include "common/Constants.h"
#include "signals/SignalTexts.h"

HdmiSettings::HdmiSettings(QObject* parent)
    : SignalSettings(parent)
{
    mDeviceIdentifier = nsConsoleDevices::Hdmi;
    // The port interleaves its first two lines unless told otherwise.
    mInterleavedChannel1 = 0;
    mInterleavedChannel2 = 1;
    setChannelIndex(0);

    mChannelNames = {{0, hdmiIntanChannelName}, {1, hdmiIntanChannelName}};
    mAcquisitionModeNames = {{0, linearAcquisitionModeName},
                             {1, interleavedAcquisitionModeName},
                             {2, lockInAcquisitionModeName}};
    // Keys count from 0 and labels from 1, so key 0 reads as channel 1 and key 3 as channel 4.
    for (quint16 key = 0; key < 4; ++key)
        mInterleavedChannelNames.insert(key, digitalChannelNamePattern.arg(key + 1));
    mReferenceChannelNames = mInterleavedChannelNames;
    mInterleavedPreconfigurationNames = preconfigurationFrequencyNames;
    mCarrierChannelNames.insert(0, analogOutChannelNamePattern.arg(1));
}

HdmiSettings::HdmiSettings(const HdmiSettings& source)
    : SignalSettings(source.parent())
    , InputAcquisition(source)
    , LockinCarrier(source)
{
    mChannelIndex = source.getChannelIndex();
    // Takes the source's actual name, which may have been changed since setChannelIndex gave it
    // the fixed one.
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
