/*
 * Gathers one reason tag per file path while a batch runs, then turns the list into a log on disk
 * and a rich text for the user. Reports enter through addError into a map sorted by path, and the
 * message, the log lines and the log's folder are all derived from that map. writeLogAndSummary
 * ends the batch: it picks a free log name, writes the log, builds the text and empties the map.
 * reasonText words the log, while the message on screen lists paths without their reasons.
 */
#include "pluginframework/ErrorManager.h"

#include "common/FreeNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {
const QString kLogFirstName = QStringLiteral("ErrorLogFile_0.txt");
const QString kSeeLog = QStringLiteral("See Error log file for more details.");
const QString kLogNotWritten = QStringLiteral("The error log file %1 could not be written.");
// Enough numbered logs for any folder; past this the folder is not usable for logs.
constexpr int kMaxLogNumber = 100000;
} // namespace

ErrorManager::ErrorManager(QObject* parent) : QObject(parent) {}

ErrorManager::~ErrorManager() = default;

// Any other tag counts as a failure, including tags that reasonText has no wording for.
bool ErrorManager::isNotice(const QString& tag)
{
    return tag == QLatin1String("renamed");
}

// "renamed" followed by "read" ends as "read"; "read" followed by "big" or "renamed" stays "read".
void ErrorManager::addError(const QString& file, const QString& tag)
{
    // A failure outranks a notice about the same file.
    if (!mErrors.contains(file) || (isNotice(mErrors.value(file)) && !isNotice(tag)))
        mErrors.insert(file, tag);
}

void ErrorManager::clear()
{
    mErrors.clear();
}

// Tries the whole tag first and its part before ": " second. "size: 4x4, 8x8" has no entry, so
// "size" is looked up, its final full stop is cut and the result is " - Frames not all of one size
// and depth (4x4, 8x8).". An unknown tag gives an empty text, which leaves the bare path in the
// log.
QString ErrorManager::reasonText(const QString& tag)
{
    static const QMap<QString, QString> texts = {
        {QStringLiteral("header"), QStringLiteral(" - Could not find selected header(s) in file")},
        {QStringLiteral("big"), QStringLiteral(" - Too big to load.")},
        {QStringLiteral("Df"), QStringLiteral(" - Not same frame size as Dark Frame.")},
        {QStringLiteral("Align"), QStringLiteral(" - Not same frame size as referenece image.")},
        {QStringLiteral("Cell"), QStringLiteral(" - Could not find any cells.")},
        {QStringLiteral("unnamed"), QStringLiteral(" - Results without a trace name were not saved.")},
        {QStringLiteral("unsaved"), QStringLiteral(" - Could not write the result file.")},
        {QStringLiteral("renamed"),
         QStringLiteral(" - Result written under a free name: a file of the intended name already existed.")},
        {QStringLiteral("read"), QStringLiteral(" - Could not be read.")},
        {QStringLiteral("partial"),
         QStringLiteral(" - Processed in part: pages that could not be read (damaged, of another kind, or after"
                        " the point where the file is cut short) were left out.")},
        {QStringLiteral("notrace"), QStringLiteral(" - No trace in the file (no data lines, or no trace with a value).")},
        {QStringLiteral("timebase"), QStringLiteral(" - Traces on different time bases were not combined.")},
        {QStringLiteral("filter"),
         QStringLiteral(" - Trace(s) not filtered: cut-off at or above half of the sampling rate, too few samples,"
                        " or filter settings that cannot make a filter.")},
        {QStringLiteral("size"), QStringLiteral(" - Frames not all of one size and depth.")},
        {QStringLiteral("crop"), QStringLiteral(" - Crop area outside the frames.")},
        {QStringLiteral("dfoverf"),
         QStringLiteral(" - DF/F0 not calculated for every chosen trace: too few points or samples at equal times.")},
    };
    // A tag may carry what the reason is about after ": " (the sizes that differ).
    const int detail = tag.indexOf(QLatin1String(": "));
    if (!texts.contains(tag) && detail > 0 && texts.contains(tag.left(detail))) {
        QString text = texts.value(tag.left(detail));
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return text + QStringLiteral(" (") + tag.mid(detail + 2) + QStringLiteral(").");
    }
    return texts.value(tag);
}

