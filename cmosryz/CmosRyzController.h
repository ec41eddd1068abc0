#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>
#include <QTime>
#include <QVector>

#include <memory>

#include "devices/AbstractChannelController.h"
#include "cmosryz/CmosRyzData.h"
#include "cmosryz/CmosRyzSavingBacklog.h"
#include "cmosryz/CmosRyzSavingObject.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzTraceTag.h"
#include "cmosryz/CmosRyzView.h"
#include "consoledevices/TimeSeriesProperties.h"
#include "datafile/SavingProperties.h"
#include "image/Contour.h"
#include "pulsegen/ZEKADecoder.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"

class CameraServer;
class CmosRyzModel;
class CmosRyzSavingManager;
class DataFeed;
class NQLX8USBEncoder;

// The tab controller of the camera-based photometry instrument. Owns the model, the view, the
// camera server, one frame-to-trace feed per video channel, the box's command encoder and input
// decoder, and the saving manager on a thread of its own; starts and stops the light sources and
// cameras, runs time series, sends the outputs' settings to the box, turns the box's input
// samples into traces, routes regions to the feeds and packages to view and recording, and
// stores and restores the acquisition configuration. GUI thread, except the saving manager.
class CmosRyzController : public AbstractChannelController
{
    Q_OBJECT

public:
    // Beyond this many input samples per output the oldest 80 % leave the dock's plot.
    static constexpr int maxPlottedSamples = 99999;
    // Frames triggered before a stop still arrive from the cameras' threads; the recording is
    // closed this much later so that they are part of it.
    static constexpr int recordingDrainMs = 250;

    explicit CmosRyzController(ZEKADeviceDescription firmwareInfo, QObject* parent = nullptr);
    ~CmosRyzController() override;

    // Registers the types that cross the controller's queued connections and invocations.
    static void registerMetaTypes();
    // The temporary recording file for these properties at this time of day.
    static QString temporaryFilenameFor(const SavingProperties& properties, const QTime& time);

    // AbstractChannelController
    int getChannelCount() override { return 0; }
    void initSaver() override {}
    // TabInterface
    QWidget* getView(QString viewName) override;
    // The bytes an hour a recording with the settings now writes (for the disk forecast).
    qint64 estimatedRecordingBytesPerHour() const;
    QWidget* getSummaryView(QString viewName) override
    {
        Q_UNUSED(viewName)
        return nullptr;
    }
    QIcon getTabIcon() override;
    QString getTabName() override { return QStringLiteral("NQL Driver"); }
    bool hasSummaryView() override { return false; }

    // Reply 18 of the box.
    void handleInputSamplesMessage(const QVector<quint8>& message);

    // For the device controller and tests.
    CmosRyzModel* getModel() const { return model; }
    CmosRyzView* getViewObject() const { return view; }
    CameraServer* getCameraServer() const { return cameraServer; }
    CmosRyzSavingManager* getSavingManager() const { return savingManager; }
    // The chunks waiting for the saving thread, and the frames dropped when it fell behind.
    CmosRyzSavingBacklog& getSavingBacklog() const { return *savingBacklog; }
    QThread* getSavingThread() const { return savingThread; }
    QList<QSharedPointer<DataFeed>> getDataFeeds() const { return dataFeeds; }
    QSharedPointer<ZEKADecoder> getDecoder() const { return decoder; }
    QString getTemporaryFilename() const { return temporaryFilename; }
    int getSampleCount(int channel) const { return sampleCounts.value(channel); }
    int getCurrentCycle() const { return currentCycle; }
    bool isCycleActive() const { return cycleActive; }
    bool isTimeSeriesRunning() const { return timeSeriesRunning; }
    bool isRecordingOn() const { return isRecording; }
    bool isRecordingToFile() const override { return started && isRecording && recordingOpen; }
    qint64 getStartTimeMs() const { return startTimeMs; }
    int getCycleEndMs() const { return cycleEndMs; }

