#pragma once

#include <QVector>
#include <QtGlobal>

#include <initializer_list>

// The demo boxes' multi-byte fields, most significant byte first, as the boxes write them.
namespace DemoBytes {

// The value of the bytes at these positions of a command (64 bytes: every position is in it).
inline quint32 readBigEndian(const QVector<quint8> &msg, std::initializer_list<int> at)
{
    quint32 value = 0;
    for (int i : at)
        value = (value << 8) | msg.at(i);
    return value;
}

inline void writeBigEndian16(quint8 *at, quint16 value)
{
    at[0] = quint8(value >> 8);
    at[1] = quint8(value);
}

} // namespace DemoBytes
