#pragma once

#include <QObject>
#include <QTime>

// The value object an output-signal editor edits: one output programme (start delay,
// sequences, pulses, frequency or period, on-time or duty cycle, levels, phase, edges).
// Copies are parentless objects holding every value; editors emit copies.
class AbstractSignal : public QObject
{
    Q_OBJECT

public:
    explicit AbstractSignal(QObject* parent = nullptr);
    AbstractSignal(const AbstractSignal& other);
    AbstractSignal& operator=(const AbstractSignal& other);

    double getStartingDelayInMs() const { return startingDelayInMs; }
    int getNbOfSequence() const { return nbOfSequence; }
    double getDelayBetweenSequenceInMs() const { return delayBetweenSequenceInMs; }
    int getNbPulsePerSequence() const { return nbPulsePerSequence; }
    double getFrequencyInHz() const { return frequencyInHz; }
    double getPeriodInMs() const { return periodInMs; }
    double getTimeOnInMs() const { return timeOnInMs; }
    double getDutyCycle() const { return dutyCycle; }
    double getMaxVoltage() const { return maxVoltage; }
    double getMinVoltage() const { return minVoltage; }
    int getPhase() const { return phase; }
    int getRisingEdgeMs() const { return risingEdgeMs; }
    int getFallingEdgeMs() const { return fallingEdgeMs; }
    int getFrequencyMode() const { return frequencyMode; }
    int getTimeOnMode() const { return timeOnMode; }

    // Duration of the programme in ms; 0 for a continuous one (no pulse count).
    double getTotalTime() const;
    bool isVoltageRangeValid() const { return maxVoltage > minVoltage; }
    bool isTimeOnValid() const { return periodInMs > timeOnInMs; }

    static double timeInMsFromQTime(const QTime& time);

signals:
    void configurationChanged();

protected:
    void copyValuesFrom(const AbstractSignal& other);

    double startingDelayInMs = 0;
    int nbOfSequence = 1;
    double delayBetweenSequenceInMs = 0;
    int nbPulsePerSequence = 0;
    double frequencyInHz = 10;
    double periodInMs = 100;
    double timeOnInMs = 50;
    double dutyCycle = 50;
    double maxVoltage = 4.75;
    double minVoltage = 0;
    int phase = 0;
    int risingEdgeMs = 0;
    int fallingEdgeMs = 0;
    int frequencyMode = 0;
    int timeOnMode = 0;
};

// Adds the setters through which the editors' fields write into the signal. Every
// setter stores its value and announces the change, also when the value is the same.
class AbstractModulationSignal : public AbstractSignal
{
    Q_OBJECT

public:
    explicit AbstractModulationSignal(QObject* parent = nullptr) : AbstractSignal(parent) {}
    AbstractModulationSignal(const AbstractModulationSignal& other) = default;
    AbstractModulationSignal& operator=(const AbstractModulationSignal& other) = default;

    void setTimeOnInMs(double value);
    void setMaxVoltage(double value);
    void setMinVoltage(double value);

public slots:
    void setStartingDelayInMs(double value);
    void setNbOfSequence(int nbOfSeq);
    void setDelayBetweenSequenceInMs(double delayBetSeq);
    void setDelayBetweenSequenceInMsFromQtime(QTime delayBetSeq);
    void setStartingDelayInMsFromQTime(QTime startingDelay);
    void setNbPulsePerSequence(int nbPulsePerSeq);
    void setFrequencyInHz(double frequency_hz);
    void setPeriodInMs(double period_ms);
    void setDutyCycle(double dutyCycle);
    void setFrequencyMode(int modeIdx);
    void setTimeOnMode(int modeIdx);
    void setPhase(int phase);
    void setRisingEdgeMs(int risingEdgeMs);
    void setFallingEdgeMs(int fallingEdgeMs);
};
