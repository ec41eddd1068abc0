#pragma once

#include <QHash>
#include <QElapsedTimer>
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

#include <deque>
#include <limits>
#include <memory>

#include "devices/AbstractOptogenChannelController.h"
#include "common/Constants.h"
#include "consoledevices/TimeSeriesProperties.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/SavingProperties.h"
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
class SavingBacklog;
class SavingManager;
class TTLSettings;

// The channel controller that the photometry and electrophysiology consoles share. It wires
// the console's window, model and command encoders, takes the console devices as the box
// identifies them, hands the box's stream frames to the devices' receivers, records the
// samples to a temporary file as they arrive (the buffers keep them for the display),
// finishes the recording after the receivers' final flush, exports, and saves and loads
// configurations.
//
// Runs on the GUI thread. Frames arrive queued from the transport; recorded blocks leave
// queued to the saver on the controller's saving thread.
//
// Every sample is recorded exactly once: a block covers the samples of each saved trace after
// the last one saved, and only saved samples leave a trace's buffer; samples a decimation block
// cannot take yet stay for a later block.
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
    DataAsyncSaver* getAsyncSaver() const { return mAsyncSaver; }
    // The blocks handed to the saver and not yet taken by it. While it holds the bound, no new
    // block is taken: the samples stay in their traces (which let only saved samples go) and go
    // in one larger block once the saver caught up, so a slow or stalled disk holds up the
    // file, never the memory of a queue, and no sample is dropped.
    SavingBacklog& getSavingBacklog() const { return *mSavingBacklog; }
    // At least this many values may wait for the saver (two seconds of the set-up's values
    // when more), never more than the backlog's byte ceiling.
    static constexpr qint64 savingBacklogFloorValues = qint64(1) << 18;
    // The values a second a recording with the set-up now writes: every saved trace at its rate
    // (its own once it holds a second of samples, else the box's acquisition rate) and the time
    // columns, decimated as set.
    virtual double recordedValuesPerSecond() const;
    // The bytes an hour that recording takes on its disk: a data file and its journal (the
    // journal holds every block again until the recording ends), or CSV text.
    qint64 estimatedRecordingBytesPerHour() const;
    // The rate of a trace: measured from its samples once they span a second, else fallback.
    static double traceRate(const QSharedPointer<DataModel>& model, double fallback);
    bool isRecording() const { return mIsRecording; }
    // A recording runs, or its end has not reached its files yet (the final blocks are queued
    // or being written): the program and a closing tab wait for this to clear.
    bool hasRecordingInProgress() const override
    {
        return mIsRecording || mFinalExportQueued || mFinalSavesPending > 0;
    }
    bool shouldSaveData() const;
    QString getTempFilename() const { return mTempFilename; }
    QStringList getTemporaryFilenames() const;

    // The data models to save, in column order: the analog inputs' (sorted), the digital
    // lines', the analog outputs'.
    Models getSavingDataModels() const;
    // The analog inputs' models grouped by channel, newest first within a channel, then by
    // trace kind 7, 3, 4, 2, 1; filtered traces (6) are left out.
    static Models sortDataModels(const Models& models);
    static bool dataModelLessThan(const QSharedPointer<DataModel>& a, const QSharedPointer<DataModel>& b);
    // The blocks laid into one NaN-filled matrix: the console block first, each
    // de-interleaved block below, in its model's own column.
    static cv::Mat buildSavingMatrix(const QMap<int, cv::Mat>& matrices, const Models& models);
    // The four temporary names for the properties at a time: temp_, tempHDMI_, tempAntenna1_,
    // tempAntenna2_.
    static QStringList makeTemporaryFilenames(const SavingProperties& properties, const QTime& time);
    // The latest time among the first m points of every model that is not de-interleaved.
    static double latestTimeOfFirstPoints(const Models& models, int m);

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
    void prepareAcquisition(bool record);
    cv::Mat mergeDecimationRemainder(const cv::Mat& block);
    cv::Mat prependDecimationRemainder(const cv::Mat& block) const;
    void writeNotesFile(const QString& fileName);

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
    // A reply of the box; the base keeps it (the consoles decode their replies).
    void handleReceivedMessage(const quint8* msg, uchar length) override;
    // Every fast-stream frame of the box (queued from the transport).
    virtual void handleDataStream(UsbCommFrame inMsg, uchar chIdx);
    virtual void removeData(int nbOfDataToRemove);
    virtual void exportData(QString filename);
    void onAskForSettingWidgetReceived(AbstractChannelWidget* channelWidgetSender);
    void onTimesSeriesPropertiesReceived(QSharedPointer<TimeSeriesProperties> timeSeriesProp);
    void reactivateAcquisition();
    // An encoder would not encode a channel (nothing was sent for it): the status text says
    // which and why; during a start the refusals are gathered for one warning afterwards.
    void onCommandRefused(const QString& reason);
    void removeTriggerAssociated(int index);
    void loadHDF5ConfigurationFromFile(QString filename);
    void initTemporaryFilename();
    void saveConfigurationToFile(QString fileToSave);
    // The references of analog input `index` become ordinary channels (its dock goes).
    void setAssociatedChannelsAsNormal(int index);

