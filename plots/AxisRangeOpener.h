#pragma once

#include <QString>
#include <qcustomplot.h>

// Runs the range dialog of one axis: AxisYMenu with a unit suffix and allowed limits for a
// value axis, AxisXMenu for a time axis. The accepted range goes straight to the axis.
void openValueRangeDialog(QCPAxis* axis, const QString& unit, const QCPRange& limits);
void openTimeRangeDialog(QCPAxis* axis);
