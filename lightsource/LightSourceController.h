#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QVector>

#include <opencv2/core.hpp>

#include <memory>

#include "devices/AbstractOptogenChannelController.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceSettings.h"
#include "lightsource/LightSourceUSBEncoder.h"
#include "plots/PlotMetaTypes.h"

#include "lightsource/LightSourceView.h"
class QTimer;
class SavingBacklog;
class ScopeAsyncSaver;
class QWidget;

// The tab of a light-source box: decodes the box's replies, turns setting changes, starts and
// stops into commands (paced 5 ms apart by a timer, the GUI thread never sleeps), watches the
// interlock and the Ce:YAG temperature, saves and loads configurations, and turns the scope
// stream into points for the scope docks and recordings.
class LightSourceController : public AbstractOptogenChannelController
{
    Q_OBJECT

public:
    // Raw scope samples arrive at this rate, whatever the rate shown.
    static constexpr double scopeStreamRate = 9972.0;
    // The samples of one scope packet (its bytes after the code and the unused byte).
    static constexpr int scopeSamplesPerPacket = 62;
    static constexpr int pacingMs = 5;

    LightSourceController(bool hasExtendedFeatures, QSharedPointer<LightSourceUSBEncoder> encoder,
                          QObject* parent = nullptr);
    ~LightSourceController() override;

    // Registers one channel unless a channel with that index exists: re-initialises it on the
    // box, asks the interlock status and names the tab after the driver's channels.
    void addChannel(nsLightSources::ChannelInfo info, int numberOfChannels);
    // Asks the box for the information (and so the limit) of every light channel; the device
    // layer calls it once the box's channels are identified.
    void askChannelInformation();
    // The descriptions as the box reported them (a laser without a limit takes its full scale).
    QList<nsLightSources::ChannelInfo> getChannels() const { return mChannels; }
    QList<QSharedPointer<LightSourceChannel>> getLightChannels() const { return mLightChannels; }
    QSharedPointer<LightSourceUSBEncoder> getEncoder() const { return mEncoder; }
    bool hasExtendedFeatures() const { return mHasExtendedFeatures; }
    void sendDriverParameter(int parameter, int value, bool skip);
    void activateExternalChannel(int channelIndex);
    void deactivateExternalChannel(int channelIndex);

    // Scope blocks received.
    int scopeBlockCount() const { return mScopeBlocks; }
    QVector<int> driverVersion() const { return mDriverVersion; }
    bool isInterlockBroken() const { return mIsInterlockBroken; }
    int pendingMessages() const { return mQueue.size(); }
    quint16 averagingFactor() const { return mAveragingFactor; }
    bool isRecording() const { return mIsRecording; }
    // The scope records: closing the tab asks first.
    bool isRecordingToFile() const override { return mIsRecording; }
    QString recordFile() const { return mRecordFile; }
    ScopeAsyncSaver* saver() const { return mSaver; }
    // The scope rows handed to the saver and not yet taken by it. While it holds the bound, new
    // rows wait here and go in one larger block once it caught up: a slow disk holds up the
    // file, never a queue's memory, and no point is dropped.
    SavingBacklog& getScopeBacklog() const { return *mScopeBacklog; }
    // At least this many rows may wait (two seconds of points when more).
    static constexpr qint64 scopeBacklogFloorRows = 20000;
    // About the characters of a recorded CSV line (time and voltage), for the disk forecast.
    static constexpr double scopeCsvBytesPerRow = 24.0;
    int heldScopeRows() const { return mHeldScopeRows.rows - mHeldScopeFirst; }
    LightSourceView* view() const { return mView; }

    int getChannelCount() override;
    void initAsyncSaver() override;

