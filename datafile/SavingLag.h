#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include "datafile/SavingBacklog.h"

// How an instrument whose samples wait in memory for a held saving thread (a slow or hung disk)
// says so, and what it says when the wait ends its recording: the one wording and threshold of
// every instrument that holds its samples (the consoles, the pulse generator, the scope). When
// the recording ends is the backlog's rule (SavingBacklog::holdPersists).
namespace savingLag
{
inline QString translated(const char* text)
{
    return QCoreApplication::translate("SavingLag", text);
}

// Saving this far behind is said in the tab and the status bar.
constexpr double noticeSeconds = 5.0;
// The status bar keeps the notice this long; it is said again each second while it lasts.
constexpr int noticeTimeoutMs = 3000;

inline const QString behindText = translated("saving is %1 s behind; the samples wait in memory, %2 MB");
inline const QString stopTitle = translated("Recording");
inline const QString stopText =
    translated("Saving fell %1 s behind the recording, with %2 MB of samples waiting in memory: the recording was "
               "stopped before the memory runs out. Every sample up to the stop is written to its file as the disk "
               "takes it; nothing after the stop was recorded.");

inline QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', 0);
}
inline QString megabytesText(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1);
}
inline QString behind(double seconds, qint64 bytes)
{
    return behindText.arg(secondsText(seconds), megabytesText(bytes));
}
inline QString stopped(double seconds, qint64 bytes)
{
    return stopText.arg(secondsText(seconds), megabytesText(bytes));
}
// What a recording producer says and does at its check (about each second while it records):
// the notice while saving is behind past the threshold, and, once, the text of the end when the
// backlog's bound is passed (the producer then ends its recording through its one stop path).
struct Verdict
{
    QString notice;
    QString stopText;
};
// seconds: how far saving is behind; waitingBytes: what waits in memory for it (heldBytes of them
// with the producer); *ending is set once the end is called for, and no end is called for again.
inline Verdict check(const SavingBacklog& backlog, qint64 nowMs, double seconds, qint64 waitingBytes,
                     qint64 heldBytes, bool* ending)
{
    Verdict verdict;
    if (seconds >= noticeSeconds)
        verdict.notice = behind(seconds, waitingBytes);
    if (!*ending && backlog.holdPersists(nowMs, heldBytes)) {
        *ending = true;
        verdict.stopText = stopped(seconds, waitingBytes);
    }
    return verdict;
}
} // namespace savingLag
