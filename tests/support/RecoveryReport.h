#pragma once

#include <QRegularExpression>
#include <QString>

// The figures the start's recovery report gives for a recording: "... 1.6 s recovered of a
// recording of about 1.9 s (0.4 s lost at its end; 1600 samples)" -> the seconds recovered, of
// how long a recording, the loss and the samples (or frames). False when the text says no such
// thing.
inline bool recoveryFigures(const QString& text, double* recovered, double* total, double* lost, qint64* rows)
{
    static const QRegularExpression said(QStringLiteral(
        "([0-9.]+) s recovered of a recording of about ([0-9.]+) s \\(([0-9.]+) s lost at its end; ([0-9]+) (samples|frames)\\)"));
    const QRegularExpressionMatch match = said.match(text);
    if (!match.hasMatch())
        return false;
    *recovered = match.captured(1).toDouble();
    *total = match.captured(2).toDouble();
    *lost = match.captured(3).toDouble();
    *rows = match.captured(4).toLongLong();
    return true;
}
