#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>

#include <opencv2/core.hpp>

#include <memory>

#include "devices/AbstractOptogenChannelController.h"
#include "common/Constants.h"
#include "consoledevices/TimeSeriesProperties.h"
#include "console/ConsoleRecorder.h"
#include "plots/GraphProperties.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ConsoleGlobalSettings.h"
#include "signals/SignalSettings.h"
#include "usb/DataModel.h"
#include "usb/UsbCommFrame.h"

class AbstractChannelWidget;
class AbstractConsoleModel;
class AbstractConsoleView;
class AInSettings;
class ConsoleUSBEncoder;
class QTimer;
class QWidget;
class TTLSettings;

// The channel controller that the photometry and electrophysiology consoles share. It wires
// the console's window, model, command encoders and recorder, takes the console devices as the
// box identifies them, hands the box's stream frames to the devices' receivers, applies channel
// settings (the reference outputs of the analog inputs: ConsoleReferenceOutputs.cpp), and saves
// and loads configurations. Its recorder (ConsoleRecorder) records, ends and exports.
//
// Runs on the GUI thread. Frames arrive queued from the transport.
class AbstractConsole : public AbstractOptogenChannelController
{
    Q_OBJECT

public:
    // One console connector as the box identified it.
    struct ConsoleConnector
    {
        int channelIndex = 0;
        int kind = 0;
        int count = 0;
    };

    using Models = QList<QSharedPointer<DataModel>>;
    using ChannelMap = QMap<QSharedPointer<SignalSettings>, QList<QSharedPointer<GraphProperties>>>;

    explicit AbstractConsole(QObject* parent = nullptr);
    ~AbstractConsole() override;

    // The whole channel-identification reply of one console connector
    // (19, channel index, connector kind, count).
    void onAddConsoleDevice(const QVector<unsigned char>& msg);

    QList<ConsoleConnector> getConnectors() const { return mConnectors; }

    int getChannelCount() override { return 0; }
    void initAsyncSaver() override;

    QWidget* getView(QString viewName) override;
    QWidget* getSummaryView(QString viewName) override;
    QIcon getTabIcon() override;
    QString getTabName() override { return mConsoleName; }
    bool hasSummaryView() override { return false; }

    QSharedPointer<AbstractConsoleView> getConsoleView() const { return mView; }
    QSharedPointer<AbstractConsoleModel> getModel() const { return mModel; }
    // The console's own acquisition rate and trigger records, handed to its window, forms,
    // devices, encoders and files.
    const ConsoleGlobalSettings& globalSettings() const { return mGlobals; }
    // The console's recording path: its saver, recording, end and export.
    ConsoleRecorder& recorder() const { return *mRecorder; }
    bool isRecording() const { return mRecorder->isRecording(); }
    bool hasRecordingInProgress() const override { return mRecorder->hasRecordingInProgress(); }
    // The window still exists: the main window's tab widget deletes it when it goes first.
    bool hasLiveView() const { return !mViewAlive.isNull(); }

    nsHDF5::HDF5_DeviceType getSavingDeviceType() const;
    ChannelMap buildConfigurationMap() const;

    // For the concrete consoles.
    void handleNewSettings(QSharedPointer<SignalSettings> settings);
    // An analog output: its waveform table to the box (not for a lock-in carrier, whose sine
    // the box makes), then the record to the devices (a dock when the window has none).
    void applyAnalogOutSettings(QSharedPointer<SignalSettings> settings);
    // A channel the console applies as it comes (a digital line, an HDMI port, ...): a dock when
    // the window has none, the record to the box and to the devices.
    void applyPlainChannelSettings(QSharedPointer<SignalSettings> settings);
    // After any channel was applied: a digital line chosen as its trigger source becomes an
    // input, and the window shows the channel's decimation and updates its configuration.
    void finishChannelSettings(const QSharedPointer<SignalSettings>& settings);

