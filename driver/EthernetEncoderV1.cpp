/*
 * Encodes register access as a pair of frames: a command 2 that selects the device, then a short
 * frame for the register. The pair must be sent in list order, because the second frame does not
 * name the device.
 */
#include "driver/EthernetEncoderV1.h"

EthernetEncoderV1::EthernetEncoderV1(QObject* parent)
    : AbstractEthernetEncoder(parent)
{
}

QList<QByteArray> EthernetEncoderV1::encodeRegisterWrite(int peripheral, quint16 registerAddress, QByteArray data) const
{
    QByteArray frame(8, '\0');
    frame[0] = 0x23;
    frame[1] = 0x03;
    frame[2] = 0x03;
    frame[3] = static_cast<char>(busNumber(peripheral));
    frame[4] = static_cast<char>(registerAddress & 0xFF);
    frame[5] = data.isEmpty() ? '\0' : data.at(0); // this addressing carries one data byte only
    frame[7] = 0x0D;
    return {encodeCommand(2, deviceAddress(peripheral)), sealed(frame)};
}

QList<QByteArray> EthernetEncoderV1::encodeRegisterRead(int peripheral, quint16 registerAddress, quint8 count) const
{
    // A read of 28 bytes from register 0 gives 23 04 1C 00 00 00 0D in hex before sealing.
    QByteArray frame(7, '\0');
    frame[0] = 0x23;
    frame[1] = 0x04;
    frame[2] = static_cast<char>(count);
    frame[3] = 0x00;
    frame[4] = static_cast<char>(registerAddress & 0xFF);
    frame[6] = 0x0D;
    return {encodeCommand(2, deviceAddress(peripheral)), sealed(frame)};
}

QByteArray EthernetEncoderV1::encodeDefaultDeviceSelect() const
{
    return encodeCommand(2, deviceAddress(0));
}
