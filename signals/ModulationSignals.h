#pragma once

#include "signals/AbstractSignal.h"

// Continuous wave: a starting delay, an on-time (0: no end) and, on an analog output, a level.
class CwSignal : public AbstractModulationSignal
{
    Q_OBJECT

public:
    explicit CwSignal(QObject* parent = nullptr) : AbstractModulationSignal(parent) {}
    CwSignal(const CwSignal& other) = default;
    CwSignal& operator=(const CwSignal& other) = default;

    // 0 when the on-time is exactly 0 (endless), else starting delay plus on-time.
    double getTotalTime() const;

public slots:
    void setStartingDelayInMs(double value) { AbstractModulationSignal::setStartingDelayInMs(value); }
    void setTimeOnInMs(double value) { AbstractModulationSignal::setTimeOnInMs(value); }
    void setMaxVoltage(double value) { AbstractModulationSignal::setMaxVoltage(value); }
    void setTimeOnInMsFromQTime(QTime timeOn) { setTimeOnInMs(timeInMsFromQTime(timeOn)); }
};

// Pulse trains of an analog output.
class SquareSignal : public AbstractModulationSignal
{
public:
    explicit SquareSignal(QObject* parent = nullptr) : AbstractModulationSignal(parent) {}
    SquareSignal(const SquareSignal& other) = default;
    SquareSignal& operator=(const SquareSignal& other) = default;
};

// TTL pulse trains; the grid flag puts committed frequencies on whole 10-µs periods.
class TtlSignal : public AbstractModulationSignal
{
    Q_OBJECT

public:
    explicit TtlSignal(QObject* parent = nullptr);
    TtlSignal(const TtlSignal& other);
    TtlSignal& operator=(const TtlSignal& other);

    bool isSnappedToTenMicroseconds() const { return mSnapToTenMicroseconds; }
    void setSnapToTenMicroseconds(bool snap) { mSnapToTenMicroseconds = snap; }

    // The frequency nearest to `frequency` whose period is a whole number of 10-µs steps.
    static double snapFrequencyToTenMicroseconds(double frequency);

public slots:
    void setTimeOnInMs(double value) { AbstractModulationSignal::setTimeOnInMs(value); }

private:
    bool mSnapToTenMicroseconds = false;
};

// A sine between the maximum and minimum level; its on-time is always half its period.
class SineSignal : public AbstractModulationSignal
{
public:
    explicit SineSignal(QObject* parent = nullptr) : AbstractModulationSignal(parent) {}
    SineSignal(const SineSignal& other) = default;
    SineSignal& operator=(const SineSignal& other) = default;

    void setSineFrequencyInHz(double f);
};
