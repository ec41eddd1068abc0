#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include "cmosryz/CmosRyzData.h"
#include "cmosryz/CmosRyzTraceTag.h"

// One chunk of a photometry recording, packed on the GUI thread and handed to the saving
// manager on its thread: the frame records of every video channel, the box's input samples since
// the previous chunk, the event tags and where the recording goes. Not changed after it is
// queued; the manager releases it when processed.
class CmosRyzSavingObject : public QObject
{
    Q_OBJECT

public:
    explicit CmosRyzSavingObject(QObject* parent = nullptr) : QObject(parent) {}

    // CV_64F: column 0 time in seconds, one column per recorded box channel.
    cv::Mat getInputSamples() const { return inputSamples; }
    void setInputSamples(const cv::Mat& value) { inputSamples = value; }
    QList<QSharedPointer<CmosRyzData>> getRecords() const { return records; }
    void setRecords(const QList<QSharedPointer<CmosRyzData>>& value) { records = value; }
    QString getTempFilename() const { return tempFilename; }
    void setTempFilename(const QString& value) { tempFilename = value; }
    QString getBasePath() const { return basePath; }
    void setBasePath(const QString& value) { basePath = value; }
    QStringList getChannelTitles() const { return channelTitles; }
    void setChannelTitles(const QStringList& value) { channelTitles = value; }
    QList<CmosRyzTagRecord> getTags() const { return tags; }
    // Keeps each tag's time, number, source and label, not the plot item.
    void setTags(const QList<QSharedPointer<CmosRyzTraceTag>>& value);
    void setTagRecords(const QList<CmosRyzTagRecord>& value) { tags = value; }
    // The frames and pixel bytes this chunk holds in the saving backlog (0 when not counted).
    int getQueuedFrames() const { return queuedFrames; }
    qint64 getQueuedBytes() const { return queuedBytes; }
    void setQueued(int frames, qint64 bytes)
    {
        queuedFrames = frames;
        queuedBytes = bytes;
    }
    // Frames of this chunk dropped before saving (the backlog was full): its records carry
    // their values without the frames.
    int getDroppedFrames() const { return droppedFrames; }
    void setDroppedFrames(int frames) { droppedFrames = frames; }

private:
    cv::Mat inputSamples;
    QList<QSharedPointer<CmosRyzData>> records;
    QString tempFilename;
    QString basePath;
    QStringList channelTitles;
    QList<CmosRyzTagRecord> tags;
    int queuedFrames = 0;
    qint64 queuedBytes = 0;
    int droppedFrames = 0;
};

Q_DECLARE_METATYPE(QSharedPointer<CmosRyzSavingObject>)
