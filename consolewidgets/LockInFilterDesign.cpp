#include "consolewidgets/LockInFilterDesign.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace nsLockInFilter
{
namespace
{
constexpr double pi = 3.14159265358979323846;

double toDb(double re, double im)
{
    return 20.0 * std::log10(std::sqrt(re * re + im * im));
}
} // namespace

QVector<double> designLowPass(double cutoffHz, double rate, int nbOfCoefficients)
{
    QVector<double> coefficients;
    if (!(rate > 0.0) || nbOfCoefficients <= 0)
        return coefficients;
    const int n = nbOfCoefficients;
    const double wc = 2.0 * pi * cutoffHz / rate;
    const int middle = static_cast<quint16>(static_cast<int>((n - 1) * 0.5));
    coefficients.reserve(n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        // The window's denominator is n, not n - 1: the filter the instrument applies.
        const double window = 0.54 - 0.46 * std::cos(2.0 * pi * i / n);
        const double h = (i == middle) ? wc / pi : std::sin((i - middle) * wc) / ((i - middle) * pi);
        const double c = h * window;
        coefficients.append(c);
        sum += c;
    }
    if (sum != 0.0) {
        for (double& c : coefficients)
            c /= sum;
    }
    return coefficients;
}

namespace
{
// The work of the split sum below for a factor p of the rate: the inner sums (rate / p
// residues, about `taps` products each over all p sub-sequences) and the outer ones (`last`
// frequencies, p products each).
qint64 splitCost(int rate, int taps, int last, int p)
{
    return qint64(rate / p) * taps + qint64(last) * p;
}

// The factor of the rate that makes the split sum cheapest, or 1 when none beats the table's
// last · taps products (a prime rate, or taps too few).
int bestSplit(int rate, int taps, int last)
{
    int best = 1;
    qint64 bestCost = qint64(last) * taps;
    for (int p = 2; p < rate; ++p) {
        if (rate % p == 0 && splitCost(rate, taps, last, p) < bestCost) {
            best = p;
            bestCost = splitCost(rate, taps, last, p);
        }
    }
    return best;
}
} // namespace

QVector<double> responseDbByTransform(const QVector<double>& coefficients, int rate)
{
    if (rate < 2)
        return QVector<double>();
    const int last = rate / 2;
    // e^(2πi·f·n/rate) repeats every rate taps: the folded coefficients have the same H(f).
    const int taps = std::min(int(coefficients.size()), rate);
    QVector<double> folded(taps, 0.0);
    for (int i = 0; i < coefficients.size(); ++i)
        folded[i % rate] += coefficients[i];
    const int p = bestSplit(rate, taps, last);
    if (p == 1)
        return responseDbByTable(coefficients, rate);
    // One step of the fast transform, with every sine and cosine from the exact table: for
    // n = a + p·b, H(f) = Σ_a w^(f·a) · G_a(f), where G_a(f) = Σ_b c[a + p·b] · w^(p·f·b)
    // repeats every q = rate / p frequencies, so only q values of each G_a are summed.
    QVector<double> cosTable(rate), sinTable(rate);
    for (int k = 0; k < rate; ++k) {
        const double angle = 2.0 * pi * k / rate;
        cosTable[k] = std::cos(angle);
        sinTable[k] = std::sin(angle);
    }
    const int q = rate / p;
    QVector<double> gRe(p * q), gIm(p * q);
    for (int a = 0; a < p; ++a) {
        for (int r = 0; r < q; ++r) {
            const int step = int((qint64(p) * r) % rate);
            double re = 0.0, im = 0.0;
            int k = 0;
            for (int n = a; n < taps; n += p) {
                re += folded[n] * cosTable[k];
                im += folded[n] * sinTable[k];
                k += step;
                if (k >= rate)
                    k -= rate;
            }
            gRe[a * q + r] = re;
            gIm[a * q + r] = im;
        }
    }
    QVector<double> db(last);
    for (int f = 0; f < last; ++f) {
        const int r = f % q;
        double re = 0.0, im = 0.0;
        int k = 0; // f·a modulo the rate
        for (int a = 0; a < p; ++a) {
            const double c = cosTable[k], s = sinTable[k];
            const double x = gRe[a * q + r], y = gIm[a * q + r];
            re += c * x - s * y;
            im += c * y + s * x;
            k += f;
            if (k >= rate)
                k -= rate;
        }
        db[f] = toDb(re, im);
    }
    return db;
}

QVector<double> responseDbByTable(const QVector<double>& coefficients, int rate)
{
    if (rate < 2)
        return QVector<double>();
    const int last = rate / 2;
    QVector<double> cosTable(rate), sinTable(rate);
    for (int k = 0; k < rate; ++k) {
        const double angle = 2.0 * pi * k / rate;
        cosTable[k] = std::cos(angle);
        sinTable[k] = std::sin(angle);
    }
    QVector<double> db(last);
    const double* c = coefficients.constData();
    const int n = coefficients.size();
    for (int f = 0; f < last; ++f) {
        double re = 0.0, im = 0.0;
        int k = 0; // f·i modulo the rate, stepped without overflow
        for (int i = 0; i < n; ++i) {
            re += c[i] * cosTable[k];
            im += c[i] * sinTable[k];
            k += f;
            if (k >= rate)
                k -= rate;
        }
        db[f] = toDb(re, im);
    }
    return db;
}

namespace
{
// The sum of the prime factors of n (with their multiplicity): the fast transform of length n
// costs about n times this.
qint64 primeFactorSum(int n)
{
    qint64 sum = 0;
    for (int p = 2; qint64(p) * p <= n; ++p) {
        while (n % p == 0) {
            sum += p;
            n /= p;
        }
    }
    return n > 1 ? sum + n : sum;
}

// A step of the library's transform against one product of the table's sums, as measured:
// the table's products cost about eight times as much.
constexpr qint64 transformStepsPerProduct = 8;
} // namespace

QVector<double> responseDbByDft(const QVector<double>& coefficients, int rate)
{
    if (rate < 2)
        return QVector<double>();
    // e^(-2πi·f·n/rate) repeats every rate taps: the folded coefficients have the same H(f),
    // and their transform of length rate gives H at every whole frequency at once.
    cv::Mat folded = cv::Mat::zeros(1, rate, CV_64F);
    double* row = folded.ptr<double>(0);
    for (int i = 0; i < coefficients.size(); ++i)
        row[i % rate] += coefficients[i];
    cv::Mat spectrum;
    // Real input: the packed half spectrum, Re(0), then Re(f), Im(f) for f = 1, 2, ...
    cv::dft(folded, spectrum);
    const double* bins = spectrum.ptr<double>(0);
    QVector<double> db(rate / 2);
    for (int f = 0; f < db.size(); ++f)
        db[f] = f == 0 ? toDb(bins[0], 0.0) : toDb(bins[2 * f - 1], bins[2 * f]);
    return db;
}

QVector<double> responseDb(const QVector<double>& coefficients, int rate)
{
    if (rate < 2)
        return QVector<double>();
    // The library's transform wherever it beats the table (every rate the instruments offer);
    // at a rate with a large prime factor the split sum, which falls back on the table where
    // no factor of the rate makes it cheaper.
    // In doubles: the products of the largest rates do not fit 64 bits.
    const double taps = std::min(int(coefficients.size()), rate);
    if (double(rate) * double(primeFactorSum(rate)) < double(transformStepsPerProduct) * double(rate / 2) * taps)
        return responseDbByDft(coefficients, rate);
    return responseDbByTransform(coefficients, rate);
}

QVector<double> responseDbDirect(const QVector<double>& coefficients, int rate)
{
    QVector<double> db;
    if (rate < 2)
        return db;
    const int last = rate / 2;
    db.resize(last);
    const int n = coefficients.size();
    for (int f = 0; f < last; ++f) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            const double angle = 2.0 * pi * f * i / rate;
            re += coefficients[i] * std::cos(angle);
            im += coefficients[i] * std::sin(angle);
        }
        db[f] = toDb(re, im);
    }
    return db;
}
} // namespace nsLockInFilter
