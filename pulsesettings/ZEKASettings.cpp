/*
 * Keeps the settings of the pulse generator's channels and of the generator as a whole, the tables
 * that turn settings values into codes, and the rule that tells whether a channel's timing is a
 * real pulse train. The records only store values: a new channel starts as a continuous level, and
 * its object name is rebuilt wherever its index is set or copied. pulseTrainProblem reads a
 * channel record without changing it and answers with a text, which is empty when it finds nothing
 * to object to.
 */
#include "pulsesettings/ZEKASettings.h"

#include <cmath>

namespace nsZEKA {
// Sources 5 to 8 of the 8-channel model share the codes of 1 to 4.
const QMap<int, int> triggerSourceCodes{{0, 0}, {1, 3}, {2, 5}, {3, 7}, {4, 9}, {5, 3}, {6, 5}, {7, 7}, {8, 9}};
const QMap<int, quint8> samplingFrequencyCodes{{100, 1},  {500, 2},   {1000, 3},  {5000, 4},
                                               {10000, 5}, {50000, 6}, {100000, 7}};
// Sources 1 and 2 have no entry, so a lookup with value() gives them 0, the same code as source 0.
const QMap<int, int> oldTriggerSourceCodes{{0, 0}, {3, 1}, {4, 3}};
} // namespace nsZEKA

static QString channelName(int index)
{
    // A record read from a file is named before its index is checked against the box: counted
    // in 64 bits, any stored index names it (and its refusal) without overflowing.
    return QStringLiteral("ZEKA | Ch.%1").arg(qint64(index) + 1);
}

ZEKASettings::ZEKASettings(QObject* parent) : QObject(parent)
{
    // A new channel is a continuous level (resetToContinuousDefaults), its on-time entered.
    mFrequencyInHz = 0.01;
    mDutyCycle = 100.0;
    mIsTimeOn = true;
    setObjectName(channelName(mChannelIndex));
}

// QObject cannot be copied, so the base is built afresh: a parent, if there is one, owns the copy
// as well, while signal connections and the object name do not come along.
ZEKASettings::ZEKASettings(const ZEKASettings& other)
    : QObject(other.parent()),
      PulseTrainTiming(other),
      mIsActive(other.mIsActive),
      mIsInverted(other.mIsInverted),
      mChannelIndex(other.mChannelIndex),
      mMode(other.mMode),
      mTriggerSource(other.mTriggerSource),
      mTriggerMode(other.mTriggerMode),
      mTotalDuration(other.mTotalDuration)
{
    setObjectName(channelName(mChannelIndex));
}

// mIsActive is left out, so records that differ only in it are equal. Doubles compare exactly,
// without a tolerance.
bool ZEKASettings::operator==(const ZEKASettings& other) const
{
    // Besides saving work, this makes a record equal to itself even when one of its doubles is
    // NaN.
    if (this == &other)
        return true;
    return mIsInverted == other.mIsInverted && mChannelIndex == other.mChannelIndex && mMode == other.mMode
        && mTriggerSource == other.mTriggerSource && mTriggerMode == other.mTriggerMode
        && mIsFrequency == other.mIsFrequency && mIsTimeOn == other.mIsTimeOn
        && mStartingDelayInMs == other.mStartingDelayInMs && mFrequencyInHz == other.mFrequencyInHz
        && mPeriodInMs == other.mPeriodInMs && mTimeOnInMs == other.mTimeOnInMs && mDutyCycle == other.mDutyCycle
        && mDelayBetweenSequenceInMs == other.mDelayBetweenSequenceInMs && mNbOfSequence == other.mNbOfSequence
        && mNbPulsePerSequence == other.mNbPulsePerSequence && mTotalDuration == other.mTotalDuration;
}

// Channel index, activity, inversion, starting delay and trigger settings keep their values.
void ZEKASettings::resetToContinuousDefaults()
{
    mMode = nsZEKA::CW;
    mNbOfSequence = 1;
    mNbPulsePerSequence = 0;
    mDelayBetweenSequenceInMs = 0;
    mTimeOnInMs = 0;
    mFrequencyInHz = 0.01;
    mDutyCycle = 100.0;
}

void ZEKASettings::setChannelIndex(int index)
{
    mChannelIndex = index;
    setObjectName(channelName(index));
}

ZEKAGlobalSettings::ZEKAGlobalSettings(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ZEKA Global Settings"));
}

ZEKAGlobalSettings::ZEKAGlobalSettings(const ZEKAGlobalSettings& other)
    : QObject(other.parent()),
      mSamplingFrequencyHz(other.mSamplingFrequencyHz),
      mGlobalMode(other.mGlobalMode),
      mGlobalTriggerSourceIndex(other.mGlobalTriggerSourceIndex),
      mStartAllOnTrigger(other.mStartAllOnTrigger)
{
    setObjectName(QStringLiteral("ZEKA Global Settings"));
}

// The checks run from coarse to fine and the first to fail supplies the text: the period, the on
// time in ms, then both in ticks. The duty cycle is not consulted.
QString nsZEKA::pulseTrainProblem(const ZEKASettings& settings, double ticksPerMs)
{
    if (settings.getMode() != nsZEKA::Square)
        return QString();
    const double frequency = settings.getFrequencyInHz();
    // Only the entered one of the pair counts: 10 Hz gives 1000 / 10 = 100 ms whatever period is
    // stored. A frequency of 0, below 0 or NaN becomes a period of 0, which the first check
    // refuses.
    const double period = settings.isFrequency() ? (frequency > 0 ? 1000.0 / frequency : 0.0)
                                                 : settings.getPeriodInMs();
    const double on = settings.getTimeOnInMs();
    const QString periodText = settings.isFrequency()
                                   ? QStringLiteral("the period of %1 ms (%2 Hz)").arg(period).arg(frequency)
                                   : QStringLiteral("the period of %1 ms").arg(period);
    if (!std::isfinite(period) || !(period > 0))
        return QStringLiteral("the period is %1 ms; a pulse train needs a period above 0 ms.")
            .arg(std::isfinite(period) ? period : 0.0);
    if (std::isfinite(on) && on > period)
        return QStringLiteral("the on time of %1 ms is longer than %2; a pulse train needs a pause after every "
                              "pulse.")
            .arg(on)
            .arg(periodText);
    if (std::isfinite(on) && on == period)
        return QStringLiteral("the on time of %1 ms is as long as %2; a pulse train needs a pause after every "
                              "pulse.")
            .arg(on)
            .arg(periodText);
    // Times that differ in ms can fall on the same tick: at 1 tick per ms, a period of 10.4 ms and
    // an on time of 9.6 ms both round to 10, leaving no pause.
    if (ticksPerMs > 0 && std::isfinite(on)) {
        const qint64 periodTicks = std::llround(period * ticksPerMs);
        const qint64 onTicks = std::llround(on * ticksPerMs);
        if (onTicks >= periodTicks)
            return QStringLiteral("at %1 ticks per ms the on time of %2 ms leaves no pause in %3.")
                .arg(ticksPerMs)
                .arg(on)
                .arg(periodText);
    }
    return QString();
}
