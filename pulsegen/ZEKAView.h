/*
 * A window that sits between the user and a pulse-generator model it never touches directly:
 * requests leave as signals, and the results come back through public slots. Channel settings and
 * global settings travel both ways as shared pointers, so sender and receiver work on the same
 * object rather than on copies. The view keeps its list of channel docks, the available channels
 * and the current global settings between calls, and the getters hand these out.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QSharedPointer>

#include <qcustomplot.h>

#include <functional>

#include "common/HasAccessToQtAwesome.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"

// Forward declarations are enough here because these types appear only as pointers or as
// QSharedPointer arguments. Code that creates one or calls into it needs its full header.
class QDockWidget;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class ZEKAChannelConfigurationView;
class ZEKAChannelWidget;
class ZEKAGlobalSettingsWidget;

// The window of one pulse-generator tab: a control dock (acquisition, configuration and view
// tabs) above the channel area, in which every configured channel has its own dock. The view
// never calls the model: it emits signals and shows what it receives.
class ZEKAView : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // Asked when Record is pressed, before anything starts (the disk forecast's question):
    // false leaves the recording unstarted.
    void setRecordStartCheck(std::function<bool()> check) { mRecordStartCheck = std::move(check); }
    // Every pointer starts as null, so a member can be used only after the form has been built.
    struct Ui
    {
        QDockWidget* dw_ctrl = nullptr;
        QTabWidget* ctrl_tabwidget = nullptr;
        QWidget* tab_acquisition = nullptr;
        QToolButton* tb_startAll = nullptr;
        QToolButton* tb_start_record = nullptr;
        QToolButton* tb_saving_options = nullptr;
        QGroupBox* gb_targetfile = nullptr;
        QLineEdit* le_targetfile_2 = nullptr;
        QLabel* lb_targetfileinfo_2 = nullptr;
        QWidget* tab_configuration = nullptr;
        QToolButton* tb_addchannel = nullptr;
        QToolButton* tb_clearview = nullptr;
        QToolButton* tb_saveconfig = nullptr;
        QToolButton* tb_loadconfig = nullptr;
        QStackedWidget* sw_globalconfig = nullptr;
        QWidget* tab_view = nullptr;
        QToolButton* tb_autoscroll = nullptr;
        QDoubleSpinBox* dsb_autoscrollWindow = nullptr;
        QToolButton* tb_resetzoom = nullptr;
        QDockWidget* dw_acqview = nullptr;
        QScrollArea* sa_acqview = nullptr;
        QMainWindow* channelArea = nullptr;
    };

    explicit ZEKAView(ZEKADeviceDescription description, QWidget* parent = nullptr);
    ~ZEKAView() override;

    void lockForRecording(bool locked);
    void lockForRun(bool locked);
    // A recording ended by something else than its own button: the button shows it stopped.
    void showRecordingStopped() { updateRecordButton(false); }
    // Returns a copy of the list, so a caller can loop over it while docks are added or removed.
    // The entries still refer to the same widgets.
    QList<QSharedPointer<ZEKAChannelWidget>> getChannelWidgets() const { return channelWidgets; }
    bool isAnyChannelRunning() const;
    void setTargetFileText(const QString& text);
    // Only stores the path; the text shown for the target file is set separately through
    // setTargetFileText.
    void setSavingDirectory(const QString& directory) { savingDirectory = directory; }
    QByteArray saveChannelLayout() const;
    void restoreChannelLayout(const QByteArray& state);
    void refreshAvailableChannels(QList<QSharedPointer<ZEKASettings>> settingsList);
    void removeAllChannelWidgets();
    // By the truncating rule of channelDockHeights, 3 docks in 1000 pixels get 333 each, which
    // leaves 1 pixel over.
    void resizeChannelDocks();
    // Equal heights for n docks in an area h pixels high (each truncated to whole pixels).
    static QList<int> channelDockHeights(int n, int h);

    // Dereferences form, so it must not be called before form is set. The const covers the
    // pointers only: a caller can still change the widgets behind them.
    const Ui& ui() const { return *form; }
    QList<nsZEKA::ZEKAChannelState> getAvailableChannels() const { return availableChannels; }
    QSharedPointer<ZEKAGlobalSettings> getGlobalSettings() const { return globalSettings; }
    // The raw pointer stays owned by the view's shared pointer: don't delete it, and expect null
    // while no widget is set.
    ZEKAGlobalSettingsWidget* getGlobalSettingsWidget() const { return globalSettingsWidget.data(); }
    ZEKAChannelConfigurationView* getConfigurationView() const { return configurationView.data(); }
    // The dock of a channel, or null.
    QSharedPointer<ZEKAChannelWidget> channelWidgetFor(int channelIndex) const;

signals:
    // A signal brings no result back to the view, so the settings have to arrive later through a
    // slot such as onAvailableSettingsReceived.
    void askForAvailableSettings();
    void askForGlobalSettings();
    void sendNewSettingsToModel(QSharedPointer<ZEKASettings> settings, bool isEditing);
    void sendEditedSettingsToModel(QSharedPointer<ZEKASettings> settings, bool isEditing);
    void sendDeleteSettingsToModel(int channelIdx);
    void sendDeleteInputDataToModel(int channelIdx);
    void sendResetGlobalSettingsToModel();
    void askToSaveConfiguration();
    void askToLoadConfiguration();
    void askToLoadConfigurationFromFile(QString filename);
    void sendStartChannel(QSharedPointer<ZEKASettings> settings, bool isStarted);
    void sendStartAll(bool isStarted);
    void sendStartRecording(bool isStarted);
    void sendApplySettingsToModel(QSharedPointer<ZEKASettings> settings);
    void sendSavingMenuClicked();
    void sendAvailableChannelsToGlobalOptions(QList<nsZEKA::ZEKAChannelState> availableChannels);
    void sendNewGlobalSettingsToModel(QSharedPointer<ZEKAGlobalSettings> globalSettings, bool isEditing);
    void changeName(int channelIndex, QString name);

public slots:
    void onAvailableSettingsReceived(QList<QSharedPointer<ZEKASettings>> settingsList,
                                     QSharedPointer<ZEKAGlobalSettings> globalSettings);
    void onGlobalSettingsReceivedFromModel(QSharedPointer<ZEKAGlobalSettings> globalSettings);
    void onUpdateAvailableSettingsReceived(QList<QSharedPointer<ZEKASettings>> settingsList);
    void onNewSettingReceived(QSharedPointer<ZEKASettings> settings);
    void onDeleteChannelWidgetReceived(int channelIndex);
    void onGlobalConfigurationChanged(QSharedPointer<ZEKAGlobalSettings> globalSettings);
    void onApplySettingReceived(QSharedPointer<ZEKASettings> settings);
    void onStartAllToggled(bool isToggled);
    void onChannelStarted(QSharedPointer<ZEKASettings> settings, bool isStarted);
    void onRecordClicked(bool isToggled);
    void onUpdateSettingsZEKASettingsViewAfterApplyReceived();
    void onResetAllChannelsReceived();
    // The container is shared, not copied: points added to it later by another holder are in the
    // same object. Its reference count is thread-safe, its contents are not.
    void onSetGraphDataContainerReceived(int channelIndex, QSharedPointer<QCPGraphDataContainer> dataContainer);

private slots:
    // The default argument lets the slot take the button's clicked(bool) signal and also be called
    // directly without a value.
    void onAddChannelClicked(bool clicked = false);
    void onClearConfigurationClicked(bool clicked = false);
    void onSaveConfigurationClicked(bool clicked = false);
    void onLoadConfigurationClicked(bool clicked = false);
    void onAutoscrollingToggled(bool isToggled);
    void onAutoscrollingWindowValueChanged(double value);
    void onResetZoomClicked(bool clicked = false);
    void onApplyClicked();

protected:
    // Qt delivers a drop only after the drag was accepted on entry, so both handlers have to agree
    // on which mime data counts.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Empty until a check is set. Calling an empty std::function throws std::bad_function_call, so
    // test it before the call.
    std::function<bool()> mRecordStartCheck;
    void buildForm();
    // A plain setChecked that changes the state emits toggled, which would run connected slots as
    // if the user had pressed the button.
    void setButtonCheckedSilently(QToolButton* button, bool checked);
    void lockConfigurationControls(bool locked);
    void updateStartAllButton(bool running);
    void updateRecordButton(bool recording);
    bool refuseStartWithoutChannels(QToolButton* button);
    void setRecordingControlsVisible(bool visible);
    static bool acceptsDrop(const QMimeData* mime);

    // The five boxes of the view.
    static void showNoChannelAcquisitionError();
    static bool askClearConfiguration();
    // Stops a running dock's channel on the box (stop frame, trigger released); with evenIfIdle
    // also an idle channel that waits on a trigger.
    void stopOnBox(const QSharedPointer<ZEKAChannelWidget>& dock, bool evenIfIdle);
    static void showFilePathError();
    static bool askLoadConfiguration();
    static void showNoChannelSaveError();

    // Ui is a plain struct, not a QObject, so Qt's parent ownership does not free it.
    Ui* form = nullptr;
    // With the default deleter, a widget held here must not be deleted first by its Qt parent, or
    // it is deleted twice. Members are destroyed before the QMainWindow base deletes its children,
    // which gives the right order as long as no copy outlives the view.
    QList<QSharedPointer<ZEKAChannelWidget>> channelWidgets;
    QSharedPointer<ZEKAChannelConfigurationView> configurationView;
    QList<nsZEKA::ZEKAChannelState> availableChannels;
    ZEKADeviceDescription deviceDescription;
    QSharedPointer<QToolButton> startAllButton;
    QSharedPointer<QToolButton> recordButton;
    QSharedPointer<ZEKAGlobalSettingsWidget> globalSettingsWidget;
    QSharedPointer<ZEKAGlobalSettings> globalSettings;
    // Holds an earlier state only if it points to a separate object. Assigning the globalSettings
    // pointer alone would make later edits show in both.
    QSharedPointer<ZEKAGlobalSettings> previousGlobalSettings;
    // The autoscroll button and spin box have to start with these same values, since a widget set
    // to the value it already has emits no change signal.
    bool isAutoscrolling = true;
    double autoscrollingWindow = 10.0;
    bool isSavingOptionsSet = false;
    QString savingDirectory;
};
