// The meta-object interface of the photometry driver's eleven classes: their Qt bases and, in
// declaration order, every signal and slot with its access, argument types, argument names and
// result. Connections by name, queued calls and invocations through the meta object rely on it.
#include <QtTest>

#include <algorithm>
#include <type_traits>

#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzChannelConfigurationView.h"
#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzDeviceController.h"
#include "cmosryz/CmosRyzModel.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzSettingsWidget.h"
#include "cmosryz/CmosRyzView.h"
#include "cmosryz/DataFeed.h"

namespace
{
// One expected method of one class. The rows are filled by position, so the order of the fields
// must match the order of the values in every row of the table below. All fields are plain
// literals; they become comparable text only in lineOf().
struct Declared
{
    // Key that picks the rows of one class. It must equal both the className column in
    // declarations_data() and the name that the meta object reports, since all three are compared
    // as text.
    const char* className;
    // Has to be spelled as kindOf() spells it, because it becomes the start of the compared line.
    // The table uses "signal", "public slot" and "private slot"; the count in declarations()
    // treats whatever is not "signal" as a slot.
    const char* kind;
    // Name and argument types without argument names. lineOf() normalizes it as it does the
    // signature from the meta object, so spacing or a "const T&" in place of "T" makes no
    // difference, while another type or another argument order does.
    const char* signature;
    // Argument names joined by commas without spaces, one entry for each argument. An unnamed
    // argument leaves an empty entry: the two names "settings" and "" join to "settings,", which
    // is why the row of sendNewSettingsToView ends in a comma. A method without arguments has an
    // empty string here.
    const char* names;
    // Result type, normalized like the signature. It is written out even for "void", since that is
    // the text the meta object gives for a method without a result.
    const char* result;
};

// Expected base classes of one class, in the order of its declaration. Only the first can be read
// from the meta object, because moc records a single superclass; the others are checked at compile
// time in the test.
struct Bases
{
    // Must also be a key in metaObjectOf(), or the lookup yields null.
    const char* className;
    // Needs at least one entry, because the test calls first() on it without asking whether the
    // list is empty.
    QStringList bases;
};

// class, kind, signature, parameter names, result
const Declared declared[] = {
    {"CmosRyzController", "signal", "sendEncodedUSBMessageSignal(QVector<quint8>)", "encodedMessage", "void"},
    {"CmosRyzController", "public slot", "saveHDF5Configuration()", "", "void"},
    {"CmosRyzController", "public slot", "loadHDF5Configuration()", "", "void"},
    {"CmosRyzController", "public slot", "onStartAllReceivedFromSummary(bool)", "isStarted", "void"},
    {"CmosRyzController", "public slot", "start(bool)", "synchro", "void"},
    {"CmosRyzController", "public slot", "stop(bool)", "isClosing", "void"},
    {"CmosRyzController", "public slot", "isStarted()", "", "bool"},
    {"CmosRyzController", "public slot", "onTriggeringSignalReceived(QVector<quint8>)", "msg", "void"},
    {"CmosRyzController", "private slot", "onStartPressed(bool,bool)", "toggled,isRecording", "void"},
    {"CmosRyzController", "private slot", "stopAll()", "", "void"},
    {"CmosRyzController", "private slot", "onCmosSettingsChanged(QSharedPointer<CmosRyzSettings>,bool)", "settings,isFullApply", "void"},
    {"CmosRyzController", "private slot", "startAllToggle(bool)", "isStarted", "void"},
    {"CmosRyzController", "private slot", "onTranslatedSettingsReady()", "", "void"},
    {"CmosRyzController", "private slot", "setRoi(Contour)", "roi", "void"},
    {"CmosRyzController", "private slot", "onClearRoi()", "", "void"},
    {"CmosRyzController", "private slot", "onRemoveRoi(int)", "key", "void"},
    {"CmosRyzController", "private slot", "onSaveRois(QVector<QVector<Contour> >)", "rois", "void"},
    {"CmosRyzController", "private slot", "onLoadRois()", "", "void"},
    {"CmosRyzController", "private slot", "onDataReady(QSharedPointer<CmosRyzData>)", "data", "void"},
    {"CmosRyzController", "private slot", "onSaveDataChunk(QList<QSharedPointer<CmosRyzData> >)", "data", "void"},
    {"CmosRyzController", "private slot", "initTemporaryFilename()", "", "void"},
    {"CmosRyzController", "private slot", "saveDone(QString,double,QString,bool)", "done,fileSize,newName,shouldUpdateIndex", "void"},
    {"CmosRyzController", "private slot", "onSavingPropertiesReceived(QSharedPointer<SavingProperties>)", "savingProps", "void"},
    {"CmosRyzController", "private slot", "onExposureChanged(double,QString)", "exposure,cameraId", "void"},
    {"CmosRyzController", "private slot", "onGainChanged(double,QString)", "gain,cameraId", "void"},
    {"CmosRyzController", "private slot", "clearSettings()", "", "void"},
    {"CmosRyzController", "private slot", "onAskForAvailableSettings(bool)", "newChannel", "void"},
    {"CmosRyzController", "private slot", "onUpdatedZEKASettings(QList<QSharedPointer<ZEKASettings> >)", "settingsList", "void"},
    {"CmosRyzController", "private slot", "onSendNewZEKASettingsToEncoderReceived(QSharedPointer<ZEKASettings>)", "settings", "void"},
    {"CmosRyzController", "private slot", "onStartChannelReceived(QSharedPointer<ZEKASettings>,bool)", "settings,isStarted", "void"},
    {"CmosRyzController", "private slot", "onTimesSeriesPropertiesReceived(QSharedPointer<TimeSeriesProperties>)", "timeSeriesProp", "void"},
    {"CmosRyzController", "private slot", "nextCycle()", "", "void"},
    {"CmosRyzController", "private slot", "onStartTimeSeries(bool)", "isStarted", "void"},
    {"CmosRyzController", "private slot", "warnFileExist(QString,QString)", "filepath,tempFile", "void"},
    {"CmosRyzController", "private slot", "onStartSignalReceived()", "", "void"},
    {"CmosRyzController", "private slot", "onPartialScanOffsetChanged(QPoint,QString)", "offset,cameraId", "void"},
    {"CmosRyzController", "private slot", "onAutoCenterOffsetChanged(bool,QString)", "isAutoCentered,cameraId", "void"},
    {"CmosRyzController", "private slot", "onCameraSerialsReady()", "", "void"},
    {"CmosRyzController", "private slot", "onNewInputSamplesDataAvailable(GraphDataContainerVector)", "newDataVector", "void"},
    {"CmosRyzController", "private slot", "onAddTag(QSharedPointer<CmosRyzTraceTag>)", "newTag", "void"},
    {"CmosRyzController", "private slot", "onChangeRoi(Contour,int,bool)", "roi,idx,isSynced", "void"},
    {"CmosRyzController", "private slot", "onChangeRoiScale(Contour,int)", "roi,idx", "void"},
    {"CmosRyzController", "private slot", "onApplySettingsReceived(QSharedPointer<ZEKASettings>)", "settings", "void"},
    {"CmosRyzView", "signal", "startPressed(bool,bool)", "toggled,isRecording", "void"},
    {"CmosRyzView", "signal", "newCmosSettings(QSharedPointer<CmosRyzSettings>,bool)", "setting,isFullApply", "void"},
    {"CmosRyzView", "signal", "roiSelectionChanged(QList<int>)", "selectedIdx", "void"},
    {"CmosRyzView", "signal", "roiSet(Contour)", "roi", "void"},
    {"CmosRyzView", "signal", "clearRoi()", "", "void"},
    {"CmosRyzView", "signal", "exposureChanged(double,QString)", "time,serial", "void"},
    {"CmosRyzView", "signal", "gainChanged(double,QString)", "gain,serial", "void"},
    {"CmosRyzView", "signal", "partialScanChanged(QPoint,QString)", "offset,serial", "void"},
    {"CmosRyzView", "signal", "autoCenteredOffsetChanged(bool,QString)", "isAutoCentered,serial", "void"},
    {"CmosRyzView", "signal", "removeRoi(int)", "idx", "void"},
    {"CmosRyzView", "signal", "saveSettingsClicked()", "", "void"},
    {"CmosRyzView", "signal", "loadSettingsClicked()", "", "void"},
    {"CmosRyzView", "signal", "clearAllSettings()", "", "void"},
    {"CmosRyzView", "signal", "saveRois(QVector<QVector<Contour> >)", "rois", "void"},
    {"CmosRyzView", "signal", "sendLoadRoisClicked()", "", "void"},
    {"CmosRyzView", "signal", "onLoadedRois(QVector<QVector<Contour> >,QStringList)", "rois,roiNames", "void"},
    {"CmosRyzView", "signal", "verifyTempFile()", "", "void"},
    {"CmosRyzView", "signal", "sendSavingProperties(QSharedPointer<SavingProperties>)", "savingProps", "void"},
    {"CmosRyzView", "signal", "incrementIdxForFileName()", "", "void"},
    {"CmosRyzView", "signal", "askForAvailableSettings(bool)", "newChannel", "void"},
    {"CmosRyzView", "signal", "sendApplySettingsToModel(QSharedPointer<ZEKASettings>)", "settings", "void"},
    {"CmosRyzView", "signal", "sendEditedSettingsToModel(QSharedPointer<ZEKASettings>,bool)", "settings,isEditing", "void"},
    {"CmosRyzView", "signal", "sendDeleteSettingsToModel(int)", "channelIdx", "void"},
    {"CmosRyzView", "signal", "sendStartChannel(QSharedPointer<ZEKASettings>,bool)", "settings,isStarted", "void"},
    {"CmosRyzView", "signal", "sendTimeSeriesProperties(QSharedPointer<TimeSeriesProperties>)", "timeSeriesProp", "void"},
    {"CmosRyzView", "signal", "startTimeSeries(bool)", "isStarted", "void"},
    {"CmosRyzView", "signal", "roiNameChange(QStringList)", "roiNames", "void"},
    {"CmosRyzView", "signal", "getDrawingImage()", "", "void"},
    {"CmosRyzView", "signal", "newTag(QSharedPointer<CmosRyzTraceTag>)", "newTag", "void"},
    {"CmosRyzView", "signal", "changeRoi(Contour,int,bool)", "roi,idx,isSynced", "void"},
    {"CmosRyzView", "signal", "changeRoiScale(Contour,int)", "roi,idx", "void"},
    {"CmosRyzView", "public slot", "onSecondCameraSettingsVisible(bool)", "isVisible", "void"},
    {"CmosRyzView", "public slot", "onNewZEKASettingReceived(QSharedPointer<ZEKASettings>,QSharedPointer<QCPGraphDataContainer>)", "settings,dataContainer", "void"},
    {"CmosRyzView", "public slot", "addCameraSerials(QStringList)", "serials", "void"},
    {"CmosRyzView", "public slot", "onApplySettingReceived(QSharedPointer<ZEKASettings>,QSharedPointer<QCPGraphDataContainer>)", "settings,dataContainer", "void"},
    {"CmosRyzView", "public slot", "clearSerials()", "", "void"},
    {"CmosRyzView", "private slot", "onNewConfigurationClicked()", "", "void"},
    {"CmosRyzView", "private slot", "onApplyConfigurationClicked()", "", "void"},
    {"CmosRyzView", "private slot", "onStartClicked(bool)", "toggled", "void"},
    {"CmosRyzView", "private slot", "onExposureChanged(int)", "value", "void"},
    {"CmosRyzView", "private slot", "onGainChanged(int)", "value", "void"},
    {"CmosRyzView", "private slot", "onSaveRoisClicked()", "", "void"},
    {"CmosRyzView", "private slot", "onStartRecordingClicked(bool)", "toggled", "void"},
    {"CmosRyzView", "private slot", "onSavingPropertiesReceived(QSharedPointer<SavingProperties>)", "savingProps", "void"},
    {"CmosRyzView", "private slot", "onSavingMenuClicked()", "", "void"},
    {"CmosRyzView", "private slot", "onCameraOneChanged(QString)", "serial", "void"},
    {"CmosRyzView", "private slot", "onApplyZEKAClicked()", "", "void"},
    {"CmosRyzView", "private slot", "clear()", "", "void"},
    {"CmosRyzView", "private slot", "onDeleteChannelWidgetReceived(int)", "channelIndex", "void"},
    {"CmosRyzView", "private slot", "onChannelStarted(QSharedPointer<ZEKASettings>,bool)", "settings,isStarted", "void"},
    {"CmosRyzView", "private slot", "onTimeSeriesClicked(bool)", "toggled", "void"},
    {"CmosRyzView", "private slot", "onStartTimeSeries(bool)", "isStarted", "void"},
    {"CmosRyzView", "private slot", "onTimeSeriesClosed(int)", "answer", "void"},
    {"CmosRyzView", "private slot", "onAddChannelClicked()", "", "void"},
    {"CmosRyzView", "private slot", "setZoomIdx(int)", "idx", "void"},
    {"CmosRyzView", "private slot", "onZoomResetClicked()", "", "void"},
    {"CmosRyzView", "private slot", "onZoomChanged(int)", "idx", "void"},
    {"CmosRyzView", "private slot", "onPollForPreview()", "", "void"},
    {"CmosRyzView", "private slot", "blocRoiActions(bool)", "toggled", "void"},
    {"CmosRyzView", "private slot", "onLoadSettingsClicked()", "", "void"},
    {"CmosRyzView", "private slot", "onPartialScanChanged(int)", "value", "void"},
    {"CmosRyzView", "private slot", "onAutoCenterOffsetChanged(bool)", "isAutoCentered", "void"},
    {"CmosRyzView", "private slot", "onAutoscrollingWindowChanged(double)", "windowSize", "void"},
    {"CmosRyzView", "private slot", "onWheelEvent(QWheelEvent*)", "event", "void"},
    {"CmosRyzView", "private slot", "onRangeXChange(QCPRange)", "range", "void"},
    {"CmosRyzView", "private slot", "onRejection()", "", "void"},
    {"CmosRyzView", "private slot", "onFitInViewToggled(bool)", "toggled", "void"},
    {"CmosRyzView", "private slot", "onPixmapSet()", "", "void"},
    {"CmosRyzView", "private slot", "onSyncScrollToggled(bool)", "sync", "void"},
    {"CmosRyzView", "private slot", "onLockRoiToggled(bool)", "toggled", "void"},
    {"CmosRyzView", "private slot", "resetZoom()", "", "void"},
    {"CmosRyzView", "private slot", "onRoiScaleChanged(double)", "scale", "void"},
    {"CmosRyzView", "private slot", "onSyncRoi(bool)", "toggled", "void"},
    {"CmosRyzView", "private slot", "onAutoCenterOffsetChangedCam1(bool)", "isAutoCentered", "void"},
    {"CmosRyzView", "private slot", "onPartialScanChangedCam1(int)", "value", "void"},
    {"CmosRyzView", "private slot", "reEnableStartButtons()", "", "void"},
    {"CmosRyzModel", "signal", "translatedSettingsReady()", "", "void"},
    {"CmosRyzModel", "signal", "sendUptdatedZEKAsetting(QList<QSharedPointer<ZEKASettings> >)", "settingsList", "void"},
    {"CmosRyzModel", "signal", "sendApplySettingsToView(QSharedPointer<ZEKASettings>,QSharedPointer<QCPGraphDataContainer>)", "settings,dataContainer", "void"},
    {"CmosRyzModel", "signal", "sendNewSettingsToView(QSharedPointer<ZEKASettings>,QSharedPointer<QCPGraphDataContainer>)", "settings,", "void"},
    {"CmosRyzModel", "signal", "sendNewSettingsToEncoder(QSharedPointer<ZEKASettings>)", "settings", "void"},
    {"CmosRyzModel", "signal", "enableCameraTwoSettings(bool)", "isVisible", "void"},
    {"CmosRyzModel", "signal", "saveDataChunk(QList<QSharedPointer<CmosRyzData> >)", "data", "void"},
    {"CmosRyzModel", "signal", "sendStartingDelayToCamera(double)", "delay", "void"},
    {"CmosRyzModel", "public slot", "getCameraSettings()", "", "QSharedPointer<CameraSettings>"},
    {"CmosRyzModel", "public slot", "onApplySettingsReceived(QSharedPointer<ZEKASettings>)", "settings", "void"},
    {"CmosRyzModel", "public slot", "onDeleteSettingsReceived(int)", "channelIdx", "void"},
    {"CmosRyzModel", "public slot", "onEditedSettingsReceived(QSharedPointer<ZEKASettings>,bool)", "settings,isEditing", "void"},
    {"CmosRyzModel", "public slot", "addTag(QSharedPointer<CmosRyzTraceTag>)", "newTag", "void"},
    {"CmosRyzDeviceController", "public slot", "SendConfigToDriver(int,uchar,uchar,uchar)", "ch,cmd,data,cmd2", "void"},
    {"CmosRyzDeviceController", "public slot", "startAll()", "", "void"},
    {"CmosRyzDeviceController", "public slot", "stopAll(bool)", "isClosing", "void"},
    {"CmosRyzDeviceController", "private slot", "handleInitialization()", "", "void"},
    {"CmosRyzDeviceController", "private slot", "handleInitialization(bool)", "goToNextStep", "void"},
    {"CmosRyzDeviceController", "private slot", "deviceConnectionEventHandler()", "", "void"},
    {"CmosRyzDeviceController", "private slot", "handleReceivedMessage(QVector<quint8>)", "msg", "void"},
    {"DataFeed", "signal", "dataPackageReady(QSharedPointer<CmosRyzData>)", "data", "void"},
    {"DataFeed", "public slot", "onFrameReady(cv::Mat,ulong,qulonglong,bool)", "frame,frameNumber,timeStamp,isGoodFrame", "void"},
    {"DataFeed", "public slot", "setExposure(double)", "exposure", "void"},
    {"DataFeed", "public slot", "setGain(double)", "gain", "void"},
    {"CmosRyzSettingsWidget", "signal", "sendPollForPreview()", "", "void"},
    {"CmosRyzSettingsWidget", "private slot", "onPresetOptionChanged(int)", "typeIdx", "void"},
    {"CmosRyzSettingsWidget", "private slot", "onSamplingRateChanged(int)", "timeIdx", "void"},
    {"CmosRyzSettingsWidget", "private slot", "onResolutionIdxChanged(int)", "resolutionIdx", "void"},
    {"CmosRyzSettingsWidget", "private slot", "onBinnFactorChanged(bool)", "clicked", "void"},
    {"CmosRyzSettingsWidget", "private slot", "onCameraOneChanged(QString)", "serial", "void"},
    {"CmosRyzSettingsWidget", "private slot", "onTriggersChanged(int)", "triggerIdx", "void"},
    {"CmosRyzSettingsWidget", "private slot", "onTriggerModeChanged(int)", "modeIdx", "void"},
    {"CmosRyzChannelConfigurationView", "signal", "applyClicked()", "", "void"},
    {"CmosRyzChannelConfigurationView", "signal", "pollForPreview()", "", "void"},
    {"CmosRyzChannelConfigurationView", "private slot", "onAcceptClicked()", "", "void"},
    {"CmosRyzChannelConfigurationView", "private slot", "onApplyClicked()", "", "void"},
    {"CameraServer", "signal", "startSignal()", "", "void"},
    {"CameraServer", "signal", "cameraSerialsReady()", "", "void"},
    {"CameraServer", "signal", "clearCameraSerials()", "", "void"},
    {"CameraServer", "signal", "framesDropped(QString,qlonglong)", "serial,total", "void"},
    {"CameraServer", "public slot", "onExposureChanged(double,QString)", "time,key", "void"},
    {"CameraServer", "public slot", "onGainChanged(double,QString)", "gain,key", "void"},
    {"CameraServer", "public slot", "setCameraOne(QString)", "serial", "void"},
    {"CameraServer", "public slot", "setCameraDelay(double)", "delayMs", "void"},
    {"CameraServer", "public slot", "getConnectableDeviceProperties()", "", "void"},
    {"CameraServer", "public slot", "resetForNewStart()", "", "void"},
    {"CameraServer", "public slot", "resetForNewTimeSeriesSequenze()", "", "void"},
    {"CameraServer", "private slot", "onDeviceLost()", "", "void"},
    {"CmosRyzChannelWidget", "signal", "removeRoi(int)", "idx", "void"},
    {"CmosRyzChannelWidget", "signal", "roiChanged(Contour)", "roi", "void"},
    {"CmosRyzChannelWidget", "signal", "clearSignal()", "", "void"},
    {"CmosRyzChannelWidget", "signal", "showVideo(bool)", "show", "void"},
    {"CmosRyzChannelWidget", "signal", "roiNameChange(QStringList)", "roiNames", "void"},
    {"CmosRyzChannelWidget", "signal", "sendNewTag(QSharedPointer<CmosRyzTraceTag>)", "newTag", "void"},
    {"CmosRyzChannelWidget", "signal", "pixmapSet()", "", "void"},
    {"CmosRyzChannelWidget", "signal", "changeRoi(Contour,int,bool)", "roi,idx,isSynced", "void"},
    {"CmosRyzChannelWidget", "signal", "changeRoiScale(Contour,int)", "roi,idx", "void"},
    {"CmosRyzChannelWidget", "public slot", "clearRoi()", "", "void"},
    {"CmosRyzChannelWidget", "public slot", "resetGraphZoom(bool)", "isLive", "void"},
    {"CmosRyzChannelWidget", "public slot", "autoDetectRois()", "", "void"},
    {"CmosRyzChannelWidget", "private slot", "deleteRoiRequested()", "", "void"},
    {"CmosRyzChannelWidget", "private slot", "onRoiSelectionChanged()", "", "void"},
    {"CmosRyzChannelWidget", "private slot", "onRoiSet(Contour)", "roi", "void"},
    {"CmosRyzChannelWidget", "private slot", "resetGraphZoomOptimal()", "", "void"},
    {"CmosRyzChannelWidget", "private slot", "onZoomEvent(QWheelEvent*)", "event", "void"},
    {"CmosRyzChannelWidget", "private slot", "onHideVideo()", "", "void"},
    {"CmosRyzChannelWidget", "private slot", "onRoiNameChange(QModelIndex)", "idx", "void"},
    {"CmosRyzChannelWidget", "private slot", "onRangeXChange(QCPRange)", "range", "void"},
    {"CmosRyzChannelWidget", "private slot", "addTag()", "", "void"},
    {"CmosRyzChannelWidget", "private slot", "onRoiChanged(Contour,int)", "roi,idx", "void"},
    {"CmosRyzChannelWidget", "private slot", "setSelectedRois(QList<int>)", "selectedIdx", "void"},
    {"CmosRyzChannelWidget", "private slot", "updateRoiOnVideoTabs()", "", "void"},
    {"CmosRyzChannelWidget", "private slot", "onScrollChanged(int,int)", "dx,dy", "void"},
};
// Every class under test has a row here, including CmosRyzSettings and CameraSettings, which
// declare no signals or slots and so do not appear in the table above. That is why the checks that
// go over all classes loop over this table and not over the other one.
const Bases bases[] = {
    {"CmosRyzController", {"AbstractChannelController"}},
    {"CmosRyzView", {"QMainWindow", "HasAccessToQtAwesome"}},
    {"CmosRyzModel", {"QObject"}},
    {"CmosRyzDeviceController", {"AbstractDeviceController"}},
    {"DataFeed", {"QObject"}},
    {"CmosRyzSettingsWidget", {"QWidget"}},
    {"CmosRyzChannelConfigurationView", {"QDialog"}},
    {"CmosRyzSettings", {"QObject"}},
    {"CameraServer", {"QObject"}},
    {"CameraSettings", {"QObject"}},
    {"CmosRyzChannelWidget", {"QWidget", "HasAccessToQtAwesome"}},
};

// Turns a class name from the tables into its static meta object. A name without an entry gives
// nullptr, the default value of a pointer in QMap::value(), so a new class needs a line here as
// well as its rows in the tables.
const QMetaObject* metaObjectOf(const QString& name)
{
    // Built once, on the first call. Static meta objects live as long as the program, so the
    // stored pointers stay valid and no object of the classes has to be created.
    static const QMap<QString, const QMetaObject*> objects{
        {"CmosRyzController", &CmosRyzController::staticMetaObject},
        {"CmosRyzView", &CmosRyzView::staticMetaObject},
        {"CmosRyzModel", &CmosRyzModel::staticMetaObject},
        {"CmosRyzDeviceController", &CmosRyzDeviceController::staticMetaObject},
        {"DataFeed", &DataFeed::staticMetaObject},
        {"CmosRyzSettingsWidget", &CmosRyzSettingsWidget::staticMetaObject},
        {"CmosRyzChannelConfigurationView", &CmosRyzChannelConfigurationView::staticMetaObject},
        {"CmosRyzSettings", &CmosRyzSettings::staticMetaObject},
        {"CameraServer", &CameraServer::staticMetaObject},
        {"CameraSettings", &CameraSettings::staticMetaObject},
        {"CmosRyzChannelWidget", &CmosRyzChannelWidget::staticMetaObject},
    };
    // value() rather than operator[], which could not be used for inserting into a const map and
    // is not needed: an unknown name simply comes back as null for the caller to test.
    return objects.value(name);
}

// Gives the words that begin a line of the comparison, in the spelling of the table. Access is
// asked for slots alone; signals are reported as plain "signal" whatever their access, so a signal
// row carries no access word.
QString kindOf(const QMetaMethod& m)
{
    switch (m.methodType()) {
    case QMetaMethod::Signal:
        return QStringLiteral("signal");
    case QMetaMethod::Slot:
        // Public and private slots match kinds used in the table. A protected slot gets its own
        // name although no row has it, so that it shows up as a difference under its true kind
        // instead of passing as another one.
        switch (m.access()) {
        case QMetaMethod::Public:
            return QStringLiteral("public slot");
        case QMetaMethod::Protected:
            return QStringLiteral("protected slot");
        case QMetaMethod::Private:
            return QStringLiteral("private slot");
        }
        // Leaves the outer switch, not only the inner one, so an access value outside the three
        // cases would end in the last return.
        break;
    default:
        break;
    }
    // Reached for what is neither signal nor slot, such as a method marked Q_INVOKABLE. No table
    // row has this kind, so such a method makes the comparison fail.
    return QStringLiteral("invokable");
}

// One line per method: kind, normalized signature, argument names, result.
QString lineOf(const QString& kind, const QByteArray& signature, const QByteArray& names, const QByteArray& result)
{
    // The texts go into a single arg() call, which fills all places at once, so a "%" inside one
    // of them is not taken for a place marker. For the setGain row of DataFeed the result is
    // "public slot setGain(double) [gain] -> void". Both the table side and the meta-object side
    // are built here, so a change of format affects them equally.
    return QStringLiteral("%1 %2 [%3] -> %4")
        .arg(kind, QString::fromLatin1(QMetaObject::normalizedSignature(signature.constData())),
             QString::fromLatin1(names), QString::fromLatin1(QMetaObject::normalizedType(result.constData())));
}
} // namespace

