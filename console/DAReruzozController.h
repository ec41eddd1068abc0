#pragma once

// The electrophysiology console (boxes with more than four channels).

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "console/AbstractConsole.h"
#include "signals/TavoSettings.h"
#include "usb/BoxCodes.h"

class AInSettings;
class DAReruzozModel;
class DAReruzozRecorder;
class DAReruzozView;
class IntanConsoleEncoder;
class QTimer;
class TaVoConsoleUSBEncoder;

// The channel controller of one electrophysiology console tab. Besides what both consoles
// share, it drives the two wireless-headstage antennas (status replies, paired state, display
// refresh every 2 s, pairing, the stimulation LED, configuration around an acquisition), the
// Intan headstage on the HDMI port (its channels on the box's report, its registers at start),
// and the start and stop sequences of the whole console. Its recorder (DAReruzozRecorder) records
// its four streams (console, antenna 1, antenna 2, HDMI port), each on its own clock.
//
// GUI thread only; replies come from the device controller's dispatcher on that thread.
class DAReruzozController : public AbstractConsole
{
    Q_OBJECT

public:
    // Antenna positions: 0 is antenna 1 (identifier 4), 1 is antenna 2 (identifier 5).
    static constexpr int kAntennaCount = 2;
    static constexpr int kDisplayRefreshMs = 2000;
    // Reply codes of the command endpoint.
    static constexpr quint8 kChannelIdentificationReply = nsBoxCodes::handshake::kChannelId;
    static constexpr quint8 kHeadstageStatusReply = nsBoxCodes::console::kHeadstageStatus;
    static constexpr quint8 kHeadstageIdentityReply = nsBoxCodes::console::kHeadstageIdentity;

    explicit DAReruzozController(QObject* parent = nullptr);
    ~DAReruzozController() override;

    QIcon getTabIcon() override;

    // Battery percentage of the status byte (the cell voltage is b × 5 / 255 V).
    static uchar convertBatteryLevel(uchar b);
    // The signal-strength display of a refresh period's summed samples, 0 to 100 %.
    static double signalStrengthPercentage(uint sum);

    bool isHeadstagePaired(const QSharedPointer<SignalSettings>& settings) const;
    QVector<bool> getPairedHeadstages() const { return mPairedHeadstages; }
    QSharedPointer<QTimer> getBatteryTimer(int antennaPosition) const;
    QSharedPointer<QTimer> getSignalStrengthTimer(int antennaPosition) const;

    QSharedPointer<DAReruzozModel> getDAReruzozModel() const;
    DAReruzozView* getDAReruzozView() const;
    QSharedPointer<TaVoConsoleUSBEncoder> getTavoEncoder() const;
    QSharedPointer<IntanConsoleEncoder> getIntanEncoder() const;
    // The recorder of the console's four streams.
    DAReruzozRecorder& getDAReruzozRecorder() const;

public slots:
    void onStartStopReceived(bool isStart, nsConsoleDevices::StartingMethod startMethod) override;
    void handleReceivedMessage(const quint8* msg, uchar length) override;
    void onPairingButtonClicked(QSharedPointer<TavoSettings> setting);
    void onStartHeadstageLEDReceived(bool isStarted, QSharedPointer<TavoSettings> setting);
    void onBatteryLevelUpdateReceived();
    void onSignalStrengthUpdateReceived();
    void onSignalStrengthUpdateWhileAcquiringReceived(double signalStrength, int index);
    void onUnpairingCommandReceived(nsConsoleDevices::ConsoleDeviceIdentifier id);
    void onNewSignalSettingsReceived(QSharedPointer<SignalSettings> settings) override;

protected:
    void applyChannelSettings(QSharedPointer<SignalSettings> settings) override;
    // The tab closes: no headstage keeps its LED programme or its pairing.
    void releaseForClose() override;
    void createViewAndModel() override;
    void initConnections() override;

private:
    void connectViewSignals();
    void connectModelSignals();
    void createAntennaTimers();
    // Every headstage LED off and every paired headstage unpaired (the tab closes).
    void releaseHeadstages();
    // The same for the headstages of the antenna `only`, or of every antenna when null.
    void releaseHeadstages(const nsConsoleDevices::ConsoleDeviceIdentifier* only);

    void handleChannelIdentification(const quint8* msg, int length);
    void handleHeadstageStatus(const quint8* msg, int length);
    void handleHeadstageIdentity(const quint8* msg, int length);
    // The antenna whose timer fired: 0 for the position-0 timer of the vector, else 1.
    int antennaOfTimer(const QVector<QSharedPointer<QTimer>>& timers) const;

    void applyHeadstageSettings(const QSharedPointer<TavoSettings>& tavo);
    void applyIntanSettings(const QSharedPointer<SignalSettings>& intan);
    // Carrier docks (mode 5) that no lock-in of any analog input uses any more go.
    void removeUnusedCarrierWidgets();

    void startOutputChannels(nsConsoleDevices::StartingMethod startMethod);
    void startHeadstage(const QSharedPointer<SignalSettings>& settings);
    void startAcquisition(nsConsoleDevices::StartingMethod startMethod);
    void stopAllChannels();

    QVector<bool> mPairedHeadstages;
    QVector<QSharedPointer<QTimer>> mBatteryTimers;
    QVector<QSharedPointer<QTimer>> mSignalStrengthTimers;
};
