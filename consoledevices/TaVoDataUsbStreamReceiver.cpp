#include "consoledevices/TaVoDataUsbStreamReceiver.h"

#include <QDebug>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "consoledevices/TavoUsbFrameDecoder.h"
#include "usb/USBDataBuffer.h"
#include "common/LogCategories.h"
#include "usb/BoxCodes.h"

namespace
{
constexpr int samplesPerPacket = TavoUsbFrameDecoder::SAMPLES_PER_PACKET;
} // namespace

TaVoDataUsbStreamReceiver::TaVoDataUsbStreamReceiver(int channelCount, QSharedPointer<AcquisitionUSBFrameDecoder> decoder,
                                                     int streamId, QObject* parent)
    : DataUSBStreamReceiver(channelCount, decoder, streamId, parent)
    , mTavoDecoder(qSharedPointerDynamicCast<TavoUsbFrameDecoder>(decoder))
{
    if (!mTavoDecoder)
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "no headstage decoder: frames will not be decoded";
    mPending.reserve(BATCH_PACKET_COUNT + UsbCommFrame::PACKETS_PER_FRAME);
    setSamplingRate(DEFAULT_SAMPLING_RATE);
}

TaVoDataUsbStreamReceiver::~TaVoDataUsbStreamReceiver()
{
    releaseTimers();
}

void TaVoDataUsbStreamReceiver::initTimers()
{
    if (mTavoFinalFlushTimer)
        return;
    mTavoFinalFlushTimer = new QTimer(this);
    mTavoFinalFlushTimer->setSingleShot(true);
    mTavoFinalFlushTimer->setInterval(FINAL_FLUSH_DELAY_MS);
    connect(mTavoFinalFlushTimer, &QTimer::timeout, this, &TaVoDataUsbStreamReceiver::finalFlush);
}

void TaVoDataUsbStreamReceiver::releaseTimers()
{
    // Called on the receiver's thread as it finishes (or at destruction, when the thread is
    // gone): a timer must be stopped by the thread it runs in.
    if (!mTavoFinalFlushTimer)
        return;
    if (mTavoFinalFlushTimer->thread() == QThread::currentThread())
        delete mTavoFinalFlushTimer;
    mTavoFinalFlushTimer = nullptr;
}

void TaVoDataUsbStreamReceiver::setAnalogInFirstFrameArrival(qint64 arrivalUs)
{
    if (arrivalUs <= 0)
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "ignored: no arrival stamp";
        return;
    }
    mAnalogInArrivalUs = arrivalUs;
}

void TaVoDataUsbStreamReceiver::setStartOffset()
{
    // The analog inputs' first frame and the headstage's first frame are stamped on arrival by
    // the one thread that receives the box's frames, on one clock: the headstage's first sample
    // goes as far after the inputs' time 0 as its first frame came after theirs. Without the
    // inputs' stamp (no analog inputs running) the headstage's stream starts at 0; a headstage
    // that started before the inputs starts at 0 as well, with them.
    mStartOffset = 0.0;
    if (mAnalogInArrivalUs <= 0 || mFirstFrameArrivalUs <= 0)
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "no common arrival clock: the headstage starts at 0";
        return;
    }
    mStartOffset = double(qMax<qint64>(0, mFirstFrameArrivalUs - mAnalogInArrivalUs));
}

bool TaVoDataUsbStreamReceiver::isSoundPacket(const QVector<quint8>& packet, qint64 arrivalUs)
{
    if (packet.isEmpty() || packet.at(0) != nsBoxCodes::console::kDataPacket || !mDecoder)
        return false;
    if (packet.size() != UsbCommFrame::PACKET_SIZE)
    {
        dropPacket(QStringLiteral("a packet of %1 bytes, not %2").arg(packet.size()).arg(UsbCommFrame::PACKET_SIZE));
        return false;
    }
    if (packet.at(1) != mStreamId)
    {
        dropPacket(QStringLiteral("a packet of another stream (%1) in this stream's frames").arg(packet.at(1)));
        return false;
    }
    if (!mDecoder->isValidPacket(packet, mStreamId))
    {
        dropPacket(QStringLiteral("a packet whose check byte is out of range"));
        return false;
    }
    // Radio packets come out of order, but not from before the stream's newest by more than the
    // reordering a radio link gives, nor from beyond what the headstage could have counted.
    const quint64 clock = AcquisitionUSBFrameDecoder::readPacketTimestamp(packet);
    if (!mClockCheck.isStarted())
    {
        mClockCheck.start(clock, arrivalUs);
        mNewestClock = clock;
        return true;
    }
    if (clock + REORDER_WINDOW_US < mNewestClock)
    {
        dropPacket(QStringLiteral("a packet's clock was behind its stream"));
        return false;
    }
    if (mClockCheck.isAheadOfArrival(clock, arrivalUs))
    {
        dropPacket(QStringLiteral("a packet's clock was further ahead than the headstage could have counted"));
        return false;
    }
    mNewestClock = qMax(mNewestClock, clock);
    return true;
}

