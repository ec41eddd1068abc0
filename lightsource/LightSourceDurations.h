#pragma once

#include <QString>
#include <QTime>

// Durations as the light-source forms edit and show them.
namespace nsLightSources
{
// Milliseconds of a time edit's value (hours, minutes, seconds, ms).
qint64 msFromTime(const QTime& time);
// The time of day that many whole milliseconds after midnight; held to the editors'
// range 00:00:00.000 .. 23:59:59.999.
QTime timeFromMs(double ms);
// "∞" for 0 or less (an endless programme), "hh:mm:ss:zzz" below one day, and
// "More than a day" from one whole day on.
QString formatDuration(double ms);
// A duration for the records' 32-bit fields: whole ms, held to 0 .. INT_MAX so that a very
// long train never wraps into a negative or short duration.
int saturatedDurationMs(double ms);
} // namespace nsLightSources
