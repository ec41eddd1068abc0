/*
 * Declares a window that turns user input into Qt signals and takes results back through public
 * operations and slots. Settings, regions and camera values leave as signal arguments, many as
 * shared pointers or tagged with a camera serial, and packages come in through showData, with a
 * count and the last package kept by video index. The order of the camera serial list decides
 * which camera a control addresses, so the two sets of camera controls depend on that shared
 * state. Run, time-series and configuring states are separate flags that the controller can read.
 * The form pointer starts null, and the accessors that go through it need it to be set first.
 */
#pragma once

#include <QList>
#include <QMap>
#include <QMainWindow>
#include <QMessageBox>
#include <QPoint>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <qcustomplot.h>

#include <functional>

#include "camera/Camera.h"
#include "cmosryz/CmosRyzData.h"
#include "cmosryz/CmosRyzMetaTypes.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzTraceTag.h"
#include "common/HasAccessToQtAwesome.h"
#include "consoledevices/TimeSeriesProperties.h"
#include "datafile/SavingProperties.h"
#include "image/Contour.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"

// Forward declarations are enough for the pointers and shared pointers used here. Code that calls
// into one of these types through a getter has to include that type's own header.
class CmosRyzChannelConfigurationView;
class CmosRyzChannelWidget;
class CmosRyzSavingMenu;
class QAbstractSlider;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWheelEvent;
class TimeSeries;
class ZEKAChannelConfigurationView;
class ZEKAChannelWidget;

