#pragma once

#include <QPointer>
#include <QSharedPointer>

#include "console/AbstractConsoleView.h"
#include "console/ConsoleWindowForm.h"

class ChannelConfigurationView;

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
    using Form = ConsoleWindowForm;

    explicit VORuzurozView(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(), QWidget* parent = nullptr);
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
    // The running button shows Stop, or its start text, with its icon.
    void showRunning(QToolButton* button, bool running);
    void stampDecimation(const QSharedPointer<SignalSettings>& settings) const;
    void uncheckSilently(QToolButton* button);
    void startRecordingView(QToolButton* sender);
    void stopRecordingView();

    Form mForm;
    QSharedPointer<QMainWindow> mControlWindow;
    QMainWindow* mDockWindow = nullptr;
    QPointer<ChannelConfigurationView> mChannelDialog;
};
