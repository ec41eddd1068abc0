#pragma once

#include <QAtomicInt>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <atomic>

#include <opencv2/core.hpp>

#include "datafile/HDF5MicroscopeManager.h"
#include "microscope/AbstractMicroscopeDeviceModel.h"
#include "microscope/MicroscopeModel.h"
#include "microscope/MicroscopeSaveProperties.h"
#include "microscope/MicroscopeView.h"
#include "microscope/NetworkAddressLister.h"
#include "microscope/TriggerOptionsView.h"
#include "image/Contour.h"

class AlbumView;
class MicroscopeSummaryView;
class SavingMovieMenu;
class TimeSerieView;

// Texts of the microscope tab that the user sees.
namespace microscopeTexts {
inline const QString saveErrorTitle = QStringLiteral("Image saving failed");
inline const QString savedUnderFreeNameStatus = QStringLiteral("%1 exists already; the images are saved in %2");
inline const QString configurationErrorTitle = QStringLiteral("Configuration not loaded");
inline const QString framesDroppedStatus =
    QStringLiteral("The image saver is behind: %1 frames dropped in this recording so far");
inline const QString dropsPersistStatus =
    QStringLiteral("The recording was stopped: the image saver fell behind for %1 s (%2 frames dropped)");
inline const QString recordingEndStatus = QStringLiteral("Recording ended: %1 frames handed to the files, %2 dropped");
inline const QString incompleteFramesStatus =
    QStringLiteral("%1 frames of this acquisition arrived incomplete (image packets lost on the network); each is kept with its missing part blank");
inline const QString incompleteFramesEndStatus = QStringLiteral("; %1 of them incomplete (image packets lost)");
inline const QString refusedStatus =
    QStringLiteral("The microscope's stream was damaged in this acquisition: %1 frames and %2 image packets dropped (a wrong size, or a clock out of step)");
inline const QString refusedEndStatus = QStringLiteral("; %1 damaged frames and %2 damaged image packets dropped on the way");
}

// Keys of the microscope's configuration records in the data file.
namespace microscopeConfig {
inline const QString sensorsSettingsGroupName = QStringLiteral("Sensor(s)_Settings");
inline const QString sensorRecordPattern = QStringLiteral("Sensor %1");
inline const QString exposureKey = QStringLiteral("Exposure");
inline const QString gainKey = QStringLiteral("Gain");
inline const QString illuminationPowerKey = QStringLiteral("Illumination power");
inline const QString autoContrastKey = QStringLiteral("Auto Contrast");
inline const QString contrastKey = QStringLiteral("Contrast");
inline const QString maxKey = QStringLiteral("Max");
inline const QString minKey = QStringLiteral("Min");
inline const QString illuminationIdKey = QStringLiteral("Illumination Id");
inline const QString binningFactorKey = QStringLiteral("Binning Factor");
inline const QString cropAreaKey = QStringLiteral("Crop Area");
inline const QString workingDistanceKey = QStringLiteral("Working Distance");
inline const QString triggerSettingsKey = QStringLiteral("Trigger Settings");
inline const QString gatedModeKey = QStringLiteral("Gated Mode");
inline const QString framePerTriggerKey = QStringLiteral("Frame per trigger");
inline const QString triggerOutModeKey = QStringLiteral("TriggerOut Mode");
inline const QString timeSerieSettingsKey = QStringLiteral("TimeSerie Settings");
inline const QString numberOfTimePointsKey = QStringLiteral("Number of Time Points");
inline const QString imagesPerTimePointKey = QStringLiteral("Images per time point");
inline const QString timeIntervalKey = QStringLiteral("Time interval");

// One sensor's record: 64 bytes; "Max" lies before "Min" although it is inserted after it.
struct SensorRecord
{
    qint32 exposure = 0;          // 0
    qint32 gain = 0;              // 4
    qint32 illuminationPower = 0; // 8
    quint8 autoContrast = 0;      // 12 (hbool)
    quint8 pad0[3] = {0, 0, 0};
    qint32 contrast = 0;       // 16
    qint32 max = 0;            // 20
    qint32 min = 0;            // 24
    qint32 illuminationId = 0; // 28
    qint32 binningFactor = 0;  // 32
    qint32 cropArea[4] = {0, 0, 0, 0}; // 36: x, y, height, width
    quint8 pad1[4] = {0, 0, 0, 0};
    double workingDistance = 0; // 56
};
static_assert(sizeof(SensorRecord) == 64, "sensor record is 64 bytes");

struct TriggerRecord
{
    quint8 gatedMode = 0; // hbool
    quint8 pad[3] = {0, 0, 0};
    qint32 framesPerTrigger = 0;
    qint32 triggerOutMode = 0;
};
static_assert(sizeof(TriggerRecord) == 12, "trigger record is 12 bytes");

struct TimeSerieRecord
{
    qint32 numberOfTimePoints = 0;
    qint32 imagesPerTimePoint = 0;
    double timeInterval = 0;
};
static_assert(sizeof(TimeSerieRecord) == 16, "time-series record is 16 bytes");
} // namespace microscopeConfig