public:
    using AbstractOptogenChannelController::handleDataStream;

signals:
    void saveData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                  QSharedPointer<SavingProperties> savingProperties);
    void saveOrvexData(cv::Mat matrixList, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                       QSharedPointer<SavingProperties> savingProperties, bool last, QString consoleType);
    void sendSaveDataOverflowed(cv::Mat matrixList, DataAsyncSaver::savingHeaders headers, QString tempfilename,
                                QString consoleType);
    void requestConsoleDevices();
    void resetAllUSBMsg();
    // A fast-stream frame arrived for connector `chIdx`, before it is handed on (a frame of an
    // unknown connector too).
    void streamFrameReceived(uchar chIdx);

protected slots:
    void onAddChannelClicked();

private slots:
    void saveDone(QString done, double fileSize, QString newName, bool shouldUpdateFileIdx);
    void onFlushReceived();
    void onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps);

protected:
    // The rate (Hz) the box runs the stream of `device` at in this acquisition, for its file.
    void setStreamSamplingRate(const QString& device, double hz) { mStreamSamplingRates.insert(device, hz); }

    // The console channels' part of one block of a running recording.
    struct RecordedBlock
    {
        // Per key as SavingManager::getSavingMatrices gives them, key -1 decimated; empty
        // when nothing is saved this time.
        QMap<int, cv::Mat> matrices;
        // The saving models, in column order.
        Models models;
        // The saving models hold no sample at all.
        bool nothingBuffered = false;
    };
    // Where an export (or the end of a recording) goes, on a saving record of its own.
    struct ExportTarget
    {
        QSharedPointer<SavingProperties> properties;
        // Console, HDMI port, antenna 1, antenna 2.
        QStringList temporaryFiles;
        bool dataFile = false;
    };

    // Saves every sample of the saving list that arrived since the last block, then lets the
    // display drop its oldest n (only saved ones).
    virtual void saveDataAndRemove(int n);
    // Every sample of the saving list not yet sent to the file (in whole decimation blocks when
    // decimation is on, the rest waiting for the next block), decimated; they count as sent.
    // Then the display's oldest n samples leave their traces, never one not yet sent, and the
    // console channels' unsaved traces (filtered ones) follow them.
    RecordedBlock takeRecordedBlock(int n);
    // Sends a recorded block to the console's temporary file: the data file's blocks one by
    // one, or CSV's assembled matrix.
    void emitRecordedBlocks(const QMap<int, cv::Mat>& matrices, const Models& models);
    // The device text of the data files: the console's name, marked for a demo console.
    QString savingDeviceText() const;
    // An empty filename: the recording's own target. Otherwise the chosen file, in the
    // format of its suffix, with temporary names of its own beside it.
    ExportTarget makeExportTarget(const QString& filename) const;
    // Every buffered sample of the models, by key, decimated by whole blocks when the
    // properties ask for it; only blocks with rows.
    // With unsavedOnly (the end of a recording), only the samples not yet sent to its file.
    QList<QPair<int, cv::Mat>> getExportBlocks(const Models& models, const SavingProperties& properties,
                                               bool unsavedOnly = false);
    // Per model, the position of its first sample not yet sent to the recording's file.
    QVector<int> unsavedPositions(const Models& models) const;
    // The display's oldest n samples leave the saving traces (never one not yet saved), and
    // the console's unsaved traces follow them.
    void trimSavedSamples(const Models& models, int n);
    // Sends every console-channel sample that arrived since the last block to the file.
    virtual void saveArrivedSamples();
    // The time of a saving trace's last sample sent to the recording's file (-inf: none yet).
    double savedUpTo(const DataModel* model) const
    {
        return mSavedUpTo.value(model, -std::numeric_limits<double>::infinity());
    }
    void markSavedUpTo(const DataModel* model, double time) { mSavedUpTo.insert(model, time); }
    // Interval at which arrived samples go to the recording's file.
    static constexpr int arrivalSaveIntervalMs = 250;
    // The saver holds its bound: the next block waits (counted as held back).
    bool savingBacklogFull();
    // This recording sent blocks to its file before its end.
    bool mBlocksSentThisRecording = false;
    // Header rows of a console block in the data file (key -1, or a de-interleaved key).
    DataAsyncSaver::savingHeaders dataFileHeaders(const Models& models, int key) const;
    // The blocks laid into one CSV matrix, sorted by time, equal times merged.
    cv::Mat buildCsvMatrix(const QList<QPair<int, cv::Mat>>& blocks, const Models& models) const;
    DataAsyncSaver::savingHeaders csvHeaders(const Models& models) const;
    // A trace of the HDMI port or of an antenna: cut with its own stream, not the console's.
    static bool isHeadstageModel(const QSharedPointer<DataModel>& model);
    // The time of the last point `model` holds beyond the history its streaming device keeps:
    // -inf when it holds no more than that, +inf when no streaming device feeds it.
    double keptHistoryBound(const QSharedPointer<DataModel>& model) const;
    // Trims the stream buffers when nothing is saved: the oldest n samples by time.
    void removeProcessedData(int n);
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
    // Called by stop when the tab closes: an open recording is finished.
    virtual void prepareRecording();
    virtual void createViewAndModel() {}
    virtual void initConnections() {}
    void initAbstractConnections();
    void initSavingManager();
    void resetDevicesForAcquisition();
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
    QPointer<DataAsyncSaver> mAsyncSaver;
    QSharedPointer<SavingManager> mSavingManager;
    cv::Mat mDecimationRemainder = cv::Mat(0, 0, CV_64F);
    QString mTempFilename;
    QString mTempHDMIFilename;
    QString mTempAntenna1Filename;
    QString mTempAntenna2Filename;
    bool mIsRecording = false;
    // The window asked for the recording's final export, which is queued: from the end of the
    // recording until the export hands its blocks to the saver, nothing may slip in (a close).
    bool mFinalExportQueued = false;
    bool mIsStarted = false;
    bool mShouldSaveData = true;

