#pragma once

#include <QByteArray>
#include <QString>

#include "signals/SignalSettings.h"

// The record of one wireless headstage: its stimulation programme, LED current, triggers,
// display filters (four) and pulse-edge smoothing. Bound to its antenna by
// setDeviceIdentifier (Antenna1 or Antenna2).
class TavoSettings : public SignalSettings
{
    Q_OBJECT

public:
    static constexpr int filterCount = 4;
    static constexpr int probeCount = 4;

    explicit TavoSettings(QObject* parent = nullptr);
    explicit TavoSettings(const TavoSettings& source);

    int getChannelIndex() const override { return mChannelIndex; }
    void setChannelIndex(int index) override;
    // Also binds the record to its antenna: pairing channel 100 and index 0 for antenna 1,
    // 110 and index 1 for anything else.
    void setDeviceIdentifier(const nsConsoleDevices::ConsoleDeviceIdentifier& identifier) override;

    QString getNickname() const { return mNickname; }
    void setNickname(const QString& value) { mNickname = value; }
    QString getModeName() const { return mModeName; }
    // The three name setters ignore the forms' "N / A".
    void setModeName(const QString& value);
    nsConsoleDevices::ChannelModes getMode() const { return mMode; }
    void setMode(nsConsoleDevices::ChannelModes value) { mMode = value; }
    nsConsoleDevices::TriggerMode getTriggerMode() const { return mTriggerMode; }
    void setTriggerMode(nsConsoleDevices::TriggerMode value) { mTriggerMode = value; }
    nsConsoleDevices::TriggerSource getTriggerSource() const { return mTriggerSource; }
    void setTriggerSource(nsConsoleDevices::TriggerSource value) { mTriggerSource = value; }
    QString getTriggerModeName() const { return mTriggerModeName; }
    void setTriggerModeName(const QString& value);
    QString getTriggerSourceName() const { return mTriggerSourceName; }
    void setTriggerSourceName(const QString& value);
    int getLedTriggerType() const { return mLedTriggerType; }
    void setLedTriggerType(int value) { mLedTriggerType = value; }
    double getVoltThreshold() const { return mVoltThreshold; }
    void setVoltThreshold(double value) { mVoltThreshold = value; }
    QByteArray getProbesUsedAsTrigger() const { return mProbesUsedAsTrigger; }
    void setProbesUsedAsTrigger(const QByteArray& value) { mProbesUsedAsTrigger = value; }
    int getPairingChannel() const { return mPairingChannel; }
    void setPairingChannel(int value) { mPairingChannel = value; }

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
    double getMaxCurrent() const { return mMaxCurrent; }
    void setMaxCurrent(double value) { mMaxCurrent = value; }
    double getMinCurrent() const { return mMinCurrent; }
    void setMinCurrent(double value) { mMinCurrent = value; }
    bool isFrequency() const { return mIsFrequency; }
    void setIsFrequency(bool value) { mIsFrequency = value; }
    bool isTimeOn() const { return mIsTimeOn; }
    void setIsTimeOn(bool value) { mIsTimeOn = value; }
    double getTotalTime() const { return mTotalTime; }
    void setTotalTime(double value) { mTotalTime = value; }
    int getPhase() const { return mPhase; }
    void setPhase(int value) { mPhase = value; }
    int getSamplingRate() const { return mSamplingRate; }
    void setSamplingRate(int value) { mSamplingRate = value; }
    int getLowPassIdx() const { return mLowPassIdx; }
    void setLowPassIdx(int value) { mLowPassIdx = value; }
    int getHighPassIdx() const { return mHighPassIdx; }
    void setHighPassIdx(int value) { mHighPassIdx = value; }
    bool isSmoothedEdges() const { return mIsSmoothedEdges; }
    void setIsSmoothedEdges(bool value) { mIsSmoothedEdges = value; }
    int getRisingEdgeMs() const { return mRisingEdgeMs; }
    void setRisingEdgeMs(int value) { mRisingEdgeMs = value; }
    int getFallingEdgeMs() const { return mFallingEdgeMs; }
    void setFallingEdgeMs(int value) { mFallingEdgeMs = value; }
    bool isRemoveLedSpikes() const { return mIsRemoveLedSpikes; }
    void setIsRemoveLedSpikes(bool value) { mIsRemoveLedSpikes = value; }
    double getCutoffTime() const { return mCutoffTime; }
    void setCutoffTime(double value) { mCutoffTime = value; }

    // The display filter every probe starts with.
    static DspFilterParams defaultProbeFilter();

private:
    QString mNickname;
    QString mModeName;
    nsConsoleDevices::ChannelModes mMode = nsConsoleDevices::SquareMode;
    nsConsoleDevices::TriggerMode mTriggerMode = nsConsoleDevices::NormalTrigger;
    nsConsoleDevices::TriggerSource mTriggerSource = nsConsoleDevices::ManualTrigger;
    QString mTriggerModeName;
    QString mTriggerSourceName;
    qint32 mLedTriggerType = 1;
    double mVoltThreshold = 200.0;
    QByteArray mProbesUsedAsTrigger;
    qint32 mPairingChannel = 100;
    qint32 mChannelIndex = 0;
    double mStartingDelayInMs = 0.0;
    qint32 mNbOfSequence = 1;
    double mDelayBetweenSequenceInMs = 0.0;
    qint32 mNbPulsePerSequence = 1;
    double mFrequencyInHz = 10.0;
    double mPeriodInMs = 100.0;
    double mTimeOnInMs = 50.0;
    double mDutyCycle = 50.0;
    double mMaxCurrent = 110.0;
    double mMinCurrent = 0.0;
    bool mIsFrequency = true;
    bool mIsTimeOn = true;
    double mTotalTime = 0.0;
    qint32 mPhase = 0;
    qint32 mSamplingRate = 14000;
    qint32 mLowPassIdx = 3;
    qint32 mHighPassIdx = 1;
    bool mIsSmoothedEdges = false;
    qint32 mRisingEdgeMs = 0;
    qint32 mFallingEdgeMs = 0;
    bool mIsRemoveLedSpikes = false;
    double mCutoffTime = 0.0002;
};
