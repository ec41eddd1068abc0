#include "cmosryz/CmosRyzSavingManager.h"

CmosRyzSavingManager::CmosRyzSavingManager(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<QSharedPointer<CmosRyzSavingObject>>("QSharedPointer<CmosRyzSavingObject>");
    qRegisterMetaType<QVector<QVector<Contour>>>("QVector<QVector<Contour>>");
}

void CmosRyzSavingManager::setSavingProperties(QSharedPointer<SavingProperties> properties)
{
    std::lock_guard<std::mutex> lock(mutex);
    savingProperties = properties;
}

void CmosRyzSavingManager::setVideoNames(const QStringList& names)
{
    std::lock_guard<std::mutex> lock(mutex);
    videoNames = names;
    createHeaders = true;
}

QStringList CmosRyzSavingManager::getVideoNames() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return videoNames;
}

void CmosRyzSavingManager::saveConfiguration(QSharedPointer<CmosRyzSettings> settings)
{
    std::lock_guard<std::mutex> lock(mutex);
    storedConfiguration = settings;
}

QSharedPointer<CmosRyzSettings> CmosRyzSavingManager::loadConfiguration()
{
    std::lock_guard<std::mutex> lock(mutex);
    return storedConfiguration;
}

QList<QSharedPointer<CmosRyzSavingObject>> CmosRyzSavingManager::receivedChunks() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return chunks;
}

int CmosRyzSavingManager::finishedRecordings() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
}

void CmosRyzSavingManager::initializeAsynSaver()
{
}

void CmosRyzSavingManager::setRoiNames(QStringList names)
{
    std::lock_guard<std::mutex> lock(mutex);
    roiNames = names;
}

void CmosRyzSavingManager::saveDataChunk(QSharedPointer<CmosRyzSavingObject> saverObject)
{
    if (!saverObject)
        return;
    bool closes = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        chunks.append(saverObject);
        recordingOpen = true;
        openRecording = saverObject->getTempFilename();
        createHeaders = false;
        closes = lastSave;
    }
    emit chunkProcessed(saverObject);
    if (closes)
        endRecording(saverObject->getTempFilename());
}

void CmosRyzSavingManager::setLastSave(bool toggle)
{
    std::lock_guard<std::mutex> lock(mutex);
    lastSave = !toggle;
}

void CmosRyzSavingManager::setIsCreateHeaders(bool isCreateHeaders)
{
    std::lock_guard<std::mutex> lock(mutex);
    createHeaders = isCreateHeaders;
}

void CmosRyzSavingManager::saveRois(QString filename, QVector<QVector<Contour>> rois)
{
    Q_UNUSED(filename)
    Q_UNUSED(rois)
}

void CmosRyzSavingManager::loadRois(QString filename)
{
    Q_UNUSED(filename)
    std::lock_guard<std::mutex> lock(mutex);
    roiNames.clear();
}

void CmosRyzSavingManager::finishRecording()
{
    QString tempFile;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!recordingOpen)
            return;
        tempFile = openRecording;
    }
    endRecording(tempFile);
}

void CmosRyzSavingManager::endRecording(const QString& tempFile)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        recordingOpen = false;
        lastSave = false;
        createHeaders = true;
        ++finished;
    }
    emit saveDone(QString(), 0.0, tempFile, true);
}
