#pragma once

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "devices/AbstractDeviceController.h"
#include "devices/AbstractOptogenChannelController.h"
#include "usb/BoxCodes.h"

class UsbCommunicator;
class UsbProperties;
class VORuzurozController;
class DAReruzozController;

// Drives one USB box carrying light-source channels or console connectors: runs the
// start-up handshake (channel count, device id, firmware version, channel kinds), creates
// one channel controller per kind of channel, routes every reply of the box to the
// controller it concerns, and starts, stops and shuts the box down. GUI thread only.
// While no instrument answers: the status bar's words, with the way to try the program without one.
inline const QString deviceNotDetectedDemoText = QStringLiteral(
    "Device Not Detected: Verify Connection/Correct Firmware. No instrument? Try Hardware \u2192 Start Demo Mode");
// Handshake ends other than a ready box.
inline const QString deviceNoChannelsText = QStringLiteral("Device found... but it reports no channels");
inline const QString deviceChannelNotIdentifiedText =
    QStringLiteral("Device found... but Channel ID #%1 was not identified: Verify Connection/Correct Firmware");
inline const QString deviceChannelLostText =
    QStringLiteral("Device found... but Channel ID #%1 did not answer: Verify Connection/Correct Firmware");
// A handshake that went wrong, asked once more: the reason, then what follows.
inline const QString deviceAskingAgainText = QStringLiteral("%1. Asking again...");
inline const QString deviceUnknownBoxText =
    QStringLiteral("Device found... but %1: no instrument the program knows. Verify Connection/Correct Firmware");

class OptogenDeviceController : public AbstractDeviceController
{
    Q_OBJECT

public:
    // Reply and command codes of the handshake.
    static constexpr quint8 CODE_DEVICE_ID = nsBoxCodes::handshake::kDeviceId;
    static constexpr quint8 CODE_CHANNEL_ID = nsBoxCodes::handshake::kChannelId;
    static constexpr quint8 CODE_DRIVER_VERSION = nsBoxCodes::handshake::kDriverVersion;
    static constexpr quint8 CODE_CHANNEL_RESET = 7;
    static constexpr quint8 CODE_SYNCHRO_START = 76;
    static constexpr quint8 CODE_LIGHT_SOURCE = 6;
    static constexpr quint8 CODE_STREAM = 9;
    static constexpr quint8 NO_DEVICE_ID = 255;

    OptogenDeviceController(QExplicitlySharedDataPointer<UsbProperties> properties, QObject* parent, bool isDemo);
    // A box reached through the given transport (already built by the caller); the
    // controller connects to it as to its own and starts the handshake when it reports
    // a connection.
    OptogenDeviceController(QExplicitlySharedDataPointer<UsbProperties> properties,
                            QSharedPointer<UsbCommunicator> communicator, QObject* parent = nullptr);
    ~OptogenDeviceController() override;

    QString getHardwareVersion() override;
    QString getFirmwareVersion() override;
    int getNumberOfChannels() override { return mNumberOfChannels; }
    QList<QSharedPointer<AbstractChannelController>> getChannelControllers() override;
    QExplicitlySharedDataPointer<AbstractProperties> getProperties() override;
    QList<DeviceInfo*> getDeviceInfo() override { return baseDeviceInfo(); }
    void prepareForShutdown() override;

    QSharedPointer<UsbCommunicator> getCommunicator() const { return mCommunicator; }
    bool isInitialized() const { return mIsInitialized; }
    quint8 getInitStep() const { return mInitStep; }
    // Channel index to the controller that owns it (null for the further indices of a kind).
    QMap<uchar, QSharedPointer<AbstractOptogenChannelController>> getChannelMap() const { return mChannelMap; }

public slots:
    void SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2) override;
    void startAll() override;
    void stopAll(bool isClosing) override;
    void handleDataThread(QVector<quint8> msg);
    void sendSynchroStart();
    void saveHDF5() {}

protected slots:
    void handleResponse(QVector<quint8> inMsg);
    void handleNoResponse(uchar cmd);

private slots:
    void handleInitialization(bool goToNextStep) override;
    void deviceConnectionEventHandler() override;
    void demoModeInit();

signals:
    void sendDriverVersion(int channelIdx, int major, int minor, int sminor);
    void writeUsbSignal(QVector<quint8> msg);
    void sendUsbQuery(QVector<quint8> msg, ushort DelayInMs, ushort Retries);

private:
    void connectCommunicator();
    void startChannelIdentification();
    void finishInitialization();
    void handleChannelIdentification(const QVector<quint8>& msg);
    void identifyChannels();
    void createChannelController(const QVector<quint8>& msg);
    void handshakeFailed(const QString& text);
    void askChannelAgainLater(int asked);
    void handleDeviceIdReply(const QVector<quint8>& msg);
    void routeMessage(const QVector<quint8>& msg);
    void deliver(const QSharedPointer<AbstractOptogenChannelController>& controller, const QVector<quint8>& msg,
                 int length);
    bool hasExtendedFeatures();
    void refreshHardwareVersion();
    QSharedPointer<AbstractOptogenChannelController> controllerAt(int key) const;

    bool mIsDemo = false;
    QTimer mDemoTimer;
    QExplicitlySharedDataPointer<UsbProperties> mProperties;
    QList<QSharedPointer<AbstractChannelController>> mChannelControllers;
    QSharedPointer<UsbCommunicator> mCommunicator;
    bool mScopeChannelsAdded = false;
    int mNumberOfChannels = 0;
    int mChannelCountAtStart = 0;
    bool mIsInitialized = false;
    bool mHasLightSourceChannel = false;
    int mFirmwareMajor = 0;
    int mFirmwareMinor = 0;
    int mFirmwarePatch = 0;
    QString mHardwareVersion = QStringLiteral("0.0");
    quint8 mInitStep = 0;
    // Replies naming a channel other than the one asked for, for the channel asked now.
    int mStrayChannelReplies = 0;
    // The channel-identification replies of the handshake under way, by channel index.
    QVector<QVector<quint8>> mChannelReplies;
    int mHandshakeAttempts = 0;
    // What the identification did not take as the box said it (a limit, a wavelength) and
    // the channels it left out: said with the end of the identification.
    QStringList mIdentificationNotes;
    QStringList mLeftOutChannels;
    bool mChannelAskPending = false;
    QMap<uchar, QSharedPointer<AbstractOptogenChannelController>> mChannelMap;
    QList<bool> mCreatedControllers;
    QSharedPointer<VORuzurozController> mVORuzuroz;
    QSharedPointer<DAReruzozController> mDAReruzoz;
};