// Reads static meta objects only; none of the controllers, widgets or camera classes is
// instantiated, so no device or window is involved. Qt Test finds the private slots below through
// the meta object of this class and runs them as tests.
class TestCmosRyzMetaObjects : public QObject
{
    Q_OBJECT

private slots:
    // Not a test of its own: Qt Test recognizes the "_data" ending and calls it first to get the
    // rows for declarations(). The two names have to change together.
    void declarations_data();
    // Runs once for each data row, so a mismatch in one class is reported under its name and the
    // other classes are still checked.
    void declarations();
    // Shares its name with the table of expected bases, which is therefore reached as ::bases
    // inside the members of this class.
    void bases();
    void noPropertiesEnumsOrClassInfo();
};

// One row per class with the number of signals and slots it should list. The numbers are held
// against the hand-written table, not against the meta object, and so catch a row that was lost or
// added there by mistake. A change to a class interface means editing both the table and the
// count.
void TestCmosRyzMetaObjects::declarations_data()
{
    // The types and names given here must be those used by QFETCH in the test, and the values of
    // each row are streamed in this column order. String literals are stored as QString, which
    // fits the first column.
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("signalCount");
    QTest::addColumn<int>("slotCount");
    QTest::newRow("CmosRyzController") << "CmosRyzController" << 1 << 42;
    QTest::newRow("CmosRyzView") << "CmosRyzView" << 31 << 45;
    // Counts the declared signals only. The extra signal settingsRefused, which the test lets
    // through separately, is not part of the 8.
    QTest::newRow("CmosRyzModel") << "CmosRyzModel" << 8 << 5;
    QTest::newRow("CmosRyzDeviceController") << "CmosRyzDeviceController" << 0 << 7;
    QTest::newRow("DataFeed") << "DataFeed" << 1 << 3;
    QTest::newRow("CmosRyzSettingsWidget") << "CmosRyzSettingsWidget" << 1 << 7;
    QTest::newRow("CmosRyzChannelConfigurationView") << "CmosRyzChannelConfigurationView" << 2 << 2;
    // Zero and zero is a real check: the expected list is empty, so any signal, slot or invokable
    // method that the class itself declares makes the comparison fail.
    QTest::newRow("CmosRyzSettings") << "CmosRyzSettings" << 0 << 0;
    QTest::newRow("CameraServer") << "CameraServer" << 4 << 8;
    QTest::newRow("CameraSettings") << "CameraSettings" << 0 << 0;
    QTest::newRow("CmosRyzChannelWidget") << "CmosRyzChannelWidget" << 9 << 16;
}

