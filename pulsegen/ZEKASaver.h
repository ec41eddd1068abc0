#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <hdf5.h>
#include <opencv2/core.hpp>

#include <limits>
#include <map>
#include <memory>

#include "datafile/CvMatMetaType.h"
#include "datafile/SavingProperties.h"
#include "pulsegen/ZEKADataModel.h"
#include "pulsegen/ZEKADecoder.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"

class Hdf5Writer;
class QTimer;
class SavingBacklog;

// Keeps the decoded input samples of a pulse generator and records them, on a thread of its own.
//
// One data model per hardware channel; blocks are added to the models of the named channels.
// Once every named model holds a minute, the samples beyond a 59.975 s window are written (while
// recording) and dropped, and the plots are told to drop them too. A recording goes to a
// temporary file (CSV or data file) and is moved to its final name at the end.
//
// Every hand-over runs as a slot on the saver's thread (queued calls from the controller), so
// none of them overlaps a block being written. Records are kept as the saver's own copies:
// callers pass copySettings()/copyGlobalSettings()/SavingProperties::copyOf results.
//
// Nothing recorded is lost silently:
// - a block that cannot be written (folder gone or read-only, disk full) is kept in memory and
//   written before the next block of its file; a CSV file is cut back to its last whole line and
//   the data file's columns to the rows known written, so a block is never written twice;
// - "Saving done" is only reported for a complete file under its final name; a failed move
//   names the temporary file that holds the data;
// - an existing final file is replaced only when the caller approved it (finalizeFile with
//   replaceExisting), and then atomically; otherwise the move never replaces a file.
class ZEKASaver : public QObject
{
    Q_OBJECT

public:
    explicit ZEKASaver(QObject* parent = nullptr);
    ~ZEKASaver() override;

    static void registerMetaTypes();
    // Independent, parentless copies for the saver's thread.
    static QList<QSharedPointer<ZEKASettings>> copySettings(const QList<QSharedPointer<ZEKASettings>>& settings);
    static QSharedPointer<ZEKAGlobalSettings> copyGlobalSettings(const QSharedPointer<ZEKAGlobalSettings>& settings);

    // Before the thread starts.
    void setDeviceDescription(ZEKADeviceDescription description) { deviceDescription = description; }
    // The controller's count of the samples it handed over: each hand-over is given back as
    // this thread takes it.
    void setBacklog(std::shared_ptr<SavingBacklog> value) { backlog = std::move(value); }

    // Seconds of samples a named channel holds before the oldest are written and dropped.
    static constexpr int windowSeconds = 60;
    // Blocks kept after failed writes may take this much memory; beyond it they are reported lost.
    static constexpr qint64 maxPendingBytes = qint64(512) * 1024 * 1024;
    // While blocks are kept, writing them is tried again this often (also with every new block).
    static constexpr int retryIntervalMs = 2000;
    // The data file's columns are chunked by at least this many rows, whatever the first block
    // holds: small chunks cost more index than data.
    static constexpr int minimumChunkRows = 4096;
    // While recording, the samples go to the file once they span this much of the recording
    // (and its first samples at once): a killed program or a power cut loses at most about
    // this much of it.
    static constexpr double writeIntervalSeconds = 0.5;

    // The next start's recovery of a data file this saver left unfinished (its program was
    // killed): the file as it stands, every column cut to the rows all of them hold, under
    // the recovered name. Added to the recovery by the program at start.
    static bool isOwnLeftOver(const QString& tempFile);
    static bool recoverLeftOver(const QString& tempFile, const QString& output, double* firstTime, double* lastTime,
                                qint64* rows, QString* error);