// The window of a camera-based photometry tab. The tab controller creates it, wires its signals
// and calls a handful of its operations; the view itself never talks to the box, the cameras or
// the disk. Two docks: the controls (acquisition, configuration and cameras, regions, display)
// and the experiment view (image-and-trace pane, and the pulse-generator channel docks of the
// "Digital I/Os" tab). Camera 1 controls act for the first camera serial, camera 2 controls for
// the last. GUI thread only.
class CmosRyzView : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // Asked when Record is pressed, before anything starts (the disk forecast's question):
    // false leaves the recording unstarted.
    void setRecordStartCheck(std::function<bool()> check) { mRecordStartCheck = std::move(check); }
    // Plain holder of widget pointers, all null until assigned. It is not a QObject, so Qt's
    // parent-child cleanup covers the widgets but not this struct. The const reference from ui()
    // protects the pointers, not the widgets, so a caller can still change a slider or a button
    // through it.
    struct Ui
    {
        QDockWidget* dw_ctrl = nullptr;
        QTabWidget* gb_configBox = nullptr;
        // Acquisition
        QToolButton* tb_startAll = nullptr;
        QToolButton* tb_startRecord = nullptr;
        QToolButton* tb_timeseries = nullptr;
        QToolButton* tb_savingOptions = nullptr;
        QGroupBox* gb_targetfile = nullptr;
        QLineEdit* le_targetfile = nullptr;
        QLabel* lb_targetfileinfo = nullptr;
        // Configuration
        QToolButton* tb_newConfig = nullptr;
        QToolButton* tb_addChannel = nullptr;
        QToolButton* tb_saveconfig = nullptr;
        QToolButton* tb_loadconfig = nullptr;
        QToolButton* tb_clearConfigurations = nullptr;
        QLabel* lb_camera1 = nullptr;
        QLabel* label_9 = nullptr;
        QLabel* lb_exposure = nullptr;
        QSlider* hs_exposure = nullptr;
        QLabel* label_8 = nullptr;
        QLabel* lb_gain = nullptr;
        QSlider* hs_gain = nullptr;
        QCheckBox* cb_autocenterCam1 = nullptr;
        QLabel* lb_title_xoffCam1 = nullptr;
        QSpinBox* sb_xoffsetCam1 = nullptr;
        QSlider* hs_xoffsetCam1 = nullptr;
        QLabel* lb_title_yoffCam1 = nullptr;
        QSpinBox* sb_yoffsetCam1 = nullptr;
        QSlider* hs_yoffsetCam1 = nullptr;
        QFrame* sep_cam = nullptr;
        // The suffixes change meaning from here on. For exposure and gain the plain names belong
        // to the camera 1 block and _2 to this one, while for offsets and auto-centering Cam1
        // marks camera 1 and the plain names belong here. Wiring by suffix alone would send an
        // offset to the wrong camera.
        QLabel* lb_camera2 = nullptr;
        QLabel* lb_exposure_2 = nullptr;
        QSlider* hs_exposure_2 = nullptr;
        QLabel* lb_gain_2 = nullptr;
        QSlider* hs_gain_2 = nullptr;
        QCheckBox* cb_autocenter = nullptr;
        QLabel* lb_title_xoff = nullptr;
        QSpinBox* sb_xoffset = nullptr;
        QSlider* hs_xoffset = nullptr;
        QLabel* lb_title_yoff = nullptr;
        QSpinBox* sb_yoffset = nullptr;
        QSlider* hs_yoffset = nullptr;
        // ROI
        QToolButton* tb_autofind = nullptr;
        QToolButton* tb_loadRoi = nullptr;
        QToolButton* tb_saveRoi = nullptr;
        QToolButton* tb_clearRoi = nullptr;
        QToolButton* tb_lockRoiEdit = nullptr;
        QLabel* lb_Cam2Scale = nullptr;
        QDoubleSpinBox* dsb_roiCamTwoScale = nullptr;
        QCheckBox* cb_syncRoi = nullptr;
        // View
        QToolButton* tb_autoscroll = nullptr;
        QDoubleSpinBox* dsb_autoscrollWindow = nullptr;
        QCheckBox* cb_fitInView = nullptr;
        QCheckBox* cb_syncVideoScroll = nullptr;
        QToolButton* tb_resetZoom = nullptr;
        QLabel* label_10 = nullptr;
        QComboBox* cb_zoom = nullptr;
        QToolButton* tb_resetZoomGraphs = nullptr;
        // Experiment view
        QDockWidget* dw_view = nullptr;
        QTabWidget* tabWidget = nullptr;
        CmosRyzChannelWidget* CmosRyzChannel = nullptr;
        QScrollArea* sa_acqview = nullptr;
        // A main window nested in the outer one. Dock areas belong to a QMainWindow, so this gives
        // the experiment view its own, separate from those holding dw_ctrl and dw_view.
        QMainWindow* acqWindow = nullptr;
    };

    // The parameter has the same name as the firmwareInfo member, so inside the constructor body
    // the plain name means the parameter; if it was moved from in the initializer list, the body
    // must read this->firmwareInfo.
    explicit CmosRyzView(ZEKADeviceDescription firmwareInfo, QWidget* parent = nullptr);
    ~CmosRyzView() override;

    // The side of a camera format ("Y16 (1024x1024)" 1024, ...); 0 for a format not listed.
    static int formatSide(const QString& format);
    static QString channelTitle(int channelIndex);
    static QStringList buildVideoTabTitles(int count, int nbOfCamera);

    // Operations the controller calls.
    void applyCmosSettings(QSharedPointer<CmosRyzSettings> settings);
    void loadCmosSettings(QSharedPointer<CmosRyzSettings> settings);
    // Sets the flag and nothing else; no widget changes state here. It is a flag and not a
    // counter, so after two calls with true a single false clears it.
    void setConfiguring(bool on) { isConfiguring_ = on; }
    void openChannelConfiguration(QList<QSharedPointer<ZEKASettings>> channels);
    void updateChannelStates(QList<QSharedPointer<ZEKASettings>> channels);
    void showData(QSharedPointer<CmosRyzData> data);
    // The result goes out by signal. Qt does not keep emissions for late listeners, so the
    // receiver must be connected before this is called.
    void emitSavingProperties();
    // Raw pointers give the caller no share in the docks' lifetime, unlike the shared pointers in
    // channelDocks. Fetch the list again after a channel is deleted or the docks are cleared.
    QList<ZEKAChannelWidget*> getChannelDocks() const;
    QStringList getChannelDockTitles() const;
    QSharedPointer<ZEKAGlobalSettings> getGlobalSettings() const { return globalSettings; }
    QSharedPointer<SavingProperties> getSavingProperties() const;
    // "%1/%2_%3": folder, base name and file index of the saving options in force.
    QString getBasePath() const;
    // Three arguments of one type, so the compiler cannot catch a swapped order: minimum, maximum,
    // then the current value.
    void setGainRange(double minimum, double maximum, double current);
    void setGainRange(const Camera::Property& range);
    void emitCameraSettings();
    void setCameraLabels(QVector<double> exposures, QVector<double> gains);
    QStringList getVideoTabNames() const;
    // The parameter hides the member of the same name. In the body, keepRois is the argument;
    // storing it for roisKept() takes this->keepRois.
    void refreshRois(bool keepRois);

    // State, for the controller and tests.
    const Ui& ui() const { return *form; }
    CmosRyzChannelWidget* getChannelWidget() const { return form->CmosRyzChannel; }
    CmosRyzSavingMenu* getSavingMenu() const { return savingMenu; }
    TimeSeries* getTimeSeries() const { return timeSeries; }
    QSharedPointer<CmosRyzChannelConfigurationView> getConfigurationDialog() const { return configurationView; }
    QSharedPointer<ZEKAChannelConfigurationView> getZEKAConfigurationDialog() const { return zekaConfigurationView; }
    QList<nsZEKA::ZEKAChannelState> getChannelStates() const { return channelStates; }
    QStringList getCameraSerials() const { return cameraSerials; }
    QSharedPointer<CmosRyzSettings> getCmosSettings() const { return currentSettings; }
    Camera::Property getGainRange() const { return gainRange; }
    double getAutoscrollWindow() const { return autoscrollWindow; }
    bool isConfiguring() const { return isConfiguring_; }
    bool isRunning() const { return isRunning_; }
    bool isTimeSeries() const { return isTimeSeries_; }
    bool isSecondCameraVisible() const { return secondCameraVisible; }
    bool roisKept() const { return keepRois; }
    // Frames shown per video channel (blank packages carry none).
    int shownPackages(int videoIndex) const { return shown.value(videoIndex); }
    QSharedPointer<CmosRyzData> lastShown(int videoIndex) const { return lastShownData.value(videoIndex); }
    // Whether a start from the controller records (true) or runs live.
    void setRecordingEnabled(bool on) { recordingEnabled = on; }
    // As the record button does (the controller's summary start and tests).
    void toggleRecording(bool toggled) { onStartRecordingClicked(toggled); }

