/*
 * Runs the microscope tab between the device, the model and the windows. A frame enters at
 * onFrameReady, is binned, cropped and shown, and during an acquisition is also collected in the
 * model's buffers, from which saveImages writes it. Stopping takes two steps: stop only asks for
 * it, and captureStopped writes what is left and resets the state. Two flags must be kept apart:
 * mIsRecording is a plain recording, while the model's isRecording means external trigger mode. A
 * time series runs on a worker thread that posts its requests here and polls atomic flags.
 */
#include "microscope/MicroscopeController.h"

#include "common/ConsoleIcons.h"
#include "common/HandOver.h"
#include "common/Prompt.h"
#include "datafile/DiskForecast.h"
#include "datafile/SavingBacklog.h"
#include "driver/FrameProperties.h"
#include "microscope/SensorModel.h"
#include "common/constants/DataFileConstants.h"
#include "datafile/AsyncSaver.h"
#include "image/Contour.h"
#include "microscope/AlbumView.h"
#include "microscope/MicroscopeSummaryView.h"
#include "microscope/SavingMovieMenu.h"
#include "microscope/TimeSerieView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {
const QString kIpAddressKey = QStringLiteral("ipAddress");
// A gated burst has no length known beforehand: stopGated saves it when the gate ends, and this
// count is the ceiling at which countTriggeredFrame would close it earlier.
constexpr int kGatedFramesPerTrigger = 65535;
} // namespace

// The order matters: the sensor count, the view and the firmware numbers have to be set before
// initializeModel, which sends the defaults through valueChangedHandler and creates the trigger
// window from all three.
MicroscopeController::MicroscopeController(int firmwareMajor, int firmwareMinor, bool hasVorin, QObject* parent)
    : AbstractMicroscopeDeviceModel(parent)
{
    // Queued signals and invokeMethod can carry these types only if Qt knows them by name.
    qRegisterMetaType<QVector<QSharedPointer<Image>>>("QVector<QSharedPointer<Image>>");
    qRegisterMetaType<AlbumView*>("AlbumView*");
    qRegisterMetaType<QSharedPointer<MicroscopeSaveProperties>>("QSharedPointer<MicroscopeSaveProperties>");
    qRegisterMetaType<Contour>("Contour");
    qRegisterMetaType<MicroscopeView::LensParams>("MicroscopeView::LensParams");
    qRegisterMetaType<TriggerOptionsView::TriggerSettings>("TriggerOptionsView::TriggerSettings");

    // Major versions 0 and 1 mean one sensor, 2 and above mean two.
    mNumberOfSensors = firmwareMajor < 2 ? 1 : 2;
    mSavingMenu = new SavingMovieMenu(nullptr);
    mView = new MicroscopeView(mNumberOfSensors, firmwareMajor);
    mFirmwareMajor = firmwareMajor;
    mFirmwareMinor = firmwareMinor;
    mSnapPending = {false, false};
    mAlbumRenewed = {true, true};
    mFileStarted = {false, false};
    mIsTriggerStarted = false;
    mStopAfterSnap = false;
    initializeModel();
    if (hasVorin) {
        emit setLensValueFromMicrons(0.0);
        connect(mView, &MicroscopeView::lensPositionChanged, this, &MicroscopeController::setLensValueToModel);
        mView->setLensAvailable(true);
    }
}

MicroscopeController::~MicroscopeController()
{
    // The series' worker reads this object: stop it and wait before anything goes.
    mCancellationPending = true;
    // The flag has to be set first: the worker looks at it about every 5 ms, whereas without it
    // this wait would last for the rest of the series.
    waitForTimeSerie();
    delete mSummaryView;
    delete mTimeSerieView.data();
    if (!mAlbumViews.isEmpty()) {
        mIsAlbum = false;
        if (mModel && !mIsRecording && !mModel->isRecording())
            mModel->clearAllBuffers();
    }
    delete mSavingMenu;
    // The model is not deleted here: it is a child of this object, so QObject's destructor frees
    // it after this body has run.
    delete mView;
    mView = nullptr;
}

TimeSerieView* MicroscopeController::timeSerieView() const
{
    return mTimeSerieView.data();
}

// Blocks the calling thread until the worker has returned, and returns at once if no series was
// started. It does not cancel anything itself.
void MicroscopeController::waitForTimeSerie()
{
    if (mTimeSerieFuture.isRunning())
        mTimeSerieFuture.waitForFinished();
    // The future's end is a hand-over inside Qt: the worker's last reads of this object
    // happen before what the caller does next (the destructor deletes what it read).
    handOver::acquire(&mTimeSerieFuture);
}

bool MicroscopeController::isStarted()
{
    return mView && mView->isCapturing();
}

bool MicroscopeController::isDeviceReady()
{
    // Ready means that a network address was chosen, not that a device has answered on it.
    return mModel->isIpAddressSelected();
}

// Creates the model and brings the acquisition state to idle. The signals are connected before the
// defaults are set, and the defaults need the model to exist because valueChangedHandler writes to
// it.
void MicroscopeController::initializeModel()
{
    mModel = new MicroscopeModel(mNumberOfSensors, this);
    connect(mModel, &MicroscopeModel::saveBuffer, this, &MicroscopeController::saveTmpBuffer);
    connect(mModel, &MicroscopeModel::savePropertiesChanged, this, &MicroscopeController::onSavePropertiesChanged);
    connect(mModel, &MicroscopeModel::saveFailed, this, &MicroscopeController::onSaveFailed);
    connect(mModel, &MicroscopeModel::framesDropped, this, &MicroscopeController::onFramesDropped);
    connect(mModel, &MicroscopeModel::savedUnderFreeName, this, &MicroscopeController::onSavedUnderFreeName);
    resetToDefaults();
    mIsGrabbing = false;
    mIsTimeSerieShown = false;
    createTriggerOptionsView();
    mAcquisitionCount = 0;
    mSensorBurstFrameCounts = {0, 0};
    // A burst starts the files of every sensor, not only of the one whose frame came first.
    mFileStarted = {false, false};
    mIsTriggerStarted = false;
    mAlbumViews.clear();
    // One empty slot per sensor, so that the list can be indexed by sensor before a window exists.
    for (int i = 0; i < mNumberOfSensors; ++i)
        mAlbumViews << nullptr;
}

// Goes through valueChangedHandler rather than the model's setters, so that the device hears of
// the defaults through the same signals as a change by the user.
void MicroscopeController::resetToDefaults()
{
    mModel->setRecording(false);
    mModel->setShouldRecord(false);
    valueChangedHandler(QStringLiteral("exposure"), 100, 0);
    for (int s = 0; s < mNumberOfSensors; ++s) {
        // The light source goes before the power, because powerChanged carries the light source
        // the model holds at that moment.
        valueChangedHandler(QStringLiteral("lightSource"), 0, s);
        valueChangedHandler(QStringLiteral("gain"), 0, s);
        valueChangedHandler(QStringLiteral("power"), 0, s);
        valueChangedHandler(QStringLiteral("contrast"), 10, s);
        valueChangedHandler(QStringLiteral("min"), 0, s);
        valueChangedHandler(QStringLiteral("max"), 1020, s);
        valueChangedHandler(QStringLiteral("autocontrast"), 0, s);
    }
    mModel->setNetworkInterfaces(mNetworkLister.getIpAddresses());
}

