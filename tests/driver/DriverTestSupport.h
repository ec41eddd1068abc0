#pragma once

// Small helpers shared by the driver library's tests: command frames taken apart, mask
// archives written with QuaZip, and the image packets of a frame as the microscope sends them.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>
#include <quazip5/quazipnewinfo.h>

namespace DriverTest {

// A command frame (type 7): its command number and payload; -1 for other frames.
struct Command
{
    int number = -1;
    QByteArray payload;
};

inline Command parseCommand(const QByteArray& frame)
{
    Command c;
    if (frame.size() < 9 || static_cast<quint8>(frame.at(0)) != 0x23 || frame.at(1) != 0x07)
        return c;
    const auto* b = reinterpret_cast<const quint8*>(frame.constData());
    c.number = int((quint32(b[3]) << 24) | (quint32(b[4]) << 16) | (quint32(b[5]) << 8) | b[6]);
    c.payload = frame.mid(7, frame.size() - 9);
    return c;
}

inline QList<Command> commandsOf(const QList<QByteArray>& frames)
{
    QList<Command> result;
    for (const QByteArray& f : frames) {
        const Command c = parseCommand(f);
        if (c.number >= 0)
            result.append(c);
    }
    return result;
}

// Writes a zip archive with the given entries (name, content) in order.
inline bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto& entry : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)))
            return false;
        file.write(entry.second);
        file.close();
    }
    zip.close();
    return zip.getZipError() == 0;
}

// A data entry: `count` numbers, one per line, every line closed by CR LF.
inline QByteArray tableText(float value, int count = 630 * 630)
{
    const QByteArray line = QByteArray::number(double(value)) + "\r\n";
    QByteArray text;
    text.reserve(line.size() * count);
    for (int i = 0; i < count; ++i)
        text.append(line);
    return text;
}

// The 221 packets of one 630 x 630 frame of a sensor: header CA FE / EA FE, sensor byte 5,
// 630 x 630 at bytes 8-11, the time stamp at 16-19; pixel words big-endian, those of
// sensor 1 ORed with 0x2000. pixel(i) gives the value of pixel i in row order.
template <typename PixelFn>
QVector<QByteArray> framePackets(int sensor, quint32 rawTime, PixelFn pixel)
{
    constexpr int packetBytes = 3592;
    constexpr int headerBytes = 32;
    constexpr int pixels = 630 * 630;
    QByteArray stream(headerBytes + pixels * 2, '\0');
    auto* s = reinterpret_cast<quint8*>(stream.data());
    s[0] = sensor ? 0xEA : 0xCA;
    s[1] = 0xFE;
    s[5] = static_cast<quint8>(sensor);
    s[8] = 630 >> 8;
    s[9] = 630 & 0xFF;
    s[10] = 630 >> 8;
    s[11] = 630 & 0xFF;
    s[16] = rawTime >> 24;
    s[17] = (rawTime >> 16) & 0xFF;
    s[18] = (rawTime >> 8) & 0xFF;
    s[19] = rawTime & 0xFF;
    for (int i = 0; i < pixels; ++i) {
        quint16 v = static_cast<quint16>(pixel(i));
        if (sensor)
            v |= 0x2000;
        s[headerBytes + 2 * i] = v >> 8;
        s[headerBytes + 2 * i + 1] = v & 0xFF;
    }
    QVector<QByteArray> packets;
    for (int at = 0; at < stream.size(); at += packetBytes)
        packets.append(stream.mid(at, packetBytes));
    return packets;
}

} // namespace DriverTest
