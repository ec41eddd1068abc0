#include "demo/DemoConsoleBox.h"

#include "usb/BoxCodes.h"

#include <cmath>

using namespace nsBoxCodes::console;

namespace {
// The code of the console's own start in a headstage's trigger byte (0x85 in a start, 5 in a
// stop).
constexpr quint8 kConsoleTriggerCode = kManualTrigger & 0x7F;
// The digital bytes of an analog-input packet: byte 0 the trigger input, bytes 1-4 the digital
// lines, bytes 5-8 the analog outputs' active states.
constexpr int kDigitalBytes = 44;
constexpr int kLineStateByte = 1;
constexpr int kOutputStateByte = 5;
// The Intan port's highest rate per electrode the 16 words of a packet can carry at the
// stream's pace (30 kSps on four electrodes), with room.
constexpr double kMaxIntanRate = 40000.0;
// The carrier frequency step of the output timing message of a lock-in carrier.
constexpr double kLockinFrequencyStep = 5.9604644775390625;
// A paired headstage's status reports, twice a second.
constexpr int kHeadstageStatusMs = 500;

// The analog-input rates the acquisition rate codes stand for.
double rateOfCode(int code)
{
    static const QMap<int, double> rates = {{255, 372}, {174, 1008}, {145, 2534}, {134, 6041}, {130, 12166}};
    if (rates.contains(code))
        return rates.value(code);
    // Other codes: the box's divider law, kept within what the packets can carry.
    return code > 126 ? qBound(100.0, 48666.0 / double(code - 126), 12166.0) : 12166.0;
}

quint32 readBigEndian32(const QVector<quint8> &msg, int at)
{
    return (quint32(msg.at(at)) << 24) | (quint32(msg.at(at + 1)) << 16) | (quint32(msg.at(at + 2)) << 8)
           | quint32(msg.at(at + 3));
}

quint32 readBigEndianAt(const QVector<quint8> &msg, std::initializer_list<int> at)
{
    quint32 value = 0;
    for (int i : at)
        value = (value << 8) | msg.at(i);
    return value;
}

void writeBigEndian16(quint8 *at, quint16 value)
{
    at[0] = quint8(value >> 8);
    at[1] = quint8(value);
}

bool isAntenna(quint8 device)
{
    return device == DemoConsoleBox::STREAM_ANTENNA_1 || device == DemoConsoleBox::STREAM_ANTENNA_2;
}
} // namespace

// --- The photometry console --------------------------------------------------------------

QVector<DemoChannel> DemoConsoleBox::photometryChannels()
{
    // In the order of their stream ids, so that stream i is the console's device i.
    return {{kDigitalBlock, 4}, {kAnalogInBlock, 1}, {kAnalogOutBlock, 4}, {kAnalogInBlock, 4}};
}

DemoConsoleBox::DemoConsoleBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels)
    : DemoBoxThread(port, std::move(channels))
{
}

DemoConsoleBox::~DemoConsoleBox()
{
    // Its thread ends before what it answers with goes.
    switchOff();
}

QList<double> DemoConsoleBox::carrierFrequencies() const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mCarriers.values();
}

bool DemoConsoleBox::isDigitalLineHigh(int channel, quint64 clockUs) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return isHigh(mDigitalLines, channel, clockUs);
}

bool DemoConsoleBox::isAnalogOutputActive(int channel, quint64 clockUs) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return isHigh(mAnalogOutputs, channel, clockUs);
}

void DemoConsoleBox::answerCommand(const QVector<quint8> &msg)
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
            const double frequency = readBigEndian32(msg, 12) * kLockinFrequencyStep;
            if (frequency > 0.0)
                mCarriers.insert(msg.at(2), frequency);
        }
        playOutput(msg);
    } else if (code == kDigitalLine && device == STREAM_DIGITAL) {
        playOutput(msg);
    }
}

void DemoConsoleBox::streamStopped(quint8 streamId)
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

