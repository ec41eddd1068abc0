#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// Collects the files a batch could not process, with the reason tag the operation sent,
// and writes them to an error log beside the first failed file. Lives on the analyzer's
// GUI thread; the operations' sendErrorFile reaches it through a queued connection.
//
// Use: clear when a batch starts (connect the queue's batchStarted), addError for every
// report, and at the end of the batch writeLogAndSummary for the text to show.
class ErrorManager : public QObject
{
    Q_OBJECT

public:
    explicit ErrorManager(QObject* parent = nullptr);
    ~ErrorManager() override;

    // The first reason reported for a file wins; a failure replaces a notice.
    void addError(const QString& file, const QString& tag);
    void clear();
    int count() const { return mErrors.size(); }
    QMap<QString, QString> errors() const { return mErrors; }

    // Empty without failures; otherwise completionMessage and the pointer to the log.
    QString summary() const;
    // Rich text listing the failed files (paths escaped).
    QString completionMessage() const;
    static QString reasonText(const QString& tag);
    // Tags that say how a file was processed rather than that it failed ("renamed").
    static bool isNotice(const QString& tag);

    // Writes one line per failed file (path and reason text) to logFilePath. False when
    // the file could not be written (nothing is shown; see writeLogAndSummary).
    bool writeLogFile();
    // "ErrorLogFile_<n>.txt" in the folder of the first failed file, n the smallest free number.
    QString logFilePath() const;
    QString defaultLogFilePath() const;
    static QString nextFreeLogFilePath(const QString& path);

    // End of a batch: empty without failures; otherwise writes the log, empties the list
    // and returns the text for the user, which names the log or says it could not be written.
    QString writeLogAndSummary();

private:
    QString logSentence(bool written, const QString& path) const;

    QMap<QString, QString> mErrors;
};
