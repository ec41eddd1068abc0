#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <qcustomplot.h>

#include "camera/Camera.h"
#include "cmosryz/CmosRyzData.h"
#include "cmosryz/CmosRyzMetaTypes.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzTraceTag.h"
#include "consoledevices/TimeSeriesProperties.h"
#include "datafile/SavingProperties.h"
#include "plots/image/Contour.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsegen/settings/ZEKASettings.h"

class CmosRyzSavingMenu;
class QLabel;
class QVBoxLayout;
class ZEKAChannelWidget;

// The main view of the photometry tab, as far as the tab controller needs it: the pulse
// generator's global settings and one channel dock per configured output, the camera serials,
// exposures and gains, the saving options, the acquisition settings in force and the packages
// shown. Its form (settings form, image and trace panes, camera controls) comes with the window.
class CmosRyzView : public QWidget
{
    Q_OBJECT

public:
    explicit CmosRyzView(ZEKADeviceDescription firmwareInfo, QWidget* parent = nullptr);
    ~CmosRyzView() override;

    QSharedPointer<ZEKAGlobalSettings> getGlobalSettings() const { return globalSettings; }
    QSharedPointer<SavingProperties> getSavingProperties() const;
    CmosRyzSavingMenu* getSavingMenu() const { return savingMenu; }
    // "%1/%2_%3": folder, base name and file index of the recording.
    QString getBasePath() const;
    QList<ZEKAChannelWidget*> getChannelDocks() const;
    QStringList getChannelDockTitles() const;
    QStringList getVideoTabNames() const;
    QStringList getCameraSerials() const { return cameraSerials; }
    QSharedPointer<CmosRyzSettings> getCmosSettings() const { return cmosSettings; }
    Camera::Property getGainRange() const { return gainRange; }
    bool isConfiguring() const { return configuring; }
    bool isSecondCameraVisible() const { return secondCameraVisible; }
    bool roisKept() const { return keepRois; }
    // Packages shown per video channel (blank ones are not shown).
    int shownPackages(int videoIndex) const { return shown.value(videoIndex); }
    QSharedPointer<CmosRyzData> lastShown(int videoIndex) const { return lastShownData.value(videoIndex); }
    // Whether the next start records.
    void setRecordingEnabled(bool on) { recordingEnabled = on; }

    void addCameraSerials(const QStringList& serials);
    void setGainRange(const Camera::Property& range) { gainRange = range; }
    void emitSavingProperties();
    void applyCmosSettings(QSharedPointer<CmosRyzSettings> settings);
    void loadCmosSettings(QSharedPointer<CmosRyzSettings> settings);
    void setConfiguring(bool on) { configuring = on; }
    // Sends exposure and gain of every camera (exposureChanged, gainChanged).
    void emitCameraSettings();
    void refreshRois(bool keep);
    void showData(QSharedPointer<CmosRyzData> data);
    void updateChannelStates(QList<QSharedPointer<ZEKASettings>> channels);
    void openChannelConfiguration(QList<QSharedPointer<ZEKASettings>> channels);

public slots:
    void onStartRecordingClicked(bool isStarted);
    void onLoadedRois(QVector<QVector<Contour>> rois, QStringList roiNames);
    void clearSerials();
    void onNewZEKASettingReceived(QSharedPointer<ZEKASettings> settings, QSharedPointer<QCPGraphDataContainer> container);
    void onApplySettingReceived(QSharedPointer<ZEKASettings> settings, QSharedPointer<QCPGraphDataContainer> container);
    void onSecondCameraSettingsVisible(bool isVisible) { secondCameraVisible = isVisible; }

signals:
    void startPressed(bool toggled, bool isRecording);
    void sendTimeSeriesProperties(QSharedPointer<TimeSeriesProperties> properties);
    void startTimeSeries(bool isStarted);
    void verifyTempFile();
    void sendSavingProperties(QSharedPointer<SavingProperties> savingProperties);
    void exposureChanged(double exposure, QString cameraId);
    void gainChanged(double gain, QString cameraId);
    void partialScanChanged(QPoint offset, QString cameraId);
    void autoCenteredOffsetChanged(bool isAutoCentered, QString cameraId);
    void newCmosSettings(QSharedPointer<CmosRyzSettings> settings, bool isFullApply);
    void saveSettingsClicked();
    void loadSettingsClicked();
    void askForAvailableSettings(bool newChannel);
    void clearAllSettings();
    void sendStartChannel(QSharedPointer<ZEKASettings> settings, bool isStarted);
    void sendApplySettingsToModel(QSharedPointer<ZEKASettings> settings);
    void sendDeleteSettingsToModel(int channelIdx);
    void sendEditedSettingsToModel(QSharedPointer<ZEKASettings> settings, bool isEditing);
    void roiSet(Contour roi);
    void changeRoi(Contour roi, int idx, bool isSynced);
    void changeRoiScale(Contour roi, int idx);
    void removeRoi(int key);
    void clearRoi();
    void saveRois(QVector<QVector<Contour>> rois);
    void sendLoadRoisClicked();
    void roiNameChange(QStringList roiNames);
    void newTag(QSharedPointer<CmosRyzTraceTag> newTag);
    void incrementIdxForFileName();

private:
    ZEKAChannelWidget* dockFor(const QSharedPointer<ZEKASettings>& settings);
    void refreshStatus();

    ZEKADeviceDescription firmwareInfo;
    QSharedPointer<ZEKAGlobalSettings> globalSettings;
    CmosRyzSavingMenu* savingMenu = nullptr;
    QMap<int, QPointer<ZEKAChannelWidget>> docks;
    QVBoxLayout* dockLayout = nullptr;
    QLabel* status = nullptr;
    QStringList cameraSerials;
    QMap<QString, double> exposures;
    QMap<QString, double> gains;
    QSharedPointer<CmosRyzSettings> cmosSettings;
    Camera::Property gainRange;
    QMap<int, int> shown;
    QMap<int, QSharedPointer<CmosRyzData>> lastShownData;
    QList<QSharedPointer<ZEKASettings>> channelStates;
    bool configuring = false;
    bool secondCameraVisible = false;
    bool keepRois = true;
    bool recordingEnabled = true;
};
