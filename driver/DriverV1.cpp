/*
 * Takes a first-generation microscope from identification through the mask archive to capture.
 * readMicroscopeId asks for the identity, handleId counts valid replies and creates the
 * microscope, and handleConnection then loads the mask file for a lens microscope or requests the
 * archive for the others. A timer repeats a stalled request and finally falls back to a saved
 * archive; handleMicroscopeReady ends the sequence. initialize must come first, since it makes the
 * encoder and both timers.
 */
#include "driver/DriverV1.h"

#include "driver/EthernetEncoderV1.h"

#include <QDebug>
#include <QThread>
#include <atomic>

namespace {

// Valid identities received while no microscope object exists, counted across every
// first-generation driver.
std::atomic<int> sharedIdentities{0};
// Shared by every driver of this class; a new value counts from the next start of the timer.
std::atomic<int> zipTransferTimeoutMs{3000};
constexpr int identificationPauseMs = 5;

// Classifies an identification reply. Returns the identity (empty for none) and sets *lens
// for the name form.
QByteArray identityOf(const QByteArray& reply, bool* isSerial, bool* isName)
{
    *isSerial = false;
    *isName = false;
    // The forms below look at the first 20 bytes, so a shorter reply counts as having no identity.
    if (reply.size() < 20)
        return {};
    const auto* b = reinterpret_cast<const quint8*>(reply.constData());
    if (b[0] == 0x20 && (b[1] == 0xBA || b[1] == 0xBB)) {
        QString text;
        for (int i = 0; i < 20; ++i)
            text += QString::number(b[i], 16);
        *isSerial = true;
        // Bytes below 0x10 give a single digit, so the eight characters can span more than four
        // bytes: an ending of 12 0A 34 56 78 becomes 12a345678 and yields 2a345678.
        return text.right(8).toLatin1();
    }
    if (b[0] != 0) {
        const int zero = reply.indexOf('\0');
        if (zero >= 0 && zero < 20) {
            *isName = true;
            // The first byte is not zero, so the name before the terminator has at least one
            // character and cannot be mistaken for a missing identity.
            return reply.left(zero);
        }
    }
    return {};
}

} // namespace

DriverV1::DriverV1(int major, int minor, quint8 startMode, QObject* parent)
    : AbstractEthernetDriver(major, minor, startMode, parent)
{
}

DriverV1::~DriverV1()
{
    if (mZipTransferTimer)
        mZipTransferTimer->stop();
}

void DriverV1::setZipTransferTimeout(int ms)
{
    zipTransferTimeoutMs = ms;
}

int DriverV1::sharedIdentityCount()
{
    return sharedIdentities;
}

void DriverV1::resetSharedIdentityCount()
{
    sharedIdentities = 0;
}

void DriverV1::initialize()
{
    AbstractEthernetDriver::initialize();
    mNoResponseTimer.reset(new QTimer);
    mNoResponseTimer->setSingleShot(true);
    // Runs out 500 ms after the latest identification request unless a valid identity stops it.
    mNoResponseTimer->setInterval(500);
    connect(mNoResponseTimer.data(), &QTimer::timeout, this, &DriverV1::handleNoResponse);
    mZipTransferTimer.reset(new QTimer);
    mZipTransferTimer->setSingleShot(true);
    connect(mZipTransferTimer.data(), &QTimer::timeout, this, &DriverV1::handleZipTransferStalled);
}

void DriverV1::readMicroscopeId()
{
    if (!mEncoder)
        return;
    // Started before sending, because a reply can already be handled during the pauses below.
    // Starting it afterwards would undo the stop in handleId and report a silence that did not
    // happen.
    mNoResponseTimer->start();
    const QList<QByteArray> frames = mEncoder->encodeRegisterRead(2, 0, 28) + mEncoder->encodeRegisterRead(4, 0, 28);
    for (int i = 0; i < frames.size(); ++i) {
        if (i > 0)
            pauseWithEvents(identificationPauseMs);
        emit sendDatagram(frames.at(i));
    }
}

bool DriverV1::getConnectionState()
{
    return !mMicroscope.isNull();
}

void DriverV1::handleId(QByteArray datagram)
{
    bool isSerial = false;
    bool isName = false;
    const QByteArray identity = identityOf(datagram, &isSerial, &isName);
    // A reply of neither form leaves the lens flag as it was.
    if (isSerial)
        mLens = false;
    else if (isName)
        mLens = true;

    if (identity.isEmpty()) {
        ++mRepliesWithoutId;
        // A valid identity resets the count, so a microscope is dropped at the sixth reply in a
        // row without one.
        if (mMicroscope && mRepliesWithoutId > 5) {
            // With the flag cleared first, prepareForShutdown sends no lens parking frames.
            mLens = false;
            prepareForShutdown();
            dropMicroscope();
        }
        return;
    }

    mNoResponseTimer->stop();
    if (!getConnectionState()) {
        ++sharedIdentities;
        // A lens microscope is made at its first valid identity, any other at the fourth.
        // Identities that another driver of this class received count too.
        if (mLens || sharedIdentities > 3) {
            sendHostState(2);
            createMicroscope(identity);
            sharedIdentities = 0;
        } else {
            // The status reply stopped the polling; without it no further identity would
            // arrive and the microscope would never be made.
            emit toggleConnectionTimer(true);
        }
    } else if (!mMicroscope->isCapturing()) {
        // During a capture the polling is not switched back on.
        emit toggleConnectionTimer(true);
    }
    mRepliesWithoutId = 0;
}

