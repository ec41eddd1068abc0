#pragma once

// The fiber photometry console (boxes with at most four channels).

#include <QList>
#include <QSharedPointer>

#include "console/AbstractConsole.h"

class AInSettings;

// The channel controller of one photometry console tab. It builds the console's window, model
// and command encoder, runs the start and stop sequences of the box (outputs armed before the
// analog-input block starts the acquisition clock; at stop the block first), applies changed
// channel settings (with the reference outputs an interleaved or lock-in input needs, docked
// as tabs behind it), and refuses analog inputs that ask for the retired hardware lock-in.
//
// GUI thread only.
class VORuzurozController : public AbstractConsole
{
    Q_OBJECT

public:
    explicit VORuzurozController(QObject* parent = nullptr);

    QIcon getTabIcon() override;

public slots:
    void onStartStopReceived(bool isStart, nsConsoleDevices::StartingMethod startMethod) override;
    void onNewSignalSettingsReceived(QSharedPointer<SignalSettings> settings) override;

protected:
    void applyChannelSettings(QSharedPointer<SignalSettings> settings) override;
    void createViewAndModel() override;
    void initConnections() override;

private:
    void connectViewSignals();
    void showIncompatibleConfigurationMessage();

    void startOutputChannels(nsConsoleDevices::StartingMethod startMethod);
    void startAcquisition(nsConsoleDevices::StartingMethod startMethod);
    void stopAllChannels();

    bool mIncompatibleConfigurationShown = false;
};