// Connects the view to this controller and names the tab's files. Each call adds the connections
// again, so a second call would run every slot twice for one click.
QWidget* MicroscopeController::getView(QString name)
{
    connect(mView, &MicroscopeView::notifyPropertyChanged, this, &MicroscopeController::valueChangedHandler);
    connect(mView, &MicroscopeView::startCapture, this, qOverload<bool>(&MicroscopeController::start));
    connect(mView, &MicroscopeView::stopCapture, this, &MicroscopeController::stop);
    connect(mView, &MicroscopeView::snapClicked, this, &MicroscopeController::snap);
    connect(mView, &MicroscopeView::startRecording, this, &MicroscopeController::record);
    connect(mView, &MicroscopeView::stopRecording, this, &MicroscopeController::stop);
    connect(mView, &MicroscopeView::binningChanged, this, &MicroscopeController::updateBinning);
    connect(mView, &MicroscopeView::saveMovieClicked, this, &MicroscopeController::onSavingMenuClicked);
    connect(mView, &MicroscopeView::resetClicked, this, &MicroscopeController::resetContrast);
    connect(mView, &MicroscopeView::timeSerieClicked, this, &MicroscopeController::displayTimeSerie);
    connect(mView, &MicroscopeView::albumClicked, this, &MicroscopeController::album);
    connect(mView, &MicroscopeView::roiChanged, this, &MicroscopeController::setRoi);
    connect(mView, &MicroscopeView::clearRoi, this, &MicroscopeController::resetRoi);
    connect(mView, &MicroscopeView::triggerOptionsToggled, this, &MicroscopeController::handleTriggerOptionsWindow);
    connect(mView, &MicroscopeView::sendIpToDriver, this, &MicroscopeController::setIpAddress);
    connect(mView, &MicroscopeView::refreshClicked, this, &MicroscopeController::refreshIpList);
    connect(mView, &MicroscopeView::rememberIpClicked, mModel, &MicroscopeModel::setRememberIp);
    connect(this, &MicroscopeController::filenameUpdated, mView, &MicroscopeView::setFilename);
    connect(mView, &MicroscopeView::saveConfiguration, this, &MicroscopeController::saveHDF5Configuration);
    connect(mView, &MicroscopeView::loadConfiguration, this, &MicroscopeController::loadHDF5Configuration);
    connect(mView, &MicroscopeView::loadConfigurationFromFile, this,
            &MicroscopeController::loadHDF5ConfigurationFromFile);
    connect(mView, &MicroscopeView::resetCrop, this, &MicroscopeController::resetCrop);
    connect(mView, &MicroscopeView::maskFileSelected, this, &MicroscopeController::maskFileSelected);

    QSharedPointer<MicroscopeSaveProperties> props = mModel->getSaveProperties();
    props->setBaseName(name);
    mModel->setSaveProperties(props);
    refreshView();
    // The disk forecast counts this tab's recordings: every sensor's frames at the exposure's
    // rate, each as large as the sensor's frames now.
    mForecastKey = name;
    // The forecast gets two callbacks, the target folder and the bytes per hour, so it works with
    // the settings at the time it asks, not with those of now.
    DiskForecast::instance().track(
        mForecastKey, this, [this] { return mModel->getSaveProperties()->getFolder(); },
        [this] {
            // At 100 ms and one sensor with frames of 800,000 bytes this gives 10 × 800,000 × 3600
            // = 28.8 billion bytes an hour. An exposure of 0 gives 0 instead of a division by
            // zero.
            const int exposure = mModel->getExposure();
            return exposure > 0 ? qint64(1000.0 / exposure * double(mNumberOfSensors) * double(expectedFrameBytes()) * 3600.0)
                                : qint64(0);
        });
    // Record asks whether the disk lasts the set hours at the recording's rate.
    mView->setRecordStartCheck([self = QPointer<MicroscopeController>(this)] {
        // The guarded pointer turns null if the controller goes before the view does; the check
        // then lets the start pass instead of using a dead object.
        return !self || DiskForecast::instance().confirmStart(self->mView, {self->mForecastKey});
    });
    return mView;
}

// Needs the view to exist, since the summary follows its signals. Those report later changes only,
// so the current exposure, rate and gain are filled in by hand.
QWidget* MicroscopeController::getSummaryView(QString)
{
    mSummaryView = new MicroscopeSummaryView(nullptr);
    connect(mView, &MicroscopeView::exposureStrChanged, mSummaryView, &MicroscopeSummaryView::setExposure);
    connect(mView, &MicroscopeView::fpsStrChanged, mSummaryView, &MicroscopeSummaryView::setFps);
    connect(mView, &MicroscopeView::gainStrChangedSensor0, mSummaryView, &MicroscopeSummaryView::setGain);
    connect(mView, &MicroscopeView::captureChanged, mSummaryView, &MicroscopeSummaryView::setStatus);
    const int exposure = mModel->getExposure();
    mSummaryView->setExposure(QString::number(exposure));
    // Cut to five characters: 30 ms gives 33.3333, shown as 33.33.
    mSummaryView->setFps(exposure > 0 ? QString::number(1000.0 / exposure, 'g', 6).left(5) : QString());
    mSummaryView->setGain(QString::number(mModel->getGain(0)));
    connect(mSummaryView, &MicroscopeSummaryView::recordToggled, mModel, &MicroscopeModel::setShouldRecord);
    return mSummaryView;
}

QIcon MicroscopeController::getTabIcon()
{
    return microscopeIcon();
}

QString MicroscopeController::getTabName()
{
    return mModel->getName();
}

// ---- operations of the device controller ----

void MicroscopeController::deleteView()
{
    delete mView;
    // The other methods test this pointer before they use the view, so it must not keep the old
    // address.
    mView = nullptr;
}

// The sources are switched to -1 while the view is still enabled: valueChangedHandler drops
// whatever arrives from a disabled view, so the other order could leave the light on. enableView
// mirrors this and enables first.
void MicroscopeController::disableIllumination()
{
    if (!mView)
        return;
    mView->selectLightSource(-1, 0);
    mView->selectLightSource(-1, 1);
    mView->setEnabled(false);
}

void MicroscopeController::enableView()
{
    if (!mView)
        return;
    mView->setEnabled(true);
    mView->selectDefaultLightSources();
}

void MicroscopeController::updateSensorTabs()
{
    if (mView)
        mView->createViewerTabs(mNumberOfSensors);
}

void MicroscopeController::setMaskInfo(bool loaded, QString deviceId)
{
    if (mView)
        mView->setMaskState(loaded, deviceId, mNumberOfSensors);
}

void MicroscopeController::setLensParamsToView(MicroscopeView::LensParams params)
{
    if (mView)
        mView->setLensParams(params);
}

void MicroscopeController::setLightSourceList(QStringList names)
{
    mModel->setLightSourceList(names);
    // With one sensor the names are kept in the model but not shown.
    if (mNumberOfSensors > 1 && mView)
        mView->setLightSourceList(names);
}

// Selects the remembered address again, provided this computer still has it. Otherwise no address
// counts as selected and the user is taken to the Ethernet tab.
void MicroscopeController::restoreIp()
{
    bool found = false;
    if (mModel->isRememberIp()) {
        const QString stored = QSettings().value(kIpAddressKey).toString().trimmed();
        const QList<QString> keys = mModel->getNetworkInterfaces().keys();
        // The position among the keys is used as the index in the view's list, so both have to be
        // in the same order.
        const int position = keys.indexOf(stored);
        if (!stored.isEmpty() && position >= 0) {
            found = true;
            emit sendIpAddress(stored);
            if (mView)
                mView->setIpAddressIndex(position);
        }
    }
    mModel->setIpAddressSelected(found);
    if (!found && mView)
        mView->showEthernetTab();
}

// ---- settings ----

