#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <mutex>

#include "cmosryz/CmosRyzSavingObject.h"
#include "cmosryz/CmosRyzSettings.h"
#include "datafile/SavingProperties.h"
#include "plots/image/Contour.h"

// The recording side of the photometry tab, on a thread of its own. For now it keeps what it is
// handed, in order: the chunks of a recording (reported one by one with chunkProcessed), the
// saving properties, region and video names and the last configuration stored; the end of a
// recording is reported with saveDone. Writing the TIFF stacks, the CSV table, region files and
// the configuration file comes with the recording work.
class CmosRyzSavingManager : public QObject
{
    Q_OBJECT

public:
    explicit CmosRyzSavingManager(QObject* parent = nullptr);

    // Direct calls from the GUI thread; guarded against the manager's own thread.
    void setSavingProperties(QSharedPointer<SavingProperties> properties);
    void setVideoNames(const QStringList& names);
    QStringList getVideoNames() const;
    void saveConfiguration(QSharedPointer<CmosRyzSettings> settings);
    // The configuration stored last; null when none was.
    QSharedPointer<CmosRyzSettings> loadConfiguration();

    // What the manager was handed so far (any thread).
    QList<QSharedPointer<CmosRyzSavingObject>> receivedChunks() const;
    int finishedRecordings() const;

public slots:
    void initializeAsynSaver();
    void setRoiNames(QStringList roiNames);
    Q_INVOKABLE void saveDataChunk(QSharedPointer<CmosRyzSavingObject> saverObject);
    Q_INVOKABLE void setLastSave(bool toggle);
    Q_INVOKABLE void setIsCreateHeaders(bool isCreateHeaders);
    Q_INVOKABLE void saveRois(QString filename, QVector<QVector<Contour>> rois);
    Q_INVOKABLE void loadRois(QString filename);
    // Ends the recording in progress, if any (the device went).
    Q_INVOKABLE void finishRecording();

signals:
    void roisLoaded(QVector<QVector<Contour>> rois, QStringList roiNames);
    void saveDone(QString done, double fileSize, QString newName, bool shouldUpdateFileIdx);
    void warnFileExist(QString filepath, QString tempFile);
    // One chunk was taken over.
    void chunkProcessed(QSharedPointer<CmosRyzSavingObject> saverObject);

private:
    void endRecording(const QString& tempFile);

    mutable std::mutex mutex;
    QSharedPointer<SavingProperties> savingProperties;
    QStringList videoNames;
    QStringList roiNames;
    QSharedPointer<CmosRyzSettings> storedConfiguration;
    QList<QSharedPointer<CmosRyzSavingObject>> chunks;
    QString openRecording;
    bool recordingOpen = false;
    bool lastSave = false;
    bool createHeaders = true;
    int finished = 0;
};

