#pragma once

#include <QString>

#include "pulsesettings/PulseTrainTiming.h"
#include "signals/OutputModeAndTrigger.h"
#include "signals/SignalSettings.h"

// What one console output produces: a continuous level, a pulse train in sequences, or a
// sine, with its trigger. The command encoder, the preview and the data file read the values
// through these properties; the record computes nothing from them.
class OutputSettings : public SignalSettings, public PulseTrainTiming, public OutputModeAndTrigger
{
    Q_OBJECT
    Q_PROPERTY(double startingDelayInMs READ getStartingDelayInMs WRITE setStartingDelayInMs)
    Q_PROPERTY(int nbOfSequence READ getNbOfSequence WRITE setNbOfSequence)
    Q_PROPERTY(double delayBetweenSequenceInMs READ getDelayBetweenSequenceInMs WRITE setDelayBetweenSequenceInMs)
    Q_PROPERTY(int nbPulsePerSequence READ getNbPulsePerSequence WRITE setNbPulsePerSequence)
    Q_PROPERTY(double frequencyInHz READ getFrequencyInHz WRITE setFrequencyInHz)
    Q_PROPERTY(double periodInMs READ getPeriodInMs WRITE setPeriodInMs)
    Q_PROPERTY(double timeOnInMs READ getTimeOnInMs WRITE setTimeOnInMs)
    Q_PROPERTY(double dutyCycle READ getDutyCycle WRITE setDutyCycle)
    Q_PROPERTY(double maxVoltage READ getMaxVoltage WRITE setMaxVoltage)
    Q_PROPERTY(double minVoltage READ getMinVoltage WRITE setMinVoltage)
    Q_PROPERTY(bool isFrequency READ isFrequency WRITE setIsFrequency)
    Q_PROPERTY(bool isTimeOn READ isTimeOn WRITE setIsTimeOn)
    Q_PROPERTY(double totalTime READ getTotalTime WRITE setTotalTime)
    Q_PROPERTY(QString modeName READ getModeName WRITE setModeName)
    Q_PROPERTY(nsConsoleDevices::ChannelModes mode READ getMode WRITE setMode)
    Q_PROPERTY(nsConsoleDevices::TriggerMode triggerMode READ getTriggerMode WRITE setTriggerMode)
    Q_PROPERTY(nsConsoleDevices::TriggerSource triggerSource READ getTriggerSource WRITE setTriggerSource)
    Q_PROPERTY(QString triggerModeName READ getTriggerModeName WRITE setTriggerModeName)
    Q_PROPERTY(QString triggerSourceName READ getTriggerSourceName WRITE setTriggerSourceName)

public:
    explicit OutputSettings(QObject* parent = nullptr);
    // Base copy and every property; the channel index is not part of this copy.
    explicit OutputSettings(const OutputSettings& source);

    int getChannelIndex() const override { return mChannelIndex; }

    double getMaxVoltage() const { return mMaxVoltage; }
    void setMaxVoltage(double value) { mMaxVoltage = value; }
    double getMinVoltage() const { return mMinVoltage; }
    void setMinVoltage(double value) { mMinVoltage = value; }
    double getTotalTime() const { return mTotalTime; }
    void setTotalTime(double value) { mTotalTime = value; }

    // Same kind, mode name and channel, and the same programme values (doubles compared
    // exactly). Period, duty cycle, entry flags, mode number, triggers and phase do not count:
    // the channel configuration view uses this to find outputs whose programme changed.
    bool operator==(const OutputSettings& other) const;
    bool operator!=(const OutputSettings& other) const { return !(*this == other); }

protected:
    // Back to a continuous level; shared by the digital and analog outputs.
    void resetOutputToContinuousWave();

    double mMaxVoltage = 4.75;
    double mMinVoltage = 0.0;
    double mTotalTime = 0.0;
    // A bare output record has no block of its own; its subclasses set the real index.
    qint32 mChannelIndex = 0;
};
