/*
 * Owns the UDP socket to the microscope and turns each accepted datagram into a signal chosen by
 * its length. initialize has to run on the thread that will do the socket work: it reads the
 * endpoint once, binds, enlarges the receive buffer and connects readyRead. Until then
 * sendDatagram drops what it is given and boundPort returns 0. The endpoint comes from an override
 * shared by the whole process, if one is set, or else from the settings.
 */
#include "driver/EthernetCommunicator.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QSettings>
#include <QUdpSocket>

#include <mutex>

#include <sys/socket.h>
#include "common/LogCategories.h"

namespace {

// Guards the two variables below, since the override may be set on one thread while the link's
// thread reads it in fromSettings.
std::mutex overrideLock;
bool overrideSet = false;
MicroscopeEndpoint overrideEndpoint;

enum DatagramSize {
    canSize = 12,
    registerSize = 16,
    trigSize = 20,
    uidSize = 28,
    zipSize = 1468,
    frameSize = 3592,
};

} // namespace

// An override wins outright. Otherwise each setting falls back to its default on its own: a
// devicePort of 70000 leaves 8200 in place, while a valid deviceAddress beside it still takes
// effect.
MicroscopeEndpoint MicroscopeEndpoint::fromSettings()
{
    {
        std::lock_guard<std::mutex> locker(overrideLock);
        if (overrideSet)
            return overrideEndpoint;
    }
    MicroscopeEndpoint endpoint;
    QSettings settings;
    const QHostAddress address(settings.value(QStringLiteral("microscope/deviceAddress"),
                                              endpoint.deviceAddress.toString()).toString());
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        endpoint.deviceAddress = address;
    else
        qWarning() << "Vistrel: the setting microscope/deviceAddress is no IPv4 address; using"
                   << endpoint.deviceAddress.toString();
    bool ok = false;
    const uint devicePort = settings.value(QStringLiteral("microscope/devicePort"), endpoint.devicePort).toUInt(&ok);
    if (ok && devicePort > 0 && devicePort <= 65535)
        endpoint.devicePort = static_cast<quint16>(devicePort);
    const uint localPort = settings.value(QStringLiteral("microscope/localPort"), endpoint.localPort).toUInt(&ok);
    if (ok && localPort > 0 && localPort <= 65535)
        endpoint.localPort = static_cast<quint16>(localPort);
    return endpoint;
}

void MicroscopeEndpoint::setOverride(const MicroscopeEndpoint& endpoint)
{
    std::lock_guard<std::mutex> locker(overrideLock);
    overrideSet = true;
    overrideEndpoint = endpoint;
}

void MicroscopeEndpoint::resetOverride()
{
    std::lock_guard<std::mutex> locker(overrideLock);
    overrideSet = false;
}

EthernetCommunicator::EthernetCommunicator(QObject* parent)
    : QObject(parent)
{
}

bool EthernetCommunicator::event(QEvent* event)
{
    return mBlockingCalls.deliver(event, [&] { return QObject::event(event); });
}

EthernetCommunicator::~EthernetCommunicator()
{
    if (!mSocket)
        return;
    // Datagrams that have already arrived are still sorted and emitted before the socket closes.
    processPendingDatagrams();
    mSocket->close();
    qCDebug(lcDriver) << Q_FUNC_INFO;
}

quint16 EthernetCommunicator::boundPort() const
{
    return mSocket ? mSocket->localPort() : 0;
}

void EthernetCommunicator::initialize()
{
    mEndpoint = MicroscopeEndpoint::fromSettings();
    mDeviceAddress = mEndpoint.deviceAddress.toIPv4Address();
    mSocket.reset(new QUdpSocket);
    if (!mSocket->bind(QHostAddress::AnyIPv4, mEndpoint.localPort, QAbstractSocket::ShareAddress))
        qWarning() << "Vistrel: cannot bind UDP port" << mEndpoint.localPort << ":" << mSocket->errorString();

    // A frame is 221 datagrams per sensor; ask for the largest buffer the system allows
    // (Linux caps it at net.core.rmem_max) and say what was granted.
    const qintptr fd = mSocket->socketDescriptor();
    if (fd != -1) {
        // Linux compares the request as an unsigned number, so -1 becomes the largest possible one
        // and is cut to the system's limit.
        int requested = -1;
        if (::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_RCVBUF, &requested, sizeof(requested)) != 0)
            qWarning() << "Vistrel: the receive buffer size could not be set";
        int granted = 0;
        socklen_t length = sizeof(granted);
        if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0)
            mReceiveBufferBytes = granted;
        qCInfo(lcDriver) << "Vistrel: UDP receive buffer granted:" << mReceiveBufferBytes << "bytes";
    }
    connect(mSocket.data(), &QUdpSocket::readyRead, this, &EthernetCommunicator::processPendingDatagrams);
}

void EthernetCommunicator::sendDatagram(QByteArray datagram)
{
    if (!mSocket)
        return;
    if (mSocket->writeDatagram(datagram, mEndpoint.deviceAddress, mEndpoint.devicePort) != -1)
        mSocket->flush();
}

void EthernetCommunicator::processPendingDatagrams()
{
    // Read until the socket is empty: readyRead is not emitted again for datagrams that were left
    // waiting.
    while (mSocket->hasPendingDatagrams()) {
        const QNetworkDatagram received = mSocket->receiveDatagram();
        // Only the microscope is listened to.
        bool isIPv4 = false;
        // toIPv4Address returns 0 when the sender has no IPv4 address, so the flag is needed as
        // well as the comparison. A rejected datagram has already been taken from the socket, so
        // the loop moves on.
        if (received.senderAddress().toIPv4Address(&isIPv4) != mDeviceAddress || !isIPv4)
            continue;
        const QByteArray datagram = received.data();
        // Only the length decides, not the content: 28 bytes go out as uidDatagramReceived, 29
        // bytes as the general datagramReceived.
        switch (datagram.size()) {
        case canSize:
            emit canMessageReceived(datagram);
            break;
        case registerSize:
            emit registerDatagramReceived(datagram);
            break;
        case trigSize:
            emit trigDatagramReceived(datagram);
            break;
        case uidSize:
            emit uidDatagramReceived(datagram);
            break;
        case zipSize:
            emit zipDatagramReceived(datagram);
            break;
        case frameSize:
            emit frameDatagramReceived(datagram);
            break;
        default:
            emit datagramReceived(datagram);
            break;
        }
    }
}
