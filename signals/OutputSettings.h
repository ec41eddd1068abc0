#pragma once

#include <QString>

#include "signals/SignalSettings.h"

// What one console output produces: a continuous level, a pulse train in sequences, or a
// sine, with its trigger. The command encoder, the preview and the data file read the values
// through these properties; the record computes nothing from them.
class OutputSettings : public SignalSettings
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

    double getStartingDelayInMs() const { return mStartingDelayInMs; }
    void setStartingDelayInMs(double value) { mStartingDelayInMs = value; }
    int getNbOfSequence() const { return mNbOfSequence; }
    void setNbOfSequence(int value) { mNbOfSequence = value; }
    double getDelayBetweenSequenceInMs() const { return mDelayBetweenSequenceInMs; }
    void setDelayBetweenSequenceInMs(double value) { mDelayBetweenSequenceInMs = value; }
    int getNbPulsePerSequence() const { return mNbPulsePerSequence; }
    void setNbPulsePerSequence(int value) { mNbPulsePerSequence = value; }
    double getFrequencyInHz() const { return mFrequencyInHz; }
    void setFrequencyInHz(double value) { mFrequencyInHz = value; }
    double getPeriodInMs() const { return mPeriodInMs; }
    void setPeriodInMs(double value) { mPeriodInMs = value; }
    double getTimeOnInMs() const { return mTimeOnInMs; }
    void setTimeOnInMs(double value) { mTimeOnInMs = value; }
    double getDutyCycle() const { return mDutyCycle; }
    void setDutyCycle(double value) { mDutyCycle = value; }
    double getMaxVoltage() const { return mMaxVoltage; }
    void setMaxVoltage(double value) { mMaxVoltage = value; }
    double getMinVoltage() const { return mMinVoltage; }
    void setMinVoltage(double value) { mMinVoltage = value; }
    bool isFrequency() const { return mIsFrequency; }
    void setIsFrequency(bool value) { mIsFrequency = value; }
    bool isTimeOn() const { return mIsTimeOn; }
    void setIsTimeOn(bool value) { mIsTimeOn = value; }
    double getTotalTime() const { return mTotalTime; }
    void setTotalTime(double value) { mTotalTime = value; }
    QString getModeName() const { return mModeName; }
    void setModeName(const QString& name) { mModeName = name; }
    nsConsoleDevices::ChannelModes getMode() const { return mMode; }
    void setMode(nsConsoleDevices::ChannelModes mode) { mMode = mode; }
    nsConsoleDevices::TriggerMode getTriggerMode() const { return mTriggerMode; }
    void setTriggerMode(nsConsoleDevices::TriggerMode mode) { mTriggerMode = mode; }
    nsConsoleDevices::TriggerSource getTriggerSource() const { return mTriggerSource; }
    void setTriggerSource(nsConsoleDevices::TriggerSource source) { mTriggerSource = source; }
    QString getTriggerModeName() const { return mTriggerModeName; }
    void setTriggerModeName(const QString& name) { mTriggerModeName = name; }
    QString getTriggerSourceName() const { return mTriggerSourceName; }
    void setTriggerSourceName(const QString& name) { mTriggerSourceName = name; }

    // Same kind, mode name and channel, and the same programme values (doubles compared
    // exactly). Period, duty cycle, entry flags, mode number, triggers and phase do not count:
    // the channel configuration view uses this to find outputs whose programme changed.
    bool operator==(const OutputSettings& other) const;
    bool operator!=(const OutputSettings& other) const { return !(*this == other); }

protected:
    // Back to a continuous level; shared by the digital and analog outputs.
    void resetOutputToContinuousWave();

    double mStartingDelayInMs = 0.0;
    qint32 mNbOfSequence = 1;
    double mDelayBetweenSequenceInMs = 0.0;
    qint32 mNbPulsePerSequence = 0; // 0: no count, the train runs on
    double mFrequencyInHz = 10.0;
    double mPeriodInMs = 100.0;
    double mTimeOnInMs = 0.0;
    double mDutyCycle = 50.0;
    double mMaxVoltage = 4.75;
    double mMinVoltage = 0.0;
    bool mIsFrequency = true;
    bool mIsTimeOn = false;
    double mTotalTime = 0.0;
    QString mModeName;
    nsConsoleDevices::ChannelModes mMode = nsConsoleDevices::ContinuousWaveMode;
    nsConsoleDevices::TriggerMode mTriggerMode = nsConsoleDevices::NormalTrigger;
    nsConsoleDevices::TriggerSource mTriggerSource = nsConsoleDevices::ManualTrigger;
    QString mTriggerModeName;
    QString mTriggerSourceName;
    // A bare output record has no block of its own; its subclasses set the real index.
    qint32 mChannelIndex = 0;
};