QString ErrorManager::completionMessage() const
{
    QString failures;
    QString notices;
    for (auto it = mErrors.cbegin(); it != mErrors.cend(); ++it)
        (isNotice(it.value()) ? notices : failures) += QStringLiteral(" ") + it.key().toHtmlEscaped() + QStringLiteral("<br> ");
    QString text = QStringLiteral("<b>All processes are completed.<br>");
    // With notices alone the heading about failures is dropped; either branch closes the bold run
    // opened above.
    if (!failures.isEmpty() || notices.isEmpty())
        text += QStringLiteral(" Could not process following files: <br> </b>") + failures;
    else
        text += QStringLiteral(" </b>");
    if (!notices.isEmpty())
        text += QStringLiteral("<b>Results written under a free name (the intended name was taken): <br> </b>") + notices;
    return text;
}

// Leaves the list and the disk as they are, unlike writeLogAndSummary.
QString ErrorManager::summary() const
{
    if (mErrors.isEmpty())
        return QString();
    return completionMessage() + kSeeLog;
}

// The first path is the first in sort order, not the first reported. "/data/a.tif" splits into "",
// "data" and "a.tif"; keeping the empty part restores the leading slash, giving
// "/data/ErrorLogFile_0.txt".
QString ErrorManager::defaultLogFilePath() const
{
    const QString first = mErrors.isEmpty() ? QString() : mErrors.firstKey();
    QStringList parts = first.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    // An empty list still splits into one empty part, so there is an element to remove and the log
    // name comes out without a folder.
    parts.removeLast();
    QString path;
    for (const QString& part : qAsConst(parts))
        path += part + QLatin1Char('/');
    return path + kLogFirstName;
}

QString ErrorManager::nextFreeLogFilePath(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    // The logs are a series, "ErrorLogFile_0.txt", "ErrorLogFile_1.txt", ...: the number after
    // the file name's last underscore goes on from path's (a name without one starts at 1).
    const freeNames::Name name = freeNames::atLastSuffix(path);
    const int underscore = name.stem.lastIndexOf(QLatin1Char('_'));
    bool numbered = false;
    // An underscore in a folder name does not count: "d_1/log.txt" has none after its last slash,
    // so the number stays 0 and the series starts at "d_1/log_1.txt".
    const int number = underscore > name.stem.lastIndexOf(QLatin1Char('/')) ? name.stem.mid(underscore + 1).toInt(&numbered) : 0;
    const QString prefix = numbered ? name.stem.left(underscore + 1) : name.stem + QLatin1Char('_');
    const auto nameOf = [&](int n) { return prefix + QString::number(n) + name.tail; };
    // None free: the last name, which the log's creation then refuses as taken.
    const int free = freeNames::firstUnusedIndex(number + 1, kMaxLogNumber, nameOf);
    return nameOf(free < 0 ? kMaxLogNumber : free);
}

QString ErrorManager::logFilePath() const
{
    return nextFreeLogFilePath(defaultLogFilePath());
}

bool ErrorManager::writeLogFile()
{
    QFile file(logFilePath());
    // A new file only: an earlier log is never overwritten, even by a race.
    if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return false;
    QTextStream stream(&file);
    for (auto it = mErrors.cbegin(); it != mErrors.cend(); ++it)
        stream << it.key() << reasonText(it.value()) << '\n';
    // The stream buffers its text, so a full disk may not show until the flush; the status is read
    // after it.
    stream.flush();
    const bool ok = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    file.close();
    return ok;
}

QString ErrorManager::logSentence(bool written, const QString& path) const
{
    return written ? kSeeLog : kLogNotWritten.arg(QDir::toNativeSeparators(path).toHtmlEscaped());
}

QString ErrorManager::writeLogAndSummary()
{
    if (mErrors.isEmpty())
        return QString();
    // Asked before writing: once the log exists, logFilePath would answer with the next free
    // number.
    const QString path = logFilePath();
    const bool written = writeLogFile();
    const QString text = completionMessage() + logSentence(written, path);
    // Emptied after the text is built from it, and also when the log could not be written.
    clear();
    return text;
}
