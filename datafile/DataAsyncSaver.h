#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <hdf5.h>
#include <opencv2/core.hpp>

#include <map>
#include <memory>

#include "datafile/CvMatMetaType.h"
#include "datafile/SavingProperties.h"

class Hdf5Writer;
class QTimer;
class RecordingJournal;
class SavingBacklog;

// Writes acquired sample blocks to a recording file on the saving thread: CSV text or the
// data file. Blocks go to a temporary file during the recording; the last block finishes
// it, and it is moved to its final name.
//
// Nothing recorded is thrown away silently:
// - a block that cannot be written (full disk, file-size limit) is reported and kept, in
//   memory up to maxPendingBytes, to be written before the next one; the data file's
//   columns are cut back to the rows known written, so no column ever holds a failed
//   block's rows, and a data file is closed only once the library could write all it holds;
// - when the last block cannot be written, the recording waits: it is retried every few
//   seconds and finished as soon as space returns;
// - every block of a data file goes first to a journal beside the temporary file, so a
//   recording killed at any point can be rebuilt at the next start (RecordingRecovery);
// - a file already at the final name is never replaced (the recording takes a free name),
//   unless the user confirmed its replacement (SavingProperties::replaceExisting): then the
//   complete file takes its place in one step;
// - "Saving done" (saveDone) is only sent for a complete file under its final name: for a
//   data file, every column holds exactly the rows written to it.
//
// The SavingProperties handed to saveData and saveOrvexData must be the sender's own copy
// (SavingProperties::copyOf), made before the queued call: the saver reads it on its thread.
class DataAsyncSaver : public QObject
{
    Q_OBJECT

public:
    // The header rows that travel with every block.
    struct savingHeaders
    {
        QStringList labelRow;  // "---" for time, then one label per channel column
        QStringList nameRow;   // "Time(s)", then one name per channel column
        QStringList sourceRow; // the source of the columns; the data file uses its first entry
    };

    // A column grown by a block: its path, its length before and after.
    struct GrownColumn
    {
        QByteArray path;
        hsize_t formerSize = 0;
        hsize_t newSize = 0;
    };

    explicit DataAsyncSaver(QObject* parent = nullptr);
    ~DataAsyncSaver() override;

    // Registers every type that crosses threads with the saver's slots and signals.
    static void registerMetaTypes();

    // The path a recording is finished under; baseName replaces the record's file name.
    static QString finalPathFor(const SavingProperties& properties, const QString& baseName);
    // A name beside path that no file has yet: "name (1).ext", "name (2).ext", ...
    static QString freePathFor(const QString& path);

    // The device text of a demo device's recordings: its name with a mark that the header
    // turns into the root attribute "Demo" (the "Device" attribute keeps the plain name, which
    // readers check).
    static QString demoDeviceText(const QString& deviceName);
    static bool isDemoDeviceText(const QString& deviceText);

    // The recording layout, shared with the recovery of killed recordings.
    // Root attributes "FileType" = "Data" and "Device" = consoleType; for a demo device's text
    // also "Demo" = "Demo device: made by the program, not recorded from an instrument".
    static bool writeDataFileHeader(Hdf5Writer& writer, hid_t file, const QString& consoleType);
    // Appends the block's columns under /Traces; grown lists every column it lengthened.
    static bool appendDataFileColumns(Hdf5Writer& writer, hid_t file, const cv::Mat& data,
                                      const savingHeaders& headers, QList<GrownColumn>* grown);
    // Cuts the columns back to their former lengths.
    static void cutBack(hid_t file, const QList<GrownColumn>& grown);
    // Checks a finished data file: every column listed holds exactly its expected length,
    // and every channel column as many values as its time column. False with the reason.
    static bool verifyDataFile(const QString& path, const QHash<QByteArray, hsize_t>& expected, QString* reason);

    // The producer's count of the blocks it handed to saveDataOverflowed: each is given back
    // as this thread takes it (set before the first block).
    void setBacklog(std::shared_ptr<SavingBacklog> backlog) { mBacklog = std::move(backlog); }
    // The bytes a block counts for in that backlog.
    static qint64 backlogBytesOf(const cv::Mat& data);