    // Ends the instrument with its device: a recording in progress is closed, the saving thread
    // quit and waited for, the cameras left.
    void shutdown();

public slots:
    // AbstractClassSaver
    void saveHDF5Configuration() override;
    void loadHDF5Configuration() override;
    void onStartAllReceivedFromSummary(bool isStarted);
    void start(bool synchro) override;
    void stop(bool isClosing) override;
    bool isStarted() override { return started; }
    void onTriggeringSignalReceived(QVector<quint8> msg);

private slots:
    void onStartPressed(bool toggled, bool isRecording);
    void stopAll() override;
    void onCmosSettingsChanged(QSharedPointer<CmosRyzSettings> settings, bool isFullApply);
    void startAllToggle(bool isStarted);
    void onTranslatedSettingsReady();
    void setRoi(Contour roi);
    void onClearRoi();
    void onRemoveRoi(int key);
    void onSaveRois(QVector<QVector<Contour>> rois);
    void onLoadRois();
    void onDataReady(QSharedPointer<CmosRyzData> data);
    void onSaveDataChunk(QList<QSharedPointer<CmosRyzData>> data);
    void initTemporaryFilename();
    void saveDone(QString done, double fileSize, QString newName, bool shouldUpdateIndex);
    void onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps);
    void onExposureChanged(double exposure, QString cameraId);
    void onGainChanged(double gain, QString cameraId);
    void clearSettings();
    void onAskForAvailableSettings(bool newChannel);
    void onUpdatedZEKASettings(QList<QSharedPointer<ZEKASettings>> settingsList);
    void onSendNewZEKASettingsToEncoderReceived(QSharedPointer<ZEKASettings> settings);
    void onStartChannelReceived(QSharedPointer<ZEKASettings> settings, bool isStarted);
    void onTimesSeriesPropertiesReceived(QSharedPointer<TimeSeriesProperties> timeSeriesProp);
    void nextCycle();
    void onStartTimeSeries(bool isStarted);
    void warnFileExist(QString filepath, QString tempFile);
    void onStartSignalReceived();
    void onPartialScanOffsetChanged(QPoint offset, QString cameraId);
    void onAutoCenterOffsetChanged(bool isAutoCentered, QString cameraId);
    void onCameraSerialsReady();
    void onNewInputSamplesDataAvailable(GraphDataContainerVector newDataVector);
    void onAddTag(QSharedPointer<CmosRyzTraceTag> newTag);
    void onChangeRoi(Contour roi, int idx, bool isSynced);
    void onChangeRoiScale(Contour roi, int idx);
    void onApplySettingsReceived(QSharedPointer<ZEKASettings> settings);

signals:
    void sendEncodedUSBMessageSignal(QVector<quint8> encodedMessage);

private:
    void startAll() override;
    void tellDemoCamerasTheirCycle();
    void rebuildDataFeeds();
    void startCycleOutputs();
    void stopCycle();
    void checkCycleEnd(qint64 elapsedMs);
    void stopDataFeeds();
    void handleTimeSeriesData(const QSharedPointer<CmosRyzData>& data);
    void renameTemporaryFile(const QString& path, const QString& temp);
    void replaceExistingFile(const QString& path, const QString& temp);
    void beginRecording();
    void closeRecording();
    void showAcquisitionError(const QString& text, const QString& informativeText);
    // A camera was lost: a running acquisition stops and the user is told.
    void onCameraLost(const QString& serial);
    // Cameras found again after a loss take the acquisition's settings and feed its channels.
    void reconnectCameras();

    CmosRyzModel* model = nullptr;
    QPointer<CmosRyzView> view;
    QSharedPointer<NQLX8USBEncoder> encoder;
    QSharedPointer<ZEKADecoder> decoder;
    ZEKADeviceDescription firmwareInfo;
    QVector<int> sampleCounts;
    CameraServer* cameraServer = nullptr;
    QList<QSharedPointer<DataFeed>> dataFeeds;
    CmosRyzSavingManager* savingManager = nullptr;
    std::shared_ptr<CmosRyzSavingBacklog> savingBacklog = std::make_shared<CmosRyzSavingBacklog>();
    // The recording in progress was ended because its frames kept being dropped.
    bool endingForDrops = false;
    QThread* savingThread = nullptr;
    QString temporaryFilename;
    int currentCycle = 1;
    int cycleEndMs = 0;
    int binFactor = 1;
    bool binFactorUnchanged = false;
    bool timeSeriesRunning = false;
    bool cycleActive = false;
    bool awaitingStartSignal = true;
    bool isRecording = false;
    bool started = false;
    qint64 startTimeMs = 0;
    QSharedPointer<TimeSeriesProperties> timeSeriesProperties;
    // What a recording was started with: later edits of the saving dialog do not move it.
    QString recordingTemporaryFilename;
    QString recordingBasePath;
    QStringList recordingChannelTitles;
    bool recordingOpen = false;
    // The recording's table is in the register from its first frame (not from its first
    // written chunk), its entry touched while frames go into it: after a kill the next start
    // tells how long it ran.
    bool recordingTable = false;
    QElapsedTimer sinceTableTouched;
    // This tab in the disk forecast (its tab name), and the size of the camera's frames now.
    QString forecastKey;
    qint64 lastFrameBytes = 0;
    // Bumped by every start: a drain scheduled by an earlier stop does not close a new recording.
    int recordingGeneration = 0;
    bool isShutDown = false;
    // A camera was lost: the feeds are connected again to the cameras discovery finds.
    bool camerasToReconnect = false;
};