// Builds two lists of text lines for one class, one from the table and one from the meta object,
// brings the second into the order of the table and compares them. Each failing QCOMPARE or
// QVERIFY returns at once, so the later steps can rely on the earlier ones.
void TestCmosRyzMetaObjects::declarations()
{
    QFETCH(QString, className);
    QFETCH(int, signalCount);
    QFETCH(int, slotCount);
    QStringList expected;
    int signalsListed = 0;
    // Keeps the table order of the matching rows, which matters because the final comparison goes
    // position by position.
    for (const Declared& d : declared) {
        if (className != QLatin1String(d.className))
            continue;
        expected << lineOf(QString::fromLatin1(d.kind), d.signature, d.names, d.result);
        signalsListed += QByteArray(d.kind) == "signal" ? 1 : 0;
    }
    // Checks the table against the data row before the class is looked at. For DataFeed the loop
    // collects 4 lines, 1 of them a signal, which leaves 4 - 1 = 3 slots for the next check.
    QCOMPARE(signalsListed, signalCount);
    QCOMPARE(expected.size() - signalsListed, slotCount);

    // A class that has a data row but no entry in metaObjectOf() stops at the following QVERIFY
    // instead of dereferencing null.
    const QMetaObject* mo = metaObjectOf(className);
    QVERIFY(mo);
    // Guards against a class without Q_OBJECT. Its staticMetaObject would then be the one
    // inherited from its base, and the name would be that of the base, for example QObject.
    QCOMPARE(QString::fromLatin1(mo->className()), className);
    QStringList actual;
    // methodCount() includes inherited methods, and methodOffset() is the index of the first one
    // this class adds. Starting there keeps out what comes from the bases, such as QObject's
    // destroyed() and deleteLater().
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // A default argument makes moc add the shorter form; it is the same declaration.
        if (m.attributes() & QMetaMethod::Cloned)
            continue;
        // Only full declarations arrive here. The two handleInitialization rows of
        // CmosRyzDeviceController therefore stand for two separate overloads; were the shorter one
        // just the product of a default argument, it would have been skipped and reported as
        // missing.
        actual << lineOf(kindOf(m), m.methodSignature(), m.parameterNames().join(','), m.typeName());
    }
    // Signals first, then the slots of each access in declaration order, as listed.
    QStringList actualSignals;
    QStringList actualPublic;
    QStringList actualPrivate;
    // Takes protected slots and invokable methods. Nothing in the table has these kinds, so a
    // single entry is enough to make the lists differ, and the warnings below print it.
    QStringList others;
    for (const QString& line : actual) {
        if (line.startsWith(QLatin1String("signal ")))
            actualSignals << line;
        else if (line.startsWith(QLatin1String("public slot ")))
            actualPublic << line;
        else if (line.startsWith(QLatin1String("private slot ")))
            actualPrivate << line;
        else
            others << line;
    }
    // Beyond the declared interface, on purpose: the model reports a record it refuses.
    static const QStringList added{
        QStringLiteral("CmosRyzModel: signal settingsRefused(QString) [reason] -> void"),
    };
    // The loop goes over pointers so that the lists themselves are edited, not copies. The class
    // name is put before the line for the lookup, so an exception holds for that class alone, and
    // it must match in full, argument name included. An exception permits a line but does not
    // demand it. Lines in others are not filtered.
    for (QStringList* group : {&actualSignals, &actualPublic, &actualPrivate}) {
        // remove_if moves the kept lines forward without changing their order and erase cuts off
        // the leftover tail. Both are needed: without erase the list would keep its old length,
        // and a changed order would break the comparison.
        group->erase(std::remove_if(group->begin(), group->end(),
                                    [&](const QString& line) { return added.contains(className + QStringLiteral(": ") + line); }),
                     group->end());
    }
    // Puts public slots before private ones, as the table does. How the access sections alternate
    // in a header therefore has no effect, but the order within one kind does.
    const QStringList ordered = actualSignals + actualPublic + actualPrivate + others;
    // Prints every line found on one side only, since QCOMPARE on two lists points out just the
    // first difference. If the same lines merely stand in another order, both loops stay silent
    // and the comparison alone reports it.
    if (ordered != expected) {
        for (const QString& line : expected)
            if (!ordered.contains(line))
                qWarning().noquote() << "declared, missing:" << line;
        for (const QString& line : ordered)
            if (!expected.contains(line))
                qWarning().noquote() << "present, not declared:" << line;
    }
    // Position and text must agree for each line, so swapping two declarations of the same kind
    // fails just like a renamed argument.
    QCOMPARE(ordered, expected);
}

