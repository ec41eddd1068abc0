/*
 * Computes frame checksums through a 256-entry table built once in the constructor, and packs
 * integers and frame periods for the command frames.
 */
#include "driver/FrameTools.h"

FrameTools::FrameTools()
{
    for (int i = 0; i < 256; ++i) {
        quint8 value = static_cast<quint8>(i);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80) ? static_cast<quint8>((value << 1) ^ 0x07) : static_cast<quint8>(value << 1);
        mTable[static_cast<size_t>(i)] = value;
    }
}

quint8 FrameTools::computeCrc8(const QByteArray& frame) const
{
    const int n = frame.size();
    if (n <= 3)
        return 0;
    quint8 sum = 0;
    // A 6-byte frame sums bytes 1 to 3.
    for (int i = 1; i <= n - 3; ++i)
        sum = mTable[static_cast<quint8>(sum ^ static_cast<quint8>(frame.at(i)))];
    return sum;
}

void FrameTools::writeBigEndian(quint32 value, quint8* out, quint8 count)
{
    for (int i = 0; i < count; ++i)
        out[count - 1 - i] = static_cast<quint8>(value >> ((8 * i) % 32));
}

quint32 FrameTools::toPeriodTicks(double frequencyHz)
{
    // The frequency must be above zero; 30 Hz gives 833333 ticks, the fraction cut off.
    return static_cast<quint32>(1.0 / (frequencyHz * 4e-8));
}