TaVoDataUsbStreamReceiver::Packet TaVoDataUsbStreamReceiver::makePacket(const QVector<quint8>& bytes)
{
    Packet p;
    std::memcpy(p.bytes.data(), bytes.constData(), p.bytes.size());
    p.timestamp = qint64(AcquisitionUSBFrameDecoder::readPacketTimestamp(bytes));
    p.counter = bytes.at(TavoUsbFrameDecoder::SEQUENCE_BYTE);
    return p;
}

void TaVoDataUsbStreamReceiver::handleNewData(UsbCommFrame inMsg)
{
    // Only the packets this transfer filled are read; a frame that holds fewer packet entries
    // than it claims is read as far as it goes.
    const int count = qMin(int(inMsg.packetCount), qMin(inMsg.packets.size(), int(UsbCommFrame::PACKETS_PER_FRAME)));
    if (count <= 0)
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "refused: a frame without packets";
        return;
    }
    if (mFirstPacket)
    {
        mFirstFrameArrivalUs = inMsg.arrivalUs;
        mFirstPacket = false;
    }
    mEndOfStream = false;
    mFlushed = false;

    for (int i = 0; i < count; ++i)
    {
        const QVector<quint8>& packet = inMsg.packets.at(i);
        if (i == count - 1 && (packet.isEmpty() || packet.at(0) != nsBoxCodes::console::kDataPacket))
        {
            // The box closes a stream with a frame that ends on something else than data.
            mEndOfStream = true;
            if (!mTavoFinalFlushTimer)
                initTimers();
            mTavoFinalFlushTimer->start();
        }
        if (isSoundPacket(packet, inMsg.arrivalUs))
            mPending.append(makePacket(packet));
    }
    reportDrops(mEndOfStream);

    if (mPending.size() >= BATCH_PACKET_COUNT || mEndOfStream)
        processBatch();
    ++mFramesSinceStrength;
}

void TaVoDataUsbStreamReceiver::processBatch()
{
    // Packets in the order of the headstage clock. Half of them wait for the next batch, so that
    // a packet arriving late can still be sorted in; at the end of the stream nothing waits.
    std::stable_sort(mPending.begin(), mPending.end(),
                     [](const Packet& a, const Packet& b) { return a.timestamp < b.timestamp; });
    dropPacketsOffTheirCounter();
    const int take = mEndOfStream ? mPending.size() : mPending.size() / 2;
    mReady = mPending.mid(0, take);
    mPending.remove(0, take);
    if (mReady.isEmpty())
        return;

    if (!mHasReference)
    {
        // The earliest data packet of the acquisition anchors every later batch.
        mReference = mReady.first();
        mHasReference = true;
    }

    const Packet& next = mPending.isEmpty() ? mReady.last() : mPending.first();
    const qint64 deviceSpan = next.timestamp - mReference.timestamp;
    updateSamplingRate(deviceSpan);

    if (mPreviousBatchTime >= 0 && mReferenceBatchInterval < 0)
        mReferenceBatchInterval = deviceSpan - mPreviousBatchTime + 15000;

    if (samplesPerPacket * double(mFramesSinceStrength) * UsbCommFrame::PACKETS_PER_FRAME / mSamplingRate >= 1.0)
        updateSignalStrength();

    mPacingTimer.start();
    bool haveFirstTime = false;
    double firstMs = 0.0;
    QThread* const thread = QThread::currentThread();
    for (const Packet& packet : qAsConst(mReady))
    {
        const double t = computePacketTime(packet);
        if (t < 0.0)
            continue;
        decodeAndBuffer(packet, t);

        // Pacing: hold the batch back to about the pace of its samples, unless the stream has
        // ended, the receiver has fallen behind, or the thread is asked to stop.
        const double lastMs = (t + (samplesPerPacket - 1) * mSamplePeriod * 1000000.0) / 1000.0;
        if (!haveFirstTime)
        {
            firstMs = lastMs;
            haveFirstTime = true;
        }
        if (mPacingEnabled && !mEndOfStream && mPreviousBatchTime >= 0
            && deviceSpan - mPreviousBatchTime < mReferenceBatchInterval
            && lastMs - firstMs > double(mPacingTimer.elapsed()) && !thread->isInterruptionRequested())
            QThread::usleep(100);
    }
    mReady.clear();

    mPreviousBatchTime = deviceSpan;
    mPacingTimer.invalidate();
    mBatchStart = true;
}

