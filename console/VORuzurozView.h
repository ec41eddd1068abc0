#pragma once

#include <QPointer>
#include <QSharedPointer>

#include "console/AbstractConsoleView.h"

class ChannelConfigurationView;
class QDockWidget;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTabWidget;

// The main window of one fiber-photometry console tab: a control dock with the Acquisition,
// Configuration and View tabs above an acquisition dock whose scroll area holds the channel
// docks. It runs the live and record toggles with their checks, locks its controls while the
// box acquires (until the controller reports the end), opens the add-channel dialog, stamps
// the saving dialog's decimation into the settings it hands on, and builds a channel dock for
// every new channel.
//
// GUI thread only.
class VORuzurozView : public AbstractConsoleView
{
    Q_OBJECT

public:
    // The widgets of the form, named as their object names.
    struct Form
    {
        QDockWidget* dw_ctrl = nullptr;
        QTabWidget* ctrl_tabwidget = nullptr;
        QToolButton* tb_live = nullptr;
        QToolButton* tb_record = nullptr;
        QToolButton* tb_timeseries = nullptr;
        QFrame* line = nullptr;
        QToolButton* tb_export = nullptr;
        QToolButton* tb_saveoptions = nullptr;
        QGroupBox* gb_targetfile = nullptr;
        QLineEdit* le_targetfile = nullptr;
        QLabel* lb_targetfileinfo = nullptr;
        QLabel* lb_decimation = nullptr;
        QToolButton* tb_addchannel = nullptr;
        QFrame* line_6 = nullptr;
        QToolButton* tb_clearview = nullptr;
        QFrame* line_4 = nullptr;
        QToolButton* tb_saveconfig = nullptr;
        QToolButton* tb_loadconfig = nullptr;
        QToolButton* tb_autoscroll = nullptr;
        QDoubleSpinBox* dsb_autoscroll = nullptr;
        QFrame* line_2 = nullptr;
        QToolButton* tb_resetzoom = nullptr;
        QToolButton* tb_defaultzoom = nullptr;
        QFrame* line_3 = nullptr;
        QToolButton* tb_showlegend = nullptr;
        QToolButton* tb_shownotes = nullptr;
        QDockWidget* dw_acqview = nullptr;
        QScrollArea* sa_acqview = nullptr;
    };

    explicit VORuzurozView(QWidget* parent = nullptr);
    ~VORuzurozView() override;

    bool isRecordChecked() override;
    bool isLiveChecked() const;
    QMainWindow* getDockWindow() override;
    QByteArray saveWindowState() override;
    void restoreWindowState(QByteArray state) override;
    void setDecimationLabel(bool enabled) override;

    const Form& form() const { return mForm; }
    // The value-axis label of a trace on an axis rect of its own: a name longer than 14
    // characters wraps after its 15th ("-" and a line break), then "(V)" on a line of its own.
    static QString additionalAxisLabel(const QString& traceName);
    // The add-channel dialog while it runs (null otherwise).
    ChannelConfigurationView* channelConfigurationDialog() const;

signals:
    void sendUpdateConfig();

public slots:
    void onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                  QMap<int, bool> triggerSources) override;
    void blockView(bool needToBlock, QToolButton* sender) override;
    void setViewAfterSummaryStopAll() override;
    void onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings) override;
    void onRecordToggled(bool isToggled) override;
    void onRecordToggledFromSummary() override;
    void onApplySettingsReceived(QSharedPointer<SignalSettings> settings);
    void updateConfig() override;

protected slots:
    void onClosingNoteViewerReceived() override;
    void onClosingLegendReceived() override;
    void updateTargetFilename(QString targetFilename) override;

private slots:
    void onLiveToggled(bool isToggled);
    void onTimeSeriesClicked(bool isClicked);
    void onShowLegendToggled(bool isToggled);
    void onShowNotesToggled(bool isToggled);
    void onEditedSettingsReceived(QSharedPointer<SignalSettings> settings);

protected:
    void setIcons() override;
    void setupDocks() override;
    void createDockWindow() override;

private:
    void buildForm();
    QIcon awesomeIcon(int character) const;
    // The running button shows Stop, or its start text, with its icon.
    void showRunning(QToolButton* button, bool running);
    void stampDecimation(const QSharedPointer<SignalSettings>& settings) const;
    void uncheckSilently(QToolButton* button);
    void startRecordingView(QToolButton* sender);
    void stopRecordingView();
    // Every channel dock gets an equal share of the dock window's height.
    void equalizeDockHeights();

    Form mForm;
    QSharedPointer<QMainWindow> mControlWindow;
    QMainWindow* mDockWindow = nullptr;
    QPointer<ChannelConfigurationView> mChannelDialog;
};
