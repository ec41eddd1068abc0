#pragma once

#include "firmware/FirmwareChannelCommunicator.h"
#include "firmware/FirmwareCommunicator.h"
#include "firmware/MicroscopeDriverLibrary.h"

#include <QPointer>
#include <QSet>

#include <functional>

class IMicroscopeDriverController;
class QEventLoop;

// The microscopes' motherboard bootloader, a HID device (0x04D8:0xF57E) whose serial number
// names the model ("Microscope1" single colour, "Microscope2" two colours), firmware in MCS
// files. A recent bootloader (2.2 or later) erases one 64 KiB segment per erase command;
// after a verified CRC the application is started.
class HidMicroscopeMotherboardCommunicator : public FirmwareMotherboardCommunicator
{
    Q_OBJECT

public:
    bool connectAndIdentify() override;
    bool isExpectedDevice() override;
    bool startFirmwareUpdate() override;
    bool sendBootloaderCommand(quint8 command, int retries, int timeoutMs) override;

public slots:
    void handleResponse() override;
    void onUpdateFinished() override;

protected:
    struct Model
    {
        QString word;          // in the serial number of the right model
        QString wrongModelText; // shown for another microscope's bootloader
        bool indexedCommands = false; // READ_BOOT_INFO and ERASE carry the segment (recent bootloaders)
        nsFirmware::UpdateSteps retryStep = nsFirmware::FileLoaded;
    };

    HidMicroscopeMotherboardCommunicator(const Model &model, QObject *parent);

    bool isExpectedSerial(const QString &serial, bool hid) const override;
    int minimumReplyLength(quint8 code) const override;
    bool isCommandCode(quint8 code) const override { return code >= 1 && code <= 5; }
    nsFirmware::UpdateSteps retryStep() const override { return mModel.retryStep; }

private:
    void startProgramming();

    Model mModel;
    QTimer mAfterEraseTimer;
};

// The single-colour microscope's motherboard.
class MicroscopeFirmwareMotherboardCommunicator : public HidMicroscopeMotherboardCommunicator
{
    Q_OBJECT

public:
    explicit MicroscopeFirmwareMotherboardCommunicator(QObject *parent = nullptr);
};

// The two-colour microscope's motherboard; its commands are built as the channel boards' are.
class Microscope2ColorFirmwareMotherboardCommunicator : public HidMicroscopeMotherboardCommunicator
{
    Q_OBJECT

public:
    explicit Microscope2ColorFirmwareMotherboardCommunicator(QObject *parent = nullptr);

public slots:
    void timeOutBeforeUpdateChannelReceived();
};

// The two-colour microscope's light-source boards, reached as CAN messages through the
// microscope driver library over the microscope's Ethernet link. Nothing resends a lost
// message: every query has a reply timer, and the update waits (bounded) for every board's
// erase and CRC replies before it counts as done. The update runs inside
// startFirmwareUpdate, which waits in nested event loops; a disconnection or the
// communicator's destruction ends those waits at once.
class Microscope2ColorFirmwareChannelCommunicator : public FirmwareChannelCommunicator
{
    Q_OBJECT

public:
    static constexpr int CAN_MESSAGE_SIZE = 190;
    static constexpr char CAN_FILL = 0x40;
    // Two records of at most this size go into one PROGRAM message.
    static constexpr int MAX_CAN_RECORD = 59;

    explicit Microscope2ColorFirmwareChannelCommunicator(QObject *parent = nullptr);
    ~Microscope2ColorFirmwareChannelCommunicator() override;

    bool isConnected() override;
    void disconnectDevice() override;
    bool connectAndIdentify() override;
    bool isExpectedDevice() override;
    bool startFirmwareUpdate() override;
    bool sendBootloaderCommand(quint8 command, int retries, int timeoutMs) override;

    int channelCount() const { return mChannelCount; }
    bool inBootloader() const { return mInBootloader; }
    // Whether one of the nested waits is running.
    bool isWaiting() const { return mWaitLoop != nullptr; }

public slots:
    void handleResponse() override;
    void handleNoResponse() override;
    void onStatusChanged(QString msg, int timeout);
    void onCANMessageReceived(QByteArray datagram);

private:
    enum class WaitEnd { Done, TimedOut, Aborted };
    // Processes events until `done` holds (null: for the whole time), the time runs out or
    // the communicator is disconnected or destroyed. After Aborted nothing of this object
    // may be touched: it may be gone.
    WaitEnd waitFor(int timeoutMs, const std::function<bool()> &done);
    void wakeWait();
    void stopDriver();
    // Every record of the file fits a PROGRAM message.
    bool recordsFitMessages();
    void failUpdate(const QString &reason);
    static QByteArray canMessage(const QByteArray &bytes);

    std::shared_ptr<MicroscopeDriverLibrary> mLibrary;
    IMicroscopeDriverController *mController = nullptr;
    QPointer<QObject> mControllerObject;
    QSharedPointer<QTimer> mReplyTimer;
    bool mInBootloader = false;
    bool mFirstProgramPacket = true;
    int mChannelCount = 0;
    bool mDriverStarted = false;
    bool mAborted = false;
    QEventLoop *mWaitLoop = nullptr;
    // Replies gathered during an update.
    QSet<int> mErasedBoards;
    bool mAwaitingCrc = false;
    int mCrcReplies = 0;
    bool mCrcMismatch = false;
};
