/*
 * Holds the settings of a time series and keeps the figures derived from them up to date. Each
 * setter of a numeric setting that affects these figures first brings its input into range, then
 * recalculates. Exposure and images per point also determine the minimum interval, which is
 * offered to callers as a figure and not imposed on the interval.
 */
#include "microscope/TimeSerieModel.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr qint64 kMsPerDay = 86400000;

// A time of day for a duration; a duration of a day or more shows its remainder (the text
// field carries the day count).
QTime timeOfDay(qint64 ms)
{
    // QTime covers a single day, so negatives become 0 and whole days are removed: 90061050 ms
    // leaves 3661050, shown as 01:01:01.050.
    return QTime::fromMSecsSinceStartOfDay(int(std::max<qint64>(0, ms) % kMsPerDay));
}
} // namespace

TimeSerieModel::TimeSerieModel(QObject* parent)
    : QObject(parent)
    , mSaveBasePath(QStringLiteral("%1/series_").arg(QDir::homePath()))
{
}

void TimeSerieModel::setNbTimePoints(int value)
{
    mNbTimePoints = std::max(1, value);
    updateDerivedValues();
}

void TimeSerieModel::setImagesPerTimePoint(int value)
{
    mImagesPerTimePoint = std::max(1, value);
    updateMinimumInterval();
    updateDerivedValues();
}

void TimeSerieModel::setInterval(double value)
{
    // Infinity and NaN become 0, as negatives do; an infinite interval would otherwise end up as
    // the largest one getIntervalMs can return.
    mInterval = std::isfinite(value) ? std::max(0.0, value) : 0.0;
    updateDerivedValues();
}

void TimeSerieModel::setUnit(int unit)
{
    mUnit = unit;
    updateDerivedValues();
}

void TimeSerieModel::setSaveBasePath(const QString& path)
{
    mSaveBasePath = path;
    emit saveBasePathChanged(path);
}

void TimeSerieModel::setExposure(int value)
{
    mExposure = std::max(0, value);
    updateMinimumInterval();
    updateDerivedValues();
}

void TimeSerieModel::updateMinimumInterval()
{
    // Widened before multiplying so the product cannot overflow an int: 100 ms × 10 images + 500
    // gives 1500.
    const qint64 minimum = qint64(mExposure) * mImagesPerTimePoint + kIntervalMarginMs;
    mMinimumIntervalMs = int(std::min<qint64>(minimum, std::numeric_limits<int>::max()));
}

int TimeSerieModel::getIntervalMs() const
{
    double factor = 1.0;
    if (mUnit == 1)
        factor = 1000.0;
    else if (mUnit == 2)
        factor = 60000.0;
    const double ms = std::trunc(factor * mInterval);
    // Limited while still a double, because converting an out-of-range double to int is undefined.
    // An interval of 0.5 in seconds gives 500.
    return int(std::clamp(ms, 0.0, double(std::numeric_limits<int>::max())));
}

qint64 TimeSerieModel::getTotalDurationMs() const
{
    return qint64(mNbTimePoints) * getIntervalMs();
}

void TimeSerieModel::updateDerivedValues()
{
    // 5 points of 10 images make 50 images, or 38800 KB, which formatMemory shows as "38.80 MB".
    mTotalImages = qint64(mNbTimePoints) * mImagesPerTimePoint;
    mTotalMemoryKb = double(mTotalImages) * kKilobytesPerImage;
    // Counts exposure time alone, without the margin included in the minimum interval.
    mTimePointDuration = timeOfDay(qint64(mExposure) * mImagesPerTimePoint);
    const qint64 total = getTotalDurationMs();
    mTotalDuration = timeOfDay(total);
    mTotalDurationText = formatDuration(total);
}

QString TimeSerieModel::formatDuration(qint64 ms)
{
    ms = std::max<qint64>(0, ms);
    // Each field after the days is a remainder, so 25 hours become day 1, hour 01.
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(ms / kMsPerDay)
        .arg((ms / 3600000) % 24, 2, 10, QLatin1Char('0'))
        .arg((ms / 60000) % 60, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString TimeSerieModel::formatMemory(double kilobytes)
{
    // Units step by 1000 and TB has no upper limit. The unit is chosen before rounding: 1000 gives
    // "1.00 MB", but 999.999 gives "1000.00 KB".
    const char* unit = " TB";
    double value = kilobytes / 1e9;
    if (kilobytes < 1e3) {
        unit = " KB";
        value = kilobytes;
    } else if (kilobytes < 1e6) {
        unit = " MB";
        value = kilobytes / 1e3;
    } else if (kilobytes < 1e9) {
        unit = " GB";
        value = kilobytes / 1e6;
    }
    return QString::number(value, 'f', 2) + QLatin1String(unit);
}
