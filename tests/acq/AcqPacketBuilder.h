#pragma once

#include <QVector>
#include <QtGlobal>

#include "usb/UsbCommFrame.h"

// Builds acquisition data packets and fast-stream frames as a console sends them.
struct AcqPacket
{
    quint8 kind = 0x09;
    quint8 streamId = 3;
    quint64 timestamp = 0;
    quint16 words[16] = {};
    quint16 flags = 0;
    quint16 signs = 0;
    quint8 digital[9] = {};

    QVector<quint8> bytes() const
    {
        QVector<quint8> b(64, 0);
        b[0] = kind;
        b[1] = streamId;
        for (int i = 0; i < 5; ++i)
            b[2 + i] = quint8(timestamp >> (8 * (4 - i)));
        for (int k = 0; k < 16; ++k) {
            b[8 + 2 * k] = quint8(words[k] >> 8);
            b[9 + 2 * k] = quint8(words[k]);
        }
        b[40] = quint8(flags >> 8);
        b[41] = quint8(flags);
        b[42] = quint8(signs >> 8);
        b[43] = quint8(signs);
        for (int j = 0; j < 9; ++j)
            b[44 + j] = digital[j];
        return b;
    }
};

// A frame whose first `packetCount` entries are `packets`; the entries after them keep what
// `previous` held there (a transport does not clear its buffers between transfers).
inline UsbCommFrame makeFrame(const QVector<QVector<quint8>> &packets, const UsbCommFrame *previous = nullptr)
{
    UsbCommFrame frame;
    if (previous)
        std::memcpy(frame.data, previous->data, sizeof frame.data);
    const int count = qMin(packets.size(), int(UsbCommFrame::PACKETS_PER_FRAME));
    for (int p = 0; p < count; ++p)
        std::memcpy(frame.data + p * UsbCommFrame::PACKET_SIZE, packets[p].constData(), UsbCommFrame::PACKET_SIZE);
    frame.packetCount = quint8(count);
    frame.fillPacketsFromData();
    return frame;
}

// A packet that is not a data packet (a reply or an end-of-stream marker).
inline QVector<quint8> nonDataPacket(quint8 kind = 0x13)
{
    QVector<quint8> b(64, 0);
    b[0] = kind;
    return b;
}
