#include "demo/DemoPulseGeneratorBox.h"

#include "usb/BoxCodes.h"

#include <algorithm>
#include <limits>

QVector<DemoChannel> DemoPulseGeneratorBox::channelsOfModel(const QString &modelName)
{
    return QVector<DemoChannel>(modelName.contains(QLatin1Char('8')) ? 8 : 4, DemoChannel{});
}

DemoPulseGeneratorBox::DemoPulseGeneratorBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels)
    : DemoBoxThread(port, std::move(channels))
{
}

DemoPulseGeneratorBox::~DemoPulseGeneratorBox()
{
    // Its thread ends before what it answers with goes.
    switchOff();
}

QString DemoPulseGeneratorBox::serialNumber() const
{
    return QStringLiteral("ZEKA%1 DEMO V5.9").arg(channels().size());
}

double DemoPulseGeneratorBox::pulseInputRate() const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mPulseInputRate;
}

void DemoPulseGeneratorBox::opened()
{
    // The pulse generator samples its inputs from the moment it is open.
    if (!mStreams.contains(STREAM_PULSE_INPUTS))
        startStream(STREAM_PULSE_INPUTS, mPulseInputRate, 10);
}

void DemoPulseGeneratorBox::answerCommand(const QVector<quint8> &msg)
{
    // A channel's settings carry the inputs' sampling rate code in byte 29 (the box's table).
    static const QMap<int, double> rates = {{1, 100},   {2, 500},    {3, 1000},  {4, 5000},
                                            {5, 10000}, {6, 50000}, {7, 100000}};
    const int code = msg.at(0);
    const int first = nsBoxCodes::pulsegen::kChannelSettings;
    if (code < first || code >= first + channels().size() || !rates.contains(msg.at(29)))
        return;
    const double rate = rates.value(msg.at(29));
    if (rate == mPulseInputRate)
        return;
    mPulseInputRate = rate;
    if (!mStreams.contains(STREAM_PULSE_INPUTS))
        return;
    // The box took the command when it arrived, whatever its thread's delay since: the samples
    // made by then go out at the old rate, and the new rate runs from the first sample boundary
    // after them. The counter and the lines' time go on from there.
    Stream &stream = mStreams[STREAM_PULSE_INPUTS];
    const quint64 arrived = std::max(commandArrivedUs(), stream.startUs);
    const qint64 madeBefore = qint64(double(arrived - stream.startUs) / 1e6 * stream.rate / stream.samplesPerPacket);
    qint64 room = std::numeric_limits<qint64>::max();
    emitPulseInputs(stream, madeBefore, room);
    const qint64 oldSamples = stream.packetsSent * stream.samplesPerPacket;
    const double oldSeconds = double(oldSamples) / stream.rate;
    stream.counterBase += quint64(oldSamples);
    stream.secondsBase += oldSeconds;
    stream.startUs += quint64(std::llround(oldSeconds * 1e6));
    stream.packetsSent = 0;
    stream.rate = rate;
}

void DemoPulseGeneratorBox::emitDue(quint8 streamId, Stream &stream, double elapsed, qint64 due, qint64 &room)
{
    Q_UNUSED(streamId)
    Q_UNUSED(elapsed)
    emitPulseInputs(stream, due, room);
}

void DemoPulseGeneratorBox::emitPulseInputs(Stream &stream, qint64 due, qint64 &room)
{
    // Messages of ten samples: a 40-bit little-endian sample counter and the input lines.
    // Every one owed goes out.
    const qint64 weight = DemoBoxCommunicator::MESSAGE_BYTES;
    for (; stream.packetsSent < due && room >= weight; ++stream.packetsSent) {
        QVector<quint8> msg(UsbCommunicator::USB_BUFFER_SIZE, 0);
        msg[0] = nsBoxCodes::pulsegen::kInputSamples;
        msg[2] = 10;
        for (int i = 0; i < 10; ++i) {
            const quint64 counter = stream.counterBase + quint64(stream.packetsSent * 10 + i);
            const double t = stream.secondsBase + double(stream.packetsSent * 10 + i) / stream.rate;
            quint8 *sample = reinterpret_cast<quint8 *>(msg.data()) + 4 + 6 * i;
            for (int b = 0; b < 5; ++b)
                sample[b] = quint8(counter >> (8 * b));
            // Input j is bit j of the 8-channel model's byte and bit j + 4 of the 4-channel one's.
            const int shift = channels().size() == 4 ? 4 : 0;
            sample[5] = quint8(DemoSignals::pulseInputLines(t) << shift);
        }
        DemoOutgoing out;
        out.kind = DemoOutgoing::Message;
        out.bytes = std::move(msg);
        send(std::move(out), weight);
        room -= weight;
    }
}