    // Analog inputs and their reference outputs, as both consoles apply them.
    // The reference outputs of an interleaved input: digital lines for references 0-3,
    // analog outputs 1-4 for references 4-7; empty for a code of no known frequency or a
    // reference number outside 0-7.
    static QList<QSharedPointer<SignalSettings>> createInterleavedReferenceSettings(const QSharedPointer<AInSettings>& ain);
    // The docks of the window that show a reference output of the input, in the window's order.
    QList<QSharedPointer<AbstractChannelWidget>> getAssociatedChannelWidgets(const QSharedPointer<AInSettings>& ain) const;
    // Every reference dock takes its role and is tabbed behind its input's dock.
    void tabifyAllAssociatedChannels();
    bool hasChannelWidgetFor(const QSharedPointer<SignalSettings>& settings) const;
    void ensureTriggerInputChannel(const QSharedPointer<SignalSettings>& settings);
    static QSharedPointer<TTLSettings> makeTriggerInputSettings(int channelIndex);
    QSharedPointer<AInSettings> makeDefaultAnalogInSettings();
    // The settings that run the acquisition clock: the first configured input, or settings
    // that only run the clock when no input is configured.
    QSharedPointer<SignalSettings> acquisitionSettings();
    // Stops the acquisition block (the clock), before any other channel is stopped.
    void stopAcquisition();
    // The console's window. It becomes a page of the main window's tab widget, which deletes
    // it when it goes first: the window is released only while it still exists.
    void adoptView(AbstractConsoleView* view);
    // The window's requests every console acts on: start and stop, new channel settings, a
    // reference output back to normal, an export.
    void connectCommonViewSignals(AbstractConsoleView* view);
    bool hasAnalogInputChannel() const;
    // A start: the devices and the recorder leave the last acquisition behind; with record, a
    // recording begins.
    void prepareAcquisition(bool record);

public slots:
    void start(bool synchro) override;
    void stop(bool isClosing) override;
    bool isStarted() override { return mIsStarted; }
    void saveHDF5Configuration() override;
    virtual void saveHDF5ConfigurationC() {}
    void loadHDF5Configuration() override;
    virtual void onThemeChanged(bool isLite) { Q_UNUSED(isLite) }
    // New or changed settings of a channel from the window.
    virtual void onNewSignalSettingsReceived(QSharedPointer<SignalSettings> settings);
    // Sets the started flag and whether the run is saved; the consoles start or stop the box.
    virtual void onStartStopReceived(bool isStart, nsConsoleDevices::StartingMethod startMethod);
    void onStopAllFromSummaryReceived();
    // A reply of the box, told to whoever listens (the consoles decode their replies).
    void handleReceivedMessage(const quint8* msg, uchar length) override;
    // Every fast-stream frame of the box (queued from the transport).
    virtual void handleDataStream(UsbCommFrame inMsg, uchar chIdx);
    void onAskForSettingWidgetReceived(AbstractChannelWidget* channelWidgetSender);
    void onTimesSeriesPropertiesReceived(QSharedPointer<TimeSeriesProperties> timeSeriesProp);
    // An encoder would not encode a channel (nothing was sent for it): the status text says
    // which and why; during a start the refusals are gathered for one warning afterwards.
    void onCommandRefused(const QString& reason);
    void removeTriggerAssociated(int index);
    void loadHDF5ConfigurationFromFile(QString filename);
    void saveConfigurationToFile(QString fileToSave);
    // The references of analog input `index` become ordinary channels (its dock goes).
    void setAssociatedChannelsAsNormal(int index);

public:
    using AbstractOptogenChannelController::handleDataStream;

signals:
    void requestConsoleDevices();
    void resetAllUSBMsg();
    // A fast-stream frame arrived for connector `chIdx`, before it is handed on (a frame of an
    // unknown connector too).
    void streamFrameReceived(uchar chIdx);

protected slots:
    void onAddChannelClicked();

protected:
    // A console with a recording path of its own (the electrophysiology console's four
    // streams) sets it in its constructor, before anything is wired.
    void setRecorder(std::unique_ptr<ConsoleRecorder> recorder);

    virtual void applyChannelSettings(QSharedPointer<SignalSettings> settings) { Q_UNUSED(settings) }
    // An analog input's dock rebuilt with its trace appearance and the dock layout kept (the
    // acquisition settings all inputs share are kept too), the record encoded and sent to the
    // devices, then its reference outputs (interleaved pair or lock-in carriers) applied and
    // tabbed behind it.
    void applyAnalogInChannel(const QSharedPointer<AInSettings>& ain);
    // An interleaved input whose code names no reference pair (outside 1-6; "Custom", 0, builds
    // none on purpose) is refused with a warning: applied, it would run without references.
    // True when refused.
    bool refuseUnknownInterleavingCode(const QSharedPointer<AInSettings>& ain);
    void applyInterleavedReferences(const QSharedPointer<AInSettings>& ain);
    void applyLockInCarrier(const QSharedPointer<AInSettings>& ain, int k);
    // Applies a reference output through onNewSignalSettingsReceived, keeping the trace
    // appearance of the dock it replaces.
    void applyReference(const QSharedPointer<SignalSettings>& reference, bool tabifyFirst);
    void tabifyAssociatedChannels(const QSharedPointer<AInSettings>& ain);
    // The tab closes, right before its recording's end: what the console holds on the box
    // (a headstage's pairing) is let go.
    virtual void releaseForClose() {}
    virtual void createViewAndModel() {}
    virtual void initConnections() {}
    void initAbstractConnections();
    bool isValidStreamIndex(int chIdx) const;
    // Called by the consoles once a start has gone out (and the followers were told): the
    // channels the encoders refused during the start, in one warning box.
    void reportStartRefusals();

    QString mConsoleName;
    ConsoleGlobalSettings mGlobals;
    QSharedPointer<AbstractConsoleView> mView;
    // The window's widgets own the view: once they deleted it, mView no longer says so.
    QPointer<AbstractConsoleView> mViewAlive;
    QSharedPointer<AbstractConsoleModel> mModel;
    QSharedPointer<ConsoleUSBEncoder> mUSBEncoder;
    QSharedPointer<ConsoleUSBEncoder> mAuxUSBEncoder;
    bool mIsStarted = false;

private:
    // Between the start's first command and reportStartRefusals.
    bool mGatheringStartRefusals = false;
    QStringList mStartRefusals;
    std::unique_ptr<ConsoleRecorder> mRecorder;
    QList<ConsoleConnector> mConnectors;
};
