/*
 * Turns the packets of incoming stream frames into points on a time axis that starts at the
 * acquisition's first packet. Each frame goes through handleNewData, which filters its packets,
 * checks their clocks, decodes the accepted ones and appends the points to a buffer whose batches
 * leave as sendNewData. The first packet after a reset fixes the time base, and later clocks are
 * judged against it and against the last accepted one. A frame that ends on a non-data packet
 * starts a timer whose timeout flushes the rest and announces the end of the stream.
 */
#include "usb/DataUSBStreamReceiver.h"

#include "usb/AcquisitionUSBFrameDecoder.h"
#include "usb/USBDataBuffer.h"
#include "usb/UsbCommunicator.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <cmath>
#include "common/LogCategories.h"

namespace {

constexpr int finalFlushDelayMs = 1000;
// Packets 9 and 10 of a frame give the packet interval.
constexpr int intervalFirstPacket = 9;
constexpr int intervalSecondPacket = 10;

// The timer belongs to the thread that built the receiver; it must be deleted there.
void deleteTimer(QTimer *timer)
{
    if (timer->thread() == QThread::currentThread())
        delete timer;
    else
        timer->deleteLater();
}

} // namespace

DataUSBStreamReceiver::DataUSBStreamReceiver(int channelCount, QSharedPointer<AcquisitionUSBFrameDecoder> decoder,
                                             int streamId, QObject *parent)
    : QObject(parent)
    , mStreamId(streamId)
    , mChannelCount(channelCount)
    , mDecoder(decoder)
{
    // Queued connections look argument types up by name, so the types must be registered before
    // such a signal crosses threads.
    qRegisterMetaType<QVector<QVector<QPointF>>>("QVector<QVector<QPointF> >");
    registerUsbCommFrameMetaType();

    mBuffer.reset(new USBDataBuffer);
    mBuffer->setChannelCount(BUFFER_CHANNEL_COUNT);

    // The timer has no parent, so moving the receiver to another thread leaves the timer in the
    // thread that built it. That is why it is started by a queued call and has its own deleter.
    mFinalFlushTimer = QSharedPointer<QTimer>(new QTimer, deleteTimer);
    mFinalFlushTimer->setSingleShot(true);
    mFinalFlushTimer->setInterval(finalFlushDelayMs);
    connect(mFinalFlushTimer.data(), &QTimer::timeout, this, &DataUSBStreamReceiver::finalFlush);
    connect(mBuffer.data(), &USBDataBuffer::sendCurrentBuffer, this, &DataUSBStreamReceiver::sendNewData);

    // Decoded series -> buffer channel: the analog channels go to 8.., the digital lines after
    // the first to 0..7, as the console devices index them.
    const int map[][2] = {{0, 8}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 0}, {6, 1},
                          {7, 2}, {8, 3}, {9, 4}, {10, 5}, {11, 6}, {12, 7}};
    for (const auto &entry : map)
        mChannelMap.insert(entry[0], entry[1]);

    if (!mDecoder)
        qCDebug(lcUsb) << Q_FUNC_INFO << "no decoder: frames will not be decoded";
}

DataUSBStreamReceiver::~DataUSBStreamReceiver()
{
    // The qualified name spells out that no override runs here: a derived part is already
    // destroyed when this destructor starts.
    DataUSBStreamReceiver::resetAll();
}

void DataUSBStreamReceiver::queueCall(std::function<void()> call)
{
    if (!call)
        return;
    {
        std::lock_guard<std::mutex> locker(mQueuedCallsLock);
        mQueuedCalls.push_back(std::move(call));
    }
    // One event is posted for each stored call, after the lock is released. The call is in the
    // list before its event can run, so runQueuedCall finds it there.
    QMetaObject::invokeMethod(this, "runQueuedCall", Qt::QueuedConnection);
}

void DataUSBStreamReceiver::runQueuedCall()
{
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> locker(mQueuedCallsLock);
        if (mQueuedCalls.empty())
            return;
        call = std::move(mQueuedCalls.front());
        mQueuedCalls.pop_front();
    }
    // Runs outside the lock, so a call may itself use queueCall without deadlocking on the
    // non-recursive mutex.
    call();
}

