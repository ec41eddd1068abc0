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
// Lines are read in pieces of this size: a buffer of the cap for every line would make a file
// of short lines cost 16 MiB of allocation per line.
constexpr qint64 pieceBytes = qint64(64) << 10;

// The next line without its line end; false at the end of the device.
inline bool readLine(QIODevice& device, QString& line)
{
    if (device.atEnd())
        return false;
    QByteArray bytes;
    for (;;) {
        const QByteArray piece = device.readLine(qMin(pieceBytes, maxLineBytes - bytes.size()) + 1);
        bytes += piece;
        if (piece.isEmpty() || piece.endsWith('\n'))
            break;
        if (bytes.size() >= maxLineBytes) {
            // Cut at the cap: skip to the next line end.
            for (;;) {
                const QByteArray rest = device.readLine(pieceBytes + 1);
                if (rest.isEmpty() || rest.endsWith('\n'))
                    break;
            }
            break;
        }
    }
    if (bytes.isEmpty() && device.atEnd())
        return false;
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
