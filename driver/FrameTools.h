#pragma once

#include "driver/VistrelExport.h"

#include <QByteArray>
#include <array>

// Checksum and byte helpers of the microscope's command frames.
class VISTREL_EXPORT FrameTools
{
public:
    FrameTools();

    // CRC-8 (polynomial 0x07, no reflection, no final XOR) over bytes 1 .. n-3 of an n-byte
    // frame: the leading '#', the checksum byte and the closing CR are left out.
    quint8 computeCrc8(const QByteArray& frame) const;
    // The low `count` bytes of `value` into out[0 .. count-1], most significant first.
    static void writeBigEndian(quint32 value, quint8* out, quint8 count);
    // Frame period in 40 ns ticks.
    static quint32 toPeriodTicks(double frequencyHz);

private:
    std::array<quint8, 256> mTable;
};
