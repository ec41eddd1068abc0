#pragma once

#include <QtGlobal>

// The timing of a pulse train as a settings record stores it: starting delay, sequences and the
// delay between them, pulses per sequence, frequency and period, on-time and duty cycle, and
// which of each pair the user entered. A plain value: nothing is checked or announced. The
// records of the console outputs, the wireless headstages and the pulse generator hold one.
class PulseTrainTiming
{
public:
    double getStartingDelayInMs() const { return mStartingDelayInMs; }
    void setStartingDelayInMs(double value) { mStartingDelayInMs = value; }
    int getNbOfSequence() const { return mNbOfSequence; }
    void setNbOfSequence(int value) { mNbOfSequence = value; }
    double getDelayBetweenSequenceInMs() const { return mDelayBetweenSequenceInMs; }
    void setDelayBetweenSequenceInMs(double value) { mDelayBetweenSequenceInMs = value; }
    int getNbPulsePerSequence() const { return mNbPulsePerSequence; }
    void setNbPulsePerSequence(int value) { mNbPulsePerSequence = value; }

    // Frequency and period describe one rate; the flag says which of the two the user entered.
    double getFrequencyInHz() const { return mFrequencyInHz; }
    void setFrequencyInHz(double value) { mFrequencyInHz = value; }
    double getPeriodInMs() const { return mPeriodInMs; }
    void setPeriodInMs(double value) { mPeriodInMs = value; }
    bool isFrequency() const { return mIsFrequency; }
    void setIsFrequency(bool value) { mIsFrequency = value; }

    // Likewise on-time and duty cycle.
    double getTimeOnInMs() const { return mTimeOnInMs; }
    void setTimeOnInMs(double value) { mTimeOnInMs = value; }
    double getDutyCycle() const { return mDutyCycle; }
    void setDutyCycle(double value) { mDutyCycle = value; }
    bool isTimeOn() const { return mIsTimeOn; }
    void setIsTimeOn(bool value) { mIsTimeOn = value; }

protected:
    double mStartingDelayInMs = 0.0;
    qint32 mNbOfSequence = 1;
    double mDelayBetweenSequenceInMs = 0.0;
    qint32 mNbPulsePerSequence = 0; // 0: no count, the train runs on
    double mFrequencyInHz = 10.0;
    double mPeriodInMs = 100.0;
    bool mIsFrequency = true;
    double mTimeOnInMs = 0.0;
    double mDutyCycle = 50.0;
    bool mIsTimeOn = false;
};
