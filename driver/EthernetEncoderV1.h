#pragma once

#include "driver/AbstractEthernetEncoder.h"

// First register addressing: a device-select command, then a short frame with one data byte.
class VISTREL_EXPORT EthernetEncoderV1 : public AbstractEthernetEncoder
{
    Q_OBJECT

public:
    explicit EthernetEncoderV1(QObject* parent = nullptr);

    QList<QByteArray> encodeRegisterWrite(int peripheral, quint16 registerAddress, QByteArray data) const override;
    QList<QByteArray> encodeRegisterRead(int peripheral, quint16 registerAddress, quint8 count) const override;
    // Returns the microscope to the image sensor's device (0xB0).
    QByteArray encodeDefaultDeviceSelect() const;
};
