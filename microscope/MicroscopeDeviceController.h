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

#include <memory>

class DemoMicroscope;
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

namespace microscopeDemoTexts {
inline const QString refusedTitle = QStringLiteral("Microscope Demo");
inline const QString refusedInUseText = QStringLiteral(
    "The microscope demo was not started: the microscope driver is driving the microscope found on the "
    "network, and the demo would cut it off. Disconnect the microscope first.");
inline const QString refusedRunningText =
    QStringLiteral("The microscope demo was not started: a microscope demo is running already.");
inline const QString refusedNoPeerText =
    QStringLiteral("The microscope demo was not started: no network port on this computer could be opened for it.");
} // namespace microscopeDemoTexts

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
//
// The library is one instance in the program, started against one endpoint. A demo device
// starts its own demo microscope on 127.0.0.1 and needs the library pointed at it: it takes
// the library over only from controllers that have found no microscope (they stop theirs and
// wait), and gives it back when it ends; while a microscope is driven, or another demo runs,
// the demo is refused with a message and closes. Controllers made while a demo holds the
// library wait for it too, so two controllers never drive one instance.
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
    // The demo microscope this demo device drives; null for a real microscope.
    DemoMicroscope* demoMicroscope() const { return mDemoPeer.get(); }
    // Waiting for a demo to give the library back.
    bool isWaitingForLibrary() const { return mIsWaitingForLibrary; }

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
    QStringList lightSourceNames() const;
    QString deviceIdText();
    QList<QSharedPointer<LightSourceChannel>> lightSourceChannels() const;
    void applyExternalSetting(LightSourceChannel& channel);
    void switchChannelOff(LightSourceChannel& channel);
    void setExternalChannelsActive(bool active);
    void createLightSource();
    void registerLightSource();
    void status(const QString& text);
    // The library's holders: who may start it, who yields to a demo, and who resumes after it.
    bool hasMicroscope() const;
    QString claimLibraryForDemo();
    void yieldLibrary();
    void releaseLibrary(bool resumeWaiting);
    void refuseDemo(const QString& reason);
    void pointDemoStreamAtHost();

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
    std::unique_ptr<DemoMicroscope> mDemoPeer;
    bool mIsWaitingForLibrary = false;
    bool mIsShutDown = false;
    // The view was last built for a ready microscope with these light-source names; a
    // report that it is ready again changes nothing in it.
    bool mReadyViewBuilt = false;
    QStringList mReadyViewLightSources;
};
