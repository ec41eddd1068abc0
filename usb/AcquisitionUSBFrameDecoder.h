#pragma once

#include <QObject>
#include <QPointF>
#include <QVector>
#include <QtGlobal>

// Turns one 64-byte acquisition data packet of a console connector into points (time in
// seconds, value) per series: series 0 .. n-1 are the analog channels in volts, series
// n .. n+8 the digital lines 0..8 as 0 or 1.
//
// Packet layout (multi-byte fields big-endian): byte 0 packet kind, byte 1 stream id, bytes 2-6
// the 40-bit timestamp in microseconds, bytes 8-39 sixteen sample words, 40-41 range flags,
// 42-43 offset signs, 44-52 the digital bytes. Sample m of channel c is word m * n + c.
//
// Created on the GUI thread by its console device; called only from the receiver's thread. The
// scale and the modes are plain numbers set between acquisitions.
class AcquisitionUSBFrameDecoder : public QObject
{
    Q_OBJECT

public:
    static constexpr int PACKET_SIZE = 64;
    static constexpr int DIGITAL_LINE_COUNT = 9;

    explicit AcquisitionUSBFrameDecoder(int channelCount, QObject *parent = nullptr);

    void setScale(double scale);
    double getScale() const;
    void setChannelMode(int mode, int channel);
    int getChannelMode(int channel) const;
    int getChannelCount() const;

    // The timestamp field of a packet; 0 when the packet is too short to hold one.
    static quint64 readPacketTimestamp(const QVector<quint8> &packet);

    virtual bool isValidPacket(QVector<quint8> packet, int streamId);
    // `packet` must hold PACKET_SIZE bytes; `timestamp` is the packet's time in microseconds.
    virtual QVector<QVector<QPointF>> decodeFrame(const quint8 *packet, int packetIndex, quint64 timestamp,
                                                  double samplePeriod);
    virtual int getSamplesPerPacket();

protected:
    double mScale = 5.0 / 32767.0;
    QVector<int> mChannelModes;
    int mChannelCount = 1;
};
