#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

// A journal of every block of a data-file recording, kept beside its temporary file
// ("<temporary file>.journal") until the recording is finished.
//
// The data file is opened and closed for every block; a program killed while the library
// writes a block can leave that file unreadable, earlier blocks included. The journal is
// written first, append-only, one checksummed entry per block, so a kill can only cut its
// last entry short. From it a recording killed at any point is rebuilt with every block
// written before the kill (RecordingRecovery).
//
// File: the 8 bytes "ORVXJRN1", then entries: "BLK1", payload length (4 bytes), CRC-32 of
// the payload (4 bytes), payload (a QDataStream of the console type, the three header rows,
// rows, columns and the block's doubles, little-endian). No entry is longer than the entry
// limit: a longer block is written as several entries of whole rows, in one append. A torn
// or damaged entry ends the journal.
class RecordingJournal
{
public:
    struct Entry
    {
        QString consoleType;
        QStringList labelRow;
        QStringList nameRow;
        QStringList sourceRow;
        cv::Mat data; // CV_64F
    };

    static QString journalPathFor(const QString& tempFile);

    // The largest payload of an entry, for the writer and the reader alike. Tests lower it to
    // see blocks longer than it through the whole path without writing gigabytes.
    static constexpr qint64 defaultEntryLimitBytes = qint64(512) * 1024 * 1024;
    static void setEntryLimit(qint64 bytes); // 0 or less: the default
    static qint64 entryLimitBytes();

    RecordingJournal() = default;
    ~RecordingJournal();
    RecordingJournal(const RecordingJournal&) = delete;
    RecordingJournal& operator=(const RecordingJournal&) = delete;

    // Opens (creating when missing) the journal for appending. False with error() set when
    // it cannot be opened.
    bool open(const QString& journalPath);
    bool isOpen() const { return mFd >= 0; }
    // Appends one block; on failure nothing of it stays in the journal.
    bool append(const Entry& entry);
    void close();
    QString error() const { return mError; }

    // Reads a journal entry by entry (a journal may be far larger than memory).
    class Reader
    {
    public:
        // False with error() set when the file cannot be read or is no journal.
        bool open(const QString& journalPath);
        // The next whole entry; false at the end, or at a torn or damaged entry.
        bool next(Entry* entry);
        // Length of what follows the last whole entry read (a write cut short by a kill).
        qint64 tornBytes() const { return mSize - mPosition; }
        // Whether reading stopped at a damaged entry rather than at the end or at a last entry
        // cut short: what follows it (tornBytes) is not read.
        bool stoppedAtDamage() const { return mDamaged; }
        // Where the entry that stopped the reading begins.
        qint64 position() const { return mPosition; }
        QString error() const { return mError; }

    private:
        QFile mFile;
        qint64 mSize = 0;
        qint64 mPosition = 0;
        bool mDamaged = false;
        QString mError;
    };

    // Every whole entry of a journal file, in order (for small journals).
    static bool readAll(const QString& journalPath, QList<Entry>* entries, QString* error, qint64* tornBytes = nullptr);

private:
    int mFd = -1;
    qint64 mSize = 0;
    QString mError;
};
