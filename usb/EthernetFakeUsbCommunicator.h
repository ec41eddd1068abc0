#pragma once

#include "usb/PipelessCommunicator.h"

#include <QByteArray>
#include <QExplicitlySharedDataPointer>

class UsbProperties;

// The communicator of a box reached over the microscope's Ethernet link: every command and
// reply travels as one 64-byte CAN message, handed out by `sendEthernetCanMsg` and taken in by
// `handleIncommingMessage`. Queued messages leave the send ring one per queued message.
class EthernetFakeUsbCommunicator : public PipelessCommunicator
{
    Q_OBJECT

public:
    static constexpr int QUERY_TIMER_MS = 500;

    explicit EthernetFakeUsbCommunicator(QExplicitlySharedDataPointer<UsbProperties> properties);
    ~EthernetFakeUsbCommunicator() override;

    QString GetDeviceSerialNumberString() override;

signals:
    void sendUsbCommand(QVector<quint8> buf);
    void sendEthernetCanMsg(QByteArray buff);

public slots:
    void closeDevice() override;
    void connectDevice() override;
    void relayResponse(QVector<quint8> data);
    void checkFastStreamData();
    void handleIncommingMessage(QByteArray dataBuff);

protected:
    void transmit(QVector<quint8> buf) override;
    virtual void TransmistTask();

private:
    static constexpr quint8 ETHER_CAN_SMG_LENGTH = 64;
    QExplicitlySharedDataPointer<UsbProperties> mProperties;
};
