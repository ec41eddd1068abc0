#pragma once

#include "firmware/FirmwareFileManager.h"
#include "firmware/FirmwareTransport.h"
#include "firmware/nsFirmware.h"

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>

#include <functional>
#include <memory>

// Talks to one board's bootloader (and, before that, to its application firmware): finds the
// board on the bus, opens it over libusb or HID, sends framed commands in 64-byte packets with
// resends and time-outs, assembles the framed replies and hands each complete reply, or each
// command that ran out of tries, to the handlers of the subclasses. A 1 ms timer on the GUI
// thread drives everything.
//
// Frame: SOH 0x01, then code, payload and CRC-16/XMODEM (low byte first), each byte equal to
// 0x01, 0x04 or 0x10 preceded by DLE 0x10, then EOT 0x04.
class FirmwareCommunicator : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 VENDOR_ID = 0x04D8;
    static constexpr quint16 PRODUCT_ID = 0xF57E;
    static constexpr int COMMAND_SIZE = 1000;
    static constexpr int TX_SIZE = 1000;
    static constexpr int RX_SIZE = 258;
    static constexpr int READ_SIZE = 245;
    static constexpr int PACKET_SIZE = 64;
    static constexpr int REPORT_SIZE = PACKET_SIZE + 1;
    static constexpr int MAX_RECORDS_PER_COMMAND = 11;
    // A segment the board refuses to erase this many times in a row fails the update.
    static constexpr int MAX_ERASE_REFUSALS = 3;
    static constexpr quint8 SOH = 0x01;
    static constexpr quint8 EOT = 0x04;
    static constexpr quint8 DLE = 0x10;
    static constexpr quint8 VERSION_ANSWER = 0x15;

    // Chooses one of several boards by serial number; returns its index, or -1 (cancelled).
    using DeviceChooser = std::function<int(const QStringList &serials)>;

    explicit FirmwareCommunicator(QObject *parent = nullptr);
    // Disconnects: a destroyed communicator always says "Disconnected from device".
    ~FirmwareCommunicator() override;

    virtual bool isConnected();
    virtual void disconnectDevice();
    virtual bool connectAndIdentify();
    virtual bool connectToDevice(int vendorId, int productId);
    virtual bool isExpectedDevice();
    virtual bool startFirmwareUpdate() = 0;
    virtual bool sendBootloaderCommand(quint8 command, int retries, int timeoutMs) = 0;

    bool openFirmwareFile();
    void stopPolling();
    // Sends a block as 65-byte reports (report ID 0, 64 bytes, the last padded with 0xFF).
    void writeToDevice(const quint8 *data, int length);
    void assembleReply(const quint8 *data, quint16 length);
    quint32 elapsedMs() const;
    void currentProgress(int &current, int &maximum);

    FirmwareFileManager *fileManager() const { return mFileManager.data(); }
    int hidMode() const { return mHidMode; }
    int currentCommand() const { return mCurrentCommand; }
    // The resend delay of the current command, in ms.
    int commandTimeoutMs() const { return mTimeoutMs; }
    int versionMajor() const { return mVersionMajor; }
    int versionMinor() const { return mVersionMinor; }
    int versionPatch() const { return mVersionPatch; }
    // The framed command last built, as it goes on the wire.
    QByteArray txFrame() const;
    bool updateInProgress() const { return mUpdateInProgress; }

    // How the user picks one board when several fit; the program asks with a list dialog.
    static void setDeviceChooser(DeviceChooser chooser);

signals:
    void sendInformationToView(QString message);
    void sendProgressionToView(int currentProgress, int maxProgress);
    void sendChangeUpdateStep(nsFirmware::UpdateSteps step);
    void sendChangeConnectionState(bool isConnected);

public slots:
    virtual void reconnectToErase();
    void pollUSB();
    void updateProgressbar();
    virtual void handleNoResponse() = 0;
    virtual void handleResponse() = 0;

