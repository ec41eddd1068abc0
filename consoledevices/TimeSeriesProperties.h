#pragma once

#include <QMetaType>
#include <QSharedPointer>

// The settings of a time series: how many series, how long each one records and the pause
// between them, and how the series are saved. One record is shared by the time-series dialog,
// which edits it in place, the console controllers and the command encoders, so every holder
// sees the values in force when it reads them.
struct TimeSeriesProperties
{
    int delayBetweenSeriesMs = 0;
    int numberOfSeries = 1;
    int timeOnMs = 1000;
    // 0 none, 1 single file, 2 multiple files, 3 both.
    int savingOption = 1;
};

Q_DECLARE_METATYPE(QSharedPointer<TimeSeriesProperties>)