    // Read on the saver's thread (or while it does not run).
    QString getFinalFilePath() const { return finalFilePath; }
    QString getTempFilePath() const { return tempFilePath; }
    QList<QSharedPointer<ZEKADataModel>> getDataModels() const { return dataModels; }
    int getChannelCount() const { return channelCount; }
    int pendingRowCount() const;
    // Rows of the named models that a full window keeps, at the current sampling frequency.
    double windowRows() const;

signals:
    void sendWarnFileExist(QString filePath, QString tempFilePath);
    void sendClearGraphDataBefore(double key);
    void statusChanged(QString message, int timeout);
    void statusChanged(QString message);
    // The end of a recording was handled: its file is under its final name, or the status
    // said where the data are. Sent once per recording.
    void sendSavedAllData();
    // A recording's temporary file is in the register (before its first row): while it goes
    // on, the tab touches its entry.
    void recordingRegistered(QString tempFilePath);
    // A recording's file could not be written, finished or moved; its data are in tempFilePath
    // (and, for blocks not written yet, in memory, retried).
    void sendSavingFailed(QString tempFilePath, QString reason);

public slots:
    void initDataModels();
    void saveAndRemoveBufferedData(GraphDataContainerVector dataVector, QString deviceName, bool isRecording);
    void saveRemainingData(QString deviceName);
    void setSavingProperties(QSharedPointer<SavingProperties> savingProp);
    void setZEKASettings(QList<QSharedPointer<ZEKASettings>> settingsList, int nrOfChannels);
    void setZEKAGlobalSettings(QSharedPointer<ZEKAGlobalSettings> globalSettings);
    void setNewChannelForDataModelReceived(int channelIndex, nsZEKA::Mode mode, QString name);
    void setDataModelName(int channelIndex, QString name);
    void resetBuffers();
    // Moves the recording written to tempPath to finalPath. An existing file at finalPath is
    // replaced only with replaceExisting; without it the file-exists question is asked again.
    void finalizeFile(QString finalPath, QString tempPath, bool replaceExisting = false);
    // Writes the blocks kept after failures (run by a timer while there are any).
    void retryPendingBlocks();

private:
    enum class Kind
    {
        Csv,
        DataFile
    };
    // One block of rows with what it is written with.
    struct Block
    {
        cv::Mat matrix; // column 0 time, then one column per named channel
        QStringList headers;
        QList<QSharedPointer<ZEKASettings>> configurations; // one per value column (may be null)
        QList<int> channels;                                // the channel of each value column
        QString deviceName;
        bool finalFlush = false;
    };
    // One temporary file being written.
    struct Recording
    {
        Kind kind = Kind::Csv;
        QString tempPath;
        QString finalPath;
        hid_t file = -1; // a data file held open after a failed flush
        bool isFirstBlock = true;
        QList<Block> pending;
        bool failing = false;
        QString lastError;
        qint64 rowsWritten = 0;
        qint64 lostRows = 0;
        // Finishing: the final flush was handed over.
        bool finishing = false;
        bool replaceApproved = false;
        bool askedForFinalName = false;
        bool endReported = false;
        // The time of the last row handed to the file.
        double writtenUpTo = -std::numeric_limits<double>::infinity();
        bool registered = false;
        // A CSV file keeps the columns of its header line: the channels it was started with.
        QList<int> csvChannels;
    };

    void updateFilePaths();
    Recording& currentRecording();
    Recording* findRecording(const QString& tempPath);
    // Writes the recording's kept blocks, then block (when given). False when something of it
    // could not be written; then block is kept too.
    bool writeInOrder(Recording& recording, const Block* block);
    bool writeCsvBlock(Recording& recording, const Block& block);
    bool writeDataFileBlock(Recording& recording, const Block& block);
    void keep(Recording& recording, const Block& block);
    void releaseFile(Recording& recording);
    void reportProgress();
    // The end of a recording once everything of it is written.
    void finishRecording(Recording& recording);
    bool warnIfFinalFileExists(Recording& recording);
    static bool moveFile(const QString& from, const QString& to, bool replace, QString* reason, int* code);
    void forget(const QString& tempPath);
    void scheduleRetry();

    void removeSavedPoints(bool isBuffering);
    // The recording's rows not handed to its file yet go to it (once they span
    // writeIntervalSeconds, unless now is set).
    void writeNewRows(Recording& recording, bool now);
    // The rows of the named models whose time is after `after`.
    Block buildBlock(double after) const;
    cv::Mat makeColumn(const QCPGraphDataContainer& points, int first, int rows, bool keys) const;
    QStringList buildHeaders() const;
    QList<QSharedPointer<ZEKADataModel>> namedModels(bool withPoints) const;
    double samplingFrequency() const;
    // A channel unnamed while a recording runs keeps its name until the recording ends.
    bool keepNameDuringRecording(int channelIndex, const QString& name);
    void endOfRecordingNames();

    double pointsToSave = 0;
    double savedPoints = 0;
    QString deviceName;
    QList<QSharedPointer<ZEKASettings>> settingsList;
    QSharedPointer<ZEKAGlobalSettings> globalSettings;
    ZEKADeviceDescription deviceDescription;
    QList<QSharedPointer<ZEKADataModel>> dataModels;
    QSharedPointer<SavingProperties> savingProperties;
    int channelCount = 0;
    QString finalFilePath;
    QString tempFilePath;

    std::unique_ptr<Hdf5Writer> writer;
    QTimer* retryTimer = nullptr;
    std::map<QString, std::unique_ptr<Recording>> recordings;
    qint64 pendingBytes = 0;
    int lastPercent = -1;
    bool recordingRunning = false;
    QList<int> unnamedAtRecordingEnd;
    std::shared_ptr<SavingBacklog> backlog;
};
