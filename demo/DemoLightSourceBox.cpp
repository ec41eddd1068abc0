/*
 * Plays a light-source driver in software on top of the demo box thread. A menu option's name is
 * turned into a list of heads, and the box describes those heads on request. Commands arrive in
 * answerCommand, which replies at once or starts and stops the one scope stream shared by the
 * scope inputs. While that stream runs, emitDue works out how many blocks of samples the elapsed
 * time calls for and sends them as modulation packets, as far as the room left allows.
 */
#include "demo/DemoLightSourceBox.h"

#include "usb/BoxCodes.h"

#include <cstring>

using namespace nsBoxCodes::lightsource;

namespace {
// Scope inputs sample at this rate; one block is what four packets of 62 bytes fill.
constexpr double kScopeRate = 9972.0;
// 4 packets × 62 samples = 248, so the two loops in emitDue and fillScopePacket must change with
// it.
constexpr int kScopeBlockSamples = 248;
} // namespace

// The name is matched by substring in lower case, LED first, so a name holding both "led" and
// "laser" gives LED heads only.
QVector<DemoChannel> DemoLightSourceBox::headsOfOption(const QString &optionName)
{
    // Light heads: type code, wavelength (nm), power (mW), current limit (mA); an LED head of
    // 1000 mA full scale.
    const QString option = optionName.toLower();
    // Needs at least as many entries as the largest count tried below (8), since it is indexed by
    // head number.
    static const quint16 ledWavelengths[] = {470, 405, 560, 630, 530, 590, 455, 660};
    int count = 0;
    if (option.contains(QLatin1String("led"))) {
        for (int n : {8, 4, 2, 1}) {
            if (option.contains(QStringLiteral("x%1").arg(n))) {
                count = n;
                break;
            }
        }
        // A plain "LED" without a multiplier still gets one head, at 470 nm; "LED (x4)" gets 470,
        // 405, 560 and 630 nm.
        count = qMax(count, 1);
        QVector<DemoChannel> heads;
        for (int i = 0; i < count; ++i)
            heads.append({kLedHead, 1, ledWavelengths[i], 30, 1000});
        return heads;
    }
    if (option.contains(QLatin1String("laser")))
        return {{kLaserHead, 1, 473, 100, 300}};
    if (option.contains(QLatin1String("yag")))
        return {{kYagHead, 1, 550, 50, 1200}};
    // The driver as most labs have it: an LED and a laser.
    return {{kLedHead, 1, 470, 30, 1000}, {kLaserHead, 1, 473, 100, 300}};
}

DemoLightSourceBox::DemoLightSourceBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels)
    : DemoBoxThread(port, std::move(channels))
{
}

DemoLightSourceBox::~DemoLightSourceBox()
{
    // Its thread ends before what it answers with goes.
    switchOff();
}

QVector<quint8> DemoLightSourceBox::channelReply(int index, const DemoChannel &c) const
{
    // Two-byte values go low byte first: a 1000 mA limit (0x03E8) is sent as E8 03.
    return {nsBoxCodes::handshake::kChannelId, quint8(index), c.type, quint8(channels().size()), quint8(c.wavelength),
            quint8(c.wavelength >> 8), quint8(c.maxPower), quint8(c.maxPower >> 8), quint8(c.maxCurrent),
            quint8(c.maxCurrent >> 8)};
}

void DemoLightSourceBox::answerCommand(const QVector<quint8> &msg)
{
    const quint8 code = msg.at(0);
    const quint8 channel = msg.at(1);
    switch (code) {
    case kInterlock:
        reply({kInterlock, 0, 0}); // closed
        break;
    case kTemperature:
        // A channel out of range or a head of another type gets no reply.
        if (channel < channels().size() && channels().at(channel).type == kYagHead) {
            const float celsius = 25.0f;
            quint32 bits = 0;
            // The float's bit pattern is copied, then sent low byte first: 25.0 is 0x41C80000,
            // sent as 00 00 C8 41.
            std::memcpy(&bits, &celsius, sizeof(bits));
            reply({kTemperature, channel, quint8(bits), quint8(bits >> 8), quint8(bits >> 16), quint8(bits >> 24), 0,
                   0, 0});
        }
        break;
    case kScopeStart:
        // The map serves as a set: starting the same input twice leaves one entry, so one stop is
        // enough to remove it.
        mScopes.insert(channel, true);
        startStream(STREAM_SCOPE, kScopeRate, 1);
        break;
    case kScopeStop:
        mScopes.remove(channel);
        if (mScopes.isEmpty())
            stopStream(STREAM_SCOPE);
        break;
    default:
        break;
    }
}

void DemoLightSourceBox::switchedOff()
{
    // An entry left behind would keep the map from emptying, and a later stop of the last running
    // input would not end the stream.
    mScopes.clear();
}

void DemoLightSourceBox::emitDue(quint8 streamId, Stream &stream, double elapsed, qint64 due, qint64 &room)
{
    Q_UNUSED(streamId)
    Q_UNUSED(due)
    // Scope samples go the way a box's modulation packets go: 62 bytes a packet.
    const qint64 block = 4 * DemoBoxCommunicator::MESSAGE_BYTES;
    // Here packetsSent counts blocks of four packets, not packets: after 1 s, 9972 / 248 gives 40
    // whole blocks due.
    const qint64 dueBlocks = qint64(elapsed * stream.rate / kScopeBlockSamples);
    // A block goes out whole or not at all. When room runs short, packetsSent stays behind and the
    // missing blocks are sent on a later call.
    for (; stream.packetsSent < dueBlocks && room >= block; ++stream.packetsSent) {
        for (int p = 0; p < 4; ++p) {
            DemoOutgoing out;
            out.kind = DemoOutgoing::ScopePacket;
            out.bytes = QVector<quint8>(UsbCommunicator::USB_BUFFER_SIZE, 0);
            out.bytes[0] = UsbCommunicator::GET_MODULATION_DATA;
            fillScopePacket(stream.packetsSent * 4 + p, out.bytes.data());
            send(std::move(out), DemoBoxCommunicator::MESSAGE_BYTES);
        }
        room -= block;
    }
}

void DemoLightSourceBox::fillScopePacket(qint64 block, quint8 *packet)
{
    for (int i = 2; i < UsbCommunicator::USB_BUFFER_SIZE; ++i) {
        // Despite its name, block is the packet's running index. Samples start at byte 2, and the
        // step of 62 per packet makes the signal's time run on from one packet to the next without
        // a gap.
        const double t = (double(block) * 62 + i) / kScopeRate;
        packet[i] = quint8(mSignals.photodetector(t));
    }
}
