#pragma once

#include "driver/FrameTools.h"
#include "driver/VistrelExport.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>

// Builds the command frames sent to the microscope: '#', frame type, length, body, CRC-8, CR.
// The two generations differ only in how they address the registers of the microscope's
// peripheral devices. Encoders send nothing themselves.
class VISTREL_EXPORT AbstractEthernetEncoder : public QObject
{
    Q_OBJECT

public:
    explicit AbstractEthernetEncoder(QObject* parent = nullptr);
    ~AbstractEthernetEncoder() override;

    // Type 7: 23 07 (N+4) [command, 4 bytes big-endian] [payload] CRC 0D.
    QByteArray encodeCommand(int command, quint8 value) const;
    QByteArray encodeCommand(int command, const quint8* payload, quint8 length) const;
    // Type 8: 23 08 10 [value, 4 bytes big-endian] CRC 0D.
    QByteArray encodeConnectionRequest(int value) const;

    virtual QList<QByteArray> encodeRegisterWrite(int peripheral, quint16 registerAddress, QByteArray data) const = 0;
    virtual QList<QByteArray> encodeRegisterRead(int peripheral, quint16 registerAddress, quint8 count) const = 0;

protected:
    // Writes the checksum into the second-last byte of a finished frame.
    QByteArray sealed(QByteArray frame) const;
    quint8 deviceAddress(int peripheral) const { return static_cast<quint8>(mDeviceAddress.value(peripheral, 0)); }
    quint8 addressWidth(int peripheral) const { return static_cast<quint8>(mAddressWidth.value(peripheral, 0)); }
    quint8 busNumber(int peripheral) const { return static_cast<quint8>(mBusNumber.value(peripheral, 0)); }

private:
    QSharedPointer<FrameTools> mTools;
    QMap<int, int> mDeviceAddress;
    QMap<int, int> mAddressWidth;
    QMap<int, int> mBusNumber;
};
