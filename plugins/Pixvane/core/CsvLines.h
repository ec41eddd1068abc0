#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

// Line reading and writing of the image analyzer's CSV files. Lines are read without text
// translation and both line-end forms are accepted; a line longer than the cap (no region
// outline or trace row comes near it) is cut there and the rest of it is skipped, so an
// endless line never takes the memory.
namespace CsvLines
{
constexpr qint64 maxLineBytes = qint64(16) << 20;

// The next line without its line end; false at the end of the device.
inline bool readLine(QIODevice& device, QString& line)
{
    if (device.atEnd())
        return false;
    QByteArray bytes = device.readLine(maxLineBytes + 1);
    if (bytes.isEmpty() && device.atEnd())
        return false;
    if (!bytes.endsWith('\n')) {
        // Cut at the cap: skip to the next line end.
        char c = 0;
        while (device.getChar(&c) && c != '\n') {
        }
    }
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    line = QString::fromUtf8(bytes);
    return true;
}

// Fields joined by "," and a line end.
inline bool writeLine(QIODevice& device, const QStringList& fields)
{
    QByteArray bytes = fields.join(QLatin1Char(',')).toUtf8();
    bytes.append('\n');
    return device.write(bytes) == bytes.size();
}
} // namespace CsvLines
