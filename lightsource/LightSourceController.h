#pragma once

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QVector>

#include "app/devices/AbstractOptogenChannelController.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceSettings.h"
#include "lightsource/LightSourceUSBEncoder.h"

class QTableWidget;
class QWidget;

// The tab of a light-source box: its identified light channels and scope inputs.
class LightSourceController : public AbstractOptogenChannelController
{
    Q_OBJECT

public:
    LightSourceController(bool hasExtendedFeatures, QSharedPointer<LightSourceUSBEncoder> encoder,
                          QObject* parent = nullptr);
    ~LightSourceController() override;

    // Registers one channel unless a channel with that index exists: keeps its description
    // and the channel object of its kind, and names the tab after the driver's channels.
    void addChannel(nsLightSources::ChannelInfo info, int numberOfChannels);
    // The descriptions as the box reported them (a laser without a limit takes its full scale).
    QList<nsLightSources::ChannelInfo> getChannels() const { return mChannels; }
    QList<QSharedPointer<LightSourceChannel>> getLightChannels() const { return mLightChannels; }
    QSharedPointer<LightSourceUSBEncoder> getEncoder() const { return mEncoder; }
    bool hasExtendedFeatures() const { return mHasExtendedFeatures; }

    // Messages and scope blocks received, oldest first.
    QList<QVector<quint8>> receivedMessages() const { return mReceived; }
    int scopeBlockCount() const { return mScopeBlocks; }
    QVector<int> driverVersion() const { return mDriverVersion; }

    int getChannelCount() override { return mChannels.size(); }
    void initAsyncSaver() override {}

    QWidget* getView(QString viewName) override;
    QWidget* getSummaryView(QString viewName) override;
    QIcon getTabIcon() override;
    QString getTabName() override;
    bool hasSummaryView() override { return false; }

public slots:
    void saveHDF5Configuration() override {}
    void loadHDF5Configuration() override {}
    void start(bool synchro) override;
    void stop(bool isClosing) override;
    bool isStarted() override { return mIsStarted; }
    void handleReceivedMessage(const quint8* msg, uchar length) override;
    void onDriverVersionReceived(int channelIdx, int major, int minor, int sminor);
    void onScopeDataReceived(QVector<quint8> buf);

private slots:
    // Writes the commands of a changed setting; currents cut to the limit and refused
    // settings are told on the status bar.
    void onNewSettingForEncodingReceived(nsLightSources::Settings settings, nsLightSources::UpdateTypes updateType);

private:
    void refreshView();

    bool mHasExtendedFeatures = false;
    QSharedPointer<LightSourceUSBEncoder> mEncoder;
    QList<nsLightSources::ChannelInfo> mChannels;
    QList<QSharedPointer<LightSourceChannel>> mLightChannels;
    QList<QVector<quint8>> mReceived;
    QVector<int> mDriverVersion;
    int mScopeBlocks = 0;
    bool mIsStarted = false;
    QPointer<QWidget> mView;
    QTableWidget* mTable = nullptr;
};