// Checks the first base at run time through the meta object and the further ones at compile time,
// as classes without a meta object leave no trace in superClass().
void TestCmosRyzMetaObjects::bases()
{
    // The leading :: is required: inside this member function the plain name means the function
    // itself, not the table.
    for (const Bases& b : ::bases) {
        const QMetaObject* mo = metaObjectOf(QString::fromLatin1(b.className));
        QVERIFY(mo);
        // superClass() is the direct parent, so a class put between the two would be noticed. For
        // CmosRyzView the expected name is QMainWindow, not QWidget or QObject further up.
        QCOMPARE(QString::fromLatin1(mo->superClass()->className()), b.bases.first());
    }
    // The second bases are plain classes, answered by the meta-object cast.
    static_assert(std::is_base_of<HasAccessToQtAwesome, CmosRyzView>::value, "view has the icon font");
    // A false condition here stops the build rather than failing a test. is_base_of also accepts a
    // base reached through another class, so this says less about directness than the check above.
    static_assert(std::is_base_of<HasAccessToQtAwesome, CmosRyzChannelWidget>::value, "pane has the icon font");
    // This base is not in the table of bases, so the assertion is the one place here that ties the
    // controller to it.
    static_assert(std::is_base_of<AbstractClassSaver, CmosRyzController>::value, "controller saves its configuration");
}

