#include "usb/DemoBoxCommunicator.h"

#include "common/HandOver.h"

#include <QMetaObject>

DemoBoxCommunicator::DemoBoxCommunicator() : PipelessCommunicator(nullptr) {}

DemoBoxCommunicator::~DemoBoxCommunicator()
{
    unplug();
    if (mIsConnected) {
        mIsConnected = false;
        emit deviceConnectionChangedSignal();
    }
}

void DemoBoxCommunicator::unplug()
{
    if (!mBox)
        return;
    endPacing();
    mBox->switchOff();
    mBox = nullptr;
}

void DemoBoxCommunicator::connectDevice()
{
    mIsConnected = true;
    emit deviceConnectionChangedSignal();
    if (mBox)
        mBox->open();
}

void DemoBoxCommunicator::closeDevice()
{
    // The box is switched off once it has taken the commands sent before: nothing streams any
    // more and its thread ends. A later command switches it on again.
    releaseHeldMessagesNow();
    if (mBox)
        mBox->switchOff();
}

void DemoBoxCommunicator::transmit(QVector<quint8> data)
{
    // A box that is not open takes nothing.
    if (data.isEmpty() || !mIsConnected || !mBox)
        return;
    // A command of fewer bytes than the box's 64 reads as its zero padding.
    data.resize(USB_BUFFER_SIZE);
    mBox->take(std::move(data));
}

void DemoBoxCommunicator::handOver(std::vector<DemoOutgoing> &outgoing, qint64 bytes)
{
    // Emitted from the box's thread as the libusb event thread emits a box's bytes: receivers
    // on other threads get them by their queued connections.
    mUntakenBytes += bytes;
    for (DemoOutgoing &out : outgoing) {
        switch (out.kind) {
        case DemoOutgoing::Frame:
            out.frame.arrivalUs = frameArrivalNowUs();
            emit newStreamDataReceived(out.frame, out.streamId);
            break;
        case DemoOutgoing::Message:
            emit newMessageReceived(out.bytes);
            break;
        case DemoOutgoing::Reply:
            if (!ReceiveQuery(out.bytes))
                emit newMessageReceived(out.bytes);
            break;
        case DemoOutgoing::ScopePacket:
            appendScopePacket(reinterpret_cast<const quint8 *>(out.bytes.constData()));
            break;
        }
    }
    // Taken once the communicator's thread comes to this call: it was posted after everything
    // above, and its event queue keeps the order. The call reads what it captured there, after
    // a hand-over the thread sanitizer cannot see: the posted wrapper states it.
    QMetaObject::invokeMethod(
        this, ::handOver::posted([this, bytes] { mUntakenBytes -= bytes; }), Qt::QueuedConnection);
}
