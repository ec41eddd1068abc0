#pragma once

#include "common/HandOver.h"

#include <QMetaType>
#include <QVector>
#include <QtGlobal>

#include <chrono>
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
    // When the transport received the frame, on the steady clock of frameArrivalNowUs (µs);
    // 0 when nobody stamped it. Every stream of a box is stamped by the one thread that
    // receives the box's frames, so stamps of two streams compare on one clock.
    qint64 arrivalUs = 0;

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
        arrivalUs = other.arrivalUs;
        handOver::release(this);
    }
};

Q_DECLARE_METATYPE(UsbCommFrame)

// The clock of UsbCommFrame::arrivalUs: steady, in microseconds, never 0 once running.
inline qint64 frameArrivalNowUs()
{
    using namespace std::chrono;
    return qMax<qint64>(1, duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Registers the frame under its own name for queued connections; cheap to call repeatedly.
inline int registerUsbCommFrameMetaType()
{
    return qRegisterMetaType<UsbCommFrame>("UsbCommFrame");
}
