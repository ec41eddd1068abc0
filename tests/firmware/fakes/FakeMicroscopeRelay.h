#pragma once

#include "tests/firmware/fakes/FakeFirmwareBoards.h"

#include "driver/IMicroscopeDriverController.h"
#include "firmware/MicroscopeDriverLibrary.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

// The controller object of the fake driver library: it only carries the CAN replies.
class FakeCanController : public QObject, public IMicroscopeDriverController
{
    Q_OBJECT
    Q_INTERFACES(IMicroscopeDriverController)

public:
    void toggleCapture(bool) override {}
    void setLedCurrent(double) override {}
    void setGain(double, int) override {}
    void setExposure(double) override {}
    void setExternalTrigger(bool, int) override {}
    void setTriggerOutMode(bool) override {}
    void setDestinationIpAddress(QByteArray) override {}
    bool isMicroscopeConnected() override { return true; }
    bool isDriverConnected() override { return true; }
    bool isMicroscopeReady() override { return true; }
    bool isCapturing() override { return false; }
    bool isImageAvailable() override { return false; }
    QSharedPointer<Image> getImage() override { return {}; }
    QByteArray getUid() override { return {}; }
    int getLensMinimum() override { return 0; }
    int getLensMaximum() override { return 0; }
    int getLensInitialPosition() override { return 0; }
    void setLensValueFromMicrons(double) override {}

signals:
    void connectionChanged() override;
    void trigFallingEdgeReceived() override;
    void trigUpEdgeReceived() override;
    void canMessageReceived(QByteArray datagram) override;
    void frameAvailable(QSharedPointer<IImage> image) override;
};

// A two-colour microscope as the driver library shows it, with its CAN relay and light-source
// boards: each board keeps a flash model that PROGRAM messages write and CRC queries read.
// Replies come back through the controller's signal after the event loop runs, as the
// library's queued relay delivers them.
class FakeMicroscopeRelay : public MicroscopeDriverLibrary
{
public:
    struct Sent
    {
        bool configuration = false;
        QByteArray bytes;
        bool whileStopped = false;
    };

    FakeMicroscopeRelay();
    ~FakeMicroscopeRelay() override;

    // Knobs.
    std::string firmwareVersion = "2.3";
    int connectAfterMs = 0;     // -1: the microscope never answers on the network
    int boardCount = 2;         // byte 1 of reply 21 (0x80 and above read negative)
    bool boardsInBootloader = false;
    quint8 appMajor = 1, appMinor = 4, appPatch = 2;
    quint8 bootMajor = 2, bootMinor = 9;
    quint8 bootloaderReplyCode = 23; // 23, 0 or 64
    bool answerCount = true, answerFirmware = true, answerBootloader = true;
    int erasingBoards = -1;     // boards that confirm the erase (-1: all)
    int crcBoards = -1;         // boards that answer the CRC query (-1: all)
    bool corruptCrc = false;
    bool statusChatter = false; // a 0x12 status datagram before every reply

    // MicroscopeDriverLibrary
    void startDriver(int startMode) override;
    bool isDriverConnected() override;
    IMicroscopeDriverController *getControllerPtr() override;
    std::string getFirmwareVersion() override;
    void sendCanCmdViaEthernet(QByteArray message) override;
    void sendCanConfigViaEthernet(QByteArray message) override;
    void killDriver() override;

    // Sends a datagram as the microscope's CAN relay would (after the event loop runs).
    void deliver(const QByteArray &datagram);

    bool started() const { return mStarted; }
    int starts() const { return mStarts; }
    int kills() const { return mKills; }
    const QList<Sent> &sent() const { return mSent; }
    QList<QByteArray> sentWithCode(int code) const;
    int sentWhileStopped() const;
    FakeBootloader &board(int index) { return *mBoards.at(size_t(index)); }
    // PROGRAM messages whose first-packet marker did not match the pass.
    int markerErrors() const { return mMarkerErrors; }
    FakeCanController *controller() const { return mController; }

private:
    void ensureBoards();
    void reply(QByteArray bytes);

    bool mStarted = false;
    int mStarts = 0;
    int mKills = 0;
    QElapsedTimer mClock;
    FakeCanController *mController = nullptr;
    QList<Sent> mSent;
    std::vector<std::unique_ptr<FakeBootloader>> mBoards;
    std::vector<bool> mExpectFirst;
    int mMarkerErrors = 0;
};