void DriverV1::handleNoResponse()
{
    emitDefaultDeviceSelect();
    // While capturing, only the device selection above is sent; command 320 and the restart of the
    // polling are left out.
    if (mMicroscope && mMicroscope->isCapturing())
        return;
    sendCommand(320, static_cast<quint8>(1));
    emit toggleConnectionTimer(true);
}

void DriverV1::createMicroscope(QByteArray identity)
{
    // Others may still hold the old object through microscope(), so its signals are cut off before
    // it is replaced.
    if (mMicroscope)
        mMicroscope->disconnect(this);
    mMicroscope.reset(new Microscope(mStartMode, 1, mLens, identity, mEncoder));
    connect(mMicroscope.data(), &Microscope::zipFileLengthAvailable, this, &DriverV1::handleZipFileLength);
    connect(mMicroscope.data(), &Microscope::zipTransferRefused, this, &DriverV1::handleZipTransferRefused);
    connect(mMicroscope.data(), &Microscope::sendDatagramToCommunicator, this, &AbstractEthernetDriver::sendDatagram);
    connect(mMicroscope.data(), &Microscope::microscopeReady, this, &DriverV1::handleMicroscopeReady);
    // The direct connection passes the signal on in the emitting thread, without waiting for this
    // driver's event loop.
    connect(mMicroscope.data(), &Microscope::allImagesReceived, this, &AbstractEthernetDriver::sendTrigDown, Qt::DirectConnection);
    connect(mMicroscope.data(), &Microscope::frameAvailable, this, &AbstractEthernetDriver::frameAvailable);
    mZipAttempts = 0;
    // Comes after the connections, since anything emitted during the setup would otherwise reach
    // nobody.
    mMicroscope->setUp();
    if (mLens)
        initializeLens();
    handleConnection();
}

void DriverV1::handleConnection()
{
    if (mMicroscope && mMicroscope->isReady())
        return;
    emit connectionChanged();
    if (mLens) {
        if (mMicroscope)
            mMicroscope->loadMaskFile();
        return;
    }
    // The first request runs with a transfer size of 30; handleZipFileLength sets the larger size
    // once the length is known and asks again.
    setTransferSize(30);
    if (mMicroscope && mStartMode == 0 && !mMicroscope->isMaskLoaded() && !mMicroscope->isZipRequested()) {
        emit toggleConnectionTimer(false);
        // Marking the request keeps a repeated handleConnection from asking a second time while
        // the transfer is under way.
        mMicroscope->markZipRequested();
        sendCommand(321, static_cast<quint8>(1));
        mZipTransferTimer->start(zipTransferTimeoutMs);
    }
}

void DriverV1::requestZipTransfer()
{
    setTransferSize(30);
    mMicroscope->markZipRequested();
    sendCommand(321, static_cast<quint8>(1));
    mZipTransferTimer->start(zipTransferTimeoutMs);
}

void DriverV1::handleZipTransferStalled()
{
    if (!mMicroscope || mMicroscope->isReady())
        return;
    ++mZipAttempts;
    // The original request is attempt 1. With three attempts the first and second timeouts ask
    // again, and the third gives up.
    if (mZipAttempts < zipTransferAttempts) {
        qWarning() << "Vistrel: the mask archive transfer stalled; asking again (attempt" << mZipAttempts + 1 << "of"
                   << zipTransferAttempts << ")";
        requestZipTransfer();
        return;
    }
    qWarning() << "Vistrel: the mask archive transfer stalled" << zipTransferAttempts << "times; given up";
    giveUpZipTransfer();
}

void DriverV1::handleZipTransferRefused()
{
    if (mZipTransferTimer)
        mZipTransferTimer->stop();
    giveUpZipTransfer();
}

void DriverV1::giveUpZipTransfer()
{
    if (!mMicroscope)
        return;
    // The microscope is usable without a fresh archive: an archive saved before for this
    // identity is read, and without one frames pass uncorrected.
    mMicroscope->loadMaskFile();
}

void DriverV1::handleMicroscopeReady()
{
    // Stopped so that a transfer that has ended is not later taken for a stalled one.
    if (mZipTransferTimer)
        mZipTransferTimer->stop();
    sendHostState(1);
    emit connectionChanged();
    emit toggleConnectionTimer(true);
}

