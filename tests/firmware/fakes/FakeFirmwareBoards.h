#pragma once

#include "firmware/FirmwareTransport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QVector>

#include <deque>
#include <memory>
#include <vector>

// Fake boards for the firmware updaters: each holds a flash model that the host's image must
// equal after an update, and speaks the bootloader protocol (and, for the motherboards, the
// application's version query and restart message) over the transport seam.

// CRC-16/XMODEM written out bit by bit, independent of the program's table.
quint16 referenceCrc16(const quint8 *data, size_t length);

// One board's bootloader: takes 64-byte packets, decodes frames, runs commands on its flash,
// answers with framed replies. Commands are numbered base+1 … base+5 (base 0 for a bootloader,
// 22 for a motherboard relaying to its channel boards).
class FakeBootloader
{
public:
    enum class Kind { Motherboard, Channel };

    FakeBootloader(Kind kind, bool hexImage, int codeBase = 0);

    // Knobs of the fault injection.
    int versionMajor = 2;
    int versionMinor = 2;
    bool answerVersionFF = false;  // the relay answers 0xFF 0xFF (old channel bootloader)
    int dropEveryNthReply = 0;      // 0: none
    int corruptCrcEveryNthReply = 0;
    bool eraseAlwaysFails = false;  // erase status never 0
    int eraseFailuresOnce = 0;      // the first n erase replies of segment 1 say "not erased"
    bool corruptFlash = false;      // flips one programmed byte: the CRC differs
    bool silentAfterErase = false;  // stops answering once erased
    bool answerJump = false;
    int refuseEraseNumber = 0;      // the n-th erase command (1-based) says "not erased"
    int ignoreCode = 0;             // commands with this code go unanswered

    void receivePacket(const quint8 *packet, int length);
    // Pending reply bytes, at most maxLength.
    int takeReply(quint8 *out, int maxLength);

    const std::vector<quint8> &flash() const { return mFlash; }
    QVector<int> eraseIndexes() const { return mEraseIndexes; }
    int programCommands() const { return mProgramCommands; }
    bool jumped() const { return mJumped; }
    bool inFrame() const { return mInFrame; }
    int commandsSeen(int code) const;
    // The payloads (code first) of the commands with this code, in order.
    QList<QByteArray> framesOf(int code) const;

    // The flash model, also used by the CAN relay's boards.
    void eraseAll();
    void program(const quint8 *records, int length);
    // CRC-16 of the flash range that a READ_CRC command names (HEX images count in words).
    quint16 crcOf(quint32 start, quint32 length) const;

private:
    void handleFrame(const QByteArray &payload);
    void reply(const QByteArray &payload);

    Kind mKind;
    bool mHex;
    int mBase;
    std::vector<quint8> mFlash;
    QByteArray mFrame;
    bool mInFrame = false;
    bool mEscape = false;
    std::deque<quint8> mOut;
    int mReplies = 0;
    QVector<int> mEraseIndexes;
    QVector<int> mSeen;
    QList<QByteArray> mFrames;
    int mProgramCommands = 0;
    bool mJumped = false;
    bool mErased = false;
    quint64 mSegmentBase = 0;
    quint64 mLinearBase = 0;
};

class FakeFirmwareBus;

// A board on the fake bus: a console or light-source motherboard (application over libusb,
// bootloader over HID after the restart message), or a channel bootloader on HID.
class FakeBoard
{
public:
    enum class Mode { Application, Bootloader, Gone };

    virtual ~FakeBoard() = default;

    QString applicationSerial = QStringLiteral("ZuredaR-0042");
    QString bootloaderSerial = QStringLiteral("Motherboard-0042");
    Mode mode = Mode::Application;
    // The product ID it shows (0: the bus's).
    quint16 productId = 0;
    // The bootloader is reached over libusb too (pulse generator), not as a HID device.
    bool bootloaderOverUsb = false;
    // What the application takes as its restart message (the first bytes of a packet).
    QByteArray resetMessage = QByteArray::fromHex("705AC33CA596");
    // Application: answers the version query ("…lm" unless oldFirmware; nothing if silent).
    bool oldFirmware = false;
    bool silentApplication = false;
    quint8 appMajor = 2, appMinor = 17, appPatch = 8;
    // After the restart message: back as a HID bootloader after this delay, or never.
    int resetDelayMs = 20;
    bool neverReturns = false;
    // The board is unplugged after this many PROGRAM commands (0: never).
    int unplugAfterPrograms = 0;
    // The application relays 23 to 27 to these channel boards (light source).
    std::unique_ptr<FakeBootloader> relay;
    // The board's own bootloader.
    std::unique_ptr<FakeBootloader> bootloader;

    bool visible();
    bool isHid() const { return mode == Mode::Bootloader && !bootloaderOverUsb; }
    QString serial() const { return mode == Mode::Bootloader ? bootloaderSerial : applicationSerial; }

    // From the host (65-byte reports, byte 0 the report ID).
    bool write(const quint8 *report, int length);
    int read(quint8 *data, int maxLength);
    int resets() const { return mResets; }
    int links() const { return mLinks; }
    void linkOpened() { ++mLinks; }

private:
    void applicationPacket(const quint8 *packet);

    std::deque<quint8> mAppOut;
    QElapsedTimer mResetClock;
    bool mResetting = false;
    int mResets = 0;
    int mLinks = 0;
};

// The fake bus: lists the visible boards, opens them over a fake libusb communicator
// (a UsbCommunicator driven through sendToUsb/readFromUsb) or a fake HID link.
class FakeFirmwareBus : public FirmwareBus
{
public:
    QVector<FirmwareDevice> devices(quint16 vendorId, quint16 productId) override;
    std::unique_ptr<FirmwareLink> open(const FirmwareDevice &device, bool hid) override;

    std::vector<std::shared_ptr<FakeBoard>> boards;
    quint16 vendorId = 0x04D8;
    quint16 productId = 0xF57E;
};

// Writes firmware files for the tests.
namespace FirmwareFiles {
// An Intel HEX text of `image` placed at `base` (byte address), records of `recordSize` data
// bytes, extended linear address records at every 64 KiB; lines end in `eol`.
QByteArray hexText(const QByteArray &image, quint32 base, int recordSize, const QByteArray &eol = "\r\n",
                   bool finalNewline = true);
QByteArray record(quint8 type, quint16 offset, const QByteArray &data, const QByteArray &eol = "\r\n");
// Writes text to dir/name and returns the path.
QString write(const QString &dir, const QString &name, const QByteArray &text);
// A deterministic pseudo-random image.
QByteArray pattern(int length, quint32 seed = 1);
} // namespace FirmwareFiles
