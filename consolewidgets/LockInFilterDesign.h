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
// The rate is a whole number of samples per second, so f·n may be taken modulo the rate: the
// coefficients are folded modulo the rate and one transform of length rate gives every H(f)
// (responseDbByDft), equal to the exact sums within the rounding of the transform (at the
// instruments' rates below 1e-13 of the unit gain). At a rate whose large prime factors make that transform slower than
// summing term by term, the folded sums take one step of the fast transform over the factor of
// the rate that costs least with every sine and cosine from one exact table of `rate` entries
// (responseDbByTransform), or run term by term from that table (responseDbByTable) at a rate
// without a useful factor (a prime rate). Empty for a rate below 2.
QVector<double> responseDb(const QVector<double>& coefficients, int rate);
// The three ways, for any rate of 2 and more. The library's transform costs about
// rate·(sum of the rate's prime factors) steps, each about an eighth of a table product; the
// split transform about (rate / p)·taps + (rate / 2)·p products for the factor p it picks, the
// table (rate / 2)·taps; the split transform takes the table's way when no factor beats it.
QVector<double> responseDbByDft(const QVector<double>& coefficients, int rate);
QVector<double> responseDbByTransform(const QVector<double>& coefficients, int rate);
QVector<double> responseDbByTable(const QVector<double>& coefficients, int rate);

// The same values computed term by term with sin and cos of 2π·f·n / rate (the reference).
QVector<double> responseDbDirect(const QVector<double>& coefficients, int rate);
} // namespace nsLockInFilter
