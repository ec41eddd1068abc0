#pragma once

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "devices/AbstractDeviceController.h"
#include "devices/AbstractProperties.h"
#include "image/IImage.h"
#include "image/Image.h"

class IMicroscopeDriverController;
class LightSourceChannel;
class LightSourceController;
class MicroscopeController;

// The five states the microscope's device controller reports. The tab reacts to words inside
// them ("found", "ready", "initialized", "Verify"), so the texts are exact.
namespace microscopeStatus {
inline const QString microscopeNotDetectedText = QStringLiteral("Device Not Detected: Verify Connection");
inline const QString microscopeInitializingText = QStringLiteral("Initializing the microscope, please wait");
inline const QString microscopeIpNotSetText = QStringLiteral(
    "Microscope is initialized, but the destination ip address is not set. Choose an option with the Ethernet "
    "Settings interface");
inline const QString microscopeDriverOnlyText = QStringLiteral("Driver found, but the microscope is not connected");
inline const QString microscopeReadyText = QStringLiteral("Microscope is ready");
} // namespace microscopeStatus

namespace microscopeMaskTexts {
inline const QString maskNotUsedTitle = QStringLiteral("Mask File");
inline const QString maskNotUsedText =
    QStringLiteral("The mask file %1 could not be used. The microscope keeps the mask archive it had.");
} // namespace microscopeMaskTexts

// The miniature microscope, driven through the driver library: starts the library, follows
// its connection state, builds the microscope's tab (and, from firmware 2 on, the light source
// reached over the microscope's CAN link), relays the tab's settings to the library after
// checking their ranges, and hands the frames of a capture to the tab. Nothing here blocks per
// frame: whether a capture runs is known from the requests made, and only the end of a capture
// is polled from the library.
class MicroscopeDeviceController : public AbstractDeviceController
{
    Q_OBJECT

public:
    MicroscopeDeviceController(QExplicitlySharedDataPointer<AbstractProperties> properties, QObject* parent = nullptr);
    ~MicroscopeDeviceController() override;

    QString getHardwareVersion() override;
    QString getFirmwareVersion() override;
    int getNumberOfChannels() override { return 1; }
    QList<QSharedPointer<AbstractChannelController>> getChannelControllers() override { return mChannelControllers; }
    void prepareForShutdown() override;
    QExplicitlySharedDataPointer<AbstractProperties> getProperties() override { return mProperties; }
    QList<DeviceInfo*> getDeviceInfo() override;

    int firmwareMajorVersion();
    int firmwareMinorVersion();
    // The last group "digits.digits" of a version text: 2.3.1 gives (3, 1); none gives (-1, -1).
    static QPair<int, int> parseVersion(const QString& text);
    // The current of percent on a channel: half the maximum for an EEPROM LED without overdrive.
    static int computeChannelCurrent(int percent, const LightSourceChannel& channel);
    // Four dot-separated numbers 0..255; empty when the text is not such an address.
    static QByteArray addressBytes(const QString& text);

    QSharedPointer<MicroscopeController> channelController() const { return mModel; }
    QSharedPointer<LightSourceController> lightSource() const { return mLightSource; }
    bool isInitialized() const { return mIsInitialized; }
    bool isDriverStarted() const { return mIsDriverStarted; }

public slots:
    void SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2) override
    {
        Q_UNUSED(ch) Q_UNUSED(cmd) Q_UNUSED(data) Q_UNUSED(cmd2)
    }
    void startAll() override;
    void stopAll(bool isClosing) override;
    void maskFileSelected(QString filepath);
    void tryGetFrame(QSharedPointer<IImage> image);
    void onFrameAvailable(QSharedPointer<IImage> image);
    void setExposure(int value);
    void setLedCurrent(int value, int sensorId);
    void setIpAddress(QString value);
    void setExternalTrigger(bool state, int count);
    void setGain(int value, int sensorId);
    void startCapture();
    void stopCapture(bool isClosing);
    void stopGatedReceived();
    void setDriverCurrent(int value, int channelIdx);
    void setDriverSourceForSensorId(int idx, int sensorId);
    void setLensValueFromMicrons(double microns);
    void handleIncomingCanMessage(QByteArray msg);
    void canCmdReceived(QVector<quint8> cmd);
    void setTriggerOutMode(bool isTrigEachFrame);
    void verifyAndFlush();

private slots:
    void handleInitialization(bool goToNextStep) override;
    void deviceConnectionEventHandler() override;

private:
    bool isDemo() const;
    bool readyOrDemo();
    void resetState();
    void startDriverAndConnect();
    void handleDriverV1ConnectionChanged();
    void handleDriverV2ConnectionChanged();
    void reportDeviceLost();
    void finishV1Initialization(bool demo);
    void finishV2Initialization(bool demo);
    void connectChannelSignals();
    void reportReadyState();
    void onMicroscopeReady();
    void updateLightSourceList();
    QString deviceIdText();
    QList<QSharedPointer<LightSourceChannel>> lightSourceChannels() const;
    void applyExternalSetting(LightSourceChannel& channel);
    void switchChannelOff(LightSourceChannel& channel);
    void setExternalChannelsActive(bool active);
    void createLightSource();
    void registerLightSource();
    void status(const QString& text);

    IMicroscopeDriverController* mDriver = nullptr;
    QExplicitlySharedDataPointer<AbstractProperties> mProperties;
    bool mIsInitialized = false;
    bool mIsDriverStarted = false;
    QList<double> mGains;
    QList<double> mPowers;
    double mExposure = 100.0;
    bool mIsExternalTrigger = false;
    bool mIsFlushing = false;
    // A capture was asked of the library and not yet stopped.
    bool mIsCaptureRequested = false;
    QTimer mFlushTimer;
    QList<QSharedPointer<AbstractChannelController>> mChannelControllers;
    QSharedPointer<MicroscopeController> mModel;
    QSharedPointer<LightSourceController> mLightSource;
    int mNumberOfSensors = 0;
};
