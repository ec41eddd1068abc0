/*
 * Takes USB frames of headstage packets and turns them into timed points in the shared sample
 * buffer. For each frame it first settles the packet interval, measured from the packet clock or
 * derived from the nominal rate, then has the decoder spread each accepted packet's samples over
 * that interval. A frame whose last packet is not a data packet empties the buffer and announces
 * the end of the stream. The counters and flags used here are shared with the base class, and
 * resetAll puts them back for a new acquisition.
 */
#include "consoledevices/IntanDataStreamReceiver.h"

#include <QDebug>

#include <cmath>

#include "consoledevices/IntanFrameDecoder.h"
#include "usb/USBDataBuffer.h"
#include "common/LogCategories.h"
#include "usb/BoxCodes.h"

IntanDataStreamReceiver::IntanDataStreamReceiver(int channelCount, QSharedPointer<AcquisitionUSBFrameDecoder> decoder,
                                                 int streamId, QObject* parent)
    : DataUSBStreamReceiver(channelCount, decoder, streamId, parent)
    , mIntanDecoder(qSharedPointerDynamicCast<IntanFrameDecoder>(decoder))
{
    // With another kind of decoder the pointer is null; handleNewData then sees no electrodes and
    // decodes no samples, but still detects the end of the stream.
    if (!mIntanDecoder)
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "no Intan decoder: frames will not be decoded";
    setSamplingRate(DEFAULT_SAMPLING_RATE);
}

// Success takes three data packets in a row. Timestamps 1000, 2600, 4200 give two steps of 1600 µs
// and are accepted; 1000, 2600, 9000 are not, and the search moves on to the pair starting at
// 2600.
void IntanDataStreamReceiver::measureIntervalInFrame(int count)
{
    // The first pair of consecutive data packets no more than 20 ms apart; none in this frame:
    // the next frame tries again.
    for (int i = 0; i + 1 < count; ++i)
    {
        if (!isStreamDataPacket(i) || !isStreamDataPacket(i + 1))
            continue;
        const quint64 a = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.at(i));
        const quint64 b = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.at(i + 1));
        // The timestamps are unsigned, so a clock that stands still or runs back must be skipped
        // before subtracting, or the difference would wrap to a huge value.
        if (b <= a)
            continue;
        const double interval = double(b - a);
        // A damaged clock makes one uneven step: the next step must agree with this one.
        if (i + 2 >= count || !isStreamDataPacket(i + 2))
            continue;
        const quint64 c = AcquisitionUSBFrameDecoder::readPacketTimestamp(mCurrentFrame.packets.at(i + 2));
        if (c <= b || std::abs(double(c - b) - interval) > 2.0)
            continue;
        if (interval <= MAX_PACKET_INTERVAL_US)
        {
            mPacketInterval = interval;
            mMeasurePacketInterval = false;
            return;
        }
    }
}

void IntanDataStreamReceiver::handleNewData(UsbCommFrame inMsg)
{
    mCurrentFrame = inMsg;
    mFlushed = false;
    const int count = newPacketCount();
    if (count <= 0)
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "refused: a frame without packets";
        return;
    }

    if (mMeasurePacketInterval)
        measureIntervalInFrame(count);

    const QList<int> electrodes = mIntanDecoder ? mIntanDecoder->getElectrodes() : QList<int>();
    // Integer division leaves words unused when the count does not divide 16: three electrodes get
    // 32 / 6 = 5 samples each, and one word stays unread.
    const int samplesPerPacket = electrodes.isEmpty() ? 0 : 32 / (2 * electrodes.size());
    if (samplesPerPacket == 0)
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "no electrode selected: the frame's samples are not decoded";
    // Until an interval is measured the samples are spaced at the nominal rate.
    const double interval = mPacketInterval > 0.0 ? mPacketInterval : samplesPerPacket * 1000000.0 / mSamplingRate;

    for (int i = 0; i < count; ++i)
    {
        if (samplesPerPacket > 0 && takeStreamDataPacket(i))
        {
            const quint64 t = getPacketTimestamp(i);
            if (mSkipPacket)
                continue;
            // The interval is in microseconds, the period in seconds: 400 µs shared by 4 samples
            // gives 0.0001 s.
            mSamplePeriod = interval / samplesPerPacket / 1000000.0;
            const QVector<QVector<QPointF>> decoded =
                mIntanDecoder->decodeFrame(mCurrentFrame.packets.at(i).constData(), i, t, mSamplePeriod);
            // The decoder takes its own copy of the selection, so the smaller size keeps both
            // lists within bounds should the two copies differ.
            const int n = qMin(decoded.size(), electrodes.size());
            for (int k = 0; k < n; ++k)
                mBuffer->appendToChannel(decoded.at(k).constData(), decoded.at(k).size(),
                                         IntanFrameDecoder::electrodeChannel(electrodes.at(k)));
            // Tested once all electrodes of the packet are stored, so a flush here never separates
            // their samples.
            if (mBuffer->needToFlush())
                mBuffer->flush();
        }
        else if (i == count - 1)
        {
            // Data packets that were not taken, or that arrive with no electrode selected, also
            // get here. The first byte is therefore tested again, so that they do not end the
            // stream.
            const QVector<quint8>& last = mCurrentFrame.packets.at(i);
            if (last.isEmpty() || last.at(0) != nsBoxCodes::console::kDataPacket)
            {
                // End of the stream: nothing stays behind in the buffer.
                mBuffer->flush();
                mEndOfStream = true;
                mFlushed = true;
                reportDrops(true);
                emit flushReceived();
            }
        }
    }
    mInFirstFrame = false;
    reportDrops();
    mCurrentFrame = UsbCommFrame();
}

// Clears the buffer without the flush and the flushReceived signal that the end of a stream
// brings.
void IntanDataStreamReceiver::resetAll()
{
    emit resetAllUSBMsg();
    mBuffer->cleanAll();
    mSkipPacket = false;
    mEndOfStream = false;
    mFirstPacket = true;
    mFlushed = true;
    mFirstTimestamp = 0;
    mLastTimestamp = 0;
    mFramesInBatch = 0;
    mFramesSinceTimeBase = 0;
    mHasAcceptedPacket = false;
    mInFirstFrame = false;
    mTimeBaseIndex = 0;
    mClockCheck.reset();
    resetDropCount();
    mPendingPackets.clear();
    mPendingPackets2.clear();
    // The rate, the packet interval and whether it is to be measured again stay as they are.
}