void DriverV1::handleZipFileLength(uint length)
{
    // A length of 100000 sets a transfer size of 123000.
    setTransferSize(length + 23000u);
    sendCommand(321, static_cast<quint8>(1));
    mZipTransferTimer->start(zipTransferTimeoutMs);
}

void DriverV1::handleZipDatagram(QByteArray datagram)
{
    if (!mMicroscope)
        return;
    mMicroscope->handleZipDatagram(datagram);
    // Each datagram of a running transfer restarts the timer, so it measures silence and not the
    // total duration. The state is read after the handling because that may have ended the
    // transfer.
    if (mMicroscope && mMicroscope->isTransferActive())
        mZipTransferTimer->start(zipTransferTimeoutMs);
}

void DriverV1::setTransferSize(quint32 value)
{
    quint8 bytes[4];
    FrameTools::writeBigEndian(value, bytes, 4);
    // The bytes go out as four separate commands, 323 to 326, highest byte first: 30 is sent as 0,
    // 0, 0, 30.
    for (int i = 0; i < 4; ++i)
        sendCommand(323 + i, bytes[i]);
}

void DriverV1::writeMaximRegister(DriverV1::MaximRegister address, QByteArray payload)
{
    const QList<QByteArray> frames = mEncoder->encodeRegisterWrite(3, address, payload);
    for (const QByteArray& frame : frames)
        emit sendDatagram(frame);
    emitDefaultDeviceSelect();
}

int DriverV1::lensCode(double x) const
{
    const Microscope::LensParams p = mMicroscope ? mMicroscope->lensParams() : Microscope::LensParams();
    double v;
    // With a range of 90 the relation is linear: x = max gives 24.4, and x = max - 45 gives 47.2.
    // Otherwise the microscope's own cubic coefficients are used.
    if (p.range == 90)
        v = (p.max - x) * 45.6 / 90.0 + 24.4;
    else
        v = p.A * x * x * x + p.B * x * x + p.C * x + p.D;
    // Maps 24.4 to 0 and 70.0 to 255, so 47.2 becomes 127.5 and is cut to 127. The negated
    // comparison below also catches NaN, which must not reach the cast to int.
    const double code = (v - 24.4) / 45.6 * 255.0;
    // The lens driver takes one byte: a position beyond its range is held at the end.
    if (!(code >= 0.0))
        return 0;
    if (code >= 255.0)
        return 255;
    return static_cast<int>(code);
}

void DriverV1::setLensValueFromMicrons(double value)
{
    if (!mMicroscope)
        return;
    QByteArray payload;
    payload.append(static_cast<char>(lensCode(value)));
    payload.append(char(0x02));
    writeMaximRegister(8, payload);
}

void DriverV1::initializeLens()
{
    writeMaximRegister(3, QByteArray(1, '\0'));
    writeMaximRegister(3, QByteArray::fromHex("03000000000002"));
    QThread::msleep(10);
    QByteArray payload;
    // The calibration in lensCode comes from the same microscope object, so that object has to be
    // in place before this runs.
    payload.append(static_cast<char>(lensCode(mMicroscope ? mMicroscope->lensParams().initialPos : 0)));
    payload.append(char(0x02));
    writeMaximRegister(8, payload);
}

void DriverV1::parkLens()
{
    writeMaximRegister(3, QByteArray::fromHex("0002"));
    QThread::msleep(10);
}

void DriverV1::setLedCurrent(double current)
{
    if (!mMicroscope || !mMicroscope->isReady())
        return;
    // The current is a percentage of a 12-bit full scale: 50 gives 2047.5, cut to 2047 and sent as
    // 0x07, 0xFF. Values outside 0 to 100 end at 0 or 4095.
    const float fraction = static_cast<float>(current) / 100.0f * 4095.0f;
    const int value = qBound(0, static_cast<int>(fraction), 4095);
    const quint8 payload[2] = {static_cast<quint8>(value >> 8), static_cast<quint8>(value & 0xFF)};
    emit sendDatagram(mEncoder->encodeCommand(195, payload, 2));
    sendCommand(192, static_cast<quint8>(mMicroscope->isCapturing() ? 3 : 2));
}

void DriverV1::prepareForShutdown()
{
    if (mLens)
        parkLens();
    // Cleared before setLedCurrent, whose closing command 192 then carries 2 instead of 3.
    if (mMicroscope)
        mMicroscope->setCapturing(false);
    setLedCurrent(0);
    AbstractEthernetDriver::prepareForShutdown();
}

void DriverV1::toggleCapture(bool toggled)
{
    // A QTimer may be stopped only in the thread it lives in; the queued call ensures that
    // whichever thread calls this method. The stop therefore takes effect only when that thread
    // next handles its events.
    if (mNoResponseTimer)
        QMetaObject::invokeMethod(mNoResponseTimer.data(), "stop", Qt::QueuedConnection);
    AbstractEthernetDriver::toggleCapture(toggled);
}

Microscope::LensParams DriverV1::getLensParams()
{
    return mMicroscope ? mMicroscope->lensParams() : Microscope::LensParams();
}