private:
    // Between the start's first command and reportStartRefusals.
    bool mGatheringStartRefusals = false;
    // Files whose final block went to the saver and that it has not reported finished yet.
    int mFinalSavesPending = 0;
    // A close stopped the recording: its end (prepareRecording) follows the receivers' last
    // batches, as a Stop's does, or closeFlushWaitMs at the latest.
    bool mEndAfterFlush = false;
    static constexpr int closeFlushWaitMs = 3000;
    bool anyReceiverStreaming() const;
    // Per saving trace, the time of its last sample sent to the recording's file.
    QHash<const DataModel*, double> mSavedUpTo;
    std::shared_ptr<SavingBacklog> mSavingBacklog;
    QTimer* mArrivalTimer = nullptr;
    QStringList mStartRefusals;
    // What the receivers did to this acquisition's streams, written into the recording's file:
    // each headstage's start offset (µs, by device name), the rate the box runs a stream at when
    // the settings record cannot say it (the Intan port's, Hz, by device name) and a line per
    // stream that dropped damaged packets.
    QMap<QString, double> mStreamStartOffsets;
    QMap<QString, double> mStreamSamplingRates;
    QMap<QString, QString> mStreamDropNotes;

    // The devices' requests to save and trim their oldest samples, at most one handled per
    // removalIntervalMs: each streaming device asks after every batch past its kept history
    // (up to four devices of a console, each every 30 ms), and each handling runs over all of
    // the console's streams. A request that comes while the interval runs waits for its end, the
    // largest count asked in it kept; one made before a start, a stop or a recording's start or
    // end is dropped.
    void requestRemoval(int n);
    // What a request is made in (recording, saving, started).
    int removalState() const;
    static constexpr int removalIntervalMs = 100;
    QTimer* mRemovalTimer = nullptr;
    int mPendingRemoval = 0;
    int mPendingRemovalState = 0;

    // While a recording runs, its elapsed time and the size of its files in the window, each
    // second.
    void updateRecordingStatus();
    // How far saving is behind the samples that arrived: since the oldest block the saver has
    // not taken was handed over (at least the span of the console's first saving trace not
    // handed over), and the bytes waiting in the traces (heldBytes) and with the saver (bytes).
    struct SavingLag
    {
        double seconds = 0;
        qint64 heldBytes = 0;
        qint64 bytes = 0;
    };
    SavingLag savingLag();
    // The blocks handed to the saver that it may not have taken yet, oldest first: values and
    // when each was handed over (mSaverClock); the saver takes them in that order.
    struct HandedBlock
    {
        qint64 items = 0;
        qint64 atMs = 0;
    };
    std::deque<HandedBlock> mHandedBlocks;
    qint64 mHandedItems = 0;
    QElapsedTimer mSaverClock;
    // The recording is being ended because saving stayed behind.
    bool mEndingForLag = false;
    QTimer* mRecordingClock = nullptr;
    QElapsedTimer mRecordingTime;

    QList<ConsoleConnector> mConnectors;
};
