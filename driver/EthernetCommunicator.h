#pragma once

#include "driver/VistrelExport.h"
#include "common/HandOver.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSharedPointer>

class QUdpSocket;

// Where the microscope is reached. Read from the settings store when the link starts:
// "microscope/deviceAddress", "microscope/devicePort", "microscope/localPort".
struct VISTREL_EXPORT MicroscopeEndpoint
{
    QHostAddress deviceAddress{QStringLiteral("192.168.1.250")};
    quint16 devicePort = 8200;
    quint16 localPort = 8200;

    static MicroscopeEndpoint fromSettings();
    // Points the library at a microscope on this machine (the program's demo microscope, a
    // test's fake) in place of the settings, from the next start on; reset returns to them.
    static void setOverride(const MicroscopeEndpoint& endpoint);
    static void resetOverride();
};

// The library's only network endpoint. Sorts every datagram from the microscope by its size
// into one of seven kinds and sends the command frames that the drivers build. Lives on a
// thread of its own; every other thread reaches sendDatagram by a queued invocation.
class VISTREL_EXPORT EthernetCommunicator : public QObject
{
    Q_OBJECT

public:
    explicit EthernetCommunicator(QObject* parent = nullptr);
    ~EthernetCommunicator() override;

    // The operating-system receive buffer granted to the socket (0 before initialize).
    int receiveBufferBytes() const { return mReceiveBufferBytes; }
    quint16 boundPort() const;
    // The caller's side of the blocking calls other threads make into sendDatagram.
    const handOver::BlockingCalls& blockingCalls() const { return mBlockingCalls; }

public slots:
    void initialize();
    void sendDatagram(QByteArray datagram);

signals:
    void canMessageReceived(QByteArray datagram);
    void registerDatagramReceived(QByteArray datagram);
    void trigDatagramReceived(QByteArray datagram);
    void uidDatagramReceived(QByteArray datagram);
    void zipDatagramReceived(QByteArray datagram);
    void frameDatagramReceived(QByteArray datagram);
    void datagramReceived(QByteArray datagram);

protected:
    bool event(QEvent* event) override;

private slots:
    void processPendingDatagrams();

private:
    QSharedPointer<QUdpSocket> mSocket;
    MicroscopeEndpoint mEndpoint;
    quint32 mDeviceAddress = 0;
    int mReceiveBufferBytes = 0;
    handOver::BlockingCalls mBlockingCalls;
};
