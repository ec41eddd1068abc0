#pragma once

#include <QVector>

// The low-pass filter of the built-in lock-in of the HDMI input: a Hamming-windowed sinc FIR
// with unit gain at 0 Hz, and its magnitude response in dB at every whole frequency below half
// the rate.
namespace nsLockInFilter
{
constexpr int defaultNbOfCoefficients = 1001;

// Coefficients for a cut-off fc (Hz) at the rate fs (samples per second). Empty when fs is not
// positive or n is not positive.
QVector<double> designLowPass(double cutoffHz, double rate, int nbOfCoefficients = defaultNbOfCoefficients);

// 20·log10|H(f)| for f = 0, 1, ..., floor(rate / 2) - 1, with H(f) = Σ c[n]·e^(-2πi·f·n/rate).
// The rate is a whole number of samples per second, so f·n is taken modulo the rate and every
// sine and cosine comes from one table of `rate` entries: equal to the direct sum, with exact
// arguments, in a small fraction of its time. The coefficients are folded modulo the rate and
// summed in one step of the fast transform over the factor of the rate that costs least
// (responseDbByTransform); at a rate without a useful factor (a prime rate) the sums run term
// by term (responseDbByTable). Empty for a rate below 2.
QVector<double> responseDb(const QVector<double>& coefficients, int rate);
// The two ways, for any rate of 2 and more. The transform's cost is about
// (rate / p)·taps + (rate / 2)·p products for the factor p it picks, the table's
// (rate / 2)·taps; the transform takes the table's way when no factor beats it.
QVector<double> responseDbByTransform(const QVector<double>& coefficients, int rate);
QVector<double> responseDbByTable(const QVector<double>& coefficients, int rate);

// The same values computed term by term with sin and cos of 2π·f·n / rate (the reference).
QVector<double> responseDbDirect(const QVector<double>& coefficients, int rate);
} // namespace nsLockInFilter