    // Blocks kept in memory because they could not be written yet.
    int pendingBlockCount() const;
    // Recordings whose last block was handed over but that could not be finished yet.
    int waitingRecordingCount() const;

    // Above this many bytes of kept blocks, further failing blocks cannot be kept.
    static constexpr qint64 maxPendingBytes = qint64(512) * 1024 * 1024;
    // Interval of the attempts to finish a recording whose last block could not be written.
    static constexpr int retryIntervalMs = 2000;
    // After a failed write, blocks arriving within this time are kept without another
    // attempt: a full disk is not retried 33 times a second (each failed attempt also costs
    // the library a little memory it never gives back).
    void setRetryBackoff(int milliseconds) { mRetryBackoffMs = milliseconds; }

signals:
    void statusChanged(const QString& message, int timeout = 0);
    void saveDone(const QString& done, double fileSize, const QString& newName, bool shouldUpdateFileIdx);
    void saveConfig(const QString& fileToSave);
    void reactivateAcquisition();
    void warnFileExist(const QString& filepath, const QString& tempFile);

public slots:
    void saveData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                  QSharedPointer<SavingProperties> savingProperties);
    void saveOrvexData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                       QSharedPointer<SavingProperties> savingProperties, bool last, QString consoleType);
    void saveDataOverflowed(cv::Mat data, DataAsyncSaver::savingHeaders headers, QString tempfilename,
                            QString consoleType);
    void resetForNewAcquisition();
    // Tries again to finish the recordings that are waiting for space (also run by a timer).
    void retryWaitingRecordings();

private:
    enum class Kind
    {
        Csv,
        DataFile
    };
    struct Block
    {
        Kind kind;
        cv::Mat data;
        savingHeaders headers;
        QString tempFile;
        QString consoleType;
        bool journaled = false;
    };
    // One temporary file being written.
    struct Recording
    {
        Kind kind = Kind::Csv;
        QString tempFile;
        hid_t file = -1; // a data file held open after a failed flush
        bool headerPending = true;
        QList<Block> pending;
        std::unique_ptr<RecordingJournal> journal;
        QHash<QByteArray, hsize_t> committed; // column lengths known written
        bool registered = false;
        // Finishing: the last block was handed over.
        bool waiting = false;
        QString finalPath;
        bool shouldUpdateFileIdx = false;
        bool replaceExisting = false;
        QString lastError;
        int lostRows = 0;
        QElapsedTimer lastFailure;
    };

    Recording& recordingFor(const QString& tempFile, Kind kind);
    void takeProperties(const QSharedPointer<SavingProperties>& savingProperties);
    // Writes the blocks kept from earlier failures of this file, then this one (if any).
    // Returns whether everything of the file is now on disk.
    bool writeInOrder(Recording& recording, const Block* block);
    bool writeDataFileBlocks(Recording& recording, QList<Block*> blocks);
    bool appendCsvBlock(Recording& recording, const cv::Mat& data, const savingHeaders& headers);
    void keep(Recording& recording, const Block& block);
    void finishFile(Recording& recording, bool complete);
    bool moveToFinalPath(Recording& recording, QString* movedTo);
    // Lets go of a data file that is held open (dropping what cannot be written).
    void release(Recording& recording);
    void removeFinishedJournals();

    bool mIsFinalBlock = true;
    QString mFinalPath;
    bool mFinalSaveStarted = false;
    bool mIndexUpdateSent = false;
    QSharedPointer<SavingProperties> mSavingProperties;
    bool mIsLastDataBlock = false;
    QFile mCsvFile;
    QFile mDataFile;
    hid_t mDataFileId = -1;
    bool mHeaderPending = true;

    Hdf5Writer* mWriter = nullptr;
    QTimer* mRetryTimer = nullptr;
    std::map<QString, std::unique_ptr<Recording>> mRecordings;
    QStringList mJournalsToRemove;
    qint64 mPendingBytes = 0;
    std::shared_ptr<SavingBacklog> mBacklog;
    int mLastPercent = -1;
    int mRetryBackoffMs = 1000;
};

Q_DECLARE_METATYPE(DataAsyncSaver::savingHeaders)
