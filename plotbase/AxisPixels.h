#pragma once

#include <qcustomplot.h>

// QCPAxis::coordToPixel of a graph's axes, step for step (so the very same pixel positions as
// QCustomPlot's own conversion of the same points), without a call per point: the key axis
// linear, horizontal and not reversed, the value axis linear and vertical (see `fits`).

struct KeyPixels
{
    explicit KeyPixels(const QCPAxis* keyAxis)
        : lower(keyAxis->range().lower), size(keyAxis->range().size()), width(keyAxis->axisRect()->width()),
          left(keyAxis->axisRect()->left())
    {}

    static bool fits(const QCPAxis* keyAxis)
    {
        return keyAxis && keyAxis->axisRect() && keyAxis->scaleType() == QCPAxis::stLinear
               && keyAxis->orientation() == Qt::Horizontal && !keyAxis->rangeReversed();
    }

    double x(double key) const { return (key - lower) / size * width + left; }

    double lower, size, width, left;
};

struct ValuePixels
{
    explicit ValuePixels(const QCPAxis* valueAxis)
        : reversed(valueAxis->rangeReversed()), lower(valueAxis->range().lower), upper(valueAxis->range().upper),
          size(valueAxis->range().size()), height(valueAxis->axisRect()->height()),
          bottom(valueAxis->axisRect()->bottom())
    {}

    static bool fits(const QCPAxis* valueAxis)
    {
        return valueAxis && valueAxis->axisRect() && valueAxis->scaleType() == QCPAxis::stLinear
               && valueAxis->orientation() == Qt::Vertical;
    }

    double y(double value) const
    {
        return reversed ? bottom - (upper - value) / size * height : bottom - (value - lower) / size * height;
    }

    bool reversed;
    double lower, upper, size, height, bottom;
};
