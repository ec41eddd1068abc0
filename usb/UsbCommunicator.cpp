#include "usb/UsbCommunicator.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cstring>
#include "common/LogCategories.h"
#include "common/HandOver.h"

UsbCommunicator::UsbCommunicator(QObject *parent)
    : QObject(parent)
{
    registerUsbCommFrameMetaType();
    qRegisterMetaType<QVector<quint8>>("QVector<quint8>");
    mPollTimer = new QTimer(this);
    // Every transport steps its queries by this timer (retries and give-up).
    mQueryTimer.setInterval(DEFAULT_QUERY_TIMER_MS);
    connect(&mQueryTimer, &QTimer::timeout, this, &UsbCommunicator::TransmitQuery);
    mPaceClock.start();
}

UsbCommunicator::~UsbCommunicator()
{
    // The transport has ended the pacing in its destructor (endPacing), so nothing is held
    // any more; should one have forgotten, what is held is dropped with it, never handed to a
    // transport that is gone.
    {
        std::lock_guard<std::recursive_mutex> lock(mHeldMutex);
        mPacingEnded = true;
        mHeld.clear();
    }
    stopPacing();
}

void UsbCommunicator::flushFluoBuffer(QVector<quint8> &buffer, quint8 channel)
{
    Q_UNUSED(channel)
    if (mFluoLength <= 2)
        return;
    if (buffer.size() < int(mFluoLength) + 1)
        buffer.resize(int(mFluoLength) + 1);
    buffer[0] = STREAM_FLUO_DATA;
    buffer.resize(int(mFluoLength) + 1);
    mFluoLength = 0;
}

quint32 UsbCommunicator::getFluoBufferLength() const
{
    return mFluoLength;
}

bool UsbCommunicator::getIsConnected() const
{
    return mIsConnected;
}

int UsbCommunicator::unsentMessageCount() const
{
    std::lock_guard<std::mutex> lock(mSendMutex);
    return int(((mWritePos + USB_FRAM_BUF - mReadPos) % USB_FRAM_BUF) / MAX_STR);
}

int UsbCommunicator::heldMessageCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mHeldMutex);
    return int(mHeld.size());
}

// ---------------------------------------------------------------------------------------------
// Paced sending

void UsbCommunicator::setUsbBuff(QVector<quint8> buf)
{
    std::lock_guard<std::recursive_mutex> lock(mHeldMutex);
    if (mHeld.empty() && nowNs() >= mNextAllowedNs) {
        transmitLocked(std::move(buf), 0);
        // With no pause asked the sender keeps the transport's gap itself, as senders always
        // did, so that a sender of single commands (pulse generator, light source) finds each
        // one with the box when it goes on. A pause asked after it is kept from the gap's end
        // by the pacing thread.
        spinUntilAllowedLocked();
        return;
    }
    if (mPacingEnded) {
        // The transport is going away: no thread hands anything over any more, the sender
        // waits out the pause itself.
        waitUntilAllowedLocked();
        transmitLocked(std::move(buf), 0);
        return;
    }
    // At the bound the sender hands the oldest over itself, waiting out its pause, as every
    // sender did when the pauses were slept by their senders.
    while (mHeld.size() >= size_t(MAX_HELD_MESSAGES))
        releaseOldestLocked(true);
    mHeld.push_back({std::move(buf), 0});
    startPacingLocked();
    mPacerWake.notify_all();
}

