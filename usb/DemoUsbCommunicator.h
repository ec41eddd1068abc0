#pragma once

#include "usb/UsbCommunicator.h"

#include <QTimer>

// The communicator of demo mode: it sends nothing and answers no query; between a start
// command (130) and a stop command (71) it emits a synthetic fast-stream frame every 48 ms.
class DemoUsbCommunicator : public UsbCommunicator
{
    Q_OBJECT

public:
    static constexpr int START_PHOTOMETRY = 130;
    static constexpr int STOP_PHOTOMETRY = 71;
    static constexpr int FRAME_INTERVAL_MS = 48;

    DemoUsbCommunicator();
    ~DemoUsbCommunicator() override;

    QString GetDeviceSerialNumberString() override { return QStringLiteral("1"); }
    bool isStreaming() const { return mStreamTimer->isActive(); }

public slots:
    void setUsbBuff(QVector<quint8> data) override;
    void closeDevice() override {}
    void connectDevice() override;
    bool sendToUsb(uchar *buf, uint length) override;
    short readFromUsb(uchar *readBuffer, int length, int interval = 1,
                      ushort inEpAddr = 0xFFFF) override;
    void sendQuery(QVector<quint8> msg, ushort DelayInMs, ushort Retries) override;
    bool ReceiveQuery(QVector<quint8> msg) override;
    void cancelMassDataTransfers() override {}
    void cancelMassDataTransfers(int, int) override {}

private slots:
    void emitPhotometryData();

private:
    QVector<double> generateRandomData(int count);
    void handleIncommingMessage(quint8 *buffer, quint16 length);

    UsbCommFrame mFrame;
    QTimer *mStreamTimer = nullptr;
    quint8 mPacketCounter = 0;
};
