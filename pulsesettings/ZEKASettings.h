#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

#include "pulsesettings/PulseTrainTiming.h"

namespace nsZEKA {

// Mode of a pulse-generator channel.
enum Mode : qint32
{
    CW = 0,     // continuous level: one sequence of one pulse
    Square = 1, // pulse train
    Input = 2   // the channel is used as an input
};

// What the main view publishes of one hardware channel.
struct ZEKAChannelState
{
    bool isActive = false;
    bool isInput = false;
};

// Settings values to command-frame codes; a key not in a table gives 0.
extern const QMap<int, int> triggerSourceCodes;
extern const QMap<int, quint8> samplingFrequencyCodes;
extern const QMap<int, int> oldTriggerSourceCodes;

} // namespace nsZEKA

// The configuration of one pulse-generator channel. A plain record: no setter checks or
// announces anything.
class ZEKASettings : public QObject, public PulseTrainTiming
{
    Q_OBJECT

public:
    explicit ZEKASettings(QObject* parent = nullptr);
    // An independent copy with the other record's parent.
    explicit ZEKASettings(const ZEKASettings& other);

    bool operator==(const ZEKASettings& other) const;
    bool operator!=(const ZEKASettings& other) const { return !(*this == other); }

    void resetToContinuousDefaults();

    bool isActive() const { return mIsActive; }
    void setIsActive(bool value) { mIsActive = value; }
    bool isInverted() const { return mIsInverted; }
    void setIsInverted(bool value) { mIsInverted = value; }
    int getChannelIndex() const { return mChannelIndex; }
    void setChannelIndex(int index);
    nsZEKA::Mode getMode() const { return mMode; }
    void setMode(const nsZEKA::Mode& mode) { mMode = mode; }
    int getTriggerSource() const { return mTriggerSource; }
    void setTriggerSource(const int& source) { mTriggerSource = source; }
    int getTriggerMode() const { return mTriggerMode; }
    void setTriggerMode(const int& mode) { mTriggerMode = mode; }
    double getTotalDuration() const { return mTotalDuration; }
    void setTotalDuration(double value) { mTotalDuration = value; }

private:
    bool mIsActive = false;
    bool mIsInverted = false;
    int mChannelIndex = 0;
    nsZEKA::Mode mMode = nsZEKA::CW;
    int mTriggerSource = 0;
    int mTriggerMode = 0;
    double mTotalDuration = 0;
};

// The configuration of the whole pulse generator.
class ZEKAGlobalSettings : public QObject
{
    Q_OBJECT

public:
    explicit ZEKAGlobalSettings(QObject* parent = nullptr);
    explicit ZEKAGlobalSettings(const ZEKAGlobalSettings& other);

    int getSamplingFrequencyHz() const { return mSamplingFrequencyHz; }
    void setSamplingFrequencyHz(int value) { mSamplingFrequencyHz = value; }
    int getGlobalMode() const { return mGlobalMode; }
    void setGlobalMode(int value) { mGlobalMode = value; }
    int getGlobalTriggerSourceIndex() const { return mGlobalTriggerSourceIndex; }
    void setGlobalTriggerSourceIndex(int value) { mGlobalTriggerSourceIndex = value; }
    bool isStartAllOnTrigger() const { return mStartAllOnTrigger; }
    void setStartAllOnTrigger(bool value) { mStartAllOnTrigger = value; }

private:
    int mSamplingFrequencyHz = 1000;
    int mGlobalMode = 0;
    int mGlobalTriggerSourceIndex = -1;
    bool mStartAllOnTrigger = false;
};

namespace nsZEKA {
// Why a channel's timing is not the pulse train it describes (empty when it is): a train needs
// a period above 0 and an on time shorter than the period, so that a pause follows every
// pulse. With `ticksPerMs` above 0 the rule holds for the ticks the box counts as well. The
// form, the command encoder and the configuration loader all ask this one rule.
QString pulseTrainProblem(const ZEKASettings& settings, double ticksPerMs = 0);
} // namespace nsZEKA

Q_DECLARE_METATYPE(nsZEKA::Mode)
Q_DECLARE_METATYPE(QSharedPointer<ZEKASettings>)
Q_DECLARE_METATYPE(QList<QSharedPointer<ZEKASettings>>)
Q_DECLARE_METATYPE(QSharedPointer<ZEKAGlobalSettings>)
Q_DECLARE_METATYPE(QList<nsZEKA::ZEKAChannelState>)