void UsbCommunicator::pauseAfterLastMessage(int ms)
{
    if (ms <= 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(mHeldMutex);
    if (mHeld.empty()) {
        // After the message just handed over, behind the transport's own gap.
        mLastPauseMs = std::max(mLastPauseMs, ms);
        mNextAllowedNs = std::max(mNextAllowedNs, mLastSentNs + gapNs() + qint64(mLastPauseMs) * 1000000);
    } else {
        mHeld.back().pauseAfterMs = std::max(mHeld.back().pauseAfterMs, ms);
    }
}

void UsbCommunicator::setMessageGapMs(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(mHeldMutex);
    mGapMs = std::max(ms, 0);
}

void UsbCommunicator::transmitLocked(QVector<quint8> buf, int pauseAfterMs)
{
    transmit(std::move(buf));
    mLastSentNs = nowNs();
    mLastPauseMs = pauseAfterMs;
    mNextAllowedNs = std::max(mNextAllowedNs, mLastSentNs + gapNs() + qint64(pauseAfterMs) * 1000000);
}

void UsbCommunicator::spinUntilAllowedLocked()
{
    // Busy: a sleep of 2 ms comes back late on a loaded machine.
    while (nowNs() < mNextAllowedNs) {
    }
}

void UsbCommunicator::waitUntilAllowedLocked()
{
    const qint64 early = mNextAllowedNs - nowNs();
    if (early > 0)
        QThread::usleep(static_cast<unsigned long>((early + 999) / 1000));
}

bool UsbCommunicator::releaseOldestLocked(bool wait)
{
    if (mHeld.empty())
        return false;
    if (mNextAllowedNs > nowNs()) {
        if (!wait)
            return false;
        waitUntilAllowedLocked();
    }
    HeldMessage message = std::move(mHeld.front());
    mHeld.pop_front();
    transmitLocked(std::move(message.bytes), message.pauseAfterMs);
    return true;
}

void UsbCommunicator::startPacingLocked()
{
    if (mPacerRunning)
        return;
    // A thread told to end that has not been joined yet holds no lock any more: joined here.
    if (mPacer.joinable()) {
        if (mPacer.get_id() == std::this_thread::get_id())
            mPacer.detach();
        else
            mPacer.join();
    }
    mPacerEnding = false;
    mPacerRunning = true;
    mPacer = std::thread([this] { pace(); });
}

void UsbCommunicator::pace()
{
#ifdef Q_OS_LINUX
    pthread_setname_np(pthread_self(), "usb pacing");
#endif
    std::unique_lock<std::recursive_mutex> lock(mHeldMutex);
    while (!mPacerEnding) {
        if (mHeld.empty()) {
            mPacerWake.wait(lock);
            continue;
        }
        const qint64 early = mNextAllowedNs - nowNs();
        if (early > 0) {
            // Its own clock: how busy the program's other threads are does not stretch it.
            mPacerWake.wait_for(lock, std::chrono::nanoseconds(early));
            continue;
        }
        releaseOldestLocked(false);
    }
}

void UsbCommunicator::stopPacing()
{
    std::thread pacer;
    {
        std::lock_guard<std::recursive_mutex> lock(mHeldMutex);
        mPacerEnding = true;
        mPacerRunning = false;
        pacer = std::move(mPacer);
    }
    mPacerWake.notify_all();
    if (pacer.joinable()) {
        // Asked from the pacing thread itself (a transport closing from within its sending):
        // it ends by itself once it returns to its loop.
        if (pacer.get_id() == std::this_thread::get_id())
            pacer.detach();
        else
            pacer.join();
    }
}

void UsbCommunicator::releaseHeldMessagesNow()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mHeldMutex);
        while (releaseOldestLocked(true)) {
        }
    }
    stopPacing();
}

void UsbCommunicator::endPacing()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mHeldMutex);
        mPacingEnded = true;
    }
    releaseHeldMessagesNow();
}

quint16 UsbCommunicator::getQueryState() const
{
    std::lock_guard<std::mutex> lock(mQueryMutex);
    return mQueryState;
}

qint16 UsbCommunicator::getRetriesLeft() const
{
    std::lock_guard<std::mutex> lock(mQueryMutex);
    return mRetriesLeft;
}

quint8 UsbCommunicator::getAwaitedReplyCode() const
{
    std::lock_guard<std::mutex> lock(mQueryMutex);
    return mAwaitedCode;
}

quint16 UsbCommunicator::queryDelay() const
{
    std::lock_guard<std::mutex> lock(mQueryMutex);
    return mDelayMs;
}

