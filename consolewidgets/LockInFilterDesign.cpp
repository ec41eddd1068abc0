#include "consolewidgets/LockInFilterDesign.h"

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

QVector<double> responseDb(const QVector<double>& coefficients, int rate)
{
    QVector<double> db;
    if (rate < 2)
        return db;
    const int last = rate / 2; // frequencies 0 .. last - 1
    QVector<double> cosTable(rate), sinTable(rate);
    for (int k = 0; k < rate; ++k) {
        const double angle = 2.0 * pi * k / rate;
        cosTable[k] = std::cos(angle);
        sinTable[k] = std::sin(angle);
    }
    db.resize(last);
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
