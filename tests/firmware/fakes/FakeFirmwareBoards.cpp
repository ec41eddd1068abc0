/*
 * Simulates boards that take new firmware, wholly in memory, so that update code can be driven
 * without hardware. A bus lists the boards and opens links to them; a link passes 65-byte reports
 * to its board, which handles them as application or bootloader according to its mode. The
 * bootloader unpacks framed commands, keeps a flash image and queues framed replies that the link
 * reads back. Links share ownership of the board, so a reset or unplugging changes what an already
 * open link can do. Public switches on the board and bootloader provoke lost, corrupt or missing
 * answers. The last part writes Intel HEX text and repeatable test images.
 */
#include "tests/firmware/fakes/FakeFirmwareBoards.h"

#include "usb/UsbCommunicator.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

// Bitwise CRC-16 with polynomial 0x1021, start value 0, top bit first and no final inversion. The
// single byte 0x01 becomes 0x0100, reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
// Empty input gives 0.
quint16 referenceCrc16(const quint8 *data, size_t length)
{
    quint16 crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= quint16(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

namespace {
// program() writes nothing at or above 0x500000, so the four extra bytes keep their erased value
// and can still be read by crcOf().
constexpr quint32 FLASH_SIZE = 0x500000 + 4;
} // namespace

// ---- FakeBootloader ------------------------------------------------------------------------

FakeBootloader::FakeBootloader(Kind kind, bool hexImage, int codeBase)
    : mKind(kind), mHex(hexImage), mBase(codeBase), mSeen(8, 0)
{
    eraseAll();
    // eraseAll() is used here just to fill the flash. The flag is cleared again so that
    // silentAfterErase waits for an erase command.
    mErased = false;
}

// Takes the code relative to mBase, 1 to 5 for the known commands; a code outside the table counts
// as 0.
int FakeBootloader::commandsSeen(int code) const
{
    return code >= 0 && code < mSeen.size() ? mSeen.at(code) : 0;
}

void FakeBootloader::eraseAll()
{
    mFlash.assign(FLASH_SIZE, 0xFF);
    // An erased hex-type flash reads FF FF FF 00 in each group of four bytes, so a CRC over blank
    // areas depends on mHex.
    if (mHex)
        for (size_t i = 3; i < mFlash.size(); i += 4)
            mFlash[i] = 0x00;
    mSegmentBase = 0;
    mLinearBase = 0;
    mErased = true;
}

// Frames run from 0x01 to 0x04, with 0x10 marking the next byte as data. Parser state lives in
// members, so a frame may span several packets, and bytes outside a frame, such as packet padding,
// are skipped.
void FakeBootloader::receivePacket(const quint8 *packet, int length)
{
    for (int i = 0; i < length; ++i) {
        const quint8 byte = packet[i];
        if (!mInFrame) {
            if (byte == 0x01) {
                mInFrame = true;
                mEscape = false;
                mFrame.clear();
            }
            continue;
        }
        // Tested before the control bytes, so an escaped 0x01, 0x04 or 0x10 is stored as data and
        // does not start, end or escape anything.
        if (mEscape) {
            mFrame.append(char(byte));
            mEscape = false;
        } else if (byte == 0x10) {
            mEscape = true;
        } else if (byte == 0x01) {
            // A bare 0x01 inside a frame drops what was collected and starts again.
            mFrame.clear();
        } else if (byte == 0x04) {
            mInFrame = false;
            // The shortest frame is one command byte plus the CRC, sent low byte first. A frame
            // that is too short or has a wrong CRC gets no answer at all.
            if (mFrame.size() >= 3) {
                const quint16 crc = quint16(quint8(mFrame.at(mFrame.size() - 2)) | quint8(mFrame.at(mFrame.size() - 1)) << 8);
                const QByteArray payload = mFrame.left(mFrame.size() - 2);
                if (crc == referenceCrc16(reinterpret_cast<const quint8 *>(payload.constData()), size_t(payload.size())))
                    handleFrame(payload);
            }
        } else {
            mFrame.append(char(byte));
        }
    }
}

void FakeBootloader::handleFrame(const QByteArray &payload)
{
    const int code = quint8(payload.at(0)) - mBase;
    if (code < 1 || code > 5)
        return;
    // Counted and recorded before any switch can suppress the answer, so tests also see commands
    // that went unanswered.
    ++mSeen[code];
    mFrames.append(payload);
    if (silentAfterErase && mErased && code != 2)
        return;
    const auto data = reinterpret_cast<const quint8 *>(payload.constData());
    QByteArray answer;
    answer.append(char(mBase + code));
    switch (code) {
    case 1:
        if (answerVersionFF) {
            answer.append(char(0xFF)).append(char(0xFF));
        } else {
            answer.append(char(versionMajor)).append(char(versionMinor));
        }
        break;
    case 2: {
        const bool recent = versionMajor > 2 || (versionMajor == 2 && versionMinor >= 2);
        if (mKind == Kind::Channel && recent) {
            const int index = payload.size() > 1 ? data[1] : -1;
            mEraseIndexes.append(index);
            quint8 status = 0;
            // The failure switches are tried in order: always, then a limited number of times for
            // index 1, then the erase with a given number. That number counts from 1, because the
            // index has already been appended.
            if (eraseAlwaysFails)
                status = 1;
            else if (index == 1 && eraseFailuresOnce > 0) {
                --eraseFailuresOnce;
                status = 1;
            } else if (refuseEraseNumber > 0 && mEraseIndexes.size() == refuseEraseNumber)
                status = 1;
            // Only index 0, or a command without an index, wipes the flash. A higher index is
            // answered with its status and leaves the contents alone.
            if (status == 0 && index <= 0)
                eraseAll();
            answer.append(char(status));
        } else {
            mEraseIndexes.append(-1);
            if (eraseAlwaysFails) {
                if (mKind == Kind::Channel)
                    answer.append(char(1));
                else
                    return; // a motherboard that cannot erase does not answer
            } else {
                eraseAll();
                if (mKind == Kind::Channel)
                    answer.append(char(0));
            }
        }
        break;
    }
    case 3:
        ++mProgramCommands;
        // The answer follows whatever program() did with the records; a record it skipped shows up
        // only in a later CRC.
        program(data + 1, payload.size() - 1);
        break;
    case 4: {
        if (payload.size() < 11)
            return;
        quint32 start = 0, length = 0;
        std::memcpy(&start, data + 1, 4);
        std::memcpy(&length, data + 5, 4);
        quint16 crc = crcOf(start, length);
        // The flash itself stays as it is; only the reported CRC is changed, and XOR with a
        // nonzero value makes it differ every time.
        if (corruptFlash)
            crc ^= 0x5555;
        answer.append(char(crc & 0xFF)).append(char(crc >> 8));
        break;
    }
    case 5:
        // Set even when no answer follows, since FakeBoard::write() uses a jump without an answer
        // to switch to the application.
        mJumped = true;
        if (!answerJump)
            return;
        break;
    }
    // Compared with the full code, mBase included. The command has already taken effect here; only
    // its reply is lost.
    if (ignoreCode == mBase + code)
        return;
    reply(answer);
}

// Unlike commandsSeen(), this takes the code as sent, with mBase included.
QList<QByteArray> FakeBootloader::framesOf(int code) const
{
    QList<QByteArray> list;
    for (const QByteArray &frame : mFrames)
        if (!frame.isEmpty() && quint8(frame.at(0)) == code)
            list << frame;
    return list;
}

quint16 FakeBootloader::crcOf(quint32 start, quint32 length) const
{
    // For a hex-type flash the start counts two-byte units while the length stays in bytes: start
    // 0x100 reads from byte 0x200. The 64-bit sum cannot wrap, and a range past the end gives 0.
    const quint64 byteStart = mHex ? quint64(start) * 2 : start;
    if (byteStart + quint64(length) > mFlash.size())
        return 0;
    return referenceCrc16(mFlash.data() + byteStart, length);
}

// Walks binary Intel HEX records: length, two offset bytes, type, data, checksum. The address
// bases are members, so an address record in one command still applies to data in the next.
void FakeBootloader::program(const quint8 *records, int length)
{
    int i = 0;
    while (i + 5 <= length) {
        const int n = records[i];
        if (i + n + 5 > length)
            return;
        const quint8 *r = records + i;
        quint8 sum = 0;
        for (int k = 0; k < n + 5; ++k)
            sum = quint8(sum + r[k]);
        i += n + 5;
        // All bytes including the checksum must add up to 0 modulo 256, as in 00 00 00 01 FF. A
        // bad record is skipped and the next one still read, whereas a truncated one ends the
        // walk.
        if (sum != 0)
            continue;
        const quint32 value = n >= 2 ? quint32(r[4] << 8 | r[5]) : 0;
        switch (r[3]) {
        case 0: {
            // Each address record clears the other base, so at most one adds to the offset. A type
            // 4 value of 0x0001 followed by offset 0x0200 gives 0x10200.
            const quint64 address = mSegmentBase + mLinearBase + (quint32(r[1]) << 8 | r[2]);
            if (mHex && address >= 0x7FC000)
                break;
            if (address + n <= 0x500000)
                std::memcpy(mFlash.data() + address, r + 4, size_t(n));
            break;
        }
        case 2:
            mSegmentBase = value * 16;
            mLinearBase = 0;
            break;
        case 4:
            mLinearBase = quint64(value) << 16;
            mSegmentBase = 0;
            break;
        default:
            mSegmentBase = 0;
            mLinearBase = 0;
            break;
        }
    }
}

void FakeBootloader::reply(const QByteArray &payload)
{
    // Dropped replies count too: with dropEveryNthReply at 3, replies 3, 6 and 9 vanish.
    ++mReplies;
    if (dropEveryNthReply > 0 && mReplies % dropEveryNthReply == 0)
        return;
    quint16 crc = referenceCrc16(reinterpret_cast<const quint8 *>(payload.constData()), size_t(payload.size()));
    if (corruptCrcEveryNthReply > 0 && mReplies % corruptCrcEveryNthReply == 0)
        crc ^= 0x0101;
    QByteArray body = payload;
    // The CRC covers the unescaped payload, and its own bytes are escaped as well. Payload 01 has
    // CRC 0x1021 and goes out as 01 10 01 21 10 10 04.
    body.append(char(crc & 0xFF)).append(char(crc >> 8));
    mOut.push_back(0x01);
    for (char c : body) {
        const quint8 b = quint8(c);
        if (b == 0x01 || b == 0x04 || b == 0x10)
            mOut.push_back(0x10);
        mOut.push_back(b);
    }
    mOut.push_back(0x04);
}

int FakeBootloader::takeReply(quint8 *out, int maxLength)
{
    int n = 0;
    while (n < maxLength && !mOut.empty()) {
        out[n++] = mOut.front();
        mOut.pop_front();
    }
    return n;
}

// ---- FakeBoard -----------------------------------------------------------------------------

bool FakeBoard::visible()
{
    // No timer brings the board back: the change from Gone to Bootloader happens when the bus next
    // asks, once resetDelayMs has passed.
    if (mResetting && !neverReturns && mResetClock.elapsed() >= resetDelayMs) {
        mResetting = false;
        mode = Mode::Bootloader;
    }
    return mode != Mode::Gone;
}

void FakeBoard::applicationPacket(const quint8 *packet)
{
    // Must come first, or a continuation packet that happens to begin with 0x15 or the reset
    // message would be taken as a command to this board.
    if (relay && relay->inFrame()) {
        relay->receivePacket(packet, 64); // the rest of a long relayed command
        return;
    }
    if (packet[0] == 0x15) {
        if (silentApplication || oldFirmware)
            return;
        const quint8 answer[8] = {0x15, 0x00, 0x00, appMajor, appMinor, appPatch, 'l', 'm'};
        mAppOut.insert(mAppOut.end(), answer, answer + 8);
        return;
    }
    // Only the start of the packet has to match; padding after the message is ignored. An empty
    // message turns the reset off.
    if (!resetMessage.isEmpty() && std::memcmp(packet, resetMessage.constData(), size_t(resetMessage.size())) == 0) {
        ++mResets;
        mode = Mode::Gone;
        mResetting = true;
        mResetClock.start();
        return;
    }
    if (relay)
        relay->receivePacket(packet, 64);
}

bool FakeBoard::write(const quint8 *report, int length)
{
    // A report is one leading byte, skipped here, plus a 64-byte packet. Any other length fails,
    // as does a board that is gone.
    if (length != 65 || mode == Mode::Gone)
        return false;
    const quint8 *packet = report + 1;
    if (mode == Mode::Application) {
        applicationPacket(packet);
        return true;
    }
    if (bootloader) {
        bootloader->receivePacket(packet, 64);
        if (unplugAfterPrograms > 0 && bootloader->programCommands() >= unplugAfterPrograms) {
            mode = Mode::Gone;
            // Keeps visible() from bringing the board back, even if a reset was under way.
            neverReturns = true;
        } else if (bootloader->jumped() && !bootloader->answerJump) {
            mode = Mode::Application; // the new firmware starts; the HID device goes away
        }
    }
    return true;
}

int FakeBoard::read(quint8 *data, int maxLength)
{
    if (mode == Mode::Application) {
        int n = 0;
        while (n < maxLength && !mAppOut.empty()) {
            data[n++] = mAppOut.front();
            mAppOut.pop_front();
        }
        // The board's own answers go first, and relayed bytes are fetched only when there were
        // none, so one read never mixes the two. 0 means nothing is waiting, -1 that the board
        // cannot be read.
        if (n == 0 && relay)
            n = relay->takeReply(data, maxLength);
        return n;
    }
    if (mode == Mode::Bootloader && bootloader)
        return bootloader->takeReply(data, maxLength);
    return -1;
}

// ---- links ---------------------------------------------------------------------------------

namespace {

// The board's application behind the libusb seam: a UsbCommunicator driven synchronously.
class FakeBoardUsbCommunicator : public UsbCommunicator
{
public:
    explicit FakeBoardUsbCommunicator(std::shared_ptr<FakeBoard> board) : mBoard(std::move(board))
    {
        mOpenedMode = int(mBoard->mode);
        setConnectedFlag(true);
    }
    QString GetDeviceSerialNumberString() override
    {
        if (reachable())
            return mBoard->serial();
        return QStringLiteral("empty");
    }
    void transmit(QVector<quint8>) override {}
    void closeDevice() override { setConnectedFlag(false); }
    void connectDevice() override {}
    bool sendToUsb(uchar *buf, uint length) override
    {
        // A failed send also clears the connected flag, while a failed read only returns -1.
        if (!reachable() || !mBoard->write(buf, int(length))) {
            closeDevice();
            return false;
        }
        return true;
    }
    short readFromUsb(uchar *readBuffer, int length, int, ushort) override
    {
        if (!reachable())
            return -1;
        return short(mBoard->read(readBuffer, length));
    }

private:
    // The mode this link was opened in: a board that restarts is another USB device.
    bool reachable()
    {
        return int(mBoard->mode) == mOpenedMode
               && (mBoard->mode == FakeBoard::Mode::Application
                   || (mBoard->mode == FakeBoard::Mode::Bootloader && mBoard->bootloaderOverUsb));
    }
    int mOpenedMode = -1;

    std::shared_ptr<FakeBoard> mBoard;
};

// Works only while the board is in bootloader mode; once it leaves, writes report Lost and reads
// return -1.
class FakeHidLink : public FirmwareLink
{
public:
    explicit FakeHidLink(std::shared_ptr<FakeBoard> board) : mBoard(std::move(board)) {}
    WriteResult write(const quint8 *report, int length) override
    {
        if (mBoard->mode != FakeBoard::Mode::Bootloader)
            return WriteResult::Lost;
        return mBoard->write(report, length) ? WriteResult::Sent : WriteResult::Lost;
    }
    int read(quint8 *data, int maxLength) override
    {
        if (mBoard->mode != FakeBoard::Mode::Bootloader)
            return -1;
        return mBoard->read(data, maxLength);
    }
    QString serialNumber() override { return mBoard->bootloaderSerial.left(20); }

private:
    std::shared_ptr<FakeBoard> mBoard;
};

} // namespace

QVector<FirmwareDevice> FakeFirmwareBus::devices(quint16 vendor, quint16 product)
{
    QVector<FirmwareDevice> list;
    quint8 address = 1;
    for (const auto &board : boards) {
        // Counted before the filters, so a board keeps its address while others come and go. The
        // first board has address 2, which open() turns back into index 0.
        ++address;
        if (!board->visible())
            continue;
        // A board's own productId, when not zero, takes precedence over the one set for the bus.
        if ((board->productId ? board->productId : productId) != product || vendor != vendorId)
            continue;
        FirmwareDevice device;
        device.identity.vendorId = vendor;
        device.identity.productId = product;
        device.identity.busNumber = 1;
        device.identity.portNumber = address;
        device.identity.deviceAddress = address;
        device.identity.isHid = board->isHid();
        device.identity.serialNumber = board->serial();
        device.hidPath = QByteArray::number(address);
        list.append(device);
    }
    return list;
}

std::unique_ptr<FirmwareLink> FakeFirmwareBus::open(const FirmwareDevice &device, bool hid)
{
    const int index = device.identity.deviceAddress - 2;
    if (index < 0 || index >= int(boards.size()))
        return nullptr;
    const std::shared_ptr<FakeBoard> &board = boards.at(size_t(index));
    // visible() is called first because it may switch a returning board to bootloader mode, which
    // the isHid() check then has to see.
    if (!board->visible() || board->isHid() != hid)
        return nullptr;
    board->linkOpened();
    if (hid)
        return std::make_unique<FakeHidLink>(board);
    return std::make_unique<UsbCommunicatorLink>(
        QSharedPointer<UsbCommunicator>(new FakeBoardUsbCommunicator(board)));
}

// ---- files ---------------------------------------------------------------------------------

QByteArray FirmwareFiles::record(quint8 type, quint16 offset, const QByteArray &data, const QByteArray &eol)
{
    QByteArray bytes;
    bytes.append(char(data.size())).append(char(offset >> 8)).append(char(offset & 0xFF)).append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes)
        sum = quint8(sum + quint8(c));
    // The checksum makes the whole record add up to 0 modulo 256. The end record 00 00 00 01 sums
    // to 1 and gets FF, giving ":00000001FF".
    bytes.append(char(quint8(0x100 - sum)));
    return ":" + bytes.toHex().toUpper() + eol;
}

QByteArray FirmwareFiles::hexText(const QByteArray &image, quint32 base, int recordSize, const QByteArray &eol,
                                  bool finalNewline)
{
    QByteArray text;
    // No real upper half equals -1, so a non-empty image starts with an address record even at
    // base 0.
    int upper = -1;
    for (int i = 0; i < image.size(); i += recordSize) {
        const quint32 address = base + quint32(i);
        if (int(address >> 16) != upper) {
            upper = int(address >> 16);
            QByteArray value;
            value.append(char(upper >> 8)).append(char(upper & 0xFF));
            text += record(0x04, 0, value, eol);
        }
        const int n = std::min(recordSize, int(image.size()) - i);
        const int room = int(0x10000 - (address & 0xFFFF));
        text += record(0x00, quint16(address & 0xFFFF), image.mid(i, std::min(n, room)), eol);
        if (room < n) {
            // A record never crosses a 64 KiB boundary in these files.
            i -= recordSize - room;
        }
    }
    text += record(0x01, 0, QByteArray(), finalNewline ? eol : QByteArray());
    return text;
}

QString FirmwareFiles::write(const QString &dir, const QString &name, const QByteArray &text)
{
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    // Replaces an existing file. Without text mode the line endings chosen by the caller reach the
    // disk unchanged.
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// The same seed gives the same bytes on each run, and a longer pattern begins with the shorter
// one. Overflow of the unsigned arithmetic is intended, and the top byte is used because the low
// bits of such a generator repeat quickly.
QByteArray FirmwareFiles::pattern(int length, quint32 seed)
{
    QByteArray bytes(length, '\0');
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}
