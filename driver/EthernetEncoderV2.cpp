/*
 * Encodes register access as one frame that carries bus, device, register and data together, so
 * the returned lists hold a single entry and no select command goes ahead.
 */
#include "driver/EthernetEncoderV2.h"

namespace {
constexpr int maxData = 249; // the length byte holds N + 2
}

EthernetEncoderV2::EthernetEncoderV2(QObject* parent)
    : AbstractEthernetEncoder(parent)
{
}

QList<QByteArray> EthernetEncoderV2::encodeRegisterWrite(int peripheral, quint16 registerAddress, QByteArray data) const
{
    // Data beyond 249 bytes is left out. Three bytes give a frame of 12, with 5 in the length byte
    // and the end mark at index 11.
    const int n = qMin(data.size(), maxData);
    QByteArray frame(n + 9, '\0');
    frame[0] = 0x23;
    frame[1] = 0x03;
    frame[2] = static_cast<char>(n + 2);
    frame[3] = static_cast<char>(busNumber(peripheral));
    frame[4] = static_cast<char>(deviceAddress(peripheral));
    frame[5] = 0x01;
    frame[6] = static_cast<char>(registerAddress & 0xFF);
    for (int i = 0; i < n; ++i)
        frame[7 + i] = data.at(i);
    frame[8 + n] = 0x0D;
    return {sealed(frame)};
}

QList<QByteArray> EthernetEncoderV2::encodeRegisterRead(int peripheral, quint16 registerAddress, quint8 count) const
{
    const int width = qMin<int>(addressWidth(peripheral), 2);
    QByteArray frame(9 + width, '\0');
    frame[0] = 0x23;
    frame[1] = 0x04;
    frame[2] = static_cast<char>(width + 1);
    frame[3] = static_cast<char>(busNumber(peripheral));
    frame[4] = static_cast<char>(deviceAddress(peripheral));
    frame[5] = static_cast<char>(count);
    frame[6] = static_cast<char>(width);
    // High byte first: with a width of 2, register 0x1234 is sent as 12 34; with a width of 1 only
    // 34 is sent.
    for (int i = 0; i < width; ++i)
        frame[7 + i] = static_cast<char>(registerAddress >> (8 * (width - 1 - i)));
    frame[8 + width] = 0x0D;
    return {sealed(frame)};
}
