/*
 * Turns the raw bytes of a packet into one series of points per analog channel, followed by one
 * per digital line. The channel count, fixed at construction, decides how the sample words are
 * shared out and so how many samples each series gets. decodeFrame does not read the time from the
 * packet: the caller passes it in, and readPacketTimestamp can extract it. Scale and channel modes
 * are read again on each decodeFrame call, so a change applies from the next packet.
 */
#include "usb/AcquisitionUSBFrameDecoder.h"

#include <QDebug>
#include "common/LogCategories.h"

namespace {

constexpr int timestampOffset = 2;
constexpr int sampleWordsOffset = 8;
constexpr int rangeFlagsOffset = 40;
constexpr int offsetSignsOffset = 42;
constexpr int digitalBytesOffset = 44;

inline quint16 readWord(const quint8 *bytes)
{
    return quint16((quint16(bytes[0]) << 8) | bytes[1]);
}

} // namespace

AcquisitionUSBFrameDecoder::AcquisitionUSBFrameDecoder(int channelCount, QObject *parent)
    : QObject(parent)
    , mChannelCount(channelCount)
{
    if (mChannelCount < 1) {
        // No channel would leave no sample to decode and no samples-per-packet to divide by.
        qCDebug(lcUsb) << Q_FUNC_INFO << "channel count" << channelCount << "raised to 1";
        mChannelCount = 1;
    }
    // Every channel starts in mode 1, while getChannelMode answers 0 for a channel that does not
    // exist.
    mChannelModes.fill(1, mChannelCount);
}

void AcquisitionUSBFrameDecoder::setScale(double scale)
{
    mScale = scale;
}

double AcquisitionUSBFrameDecoder::getScale() const
{
    return mScale;
}

void AcquisitionUSBFrameDecoder::setChannelMode(int mode, int channel)
{
    if (channel < 0 || channel >= mChannelModes.size())
        return;
    mChannelModes[channel] = mode;
}

int AcquisitionUSBFrameDecoder::getChannelMode(int channel) const
{
    return mChannelModes.value(channel, 0);
}

int AcquisitionUSBFrameDecoder::getChannelCount() const
{
    return mChannelCount;
}

quint64 AcquisitionUSBFrameDecoder::readPacketTimestamp(const QVector<quint8> &packet)
{
    // Five timestamp bytes from offset 2 need at least 7 bytes. For example, 00 00 0F 42 40 gives
    // 1000000, one second.
    if (packet.size() < timestampOffset + 5)
        return 0;
    quint64 timestamp = 0;
    for (int i = 0; i < 5; ++i)
        timestamp = (timestamp << 8) | packet.at(timestampOffset + i);
    return timestamp;
}

bool AcquisitionUSBFrameDecoder::isValidPacket(QVector<quint8> packet, int streamId)
{
    Q_UNUSED(packet)
    Q_UNUSED(streamId)
    return true;
}

QVector<QVector<QPointF>> AcquisitionUSBFrameDecoder::decodeFrame(const quint8 *packet, int packetIndex,
                                                                 quint64 timestamp, double samplePeriod)
{
    Q_UNUSED(packetIndex)
    const int n = mChannelCount;
    const int s = getSamplesPerPacket();

    QVector<QVector<QPointF>> result(n + DIGITAL_LINE_COUNT);
    QPointF *out[64];
    const int seriesCount = qMin(result.size(), 64);
    // The pointers are taken after each resize and stay valid because no series is resized again.
    for (int i = 0; i < seriesCount; ++i) {
        result[i].resize(s);
        out[i] = result[i].data();
    }

    quint16 flags = readWord(packet + rangeFlagsOffset);
    quint16 signs = readWord(packet + offsetSignsOffset);
    quint8 digital[DIGITAL_LINE_COUNT];
    for (int j = 0; j < DIGITAL_LINE_COUNT; ++j)
        digital[j] = packet[digitalBytesOffset + j];
    // With two channels the eight samples use all eight bits of a digital byte; otherwise the
    // samples start at bit 4.
    const int digitalShift = n == 2 ? 0 : 4;
    const double packetTime = double(timestamp) / 1000000.0;
    const double scale = mScale;
    const int *modes = mChannelModes.constData();

    for (int m = 0; m < s; ++m) {
        const double t = m * samplePeriod + packetTime;
        for (int c = 0; c < n; ++c) {
            const int k = m * n + c;
            // With the default scale, word 32767 gives 0 V in mode 1. In mode 2 it becomes 10, and
            // a set range flag with its sign bit set brings that back to 0.
            double v = readWord(packet + sampleWordsOffset + 2 * k) * scale - 5.0;
            if (modes[c] == 2)
                v = (v + 5.0) * 2;
            if (flags & 1)
                v = (signs & 1) ? v - 10.0 : v + 10.0;
            // Both masks move on one bit per sample word, lowest bit first, so this must happen
            // for every channel, flagged or not.
            flags >>= 1;
            signs >>= 1;
            out[c][m] = QPointF(t, v);
        }
        for (int j = 0; j < DIGITAL_LINE_COUNT; ++j) {
            out[n + j][m] = QPointF(t, ((digital[j] >> digitalShift) & 1) ? 1.0 : 0.0);
            digital[j] >>= 1;
        }
    }
    return result;
}

int AcquisitionUSBFrameDecoder::getSamplesPerPacket()
{
    // Sixteen words shared among the channels: 2 channels give 8 samples, 4 give 4. The division
    // rounds down, so 3 channels give 5 and leave one word unread.
    return 32 / (2 * mChannelCount);
}
