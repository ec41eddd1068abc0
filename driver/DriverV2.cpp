/*
 * Identifies a microscope by its ID reply and keeps the Microscope object in step with what comes
 * back. readMicroscopeId sends the read requests and starts a one-second timer; handleId stops
 * that timer when a usable identity arrives and creates the microscope if there is none. Both
 * handleId and handleNoResponse ask for the connection timer again unless a capture is running, so
 * polling goes on.
 */
#include "driver/DriverV2.h"

#include <QDebug>

namespace {
constexpr int identificationPauseMs = 5;
}

DriverV2::DriverV2(int major, int minor, quint8 startMode, QObject* parent)
    : AbstractEthernetDriver(major, minor, startMode, parent)
{
}

DriverV2::~DriverV2() = default;

void DriverV2::initialize()
{
    AbstractEthernetDriver::initialize();
    // Created here, not in the constructor, because initialize runs on the driver's thread and a
    // QTimer must be started on the thread it belongs to.
    mNoResponseTimer.reset(new QTimer);
    mNoResponseTimer->setSingleShot(true);
    mNoResponseTimer->setInterval(1000);
    connect(mNoResponseTimer.data(), &QTimer::timeout, this, &DriverV2::handleNoResponse);
}

void DriverV2::readMicroscopeId()
{
    if (!mEncoder)
        return;
    const QList<QByteArray> frames = mEncoder->encodeRegisterRead(2, 0, 28) + mEncoder->encodeRegisterRead(4, 0, 28);
    for (int i = 0; i < frames.size(); ++i) {
        if (i > 0)
            pauseWithEvents(identificationPauseMs);
        emit sendDatagram(frames.at(i));
    }
    mNoResponseTimer->start();
}

bool DriverV2::getConnectionState()
{
    return true;
}

void DriverV2::handleId(QByteArray datagram)
{
    emitDefaultDeviceSelect();
    QByteArray identity;
    const int zero = datagram.indexOf('\0');
    // The identity is the text before the first zero byte, 1 to 19 bytes long. A zero at index 0,
    // at index 20 or later, or none at all leaves it empty.
    if (zero >= 0 && zero < 20)
        identity = datagram.left(zero);

    if (identity.isEmpty()) {
        ++mRepliesWithoutId;
        // The sixth reply in a row without an identity drops the microscope; a valid one resets
        // the count.
        if (mMicroscope && mRepliesWithoutId > 5) {
            prepareForShutdown();
            dropMicroscope();
        }
        return;
    }
    mNoResponseTimer->stop();
    if (!mMicroscope) {
        sendHostState(2);
        createMicroscope(identity);
    }
    mRepliesWithoutId = 0;
    if (mMicroscope && !mMicroscope->isCapturing())
        emit toggleConnectionTimer(true);
}

void DriverV2::handleNoResponse()
{
    emitDefaultDeviceSelect();
    if (!mMicroscope || !mMicroscope->isCapturing())
        emit toggleConnectionTimer(true);
}

void DriverV2::createMicroscope(QByteArray identity)
{
    if (mMicroscope)
        mMicroscope->disconnect(this);
    mMicroscope.reset(new Microscope(mStartMode, 2, false, identity, mEncoder));
    connect(mMicroscope.data(), &Microscope::sendDatagramToCommunicator, this, &AbstractEthernetDriver::sendDatagram);
    connect(mMicroscope.data(), &Microscope::microscopeReady, this, &DriverV2::handleMicroscopeReady);
    connect(mMicroscope.data(), &Microscope::allImagesReceived, this, &AbstractEthernetDriver::sendTrigDown, Qt::QueuedConnection);
    connect(mMicroscope.data(), &Microscope::frameAvailable, this, &AbstractEthernetDriver::frameAvailable);
    mMicroscope->setUp();
    handleConnection();
}

void DriverV2::handleConnection()
{
    emit connectionChanged();
    if (mMicroscope && !mMicroscope->isReady())
        mMicroscope->loadMaskFile();
}

void DriverV2::handleMicroscopeReady()
{
    sendHostState(1);
    emit connectionChanged();
    emit toggleConnectionTimer(true);
}
