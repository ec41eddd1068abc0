#include "demo/DemoPhotometryBox.h"

#include "demo/DemoBytes.h"
#include "usb/BoxCodes.h"

#include <cmath>

using namespace nsBoxCodes::console;
using DemoBytes::readBigEndian;
using DemoBytes::writeBigEndian16;

namespace {
// The digital bytes of an analog-input packet: byte 0 the trigger input, bytes 1-4 the digital
// lines, bytes 5-8 the analog outputs' active states.
constexpr int kDigitalBytes = 44;
constexpr int kLineStateByte = 1;
constexpr int kOutputStateByte = 5;
// The carrier frequency step of the output timing message of a lock-in carrier.
constexpr double kLockinFrequencyStep = 5.9604644775390625;

// The analog-input rates the acquisition rate codes stand for.
double rateOfCode(int code)
{
    static const QMap<int, double> rates = {{255, 372}, {174, 1008}, {145, 2534}, {134, 6041}, {130, 12166}};
    if (rates.contains(code))
        return rates.value(code);
    // Other codes: the box's divider law, kept within what the packets can carry.
    return code > 126 ? qBound(100.0, 48666.0 / double(code - 126), 12166.0) : 12166.0;
}
} // namespace

QVector<DemoChannel> DemoPhotometryBox::photometryChannels()
{
    // In the order of their stream ids, so that stream i is the console's device i.
    return {{kDigitalBlock, 4}, {kAnalogInBlock, 1}, {kAnalogOutBlock, 4}, {kAnalogInBlock, 4}};
}

DemoPhotometryBox::DemoPhotometryBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels)
    : DemoBoxThread(port, std::move(channels))
{
}

DemoPhotometryBox::~DemoPhotometryBox()
{
    // Its thread ends before what it answers with goes.
    switchOff();
}

QList<double> DemoPhotometryBox::carrierFrequencies() const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mCarriers.values();
}

bool DemoPhotometryBox::isDigitalLineHigh(int channel, quint64 clockUs) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return isHigh(mDigitalLines, channel, clockUs);
}

bool DemoPhotometryBox::isAnalogOutputActive(int channel, quint64 clockUs) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return isHigh(mAnalogOutputs, channel, clockUs);
}

void DemoPhotometryBox::answerCommand(const QVector<quint8> &msg)
{
    const quint8 code = msg.at(0);
    const quint8 device = msg.at(1);
    if (code == kAnalogInRate && device == STREAM_ANALOG_IN) {
        mAnalogInRate = rateOfCode(msg.at(3));
    } else if (code == kStart && device == STREAM_ANALOG_IN) {
        // The acquisition block starts the console's clock: the streams armed for it start with
        // it, at the same instant, so that one instant has one time in all of them.
        const quint64 now = clockUs();
        const int n = channels().value(STREAM_ANALOG_IN).count;
        startStream(STREAM_ANALOG_IN, mAnalogInRate, 32 / (2 * qMax(1, n)), {}, now);
        acquisitionStarted(now);
    } else if (code == kStop) {
        if (device == STREAM_ANALOG_OUT) {
            mCarriers.remove(msg.at(2));
            mAnalogOutputs.remove(msg.at(2));
        } else if (device == STREAM_DIGITAL) {
            mDigitalLines.remove(msg.at(2));
        } else {
            stopStream(device);
        }
    } else if (code == kOutputTiming && device == STREAM_ANALOG_OUT) {
        if (msg.at(25) == 2) {
            const double frequency = readBigEndian(msg, {12, 13, 14, 15}) * kLockinFrequencyStep;
            if (frequency > 0.0)
                mCarriers.insert(msg.at(2), frequency);
        }
        playOutput(msg);
    } else if (code == kDigitalLine && device == STREAM_DIGITAL) {
        playOutput(msg);
    }
}

void DemoPhotometryBox::streamStopped(quint8 streamId)
{
    // The box closes a stream with a transfer that ends on a packet other than data.
    UsbCommFrame frame;
    frame.packetCount = 1;
    frame.data[0] = kStop;
    frame.data[1] = streamId;
    frame.fillPacketsFromData();
    DemoOutgoing out;
    out.streamId = streamId;
    out.frame = frame;
    send(std::move(out), DemoBoxCommunicator::FRAME_BYTES);
}

