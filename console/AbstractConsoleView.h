#pragma once

#include <QFile>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include <functional>

#include "common/HasAccessToQtAwesome.h"
#include "console/ConsoleWindowForm.h"
#include "consoledevices/TimeSeriesProperties.h"
#include "datafile/SavingProperties.h"
#include "plots/GraphProperties.h"
#include "signals/ConsoleGlobalSettings.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/SignalSettings.h"
#include "usb/DataModel.h"

class AbstractChannelWidget;
class AbstractConsoleDevice;
class ChannelAxisRect;
class ChannelPlot;
class ConsoleLegend;
class NoteViewer;
class QCPAbstractPlottable;
class QCPGraph;
class QCPLegend;
class QDialog;
class QDragEnterEvent;
class QDropEvent;
class QTimer;
class QToolButton;
class SavingMenu;
class TimeSeries;
class ZoomingMenu;

// The main window of one console tab, shared by the photometry and electrophysiology windows.
// It keeps the channel docks (each with its channel plot), owns the console's dialogs (legend,
// note viewer, time series, zooming, saving settings) and a 10 ms display timer, names and
// colours the traces, checks before an acquisition starts, and turns user actions into the
// signals its console controller acts on. It also holds the form both windows share, with what
// its buttons do alike in both (the legend, notes and time-series toggles, Stop All, the new
// channel's dock); the concrete windows build the form and keep what their consoles do apart.
//
// Everything here runs on the GUI thread.
class AbstractConsoleView : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // Display-timer ticks between two refreshes of the instant values.
    static constexpr int instantValueTickPeriod = 50;
    static constexpr int displayTimerIntervalMs = 10;

    // `globals` are the acquisition records of the window's console: its docks show their
    // triggers and its lock-in traces demodulate at their rate (a window built apart from a
    // console has records of its own).
    explicit AbstractConsoleView(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings());
    ~AbstractConsoleView() override;

    // The widgets of the form, named as their object names.
    using Form = ConsoleWindowForm;

    const ConsoleGlobalSettings& globalSettings() const { return mGlobals; }
    const Form& form() const { return mForm; }

    virtual bool isRecordChecked();
    bool isLiveChecked() const;
    virtual QMainWindow* getDockWindow();
    virtual QByteArray saveWindowState();
    virtual void restoreWindowState(QByteArray state);
    virtual void setDecimationLabel(bool enabled) = 0;

    QList<QSharedPointer<AbstractChannelWidget>> getChannelWidgets() const { return mChannelWidgets; }
    // The first dock that shows the settings (same device identifier and channel index).
    QSharedPointer<AbstractChannelWidget> findChannelWidget(const QSharedPointer<SignalSettings>& settings) const;
    QList<QSharedPointer<GraphProperties>> getGraphsPropertiesForSettings(const QSharedPointer<SignalSettings>& settings) const;
    void deleteChannelWidgetForSettings(const QSharedPointer<SignalSettings>& settings);
    void updateGraphsPropertiesForSettings(const QList<QSharedPointer<GraphProperties>>& list,
                                           const QSharedPointer<SignalSettings>& settings);
    void applyGraphsProperties(const QSharedPointer<AbstractChannelWidget>& widget,
                               const QList<QSharedPointer<GraphProperties>>& list);
    // The saving dialog's record, shared.
    QSharedPointer<SavingProperties> getSavingProperties() const;
    NoteViewer* getNoteViewer() const { return mNoteViewer; }
    ConsoleLegend* getLegend() const { return mLegend; }
    TimeSeries* getTimeSeries() const { return mTimeSeries; }
    ZoomingMenu* getZoomingMenu() const { return mZoomingMenu; }
    SavingMenu* getSavingMenu() const { return mSavingMenu; }
    QTimer* getDisplayTimer() const { return mDisplayTimer; }
    QString getSavingPath() const { return mSavingPath; }

    void clearAllPlots();
    void setAcquisitionStatus(int status);
    void replotAll();
    void sendAxisRectDataModels(const QSharedPointer<ChannelAxisRect>& rect);
    void updateAnalogInTriggerSource(const QSharedPointer<SignalSettings>& settings);
    void updateIntanTriggerSource(const QSharedPointer<SignalSettings>& settings);

    // The trace records of a channel's plot, named, coloured and routed from its settings.
    static QList<QSharedPointer<GraphProperties>> createGraphsProperties(const QSharedPointer<SignalSettings>& settings);

    // Instant values.
    void setupInstantValueLegend(const QSharedPointer<ChannelPlot>& plot);
    void resetInstantValues();
    void updateInstantValue(QCPLegend* legend, QCPGraph* graph, AbstractChannelWidget* widget, int row);
    static bool isGraphDrawn(QCPAbstractPlottable* plottable);

    // Messages (through the prompt interface; each preceded by a beep).
    void showOutputDirectoryError();
    // The target file exists and no index is free: Ok replaces it (once the new one is whole).
    int askOverwriteOutputFile(const QString& file);
    void showNoChannelError();
    void showFilepathError();
    int askClearConfiguration();
    int askLoadConfiguration();

    // The checks before a recording starts, in order, stopping at the first failure (with its
    // message): the saving path exists, a channel is configured, the output folder is a
    // writable folder, and an existing target file was confirmed. Nothing is opened or
    // truncated: a confirmed existing file stays whole until the finished recording replaces it
    // (the saving record carries the confirmation, replaceExisting). True when the recording
    // may start.
    bool checkRecordingStart();
    // The disks would hold the recording for the set hours, or the user records anyway.
    bool confirmDiskForecast();
    // What this tab's recording would write an hour with its set-up (the controller computes it);
    // the disk forecast uses it until a recording of the tab was measured.
    void setRecordingEstimator(std::function<qint64()> estimator);
    // The check of the live button: a channel is configured.
    bool checkLiveStart();

    // Recording file.
    static QString makeTargetFilename(const QSharedPointer<SavingProperties>& properties);
    void setTabName(const QString& name);
    void setDecimation(int factor, bool enabled);
    // The recording's state in the target-file box ("Recording: 00:01:05 elapsed, 12.4 MB
    // recorded"); empty restores the box's note.
    void showRecordingStatus(const QString& text);
    QString recordingStatus() const;