signals:
    // The two flags combine: (true, false) asks for a live run, (true, true) for a recording, and
    // toggled false for a stop.
    void startPressed(bool toggled, bool isRecording);
    // Receivers get the same settings object and not a copy, so a change made by one is seen by
    // the others holding it.
    void newCmosSettings(QSharedPointer<CmosRyzSettings> setting, bool isFullApply);
    void roiSelectionChanged(QList<int> selectedIdx);
    void roiSet(Contour roi);
    void clearRoi();
    void exposureChanged(double time, QString serial);
    void gainChanged(double gain, QString serial);
    void partialScanChanged(QPoint offset, QString serial);
    void autoCenteredOffsetChanged(bool isAutoCentered, QString serial);
    void removeRoi(int idx);
    void saveSettingsClicked();
    void loadSettingsClicked();
    void clearAllSettings();
    void saveRois(QVector<QVector<Contour>> rois);
    void sendLoadRoisClicked();
    // A signal despite its slot-like name: moc generates the body, so it must be emitted and never
    // defined by hand.
    void onLoadedRois(QVector<QVector<Contour>> rois, QStringList roiNames);
    void verifyTempFile();
    void sendSavingProperties(QSharedPointer<SavingProperties> savingProps);
    void incrementIdxForFileName();
    void askForAvailableSettings(bool newChannel);
    void sendApplySettingsToModel(QSharedPointer<ZEKASettings> settings);
    void sendEditedSettingsToModel(QSharedPointer<ZEKASettings> settings, bool isEditing);
    void sendDeleteSettingsToModel(int channelIdx);
    void sendStartChannel(QSharedPointer<ZEKASettings> settings, bool isStarted);
    void sendTimeSeriesProperties(QSharedPointer<TimeSeriesProperties> timeSeriesProp);
    void startTimeSeries(bool isStarted);
    void roiNameChange(QStringList roiNames);
    // Returns nothing, whatever the name suggests; an image has to come back by another route.
    void getDrawingImage();
    void newTag(QSharedPointer<CmosRyzTraceTag> newTag);
    void changeRoi(Contour roi, int idx, bool isSynced);
    void changeRoiScale(Contour roi, int idx);