void DemoConsoleBox::playOutput(const QVector<quint8> &msg)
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
    output.startUs = clockUs() + (digital ? readBigEndianAt(msg, {21, 22, 23, 24}) : readBigEndianAt(msg, {16, 17, 19, 20}));
    if (digital) {
        const quint32 on = readBigEndianAt(msg, {12, 13, 14, 15});
        output.onUs = on;
        // "Always on" is a time on of the whole counter.
        output.offUs = on == 0xFFFFFFFFu ? 0 : readBigEndianAt(msg, {16, 17, 19, 20});
    } else if (msg.at(25) == 1) {
        // Continuous: on for its time on, or for ever when that is 0.
        const quint32 on = readBigEndianAt(msg, {12, 13, 14, 15});
        output.onUs = on;
        output.offUs = on == 0 ? 0 : 1;
        output.repeats = false;
    }
    outputs.insert(channel, output);
}

bool DemoConsoleBox::isHigh(const QMap<int, Output> &outputs, int channel, quint64 at)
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

void DemoConsoleBox::fillPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet)
{
    if (streamId == STREAM_ANALOG_IN)
        fillAnalogInPacket(stream, clockUs, packet);
}

void DemoConsoleBox::fillAnalogInPacket(Stream &stream, quint64 clockUs, quint8 *packet)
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

void DemoConsoleBox::fillOutputStates(int channelCount, int samples, quint64 clockUs, double dt,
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

// --- The electrophysiology console -------------------------------------------------------

QVector<DemoChannel> DemoElectrophysiologyBox::electrophysiologyChannels()
{
    return {{kDigitalBlock, 4},  {kIntanBlock, 16},  {kAnalogOutBlock, 4},
            {kAnalogInBlock, 4}, {kAntennaBlock, 1}, {kAntennaBlock, 1}};
}

DemoElectrophysiologyBox::DemoElectrophysiologyBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels)
    : DemoConsoleBox(port, std::move(channels))
{
}

DemoElectrophysiologyBox::~DemoElectrophysiologyBox()
{
    switchOff();
}

bool DemoElectrophysiologyBox::isPaired(quint8 antenna) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mPairedAntennas.value(antenna, false);
}

double DemoElectrophysiologyBox::intanRate() const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mIntanRate;
}

void DemoElectrophysiologyBox::answerCommand(const QVector<quint8> &msg)
{
    const quint8 code = msg.at(0);
    const quint8 device = msg.at(1);
    if (code == kIntanSamplingSetup && device == STREAM_HDMI) {
        // The conversion period in 0.04 µs units, shared among the electrodes: each electrode is
        // sampled once per period times their count.
        const quint32 period = (quint32(msg.at(3)) << 8) | msg.at(4);
        const int electrodes = msg.at(5);
        if (period > 0 && electrodes > 0)
            mIntanRate = qBound(1.0, 1e6 / (period * 0.04 * electrodes), kMaxIntanRate);
    } else if (code == kStart && device == STREAM_HDMI) {
        // The Intan programme: the electrodes of the mask (bits 16-23: electrodes 0-7, bits
        // 8-15: electrodes 8-15).
        const quint32 mask = readBigEndian32(msg, 14);
        QList<int> electrodes;
        for (int e = 0; e < 16; ++e) {
            const int bit = e < 8 ? e + 16 : e;
            if (mask & (quint32(1) << bit))
                electrodes.append(e);
        }
        // The programme waits for the acquisition block, which starts it.
        if (!electrodes.isEmpty())
            startOrArm(STREAM_HDMI, mIntanRate, 16 / electrodes.size(), electrodes, true);
    } else if (code == kPair && isAntenna(device)) {
        const bool pair = msg.at(2) != 0;
        mPairedAntennas.insert(device, pair);
        if (!pair) {
            mArmed.remove(device);
            stopStream(device);
        }
        // The headstage's unique id (little-endian) and firmware 2.5.0; id 0 once unpaired.
        const quint32 uid = pair ? 0x00DE0000u + device : 0u;
        reply({kHeadstageIdentity, device, 0, quint8(uid), quint8(uid >> 8), quint8(uid >> 16), quint8(uid >> 24),
               quint8(pair ? 2 : 0), quint8(pair ? 5 : 0), 0});
        if (pair)
            startReporting(kHeadstageStatusMs);
    } else if (code == kLed && isAntenna(device)) {
        // The trigger the headstage's programme waits for (byte 5: 0x85 in a start, 5 in a stop).
        mHeadstageTriggers.insert(device, msg.at(5));
    } else if (code == kHeadstageConfiguration && mPairedAntennas.value(device, false)) {
        // A headstage on the console's trigger starts with the acquisition block; one on its own
        // trigger at once.
        const bool onConsoleTrigger = (mHeadstageTriggers.value(device, 0) & 0x7F) == kConsoleTriggerCode;
        startOrArm(device, HEADSTAGE_RATE, 3, {}, onConsoleTrigger);
    } else {
        // A stopped stream is no longer armed either.
        if (code == kStop && device != STREAM_ANALOG_OUT && device != STREAM_DIGITAL)
            mArmed.remove(device);
        DemoConsoleBox::answerCommand(msg);
    }
}