signals:
    void resetZoom();
    void sendSavingProperties(QSharedPointer<SavingProperties> savingProps);
    void sendTimeSeriesProperties(QSharedPointer<TimeSeriesProperties> timeSeriesProp);
    void sendNewSignalSettingsToDevices(QSharedPointer<SignalSettings> signal);
    void sendEditSettingsToDevices(QSharedPointer<SignalSettings> signal);
    void addChannelClicked();
    void sendStartStopAcquisition(bool isStart, nsConsoleDevices::StartingMethod startMethod);
    void sendRemoveDataModelToDevice(QSharedPointer<DataModel> dataModel);
    void sendDataModelToDevice(QSharedPointer<DataModel> dataModel);
    void sendInvalidateSetting(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier);
    void askForSettingWidget(AbstractChannelWidget* channelWidgetSender);
    void exportData(QString filename);
    void blockForAcquisition(bool block);
    void sendSetAssociatedChannelAsNormal(int index);
    void sendRemoveTriggerAssociated(int index);
    void askSaveHDF5Configuration();
    void askLoadHDF5Configuration();
    void askLoadHDF5ConfigurationFromFile(QString filename);
    void changeIdxForFileName();
    void verifyTempFile();
    // The add-channel dialog brings its channel list up to date.
    void sendUpdateConfig();

public slots:
    virtual void onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                          QMap<int, bool> triggerSources) = 0;
    virtual void blockView(bool needToBlock, QToolButton* sender) = 0;
    virtual void setViewAfterSummaryStopAll();
    void onZoomingPropertiesChanged();
    virtual void onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings) = 0;
    void onDeleteChannelWidgetReceived(AbstractChannelWidget* channelWidgetToDelete);
    void onGraphConfigurationChanged(AbstractChannelWidget* channelWidgetToUpdate);
    virtual void onRecordToggled(bool isToggled) = 0;
    virtual void onRecordToggledFromSummary() = 0;
    void saveDataForRecord();
    virtual void updateConfig();
    void setSavingPath(QString path);
    // A channel's settings from the add-channel dialog or its dock, with the window's saving
    // choice of decimation, to the devices.
    void onApplySettingsReceived(QSharedPointer<SignalSettings> settings);