// The channel controller of one microscope and the object behind its tab: it owns the view,
// the model and the saving dialog; takes every frame from the device controller, bins, crops,
// maps it to 8 bits for display and measures the region's intensity; runs the acquisitions
// (snapshots, recordings, album, time series, triggered and gated bursts) and hands the frames
// to the sensors' savers; saves and loads the microscope's configuration. GUI thread, except
// the time-series worker, which touches only atomics and queued calls.
class MicroscopeController : public AbstractMicroscopeDeviceModel
{
    Q_OBJECT

public:
    MicroscopeController(int firmwareMajor, int firmwareMinor, bool hasVorin, QObject* parent = nullptr);
    ~MicroscopeController() override;

    bool isStarted() override;
    void initializeModel() override;
    bool isDeviceReady() override;

    QWidget* getView(QString name) override;
    QWidget* getSummaryView(QString name) override;
    QIcon getTabIcon() override;
    QString getTabName() override;
    bool hasSummaryView() override { return true; }

    // Operations of the device controller.
    void deleteView();
    void disableIllumination();
    void enableView();
    void updateSensorTabs();
    void setMaskInfo(bool loaded, QString deviceId);
    void setLensParamsToView(MicroscopeView::LensParams params);
    void setLightSourceList(QStringList names);
    void restoreIp();
    void captureStopped();

    // Frame processing, exposed for the benchmarks and tests.
    // Binning, crop (when the rectangle lies inside the frame) and the illumination tag.
    void processImage(const QSharedPointer<Image>& im);
    cv::Mat toDisplayMat(const QSharedPointer<Image>& im) const;
    // Mean of the pixels inside the region (filled), or -1 without a region.
    double roiMean(const cv::Mat& frame) const;
    // Whether a crop rectangle lies inside a frame of that size (touching the last row or
    // column is inside).
    static bool cropFits(const QRect& crop, int rows, int cols);