void DataUSBStreamReceiver::setSamplingRate(double samplingRate)
{
    qCDebug(lcUsb) << Q_FUNC_INFO << samplingRate;
    // The rate is a divisor in the sample period and the gap threshold, so zero, negative,
    // infinite and NaN values leave the old rate in place.
    if (!std::isfinite(samplingRate) || samplingRate <= 0.0) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "ignored: the rate must be positive";
        return;
    }
    // An interval measured at the old rate no longer applies; until a new one is found,
    // currentSamplePeriod uses the nominal period, about 82.2 microseconds at 12166 Hz.
    mMeasurePacketInterval = true;
    mSamplePeriod = 1.0 / samplingRate;
    mSamplingRate = samplingRate;
    mBuffer->updateFlushSize(samplingRate);
}

double DataUSBStreamReceiver::getSamplingRate() const
{
    return mSamplingRate;
}

double DataUSBStreamReceiver::getSamplePeriod() const
{
    return mSamplePeriod;
}

double DataUSBStreamReceiver::getPacketInterval() const
{
    return mPacketInterval;
}

void DataUSBStreamReceiver::startFinalFlushTimer()
{
    // Queued because a QTimer may only be started from its own thread. Starting it while it runs
    // restarts the full delay.
    QMetaObject::invokeMethod(mFinalFlushTimer.data(), "start", Qt::QueuedConnection, Q_ARG(int, finalFlushDelayMs));
}

bool DataUSBStreamReceiver::isFlushed() const
{
    return mFlushed.load();
}

bool DataUSBStreamReceiver::isEndOfStream() const
{
    return mEndOfStream.load();
}

int DataUSBStreamReceiver::getStreamId() const
{
    return mStreamId;
}

void DataUSBStreamReceiver::finalFlush()
{
    // The remaining points and drop count go out first, and both flags are set before the signal,
    // so a directly connected slot already sees the stream as ended and flushed.
    mBuffer->flush();
    reportDrops(true);
    mEndOfStream = true;
    mFlushed = true;
    emit flushReceived();
}

void DataUSBStreamReceiver::resetAll()
{
    emit resetAllUSBMsg();
    mBuffer->cleanAll();
    resetBaseState();
}

void DataUSBStreamReceiver::resetBaseState()
{
    // The next packet takes a new time base. The sampling rate and the last measured interval
    // stay, but that interval is not used until it has been measured again.
    mSkipPacket = false;
    mFirstPacket = true;
    mLastTimestamp = 0;
    mFirstTimestamp = 0;
    mEndOfStream = false;
    mFramesInBatch = 0;
    mFramesSinceTimeBase = 0;
    mHasAcceptedPacket = false;
    mInFirstFrame = false;
    mTimeBaseIndex = 0;
    mClockCheck.reset();
    resetDropCount();
    mFlushed = true;
    mMeasurePacketInterval = true;
    mPendingPackets.clear();
    mPendingPackets2.clear();
}

int DataUSBStreamReceiver::newPacketCount() const
{
    // The reported count is capped by the entries actually present and by the frame's capacity, so
    // an index below the result is valid in the packet list.
    return qMin(int(mCurrentFrame.packetCount), qMin(mCurrentFrame.packets.size(), int(UsbCommFrame::PACKETS_PER_FRAME)));
}

bool DataUSBStreamReceiver::isStreamDataPacket(int packetIndex) const
{
    if (packetIndex < 0 || packetIndex >= newPacketCount())
        return false;
    const QVector<quint8> &packet = mCurrentFrame.packets.at(packetIndex);
    // The size is compared first, since at() on a packet that is too short would be out of range.
    return packet.size() == AcquisitionUSBFrameDecoder::PACKET_SIZE && packet.at(0) == UsbCommunicator::FAST_MCU_COMMUNICATION
        && packet.at(1) == mStreamId;
}

void DataUSBStreamReceiver::measurePacketInterval()
{
    // Both packets must be fresh data packets of the stream, one after the other in time, and
    // no further apart than a gap; otherwise the next frame measures.
    if (!isStreamDataPacket(intervalFirstPacket) || !isStreamDataPacket(intervalSecondPacket))
        return;
    const quint64 first = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.at(intervalFirstPacket));
    const quint64 second = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.at(intervalSecondPacket));
    // Checked before subtracting: the clocks are unsigned, and a step backwards would wrap to a
    // huge interval.
    if (second <= first)
        return;
    const double interval = double(second - first);
    if (interval >= gapThreshold())
        return;
    // A damaged clock makes one uneven step: the step after the pair must agree with it.
    if (!isStreamDataPacket(intervalSecondPacket + 1))
        return;
    const quint64 third = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.at(intervalSecondPacket + 1));
    // Clocks 10000, 10400 and 10801 give steps of 400 and 401, which agree within 2, so 400 is
    // kept. With 10403 steps ahead instead of 401, or any other mismatch, the flag stays set and
    // the next frame tries again.
    if (third <= second || std::abs(double(third - second) - interval) > 2.0)
        return;
    mPacketInterval = interval;
    mMeasurePacketInterval = false;
}

