/*
 * Builds the settings record of one analog input and keeps its index, object name and lock-in list
 * together. The constructor sets the defaults, fills the label maps and starts the list with one
 * lock-in. Copied records share their LockinSettings objects, so a release or claim through one
 * record shows in the others. Claiming takes just the lock-ins whose master is -1, so a release
 * has to come first when another input holds them.
 */
#include "signals/AInSettings.h"

#include "common/Constants.h"
#include "signals/SignalTexts.h"

AInSettings::AInSettings(QObject* parent)
    : SignalSettings(parent)
{
    mDeviceIdentifier = nsConsoleDevices::AnalogIn;
    mIsInput = true;
    setChannelIndex(0);

    DspFilterParams filter;
    filter.filterFamily = defaultFilterFamily;
    filter.filterType = lowPassFilterType;
    filter.lowCutoff = 244.0;
    filter.highCutoff = 1000.0;
    // The acquisition rate replaces this when the channel is configured.
    filter.samplingRate = 12.0;
    filter.isActivated = false;
    filter.passBandRipple = 0.01;
    filter.stopBandRipple = 30.0;
    filter.order = 4;
    mFilters = {filter};

    fillLabelMaps();
    mLockinSettings.append(QSharedPointer<LockinSettings>::create());
}

AInSettings::AInSettings(const AInSettings& source)
    : SignalSettings(source)
    , InputAcquisition(source)
    , mSaturation(source.mSaturation)
    , mIsLockinSoftware(source.mIsLockinSoftware)
    , mDeviceIndex(source.mDeviceIndex)
    , mLockinSettings(source.mLockinSettings)
{
    // Going through the setter gives the copy the object name that belongs to its index.
    setChannelIndex(source.getChannelIndex());
}

void AInSettings::setChannelIndex(const int& index)
{
    mChannelIndex = index;
    // Index 0 is named as channel 1; widening before the addition keeps the largest 32-bit index
    // from overflowing.
    setObjectName(analogInChannelNamePattern.arg(qint64(index) + 1));
}

void AInSettings::fillLabelMaps()
{
    for (quint16 key = 0; key < 4; ++key)
        mChannelNames.insert(key, analogInChannelNamePattern.arg(key + 1));

    mAcquisitionModeNames = {{0, linearAcquisitionModeName},
                             {1, interleavedAcquisitionModeName},
                             {2, lockInAcquisitionModeName}};

    for (quint16 key = 0; key < 4; ++key)
        mInterleavedChannelNames.insert(key, digitalChannelNamePattern.arg(key + 1));
    // These keys continue after the four digital lines: key 4 is analog output 1 and key 7 is
    // analog output 4.
    for (quint16 key = 4; key < 8; ++key)
        mInterleavedChannelNames.insert(key, analogOutChannelNamePattern.arg(key - 3));
    mReferenceChannelNames = mInterleavedChannelNames;

    for (int key = 1; key <= 5; ++key)
        mInterleavedPreconfigurationNames.insert(key, preconfigurationFrequencyNames.value(key));

    mCarrierChannelNames.insert(0, analogOutChannelNamePattern.arg(1));
}

void AInSettings::releaseLockinSettings()
{
    for (const QSharedPointer<LockinSettings>& lockin : qAsConst(mLockinSettings))
        if (lockin)
            lockin->setMasterChannel(-1);
}

void AInSettings::claimLockinSettings()
{
    for (const QSharedPointer<LockinSettings>& lockin : qAsConst(mLockinSettings))
        if (lockin && lockin->getMasterChannel() == -1)
            lockin->setMasterChannel(mChannelIndex);
}

void AInSettings::updateLockinSettings(const QSharedPointer<LockinSettings>& lockin)
{
    if (lockin.isNull())
        return;
    for (int i = 0; i < mLockinSettings.size(); ++i) {
        const QSharedPointer<LockinSettings>& current = mLockinSettings.at(i);
        // The list element is replaced, not written through, so records that share the old object
        // keep its values.
        if (current && current->getCarrierChannel() == lockin->getCarrierChannel())
            mLockinSettings[i] = QSharedPointer<LockinSettings>(new LockinSettings(*lockin));
    }
}
