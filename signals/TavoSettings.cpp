/*
 * Sets up, copies and renames the record of a wireless headstage. Device identifier, pairing
 * channel, channel index and object name belong together, and setDeviceIdentifier changes them in
 * one go. The text setters ignore a placeholder, so the last real value survives.
 */
#include "signals/TavoSettings.h"

#include "common/Constants.h"
#include "signals/SignalTexts.h"

TavoSettings::TavoSettings(QObject* parent)
    : SignalSettings(parent)
    , mNickname(headstageNicknameTemplate)
    , mProbesUsedAsTrigger(probeCount, '\0')
    , mPairingChannel(antenna1PairingChannel)
    , mSamplingRate(defaultHeadstageSamplingRate)
{
    mDeviceIdentifier = nsConsoleDevices::Antenna1;
    // A headstage's LED starts with one 50-ms pulse a sequence, entered as an on-time.
    mNbPulsePerSequence = 1;
    mTimeOnInMs = 50.0;
    mIsTimeOn = true;
    mMode = nsConsoleDevices::SquareMode;
    mModeName = squareModeName;
    // Every probe gets its own copy of the same default filter.
    mFilters = QVector<DspFilterParams>(filterCount, defaultProbeFilter());
    // Goes through the setter so that the object name is set as well. The qualified call names the
    // version that runs anyway, as virtual calls in a constructor do not reach a subclass.
    TavoSettings::setChannelIndex(0);
}

TavoSettings::TavoSettings(const TavoSettings& source)
    : SignalSettings(source)
    , PulseTrainTiming(source)
    , OutputModeAndTrigger(source)
    , mNickname(source.mNickname)
    , mLedTriggerType(source.mLedTriggerType)
    , mVoltThreshold(source.mVoltThreshold)
    , mProbesUsedAsTrigger(source.mProbesUsedAsTrigger)
    , mPairingChannel(source.mPairingChannel)
    , mMaxCurrent(source.mMaxCurrent)
    , mMinCurrent(source.mMinCurrent)
    , mTotalTime(source.mTotalTime)
    , mPhase(source.mPhase)
    , mSamplingRate(source.mSamplingRate)
    , mLowPassIdx(source.mLowPassIdx)
    , mHighPassIdx(source.mHighPassIdx)
    , mIsSmoothedEdges(source.mIsSmoothedEdges)
    , mRisingEdgeMs(source.mRisingEdgeMs)
    , mFallingEdgeMs(source.mFallingEdgeMs)
    , mIsRemoveLedSpikes(source.mIsRemoveLedSpikes)
    , mCutoffTime(source.mCutoffTime)
{
    // The base copy leaves the object name out; this call rebuilds it from the index.
    TavoSettings::setChannelIndex(source.getChannelIndex());
}

void TavoSettings::setChannelIndex(int index)
{
    mChannelIndex = index;
    setObjectName(antennaChannelNamePattern.arg(qint64(index) + 1));
}

void TavoSettings::setDeviceIdentifier(const nsConsoleDevices::ConsoleDeviceIdentifier& identifier)
{
    mDeviceIdentifier = identifier;
    // Anything other than Antenna1 counts as the second antenna: pairing channel 110, index 1 and
    // a name ending in number 2.
    if (identifier == nsConsoleDevices::Antenna1) {
        mPairingChannel = antenna1PairingChannel;
        setChannelIndex(0);
    } else {
        mPairingChannel = antenna2PairingChannel;
        setChannelIndex(1);
    }
}

void TavoSettings::setModeName(const QString& value)
{
    // The placeholder is not a mode, so it must not overwrite the stored one.
    if (value != notApplicableText)
        mModeName = value;
}

void TavoSettings::setTriggerModeName(const QString& value)
{
    if (value != notApplicableText)
        mTriggerModeName = value;
}

void TavoSettings::setTriggerSourceName(const QString& value)
{
    if (value != notApplicableText)
        mTriggerSourceName = value;
}

DspFilterParams TavoSettings::defaultProbeFilter()
{
    DspFilterParams filter;
    filter.filterFamily = defaultFilterFamily;
    filter.filterType = lowPassFilterType;
    filter.lowCutoff = 244.0;
    filter.highCutoff = 1000.0;
    // Equals the default headstage rate and has to follow it if that changes. Half of it, 7000 Hz,
    // lies well above the 1000 Hz cutoff.
    filter.samplingRate = 14000.0;
    // The filter is fully described but starts switched off.
    filter.isActivated = false;
    filter.passBandRipple = 0.01;
    filter.stopBandRipple = 30.0;
    filter.order = 4;
    return filter;
}
