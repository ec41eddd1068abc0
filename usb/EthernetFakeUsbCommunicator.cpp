#include "usb/EthernetFakeUsbCommunicator.h"

#include "devices/UsbProperties.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include "common/HandOver.h"
#include "common/LogCategories.h"

EthernetFakeUsbCommunicator::EthernetFakeUsbCommunicator(
    QExplicitlySharedDataPointer<UsbProperties> properties)
    : PipelessCommunicator(nullptr)
    , mProperties(std::move(properties))
{
    mQueryTimer.setInterval(QUERY_TIMER_MS);
}

EthernetFakeUsbCommunicator::~EthernetFakeUsbCommunicator()
{
    endPacing();
}

QString EthernetFakeUsbCommunicator::GetDeviceSerialNumberString()
{
    if (!mProperties)
        return QString();
    return mProperties->getUsbDeviceInfo().product;
}

void EthernetFakeUsbCommunicator::transmit(QVector<quint8> buf)
{
    if (!queueMessage(buf))
        return;
    TransmistTask();
    // Every queued message restarts the query timer at the query's delay, so the query
    // machine steps at that pace until the query ends. Without a query there is nothing
    // to step, and a 0 ms timer would only spin. A held message is handed over by the pacing
    // thread: the timer is restarted on its own thread.
    const quint16 delay = queryDelay();
    if (delay > 0) {
        if (mQueryTimer.thread() == QThread::currentThread())
            mQueryTimer.start(delay);
        else
            QMetaObject::invokeMethod(&mQueryTimer, handOver::posted([this, delay] { mQueryTimer.start(delay); }),
                                      Qt::QueuedConnection);
    }
    // The link's pace between two messages, waited for by its sender as before.
    blockingDelay(2);
}

void EthernetFakeUsbCommunicator::TransmistTask()
{
    if (!mIsConnected)
        return;
    QByteArray message;
    {
        std::lock_guard<std::mutex> lock(mSendMutex);
        quint8 *payload = nullptr;
        if (!takeNextSlotLocked(payload))
            return;
        message = QByteArray(reinterpret_cast<const char *>(payload), ETHER_CAN_SMG_LENGTH);
    }
    emit sendEthernetCanMsg(message);
}

void EthernetFakeUsbCommunicator::closeDevice()
{
    releaseHeldMessagesNow();
    if (mIsConnected) {
        mIsConnected = false;
        emit deviceConnectionChangedSignal();
    }
}

void EthernetFakeUsbCommunicator::connectDevice()
{
    mIsConnected = true;
    emit deviceConnectionChangedSignal();
}

void EthernetFakeUsbCommunicator::relayResponse(QVector<quint8> data)
{
    emit responseReceived(data);
}

void EthernetFakeUsbCommunicator::checkFastStreamData() {}

void EthernetFakeUsbCommunicator::handleIncommingMessage(QByteArray dataBuff)
{
    if (dataBuff.size() < ETHER_CAN_SMG_LENGTH) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "CAN message of" << dataBuff.size()
                 << "bytes dropped: a message has" << ETHER_CAN_SMG_LENGTH << "bytes";
        return;
    }
    QVector<quint8> msg(ETHER_CAN_SMG_LENGTH);
    for (int i = 0; i < ETHER_CAN_SMG_LENGTH; ++i)
        msg[i] = quint8(dataBuff[i]);
    msg[1] = quint8(msg[1] & 0x0F);
    if (!ReceiveQuery(msg))
        emit newMessageReceived(msg);
}
