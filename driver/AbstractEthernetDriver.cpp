/*
 * Turns requests into command datagrams and into calls on the current microscope object, which a
 * subclass creates and dropMicroscope discards. initialize has to run before anything is encoded,
 * because it picks the encoder by firmware version. Nothing is written to a socket here: frames
 * leave through the sendDatagram signal, and arriving packets are passed in through
 * handleFrameDatagram and trigMessageReceived. Without a microscope the queries answer false, zero
 * or empty.
 */
#include "driver/AbstractEthernetDriver.h"

#include "driver/EthernetEncoderV1.h"
#include "driver/EthernetEncoderV2.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>
#include "common/LogCategories.h"

AbstractEthernetDriver::AbstractEthernetDriver(int major, int minor, quint8 startMode, QObject* parent)
    : QObject(parent)
    , mMajor(major)
    , mMinor(minor)
    , mStartMode(startMode)
{
}

AbstractEthernetDriver::~AbstractEthernetDriver()
{
    if (mNoResponseTimer)
        mNoResponseTimer->stop();
    // Cleared before the signal, so that a receiver asking back during connectionChanged finds no
    // microscope.
    mMicroscope.reset();
    emit connectionChanged();
}

bool AbstractEthernetDriver::event(QEvent* event)
{
    return mBlockingCalls.deliver(event, [&] { return QObject::event(event); });
}

void AbstractEthernetDriver::initialize()
{
    // Versions from 1.14 within major 1 and from 3.4 within major 3 get the second encoder; 1.13,
    // 3.3 and any 2.x get the first.
    if ((mMajor == 1 && mMinor >= 14) || (mMajor == 3 && mMinor >= 4))
        mEncoder.reset(new EthernetEncoderV2);
    else
        mEncoder.reset(new EthernetEncoderV1);
    mMicroscope.reset();
    mFrameTools.reset(new FrameTools);
}

void AbstractEthernetDriver::sendCommand(int command, quint8 value)
{
    emit sendDatagram(mEncoder->encodeCommand(command, value));
}

void AbstractEthernetDriver::sendCommand(int command, const QByteArray& payload)
{
    // The length travels as one byte, so the size is cut before the cast: 300 bytes would
    // otherwise wrap to 44.
    emit sendDatagram(mEncoder->encodeCommand(command, reinterpret_cast<const quint8*>(payload.constData()),
                                              static_cast<quint8>(qMin(payload.size(), 251))));
}

void AbstractEthernetDriver::sendHostState(int value)
{
    sendCommand(194, static_cast<quint8>(value));
}

void AbstractEthernetDriver::pauseWithEvents(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Slots of this driver can run inside this loop, so a caller must not rely on checks of the
    // members it made before the pause.
    while (elapsed.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
        // processEvents returns as soon as nothing is pending; the short sleep keeps the loop from
        // spinning at full load.
        QThread::usleep(200);
    }
}

void AbstractEthernetDriver::emitDefaultDeviceSelect()
{
    // The cast gives null for an encoder that is not an EthernetEncoderV1, and then nothing is
    // sent.
    if (auto v1 = qSharedPointerDynamicCast<EthernetEncoderV1>(mEncoder))
        emit sendDatagram(v1->encodeDefaultDeviceSelect());
}

void AbstractEthernetDriver::dropMicroscope()
{
    mMicroscope.reset();
    emit connectionChanged();
}

bool AbstractEthernetDriver::isMicroscopeReady()
{
    return mMicroscope && mMicroscope->isReady();
}

void AbstractEthernetDriver::prepareForShutdown()
{
    if (mMicroscope)
        mMicroscope->beginFlushWait();
    // Sent even when there is no microscope object, so the encoder must exist by now.
    sendHostState(2);
}

void AbstractEthernetDriver::setLedCurrent(double current)
{
    Q_UNUSED(current)
}

bool AbstractEthernetDriver::isMicroscopeConnected()
{
    return !mMicroscope.isNull();
}

bool AbstractEthernetDriver::isMaskLoaded()
{
    return mMicroscope && mMicroscope->isMaskLoaded();
}

void AbstractEthernetDriver::toggleCapture(bool toggled)
{
    if (!mMicroscope)
        return;
    if (toggled)
        mMicroscope->startCapture();
    else
        mMicroscope->beginFlushWait();
}

void AbstractEthernetDriver::setGain(double value, int sensorId)
{
    // The fraction is cut off, so 1.9 selects gain 1.
    if (mMicroscope)
        mMicroscope->setGain(static_cast<int>(value), sensorId);
}

