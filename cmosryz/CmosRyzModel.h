#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <opencv2/core.hpp>

#include <qcustomplot.h>

#include "cmosryz/CmosRyzData.h"
#include "cmosryz/CmosRyzMetaTypes.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzTraceTag.h"
#include "cmosryz/CmosRyzVideoChannel.h"
#include "datafile/SavingProperties.h"
#include "pulsesettings/ZEKASettings.h"

// Turns the photometry acquisition settings into the eight output channels of the box (0 camera
// one trigger, 1 to 3 excitations, 4 camera two trigger, 5 to 7 the digital lines), the video
// channels that turn frames into traces and the settings of the cameras. Also holds the user's
// edits of single outputs, the sample containers of the box's traces, the recording's tags and
// the data packages waiting to be saved, which it hands out in chunks. GUI thread only.
class CmosRyzModel : public QObject
{
    Q_OBJECT

public:
    static constexpr int channelCount = 8;
    // Packages per video channel in one chunk.
    static constexpr int chunkPackagesPerChannel = 100;
    // A chunk is handed on once its first package is this old, however few it holds: at low
    // rates 100 packages are seconds of frames, all lost to a kill while they wait here.
    static constexpr qint64 chunkMaxAgeMs = 500;

    explicit CmosRyzModel(QObject* parent = nullptr);

    // Refuses (settingsRefused, nothing changed) a record that cannot be applied.
    bool translateSettings(QSharedPointer<CmosRyzSettings> settings, bool isFullApply);

    QList<QSharedPointer<CmosRyzVideoChannel>> getVideoChannels() const { return videoChannels; }
    QList<QSharedPointer<ZEKASettings>> getZEKAChannels() const { return zekaChannels; }
    QList<QSharedPointer<CmosRyzTraceTag>> getTags() const { return tags; }
    int getSettingPreset() const { return settings ? settings->getSettingPreset() : -1; }
    QSharedPointer<CmosRyzSettings> getCmosSettings() const { return settings; }
    double getCameraFrameRate() const { return cameraFrameRate; }
    bool getIsFullApply() const { return isFullApply; }
    QSharedPointer<QCPGraphDataContainer> getPreviewContainer(int channelIndex) const
    {
        return previewContainers.value(channelIndex);
    }
    QList<int> getRecordingChannels() const { return recordingContainers.keys(); }
    int pendingPackageCount() const { return pendingData.size(); }

    void setSavingProperties(QSharedPointer<SavingProperties> properties) { savingProperties = properties; }
    void addSamples(const QCPGraphDataContainer& samples, int channelIndex);
    void startRecordingContainers();
    // The recorded samples, one row per distinct time (column 0), one column per recorded
    // channel in ascending index; a channel without a sample at a row's time has NaN there.
    // Empties the recording containers.
    cv::Mat takeIoTraces();
    void addDataPackage(QSharedPointer<CmosRyzData> package);
    void flushPendingData();
    void clearPendingData() { pendingData.clear(); }
    void clearTags() { tags.clear(); }
    void clearSettings();

    // F = 100000 / N with N the whole number of 10 us steps nearest to one camera-one frame.
    static double cameraFrameRateFor(double samplingRate, int cycles);

public slots:
    QSharedPointer<CameraSettings> getCameraSettings() const { return cameraSettings; }
    void onApplySettingsReceived(QSharedPointer<ZEKASettings> settings);
    void onDeleteSettingsReceived(int channelIdx);
    void onEditedSettingsReceived(QSharedPointer<ZEKASettings> settings, bool isEditing);
    void addTag(QSharedPointer<CmosRyzTraceTag> newTag);

signals:
    void translatedSettingsReady();
    void sendUptdatedZEKAsetting(QList<QSharedPointer<ZEKASettings>> settingsList);
    void sendApplySettingsToView(QSharedPointer<ZEKASettings> settings, QSharedPointer<QCPGraphDataContainer> dataContainer);
    void sendNewSettingsToView(QSharedPointer<ZEKASettings> settings, QSharedPointer<QCPGraphDataContainer>);
    void sendNewSettingsToEncoder(QSharedPointer<ZEKASettings> settings);
    void enableCameraTwoSettings(bool isVisible);
    void saveDataChunk(QList<QSharedPointer<CmosRyzData>> data);
    void sendStartingDelayToCamera(double delay);
    // A record or a channel edit was refused; the text says why.
    void settingsRefused(QString reason);

private:
    // A square pulse at the recording's period, started by the box's trigger.
    QSharedPointer<ZEKASettings> pulseBase() const;
    QSharedPointer<ZEKASettings> makeCameraOneTrigger(bool publish);
    QSharedPointer<ZEKASettings> makeCameraTwoTrigger();
    QSharedPointer<ZEKASettings> makeExcitationOne(bool publish);
    QSharedPointer<ZEKASettings> makeExcitationTwo();
    QSharedPointer<ZEKASettings> makeExcitationThree();
    void makeVideoChannel(int index, int cycleIndex, bool threeCycles, const QString& serial);
    void makeCameraSettings();
    void makeTriggerInput();
    void makeTriggerChannel(int source);
    bool needsTriggerInput(const QSharedPointer<ZEKASettings>& channel) const;
    void releaseTriggeredChannels(int channelIdx);
    void applyBinning();
    void ensurePreviewContainer(int channelIndex);
    // Gives the channel its preview data (on a full apply) and hands it to the view, and on a
    // full apply to the encoder.
    void publishChannel(const QSharedPointer<ZEKASettings>& channel);
    void store(const QSharedPointer<ZEKASettings>& channel);
    bool recordsChannel(int channelIndex) const;

    QSharedPointer<CmosRyzSettings> settings;
    QList<QSharedPointer<ZEKASettings>> zekaChannels;
    QList<QSharedPointer<CmosRyzVideoChannel>> videoChannels;
    QSharedPointer<CameraSettings> cameraSettings;
    QList<QSharedPointer<CmosRyzData>> pendingData;
    QElapsedTimer pendingAge; // since the first of pendingData came
    QSharedPointer<SavingProperties> savingProperties;
    QMap<int, QSharedPointer<QCPGraphDataContainer>> previewContainers;
    QMap<int, QSharedPointer<QCPGraphDataContainer>> recordingContainers;
    QList<QSharedPointer<CmosRyzTraceTag>> tags;
    double cameraFrameRate = 0.0;
    bool isFullApply = false;
    QStringList cameraSerials;
};
