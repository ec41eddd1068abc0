/*
 * Holds the settings of one wireless headstage as plain values behind getters and setters. Three
 * bases supply the general signal record, the pulse timing and the output mode with its trigger;
 * the fields here add what the headstage needs beyond them. The inline setters store what they are
 * given without a range check and emit nothing, so code that changes a value through them has to
 * see to any refresh itself. Binding to an antenna touches several fields at once, so it belongs
 * before any individual change to them.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include "pulsesettings/PulseTrainTiming.h"
#include "signals/OutputModeAndTrigger.h"
#include "signals/SignalSettings.h"

// The record of one wireless headstage: its stimulation programme, LED current, triggers,
// display filters (four) and pulse-edge smoothing. Bound to its antenna by
// setDeviceIdentifier (Antenna1 or Antenna2).
class TavoSettings : public SignalSettings, public PulseTrainTiming, public OutputModeAndTrigger
{
    Q_OBJECT

public:
    static constexpr int filterCount = 4;
    static constexpr int probeCount = 4;

    explicit TavoSettings(QObject* parent = nullptr);
    // QObject has no copy constructor, so this one is written by hand, and such a constructor
    // copies no member by itself: a field added below needs adding to the copy too. Being
    // explicit, it also rules out passing a record by value.
    explicit TavoSettings(const TavoSettings& source);

    int getChannelIndex() const override { return mChannelIndex; }
    void setChannelIndex(int index) override;
    // Also binds the record to its antenna: pairing channel 100 and index 0 for antenna 1,
    // 110 and index 1 for anything else.
    void setDeviceIdentifier(const nsConsoleDevices::ConsoleDeviceIdentifier& identifier) override;

    QString getNickname() const { return mNickname; }
    void setNickname(const QString& value) { mNickname = value; }
    // Unlike an output record's, the three name setters ignore the forms' "N / A".
    void setModeName(const QString& value);
    void setTriggerModeName(const QString& value);
    void setTriggerSourceName(const QString& value);
    int getLedTriggerType() const { return mLedTriggerType; }
    void setLedTriggerType(int value) { mLedTriggerType = value; }
    double getVoltThreshold() const { return mVoltThreshold; }
    void setVoltThreshold(double value) { mVoltThreshold = value; }
    QByteArray getProbesUsedAsTrigger() const { return mProbesUsedAsTrigger; }
    void setProbesUsedAsTrigger(const QByteArray& value) { mProbesUsedAsTrigger = value; }
    int getPairingChannel() const { return mPairingChannel; }
    // Changes the channel alone and leaves mChannelIndex as it was, so the two can part from the
    // pair that setDeviceIdentifier assigns.
    void setPairingChannel(int value) { mPairingChannel = value; }

    double getMaxCurrent() const { return mMaxCurrent; }
    void setMaxCurrent(double value) { mMaxCurrent = value; }
    double getMinCurrent() const { return mMinCurrent; }
    void setMinCurrent(double value) { mMinCurrent = value; }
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
    qint32 mLedTriggerType = 1;
    double mVoltThreshold = 200.0;
    QByteArray mProbesUsedAsTrigger;
    // Together with mChannelIndex = 0 this is the antenna 1 pair, so a record that has not been
    // bound yet reads as antenna 1.
    qint32 mPairingChannel = 100;
    qint32 mChannelIndex = 0;
    double mMaxCurrent = 110.0;
    double mMinCurrent = 0.0;
    double mTotalTime = 0.0;
    qint32 mPhase = 0;
    qint32 mSamplingRate = 14000;
    qint32 mLowPassIdx = 3;
    qint32 mHighPassIdx = 1;
    // Independent of the two edge lengths: switching smoothing off leaves them stored, and they
    // are there again when it is switched on.
    bool mIsSmoothedEdges = false;
    // Whole milliseconds only; a fractional length such as 1.9 passed to the setter is cut to 1.
    qint32 mRisingEdgeMs = 0;
    qint32 mFallingEdgeMs = 0;
    bool mIsRemoveLedSpikes = false;
    double mCutoffTime = 0.0002;
};
