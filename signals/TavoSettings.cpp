#include "signals/TavoSettings.h"

#include "common/Constants.h"
#include "signals/SignalTexts.h"

TavoSettings::TavoSettings(QObject* parent)
    : SignalSettings(parent)
    , mNickname(headstageNicknameTemplate)
    , mModeName(squareModeName)
    , mTriggerModeName(normalTriggerModeName)
    , mTriggerSourceName(manualTriggerSourceName)
    , mProbesUsedAsTrigger(probeCount, '\0')
    , mPairingChannel(antenna1PairingChannel)
    , mSamplingRate(defaultHeadstageSamplingRate)
{
    mDeviceIdentifier = nsConsoleDevices::Antenna1;
    mFilters = QVector<DspFilterParams>(filterCount, defaultProbeFilter());
    TavoSettings::setChannelIndex(0);
}

TavoSettings::TavoSettings(const TavoSettings& source)
    : SignalSettings(source)
    , mNickname(source.mNickname)
    , mModeName(source.mModeName)
    , mMode(source.mMode)
    , mTriggerMode(source.mTriggerMode)
    , mTriggerSource(source.mTriggerSource)
    , mTriggerModeName(source.mTriggerModeName)
    , mTriggerSourceName(source.mTriggerSourceName)
    , mLedTriggerType(source.mLedTriggerType)
    , mVoltThreshold(source.mVoltThreshold)
    , mProbesUsedAsTrigger(source.mProbesUsedAsTrigger)
    , mPairingChannel(source.mPairingChannel)
    , mStartingDelayInMs(source.mStartingDelayInMs)
    , mNbOfSequence(source.mNbOfSequence)
    , mDelayBetweenSequenceInMs(source.mDelayBetweenSequenceInMs)
    , mNbPulsePerSequence(source.mNbPulsePerSequence)
    , mFrequencyInHz(source.mFrequencyInHz)
    , mPeriodInMs(source.mPeriodInMs)
    , mTimeOnInMs(source.mTimeOnInMs)
    , mDutyCycle(source.mDutyCycle)
    , mMaxCurrent(source.mMaxCurrent)
    , mMinCurrent(source.mMinCurrent)
    , mIsFrequency(source.mIsFrequency)
    , mIsTimeOn(source.mIsTimeOn)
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
    filter.samplingRate = 14000.0;
    filter.isActivated = false;
    filter.passBandRipple = 0.01;
    filter.stopBandRipple = 30.0;
    filter.order = 4;
    return filter;
}
