/*
 * Converts between time-of-day values, millisecond counts held as doubles, display text and 32-bit
 * durations. The functions share no state, and those taking a double cut fractions instead of
 * rounding them.
 */
#include "lightsource/LightSourceDurations.h"

#include <QChar>
#include <cmath>
#include <limits>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"

namespace nsLightSources
{
namespace {
constexpr double kOneDayMs = 86400000.0;
}

qint64 msFromTime(const QTime& time)
{
    if (!time.isValid())
        return 0;
    return qint64(time.hour()) * 3600000 + qint64(time.minute()) * 60000 + qint64(time.second()) * 1000
           + time.msec();
}

QTime timeFromMs(double ms)
{
    // Written as a negated comparison so that NaN also ends here and never reaches the integer
    // cast.
    if (!(ms > 0.0))
        return QTime(0, 0);
    // Capped before the cast: 90000000 ms (25 hours) becomes 86399999, which is 23:59:59.999.
    const double whole = std::trunc(qMin(ms, kOneDayMs - 1.0));
    return QTime::fromMSecsSinceStartOfDay(int(whole));
}

QString formatDuration(double ms)
{
    if (!(ms > 0.0))
        return QString(QChar(0x221E));
    if (ms < kOneDayMs)
        return QTime::fromMSecsSinceStartOfDay(int(std::trunc(ms))).toString(QStringLiteral("hh:mm:ss:zzz"));
    return lightSourceFormTexts::moreThanADay;
}

int saturatedDurationMs(double ms)
{
    if (!(ms > 0.0))
        return 0;
    const double whole = std::trunc(ms);
    // Compared as doubles, because casting a value too large for int is undefined.
    if (whole >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(whole);
}
} // namespace nsLightSources