double DataUSBStreamReceiver::gapThreshold()
{
    // Ten sample periods, in microseconds. A packet of one channel spans sixteen periods, so
    // there a gap is ten periods beyond the packet's own span.
    const int samplesPerPacket = mDecoder ? mDecoder->getSamplesPerPacket() : 0;
    // At 12166 Hz, a packet of 4 samples gives 10 periods, about 822 microseconds; one of 16
    // samples gives 26 periods, about 2137.
    const double periods = samplesPerPacket < 10 ? 10.0 : double(samplesPerPacket + 10);
    return periods / mSamplingRate * 1000000.0;
}

double DataUSBStreamReceiver::currentSamplePeriod()
{
    const int samplesPerPacket = mDecoder->getSamplesPerPacket();
    // The second test also guards the division below. A measured interval of 400 microseconds over
    // 4 samples gives 0.0001 s. The decoder is not checked here, so callers must have done so.
    if (mMeasurePacketInterval || samplesPerPacket <= 0)
        return 1.0 / mSamplingRate;
    return mPacketInterval / 1000000.0 / samplesPerPacket;
}

void DataUSBStreamReceiver::handleNewData(UsbCommFrame inMsg)
{
    mCurrentFrame = inMsg;
    mFlushed = false;
    if (!mDecoder)
        return;

    if (mMeasurePacketInterval)
        measurePacketInterval();

    // Only the entries filled by this transfer are read: the ones after them are left over from
    // earlier transfers and would replay old samples.
    const int count = newPacketCount();
    for (int i = 0; i < count; ++i) {
        if (!takeStreamDataPacket(i))
            continue;
        // Must come before the test of mSkipPacket, which this call sets for the current packet.
        const quint64 t = getPacketTimestamp(i);
        if (mSkipPacket)
            continue;
        mSamplePeriod = currentSamplePeriod();
        const QVector<QVector<QPointF>> decoded =
            mDecoder->decodeFrame(mCurrentFrame.packets.at(i).constData(), i, t, mSamplePeriod);
        for (int j = 0; j < decoded.size(); ++j)
            mBuffer->appendToChannel(decoded.at(j).constData(), decoded.at(j).size(), mChannelMap.value(j, 0));
        if (mBuffer->needToFlush())
            mBuffer->flush();
    }

    // A transfer that ends on something other than a data packet closes the stream.
    if (count > 0) {
        const QVector<quint8> &last = mCurrentFrame.packets.at(count - 1);
        if (last.isEmpty() || last.at(0) != UsbCommunicator::FAST_MCU_COMMUNICATION)
            startFinalFlushTimer();
    }
    // Packet indices start again at 0 in the next frame, so comparing them with mTimeBaseIndex
    // makes sense in this frame only.
    mInFirstFrame = false;
    reportDrops();
}

void DataUSBStreamReceiver::takeTimeBase(int packetIndex, quint64 timestamp)
{
    mFirstTimestamp = mLastTimestamp = timestamp;
    mTimeBaseIndex = packetIndex;
    // Older packets followed by a gap: time 0 is the first packet after the last gap. A packet
    // behind the one before it, or a jump the packet after it does not follow, is damaged and
    // moves nothing.
    const double threshold = gapThreshold();
    bool havePrevious = false;
    quint64 previous = 0;
    const int count = newPacketCount();
    for (int i = packetIndex; i < count; ++i) {
        if (!isStreamDataPacket(i))
            continue;
        const quint64 current = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.at(i));
        if (havePrevious && current <= previous)
            continue;
        if (havePrevious && double(current - previous) >= threshold) {
            // With a threshold of 822, clocks 100, 500, 90000, 900 keep time 0 at 100, because 900
            // lies between 500 and 90000. Clocks 100, 500, 90000, 90400 move it to 90000, because
            // the next packet follows the jump closely.
            if (nextPacketLiesBetween(i, previous, current))
                continue;
            bool followed = false;
            for (int j = i + 1; j < count && !followed; ++j) {
                if (!isStreamDataPacket(j))
                    continue;
                const quint64 next = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.at(j));
                followed = next > current && double(next - current) < threshold;
                break;
            }
            if (!followed)
                continue;
            mFirstTimestamp = mLastTimestamp = current;
            mTimeBaseIndex = i;
        }
        previous = current;
        havePrevious = true;
    }
    // Started only now, so that later clocks are measured from the final time base and not from an
    // older packet before a gap.
    mClockCheck.start(mFirstTimestamp, mCurrentFrame.arrivalUs);
}

