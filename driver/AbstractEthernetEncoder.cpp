/*
 * Builds the two frame types that both generations share and keeps the peripheral tables for
 * register access. Each encoding starts from a zeroed buffer, fills in everything but the checksum
 * and passes the frame through sealed as its last step.
 */
#include "driver/AbstractEthernetEncoder.h"

namespace {
constexpr quint8 frameStart = 0x23;
constexpr quint8 frameEnd = 0x0D;
// 251 + 4 = 255, the largest value the length byte can hold.
constexpr int maxPayload = 251;
} // namespace

AbstractEthernetEncoder::AbstractEthernetEncoder(QObject* parent)
    : QObject(parent)
    , mTools(new FrameTools)
{
    // Peripheral 0 and 1: the two image sensors; 2 and 4: identification memories;
    // 3: the focus-lens driver chip (no bus entry, so bus 0).
    mDeviceAddress = {{0, 0xB0}, {1, 0xB0}, {2, 0xA0}, {3, 0xEE}, {4, 0xA8}};
    mAddressWidth = {{0, 0}, {1, 0}, {2, 2}, {3, 1}, {4, 2}};
    mBusNumber = {{0, 0}, {1, 1}, {2, 2}, {4, 2}};
}

AbstractEthernetEncoder::~AbstractEthernetEncoder() = default;

QByteArray AbstractEthernetEncoder::sealed(QByteArray frame) const
{
    // The checksum is computed while its own place still holds zero, and the whole frame is handed
    // over, so the other bytes must be final by now.
    frame[frame.size() - 2] = static_cast<char>(mTools->computeCrc8(frame));
    return frame;
}

QByteArray AbstractEthernetEncoder::encodeCommand(int command, quint8 value) const
{
    return encodeCommand(command, &value, 1);
}

QByteArray AbstractEthernetEncoder::encodeCommand(int command, const quint8* payload, quint8 length) const
{
    // The length byte holds N + 4; no caller comes near the limit, but never let it wrap.
    const int n = qMin<int>(length, maxPayload);
    // Nine bytes surround the payload: start, type, length, four of command, checksum and end. One
    // payload byte therefore gives a frame of 10 bytes with 5 in the length byte.
    QByteArray frame(n + 9, '\0');
    auto* bytes = reinterpret_cast<quint8*>(frame.data());
    bytes[0] = frameStart;
    bytes[1] = 0x07;
    bytes[2] = static_cast<quint8>(n + 4);
    FrameTools::writeBigEndian(static_cast<quint32>(command), bytes + 3, 4);
    for (int i = 0; i < n; ++i)
        bytes[7 + i] = payload[i];
    bytes[8 + n] = frameEnd;
    return sealed(frame);
}

QByteArray AbstractEthernetEncoder::encodeConnectionRequest(int value) const
{
    QByteArray frame(9, '\0');
    auto* bytes = reinterpret_cast<quint8*>(frame.data());
    bytes[0] = frameStart;
    bytes[1] = 0x08;
    bytes[2] = 0x10;
    FrameTools::writeBigEndian(static_cast<quint32>(value), bytes + 3, 4);
    bytes[8] = frameEnd;
    return sealed(frame);
}
