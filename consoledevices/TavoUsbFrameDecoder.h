#pragma once

#include <QPointF>
#include <QVector>
#include <QtGlobal>

#include "usb/AcquisitionUSBFrameDecoder.h"

// Turns one radio packet of a wireless headstage into five series of three points each: the
// LED current (series 0, mA) and the four electrodes (series 1-4, mV). Also derives the
// headstage battery level from the packet's battery byte.
//
// Packet layout (multi-byte fields big-endian): byte 0 kind (0x09 data), byte 1 stream id (the
// antenna), bytes 2-6 the sender's 40-bit microsecond clock, byte 7 the 8-bit sequence counter,
// byte 8 the battery voltage (0-255 for 0-5 V), bytes 9-32 three samples of four electrodes
// (sample i of electrode j at 9 + 8i + 2j), bytes 33-35 the LED current of the three samples,
// byte 36 a check byte that is at most 2 in a sound packet.
//
// Built on the GUI thread by its antenna; used on the receiver's thread only.
class TavoUsbFrameDecoder : public AcquisitionUSBFrameDecoder
{
    Q_OBJECT

public:
    static constexpr int SAMPLES_PER_PACKET = 3;
    static constexpr int SERIES_COUNT = 5;
    static constexpr int ELECTRODE_COUNT = 4;
    static constexpr double MILLIVOLTS_PER_COUNT = 0.000195;
    static constexpr int SEQUENCE_BYTE = 7;
    static constexpr int BATTERY_BYTE = 8;
    static constexpr int SAMPLES_OFFSET = 9;
    static constexpr int LED_OFFSET = 33;
    static constexpr int CHECK_BYTE = 36;
    // A battery level is worked out at most once per this many packets (plus one).
    static constexpr int BATTERY_PACKET_SPACING = 100;

    explicit TavoUsbFrameDecoder(int channelCount, QObject* parent = nullptr);

    // A complete data packet of the given antenna with a sound check byte. Packets shorter than
    // a full packet are refused (their fields would be read past the end).
    bool isValidPacket(QVector<quint8> packet, int streamId) override;
    // `packet` must hold PACKET_SIZE bytes (isValidPacket checks it); the packet index is not used.
    QVector<QVector<QPointF>> decodeFrame(const quint8* packet, int packetIndex, quint64 timestamp,
                                          double samplePeriod) override;
    int getSamplesPerPacket() override { return SAMPLES_PER_PACKET; }
    // The same into `series` (resized to five and refilled), with the start time in µs kept
    // fractional so that consecutive packets stay whole sample periods apart.
    void decodePacket(const quint8* packet, double startUs, double samplePeriod, QVector<QVector<QPointF>>& series);

    // Battery level in percent of a raw battery byte (0-255 for 0-5 V).
    static quint8 batteryLevelFromRaw(quint8 raw);
    // Counts one packet and, when enough packets went by and the LED was off in this one,
    // works out the level again and reports it.
    void updateBatteryLevel(quint8 raw, bool ledOff);
    quint8 getBatteryLevel() const { return mBatteryLevel; }

signals:
    void sendBatteryLevelToView(uchar battLevel);

private:
    quint8 mBatteryLevel = 0;
    quint8 mPacketCounter = 0;
};