bool TaVoDataUsbStreamReceiver::clocksAgree(const Packet& a, const Packet& b) const
{
    const qint64 delta = b.timestamp - a.timestamp;
    // The same clock twice is a duplicate, which the timing passes over.
    if (delta <= 0)
        return true;
    const double packetUs = samplesPerPacket * 1000000.0 / mSamplingRate;
    if (double(delta) > 128.0 * packetUs)
        return true;
    int step = int(b.counter) - int(a.counter);
    if (step < 1)
        step += 256;
    return std::abs(double(delta) - step * packetUs) <= 2.0 * packetUs + 0.05 * double(delta);
}

void TaVoDataUsbStreamReceiver::dropPacketsOffTheirCounter()
{
    // The last pending packet has no successor yet unless the stream ended: it is judged with
    // the next batch.
    const int judged = mEndOfStream ? mPending.size() : mPending.size() - 1;
    Packet lastTimed;
    lastTimed.timestamp = mLastTimedTimestamp;
    lastTimed.counter = mLastTimedCounter;
    QVector<Packet> kept;
    kept.reserve(mPending.size());
    for (int i = 0; i < mPending.size(); ++i) {
        const Packet& packet = mPending.at(i);
        const bool hasPrevious = !kept.isEmpty() || mHasLastTimed;
        const Packet& previous = !kept.isEmpty() ? kept.last() : lastTimed;
        const bool hasNext = i + 1 < mPending.size();
        bool off = false;
        if (i < judged) {
            const bool withPrevious = !hasPrevious || clocksAgree(previous, packet);
            const bool withNext = !hasNext || clocksAgree(packet, mPending.at(i + 1));
            if (hasPrevious && hasNext)
                off = !withPrevious && !withNext && clocksAgree(previous, mPending.at(i + 1));
            else if (hasNext)
                off = !withNext && i + 2 < mPending.size() && clocksAgree(mPending.at(i + 1), mPending.at(i + 2));
            else if (hasPrevious)
                off = !withPrevious && kept.size() >= 2 && clocksAgree(kept.at(kept.size() - 2), kept.last());
        }
        if (off)
            dropPacket(QStringLiteral("a packet's clock disagreed with its counter"));
        else
            kept.append(packet);
    }
    mPending = kept;
}

void TaVoDataUsbStreamReceiver::updateSamplingRate(qint64 deviceSpan)
{
    mCountedSamples += countReceivedSamples();
    // A span of zero or less (one packet, or a clock that went back) gives no rate.
    if (deviceSpan <= 0 || mCountedSamples <= 0)
        return;
    // The counted samples lie between the first samples of the reference packet and of the
    // packet that follows the batch, which is the span.
    const double seconds = double(deviceSpan) / 1000000.0;
    const double measured = double(mCountedSamples) / seconds;
    if (!std::isfinite(measured) || measured <= 0.0)
        return;
    // The clock counts whole microseconds, so over a short span the measurement is good to
    // about 2 µs in the span: until the span is long, the nominal rate holds unless the
    // measurement is clearly apart from it (a headstage clock off its nominal rate).
    const double resolution = 2.0 / double(deviceSpan);
    const bool longSpan = seconds >= LONG_SPAN_SECONDS;
    const bool apart = std::abs(measured / DEFAULT_SAMPLING_RATE - 1.0) > 3.0 * resolution;
    setSamplingRate(longSpan || apart ? measured : DEFAULT_SAMPLING_RATE);
}

qint64 TaVoDataUsbStreamReceiver::packetSteps(const Packet& from, const Packet& to) const
{
    int step = int(to.counter) - int(from.counter);
    if (step < 1)
        step += 256;
    // In a long gap the counter wrapped one or more times; the headstage clock says how often.
    const double packetUs = samplesPerPacket * 1000000.0 / mSamplingRate;
    const double clockSteps = double(to.timestamp - from.timestamp) / packetUs;
    if (clockSteps - step > 128.0)
        return step + 256 * qint64(std::llround((clockSteps - step) / 256.0));
    return step;
}

