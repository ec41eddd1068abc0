/*
 * Copies, compares and resets the record of one output, whose timing, mode and trigger come from
 * its base classes.
 */
#include "signals/OutputSettings.h"

#include "common/Constants.h"

OutputSettings::OutputSettings(QObject* parent)
    : SignalSettings(parent)
{
}

OutputSettings::OutputSettings(const OutputSettings& source)
    : SignalSettings(source)
    , PulseTrainTiming(source)
    , OutputModeAndTrigger(source)
    , mMaxVoltage(source.mMaxVoltage)
    , mMinVoltage(source.mMinVoltage)
    , mTotalTime(source.mTotalTime)
{
}

bool OutputSettings::operator==(const OutputSettings& other) const
{
    // The mode is compared by name, and numbers exactly, without tolerance. Trigger settings and
    // duty cycle are not compared, so records that differ only there count as equal.
    return other.getDeviceIdentifier() == mDeviceIdentifier && other.mModeName == mModeName
           && other.getChannelIndex() == mChannelIndex && other.mStartingDelayInMs == mStartingDelayInMs
           && other.mNbOfSequence == mNbOfSequence && other.mDelayBetweenSequenceInMs == mDelayBetweenSequenceInMs
           && other.mNbPulsePerSequence == mNbPulsePerSequence && other.mFrequencyInHz == mFrequencyInHz
           && other.mTimeOnInMs == mTimeOnInMs && other.mMaxVoltage == mMaxVoltage
           && other.mMinVoltage == mMinVoltage && other.mTotalTime == mTotalTime;
}

void OutputSettings::resetOutputToContinuousWave()
{
    // Levels, starting delay and trigger keep their values.
    mIsInput = false;
    mDelayBetweenSequenceInMs = 0.0;
    mNbPulsePerSequence = 0;
    mNbOfSequence = 1;
    // Name and enum are stored separately and must change together.
    mModeName = cwModeName;
    mMode = nsConsoleDevices::ContinuousWaveMode;
    mFrequencyInHz = 0.01;
    mDutyCycle = 100.0;
    // For a continuous wave, 0 means it has no end.
    mTimeOnInMs = 0.0;
}
