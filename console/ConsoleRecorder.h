#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>

#include <opencv2/core.hpp>

#include <deque>
#include <functional>
#include <limits>
#include <memory>

#include "datafile/DataAsyncSaver.h"
#include "datafile/SavingProperties.h"
#include "usb/DataModel.h"

class AbstractConsole;
class AbstractConsoleModel;
class AbstractConsoleView;
class QTimer;
class SavingBacklog;
class SavingManager;

// A console's recording path: the saver, the samples that leave the traces for the file while
// they arrive, the devices' requests to save and trim, the recording's status and lag, its end
// and the export. The console owns one; its end comes through end() whatever ended it (Stop,
// Stop All, the tab's or the program's close, a signal, a firmware update, saving that stayed
// behind).
//
// Runs on the GUI thread, beside its console. Recorded blocks leave queued to the saver on the
// console's saving thread.
//
// Every sample is recorded exactly once: a block covers the samples of each saved trace after
// the last one saved, and only saved samples leave a trace's buffer; samples a decimation block
// cannot take yet stay for a later block.
class ConsoleRecorder : public QObject
{
    Q_OBJECT

public:
    using Models = QList<QSharedPointer<DataModel>>;

    explicit ConsoleRecorder(AbstractConsole& console);
    ~ConsoleRecorder() override;

    // The saver, made once, on the console's saving thread when it has one.
    void initAsyncSaver();
    DataAsyncSaver* getAsyncSaver() const { return mAsyncSaver; }
    // The blocks handed to the saver and not yet taken by it. While it holds the bound, no new
    // block is taken: the samples stay in their traces (which let only saved samples go) and go
    // in one larger block once the saver caught up, so a slow or stalled disk holds up the
    // file, never the memory of a queue, and no sample is dropped.
    SavingBacklog& getSavingBacklog() const { return *mSavingBacklog; }
    // At least this many values may wait for the saver (two seconds of the set-up's values
    // when more), never more than the backlog's byte ceiling.
    static constexpr qint64 savingBacklogFloorValues = qint64(1) << 18;
    // The values a second a recording with the set-up now writes: every saved trace at its rate
    // (its own once it holds a second of samples, else the box's acquisition rate) and the time
    // columns, decimated as set.
    virtual double recordedValuesPerSecond() const;
    // The bytes an hour that recording takes on its disk: a data file and its journal (the
    // journal holds every block again until the recording ends), or CSV text.
    qint64 estimatedRecordingBytesPerHour() const;
    // The points a trace holds (0 without a buffer), and the time of its point at index.
    static int pointCount(const QSharedPointer<DataModel>& model);
    static double keyAt(const QSharedPointer<DataModel>& model, int index);
    // The rate of a trace: measured from its samples once they span a second, else fallback.
    static double traceRate(const QSharedPointer<DataModel>& model, double fallback);

    bool isRecording() const { return mIsRecording; }
    // A recording runs, or its end has not reached its files yet (the final blocks are queued
    // or being written): the program and a closing tab wait for this to clear.
    bool hasRecordingInProgress() const { return mIsRecording || mFinalExportQueued || mFinalSavesPending > 0; }
    // Whether the run is saved, decided at its start (a live run is not).
    bool shouldSaveData() const { return mShouldSaveData; }
    void setShouldSaveData(bool save) { mShouldSaveData = save; }

    QString getTempFilename() const { return mTempFilename; }
    QStringList getTemporaryFilenames() const;

    // The data models to save, in column order: the analog inputs' (sorted), the digital
    // lines', the analog outputs'.
    Models getSavingDataModels() const;
    // The analog inputs' models grouped by channel, newest first within a channel, then by
    // trace kind 7, 3, 4, 2, 1; filtered traces (6) are left out.
    static Models sortDataModels(const Models& models);
    static bool dataModelLessThan(const QSharedPointer<DataModel>& a, const QSharedPointer<DataModel>& b);
    // The blocks laid into one NaN-filled matrix: the console block first, each
    // de-interleaved block below, in its model's own column.
    static cv::Mat buildSavingMatrix(const QMap<int, cv::Mat>& matrices, const Models& models);
    // The four temporary names for the properties at a time: temp_, tempHDMI_, tempAntenna1_,
    // tempAntenna2_.
    static QStringList makeTemporaryFilenames(const SavingProperties& properties, const QTime& time);
    // The latest time among the first m points of every model that is not de-interleaved.
    static double latestTimeOfFirstPoints(const Models& models, int m);

