#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

#include "cmosryz/CmosRyzRecordingTable.h"
#include "cmosryz/CmosRyzSavingObject.h"
#include "cmosryz/CmosRyzSettings.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/SavingProperties.h"
#include "image/Contour.h"

class AsyncSaver;
class CmosRyzSavingBacklog;

// Records the photometry tab's acquisitions on a thread of its own: the frames of the first three
// video tabs as one TIFF stack each, and one CSV table (inputs, region values, events) per
// recording, both appended chunk by chunk. Also writes and reads region files, and (on the GUI
// thread) the driver's configuration record.
//
// A recording begins with setLastSave(true) (or with the first chunk after the previous
// recording ended) and takes one copy of the saving settings and video names then; later edits
// count for the next recording. It ends with the chunk processed after setLastSave(false), with
// finishRecording(), or, should neither come, when the next recording begins: every recording is
// finished under its final names, also when its last chunk holds nothing.
class CmosRyzSavingManager : public QObject
{
    Q_OBJECT

public:
    explicit CmosRyzSavingManager(QObject* parent = nullptr);
    ~CmosRyzSavingManager() override;

    // Direct calls from the GUI thread; guarded against the manager's own thread.
    void setSavingProperties(QSharedPointer<SavingProperties> properties);
    void setVideoNames(const QStringList& names);
    QStringList getVideoNames() const;
    // The recordings come from a demo device: their stacks say so (any thread; taken at the
    // next recording's start).
    void setDemo(bool demo) { demoDevice = demo; }

    // GUI thread. Asks for a configuration file (when filename is empty) and writes the settings
    // as its "NQLX Settings" record. False when cancelled or refused (the user is told why).
    bool saveConfiguration(QSharedPointer<CmosRyzSettings> settings, const QString& filename = QString());
    // GUI thread. Asks for a configuration file (when filename is empty) and reads it back; null
    // when cancelled or not loadable (the user is told why, unless cancelled).
    QSharedPointer<CmosRyzSettings> loadConfiguration(const QString& filename = QString());

    // Recordings finished so far (any thread).
    int finishedRecordings() const;

    // The bounded backlog the controller counts its chunks in; each chunk processed gives its
    // share back. Set before the manager's thread starts.
    void setBacklog(std::shared_ptr<CmosRyzSavingBacklog> value) { backlog = std::move(value); }

    // The text of a finished recording's report: the files and their size in MiB.
    static QString doneText(const QStringList& files, double megabytes);

public slots:
    void initializeAsynSaver();
    void setRoiNames(QStringList roiNames);
    Q_INVOKABLE void saveDataChunk(QSharedPointer<CmosRyzSavingObject> saverObject);
    Q_INVOKABLE void setLastSave(bool toggle);
    Q_INVOKABLE void setIsCreateHeaders(bool isCreateHeaders);
    Q_INVOKABLE void saveRois(QString filename, QVector<QVector<Contour>> rois);
    Q_INVOKABLE void loadRois(QString filename);
    // Ends the recording in progress, if any (the tab closes or the device went).
    Q_INVOKABLE void finishRecording();

signals:
    void roisLoaded(QVector<QVector<Contour>> rois, QStringList roiNames);
    void saveDone(QString done, double fileSize, QString newName, bool shouldUpdateFileIdx);
    void warnFileExist(QString filepath, QString tempFile);
    // One chunk was processed.
    void chunkProcessed(QSharedPointer<CmosRyzSavingObject> saverObject);
    // A file could not be read or written, or a chunk was refused: message says which and why.
    void fileError(QString message);

private:
    struct Recording
    {
        bool active = false;
        QSharedPointer<SavingProperties> properties;
        QStringList videoNames;
        cmosRecording::Flags flags;
        bool video = false;
        bool data = false;
        // The table's columns, fixed by the first chunk (its headers are the file's).
        bool layoutKnown = false;
        cmosRecording::Layout layout;
        cmosRecording::Headers headers;
        QString tempFile;
        bool dataRefused = false;
        bool dataFinished = false;
        bool videoReported = false;
        bool noRegions = false;
        // Video tab -> the stack file it writes (a free name when the asked one was taken).
        QMap<int, QString> stackFiles;
        QSet<int> failedStacks;
        // Video tab -> frames handed to its stack, and frames not written after it failed.
        QMap<int, int> stackFrames;
        QMap<int, int> stackFramesDropped;
        QSet<QString> reported;
        int skippedFrames = 0;
        // Frames dropped before they reached this thread: the backlog was full.
        int backlogDroppedFrames = 0;
        cmosRecording::Dropped dropped;
        // The cameras and the box count from their own starts: each clock's first time of the
        // recording is its zero.
        cmosRecording::Origins origins;
        bool cameraOriginKnown = false;
        bool boxOriginKnown = false;
        // The frames and the box's inputs reach a chunk with different delays: the rows later
        // than where every stream has arrived wait here for the next chunk, so that the file's
        // times only go forward (and an instant split between chunks is one row).
        cv::Mat heldRows;
        cmosRecording::StreamEnds streamEnds;
    };

    void beginRecording();
    void takeSettings();
    // The first times of the recording on the cameras' and the box's clocks, from the chunk
    // that first carries them.
    void takeOrigins(const CmosRyzSavingObject& chunk);
    void videoPart(const CmosRyzSavingObject& chunk);
    void dataPart(const CmosRyzSavingObject& chunk, bool last);
    // Reports the stacks of the recording once; dataFile is the recording's CSV file, if any.
    void reportVideo(const QString& dataFile);
    // Says what is left of a stack that failed; removes it when it holds no page.
    void reportFailedStack(int tab, const QString& file);
    void endRecording();
    void reportError(const QString& message);
    DataAsyncSaver::savingHeaders savingHeaders() const;

    std::shared_ptr<CmosRyzSavingBacklog> backlog;
    mutable std::mutex mutex;
    // Shared with the GUI thread (under mutex).
    QSharedPointer<SavingProperties> savingProperties;
    QStringList videoNames;
    QStringList roiNames;
    int finished = 0;

    // The manager's own thread.
    AsyncSaver* stackSaver = nullptr;
    std::atomic<bool> demoDevice{false};
    DataAsyncSaver* dataSaver = nullptr;
    bool lastSave = false;
    // Also set by setVideoNames on the GUI thread.
    std::atomic<bool> createHeaders{true};
    bool settingsTaken = false;
    QSharedPointer<SavingProperties> pendingProperties;
    QStringList pendingVideoNames;
    // The video tab whose stack is being written (-1 between stacks).
    int savingTab = -1;
    Recording recording;
};