void MicroscopeController::valueChangedHandler(QString tag, int value, int sensorId)
{
    // Every setting passes through here: the tag picks the model's setter and, where the device
    // has to know, the signal. An unknown tag does nothing. The sensor id is checked first because
    // it indexes per-sensor data.
    if (sensorId < 0 || sensorId >= mNumberOfSensors)
        return;
    // A disabled view blocks changes, but a view that has been deleted does not.
    if (mView && !mView->isEnabled())
        return;
    if (tag == QLatin1String("exposure")) {
        if (mView)
            mView->clearRoiPlot();
        mModel->setExposure(value);
        emit exposureChanged(value);
    } else if (tag == QLatin1String("gain")) {
        mModel->setGain(value, sensorId);
        emit gainChanged(value, sensorId);
    } else if (tag == QLatin1String("lightSource")) {
        mModel->setIlluminationId(value, sensorId);
        emit lightSourceIdxChanged(value, sensorId);
        // The newly chosen source is given the power stored for this sensor; otherwise it would
        // run at whatever it had before.
        emit powerChanged(mModel->getIlluminationPower(sensorId), mModel->getIlluminationId(sensorId));
    } else if (tag == QLatin1String("power")) {
        // An unchanged power is not sent again: going from 40 to 40 emits nothing.
        if (value != mModel->getIlluminationPower(sensorId)) {
            mModel->setIlluminationPower(value, sensorId);
            emit powerChanged(value, mModel->getIlluminationId(sensorId));
        }
    } else if (tag == QLatin1String("contrast")) {
        mModel->setContrast(value, sensorId);
    } else if (tag == QLatin1String("min")) {
        mModel->setContrastMin(value, sensorId);
    } else if (tag == QLatin1String("max")) {
        mModel->setContrastMax(value, sensorId);
    } else if (tag == QLatin1String("autocontrast")) {
        mModel->setAutoContrast(value != 0, sensorId);
    }
}

// Resets sensor 0 only. valueChangedHandler changes the model but not the controls, so the values
// are then copied to the view. A contrast of 10 is neutral, since toDisplayMat uses a tenth of it
// as the exponent.
void MicroscopeController::resetContrast()
{
    valueChangedHandler(QStringLiteral("contrast"), 10, 0);
    valueChangedHandler(QStringLiteral("min"), 0, 0);
    valueChangedHandler(QStringLiteral("max"), 1020, 0);
    valueChangedHandler(QStringLiteral("autocontrast"), 0, 0);
    if (!mView)
        return;
    mView->setContrast(mModel->getContrast(0));
    mView->setMin(mModel->getContrastMin(0));
    mView->setMax(mModel->getContrastMax(0));
    mView->setAutoContrast(mModel->isAutoContrast(0) ? 1 : 0);
}

bool MicroscopeController::isGrabbing()
{
    // Atomic, because the time-series worker polls it while the GUI thread changes it.
    return mIsGrabbing.load();
}

bool MicroscopeController::hasCancellationPending()
{
    return mCancellationPending.load();
}

void MicroscopeController::setCancellationPending(bool value)
{
    mCancellationPending = value;
}

void MicroscopeController::onStatusChanged(QString status)
{
    onStatusChanged(status, 0);
}

void MicroscopeController::onStatusChanged(QString status, int timeout)
{
    Q_UNUSED(timeout)
    if (!mView)
        return;
    // The driver's state is recognised by words in its message, with upper and lower case
    // significant. The first match wins, so a text with both "found" and "ready" does nothing.
    if (status.contains(QLatin1String("found"))) {
        return;
    } else if (status.contains(QLatin1String("ready"))) {
        emit exposureChanged(mModel->getExposure());
        emit gainChanged(mModel->getGain(0), 0);
        mView->disableTabs(false);
    } else if (status.contains(QLatin1String("initialized"))) {
        // Has to come before the tabs are set, because it decides whether an address counts as
        // selected.
        restoreIp();
        emit exposureChanged(mModel->getExposure());
        emit gainChanged(mModel->getGain(0), 0);
        mView->disableTabsExceptEthernet(!mModel->isIpAddressSelected());
    } else if (status.contains(QLatin1String("Verify"))) {
        mView->disableTabs(true);
        // Withdraws the selection, so isDeviceReady stays false until an address is chosen again.
        mModel->setIpAddressSelected(false);
    }
}

// A blank address is ignored. The address is stored for restoreIp only if the user asked to have
// it remembered.
void MicroscopeController::setIpAddress(int idx)
{
    const QString ip = mModel->getIpAddressAt(idx);
    if (ip.trimmed().isEmpty())
        return;
    emit sendIpAddress(ip);
    if (mModel->isRememberIp())
        QSettings().setValue(kIpAddressKey, ip);
    mModel->setIpAddressSelected(true);
}

void MicroscopeController::refreshIpList()
{
    mModel->setNetworkInterfaces(mNetworkLister.getIpAddresses());
    if (mView)
        mView->setIpAddressList(mModel->getIpAddressList());
}

void MicroscopeController::setLensValueToModel(MicroscopeView::LensParams params)
{
    mModel->setLensParams(params);
    emit setLensValueFromMicrons(params.value);
}

void MicroscopeController::onSavingMenuClicked()
{
    mSavingMenu->setSavingProperties(mModel->getSaveProperties());
    if (mSavingMenu->exec() == QDialog::Accepted)
        mModel->setSaveProperties(mSavingMenu->getSavingProperties());
}

void MicroscopeController::onSavePropertiesChanged(QSharedPointer<MicroscopeSaveProperties> props)
{
    const QString filename = props->getCompleteFilename(-1);
    showTargetFiles();
    if (mView)
        mView->setSavingPath(props->getFolder());
    if (mTriggerOptionsView)
        mTriggerOptionsView->onFilenameChanged(filename);
}

void MicroscopeController::setCurrentIncrement(int idx)
{
    mModel->setFileIndex(idx);
}

void MicroscopeController::updateFilename(QString filename)
{
    // The argument only decides whether anything is sent; the name sent is the model's own for
    // sensor 0.
    if (!filename.isEmpty())
        emit filenameUpdated(mModel->getCompleteFilename(0));
}

void MicroscopeController::onThemeChanged(bool isLite)
{
    if (mView)
        mView->onThemeChanged(isLite);
}

void MicroscopeController::applyIlluminationSource()
{
    if (mView)
        mView->selectDefaultLightSources();
}

// Copies the model into the controls. It is also used after a refused configuration, to show what
// is really in force. Sensor 1's contrast controls have setters of their own and are touched only
// with two sensors.
void MicroscopeController::refreshView()
{
    if (!mView)
        return;
    mView->setExposure(mModel->getExposure());
    mView->setLensParams(mModel->getLensParams());
    for (int s = 0; s < mNumberOfSensors; ++s) {
        mView->setGain(mModel->getGain(s), s);
        mView->setPower(mModel->getIlluminationPower(s), s);
        mView->selectLightSource(mModel->getIlluminationId(s), s);
    }
    mView->setContrast(mModel->getContrast(0));
    mView->setMin(mModel->getContrastMin(0));
    mView->setMax(mModel->getContrastMax(0));
    mView->setAutoContrast(mModel->isAutoContrast(0) ? 1 : 0);
    if (mNumberOfSensors > 1) {
        mView->setContrast1(mModel->getContrast(1));
        mView->setMin1(mModel->getContrastMin(1));
        mView->setMax1(mModel->getContrastMax(1));
        mView->setAutoContrast1(mModel->isAutoContrast(1) ? 1 : 0);
    }
    mView->setTriggerOptionsState(false);
    mView->setIpAddressList(mModel->getIpAddressList());
    mView->setRememberIp(mModel->isRememberIp());
    showTargetFiles();
    mView->setSavingPath(mModel->getSaveProperties()->getFolder());
}

// Shows the names the files would get now, with a free name in place of one already taken. The
// list keeps one entry per sensor, in order, so that onSavedUnderFreeName can correct a single
// one.
void MicroscopeController::showTargetFiles()
{
    mTargetFiles.clear();
    for (int s = 0; s < mNumberOfSensors; ++s)
        mTargetFiles << AsyncSaver::freeNameFor(mModel->getCompleteFilename(s));
    publishTargetFiles();
}