    // What the recorder hears of the console's window (its saving record, its exports) and
    // model (the receivers' flush, what they did to the streams).
    void connectParts(AbstractConsoleView* view, AbstractConsoleModel* model);
    // A start: what the last acquisition left goes (its file's names and stream notes, its
    // saved positions); with record, a recording begins, its samples going to the file as
    // they arrive.
    void prepareAcquisition(bool record);
    // The rate (Hz) the box runs the stream of `device` at in this acquisition, for its file.
    void setStreamSamplingRate(const QString& device, double hz) { mStreamSamplingRates.insert(device, hz); }
    // A stream dropped damaged packets: said now, and written into the recording's file.
    void noteDroppedPackets(const QString& device, quint64 count, const QString& reason);
    void noteStreamStartOffset(const QString& device, double offsetUs) { mStreamStartOffsets.insert(device, offsetUs); }

    // The one end of a recording, whatever ended it: once the receivers handed over their last
    // batches, what is not in the files yet goes to them (the window's final export); without
    // a target nothing is left to finish.
    void end();
    // The tab or the program closes (the console was stopped): the recording ends as a Stop
    // ends it, once every receiver has handed over its last batch, never later than
    // closeFlushWaitMs; released is called right before that end.
    void endForClose(std::function<void()> released);

    void writeNotesFile(const QString& fileName);

public slots:
    // The window's saving record was published: the temporary names follow it.
    void initTemporaryFilename();
    // The devices' requests to save and trim their oldest samples, at most one handled per
    // removalIntervalMs: each streaming device asks after every batch past its kept history
    // (up to four devices of a console, each every 30 ms), and each handling runs over all of
    // the console's streams. A request that comes while the interval runs waits for its end, the
    // largest count asked in it kept; one made before a start, a stop or a recording's start or
    // end is dropped.
    void requestRemoval(int n);
    // A request handled: saved and trimmed while the run is saved, trimmed otherwise.
    virtual void removeData(int nbOfDataToRemove);
    // An export to the chosen file, or (empty) the end of the recording.
    virtual void exportData(QString filename);
    // The window's lock released: the acquisition's end has been handled.
    void reactivateAcquisition();
    // The window asked for an export; an empty name is the recording's final export, which is
    // queued: until it runs, nothing may slip in (a close).
    void onExportAsked(const QString& filename);
    // The receivers' final flush: once every receiver handed over its last batch, the
    // recording ends (end()), or the window is released when none ran.
    void onFlushReceived();

signals:
    void saveData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                  QSharedPointer<SavingProperties> savingProperties);
    void saveOrvexData(cv::Mat matrixList, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                       QSharedPointer<SavingProperties> savingProperties, bool last, QString consoleType);
    void sendSaveDataOverflowed(cv::Mat matrixList, DataAsyncSaver::savingHeaders headers, QString tempfilename,
                                QString consoleType);

private slots:
    void saveDone(QString done, double fileSize, QString newName, bool shouldUpdateFileIdx);

