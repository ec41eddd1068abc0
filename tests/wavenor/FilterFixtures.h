#pragma once

// What the filter's tests feed it and expect of it: a slow wave with a fast ripple, and the
// factory's own filtering of the same values as the reference result.
#include <QString>
#include <QVector>

#include <cmath>

#include "plugins/Wavenor/filter/DspFilterFactory.h"

// Sample i of the test wave: 2 + a slow sine at the given phase + a fast ripple.
inline double waveValue(int i, double phase)
{
    return 2.0 + std::sin(i * 0.02 + phase) + 0.3 * std::sin(i * 1.3);
}

// What the filter makes of values at a rate (a 10th-order Butterworth): the factory's path.
inline QVector<double> factoryFiltered(const QVector<double>& v, double rate, const QString& type, double low,
                                       double high)
{
    DspFilterFactory::DspFilterParam p;
    p.family = QStringLiteral("Butterworth");
    p.type = type;
    p.order = 10;
    p.lowCutoff = low;
    p.highCutoff = high;
    p.samplingRate = rate;
    QVector<float> f;
    for (double x : v)
        f << float(x);
    QVector<double> out;
    for (float x : DspFilterFactory::filterValues(p, f))
        out << double(x);
    return out;
}