void MicroscopeController::publishTargetFiles()
{
    if (mView)
        mView->setFilename(mTargetFiles.join(QStringLiteral(" | ")));
}

// ---- region, crop, binning ----

void MicroscopeController::setRoi(Contour roi, bool forCrop)
{
    if (mView)
        mView->clearRoiPlot();
    // The old region goes even if the new contour is meant as a crop, since its coordinates belong
    // to the frame before the crop.
    mModel->setRoi({});
    const double z = mView ? mView->getScaleFactor() : 1.0;
    // The contour comes in screen pixels and is kept in frame pixels: at a zoom of 2, the point
    // 200, 100 becomes 100, 50. A zoom of 0 or less leaves it unscaled.
    if (z > 0.0)
        roi.scale(1.0 / z);
    if (forCrop)
        mModel->setCrop(true, roi.getPoints());
    else
        mModel->setRoi(roi.getPoints());
}

void MicroscopeController::resetRoi()
{
    if (mView)
        mView->clearRoiPlot();
    mModel->setRoi({});
}

void MicroscopeController::resetCrop()
{
    mModel->setCrop(false, {});
}

void MicroscopeController::updateBinning(int binningFactor)
{
    if (binningFactor != 1 && binningFactor != 2)
        return;
    mModel->setBinning(binningFactor != 1, binningFactor);
}

// ---- the road of a frame ----

qint64 MicroscopeController::expectedFrameBytes() const
{
    // The last collected frame has already been binned and cropped, so its size is what a
    // recording really writes.
    if (mLastFrameBytes > 0)
        return mLastFrameBytes;
    // No frame seen yet (Record pressed before Live): the sensor's frames, or the crop of them.
    const FrameProperties sensor;
    const QRect crop = mModel->getCropRect();
    if (mModel->isCropEnabled() && !crop.isEmpty())
        return qint64(crop.width()) * crop.height() * sensor.bytesPerPixel;
    return qint64(sensor.rows) * sensor.columns * sensor.bytesPerPixel;
}

// The sums are made in 64 bits, because x and width may each be near the limit of an int:
// 2147483647 plus 10 would otherwise wrap to a negative number and pass.
bool MicroscopeController::cropFits(const QRect& crop, int rows, int cols)
{
    // A rectangle may end on the frame's last row or column.
    return crop.x() >= 0 && crop.y() >= 0 && crop.width() > 0 && crop.height() > 0
           && qint64(crop.x()) + crop.width() <= cols && qint64(crop.y()) + crop.height() <= rows;
}

// Changes the frame in place, so that display and file get the same pixels. Binning comes before
// cropping, which is why the crop rectangle counts binned pixels.
void MicroscopeController::processImage(const QSharedPointer<Image>& im)
{
    if (mModel->isBinningEnabled()) {
        const int f = mModel->getBinningFactor();
        if (f > 1) {
            cv::Mat binned;
            // Area interpolation averages each block: with a factor of 2, four pixels become one
            // and 630 columns become 315.
            cv::resize(im->getMat(), binned, cv::Size(), 1.0 / f, 1.0 / f, cv::INTER_AREA);
            im->setMat(binned);
        }
    }
    if (mModel->isCropEnabled()) {
        const cv::Mat m = im->getMat();
        const QRect crop = mModel->getCropRect();
        // A rectangle that does not fit, for instance after a change of binning, leaves the frame
        // whole; OpenCV would throw on it.
        if (cropFits(crop, m.rows, m.cols))
            im->setMat(m(cv::Rect(crop.x(), crop.y(), crop.width(), crop.height())));
    }
    im->setLedPower(mModel->getIlluminationPower(im->getSensorId()));
}

// Entry point of every frame. Damaged frames are counted and reported but still shown and kept.
// The sensor id is checked first because the arrays used further on are indexed by it.
void MicroscopeController::onFrameReady(QSharedPointer<Image> im)
{
    if (!im)
        return;
    const int s = im->getSensorId();
    if (s < 0 || s >= mNumberOfSensors)
        return;
    if (im->isIncomplete()) {
        ++mIncompleteFrames;
        emit statusChanged(microscopeTexts::incompleteFramesStatus.arg(mIncompleteFrames), 0);
    }
    // A frame brings along how many frames and packets were refused before it, so these are added
    // up rather than counted one by one.
    if (im->refusedFramesBefore() > 0 || im->refusedPacketsBefore() > 0) {
        mRefusedFrames += im->refusedFramesBefore();
        mRefusedPackets += im->refusedPacketsBefore();
        emit statusChanged(microscopeTexts::refusedStatus.arg(mRefusedFrames).arg(mRefusedPackets), 0);
    }
    processImage(im);
    displayFrame(im);
    // In plain live view the frame's road ends here. An armed trigger also lets frames through,
    // because the first of them starts the burst.
    if (mIsGrabbing || mIsTriggerStarted)
        collectFrame(im);
}

