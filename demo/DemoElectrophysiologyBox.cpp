#include "demo/DemoElectrophysiologyBox.h"

#include "demo/DemoBytes.h"
#include "usb/BoxCodes.h"

using namespace nsBoxCodes::console;
using DemoBytes::readBigEndian;
using DemoBytes::writeBigEndian16;

namespace {
// The code of the console's own start in a headstage's trigger byte (0x85 in a start, 5 in a
// stop).
constexpr quint8 kConsoleTriggerCode = kManualTrigger & 0x7F;
// The Intan port's highest rate per electrode the 16 words of a packet can carry at the
// stream's pace (30 kSps on four electrodes), with room.
constexpr double kMaxIntanRate = 40000.0;
// A paired headstage's status reports, twice a second.
constexpr int kHeadstageStatusMs = 500;

bool isAntenna(quint8 device)
{
    return device == DemoElectrophysiologyBox::STREAM_ANTENNA_1 || device == DemoElectrophysiologyBox::STREAM_ANTENNA_2;
}
} // namespace

QVector<DemoChannel> DemoElectrophysiologyBox::electrophysiologyChannels()
{
    return {{kDigitalBlock, 4},  {kIntanBlock, 16},  {kAnalogOutBlock, 4},
            {kAnalogInBlock, 4}, {kAntennaBlock, 1}, {kAntennaBlock, 1}};
}

DemoElectrophysiologyBox::DemoElectrophysiologyBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels)
    : DemoPhotometryBox(port, std::move(channels))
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
        const quint32 mask = readBigEndian(msg, {14, 15, 16, 17});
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
        DemoPhotometryBox::answerCommand(msg);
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
        DemoPhotometryBox::fillPacket(streamId, stream, clockUs, packet);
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