protected slots:
    void onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps);
    void onTimeSeriesClosed(int answer);
    void onTimeSerieStarted(bool isStarted);
    void onZoomingMenuClicked(bool isClicked);
    virtual void onClosingLegendReceived();
    virtual void onClosingNoteViewerReceived();
    virtual void onSavingMenuClicked(bool isClicked);
    void onResetZoomClicked(bool isClicked);
    virtual void updateTargetFilename(QString targetFilename);
    void onTimeSeriesClicked(bool isClicked);
    void onShowLegendToggled(bool isToggled);
    void onShowNotesToggled(bool isToggled);
    void updateInstantValues();
    void onAutoscrollingToggled(bool isToggled);
    void onAutoscrollingWindowChanged(double windowSize);
    void clearAll();
    void onClearViewClicked(bool isClicked);
    void onExportDataClicked(bool isClicked);
    void onLoadConfigurationClicked(bool isClicked);
    void onSaveConfigurationClicked(bool isClicked);

protected:
    // The form's icons, the target file, and the buttons both windows wire alike.
    virtual void setIcons();
    virtual void setupDocks();
    virtual void createDockWindow();
    // The options of the dock window of the channel docks.
    virtual QMainWindow::DockOptions dockOptions() const;
    // Builds the form on this window (object name `name` unless it has one, size `size`).
    void buildConsoleForm(const QString& name, const QSize& size);
    // The window's saving choice of decimation goes with the settings it hands on.
    void stampDecimation(const QSharedPointer<SignalSettings>& settings) const;
    // For the destructor: the docks live in the dock window, a child of this window, so they go
    // first, through their shared pointers, and none is deleted twice.
    void releaseChannelDocks();
    // The Show/Hide button of a modeless dialog (the legend, the note viewer): its text and
    // checked state (without a toggled signal) follow, and the dialog opens, brought back from
    // minimized when asked, or closes.
    void showDialogToggled(QToolButton* button, QDialog* dialog, bool shown, const QString& hideText,
                           const QString& showText, bool restoreMinimized);

    // A new channel's dock, in the steps both windows take around what each does of its own:
    // created for the settings with its plot wired to the notes and the autoscroll controls and
    // its trace records set (null when the settings make no dock with a plot; `properties` gets
    // the records); its signals wired to this window; its plot's axes linked to every other
    // plot's (time axes always, value axes when the zooming menu syncs them); last, placed in
    // the dock window with every dock given an equal share of its height.
    QSharedPointer<AbstractChannelWidget> createChannelDock(const QSharedPointer<SignalSettings>& settings,
                                                            QList<QSharedPointer<GraphProperties>>& properties);
    void connectChannelDock(AbstractChannelWidget* dock);
    void linkToOtherPlots(const QSharedPointer<ChannelPlot>& plot);
    void placeChannelDock(const QSharedPointer<AbstractChannelWidget>& dock);

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Whether a drag carries exactly one local file whose suffix names the data file.
    static bool isAcceptedDrop(const QMimeData* mimeData);
    void synchronizeValueAxes(const QSharedPointer<ChannelPlot>& a, const QSharedPointer<ChannelPlot>& b);
    // Display timer after a dock went: updatePlot for the first plot, queued replots for the
    // others. A window whose plots do not all receive samples chooses its driver itself.
    virtual void rewireDisplayTimer();
    // The form's buttons that act the same in every console window, wired to this window's
    // slots; the acquisition buttons become the controls locked while the console acquires.
    void connectFormControls(const ConsoleWindowForm& form);
    // Every channel dock gets an equal share of the dock window's height.
    void equalizeDockHeights();

    // Kept for the concrete windows; a recording start never opens it (see checkRecordingStart).
    QFile mOutputFile;
    int mDisplayTickCount = 0;
    QList<QSharedPointer<AbstractChannelWidget>> mChannelWidgets;
    QList<QWidget*> mAcquisitionControls;
    QLabel* mRecordingLabel = nullptr;
    QString mRecordingLabelNote;
    // The rate (Hz) the console acquires its analog inputs at: its lock-in traces demodulate at it.
    int analogInRate() const { return mGlobals.analogIn()->getAcquisitionRate(); }

    QString mSavingPath;
    ConsoleGlobalSettings mGlobals;
    // This tab in the disk forecast.
    QString mForecastKey;
    std::function<qint64()> mRecordingEstimator;
    ZoomingMenu* mZoomingMenu = nullptr;
    SavingMenu* mSavingMenu = nullptr;
    TimeSeries* mTimeSeries = nullptr;
    ConsoleLegend* mLegend = nullptr;
    NoteViewer* mNoteViewer = nullptr;
    QTimer* mDisplayTimer = nullptr;

    Form mForm;
    QSharedPointer<QMainWindow> mControlWindow;
    QMainWindow* mDockWindow = nullptr;
    // Show Notes also brings a minimized note viewer back.
    bool mNotesRestoreMinimized = true;
};