// Pins down that the classes add nothing to their meta objects besides signals and slots. A
// Q_PROPERTY, Q_ENUM, Q_CLASSINFO or invokable constructor added to one of them makes this fail
// and has to be matched by a change here.
void TestCmosRyzMetaObjects::noPropertiesEnumsOrClassInfo()
{
    for (const Bases& b : ::bases) {
        // Used without a null check, which holds as long as every name in the table of bases has
        // an entry in metaObjectOf().
        const QMetaObject* mo = metaObjectOf(QString::fromLatin1(b.className));
        // The count includes inherited properties and the offset is where the class's own begin,
        // so the difference is what the class itself declares. The many properties that
        // CmosRyzView gets from QMainWindow and QWidget do not count. Enumerators and class info
        // follow the same scheme.
        QCOMPARE(mo->propertyCount() - mo->propertyOffset(), 0);
        QCOMPARE(mo->enumeratorCount() - mo->enumeratorOffset(), 0);
        QCOMPARE(mo->classInfoCount() - mo->classInfoOffset(), 0);
        // No offset is subtracted, because constructors are not inherited and the count covers
        // this class alone.
        QCOMPARE(mo->constructorCount(), 0);
    }
}

QTEST_MAIN(TestCmosRyzMetaObjects)
#include "test_cmosryzmetaobjects.moc"