// Makes the 8-bit picture for the screen in three steps: linear stretch between minimum and
// maximum, optional histogram equalisation, optional gamma. The result is a matrix of its own, so
// contrast settings do not reach the saved frame.
cv::Mat MicroscopeController::toDisplayMat(const QSharedPointer<Image>& im) const
{
    const int s = im->getSensorId();
    const int lo = mModel->getContrastMin(s);
    int hi = mModel->getContrastMax(s);
    // A maximum at or below the minimum would divide by zero (or invert the image).
    if (hi <= lo)
        hi = lo + 1;
    const double scale = 255.0 / double(hi - lo);
    cv::Mat out;
    // With 100 to 610 the scale is 0.5 and the offset -50: a pixel of 300 becomes 100, and one of
    // 50 would be -25 and is clamped to 0.
    im->getMat().convertTo(out, CV_8U, scale, -255.0 * lo / double(hi - lo));
    // Equalisation works on 8-bit images only, so it has to follow the conversion.
    if (mModel->isAutoContrast(s))
        cv::equalizeHist(out, out);
    if (mModel->hasCustomContrast(s)) {
        // The power is worked out once for each of the 256 levels instead of for each pixel. A
        // contrast of 20 gives an exponent of 2, so level 128 becomes 64.
        const double gamma = mModel->getContrast(s) / 10.0;
        cv::Mat table(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            table.at<uchar>(i) = cv::saturate_cast<uchar>(int(255.0 * std::pow(i / 255.0, gamma)));
        cv::LUT(out, table, out);
    }
    return out;
}

// Returns -1 if there is nothing to measure; plotRoiIntensity takes a negative mean as no point.
double MicroscopeController::roiMean(const cv::Mat& frame) const
{
    if (!mModel->hasRoi() || frame.empty())
        return -1.0;
    Contour region;
    region.setPoints(mModel->getRoi());
    // The region's mean is over the pixels it encloses, not over its outline.
    const cv::Mat mask = region.filledMask(frame.size());
    // A region outside the frame leaves the mask empty. OpenCV's mean would then be 0, which would
    // look like a dark measurement.
    if (cv::countNonZero(mask) == 0)
        return -1.0;
    return cv::mean(frame, mask)[0];
}

void MicroscopeController::displayFrame(const QSharedPointer<Image>& im)
{
    if (mView)
        mView->displayImage(toDisplayMat(im), im->getSensorId());
    if (mModel->hasRoi())
        plotRoiIntensity(im);
}

void MicroscopeController::plotRoiIntensity(const QSharedPointer<Image>& im)
{
    // Measured on the frame itself and not on the display picture, so contrast changes do not
    // shift the curve.
    const double m = roiMean(im->getMat());
    if (m < 0.0 || !mView)
        return;
    const double t = im->getTimestamp().toDouble() / 1000.0;
    mView->addPlotData(t, m, im->getSensorId());
}

// ---- start, stop and collecting ----

int MicroscopeController::framesPerTrigger() const
{
    return mFramesPerTrigger.load();
}

// The time-series worker calls this slot by name and without arguments, which is why it exists
// next to the overload.
void MicroscopeController::start()
{
    start(false);
}

// Begins a capture with empty buffers, fresh loss counters and no file begun. It does not decide
// whether frames are kept: the callers set mIsGrabbing and the count before they call it.
void MicroscopeController::start(bool synchro)
{
    // In external trigger mode the trigger starts the acquisitions, so other starts are refused.
    if (mModel->isRecording())
        return;
    // The time-series worker sets the count before it asks for the start.
    mModel->setFramesPerTrigger(mFramesPerTrigger.load());
    if (mView)
        mView->clearRoiPlot();
    mModel->clearAllBuffers();
    if (mView)
        mView->setSensorError(-1);
    mFileStarted = {false, false};
    mIncompleteFrames = 0;
    mRefusedFrames = 0;
    mRefusedPackets = 0;
    if (synchro) {
        mIsRecording = true;
        if (mView)
            mView->setRecordState(true);
    }
    emit startCapture();
    emit startSignal(false);
}

// Only asks the device to stop and locks the tabs. Saving and resetting wait for captureStopped,
// so frames that arrive in between are still collected.
void MicroscopeController::stop(bool isClosing)
{
    if (mView)
        mView->disableTabs(true);
    emit stopCapture(isClosing);
    emit stopSignal(false);
}

void MicroscopeController::raiseFileIndex()
{
    mModel->setFileIndex(mModel->getFileIndex() + 1);
}

void MicroscopeController::captureStopped()
{
    // The tabs stay locked while the time-series window is open or the trigger window is in front;
    // closing those windows unlocks them.
    if (mView && !mIsTimeSerieShown && !(mTriggerOptionsView && mTriggerOptionsView->isActiveWindow()))
        mView->disableTabs(false);
    if (mIsGrabbing) {
        mIsGrabbing = false;
        if (mIsRecording) {
            mIsRecording = false;
            DiskForecast::instance().recordingStopped(mForecastKey);
            // Writes what was collected since the last block and closes each sensor's file. It has
            // to happen before the file index is raised and the buffers are cleared below.
            for (int s = 0; s < mNumberOfSensors; ++s)
                saveImages(mModel->getActiveBuffer(s), endingReference(s));
            QString text = microscopeTexts::recordingEndStatus.arg(mModel->handedFrames()).arg(mModel->droppedFrames());
            if (mIncompleteFrames > 0)
                text += microscopeTexts::incompleteFramesEndStatus.arg(mIncompleteFrames);
            if (mRefusedFrames > 0 || mRefusedPackets > 0)
                text += microscopeTexts::refusedEndStatus.arg(mRefusedFrames).arg(mRefusedPackets);
            emit statusChanged(text, 0);
            if (mView)
                mView->statusBar()->showMessage(text);
        }
        if (mIsAlbum)
            mIsAlbum = false;
        else
            raiseFileIndex();
        // During a series the count is left alone: once mIsGrabbing is false the worker may
        // already have set the count for its next point, and zeroing it here would wipe that.
        if (!mIsTimeSerieShown) {
            mFramesPerTrigger = 0;
            mModel->setFramesPerTrigger(0);
        }
        mModel->clearAllBuffers();
    }
    mStopAfterSnap = false;
}

// Keeps the frame and decides whether it completes something. A plain recording has no count and
// runs until it is stopped; a triggered burst is counted in countTriggeredFrame; snaps and fixed
// counts are compared with the model's frame count here.
void MicroscopeController::collectFrame(const QSharedPointer<Image>& im)
{
    if (im)
        mLastFrameBytes = qint64(im->getMat().total() * im->getMat().elemSize());
    mModel->addImage(im, mIsRecording);
    if (mIsRecording)
        return;
    if (mModel->isRecording())
        countTriggeredFrame(im);
    const int s = im->getSensorId();
    // Equality makes this fire once: with a count of 3 the third frame completes the acquisition,
    // and a fourth that arrives before the stop does not complete it again.
    if (mModel->getFrameCount(s) == framesPerTrigger() && !mModel->isRecording())
        completeAcquisition(s);
}

void MicroscopeController::countTriggeredFrame(const QSharedPointer<Image>& im)
{
    const int s = im->getSensorId();
    const int n = framesPerTrigger();
    // The first frame after arming opens the burst; the counters have to be reset before this
    // frame is counted.
    if (mIsTriggerStarted)
        beginTriggeredBurst(s);
    mSensorBurstFrameCounts[s] += 1;
    mBurstFrameCount += 1;
    // Progress runs over all sensors: with 50 frames per trigger and two sensors, 25 frames in
    // total give 25 percent.
    if (mTriggerOptionsView && n > 0)
        mTriggerOptionsView->setProgressValue(int(double(mBurstFrameCount) / double(n * mNumberOfSensors) * 100.0));
    if (mNumberOfSensors == 1) {
        // One sensor is judged by the total. With two, each is completed when its own frames reach
        // the count, since they need not arrive in step.
        if (mBurstFrameCount >= n)
            completeAcquisition(s);
    } else if (mSensorBurstFrameCounts[s] == n) {
        completeAcquisition(s);
    }
}

void MicroscopeController::beginTriggeredBurst(int s)
{
    if (mModel->isRecording() && mTriggerOptionsView)
        mTriggerOptionsView->setProgressRange(0, 100);
    mFileStarted[s] = false;
    mAcquisitionCount += 1;
    mBurstFrameCount = 0;
    mSensorBurstFrameCounts = {0, 0};
    // A burst starts the files of every sensor, not only of the one whose frame came first.
    mFileStarted = {false, false};
    // The trigger is no longer waiting but the frames must go on being collected, so mIsGrabbing
    // takes over; with both flags false onFrameReady would drop the rest of the burst.
    mIsTriggerStarted = false;
    mIsGrabbing = true;
}

// Called when one sensor has its frames. That sensor's batch is saved or put in the album at once;
// the acquisition as a whole ends only when the last sensor is done.
void MicroscopeController::completeAcquisition(int s)
{
    const QVector<QSharedPointer<Image>> buffer = mModel->getActiveBuffer(s);
    if (mIsAlbum) {
        addToAlbum(s);
    } else {
        // The acquisition is complete: its file ends with this batch, so that the next
        // acquisition under the same name never continues it.
        saveImages(buffer, endingReference(s));
    }
    if (allSensorsComplete()) {
        if (!mModel->isRecording()) {
            stop(false);
        } else {
            if (mTriggerOptionsView)
                mTriggerOptionsView->setProgressRange(0, 0);
            // Arms the trigger for the next burst, under a new file index and with empty buffers.
            // The capture itself is not stopped.
            mIsTriggerStarted = true;
            raiseFileIndex();
            mModel->clearAllBuffers();
        }
    }
    if (mSnapPending[0] || mSnapPending[1])
        completeSnap(s);
}

bool MicroscopeController::allSensorsComplete() const
{
    // A snap is finished by completeSnap, which also handles live view, so it never counts as
    // complete here.
    if (mSnapPending[0] || mSnapPending[1])
        return false;
    const int n = framesPerTrigger();
    if (mNumberOfSensors == 1)
        return mModel->getFrameCount(0) >= n;
    return mModel->getFrameCount(0) >= n && mModel->getFrameCount(1) >= n;
}

void MicroscopeController::completeSnap(int s)
{
    const int o = s == 0 ? 1 : 0;
    if (!mSnapPending[s])
        return;
    mSnapPending[s] = false;
    // Live view goes on after a snap, so captureStopped will not run. Its reset of count, flags,
    // index and buffers is done here, once the other sensor has delivered too.
    if (mView && mView->isLive()) {
        if (mSnapPending[o])
            return;
        mFramesPerTrigger = 0;
        mModel->setFramesPerTrigger(0);
        mIsGrabbing = false;
        if (!mIsAlbum)
            raiseFileIndex();
        mModel->clearAllBuffers();
        return;
    }
    if (mSnapPending[o])
        return;
    mStopAfterSnap = true;
    stop(false);
}

// Asks for one frame from each sensor. In live view the frames are already coming, so only the
// flags are set; otherwise a capture is started and completeSnap stops it.
void MicroscopeController::snap()
{
    mSnapPending[0] = true;
    if (mNumberOfSensors > 1)
        mSnapPending[1] = true;
    mIsAlbum = false;
    mIsGrabbing = true;
    mFramesPerTrigger = 1;
    mModel->setFramesPerTrigger(1);
    if (!mView || !mView->isLive())
        start(false);
}

void MicroscopeController::record()
{
    // Without an existing target folder nothing starts.
    if (!QFileInfo(mModel->getSaveProperties()->getFolder()).isDir())
        return;
    // Both flags are set before the start, so that the first frame is already collected as part of
    // the recording.
    mIsGrabbing = true;
    mIsRecording = true;
    DiskForecast::instance().recordingStarted(mForecastKey);
    start(false);
}

void MicroscopeController::grabImages(int count)
{
    mIsGrabbing = true;
    mFramesPerTrigger = count;
    mModel->setFramesPerTrigger(count);
    start(false);
}

// Receives the blocks the model gives out during an acquisition. With three blocks before the
// stop, a sensor's file gets a first and two middle batches, and endingReference makes the
// remainder the last one.
void MicroscopeController::saveTmpBuffer(QVector<QSharedPointer<Image>> tmpBuf)
{
    if (tmpBuf.isEmpty() || !tmpBuf.first())
        return;
    // Each sensor's blocks form that sensor's file.
    const int s = tmpBuf.first()->getSensorId() == 1 ? 1 : 0;
    if (mFileStarted[s]) {
        saveImages(tmpBuf, HDF5MicroscopeManager::MiddleImages);
    } else {
        mFileStarted[s] = true;
        saveImages(tmpBuf, HDF5MicroscopeManager::FirstImages);
    }
}

// Also clears the sensor's mark, so it may be asked only once per file: a second call would call
// the same batch a whole file.
HDF5MicroscopeManager::ImageReference MicroscopeController::endingReference(int s)
{
    const int k = s == 1 ? 1 : 0;
    const bool started = mFileStarted[k];
    mFileStarted[k] = false;
    // Blocks already written: this batch closes their file. None: the batch is the whole file.
    return started ? HDF5MicroscopeManager::LastImages : HDF5MicroscopeManager::AllImages;
}

// Hands a batch to the model under the sensor's own name, or under one the user is asked for. An
// empty list or a cancelled dialog returns early and leaves mAskFileName set, which is how
// saveAlbum learns that nothing was saved.
void MicroscopeController::saveImages(const QVector<QSharedPointer<Image>>& list,
                                      HDF5MicroscopeManager::ImageReference reference)
{
    if (list.isEmpty() || !list.first())
        return;
    const int s = list.first()->getSensorId();
    const QString name = (mIsAlbum || mAskFileName) ? askSaveFileName() : mModel->getCompleteFilename(s);
    if (name.isEmpty())
        return;
    mModel->setDemo(isDemo());
    mModel->save(list, name, reference);
    mAskFileName = false;
}

QString MicroscopeController::askSaveFileName()
{
    QString chosenFilter;
    QString name = Prompt::instance().saveFileNameAndFilter(
        mView, tr("Save File"), mLastSaveFolder, tr("Images (*.tif);;Orvex Files (*.orvex)"), &chosenFilter);
    if (name.isEmpty())
        return name;
    // A name without one of the two extensions would go to the data file by default; give it
    // the extension of the filter the user chose, so that the file is what they asked for.
    const QString suffix = QFileInfo(name).suffix().toLower();
    // Any other ending counts as part of the name: "cells.v2" has the suffix "v2" and still gets
    // an extension added.
    if (suffix != QLatin1String("tif") && suffix != QLatin1String("tiff") && suffix != QLatin1String("orvex")) {
        QString extension = Prompt::filterExtension(chosenFilter);
        if (extension.isEmpty())
            extension = microscopeSaving::imageFileExtensions.value(0);
        name += extension;
    }
    mLastSaveFolder = QFileInfo(name).absolutePath();
    return name;
}

// Short losses are only reported. Persistent ones end the acquisition through onSaveFailed, with
// the time limit converted from milliseconds, so that 5000 is shown as 5.
void MicroscopeController::onFramesDropped(qint64 droppedFrames, bool persistent)
{
    if (!persistent) {
        emit statusChanged(microscopeTexts::framesDroppedStatus.arg(droppedFrames), 0);
        return;
    }
    // Ended as a failed write ends it: the frames kept so far stay in their files.
    const SensorModel* sensor = mModel->sensor(0);
    const qint64 ms = sensor ? sensor->getSavingBacklog().persistentDropMs() : SavingBacklog::defaultPersistentDropMs;
    onSaveFailed(microscopeTexts::dropsPersistStatus.arg(double(ms) / 1000.0).arg(droppedFrames));
}

void MicroscopeController::onSaveFailed(QString message)
{
    // Noted before anything is stopped, because stopTrigger clears two of these flags.
    const bool wasAcquiring = mIsGrabbing || mIsRecording || mIsTriggerStarted || mModel->isRecording();
    emit statusChanged(message, 0);
    if (mView)
        mView->statusBar()->showMessage(message);
    // The recording stops: frames that cannot be written must not pile up unseen.
    if (wasAcquiring) {
        if (mModel->isRecording())
            stopTrigger();
        if (mView && mView->isLive())
            mView->setLiveState(false);
        if (mView)
            mView->setRecordState(false);
        stop(false);
    }
    // The modal message comes last, so the stop has been requested before the user answers.
    Prompt::critical(mView, microscopeTexts::saveErrorTitle, message);
}

void MicroscopeController::onSavedUnderFreeName(QString requestedName, QString actualName)
{
    const QString text = microscopeTexts::savedUnderFreeNameStatus.arg(QDir::toNativeSeparators(requestedName),
                                                                      QDir::toNativeSeparators(actualName));
    emit statusChanged(text, 0);
    if (mView)
        mView->statusBar()->showMessage(text);
    // Compared as absolute paths, since the same file may be written in different ways.
    const QString requested = QFileInfo(requestedName).absoluteFilePath();
    for (int s = 0; s < mNumberOfSensors && s < mTargetFiles.size(); ++s) {
        // If the index has moved on, the name shown belongs to another file and is left alone.
        if (QFileInfo(mModel->getCompleteFilename(s)).absoluteFilePath() == requested) {
            mTargetFiles[s] = actualName;
            publishTargetFiles();
        }
    }
}

// ---- album ----

AlbumView* MicroscopeController::createAlbumView(int i)
{
    auto* view = new AlbumView(nullptr);
    // Without this, closing an album could end the application if it were the last window.
    view->setAttribute(Qt::WA_QuitOnClose, false);
    view->setTimeSerieMode(false);
    view->setTitle(tr("Sensor %1").arg(i + 1));
    connect(view, &AlbumView::saveClicked, this, &MicroscopeController::saveAlbum);
    connect(view, &AlbumView::closing, this, &MicroscopeController::disposeAlbumView);
    return view;
}

void MicroscopeController::album()
{
    mIsAlbum = true;
    for (int i = 0; i < mNumberOfSensors; ++i) {
        // Windows that are still open are used again; only closed ones, whose slot is null, are
        // created anew.
        if (!mAlbumViews.value(i))
            mAlbumViews[i] = createAlbumView(i);
    }
    snapAlbum();
}

// Works like snap, but leaves the album mode on and marks each sensor's window as not yet
// replaced.
void MicroscopeController::snapAlbum()
{
    for (int i = 0; i < mNumberOfSensors; ++i) {
        mSnapPending[i] = true;
        mAlbumRenewed[i] = false;
    }
    mIsGrabbing = true;
    mFramesPerTrigger = 1;
    mModel->setFramesPerTrigger(1);
    if (!mView || !mView->isLive())
        start(false);
}

void MicroscopeController::addToAlbum(int s)
{
    const QVector<QSharedPointer<Image>> buffer = mModel->getActiveBuffer(s);
    AlbumView* albumView = mAlbumViews.value(s);
    if (buffer.isEmpty() || !buffer[0] || !albumView)
        return;
    const Image first = albumView->getFirstImage();
    if (first.getMat().empty()) {
        albumView->show();
        albumView->addImage(*buffer[0]);
        return;
    }
    // One album holds frames of one size. After a change of crop or binning the frame goes to a
    // new window.
    if (first.getMat().size() != buffer[0]->getMat().size()) {
        mAlbumRenewed[s] = true;
        replaceAlbumView(s);
        mAlbumViews[s]->show();
        mAlbumViews[s]->addImage(*buffer[0]);
        const bool allRenewed = mAlbumRenewed[0] && (mNumberOfSensors < 2 || mAlbumRenewed[1]);
        if (allRenewed) {
            mIsGrabbing = false;
            // Replaced windows sit behind the current ones and are closed once every sensor has
            // its new one. With two sensors, A0 A1 becomes B0 A1 A0 and then B0 B1 A0 A1; the loop
            // takes A1 and A0 off the end.
            for (int k = 0; k < mNumberOfSensors && mAlbumViews.size() > mNumberOfSensors; ++k) {
                AlbumView* old = mAlbumViews.takeLast();
                if (old) {
                    old->setForcedClose(true);
                    old->close();
                }
            }
        }
        return;
    }
    albumView->show();
    albumView->addImage(*buffer[0]);
}

void MicroscopeController::replaceAlbumView(int s)
{
    mAlbumViews.append(createAlbumView(s));
    mAlbumViews.swapItemsAt(s, mAlbumViews.size() - 1);
}

void MicroscopeController::disposeAlbumView()
{
    if (mAlbumViews.isEmpty())
        return;
    // Relies on sender(), so it works only as a slot called by an album window's signal.
    auto* closing = qobject_cast<AlbumView*>(sender());
    const int idx = mAlbumViews.indexOf(closing);
    if (closing && idx >= 0) {
        // Deleted later, because the window is still in the middle of its own signal.
        closing->deleteLater();
        // The slot is emptied and not removed, so that the positions still match the sensors.
        mAlbumViews[idx] = nullptr;
    } else if (closing) {
        // A window addToAlbum has already taken off the list has no slot to empty.
        closing->deleteLater();
    }
    mIsAlbum = false;
    // A recording or triggered acquisition keeps its frames: only album frames are dropped.
    if (!mIsRecording && !mModel->isRecording())
        mModel->clearAllBuffers();
}

void MicroscopeController::saveAlbum(AlbumView* album)
{
    if (!album)
        return;
    // The flag works in both directions: it makes saveImages ask for a name, and saveImages clears
    // it once the list is handed over. If it is still set afterwards, the album keeps its unsaved
    // mark.
    mAskFileName = true;
    QVector<QSharedPointer<Image>> list;
    for (const Image& image : album->getImages())
        list << QSharedPointer<Image>::create(image);
    const bool wasAlbum = mIsAlbum;
    mIsAlbum = false; // the name is asked because of mAskFileName
    // A saved album is a file of its own, whatever was written under its name before.
    saveImages(list, HDF5MicroscopeManager::AllImages);
    mIsAlbum = wasAlbum;
    if (!mAskFileName)
        album->setUnsavedImages(false);
    // Cleared after a cancelled dialog too, or the next ordinary save would ask for a name.
    mAskFileName = false;
}

// ---- time series ----

void MicroscopeController::displayTimeSerie()
{
    createTimeSerieView();
    mTimeSerieView->show();
    // Tells captureStopped to keep the tabs locked and the frame count in place between time
    // points.
    mIsTimeSerieShown = true;
    if (mView)
        mView->disableTabs(true);
}

void MicroscopeController::createTimeSerieView()
{
    if (mTimeSerieView)
        return;
    mTimeSerieView = new TimeSerieView(nullptr);
    mTimeSerieView->applySettings(mModel->getTimeSerieSettings());
    mTimeSerieView->setAttribute(Qt::WA_QuitOnClose, false);
    connect(mTimeSerieView, &TimeSerieView::launchTimeSerie, this, &MicroscopeController::startTimeSerie);
    connect(mTimeSerieView, &TimeSerieView::stopTimeSerie, this, &MicroscopeController::stopTimeSerie);
    connect(mTimeSerieView, &TimeSerieView::closing, this, &MicroscopeController::closeTimeSerieWindow);
    connect(this, &MicroscopeController::exposureChanged, mTimeSerieView, &TimeSerieView::setExposure);
    connect(mTimeSerieView, &TimeSerieView::updateControllerModel, this, &MicroscopeController::updateControllerModel);
    // exposureChanged reports later changes only, so the current value is given once.
    mTimeSerieView->setExposure(mModel->getExposure());
}

void MicroscopeController::startTimeSerie()
{
    // One series at a time: a second worker would share the same flags and settings.
    if (!mTimeSerieView || mTimeSerieFuture.isRunning())
        return;
    // The last series' worker has ended (its future says so under Qt's own lock): its reads of
    // the settings below happen before they are written again for this one.
    handOver::acquire(&mTimeSerieFuture);
    // Has to be cleared before the worker starts, or a cancelled series would make the next one
    // end at once.
    mCancellationPending = false;
    mIsAlbum = false;
    if (mView)
        mView->setAcquiring(true);
    // The worker takes its settings here, on the GUI thread; it never touches the window.
    mSeriesPoints = mTimeSerieView->getNbTimePoints();
    mSeriesImages = mTimeSerieView->getImagesPerTimePoint();
    mSeriesIntervalMs = mTimeSerieView->getIntervalMs();
    mTimeSerieFuture = QtConcurrent::run(QThreadPool::globalInstance(), [this] { timeSerieDoWork(); });
}

// Runs on a pool thread. For each point it raises mIsGrabbing, posts the start to the GUI thread
// and polls until captureStopped lowers the flag. Every break leaves only its own loop, so the
// cancellation is tested again after each one.
void MicroscopeController::timeSerieDoWork()
{
    const int count = mSeriesPoints;
    const int images = mSeriesImages;
    const int interval = mSeriesIntervalMs;
    // Points × interval in 64 bits; an empty product would divide by zero.
    const qint64 total = qint64(count) * qint64(interval);
    QElapsedTimer totalClock;
    QElapsedTimer pointClock;
    totalClock.start();
    pointClock.start();
    const auto report = [&] {
        const int progress = total > 0 ? int(double(totalClock.elapsed()) / double(total) * 100.0) : 0;
        QMetaObject::invokeMethod(this, "onTimeSerieProgress", Qt::QueuedConnection, Q_ARG(int, qMin(progress, 100)));
    };
    for (int point = 0; point < count; ++point) {
        if (hasCancellationPending())
            break;
        // Raised here and not by the posted start: otherwise the first poll could see false before
        // the GUI thread got to it, and the point would count as done.
        mIsGrabbing = true;
        mFramesPerTrigger = images;
        QMetaObject::invokeMethod(this, "start", Qt::QueuedConnection);
        bool busy = true;
        while (busy) {
            if (hasCancellationPending())
                break;
            QThread::msleep(5);
            busy = isGrabbing();
            report();
        }
        if (hasCancellationPending())
            break;
        // The interval runs from one point's beginning to the next: at 1000 ms, an acquisition of
        // 300 ms is followed by a wait of about 700 ms, and one longer than 1000 ms by none.
        while (pointClock.elapsed() < interval) {
            if (hasCancellationPending())
                break;
            QThread::msleep(5);
            report();
        }
        if (hasCancellationPending())
            break;
        pointClock.restart();
        mAcquisitionCount += 1;
    }
    // Posted after a cancellation as well, so the window is always reset by the same slot.
    QMetaObject::invokeMethod(this, "onTimeSerieFinished", Qt::QueuedConnection);
    handOver::release(&mTimeSerieFuture);
}

void MicroscopeController::onTimeSerieProgress(int percent)
{
    if (mTimeSerieView)
        mTimeSerieView->reportProgress(percent);
}

// Only raises the flag. The worker leaves its loops at the next check, and onTimeSerieFinished
// then stops the capture.
void MicroscopeController::stopTimeSerie()
{
    mCancellationPending = true;
    if (mView)
        mView->setAcquiring(false);
}

void MicroscopeController::onTimeSerieFinished()
{
    if (mTimeSerieView)
        mTimeSerieView->resetLaunchButton();
    // A cancelled point may still be capturing, and the worker does not stop it.
    stop(false);
}

void MicroscopeController::closeTimeSerieWindow()
{
    mIsTimeSerieShown = false;
    mFramesPerTrigger = 0;
    mModel->setFramesPerTrigger(0);
    if (mTimeSerieView) {
        mTimeSerieView->deleteLater();
        // Cleared at once although the deletion comes later, so that reopening creates a new
        // window instead of showing the dying one.
        mTimeSerieView = nullptr;
        if (mView)
            mView->disableTabs(false);
    }
}

void MicroscopeController::updateControllerModel(int nbPts, int imagesPts, double time)
{
    mModel->setTimeSerieSettings(MicroscopeModel::TimeSerieSettings{nbPts, imagesPts, time});
}

// ---- external trigger ----

void MicroscopeController::createTriggerOptionsView()
{
    if (mTriggerOptionsView)
        return;
    mTriggerOptionsView = new TriggerOptionsView(mView);
    TriggerOptionsView::TriggerCapabilities caps;
    const int M = mFirmwareMajor;
    const int m = mFirmwareMinor;
    if (mNumberOfSensors == 1) {
        // The minor version is compared as a whole number: 1.6 gets 1 for the input, 1.7 gets 3,
        // and the output needs 1.17. With two sensors both need major version 3.
        caps.trigInSupport = (M > 1 || (M == 1 && m >= 7)) ? 3 : 1;
        caps.trigOutSupport = (M > 1 || (M == 1 && m >= 17)) ? 3 : 0;
        caps.isDualSensor = false;
    } else {
        caps.trigInSupport = M >= 3 ? 3 : 0;
        caps.trigOutSupport = M >= 3 ? 3 : 0;
        caps.isDualSensor = true;
    }
    mTriggerOptionsView->setTriggerCapabilities(caps);
    connect(mTriggerOptionsView, &TriggerOptionsView::sendTriggerSettings, this,
            &MicroscopeController::onTriggerSettingsReceived);
    connect(mTriggerOptionsView, &TriggerOptionsView::selectSavingFilename, this,
            &MicroscopeController::onSavingMenuClicked);
    connect(mTriggerOptionsView, &QDialog::finished, this, &MicroscopeController::closeTriggerOptionsWindow);
    connect(mTriggerOptionsView, &TriggerOptionsView::startTrigger, this, &MicroscopeController::onStartTrigReceived);
    connect(this, &MicroscopeController::filenameUpdated, mTriggerOptionsView, &TriggerOptionsView::onFilenameChanged);
    mTriggerOptionsView->onFilenameChanged(mModel->getSaveProperties()->getCompleteFilename(-1));
}

void MicroscopeController::handleTriggerOptionsWindow(bool toggled)
{
    createTriggerOptionsView();
    if (toggled) {
        mTriggerOptionsView->show();
        if (mView)
            mView->disableTabs(true);
    } else {
        mTriggerOptionsView->close();
        if (mView)
            mView->disableTabs(false);
    }
}

// Runs when the dialog finishes and takes the tab out of trigger mode. Both collecting flags are
// cleared, so frames that still arrive are shown but not kept.
void MicroscopeController::closeTriggerOptionsWindow(int retVal)
{
    Q_UNUSED(retVal)
    if (mView)
        mView->setTriggerOptionsState(false);
    if (mTriggerOptionsView)
        mTriggerOptionsView->close();
    mFramesPerTrigger = 0;
    mModel->setFramesPerTrigger(0);
    if (mView)
        mView->disableTabs(false);
    mIsTriggerStarted = false;
    mModel->setRecording(false);
    emit externalTrigStateChanged(false, 0);
    mIsGrabbing = false;
}

void MicroscopeController::onTriggerSettingsReceived(TriggerOptionsView::TriggerSettings settings)
{
    mModel->setTriggerSettings(settings);
    mFramesPerTrigger = settings.framesPerTrigger;
    // Only output mode 2 is sent as true; 0 and 1 are both sent as false.
    emit sendTriggerMode(settings.triggerOutMode == 2);
}

void MicroscopeController::onStartTrigReceived(bool isStarted)
{
    if (isStarted)
        startTrigger();
    else
        stopTrigger();
}

// Puts the model into trigger mode, which makes start refuse, and waits for frames. The first one
// that arrives opens a burst in beginTriggeredBurst.
void MicroscopeController::startTrigger()
{
    mModel->setRecording(true);
    if (mTriggerOptionsView) {
        mTriggerOptionsView->setProgressRange(0, 0);
        mTriggerOptionsView->setProgressValue(0);
    }
    if (mView)
        mView->clearRoiPlot();
    mAcquisitionCount = 0;
    const TriggerOptionsView::TriggerSettings settings = mModel->getTriggerSettings();
    emit sendIsGated(settings.isGated);
    const int n = settings.isGated ? kGatedFramesPerTrigger : settings.framesPerTrigger;
    mFramesPerTrigger = n;
    mModel->setFramesPerTrigger(n);
    emit externalTrigStateChanged(true, n);
    // Armed last, when the count that ends a burst is in place.
    mIsTriggerStarted = true;
}

// Leaves trigger mode without saving: bursts that reached their count were already written by
// completeAcquisition.
void MicroscopeController::stopTrigger()
{
    mModel->setRecording(false);
    mFramesPerTrigger = 0;
    mModel->setFramesPerTrigger(0);
    if (mTriggerOptionsView)
        mTriggerOptionsView->setProgressValue(0);
    mIsTriggerStarted = false;
    emit externalTrigStateChanged(false, 0);
}

void MicroscopeController::stopGated()
{
    if (!mTriggerOptionsView || !mModel->getTriggerSettings().isGated)
        return;
    // The gate ended the burst before the ceiling was reached, so whatever each sensor holds is
    // written as the end of its file. Index and buffers follow only after that.
    for (int i = 0; i < mNumberOfSensors; ++i)
        saveImages(mModel->getActiveBuffer(i), endingReference(i));
    raiseFileIndex();
    mModel->clearAllBuffers();
    mFileStarted = {false, false};
}
