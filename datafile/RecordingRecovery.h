#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <limits>

class QWidget;

// Finds the recordings that a previous run of the program left unfinished (killed, crashed,
// or closed with the disk still full) and rebuilds each into a complete file.
//
// Every recording is entered in a small register (one file per recording, in the program's
// data folder) when its first block is written, and taken out once it is under its final
// name. At the next start what is still registered is a left-over: a data file is rebuilt
// from its journal (every block written before the end, value for value), a CSV file is cut
// to its last whole line; the result goes beside the temporary file under a free name
// ("Rat_recovered.orvex") and the user is told where.
class RecordingRecovery
{
public:
    struct LeftOver
    {
        QString tempFile;
        QString journalFile; // empty for CSV recordings
        QString movedTo;     // the final name it was being moved to, if it got that far
        QString entryFile;   // the register entry
        qint64 startedMs = 0; // when the recording began (ms since the epoch), 0 when unknown
        bool images = false;  // a microscope's image file, written under its own name
    };
    struct Result
    {
        LeftOver leftOver;
        bool recovered = false;
        bool nothingToDo = false; // the recording had reached its final name
        QString file;             // the recovered file
        qint64 rows = 0;          // sample rows recovered (frames, for an image file)
        int blocks = 0;
        QString error;
        // Why the settings records could not be added to the rebuilt file (empty: they were).
        QString settingsError;
        // The journal could be read only up to a damaged entry: the file holds the rows before
        // it, the rest (unreadBytes from damagedAt on) is not in it.
        bool stoppedShort = false;
        qint64 damagedAt = 0;
        qint64 unreadBytes = 0;
        // The span of the recovered samples' times, and how long the recording ran until its
        // files were last written (-1 when unknown).
        double firstTime = std::numeric_limits<double>::infinity();
        double lastTime = -std::numeric_limits<double>::infinity();
        double recordingSeconds = -1;
        double recoveredSeconds() const { return lastTime >= firstTime ? lastTime - firstTime : -1; }
        // The same span for each stream of the file (its source: "Console", "Antenna 1"...),
        // each on its own clock: each loses its own part of the end.
        struct Span
        {
            double first = std::numeric_limits<double>::infinity();
            double last = -std::numeric_limits<double>::infinity();
        };
        QMap<QString, Span> streams;
    };

    // An instrument whose data files are written without a journal recovers its own left-overs
    // as they stand: owns says whether a temporary file is one of its recordings, recover
    // writes it to output and fills the rows, the times of the first and last row, or the
    // reason it could not. The program adds these at start, before the recovery runs. An image
    // recording of another kind than TIFF or a data file (a camera's video), written under its
    // own name, is read by its recoverer where it is: output is then the file itself.
    struct FileRecoverer
    {
        std::function<bool(const QString& tempFile)> owns;
        std::function<bool(const QString& tempFile, const QString& output, double* firstTime, double* lastTime,
                           qint64* rows, QString* error)>
            recover;
    };
    static void addFileRecoverer(const QString& name, FileRecoverer recoverer);

    // The register. Tests point it elsewhere.
    static QString registryFolder();
    static void setRegistryFolder(const QString& folder);

    static void registerRecording(const QString& tempFile);
    // An image recording (TIFF stack or microscope data file) written under its final name:
    // after a kill the next start reads it back as far as it is whole and names it.
    static void registerImageRecording(const QString& file);
    static void unregisterRecording(const QString& tempFile);
    // The recording goes on (its instrument took samples into it just now): its entry's time
    // says so. A kill's loss is told from the last of these, not from the last block that
    // reached the file. Nothing when the recording is not registered (or no longer).
    static void touchRecording(const QString& tempFile);
    // How often an instrument touches its recording's entry while it records.
    static constexpr int touchIntervalMs = 250;
    // The recording is being moved to finalPath (empty: the move failed, it stays where it is).
    static void markMoving(const QString& tempFile, const QString& finalPath);

    static QList<LeftOver> findLeftOvers();
    // Rebuilds one left-over under a free name beside it; on success its temporary file,
    // journal and register entry are removed. A failure leaves the files as they were; the
    // register keeps the entry only when it may succeed later (its disk is not there now).
    static Result recover(const LeftOver& leftOver);
    // "temp_Rat101500123.orvex" (name, then the start time hhmmsszzz) -> "<folder>/Rat_recovered.orvex"
    // (or a free name).
    static QString recoveredPathFor(const QString& tempFile);
    // The settings records of a data-file recording, kept beside its temporary file until it
    // is finished; a rebuilt file takes its /Configurations from there.
    static QString settingsPathFor(const QString& tempFile);
    // Where a data file is rebuilt until it is whole (beside its temporary file).
    static QString rebuildingPathFor(const QString& tempFile);
    // Writes a complete data file at outputPath from the blocks of a journal.
    static bool rebuildDataFile(const QString& journalPath, const QString& outputPath, Result* result);

    // At start: recovers every left-over and tells the user through the prompt what was
    // recovered and where (and what could not be). Returns the results.
    static QList<Result> recoverLeftOvers(QWidget* parent);
    // One line of the report: the file, how much was recovered of how long a recording.
    static QString recoveredItem(const Result& result);
};