void UsbCommunicator::sendQuery(QVector<quint8> msg, ushort DelayInMs, ushort Retries)
{
    if (msg.isEmpty()) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "empty query ignored";
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mQueryMutex);
        mAwaitedCode = msg[0];
        // Retries counts every transmission, the first included; 0 would leave the counter
        // below zero and the query would be resent for ever, so it means one transmission.
        mRetriesLeft = qint16(qMin<int>(qMax<int>(Retries, 1), 32767));
        mDelayMs = DelayInMs;
        mStoredQuery = msg;
        mRetriesLeft = qint16(mRetriesLeft - 1);
        mQueryState = QueryWaiting;
        mDeadline = QDateTime::currentMSecsSinceEpoch() + mDelayMs;
    }
    // Every query needs the timer for its retries and its give-up, also after an earlier
    // query stopped it.
    startQueryTimer();
    setUsbBuff(msg);
}

void UsbCommunicator::TransmitQuery()
{
    QVector<quint8> toSend;
    bool giveUp = false;
    quint8 code = 0;
    {
        std::lock_guard<std::mutex> lock(mQueryMutex);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        switch (mQueryState) {
        case QueryTransmit:
            if (mRetriesLeft != 0) {
                toSend = mStoredQuery;
                mRetriesLeft = qint16(mRetriesLeft - 1);
                mQueryState = QueryWaiting;
                mDeadline = now + mDelayMs;
            }
            break;
        case QueryWaiting:
            if (mRetriesLeft != 0) {
                if (mDeadline < now) {
                    mDeadline = now + mDelayMs;
                    toSend = mStoredQuery;
                    mRetriesLeft = qint16(mRetriesLeft - 1);
                }
            } else {
                mQueryState = QueryTransmit;
                giveUp = true;
                code = mAwaitedCode;
            }
            break;
        default:
            break;
        }
    }
    if (giveUp) {
        stopQueryTimer();
        emit noResponseReceived(code);
    } else if (!toSend.isEmpty()) {
        setUsbBuff(toSend);
    }
}

QVector<quint8> UsbCommunicator::getMsgQVector(const quint8 *dataBuff, int msgPos,
                                               int arbitraryUsbBufferLength)
{
    QVector<quint8> msg;
    if (!dataBuff || msgPos < 0 || arbitraryUsbBufferLength <= 0)
        return msg;
    msg.resize(arbitraryUsbBufferLength);
    std::memcpy(msg.data(), dataBuff + msgPos, size_t(arbitraryUsbBufferLength));
    return msg;
}

void UsbCommunicator::cancelMassDataTransfers() {}

void UsbCommunicator::cancelMassDataTransfers(int endPt1, int endPt2)
{
    Q_UNUSED(endPt1)
    Q_UNUSED(endPt2)
}

void UsbCommunicator::setPollInterval(int time)
{
    mPollTimer->setInterval(time);
}

bool UsbCommunicator::ReceiveQuery(QVector<quint8> msg)
{
    if (msg.isEmpty())
        return false;
    {
        std::lock_guard<std::mutex> lock(mQueryMutex);
        if (msg[0] != mAwaitedCode)
            return false;
        mQueryState = QueryIdle;
        mRetriesLeft = 0;
    }
    stopQueryTimer();
    emit responseReceived(msg);
    return true;
}

void UsbCommunicator::StopTxRetries()
{
    {
        std::lock_guard<std::mutex> lock(mQueryMutex);
        mQueryState = QueryIdle;
        mRetriesLeft = 0;
    }
    stopQueryTimer();
}

bool UsbCommunicator::queryPendingLocked() const
{
    return mQueryState == QueryWaiting || (mQueryState == QueryTransmit && mRetriesLeft != 0);
}

void UsbCommunicator::startQueryTimer()
{
    auto start = [this] {
        if (!mQueryTimer.isActive())
            mQueryTimer.start();
    };
    if (mQueryTimer.thread() == QThread::currentThread())
        start();
    else
        QMetaObject::invokeMethod(&mQueryTimer, handOver::posted(start), Qt::QueuedConnection);
}