public slots:
    void onSecondCameraSettingsVisible(bool isVisible);
    // The settings and the curve points come together. QCustomPlot can share a data container
    // between holders, so a graph given this pointer shows the same points the sender holds.
    void onNewZEKASettingReceived(QSharedPointer<ZEKASettings> settings, QSharedPointer<QCPGraphDataContainer> dataContainer);
    void addCameraSerials(QStringList serials);
    void onApplySettingReceived(QSharedPointer<ZEKASettings> settings, QSharedPointer<QCPGraphDataContainer> dataContainer);
    void clearSerials();

private slots:
    void onNewConfigurationClicked();
    void onApplyConfigurationClicked();
    void onStartClicked(bool toggled);
    void onExposureChanged(int value);
    void onGainChanged(int value);
    void onSaveRoisClicked();
    // Also reached directly from toggleRecording, without a click. The button's checked state may
    // therefore differ from toggled on entry, and the argument is what states the request.
    void onStartRecordingClicked(bool toggled);
    void onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps);
    void onSavingMenuClicked();
    void onCameraOneChanged(const QString& serial);
    void onApplyZEKAClicked();
    void clear();
    // The dock that sent the request may still be inside its own signal when this runs. Destroying
    // it here would return into a dead object, which is why removal from the list and destruction
    // are separate steps.
    void onDeleteChannelWidgetReceived(int channelIndex);
    void onChannelStarted(QSharedPointer<ZEKASettings> settings, bool isStarted);
    void onTimeSeriesClicked(bool toggled);
    void onStartTimeSeries(bool isStarted);
    void onTimeSeriesClosed(int answer);
    void onAddChannelClicked();
    void setZoomIdx(int idx);
    void onZoomResetClicked();
    // QComboBox reports index -1 when it has no current item, for example after being cleared, so
    // the index needs a check before it is used for a lookup.
    void onZoomChanged(int idx);
    void onPollForPreview();
    void blocRoiActions(bool toggled);
    void onLoadSettingsClicked();
    // The argument is one number, while partialScanChanged carries an x and y pair, so the value
    // alone cannot fill the signal.
    void onPartialScanChanged(int value);
    void onAutoCenterOffsetChanged(bool isAutoCentered);
    void onAutoscrollingWindowChanged(double windowSize);
    // Qt owns the event and it is valid only during delivery, so it must not be stored or passed
    // through a queued connection.
    void onWheelEvent(QWheelEvent* event);
    // QCPAxis also reports range changes made by code, not just by the user. Setting an unchanged
    // range is ignored, which ends the loop when a handler writes the same range back.
    void onRangeXChange(QCPRange range);
    void onRejection();
    void onFitInViewToggled(bool toggled);
    void onPixmapSet();
    void onSyncScrollToggled(bool sync);
    void onLockRoiToggled(bool toggled);
    void resetZoom();
    void onRoiScaleChanged(double scale);
    void onSyncRoi(bool toggled);
    void onAutoCenterOffsetChangedCam1(bool isAutoCentered);
    void onPartialScanChangedCam1(int value);
    void reEnableStartButtons();