    QWidget* getView(QString viewName) override;
    QWidget* getSummaryView(QString viewName) override;
    QIcon getTabIcon() override;
    QString getTabName() override;
    bool hasSummaryView() override { return false; }

signals:
    void sendNewSettingToChannel(nsLightSources::Settings settings);
    void sendSettingToView(nsLightSources::Settings settings);
    void sendInvalidSettingToChannel(nsLightSources::Settings settings);
    void sendUpdatedSettingToChannel(nsLightSources::Settings settings, nsLightSources::UpdateTypes updateType);
    void sendNewCurrentToView(nsLightSources::Settings settings);
    void sendNewModeToView(nsLightSources::Settings settings);
    void sendNewEEPROMStatusToView(nsLightSources::Settings settings);
    void sendInterLockStatusToView(bool isIntLockBroken);
    void sendYAGTemperatureToView(double temperature, int channelIdx, int tempStatus);
    void sendTriggerStatusToView(bool trigActive, int channelIdx);
    void sendMessageToMicroscope();
    void sendSaveDataOverflowed(QString filename, bool final);
    void sendAddData(cv::Mat data, QString recordFile);
    void sendExportData(QCPGraphDataContainer data, QString filepath);

public slots:
    void start(bool synchro) override;
    void stop(bool isClosing) override;
    void saveHDF5Configuration() override;
    void loadHDF5Configuration() override;
    void handleReceivedMessage(const quint8* msg, uchar length) override;
    void onScopeDataReceived(QVector<quint8> buf);
    // A scope packet of `bytes` bytes came cut short and was dropped (UsbCommunicator): counted
    // and said; the samples after it keep their own times.
    void onScopePacketDropped(int bytes);
    bool isStarted() override;
    void onDriverVersionReceived(int channelIdx, int major, int minor, int sminor);
    void loadHDF5ConfigurationFromFile(QString filename);
    void stopAll() override;
    void startAll() override;

private slots:
    void onLightChannelsRequested();
    void onNewSettingForEncodingReceived(nsLightSources::Settings settings, nsLightSources::UpdateTypes updateType);
    void onStartStopFromChannelViewReceived(nsLightSources::Settings settings, bool isStarted);
    void recordToggled(QString file);
    void exportData(QCPGraphDataContainer data);
    void endMessage(QString msg, int size);
    void receiveSamplingRate(double rate);
    void askForYagVersion();
    void setFinalPath();
    void resetView();
    void sendNextMessage();
    void handleReply(QVector<quint8> msg);
    // A setting cut to the box's limits: logged and shown.
    void reportLimited(const QString& text);

private:
    static constexpr quint8 modeCommandCode = 3;
    // Continuous wave, the external modes and the sequences: modes whose mode command arms or
    // lights the output.
    static bool modeArmsOutput(int mode);
    LightSourceView* ensureView();
    // The scope's key in the disk forecast, and its folder and rate there.
    QString scopeForecastKey() const;
    void registerScopeWithForecast(const QString& folder);
    void askChannelInformation(const QSharedPointer<LightSourceChannel>& channel);
    // A maximum current the box reported for a channel, as a head of its type can have it; a
    // report that lowers the limit held is said (the lower holds).
    void takeReportedLimit(const QSharedPointer<LightSourceChannel>& channel, int reported);
    void sendMessages(const QList<QVector<quint8>>& messages);
    // Sends every queued message now (closing).
    void flushMessages();
    void processScopeData(const QVector<quint8>& buf);
    void finishScopePoint();
    void loadSettings(const QList<nsLightSources::Settings>& settings, const QByteArray& state);
    QSharedPointer<LightSourceChannel> channelFor(const nsLightSources::Settings& settings) const;
    // Stops at the box every output still marked running (safety stops, closing, the view gone).
    void stopRunningOutputs(bool includeExternal);
    bool startsBlocked() const { return mIsInterlockBroken || mTemperatureStatus == 1 || mTemperatureStatus == 2; }
    void closeRecording();

    bool mHasExtendedFeatures = false;
    QString mTabName;
    QSharedPointer<LightSourceUSBEncoder> mEncoder;
    QList<nsLightSources::ChannelInfo> mChannels;
    QList<QSharedPointer<LightSourceChannel>> mLightChannels;
    QVector<int> mDriverVersion;
    int mScopeBlocks = 0;
    bool mIsInterlockBroken = false;
    int mTemperatureStatus = 0;
    QPointer<LightSourceView> mView;

    // Pacing.
    QList<QVector<quint8>> mQueue;
    QTimer* mPaceTimer = nullptr;
    QElapsedTimer mSinceLastSend;

    // Scope.
    double mSamplePeriod = 1.0 / scopeStreamRate;
    double mScopeSamplingRate = scopeStreamRate;
    quint16 mAveragingFactor = 1;
    int mSampleCount = 0;
    double mValueSum = 0;
    qint64 mRawSamples = 0;   // raw samples since the scope started
    qint64 mGroupFirst = 0;   // raw index of the first sample of the point being averaged
    qint64 mScopePacketsDropped = 0; // since the scope started
    QString mFirstScopeDrop;         // why the first of them was dropped
    double mScale = 0.0512;
    bool mIsRecording = false;
    QString mRecordFile;
    ScopeAsyncSaver* mSaver = nullptr;
    std::shared_ptr<SavingBacklog> mScopeBacklog;
    // Says (each second) how far the scope's saving is behind, and ends its recording past the
    // backlog's bound.
    void checkScopeSavingLag();
    QElapsedTimer mScopeSaverClock;
    QElapsedTimer mSinceScopeLagChecked;
    bool mEndingScopeForLag = false;
    // Rows held back while the saver is behind; those before mHeldScopeFirst were handed.
    cv::Mat mHeldScopeRows;
    int mHeldScopeFirst = 0;
    // Hands rows (and any held back) to the recording's saver, unless it is behind and force
    // is off.
    void handScopeRows(const cv::Mat& rows, bool force);
};
