#pragma once

#include "usb/DataUSBStreamReceiver.h"

class IntanFrameDecoder;

// Receives the fast stream of an Intan headstage on the HDMI-style port (stream id 1). Times
// each packet on the headstage clock since the first packet of the acquisition, spreads the
// packet's samples over the measured time between packets, and hands each selected electrode's
// points to its buffer channel (electrodes 0-7 on channels 8-15, 8-15 on 0-7).
//
// The packet interval is measured on the first frame after every rate change. A frame that
// ends on something else than a data packet closes the stream: what the buffer holds goes out
// and flushReceived follows.
//
// Lives on its device's worker thread; frames, resets and rate changes reach it by queued calls.
class IntanDataStreamReceiver : public DataUSBStreamReceiver
{
    Q_OBJECT

public:
    static constexpr double DEFAULT_SAMPLING_RATE = 10000.0;
    // Packets further apart than this are not taken for the packet interval.
    static constexpr double MAX_PACKET_INTERVAL_US = 20000.0;

    IntanDataStreamReceiver(int channelCount, QSharedPointer<AcquisitionUSBFrameDecoder> decoder, int streamId,
                            QObject* parent = nullptr);

    Q_INVOKABLE void resetAll() override;
    bool isRateChanged() const { return mMeasurePacketInterval; }

public slots:
    void handleNewData(UsbCommFrame inMsg) override;

private:
    void measureIntervalInFrame(int count);

    QSharedPointer<IntanFrameDecoder> mIntanDecoder;
};
