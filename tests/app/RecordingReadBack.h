#pragma once

// The instruments' recordings read back by readers of their own, for the program tests: a
// console's or the pulse generator's data file through the raw HDF5 C API, the light-source
// scope's and the camera-photometry table's CSV line by line. (Image files: ImageFilesReadBack.h;
// videos: tests/support/VideoReadBack.h.)

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>

#include "tests/datafile/RawHdf5.h"

namespace readback {

const QString photometryConsoleKind = QStringLiteral("Fiber Photometry Console");
const QString ephysConsoleKind = QStringLiteral("Electrophysiology Console");

// What a reader found of a stream: its samples (rows), the span of their times, or why not.
struct Span
{
    QString error;
    qint64 samples = 0;
    double first = 0;
    double last = 0;
    double seconds() const { return last - first; }
};

// The streams a console recording of the kind holds: a value column and its time column.
struct ConsoleStream
{
    QString values;
    QString times;
    // An antenna's time column is written once per channel of each block (the file's layout):
    // its distinct times are the axis.
    bool timesPerChannel = false;
};

// A console of the kind recording its first analog input (and, on the electrophysiology
// console, a headstage on antenna 1).
inline QList<ConsoleStream> consoleStreamsOf(const QString& kind)
{
    QList<ConsoleStream> streams{{QStringLiteral("/AIn-1"), QStringLiteral("/Traces/Console/Time(s)/")}};
    if (kind == ephysConsoleKind)
        streams.append(
            {QStringLiteral("/Antenna 1/Electrode 1/Electrode 1"), QStringLiteral("/Traces/Antenna 1/Time(s)/"), true});
    return streams;
}

// A stream's samples and time axis in a console data file: every time once, evenly spaced.
inline Span readConsoleStream(const QString& file, const ConsoleStream& stream)
{
    Span result;
    const hid_t h = raw::open(file);
    if (h < 0) {
        result.error = QStringLiteral("%1 cannot be opened").arg(file);
        return result;
    }
    QString values;
    QString times;
    if (qEnvironmentVariableIsSet("ORVEX_LIST_DATASETS"))
        qInfo("%s", qPrintable(raw::datasetsUnder(h, QStringLiteral("/Traces")).join(QStringLiteral("\n"))));
    for (const QString& path : raw::datasetsUnder(h, QStringLiteral("/Traces"))) {
        if (path.endsWith(stream.values))
            values = path;
        if (path.startsWith(stream.times))
            times = path;
    }
    if (values.isEmpty() || times.isEmpty()) {
        result.error = QStringLiteral("no %1 or its time column in %2").arg(stream.values, file);
        H5Fclose(h);
        return result;
    }
    const QVector<double> v = raw::doubles(h, values);
    QVector<double> t = raw::doubles(h, times);
    H5Fclose(h);
    if (stream.timesPerChannel) {
        std::sort(t.begin(), t.end());
        t.erase(std::unique(t.begin(), t.end()), t.end());
    }
    if (t.size() != v.size() || t.size() < 100) {
        result.error = QStringLiteral("%1: %2 values on %3 times").arg(stream.values).arg(v.size()).arg(t.size());
        return result;
    }
    QVector<double> steps;
    for (int i = 1; i < t.size(); ++i)
        steps << t.at(i) - t.at(i - 1);
    QVector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double step = sorted.at(sorted.size() / 2);
    for (int i = 0; i < steps.size(); ++i) {
        // The box's times have a resolution of a microsecond: a step may differ from the
        // rate's by that much, never by a whole sample. The demo headstage's own time axis is
        // not evenly spaced (one step of four near its start, with or without this saving):
        // there every distinct time holds one sample.
        if (stream.timesPerChannel) {
            if (steps.at(i) <= 0) {
                result.error = QStringLiteral("%1: time %2 twice").arg(stream.values).arg(t.at(i), 0, 'f', 6);
                return result;
            }
            continue;
        }
        if (std::abs(steps.at(i) - step) > 0.25 * step) {
            result.error = QStringLiteral("%5: time %1 follows %2 (step %3 s, expected %4 s): a sample is missing or twice")
                               .arg(t.at(i + 1), 0, 'f', 6)
                               .arg(t.at(i), 0, 'f', 6)
                               .arg(steps.at(i))
                               .arg(step)
                               .arg(stream.values);
            return result;
        }
    }
    result.samples = t.size();
    result.first = t.first();
    result.last = t.last();
    return result;
}

// The groups of settings records under /Configurations of a data file (empty when it has none
// or cannot be opened).
inline QStringList configurationRecords(const QString& file)
{
    const hid_t h = raw::open(file);
    if (h < 0)
        return {};
    const QStringList records =
        raw::exists(h, QStringLiteral("/Configurations")) ? raw::members(h, QStringLiteral("/Configurations")) : QStringList();
    H5Fclose(h);
    return records;
}

// A pulse-generator recording at `rate` samples/s: its time axis, its channel's values and
// configuration record, as many values as times, every step one sample at the rate. The demo's
// input 1 is a 1 Hz square wave: both states are in a recording of a second or more (an input
// read from bits the box does not use stays 0).
inline Span readPulseGeneratorFile(const QString& path, int rate)
{
    Span result;
    const hid_t file = raw::open(path);
    if (file < 0) {
        result.error = QStringLiteral("%1 cannot be opened").arg(path);
        return result;
    }
    const QVector<double> times = raw::doubles(file, QStringLiteral("/Data/Time(s)/Time(s)"));
    QString values;
    bool configured = false;
    for (const QString& dataset : raw::datasetsUnder(file, QStringLiteral("/Data"))) {
        if (dataset.contains(QStringLiteral("/Traces/")))
            values = dataset;
        if (dataset.contains(QStringLiteral("/Configurations/")))
            configured = true;
    }
    const QVector<double> v = values.isEmpty() ? QVector<double>() : raw::doubles(file, values);
    const QStringList all = raw::datasetsUnder(file, QStringLiteral("/Data"));
    H5Fclose(file);
    if (values.isEmpty() || !configured) {
        result.error = QStringLiteral("no input column or no configuration record in %1: %2")
                           .arg(path, all.join(QStringLiteral(", ")));
        return result;
    }
    if (times.size() < 100 || times.size() != v.size()) {
        result.error = QStringLiteral("%1 values on %2 times").arg(v.size()).arg(times.size());
        return result;
    }
    for (int i = 1; i < times.size(); ++i) {
        const double step = times.at(i) - times.at(i - 1);
        if (std::abs(step * rate - 1.0) > 0.25) {
            result.error = QStringLiteral("time %1 follows %2: a sample is missing or twice")
                               .arg(times.at(i), 0, 'f', 4)
                               .arg(times.at(i - 1), 0, 'f', 4);
            return result;
        }
    }
    if (!v.contains(0.0) || !v.contains(1.0)) {
        result.error = QStringLiteral("input 1 never changes in %1 samples").arg(v.size());
        return result;
    }
    result.samples = times.size();
    result.first = times.first();
    result.last = times.last();
    return result;
}

// A scope recording as a CSV reader sees it: the header, then "time,voltage," per point, the
// times evenly spaced from 0 at `rate` points/s (the first sample of the stream is a point of
// its own, so the second point may come sooner).
inline Span readScopeCsv(const QString& path, double rate)
{
    Span result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1 cannot be opened").arg(path);
        return result;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 4 || lines.first() != "Time(s),Voltage(V)," || !lines.last().isEmpty()) {
        result.error = QStringLiteral("%1: no header, no points or a cut last line (%2 lines)").arg(path).arg(lines.size());
        return result;
    }
    QVector<double> times;
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> cells = lines.at(i).split(',');
        bool timeOk = false;
        bool voltageOk = false;
        const double t = cells.value(0).toDouble(&timeOk);
        const double v = cells.value(1).toDouble(&voltageOk);
        if (cells.size() != 3 || !timeOk || !voltageOk || !cells.at(2).isEmpty() || v < 0 || v > 5.0) {
            result.error = QStringLiteral("%1 line %2: \"%3\"").arg(path).arg(i + 1).arg(QString::fromLatin1(lines.at(i)));
            return result;
        }
        times << t;
    }
    QVector<double> steps;
    for (int i = 1; i < times.size(); ++i)
        steps << times.at(i) - times.at(i - 1);
    QVector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double step = sorted.at(sorted.size() / 2);
    // The points average samples of the box's 9972 Hz stream down to about the rate set.
    if (std::abs(step - 1.0 / rate) > 0.2 / rate) {
        result.error = QStringLiteral("%1: points %2 s apart at %3 Hz").arg(path).arg(step).arg(rate);
        return result;
    }
    for (int i = 0; i < steps.size(); ++i) {
        const bool sooner = i == 0 && steps.at(i) > 0 && steps.at(i) < step;
        if (!sooner && std::abs(steps.at(i) - step) > 0.25 * step) {
            result.error = QStringLiteral("%1 line %2: time %3 after %4 (step %5 s): a point is missing or twice")
                               .arg(path)
                               .arg(i + 3)
                               .arg(times.at(i + 1), 0, 'f', 6)
                               .arg(times.at(i), 0, 'f', 6)
                               .arg(step);
            return result;
        }
    }
    result.samples = times.size();
    result.first = times.first();
    result.last = times.last();
    return result;
}

// The camera-photometry table as plain text: two header lines, then a row per frame (its time,
// the regions' values); every time after the one before.
inline Span readCameraPhotometryTable(const QString& path)
{
    Span result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        result.error = QStringLiteral("%1 cannot be opened").arg(path);
        return result;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() <= 2) {
        result.error = QStringLiteral("%1: %2 lines").arg(path).arg(lines.size());
        return result;
    }
    for (int i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines.at(i).split(',');
        if (cells.size() < 2 || cells.at(1).isEmpty())
            continue;
        bool ok = false;
        const double time = cells.at(0).toDouble(&ok);
        if (!ok || (result.samples > 0 && time <= result.last)) {
            result.error = QStringLiteral("%1 line %2: \"%3\"").arg(path).arg(i + 1).arg(QString::fromLatin1(lines.at(i)));
            return result;
        }
        if (result.samples == 0)
            result.first = time;
        result.last = time;
        ++result.samples;
    }
    return result;
}

} // namespace readback
