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
    explicit VORuzurozView(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(), QWidget* parent = nullptr);
    ~VORuzurozView() override;

    void setDecimationLabel(bool enabled) override;

    // The value-axis label of a trace on an axis rect of its own: a name longer than 14
    // characters wraps after its 15th ("-" and a line break), then "(V)" on a line of its own.
    static QString additionalAxisLabel(const QString& traceName);
    // The add-channel dialog while it runs (null otherwise).
    ChannelConfigurationView* channelConfigurationDialog() const;

public slots:
    void onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                  QMap<int, bool> triggerSources) override;
    void blockView(bool needToBlock, QToolButton* sender) override;
    void onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings) override;
    void onRecordToggled(bool isToggled) override;
    void onRecordToggledFromSummary() override;

private slots:
    void onLiveToggled(bool isToggled);
    void onEditedSettingsReceived(QSharedPointer<SignalSettings> settings);

protected:
    void setIcons() override;
    QMainWindow::DockOptions dockOptions() const override;

private:
    void buildForm();
    // The running button shows Stop, or its start text, with its icon.
    void showRunning(QToolButton* button, bool running);
    void uncheckSilently(QToolButton* button);
    void startRecordingView(QToolButton* sender);
    void stopRecordingView();

    QPointer<ChannelConfigurationView> mChannelDialog;
};