private:
    // Empty until setRecordStartCheck is called. Calling an empty std::function throws, so test it
    // first. A later call replaces the earlier check, and whatever the callable captures must stay
    // valid while it is held here.
    std::function<bool()> mRecordStartCheck;
    void buildForm();
    void initIcons();
    void initConnections();
    // With serials A and B, firstSerial gives A and lastSerial gives B. With A alone both give A,
    // so the two sets of controls address the same camera. An empty list gives an empty string
    // instead of an invalid access.
    QString firstSerial() const { return cameraSerials.isEmpty() ? QString() : cameraSerials.first(); }
    QString lastSerial() const { return cameraSerials.isEmpty() ? QString() : cameraSerials.last(); }
    void clearChannelDocks();
    // Takes a dock out of the list; the dock itself goes once its own signal has returned.
    void removeChannelDock(int channelIndex);
    void releaseTriggeredChannels(int channelIndex);
    void deleteChannel(int channelIndex);
    // The pointer comes by reference. If it refers to an element of channelDocks, removing that
    // element ends the reference, so take a copy before changing the list.
    void closeDock(const QSharedPointer<ZEKAChannelWidget>& dock);
    void equalizeDockHeights();
    void disableCameraChannelDocks();
    void forwardToConfigurationDialog(QSharedPointer<ZEKASettings> settings);
    void setStartButtonsDisabled(bool value);
    void setCameraSlidersDisabled(bool value);
    void lockOffsetControls(bool locked);
    // In Qt, setChecked emits toggled when the state changes, but not clicked. A handler connected
    // to toggled would therefore run again when code sets the button.
    void setLiveButtonState(bool on);
    void setRecordButtonState(bool on);
    void setOffsetMaxima(int side);
    // Lowering a slider's maximum below its value clamps the value and emits valueChanged: at 80
    // with a new maximum of 50, connected handlers receive 50 as if the user had moved it.
    void setExposureMaximum();
    void warnNoChannel();
    // Compare the result with the expected button. The values are flags, and No is nonzero just
    // like Yes, so a plain truth test would accept a refusal.
    QMessageBox::StandardButton confirmClearConfiguration();
    void warnFilepath();

    Ui* form = nullptr;
    QSharedPointer<CmosRyzChannelConfigurationView> configurationView;
    TimeSeries* timeSeries = nullptr;
    // Kept as QWidget, which suffices for enabling and disabling as a group. Checked states need
    // the typed pointers in Ui.
    QList<QWidget*> startButtons;
    QList<QAbstractSlider*> cameraSliders;
    QSharedPointer<ZEKAChannelConfigurationView> zekaConfigurationView;
    QList<nsZEKA::ZEKAChannelState> channelStates;
    // Positions shift on removal: with channels 0, 1 and 2 open, dropping 1 leaves channel 2 at
    // position 1. A channel index is therefore not a reliable list position.
    QList<QSharedPointer<ZEKAChannelWidget>> channelDocks;
    double autoscrollWindow = 60.0;
    ZEKADeviceDescription firmwareInfo;
    bool isConfiguring_ = false;
    bool isRunning_ = false;
    bool isTimeSeries_ = false;
    QSharedPointer<CmosRyzSettings> currentSettings;
    QSharedPointer<ZEKAGlobalSettings> globalSettings;
    // Order matters, since firstSerial and lastSerial read the ends; reordering two serials swaps
    // the cameras behind the controls.
    QStringList cameraSerials;
    QString basePath;
    CmosRyzSavingMenu* savingMenu = nullptr;
    Camera::Property gainRange;
    bool secondCameraVisible = false;
    bool keepRois = true;
    // Starts true, so a controller start records unless setRecordingEnabled(false) came first.
    bool recordingEnabled = true;
    // Keyed by video index. An index with no entry reads as 0 through shownPackages, and the
    // lookup adds nothing to the map.
    QMap<int, int> shown;
    // Holds a share in the last package of a video index, keeping it in memory until it is
    // replaced or removed. An index with no entry gives a null pointer from lastShown.
    QMap<int, QSharedPointer<CmosRyzData>> lastShownData;
};
