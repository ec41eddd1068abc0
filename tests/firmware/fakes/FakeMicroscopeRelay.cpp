/*
 * Plays the microscope's CAN relay and its channel boards in memory. Starting creates the
 * controller and the boards; a command is logged, decoded by its first byte and, for the flash
 * codes, run on the board named in byte 1. Replies are padded to 12 bytes and leave through the
 * controller's signal on a later turn of the event loop. Stopping deletes the controller but keeps
 * the boards, their flash and the log.
 */
#include "tests/firmware/fakes/FakeMicroscopeRelay.h"

#include <QTimer>

FakeMicroscopeRelay::FakeMicroscopeRelay() = default;

FakeMicroscopeRelay::~FakeMicroscopeRelay()
{
    delete mController;
}

void FakeMicroscopeRelay::ensureBoards()
{
    // Read as a signed byte, so 0x80 becomes -128 and gives no boards. Boards are only ever added,
    // so a restart keeps the flash already written.
    const int count = qMax(0, int(qint8(quint8(boardCount))));
    while (int(mBoards.size()) < count) {
        mBoards.push_back(std::make_unique<FakeBootloader>(FakeBootloader::Kind::Channel, true));
        mExpectFirst.push_back(true);
    }
}

void FakeMicroscopeRelay::startDriver(int)
{
    ++mStarts;
    if (mStarted)
        return;
    mStarted = true;
    mClock.start();
    mController = new FakeCanController;
    ensureBoards();
}

bool FakeMicroscopeRelay::isDriverConnected()
{
    return mStarted && connectAfterMs >= 0 && mClock.elapsed() >= connectAfterMs;
}

IMicroscopeDriverController *FakeMicroscopeRelay::getControllerPtr()
{
    return mStarted ? mController : nullptr;
}

std::string FakeMicroscopeRelay::getFirmwareVersion()
{
    return firmwareVersion;
}

void FakeMicroscopeRelay::killDriver()
{
    ++mKills;
    if (!mStarted)
        return;
    mStarted = false;
    // As the library does: the controller goes at once.
    delete mController;
    mController = nullptr;
}

QList<QByteArray> FakeMicroscopeRelay::sentWithCode(int code) const
{
    QList<QByteArray> list;
    for (const Sent &sent : mSent)
        if (!sent.configuration && !sent.bytes.isEmpty() && quint8(sent.bytes.at(0)) == code)
            list << sent.bytes;
    return list;
}

int FakeMicroscopeRelay::sentWhileStopped() const
{
    int n = 0;
    for (const Sent &sent : mSent)
        n += sent.whileStopped ? 1 : 0;
    return n;
}

void FakeMicroscopeRelay::deliver(const QByteArray &datagram)
{
    // The guarded pointer turns null if killDriver deletes the controller before the timer fires;
    // the datagram is then dropped.
    QPointer<FakeCanController> controller(mController);
    QTimer::singleShot(0, [controller, datagram]() {
        if (controller)
            emit controller->canMessageReceived(datagram);
    });
}

void FakeMicroscopeRelay::reply(QByteArray bytes)
{
    if (statusChatter)
        deliver(QByteArray::fromHex("120000000000000000000000"));
    bytes.append(QByteArray(12 - qMin(12, bytes.size()), '\0'));
    deliver(bytes);
}

void FakeMicroscopeRelay::sendCanConfigViaEthernet(QByteArray message)
{
    // Logged before the check for a running driver, so that sentWhileStopped can count messages
    // that came too early or too late.
    mSent.append({true, message, !mStarted});
    if (!mStarted || message.size() < 2)
        return;
    if (quint8(message.at(0)) == 0x1F)
        boardsInBootloader = quint8(message.at(1)) == 0x00;
}

void FakeMicroscopeRelay::sendCanCmdViaEthernet(QByteArray message)
{
    mSent.append({false, message, !mStarted});
    if (!mStarted || message.size() < 3)
        return;
    const auto *m = reinterpret_cast<const quint8 *>(message.constData());
    const int code = m[0];
    const int c = m[1];
    const bool boardExists = c < int(mBoards.size());
    switch (code) {
    case 21:
        if (answerCount)
            reply(QByteArray().append(char(21)).append(char(boardCount)));
        break;
    case 73:
        // Code 73 is answered only outside the bootloader and code 23 only inside it, so silence
        // also tells the host the mode.
        if (answerFirmware && !boardsInBootloader)
            reply(QByteArray().append(char(73)).append(char(0)).append(char(appMajor)).append(char(appMinor)).append(char(appPatch)));
        break;
    case 23:
        if (answerBootloader && boardsInBootloader)
            reply(QByteArray().append(char(bootloaderReplyCode)).append(char(0)).append(char(bootMajor)).append(char(bootMinor)));
        break;
    case 24:
        if (!boardExists)
            break;
        mBoards[size_t(c)]->eraseAll();
        // The flash is erased even when the confirmation is withheld: with erasingBoards at 1,
        // board 0 replies and board 1 stays silent.
        if (erasingBoards < 0 || c < erasingBoards)
            reply(QByteArray().append(char(24)).append(char(c)));
        break;
    case 25: {
        if (!boardExists)
            break;
        // [25, c, (25)] then the packet [25, 0, (25)], then up to two records; 0x40 fills.
        const bool first = m[2] == 25 && m[3] == 25;
        // A new board, or one that got code 29 or 30, expects the marker once and then no more.
        // Byte 3 tells the forms apart: 25 with the marker, 0 without.
        if (first != mExpectFirst[size_t(c)])
            ++mMarkerErrors;
        mExpectFirst[size_t(c)] = false;
        int at = first ? 6 : 4;
        while (at < message.size() && m[at] != 0x40) {
            // A record with 16 data bytes takes 21 in all; one running past the message end is not
            // programmed.
            const int size = m[at] + 5;
            if (at + size > message.size())
                break;
            mBoards[size_t(c)]->program(m + at, size);
            at += size;
        }
        break;
    }
    case 26: {
        if (!boardExists || message.size() < 12)
            break;
        quint32 start = 0, length = 0;
        std::memcpy(&start, m + 2, 4);
        std::memcpy(&length, m + 6, 4);
        quint16 crc = mBoards[size_t(c)]->crcOf(start, length);
        if (corruptCrc && c == 0)
            crc ^= 0x1234;
        // The CRC goes low byte first and without a board index: 0x31C3 leaves as 26, C3, 31.
        if (crcBoards < 0 || c < crcBoards)
            reply(QByteArray().append(char(26)).append(char(crc & 0xFF)).append(char(crc >> 8)));
        break;
    }
    case 29:
    case 30:
        if (boardExists)
            mExpectFirst[size_t(c)] = true;
        break;
    default:
        break;
    }
}
