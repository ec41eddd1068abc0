#include "signals/OutputSettings.h"

#include "common/Constants.h"

OutputSettings::OutputSettings(QObject* parent)
    : SignalSettings(parent)
    , mModeName(cwModeName)
    , mTriggerModeName(normalTriggerModeName)
    , mTriggerSourceName(manualTriggerSourceName)
{
}

OutputSettings::OutputSettings(const OutputSettings& source)
    : SignalSettings(source)
    , mStartingDelayInMs(source.mStartingDelayInMs)
    , mNbOfSequence(source.mNbOfSequence)
    , mDelayBetweenSequenceInMs(source.mDelayBetweenSequenceInMs)
    , mNbPulsePerSequence(source.mNbPulsePerSequence)
    , mFrequencyInHz(source.mFrequencyInHz)
    , mPeriodInMs(source.mPeriodInMs)
    , mTimeOnInMs(source.mTimeOnInMs)
    , mDutyCycle(source.mDutyCycle)
    , mMaxVoltage(source.mMaxVoltage)
    , mMinVoltage(source.mMinVoltage)
    , mIsFrequency(source.mIsFrequency)
    , mIsTimeOn(source.mIsTimeOn)
    , mTotalTime(source.mTotalTime)
    , mModeName(source.mModeName)
    , mMode(source.mMode)
    , mTriggerMode(source.mTriggerMode)
    , mTriggerSource(source.mTriggerSource)
    , mTriggerModeName(source.mTriggerModeName)
    , mTriggerSourceName(source.mTriggerSourceName)
{
}

bool OutputSettings::operator==(const OutputSettings& other) const
{
    return other.getDeviceIdentifier() == mDeviceIdentifier && other.mModeName == mModeName
           && other.getChannelIndex() == mChannelIndex && other.mStartingDelayInMs == mStartingDelayInMs
           && other.mNbOfSequence == mNbOfSequence && other.mDelayBetweenSequenceInMs == mDelayBetweenSequenceInMs
           && other.mNbPulsePerSequence == mNbPulsePerSequence && other.mFrequencyInHz == mFrequencyInHz
           && other.mTimeOnInMs == mTimeOnInMs && other.mMaxVoltage == mMaxVoltage
           && other.mMinVoltage == mMinVoltage && other.mTotalTime == mTotalTime;
}

void OutputSettings::resetOutputToContinuousWave()
{
    mIsInput = false;
    mDelayBetweenSequenceInMs = 0.0;
    mNbPulsePerSequence = 0;
    mNbOfSequence = 1;
    mModeName = cwModeName;
    mMode = nsConsoleDevices::ContinuousWaveMode;
    mFrequencyInHz = 0.01;
    mDutyCycle = 100.0;
    mTimeOnInMs = 0.0;
}
