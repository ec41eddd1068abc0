#pragma once

#include "driver/AbstractEthernetEncoder.h"

// Second register addressing: bus, device and address in one frame, any number of data bytes.
class VISTREL_EXPORT EthernetEncoderV2 : public AbstractEthernetEncoder
{
    Q_OBJECT

public:
    explicit EthernetEncoderV2(QObject* parent = nullptr);

    QList<QByteArray> encodeRegisterWrite(int peripheral, quint16 registerAddress, QByteArray data) const override;
    QList<QByteArray> encodeRegisterRead(int peripheral, quint16 registerAddress, quint8 count) const override;
};