protected:
    AbstractConsole& console() const { return mConsole; }
    AbstractConsoleView* view() const;
    AbstractConsoleModel* consoleModel() const;

    // The console channels' part of one block of a running recording.
    struct RecordedBlock
    {
        // Per key as SavingManager::getSavingMatrices gives them, key -1 decimated; empty
        // when nothing is saved this time.
        QMap<int, cv::Mat> matrices;
        // The saving models, in column order.
        Models models;
        // The saving models hold no sample at all.
        bool nothingBuffered = false;
    };
    // Where an export (or the end of a recording) goes, on a saving record of its own.
    struct ExportTarget
    {
        QSharedPointer<SavingProperties> properties;
        // Console, HDMI port, antenna 1, antenna 2.
        QStringList temporaryFiles;
        bool dataFile = false;
    };

    // Saves every sample of the saving list that arrived since the last block, then lets the
    // display drop its oldest n (only saved ones).
    virtual void saveDataAndRemove(int n);
    // Every sample of the saving list not yet sent to the file (in whole decimation blocks when
    // decimation is on, the rest waiting for the next block), decimated; they count as sent.
    // Then the display's oldest n samples leave their traces, never one not yet sent, and the
    // console channels' unsaved traces (filtered ones) follow them.
    RecordedBlock takeRecordedBlock(int n);
    // Sends a recorded block to the console's temporary file: the data file's blocks one by
    // one, or CSV's assembled matrix.
    void emitRecordedBlocks(const QMap<int, cv::Mat>& matrices, const Models& models);
    // The device text of the data files: the console's name, marked for a demo console.
    QString savingDeviceText() const;
    // An empty filename: the recording's own target. Otherwise the chosen file, in the
    // format of its suffix, with temporary names of its own beside it.
    ExportTarget makeExportTarget(const QString& filename) const;
    // Every buffered sample of the models, by key, decimated by whole blocks when the
    // properties ask for it; only blocks with rows.
    // With unsavedOnly (the end of a recording), only the samples not yet sent to its file.
    QList<QPair<int, cv::Mat>> getExportBlocks(const Models& models, const SavingProperties& properties,
                                               bool unsavedOnly = false);
    // Per model, the position of its first sample not yet sent to the recording's file.
    QVector<int> unsavedPositions(const Models& models) const;
    // The display's oldest n samples leave the saving traces (never one not yet saved), and
    // the console's unsaved traces follow them.
    void trimSavedSamples(const Models& models, int n);
    // Sends every console-channel sample that arrived since the last block to the file.
    virtual void saveArrivedSamples();
    // The time of a saving trace's last sample sent to the recording's file (-inf: none yet).
    double savedUpTo(const DataModel* model) const
    {
        return mSavedUpTo.value(model, -std::numeric_limits<double>::infinity());
    }
    void markSavedUpTo(const DataModel* model, double time) { mSavedUpTo.insert(model, time); }
    // Interval at which arrived samples go to the recording's file.
    static constexpr int arrivalSaveIntervalMs = 250;
    // The saver holds its bound: the next block waits (counted as held back).
    bool savingBacklogFull();
    // Header rows of a console block in the data file (key -1, or a de-interleaved key).
    DataAsyncSaver::savingHeaders dataFileHeaders(const Models& models, int key) const;
    // The blocks laid into one CSV matrix, sorted by time, equal times merged.
    cv::Mat buildCsvMatrix(const QList<QPair<int, cv::Mat>>& blocks, const Models& models) const;
    DataAsyncSaver::savingHeaders csvHeaders(const Models& models) const;
    // A trace of the HDMI port or of an antenna: cut with its own stream, not the console's.
    static bool isHeadstageModel(const QSharedPointer<DataModel>& model);
    // The time of the last point `model` holds beyond the history its streaming device keeps:
    // -inf when it holds no more than that, +inf when no streaming device feeds it.
    double keptHistoryBound(const QSharedPointer<DataModel>& model) const;
    // Trims the stream buffers when nothing is saved: the oldest n samples by time.
    void removeProcessedData(int n);
    void initSavingManager();
    void updateRecordingStatus();

    QSharedPointer<SavingManager> mSavingManager;
    QString mTempFilename;
    QString mTempHDMIFilename;
    QString mTempAntenna1Filename;
    QString mTempAntenna2Filename;
    bool mIsRecording = false;
    // The window asked for the recording's final export, which is queued: from the end of the
    // recording until the export hands its blocks to the saver, nothing may slip in (a close).
    bool mFinalExportQueued = false;
    // This recording sent blocks to its file before its end.
    bool mBlocksSentThisRecording = false;

private:
    AbstractConsole& mConsole;
    QPointer<DataAsyncSaver> mAsyncSaver;
    bool mShouldSaveData = true;
    // Files whose final block went to the saver and that it has not reported finished yet.
    int mFinalSavesPending = 0;
    // A close stopped the recording: its end follows the receivers' last batches, as a Stop's
    // does, or closeFlushWaitMs at the latest.
    bool mEndAfterFlush = false;
    std::function<void()> mReleasedAtClose;
    static constexpr int closeFlushWaitMs = 3000;
    bool anyReceiverStreaming() const;
    // The close's end: what the console holds goes, then the recording ends.
    void endClosing();
    // Per saving trace, the time of its last sample sent to the recording's file.
    QHash<const DataModel*, double> mSavedUpTo;
    std::shared_ptr<SavingBacklog> mSavingBacklog;
    QTimer* mArrivalTimer = nullptr;
    // What the receivers did to this acquisition's streams, written into the recording's file:
    // each headstage's start offset (µs, by device name), the rate the box runs a stream at when
    // the settings record cannot say it (the Intan port's, Hz, by device name) and a line per
    // stream that dropped damaged packets.
    QMap<QString, double> mStreamStartOffsets;
    QMap<QString, double> mStreamSamplingRates;
    QMap<QString, QString> mStreamDropNotes;

    // How far saving is behind the samples that arrived: since the oldest block the saver has
    // not taken was handed over (at least the span of the console's first saving trace not
    // handed over), and the bytes waiting in the traces (heldBytes) and with the saver (bytes).
    struct SavingLag
    {
        double seconds = 0;
        qint64 heldBytes = 0;
        qint64 bytes = 0;
    };
    SavingLag savingLag();
    // The blocks handed to the saver that it may not have taken yet, oldest first: values and
    // when each was handed over (mSaverClock); the saver takes them in that order.
    struct HandedBlock
    {
        qint64 items = 0;
        qint64 atMs = 0;
    };
    std::deque<HandedBlock> mHandedBlocks;
    qint64 mHandedItems = 0;
    QElapsedTimer mSaverClock;
    // The recording is being ended because saving stayed behind.
    bool mEndingForLag = false;
    QTimer* mRecordingClock = nullptr;
    QElapsedTimer mRecordingTime;

    // What a removal request is made in (recording, saving, started).
    int removalState() const;
    static constexpr int removalIntervalMs = 100;
    QTimer* mRemovalTimer = nullptr;
    int mPendingRemoval = 0;
    int mPendingRemovalState = 0;
};