void DemoElectrophysiologyBox::acquisitionStarted(quint64 startUs)
{
    for (auto it = mArmed.cbegin(); it != mArmed.cend(); ++it)
        startStream(it.key(), it->rate, it->samplesPerPacket, it->electrodes, startUs);
    mArmed.clear();
}

void DemoElectrophysiologyBox::switchedOff()
{
    mArmed.clear();
}

void DemoElectrophysiologyBox::startOrArm(quint8 streamId, double rate, int samplesPerPacket,
                                          const QList<int> &electrodes, bool waitsForAcquisition)
{
    // Once the acquisition block runs, its clock runs: an armed stream has nothing to wait for.
    if (!waitsForAcquisition || mStreams.contains(STREAM_ANALOG_IN)) {
        mArmed.remove(streamId);
        startStream(streamId, rate, samplesPerPacket, electrodes);
        return;
    }
    Stream stream;
    stream.rate = rate;
    stream.samplesPerPacket = qMax(1, samplesPerPacket);
    stream.electrodes = electrodes;
    mArmed.insert(streamId, stream);
}

bool DemoElectrophysiologyBox::report()
{
    bool any = false;
    for (auto it = mPairedAntennas.cbegin(); it != mPairedAntennas.cend(); ++it) {
        if (!it.value())
            continue;
        any = true;
        // Battery 3.9 V, a strong link (one missed packet counted).
        reply({kHeadstageStatus, it.key(), 199, 0, 0, 0, 0, 0, 0x01});
    }
    return any;
}

void DemoElectrophysiologyBox::fillPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet)
{
    if (isAntenna(streamId))
        fillAntennaPacket(streamId, stream, clockUs, packet);
    else if (streamId == STREAM_HDMI)
        fillIntanPacket(stream, clockUs, packet);
    else
        DemoConsoleBox::fillPacket(streamId, stream, clockUs, packet);
}

void DemoElectrophysiologyBox::fillAntennaPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet)
{
    // Byte 7 the sequence counter, 8 the battery (3.9 V), 9-32 three samples of four
    // electrodes, 33-35 the LED current (off), 36 the check byte.
    packet[7] = stream.counter;
    packet[8] = 199;
    const double dt = 1.0 / stream.rate;
    for (int i = 0; i < 3; ++i) {
        const double t = double(clockUs) / 1e6 + i * dt;
        for (int j = 0; j < 4; ++j) {
            const double counts = mSignals.headstageElectrode(streamId, j, t);
            writeBigEndian16(packet + 9 + 8 * i + 2 * j, quint16(qint16(qBound(-32768.0, counts, 32767.0))));
        }
    }
    packet[36] = 0;
}

void DemoElectrophysiologyBox::fillIntanPacket(Stream &stream, quint64 clockUs, quint8 *packet)
{
    // Sixteen words from byte 8: sample j of the k-th programmed electrode in word k + j·n.
    const int n = qMax(1, int(stream.electrodes.size()));
    const double dt = 1.0 / stream.rate;
    for (int j = 0; j < stream.samplesPerPacket; ++j) {
        const double t = double(clockUs) / 1e6 + j * dt;
        for (int k = 0; k < n && k + j * n < 16; ++k) {
            const double counts = mSignals.intanElectrode(stream.electrodes.value(k), t);
            writeBigEndian16(packet + 8 + 2 * (k + j * n), quint16(qint16(qBound(-32768.0, counts, 32767.0))));
        }
    }
}
