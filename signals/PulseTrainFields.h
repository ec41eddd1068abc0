#pragma once

class AbstractModulationSignal;
class OutputSettings;

// The pulse-train fields that an output's record and its pulse editors (square, TTL) share:
// starting delay, pulses per sequence, frequency, period, duty cycle, sequences, delay between
// sequences and on-time. Levels, phase and total time are the caller's.
void copyPulseTrain(const OutputSettings& from, AbstractModulationSignal& to);
void copyPulseTrain(const AbstractModulationSignal& from, OutputSettings& to);