    MicroscopeModel* model() const { return mModel; }
    MicroscopeView* view() const { return mView; }
    TimeSerieView* timeSerieView() const;
    TriggerOptionsView* triggerOptionsView() const { return mTriggerOptionsView; }
    QList<AlbumView*> albumViews() const { return mAlbumViews; }
    int numberOfSensors() const { return mNumberOfSensors; }
    int acquisitionCount() const { return mAcquisitionCount.load(); }
    bool isRecordingFrames() const { return mIsRecording; }
    bool isRecordingToFile() const override { return mIsRecording; }
    bool isAlbumMode() const { return mIsAlbum; }
    bool isTriggerStarted() const { return mIsTriggerStarted; }
    // Waits for a running time series to end (tests and shutdown).
    void waitForTimeSerie();

signals:
    void broadcastValueChangedSignal();
    void externalTrigStateChanged(bool value, int count);
    void filenameUpdated(QString filename);
    void reportProgress(int percent);
    void maskFileSelected(QString filepath);
    void setLensValueFromMicrons(double microns);
    void sendIsGated(bool isGated);
    void sendTriggerMode(bool isTrigEachFrame);

public slots:
    void valueChangedHandler(QString tag, int value, int sensorId);
    void resetContrast();
    bool isGrabbing();
    bool hasCancellationPending();
    void onStatusChanged(QString status, int timeout);
    void onStatusChanged(QString status);
    void onFrameReady(QSharedPointer<Image> im) override;
    void start(bool synchro) override;
    void start();
    void stop(bool isClosing) override;
    void snap();
    void snapAlbum();
    void record();
    void setRoi(Contour roi, bool forCrop);
    void album();
    void displayTimeSerie();
    void startTimeSerie();
    void timeSerieDoWork();
    void grabImages(int count);
    void onTimeSerieFinished();
    void stopTimeSerie();
    void saveAlbum(AlbumView* album);
    void saveHDF5Configuration() override;
    void loadHDF5Configuration() override;
    void onThemeChanged(bool isLite) override;
    void updateBinning(int binningFactor);
    void applyIlluminationSource();
    void stopGated();
    void loadHDF5ConfigurationFromFile(QString filename);
    void verifyLag() {}
    void setLensValueToModel(MicroscopeView::LensParams params);

private slots:
    void handleTriggerOptionsWindow(bool toggled);
    void onSavingMenuClicked();
    void disposeAlbumView();
    void resetRoi();
    void startTrigger();
    void stopTrigger();
    void setIpAddress(int idx);
    void refreshIpList();
    void saveTmpBuffer(QVector<QSharedPointer<Image>> tmpBuf);
    void closeTimeSerieWindow();
    void onSavePropertiesChanged(QSharedPointer<MicroscopeSaveProperties> props);
    void setCurrentIncrement(int idx);
    void updateFilename(QString filename);
    void setCancellationPending(bool value);
    void resetCrop();
    void closeTriggerOptionsWindow(int retVal);
    void onStartTrigReceived(bool isStarted);
    void onTriggerSettingsReceived(TriggerOptionsView::TriggerSettings settings);
    void updateControllerModel(int nbPts, int imagesPts, double time);
    void onTimeSerieProgress(int percent);
    void onSaveFailed(QString message);
    // A saver fell behind and frames were dropped; persistent drops end the recording.
    void onFramesDropped(qint64 droppedFrames, bool persistent);
    void onSavedUnderFreeName(QString requestedName, QString actualName);

private:
    void resetToDefaults();
    void refreshView();
    // The "Target file" label: the file each sensor's next recording will be written to (its
    // name, or the free name beside it when that is taken), then the real file of a recording
    // that went to a free name.
    void showTargetFiles();
    void publishTargetFiles();
    void displayFrame(const QSharedPointer<Image>& im);
    void plotRoiIntensity(const QSharedPointer<Image>& im);
    void collectFrame(const QSharedPointer<Image>& im);
    void countTriggeredFrame(const QSharedPointer<Image>& im);
    void beginTriggeredBurst(int s);
    void completeAcquisition(int s);
    // The reference of the batch that ends sensor s's acquisition; its file is then ended.
    HDF5MicroscopeManager::ImageReference endingReference(int s);
    bool allSensorsComplete() const;
    void completeSnap(int s);
    void saveImages(const QVector<QSharedPointer<Image>>& list, HDF5MicroscopeManager::ImageReference reference);
    QString askSaveFileName();
    AlbumView* createAlbumView(int i);
    void addToAlbum(int s);
    void replaceAlbumView(int s);
    void createTimeSerieView();
    void createTriggerOptionsView();
    int framesPerTrigger() const;
    void raiseFileIndex();
    // Checks a loaded sensor record; the reason when a value is out of range.
    QString checkSensorRecord(const microscopeConfig::SensorRecord& record) const;

    MicroscopeView* mView = nullptr;
    MicroscopeModel* mModel = nullptr;
    MicroscopeSummaryView* mSummaryView = nullptr;
    QPointer<TimeSerieView> mTimeSerieView;
    QPointer<TriggerOptionsView> mTriggerOptionsView;
    SavingMovieMenu* mSavingMenu = nullptr;
    NetworkAddressLister mNetworkLister;

    std::atomic<bool> mIsGrabbing{false};
    bool mIsRecording = false;
    bool mIsAlbum = false;
    bool mAskFileName = false;
    bool mIsTimeSerieShown = false;
    std::atomic<bool> mCancellationPending{false};
    std::atomic<int> mAcquisitionCount{0};
    int mBurstFrameCount = 0;
    QVector<int> mSensorBurstFrameCounts;
    QVector<bool> mSnapPending;
    QVector<bool> mAlbumRenewed;
    QVector<bool> mFileStarted;
    QList<AlbumView*> mAlbumViews;
    bool mIsTriggerStarted = false;
    bool mStopAfterSnap = false;
    // The frames each sensor delivers before a counted acquisition is complete; written by the
    // time-series worker before its queued start, so kept atomic beside the model's copy.
    std::atomic<int> mFramesPerTrigger{0};
    // The time-series worker's settings, read on the GUI thread when it is launched.
    int mSeriesPoints = 0;
    int mSeriesImages = 0;
    int mSeriesIntervalMs = 0;
    QFuture<void> mTimeSerieFuture;

    int mNumberOfSensors = 1;
    // This tab in the disk forecast (its tab name), and the size of the sensors' frames now.
    QString mForecastKey;
    qint64 mLastFrameBytes = 0;
    // The bytes of a frame a recording would write now: the last frame's, else the set-up's.
    qint64 expectedFrameBytes() const;
    // Frames since the last start that lost image packets on the way.
    qint64 mIncompleteFrames = 0;
    // Frames and image packets the receiver refused since the last start.
    qint64 mRefusedFrames = 0;
    qint64 mRefusedPackets = 0;
    int mFirmwareMajor = 0;
    int mFirmwareMinor = 0;
    QString mLastSaveFolder;
    // One entry per sensor: what the "Target file" label shows.
    QStringList mTargetFiles;
};
