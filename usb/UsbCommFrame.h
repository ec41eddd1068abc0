#pragma once

#include "common/HandOver.h"

#include <QMetaType>
#include <QVector>
#include <QtGlobal>

#include <cstring>

// One fast-stream transfer of a USB box: up to 16 packets of 64 bytes.
// A plain record copied by value, so that it can cross queued connections.
//
// `packets` always holds 16 entries; only the first `packetCount` of them are new. The
// entries from `packetCount` on repeat whatever the producer's buffer held there before,
// because producers do not clear their buffers between transfers.
struct UsbCommFrame
{
    static constexpr int PACKET_SIZE = 64;
    static constexpr int PACKETS_PER_FRAME = 16;
    static constexpr int FRAME_SIZE = PACKET_SIZE * PACKETS_PER_FRAME;

    quint8 data[FRAME_SIZE] = {};
    quint8 packetCount = 0;
    QVector<QVector<quint8>> packets;

    // Frames leave the libusb thread and the receivers' threads as copies Qt makes into its
    // queued events on the sending thread and the slot copies out on the receiving one. Each
    // copy states that hand-over (see common/HandOver.h): whatever made a frame happens before
    // anything copied from it.
    UsbCommFrame() = default;
    UsbCommFrame(const UsbCommFrame& other) { copyFrom(other); }
    UsbCommFrame& operator=(const UsbCommFrame& other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }
    ~UsbCommFrame() = default;

    // Rebuilds `packets` from `data` (all 16 packets, whatever `packetCount` says).
    void fillPacketsFromData()
    {
        packets.resize(PACKETS_PER_FRAME);
        for (int p = 0; p < PACKETS_PER_FRAME; ++p) {
            QVector<quint8> &packet = packets[p];
            packet.resize(PACKET_SIZE);
            std::memcpy(packet.data(), data + p * PACKET_SIZE, PACKET_SIZE);
        }
    }

private:
    void copyFrom(const UsbCommFrame& other)
    {
        handOver::acquire(&other);
        std::memcpy(data, other.data, FRAME_SIZE);
        packetCount = other.packetCount;
        packets = other.packets;
        handOver::release(this);
    }
};

Q_DECLARE_METATYPE(UsbCommFrame)

// Registers the frame under its own name for queued connections; cheap to call repeatedly.
inline int registerUsbCommFrameMetaType()
{
    return qRegisterMetaType<UsbCommFrame>("UsbCommFrame");
}
