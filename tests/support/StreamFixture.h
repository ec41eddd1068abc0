#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cstring>

#include "usb/UsbCommFrame.h"

// A console stream as the transport handed it to a receiver, kept as a small file of the
// project's own (".frames") so that a damaged stream a test feeds stays the same stream:
//
//   "ORVEXFRAMES1", frame count (uint32), then per frame: arrival stamp (int64, µs), packet
//   count (uint8), entry count (uint8, at most 16), per entry its length (uint16, at most 128)
//   and its bytes. Big-endian, as QDataStream writes.
//
// The files live in tests/<folder>/data/streams/. A test builds its stream by its recipe and
// compares it with the file (streamfixture::keep); with ORVEX_WRITE_STREAM_FIXTURES set it
// writes the file instead, which is how a new or changed case is kept.
namespace streamfixture {

inline const QByteArray magic = QByteArrayLiteral("ORVEXFRAMES1");
constexpr quint32 maximumFrames = 4096;
constexpr int maximumEntryBytes = 128;

inline QString path(const QString& folder, const QString& name)
{
    return QDir(qEnvironmentVariable("ORVEX_SOURCE_DIR"))
        .filePath(QStringLiteral("tests/%1/data/streams/%2.frames").arg(folder, name));
}

inline bool write(const QString& fileName, const QVector<UsbCommFrame>& frames, QString* why)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = file.errorString();
        return false;
    }
    QDataStream out(&file);
    out.writeRawData(magic.constData(), magic.size());
    out << quint32(frames.size());
    for (const UsbCommFrame& frame : frames) {
        out << qint64(frame.arrivalUs) << quint8(frame.packetCount) << quint8(frame.packets.size());
        for (const QVector<quint8>& entry : frame.packets) {
            out << quint16(entry.size());
            out.writeRawData(reinterpret_cast<const char*>(entry.constData()), entry.size());
        }
    }
    if (out.status() != QDataStream::Ok || !file.flush()) {
        *why = QStringLiteral("cannot write %1").arg(fileName);
        return false;
    }
    return true;
}

// The frames of a file; false, with the reason, for a file that is missing, short or out of range.
inline bool read(const QString& fileName, QVector<UsbCommFrame>* frames, QString* why)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return false;
    }
    QDataStream in(&file);
    QByteArray head(magic.size(), '\0');
    quint32 count = 0;
    if (in.readRawData(head.data(), head.size()) != head.size() || head != magic) {
        *why = QStringLiteral("%1 is no stream fixture").arg(fileName);
        return false;
    }
    in >> count;
    if (in.status() != QDataStream::Ok || count > maximumFrames) {
        *why = QStringLiteral("%1: frame count %2 out of range").arg(fileName).arg(count);
        return false;
    }
    frames->clear();
    for (quint32 f = 0; f < count; ++f) {
        UsbCommFrame frame;
        qint64 arrival = 0;
        quint8 packetCount = 0, entries = 0;
        in >> arrival >> packetCount >> entries;
        if (in.status() != QDataStream::Ok || entries > UsbCommFrame::PACKETS_PER_FRAME
            || packetCount > UsbCommFrame::PACKETS_PER_FRAME) {
            *why = QStringLiteral("%1: frame %2 is damaged").arg(fileName).arg(f);
            return false;
        }
        frame.arrivalUs = arrival;
        frame.packetCount = packetCount;
        for (int e = 0; e < entries; ++e) {
            quint16 length = 0;
            in >> length;
            if (in.status() != QDataStream::Ok || length > maximumEntryBytes) {
                *why = QStringLiteral("%1: frame %2 entry %3 is damaged").arg(fileName).arg(f).arg(e);
                return false;
            }
            QVector<quint8> entry(length);
            if (in.readRawData(reinterpret_cast<char*>(entry.data()), length) != length) {
                *why = QStringLiteral("%1: frame %2 entry %3 is cut short").arg(fileName).arg(f).arg(e);
                return false;
            }
            // The raw transfer holds what fits its 64-byte slot.
            if (e < UsbCommFrame::PACKETS_PER_FRAME)
                std::memcpy(frame.data + e * UsbCommFrame::PACKET_SIZE, entry.constData(),
                            size_t(qMin(int(length), UsbCommFrame::PACKET_SIZE)));
            frame.packets.append(entry);
        }
        frames->append(frame);
    }
    if (!in.atEnd()) {
        *why = QStringLiteral("%1 runs on past its frames").arg(fileName);
        return false;
    }
    return true;
}

inline bool samePackets(const UsbCommFrame& a, const UsbCommFrame& b)
{
    return a.arrivalUs == b.arrivalUs && a.packetCount == b.packetCount && a.packets == b.packets;
}

// The stream as the fixture file keeps it: written when ORVEX_WRITE_STREAM_FIXTURES is set,
// else read; false, with the reason, when the file is missing, damaged or not the recipe's
// stream. On success `kept` holds the file's frames, which the test feeds.
inline bool keep(const QString& folder, const QString& name, const QVector<UsbCommFrame>& recipe,
                 QVector<UsbCommFrame>* kept, QString* why)
{
    const QString fileName = path(folder, name);
    if (qEnvironmentVariableIsSet("ORVEX_WRITE_STREAM_FIXTURES") && !write(fileName, recipe, why))
        return false;
    if (!read(fileName, kept, why))
        return false;
    if (kept->size() != recipe.size()) {
        *why = QStringLiteral("%1 holds %2 frames, the recipe %3").arg(fileName).arg(kept->size()).arg(recipe.size());
        return false;
    }
    for (int f = 0; f < recipe.size(); ++f)
        if (!samePackets(kept->at(f), recipe.at(f))) {
            *why = QStringLiteral("%1: frame %2 is not the recipe's").arg(fileName).arg(f);
            return false;
        }
    return true;
}

// A file name from a test row's name: letters and digits, the rest as "_".
inline QString nameOf(const QString& prefix, const char* row)
{
    QString name = prefix + QLatin1Char('_') + QString::fromUtf8(row).toLower();
    for (QChar& c : name)
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    return name;
}

} // namespace streamfixture