void DemoPhotometryBox::playOutput(const QVector<quint8> &msg)
{
    const int channel = msg.at(2);
    if (channel >= 4)
        return;
    const bool digital = msg.at(0) == kDigitalLine;
    QMap<int, Output> &outputs = digital ? mDigitalLines : mAnalogOutputs;
    // A carrier plays from its start whatever its trigger (the lock-in needs it); another output
    // waits for its trigger, which only the manual source gives a demo box. A digital line's
    // set-up without the start (byte 30: 1, an input or a gated line) plays nothing.
    const bool carrier = !digital && msg.at(25) == 2;
    if ((!carrier && msg.at(3) != kManualTrigger) || (digital && msg.at(30) == 1)) {
        outputs.remove(channel);
        return;
    }
    Output output;
    output.startUs = clockUs() + (digital ? readBigEndian(msg, {21, 22, 23, 24}) : readBigEndian(msg, {16, 17, 19, 20}));
    if (digital) {
        const quint32 on = readBigEndian(msg, {12, 13, 14, 15});
        output.onUs = on;
        // "Always on" is a time on of the whole counter.
        output.offUs = on == 0xFFFFFFFFu ? 0 : readBigEndian(msg, {16, 17, 19, 20});
    } else if (msg.at(25) == 1) {
        // Continuous: on for its time on, or for ever when that is 0.
        const quint32 on = readBigEndian(msg, {12, 13, 14, 15});
        output.onUs = on;
        output.offUs = on == 0 ? 0 : 1;
        output.repeats = false;
    }
    outputs.insert(channel, output);
}

bool DemoPhotometryBox::isHigh(const QMap<int, Output> &outputs, int channel, quint64 at)
{
    const auto it = outputs.constFind(channel);
    if (it == outputs.cend() || at < it->startUs)
        return false;
    if (it->offUs == 0)
        return true;
    const quint64 t = at - it->startUs;
    if (!it->repeats)
        return t < it->onUs;
    return t % (it->onUs + it->offUs) < it->onUs;
}

void DemoPhotometryBox::fillPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet)
{
    if (streamId == STREAM_ANALOG_IN)
        fillAnalogInPacket(stream, clockUs, packet);
}

void DemoPhotometryBox::fillAnalogInPacket(Stream &stream, quint64 clockUs, quint8 *packet)
{
    // Words from byte 8: sample m of channel c in word m·n + c, 0 for -5 V and 65535 for +5 V;
    // the range flags, offset signs and digital bytes stay 0.
    const int n = qMax<int>(1, channels().value(STREAM_ANALOG_IN).count);
    const double dt = 1.0 / stream.rate;
    for (int m = 0; m < stream.samplesPerPacket; ++m) {
        const double t = double(clockUs) / 1e6 + m * dt;
        for (int c = 0; c < n; ++c) {
            double volts = 0.0;
            if (mCarriers.isEmpty()) {
                volts = mSignals.fluorescence(c, dt);
            } else {
                // Every carrier excites its own sensor; the input sees their sum.
                for (auto it = mCarriers.cbegin(); it != mCarriers.cend(); ++it) {
                    const double f = mSignals.fluorescence(100 * (c + 1) + it.key(), dt);
                    volts += f * 0.5 * (1.0 + std::sin(2.0 * M_PI * it.value() * t));
                }
            }
            volts += 0.01 * mSignals.gaussian();
            const double code = (qBound(-5.0, volts, 5.0) + 5.0) * 32767.0 / 5.0;
            writeBigEndian16(packet + 8 + 2 * (m * n + c), quint16(qBound(0.0, std::round(code), 65535.0)));
        }
    }
    fillOutputStates(n, stream.samplesPerPacket, clockUs, dt, packet);
}

void DemoPhotometryBox::fillOutputStates(int channelCount, int samples, quint64 clockUs, double dt,
                                      quint8 *packet) const
{
    // Sample m of a packet in bit m of a digital byte from bit 4 (from bit 0 with two channels),
    // as the acquisition decoder reads them.
    const int shift = channelCount == 2 ? 0 : 4;
    for (int m = 0; m < samples && shift + m < 8; ++m) {
        const quint64 t = clockUs + quint64(std::llround(m * dt * 1e6));
        for (int c = 0; c < 4; ++c) {
            if (isHigh(mDigitalLines, c, t))
                packet[kDigitalBytes + kLineStateByte + c] |= quint8(1u << (shift + m));
            if (isHigh(mAnalogOutputs, c, t))
                packet[kDigitalBytes + kOutputStateByte + c] |= quint8(1u << (shift + m));
        }
    }
}