void AbstractEthernetDriver::setCameraFPS(double fps)
{
    if (!mMicroscope) {
        qCDebug(lcDriver) << "Microscope pas connecte!!!";
        return;
    }
    // The negated comparison refuses NaN as well as zero and negative rates, none of which give a
    // usable period below.
    if (!(fps > 0.0))
        return;
    // The exposure is set to the whole frame period: 20 fps gives 1000 / 20 = 50 ms.
    mMicroscope->setExposureMs(1000.0 / fps);
    quint8 payload[4];
    FrameTools::writeBigEndian(FrameTools::toPeriodTicks(fps), payload, 4);
    emit sendDatagram(mEncoder->encodeCommand(64, payload, 4));
}

void AbstractEthernetDriver::setExternalTrigger(bool value, int count)
{
    if (!mMicroscope)
        return;
    mMicroscope->clearBuffers();
    sendCommand(201, static_cast<quint8>(value ? 1 : 0));
    // Frames per trigger travel as 16 bits: refuse to wrap a larger count.
    const int frames = qBound(0, count, 0xFFFF);
    // High byte first: a count of 300 travels as 0x01, 0x2C.
    const quint8 payload[2] = {static_cast<quint8>(frames >> 8), static_cast<quint8>(frames & 0xFF)};
    emit sendDatagram(mEncoder->encodeCommand(202, payload, 2));
    if (!value)
        sendCommand(192, static_cast<quint8>(0));
    mMicroscope->setExternalTrigger(value);
    // The connection timer is asked to stop while external triggering is on and to run again once
    // it is switched off.
    emit toggleConnectionTimer(!value);
}

void AbstractEthernetDriver::setDestinationIpAddress(QByteArray array)
{
    // An address is exactly four bytes; anything else would tell the microscope to send its
    // frames to a wrong host.
    if (array.size() != 4) {
        qWarning() << "Vistrel: a destination address of" << array.size() << "bytes is refused";
        return;
    }
    QByteArray payload = array;
    // The payload is eleven bytes long: four of address, six zeros and the closing 0x03.
    payload.append(QByteArray(6, '\0'));
    payload.append(char(0x03));
    sendCommand(261, payload);
}

void AbstractEthernetDriver::setTriggerOutMode(AbstractEthernetDriver::TriggerOutMode mode)
{
    sendCommand(197, static_cast<quint8>(mode));
    // Blocks this thread for 2 ms after the command, so no other frame can leave from here in that
    // time.
    QThread::msleep(2);
}

bool AbstractEthernetDriver::isExternalTrigger()
{
    return mMicroscope && mMicroscope->isExternalTrigger();
}

bool AbstractEthernetDriver::isCapturing()
{
    return mMicroscope && mMicroscope->isCapturing();
}

quint8 AbstractEthernetDriver::getNumberOfSensors()
{
    return mMicroscope ? static_cast<quint8>(mMicroscope->sensorCount()) : 0;
}

QByteArray AbstractEthernetDriver::getUid()
{
    return mMicroscope ? mMicroscope->uid() : QByteArray();
}

bool AbstractEthernetDriver::isVorin()
{
    return mMicroscope && mMicroscope->isVorin();
}

bool AbstractEthernetDriver::copyNewMaskFile(QString filename)
{
    if (mMicroscope)
        mMicroscope->beginFlushWait();
    emit connectionChanged();
    // Tested again after the signal, because a directly connected receiver may have caused the
    // microscope to be dropped.
    return mMicroscope && mMicroscope->replaceMaskFile(filename);
}

bool AbstractEthernetDriver::isImageReady()
{
    return mMicroscope && mMicroscope->isImageReady();
}

QSharedPointer<Image> AbstractEthernetDriver::getImage()
{
    return mMicroscope ? mMicroscope->getImage() : QSharedPointer<Image>();
}

void AbstractEthernetDriver::clearBuffers()
{
    if (mMicroscope)
        mMicroscope->clearBuffers();
}

void AbstractEthernetDriver::handleFrameDatagram(QByteArray datagram)
{
    if (mMicroscope)
        mMicroscope->handleframeDatagram(datagram);
}

void AbstractEthernetDriver::trigMessageReceived(QByteArray data)
{
    // The size is tested first because at() must not read past the end. Messages that do not begin
    // with 0x11 0x00 are ignored.
    if (data.size() >= 2 && static_cast<quint8>(data.at(0)) == 0x11 && data.at(1) == 0x00 && mMicroscope)
        mMicroscope->expectTriggerImages();
}
