#include "usb/DemoUsbCommunicator.h"

#include <QRandomGenerator>

#include <cmath>

DemoUsbCommunicator::DemoUsbCommunicator()
    : UsbCommunicator(nullptr)
{
    mStreamTimer = new QTimer(this);
    mStreamTimer->setInterval(FRAME_INTERVAL_MS);
    mStreamTimer->setSingleShot(false);
    mStreamTimer->setTimerType(Qt::PreciseTimer);
    connect(mStreamTimer, &QTimer::timeout, this, &DemoUsbCommunicator::emitPhotometryData);
}

DemoUsbCommunicator::~DemoUsbCommunicator()
{
    if (mIsConnected) {
        mIsConnected = false;
        emit deviceConnectionChangedSignal();
    }
}

void DemoUsbCommunicator::setUsbBuff(QVector<quint8> data)
{
    if (data.isEmpty())
        return;
    if (data[0] == STOP_PHOTOMETRY) {
        mStreamTimer->stop();
    } else if (data[0] == START_PHOTOMETRY) {
        mPacketCounter = 0;
        mStreamTimer->start();
    }
}

void DemoUsbCommunicator::connectDevice()
{
    mIsConnected = true;
    emit deviceConnectionChangedSignal();
}

bool DemoUsbCommunicator::sendToUsb(uchar *buf, uint length)
{
    Q_UNUSED(buf)
    Q_UNUSED(length)
    return true;
}

short DemoUsbCommunicator::readFromUsb(uchar *readBuffer, int length, int interval,
                                       ushort inEpAddr)
{
    Q_UNUSED(readBuffer)
    Q_UNUSED(length)
    Q_UNUSED(interval)
    Q_UNUSED(inEpAddr)
    return 1;
}

void DemoUsbCommunicator::sendQuery(QVector<quint8> msg, ushort DelayInMs, ushort Retries)
{
    Q_UNUSED(msg)
    Q_UNUSED(DelayInMs)
    Q_UNUSED(Retries)
}

bool DemoUsbCommunicator::ReceiveQuery(QVector<quint8> msg)
{
    Q_UNUSED(msg)
    return false;
}

void DemoUsbCommunicator::emitPhotometryData()
{
    mFrame.packetCount = UsbCommFrame::PACKETS_PER_FRAME;
    const QVector<double> v = generateRandomData(UsbCommFrame::FRAME_SIZE);
    for (int p = 0; p < UsbCommFrame::PACKETS_PER_FRAME; ++p) {
        for (int j = 0; j < UsbCommFrame::PACKET_SIZE; ++j) {
            const int i = p * UsbCommFrame::PACKET_SIZE + j;
            if (j == 2) {
                mFrame.data[i] = mPacketCounter;
                continue;
            }
            const double scaled = 80.0 * v[i];
            mFrame.data[i] = std::isfinite(scaled)
                                 ? quint8(static_cast<qint64>(std::trunc(scaled)) & 0xFF)
                                 : quint8(0);
        }
        ++mPacketCounter;
    }
    mFrame.fillPacketsFromData();
    emit newStreamDataReceived(mFrame, 1);
}

QVector<double> DemoUsbCommunicator::generateRandomData(int count)
{
    QVector<double> v(qMax(0, count));
    QRandomGenerator *random = QRandomGenerator::global();
    const double pi = std::acos(-1.0);
    for (int i = 0; i < v.size(); ++i) {
        const double u1 = double(random->bounded(32768)) / 32767.0;
        const double u2 = double(random->bounded(32768)) / 32767.0;
        const double g = std::cos(2.0 * pi * u2) * std::sqrt(-2.0 * std::log(u1));
        const double x = (double(i) / 50.0 - 0.5) * 30.0 + 0.25;
        v[i] = std::sin(x) / x + 0.15 * g;
    }
    return v;
}

void DemoUsbCommunicator::handleIncommingMessage(quint8 *buffer, quint16 length)
{
    Q_UNUSED(buffer)
    Q_UNUSED(length)
}
