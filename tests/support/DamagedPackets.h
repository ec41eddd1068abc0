#pragma once

#include <QMetaType>
#include <QTest>
#include <QString>
#include <QVector>
#include <QtGlobal>

// One way a console's stream packet can come damaged, as a mutated stream shows it: the 40-bit
// microsecond clock of bytes 2-6 (big-endian) changed, the packet cut short or run long, or the
// bytes of another stream in its place. The console's analog-input, Intan and headstage packets
// share that clock field, so each receiver's tests damage their streams with the same kinds.
namespace damagedPackets {

enum class Damage
{
    ClockZero,       // the clock reads 0
    BeforeFirst,     // 1 µs before the acquisition's first packet
    BackOneMs,       // 1 ms behind the packet before it
    Bit39,           // the clock's top bit flipped: 549,755 s ahead
    Bit12,           // bit 12 flipped: about 4 ms off, a lone jump
    AheadThousandS,  // 1000 s ahead
    Truncated,       // 40 bytes of the 64
    OverLong,        // 80 bytes
    OtherStream,     // a packet of another stream's id
    BadCheckByte     // the headstage's check byte (36) out of range
};

inline quint64 readClock(const QVector<quint8>& packet)
{
    quint64 clock = 0;
    for (int i = 0; i < 5; ++i)
        clock = (clock << 8) | packet.value(2 + i);
    return clock;
}

inline void writeClock(QVector<quint8>& packet, quint64 clock)
{
    for (int i = 0; i < 5; ++i)
        packet[2 + i] = quint8(clock >> (8 * (4 - i)));
}

// Damages `packet`; `firstClock` is the clock of the acquisition's first packet and
// `otherStream` the id put in its place for OtherStream.
inline void damage(QVector<quint8>& packet, Damage kind, quint64 firstClock, quint8 otherStream)
{
    const quint64 clock = readClock(packet);
    switch (kind) {
    case Damage::ClockZero: writeClock(packet, 0); break;
    case Damage::BeforeFirst: writeClock(packet, firstClock - 1); break;
    case Damage::BackOneMs: writeClock(packet, clock - 1000); break;
    case Damage::Bit39: writeClock(packet, clock ^ (quint64(1) << 39)); break;
    case Damage::Bit12: writeClock(packet, clock ^ (quint64(1) << 12)); break;
    case Damage::AheadThousandS: writeClock(packet, clock + 1000000000ULL); break;
    case Damage::Truncated: packet.resize(40); break;
    case Damage::OverLong: packet.resize(80); break;
    case Damage::OtherStream: packet[1] = otherStream; break;
    case Damage::BadCheckByte: packet[36] = 7; break;
    }
}

} // namespace damagedPackets

Q_DECLARE_METATYPE(damagedPackets::Damage)

namespace damagedPackets {

// The rows every receiver's damaged-stream table holds (columns "damage" and "damaged", the
// index of the packet damaged: 87 inside the sixth frame, 5 in the first); `otherStream` names
// the other stream whose packet stands in one row. A table adds the rows of its own receiver.
inline void addCommonRows(const char* otherStream)
{
    QTest::newRow("clock reads 0") << Damage::ClockZero << 87;
    QTest::newRow("clock reads 0, first frame") << Damage::ClockZero << 5;
    QTest::newRow("1 us before the first packet") << Damage::BeforeFirst << 87;
    QTest::newRow("1 ms back") << Damage::BackOneMs << 87;
    QTest::newRow("bit 39 of the clock") << Damage::Bit39 << 87;
    QTest::newRow("bit 39 of the clock, first frame") << Damage::Bit39 << 5;
    QTest::newRow("bit 12 of the clock") << Damage::Bit12 << 87;
    QTest::newRow("1000 s ahead") << Damage::AheadThousandS << 87;
    QTest::newRow("truncated") << Damage::Truncated << 87;
    QTest::newRow("over-long") << Damage::OverLong << 87;
    QTest::newRow(otherStream) << Damage::OtherStream << 87;
}

} // namespace damagedPackets