protected:
    // Connects to the first board of the product and, when it is one of ours, asks it what it
    // runs with `askIdentity`; every board kind says the same texts. `port` names the port in
    // the advice after a failure, or is empty.
    bool connectAndAsk(const std::function<void()> &askIdentity, const QString &port,
                       quint16 productId = PRODUCT_ID);
    // A motherboard's bootloader told its version: kept (no patch number) and said.
    void takeBootloaderVersion(int major, int minor);
    // The board came back as its bootloader: marks a fresh update and asks it to erase.
    void startErasing();
    // Counts a reconnection that found no bootloader; true, with the timer stopped and the count
    // reset, when it was the last one allowed.
    bool reconnectionsUsedUp();
    // Says that no bootloader came back, then what the user can do.
    void reportNoBootloader(const QString &advice);

protected:
    // Whether a board with this serial number is one this communicator updates, when reached
    // as a HID device (hid) or over libusb.
    virtual bool isExpectedSerial(const QString &serial, bool hid) const;
    // Whether the product chooses HID or libusb from the board found (else mHidMode decides).
    virtual bool choosesModeFromDevice() const { return false; }
    // The dialog step from which a failed update can be tried again.
    virtual nsFirmware::UpdateSteps retryStep() const { return nsFirmware::MotherboardFileLoaded; }
    // Least reply length (code and fields, without CRC) that the handlers read for a code.
    virtual int minimumReplyLength(quint8 code) const;
    // Whether a code is one of this communicator's commands (a reply to another is stale).
    virtual bool isCommandCode(quint8 code) const;

    // Frames code and payload (mCommand[0..length)) into mTxBuffer; the CRC is appended here.
    void frameCommand(int payloadLength, bool framed = true);
    // Appends as many of the next records of the file as fit (at most eleven) to mCommand
    // from `position`; returns the new payload length, or -1 when no record was left.
    int appendRecords(int position);
    // Appends start, length and CRC of the rebuilt image to mCommand; returns the new length,
    // or -1 when the file cannot be rebuilt.
    int appendImageInfo(int position);
    void queueCommand(quint8 code, int retries, int timeoutMs);
    // Completes the payload mCommand[0..length) of `command` with the next records of the file
    // (`records`) or the image's start, length and CRC (`imageInfo`), then queues and frames
    // it; false, with nothing queued, when the file cannot give them.
    bool queueFileCommand(quint8 command, int length, bool records, bool imageInfo, int retries, int timeoutMs,
                          bool framed = true);
    // Queues one of a bootloader's five file commands, numbered from `first`: the third carries
    // the next records of the file, the fourth the image's start, length and CRC. With
    // `segmentIndexed`, a recent bootloader takes the erased segment count after the first
    // two. False, with nothing queued, for another code or a file that cannot give its part.
    bool queueNumberedFileCommand(quint8 command, quint8 first, bool segmentIndexed, int retries, int timeoutMs);
    // The reply's field at index (byte 0 is the code).
    quint8 reply(int index) const { return index < mRxLength ? mRxBuffer[index] : 0; }
    int replyLength() const { return mRxLength; }
    QString fileKindText() const;
    // Report an update that cannot go on, and let the user try again.
    void reportUpdateFailed(const QString &reason);
    // The loaded file (`kind`: ".HEX", ".MCS") could not be read again before an update: says
    // so, with the file's reason when it has one. Returns false, the caller's refusal.
    bool refuseUnreadableFile(const QString &kind);
    // Takes a recent bootloader's reply to a segment erase and asks for the next segment (or
    // the same one again after a refusal); false when it refused too often and the update failed.
    bool eraseNextSegment();
    // The erase is done: says so and sends the first records of the file with `programCommand`;
    // false when the file cannot be read.
    bool beginProgramming(quint8 programCommand);
    // Sends the next records of the file with `programCommand`; false when none is left.
    bool programNextRecords(quint8 programCommand);
    // Programming reached the end of the file: asks the board for its CRC, or fails when a
    // record was unreadable.
    void programmingEnded(quint8 crcCommand, int retries, int timeoutMs);
    // Compares the board's CRC with the file's; when they agree, starts the application.
    void verifyCrc(quint8 jumpCommand);
    // The board went away (unplugged, I/O error).
    void onDeviceLost();
    void serviceTransmission();
    // The version last reported by a bootloader is 2.2 or later.
    bool isRecentBootloader() const;
    bool pickDevice(const QVector<FirmwareDevice> &candidates, FirmwareDevice *chosen);

    std::unique_ptr<FirmwareLink> mLink;
    std::shared_ptr<FirmwareBus> mBus;
    QSharedPointer<FirmwareFileManager> mFileManager;
    QSharedPointer<QTimer> mPollTimer;
    QSharedPointer<QTimer> mReconnectTimer;
    int mHidMode = 0;
    int mVersionMajor = 0;
    int mVersionMinor = 0;
    int mVersionPatch = 0;
    quint8 mCommand[COMMAND_SIZE] = {};
    int mRetries = 0;
    int mTxState = 0;
    int mTimeoutMs = 0;
    int mRetriesLeft = 0;
    qint16 mTxLength = 0;
    quint8 mTxBuffer[TX_SIZE] = {};
    bool mRxFrameValid = false;
    quint16 mRxLength = 0;
    quint8 mRxBuffer[RX_SIZE] = {};
    QDateTime mStartTime;
    int mCurrentCommand = 0;
    int mReconnectAttempts = 0;
    bool mRewindFile = true;
    bool mNoResponse = false;
    bool mEraseDone = false;
    int mSegmentCount = 0;
    int mSegmentsErased = 0;
    // Erase replies with a non-zero status in a row for the current segment.
    int mEraseRefusals = 0;
    // Per communicator: a second update or a second board must not inherit them.
    quint32 mRetransmitDeadline = 0;
    bool mEscapePending = false;
    bool mInFrame = false;
    // Between the erase command and the end of the update (success or failure).
    bool mUpdateInProgress = false;
    bool mCrcVerified = false;
    // The end of the file was reached and the CRC asked for (motherboards ask once).
    bool mProgrammingDone = false;
    // After the restart message: only a HID bootloader is looked for.
    bool mAwaitingBootloader = false;
    // The serial number of the board the user picked among several.
    QString mChosenSerial;
};