void UsbCommunicator::stopQueryTimer()
{
    // A stop posted from another thread can arrive after a new query was sent: it stops the
    // timer only while no query is pending, so that query still gets its retries.
    auto stop = [this] {
        {
            std::lock_guard<std::mutex> lock(mQueryMutex);
            if (queryPendingLocked())
                return;
        }
        mQueryTimer.stop();
    };
    if (mQueryTimer.thread() == QThread::currentThread())
        stop();
    else
        QMetaObject::invokeMethod(&mQueryTimer, handOver::posted(stop), Qt::QueuedConnection);
}

bool UsbCommunicator::queueMessage(const QVector<quint8> &msg)
{
    if (msg.isEmpty()) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "empty message refused";
        return false;
    }
    if (msg.size() > USB_BUFFER_SIZE) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "message of" << msg.size() << "bytes refused: at most"
                 << USB_BUFFER_SIZE << "bytes fit in one packet";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mSendMutex);
        const quint32 unsent = ((mWritePos + USB_FRAM_BUF - mReadPos) % USB_FRAM_BUF) / MAX_STR;
        if (unsent >= quint32(MAX_UNSENT_MESSAGES)) {
            qCDebug(lcUsb) << Q_FUNC_INFO << "send ring full:" << unsent
                     << "messages wait; message with code" << msg[0] << "refused";
            return false;
        }
        quint8 *slot = mUsbBuffer + mWritePos;
        std::memset(slot + 1, 0, USB_BUFFER_SIZE);
        std::memcpy(slot + 1, msg.constData(), size_t(msg.size()));
        mWritePos = (mWritePos + MAX_STR) % USB_FRAM_BUF;
    }
    return true;
}

bool UsbCommunicator::takeNextSlotLocked(quint8 *&slotPayload)
{
    if (mReadPos == mWritePos)
        return false;
    slotPayload = mUsbBuffer + mReadPos + 1;
    mReadPos = (mReadPos + MAX_STR) % USB_FRAM_BUF;
    return true;
}

quint32 UsbCommunicator::getUSBbufLength() const
{
    return mWritePos;
}

void UsbCommunicator::blockingDelay(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
    }
}

void UsbCommunicator::appendScopePacket(const quint8 *packet, int length)
{
    if (length < USB_BUFFER_SIZE) {
        // What the buffer holds goes first, so that the samples before the cut keep their
        // place in the stream; the cut packet's own bytes are not samples to trust.
        if (mScopeBuffer.size() > 1) {
            const QVector<quint8> held = mScopeBuffer;
            emit newScopeDataReceived(held);
        }
        mScopeBuffer.clear();
        emit scopePacketDropped(qMax(0, length));
        return;
    }
    if (mScopeBuffer.isEmpty()) {
        mScopeBuffer.reserve(ACQ_BUF_SIZE + 1);
        mScopeBuffer.append(GET_MODULATION_DATA);
    }
    for (int i = 2; i < USB_BUFFER_SIZE; ++i)
        mScopeBuffer.append(packet[i]);
    if (mScopeBuffer.size() >= ACQ_BUF_SIZE) {
        const QVector<quint8> full = mScopeBuffer;
        mScopeBuffer.clear();
        emit newScopeDataReceived(full);
    }
}

void UsbCommunicator::appendFluoPacket(const quint8 *packet)
{
    const int needed = int(mFluoLength) + 1 + (USB_BUFFER_SIZE - 2);
    if (mFluoBuffer.size() < needed)
        mFluoBuffer.resize(needed);
    std::memcpy(mFluoBuffer.data() + mFluoLength + 1, packet + 2, USB_BUFFER_SIZE - 2);
    mFluoLength += USB_BUFFER_SIZE - 2;
    if (mFluoLength >= ACQ_BUF_SIZE)
        flushFluoBuffer(mFluoBuffer, quint8(packet[1] & 0x0F));
}