bool DataUSBStreamReceiver::nextPacketLiesBetween(int packetIndex, quint64 from, quint64 to) const
{
    const int count = newPacketCount();
    for (int j = packetIndex + 1; j < count; ++j) {
        if (!isStreamDataPacket(j))
            continue;
        const quint64 next = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.at(j));
        return next > from && next < to;
    }
    // With no later data packet in the frame, nothing contradicts the jump, so it is not treated
    // as a lone one.
    return false;
}

quint64 DataUSBStreamReceiver::getPacketTimestamp(int packetIndex)
{
    const quint64 a = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.value(packetIndex));
    if (mFirstPacket) {
        mFirstPacket = false;
        mInFirstFrame = true;
        emit sendFirstPacketTimestamps(QTime::currentTime().msecsSinceStartOfDay());
        takeTimeBase(packetIndex, a);
        emit sendFirstFrameArrival(mCurrentFrame.arrivalUs);
    }

    // Rejection is the default and only the last branch clears it. A rejected packet leaves
    // mLastTimestamp alone, so a damaged clock cannot make the good packets after it look late.
    mSkipPacket = true;
    if (mInFirstFrame && packetIndex < mTimeBaseIndex) {
        // Held by the box from before the acquisition: not part of it.
    } else if (mHasAcceptedPacket && a <= mLastTimestamp) {
        dropPacket(QStringLiteral("a packet's clock was behind its stream"));
    } else if (!mHasAcceptedPacket && a != mFirstTimestamp) {
        dropPacket(QStringLiteral("a packet's clock was behind its stream"));
    } else if (mClockCheck.isAheadOfArrival(a, mCurrentFrame.arrivalUs)) {
        // Two seconds of arrival time after the base allow a clock up to 2000000 * 1.001 + 1000000
        // = 3002000 microseconds past it.
        dropPacket(QStringLiteral("a packet's clock was further ahead than the box could have counted"));
    } else if (mHasAcceptedPacket && double(a - mLastTimestamp) >= gapThreshold()
               && nextPacketLiesBetween(packetIndex, mLastTimestamp, a)) {
        dropPacket(QStringLiteral("a packet's clock jumped ahead of its stream"));
    } else {
        mSkipPacket = false;
        mHasAcceptedPacket = true;
        mLastTimestamp = a;
    }
    // A clock before the time base yields 0 instead of wrapping around.
    return a >= mFirstTimestamp ? a - mFirstTimestamp : 0;
}

bool DataUSBStreamReceiver::takeStreamDataPacket(int packetIndex)
{
    if (packetIndex < 0 || packetIndex >= newPacketCount())
        return false;
    const QVector<quint8> &packet = mCurrentFrame.packets.at(packetIndex);
    // Entries that do not claim to be data are passed over without being counted as drops.
    if (packet.isEmpty() || packet.at(0) != UsbCommunicator::FAST_MCU_COMMUNICATION)
        return false;
    if (packet.size() != AcquisitionUSBFrameDecoder::PACKET_SIZE) {
        dropPacket(QStringLiteral("a packet of %1 bytes, not %2").arg(packet.size()).arg(AcquisitionUSBFrameDecoder::PACKET_SIZE));
        return false;
    }
    if (packet.size() < 2 || packet.at(1) != mStreamId) {
        dropPacket(QStringLiteral("a packet of another stream (%1) in this stream's frames").arg(packet.value(1)));
        return false;
    }
    return true;
}

void DataUSBStreamReceiver::dropPacket(const QString &reason)
{
    if (mDroppedPackets == 0)
        mFirstDropReason = reason;
    ++mDroppedPackets;
    mSkipPacket = true;
}

void DataUSBStreamReceiver::reportDrops(bool now)
{
    if (mDroppedPackets == mReportedDrops)
        return;
    const qint64 clock = frameArrivalNowUs();
    // The first report after a reset goes out at once. Drops held back here stay in the running
    // total and leave with a later frame or the final flush.
    if (!now && mLastDropReportUs > 0 && clock - mLastDropReportUs < 1000000)
        return;
    mLastDropReportUs = clock;
    mReportedDrops = mDroppedPackets;
    emit packetsDropped(mDroppedPackets, mFirstDropReason);
}

void DataUSBStreamReceiver::resetDropCount()
{
    mDroppedPackets = 0;
    mReportedDrops = 0;
    mFirstDropReason.clear();
    mLastDropReportUs = 0;
}
