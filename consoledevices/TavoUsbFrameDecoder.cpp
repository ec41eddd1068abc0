/*
 * Checks and decodes the packets of one antenna. A caller first passes the raw bytes through
 * isValidPacket, then gives them to decodePacket, directly or through decodeFrame, which returns a
 * new set of series. Decoding reads fixed offsets with no length check, so that order matters.
 * Each decoded packet also advances the battery state, the only data kept from one packet to the
 * next.
 */
#include "consoledevices/TavoUsbFrameDecoder.h"

#include <QDebug>

#include <cmath>
#include "common/LogCategories.h"
#include "usb/BoxCodes.h"

TavoUsbFrameDecoder::TavoUsbFrameDecoder(int channelCount, QObject* parent)
    : AcquisitionUSBFrameDecoder(channelCount, parent)
{
}

bool TavoUsbFrameDecoder::isValidPacket(QVector<quint8> packet, int streamId)
{
    if (packet.isEmpty())
        return false;
    if (packet.size() < PACKET_SIZE)
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "refused: a packet of" << packet.size() << "bytes, not" << PACKET_SIZE;
        return false;
    }
    // The size test above must come first, since at(CHECK_BYTE) reads index 36.
    return packet.at(0) == nsBoxCodes::console::kDataPacket && packet.at(1) == streamId && packet.at(CHECK_BYTE) <= 2;
}

QVector<QVector<QPointF>> TavoUsbFrameDecoder::decodeFrame(const quint8* packet, int, quint64 timestamp,
                                                           double samplePeriod)
{
    QVector<QVector<QPointF>> series;
    decodePacket(packet, double(timestamp), samplePeriod, series);
    return series;
}

void TavoUsbFrameDecoder::decodePacket(const quint8* packet, double startUs, double samplePeriod,
                                       QVector<QVector<QPointF>>& series)
{
    // Clearing lets a caller reuse one container without keeping old points; a null packet leaves
    // five empty series.
    series.resize(SERIES_COUNT);
    for (auto& s : series)
    {
        s.clear();
        s.reserve(SAMPLES_PER_PACKET);
    }
    if (!packet)
        return;

    const double start = startUs / 1000000.0;
    bool ledOff = true;
    for (int i = 0; i < SAMPLES_PER_PACKET; ++i)
    {
        // startUs is in microseconds but samplePeriod in seconds, hence the division above.
        const double x = i * samplePeriod + start;
        for (int j = 0; j < ELECTRODE_COUNT; ++j)
        {
            const int at = SAMPLES_OFFSET + 8 * i + 2 * j;
            // The bytes join as unsigned before the sign is applied: 0xFF 0x38 gives -200, so
            // -0.039 mV.
            const qint16 count = qint16(quint16((quint16(packet[at]) << 8) | packet[at + 1]));
            series[j + 1].append(QPointF(x, count * MILLIVOLTS_PER_COUNT));
        }
        const quint8 led = packet[LED_OFFSET + i];
        series[0].append(QPointF(x, led));
        ledOff = ledOff && led == 0;
    }
    // Called after the loop because ledOff must cover all three samples.
    updateBatteryLevel(packet[BATTERY_BYTE], ledOff);
}

quint8 TavoUsbFrameDecoder::batteryLevelFromRaw(quint8 raw)
{
    // Raw 209 gives about 4.098 V and uses the curve; 210 gives about 4.118 V and returns 100.
    const double v = raw / 255.0 * 2.5 * 2.0;
    if (v > 4.1)
        return 100;
    if (v < 3.27)
        return 0;
    // Discharge curve of the headstage's cell, fitted between 3.27 V and 4.1 V.
    const double level = 1760897.55059 * std::pow(v, 6) - 68594.9659 * std::pow(v, 7)
        - 19347542.41672 * std::pow(v, 5) + 117941860.39887 * std::pow(v, 4) - 430805953.5449 * std::pow(v, 3)
        + 942899625.53374 * v * v - 1144972758.36244 * v + 595068872.03129;
    // Within the fitted range the curve stays inside 0-99; a percentage is held to 0-100 all the
    // same rather than wrapped.
    return quint8(qBound(0.0, std::trunc(level), 100.0));
}

void TavoUsbFrameDecoder::updateBatteryLevel(quint8 raw, bool ledOff)
{
    // The cell voltage sags while the LED draws current, so only LED-off packets are read.
    if (mPacketCounter > BATTERY_PACKET_SPACING && ledOff)
    {
        mPacketCounter = 0;
        mBatteryLevel = batteryLevelFromRaw(raw);
        emit sendBatteryLevelToView(mBatteryLevel);
    }
    ++mPacketCounter;
}
