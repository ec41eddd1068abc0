#pragma once

#include <QString>
#include <QStringList>

// Where a pulse generator's recording keeps its inputs (files of that layout exist, so the
// readers take it as it is): "Data/Time(s)/Time(s)" holds the times of every input, and each
// input's values are "Data/<input>/Traces/<input>", beside the input's settings. The trace
// readers offer them as one source, "Data", of one trace per input.
namespace recordingLayout
{
inline const QString inputsGroup = QStringLiteral("Data");
inline const QString inputsTime = QStringLiteral("Time(s)");
inline const QString inputTraces = QStringLiteral("Traces");

// The group of an input's values, under the inputs' group.
inline QString inputValuesPath(const QString& input)
{
    return input + QLatin1Char('/') + inputTraces;
}

// The inputs among the inputs' group's members: all but the times.
inline QStringList inputsOf(QStringList members)
{
    members.removeAll(inputsTime);
    return members;
}
} // namespace recordingLayout