qint64 TaVoDataUsbStreamReceiver::countReceivedSamples() const
{
    qint64 samples = 0;
    const double packetUs = samplesPerPacket * 1000000.0 / mSamplingRate;
    for (int i = 0; i < mReady.size(); ++i)
    {
        const bool last = i + 1 == mReady.size();
        if (last && mPending.isEmpty())
            break;
        const Packet& a = mReady.at(i);
        const Packet& b = last ? mPending.first() : mReady.at(i + 1);
        const qint64 steps = packetSteps(a, b);
        const qint64 clockStep = b.timestamp - a.timestamp;
        // Packets far closer on the clock than their counters say are a duplicate or a wrap
        // artefact; they do not count.
        if (5.0 * double(clockStep) < double(steps) * packetUs)
            continue;
        samples += samplesPerPacket * steps;
    }
    return samples;
}

double TaVoDataUsbStreamReceiver::computePacketTime(const Packet& packet)
{
    const double q = 1000000.0 / mSamplingRate;
    const double packetUs = samplesPerPacket * q;
    double t = 0.0;
    if (!mHasLastTimed)
    {
        setStartOffset();
        t = mStartOffset;
        emit startOffsetApplied(mStartOffset);
    }
    else
    {
        const qint64 delta = packet.timestamp - mLastTimedTimestamp;
        // Not after the last timed packet: a duplicate, or a packet too late to be placed.
        if (delta <= 0)
            return -1.0;
        if (mBatchStart || double(delta) > packetUs * 256.0)
        {
            // Anchored on the headstage clock, at the start of a batch and after a long gap.
            t = double(packet.timestamp - mReference.timestamp) + mStartOffset;
            t = qMax(t, mLastTime + packetUs);
        }
        else
        {
            int step = int(packet.counter) - int(mLastTimedCounter);
            if (step < 1)
                step += 256;
            const double expected = step * packetUs;
            if (5.0 * double(delta) < expected)
                return -1.0;
            t = mLastTime + expected;
        }
    }
    mBatchStart = false;
    mHasLastTimed = true;
    mLastTime = t;
    mLastTimedTimestamp = packet.timestamp;
    mLastTimedCounter = packet.counter;
    return t;
}

void TaVoDataUsbStreamReceiver::decodeAndBuffer(const Packet& packet, double timeUs)
{
    if (!mTavoDecoder)
        return;
    // Reused between packets: the series keep their capacity.
    mTavoDecoder->decodePacket(packet.bytes.data(), timeUs, mSamplePeriod, mSeries);
    for (int j = 0; j < mSeries.size(); ++j)
        mBuffer->appendToChannel(mSeries.at(j).constData(), mSeries.at(j).size(), j);
    if (mBuffer->needToFlush())
        mBuffer->flush();
}

void TaVoDataUsbStreamReceiver::updateSignalStrength()
{
    if (mReady.isEmpty())
        return;
    int previous = mReady.first().counter;
    int lost = 0;
    for (const Packet& packet : qAsConst(mReady))
    {
        int step = int(packet.counter) - previous;
        if (step < 0)
            step += 256;
        if (step >= 2)
            lost += step - 1;
        previous = packet.counter;
    }
    // Lost packets beyond the received ones (a long silence) mean no link, not a negative one.
    const double count = mReady.size();
    emit signalStrengthUpdated(qMax(0.0, (count - lost) / count * 100.0));
    mFramesSinceStrength = 0;
}

void TaVoDataUsbStreamReceiver::finalFlush()
{
    mBuffer->flush();
    reportDrops(true);
    emit flushReceived();
    mEndOfStream = false;
    mFlushed = true;
}

void TaVoDataUsbStreamReceiver::resetAll()
{
    emit resetAllUSBMsg();
    mBuffer->cleanAll();
    // A final flush still due belongs to the acquisition that ended.
    if (mTavoFinalFlushTimer)
        mTavoFinalFlushTimer->stop();

    mFirstPacket = true;
    mFirstFrameArrivalUs = 0;
    // The inputs' stamp of this acquisition comes after the reset; one left from the last
    // acquisition must not place this one.
    mAnalogInArrivalUs = 0;
    mClockCheck.reset();
    mNewestClock = 0;
    resetDropCount();
    mFlushed = true;
    mEndOfStream = false;

    mHasLastTimed = false;
    mLastTime = 0.0;
    mBatchStart = false;
    mCountedSamples = 0;
    mHasReference = false;
    mPending.clear();
    mReady.clear();
    mFramesSinceStrength = 0;

    mPreviousBatchTime = -1;
    mReferenceBatchInterval = -1;
    setSamplingRate(DEFAULT_SAMPLING_RATE);
}