// The command set of a motherboard bootloader: READ_BOOT_INFO (1), ERASE_FLASH (2),
// PROGRAM_FLASH (3), READ_CRC (4), JMP_TO_APP (5), the unframed application-version query (21)
// and the same commands relayed to the channel boards (23 to 27).
class FirmwareMotherboardCommunicator : public FirmwareCommunicator
{
    Q_OBJECT

public:
    // Sent raw to the application firmware: restart into the bootloader. The five bytes after
    // the command make an accidental restart unlikely.
    static const quint8 RESET_TO_BOOTLOADER[6];

    explicit FirmwareMotherboardCommunicator(QObject *parent = nullptr);
    bool sendBootloaderCommand(quint8 command, int retries, int timeoutMs) override;
    bool isRecentBootloader() const { return FirmwareCommunicator::isRecentBootloader(); }
    QString versionFromSerialNumber();

public slots:
    void handleNoResponse() override;
    void handleResponse() override;
    virtual void onUpdateFinished() = 0;

protected:
    void reportUnexpectedReply();
    // Stops the poll timer and sends the restart message; HID boards (already in their
    // bootloader) are erased at once, the others are looked for again as a HID bootloader.
    bool resetIntoBootloader();
    bool isCommandCode(quint8 code) const override;
    int minimumReplyLength(quint8 code) const override;
    bool choosesModeFromDevice() const override { return true; }
    // The motherboards' connect procedure: the application is asked its version (21), a
    // bootloader its own (READ_BOOT_INFO). `port` names the port in the advice ("USB"), or
    // is empty.
    bool connectAndIdentifyMotherboard(const QString &port);
    // Checks the file again, then restarts the board into its bootloader.
    bool startMotherboardUpdate();
    // Reported after a verified update, when the board has been told to start its application.
    void reportMotherboardUpdated();
};
