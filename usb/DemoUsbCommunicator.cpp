#include "usb/DemoUsbCommunicator.h"

#include "common/HandOver.h"
#include "common/LogCategories.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

namespace {
// Command and reply codes of the boxes (the handshake's, the consoles' and the light source's).
constexpr quint8 kDeviceId = 21;
constexpr quint8 kChannelId = 19;
constexpr quint8 kDriverVersion = 73;
constexpr quint8 kDataPacket = 0x09;
constexpr quint8 kAnalogInRate = 0x8A;
constexpr quint8 kOutputTiming = 0x88;
constexpr quint8 kDigitalLine = 0x84;
constexpr quint8 kIntanSamplingSetup = 0xD4;
constexpr quint8 kManualTrigger = 0x85;
// A headstage's LED command (byte 5: its trigger) and the trigger code of the console's own start.
constexpr quint8 kLedCommand = 0x81;
constexpr quint8 kConsoleTriggerCode = 5;
// The digital bytes of an analog-input packet: byte 0 the trigger input, bytes 1-4 the digital
// lines, bytes 5-8 the analog outputs' active states.
constexpr int kDigitalBytes = 44;
constexpr int kLineStateByte = 1;
constexpr int kOutputStateByte = 5;
// The Intan port's highest rate per electrode the 16 words of a packet can carry at the
// stream's pace (30 kSps on four electrodes), with room.
constexpr double kMaxIntanRate = 40000.0;
constexpr quint8 kPair = 0x54;
constexpr quint8 kHeadstageConfiguration = 0x56;
constexpr quint8 kHeadstageStatus = 0x51;
constexpr quint8 kHeadstageIdentity = 0x52;
constexpr quint8 kScopeStart = 6;
constexpr quint8 kScopeStop = 7;
constexpr quint8 kInterlock = 29;
constexpr quint8 kTemperature = 18;

// Console block kinds.
constexpr quint8 kAntennaBlock = 10;
constexpr quint8 kAnalogInBlock = 11;
constexpr quint8 kDigitalBlock = 12;
constexpr quint8 kAnalogOutBlock = 13;
constexpr quint8 kIntanBlock = 17;

// Light heads: type code, wavelength (nm), power (mW), current limit (mA).
constexpr quint8 kLedType = 1; // an LED head of 1000 mA full scale
constexpr quint8 kLaserType = 2;
constexpr quint8 kYagType = 19;

// The carrier frequency step of the output timing message of a lock-in carrier.
constexpr double kLockinFrequencyStep = 5.9604644775390625;
// Scope inputs sample at this rate; one block is what four packets of 62 bytes fill.
constexpr double kScopeRate = 9972.0;
constexpr int kScopeBlockSamples = 248;

constexpr quint8 kFirmwareMajor = 5;
constexpr quint8 kFirmwareMinor = 7;
constexpr quint8 kFirmwarePatch = 0;
// Device ids of demo boxes: high enough not to meet a real box, each box its own.
constexpr int kFirstDemoId = 200;
constexpr int kLastDemoId = 254;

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

void writeBigEndian16(quint8 *at, quint16 value)
{
    at[0] = quint8(value >> 8);
    at[1] = quint8(value);
}

void writeClock(quint8 *packet, quint64 clockUs)
{
    // 40 bits, most significant byte first.
    for (int i = 0; i < 5; ++i)
        packet[2 + i] = quint8(clockUs >> (8 * (4 - i)));
}

// Each demo box its own noise: the n-th box of the program run gets the n-th seed.
quint32 nextDemoSeed()
{
    static QAtomicInt boxes(0);
    return 20261218u + 7919u * quint32(boxes.fetchAndAddRelaxed(1));
}

quint32 readBigEndianAt(const QVector<quint8> &msg, std::initializer_list<int> at)
{
    quint32 value = 0;
    for (int i : at)
        value = (value << 8) | msg.at(i);
    return value;
}

int nextDemoId()
{
    // Boxes ask from their own threads.
    static std::atomic<int> handedOut{0};
    return kFirstDemoId + handedOut.fetch_add(1, std::memory_order_relaxed) % (kLastDemoId - kFirstDemoId + 1);
}

// What one hand-over weighs against the bound of what is not taken yet: a frame its data and
// its packets, a message its bytes.
constexpr qint64 kFrameBytes = UsbCommFrame::FRAME_SIZE * 2;
constexpr qint64 kMessageBytes = UsbCommunicator::USB_BUFFER_SIZE;
} // namespace

DemoUsbCommunicator::Box DemoUsbCommunicator::boxOfDemo(const QString &deviceName)
{
    const QString name = deviceName.toLower();
    if (name.contains(QLatin1String("electrophysiology")) || name.contains(QLatin1String("wireless")))
        return Box::Electrophysiology;
    if (name.contains(QLatin1String("photo")))
        return Box::Photometry;
    if (name.contains(QLatin1String("zeka")))
        return Box::PulseGenerator;
    for (const char *word : {"led", "laser", "yag", "light", "scope"}) {
        if (name.contains(QLatin1String(word)))
            return Box::LightSource;
    }
    return Box::Unknown;
}

QVector<DemoUsbCommunicator::Channel> DemoUsbCommunicator::channelsOfDemo(Box box, const QString &optionName)
{
    switch (box) {
    case Box::Photometry:
        // In the order of their stream ids, so that stream i is the console's device i.
        return {{kDigitalBlock, 4}, {kAnalogInBlock, 1}, {kAnalogOutBlock, 4}, {kAnalogInBlock, 4}};
    case Box::Electrophysiology:
        return {{kDigitalBlock, 4},  {kIntanBlock, 16},  {kAnalogOutBlock, 4},
                {kAnalogInBlock, 4}, {kAntennaBlock, 1}, {kAntennaBlock, 1}};
    case Box::LightSource: {
        const QString option = optionName.toLower();
        static const quint16 ledWavelengths[] = {470, 405, 560, 630, 530, 590, 455, 660};
        int count = 0;
        if (option.contains(QLatin1String("led"))) {
            for (int n : {8, 4, 2, 1}) {
                if (option.contains(QStringLiteral("x%1").arg(n))) {
                    count = n;
                    break;
                }
            }
            count = qMax(count, 1);
            QVector<Channel> heads;
            for (int i = 0; i < count; ++i)
                heads.append({kLedType, 1, ledWavelengths[i], 30, 1000});
            return heads;
        }
        if (option.contains(QLatin1String("laser")))
            return {{kLaserType, 1, 473, 100, 300}};
        if (option.contains(QLatin1String("yag")))
            return {{kYagType, 1, 550, 50, 1200}};
        // The driver as most labs have it: an LED and a laser.
        return {{kLedType, 1, 470, 30, 1000}, {kLaserType, 1, 473, 100, 300}};
    }
    case Box::PulseGenerator:
        // The model's output channels.
        return QVector<Channel>(optionName.contains(QLatin1Char('8')) ? 8 : 4, Channel{});
    case Box::Unknown:
        break;
    }
    return {};
}

QString DemoUsbCommunicator::GetDeviceSerialNumberString()
{
    if (mBox == Box::PulseGenerator)
        return QStringLiteral("ZEKA%1 DEMO V5.9").arg(mChannels.size());
    return QStringLiteral("DEMOBOX2.18.0");
}

DemoUsbCommunicator::DemoUsbCommunicator(Box box, QVector<Channel> channels)
    : UsbCommunicator(nullptr), mBox(box), mChannels(channels.isEmpty() ? channelsOfDemo(box, {}) : channels),
      mDeviceId(quint8(nextDemoId())), mRandom(nextDemoSeed())
{
    mClock.start();
}

DemoUsbCommunicator::~DemoUsbCommunicator()
{
    // Commands held for their pauses reach the box first; no thread of the box outlives it.
    endPacing();
    stopBox();
    if (mIsConnected) {
        mIsConnected = false;
        emit deviceConnectionChangedSignal();
    }
}

void DemoUsbCommunicator::connectDevice()
{
    mIsConnected = true;
    emit deviceConnectionChangedSignal();
    // The pulse generator samples its inputs from the moment it is open.
    if (mBox == Box::PulseGenerator) {
        std::lock_guard<std::mutex> lock(mBoxMutex);
        if (!mStreams.contains(STREAM_PULSE_INPUTS))
            startStream(STREAM_PULSE_INPUTS, mPulseInputRate, 10);
    }
    startBox();
}

void DemoUsbCommunicator::closeDevice()
{
    // The box is switched off once it has taken the commands sent before: nothing streams any
    // more and its thread ends. A later command switches it on again.
    releaseHeldMessagesNow();
    stopBox();
}

void DemoUsbCommunicator::startBox()
{
    std::lock_guard<std::mutex> threadLock(mThreadMutex);
    if (mRunning && !mExited)
        return;
    if (mThread.joinable())
        mThread.join();
    {
        std::lock_guard<std::mutex> lock(mBoxMutex);
        mSwitchingOff = false;
    }
    mExited = false;
    mRunning = true;
    mThread = std::thread([this] { run(); });
}

void DemoUsbCommunicator::stopBox()
{
    {
        std::lock_guard<std::mutex> lock(mBoxMutex);
        mSwitchingOff = true;
    }
    mWake.notify_all();
    // Asked from the box's own thread (a slot connected directly): the thread ends by itself
    // and the next start or the destructor joins it.
    if (std::this_thread::get_id() == mBoxThreadId.load())
        return;
    std::lock_guard<std::mutex> threadLock(mThreadMutex);
    if (mThread.joinable())
        mThread.join();
    mRunning = false;
    std::lock_guard<std::mutex> lock(mBoxMutex);
    // Switched off: the streams, the scope inputs and the status reports end with the box.
    mStreams.clear();
    mArmed.clear();
    mScopes.clear();
    mTicking = false;
    mReporting = false;
    mCommands.clear();
}

void DemoUsbCommunicator::run()
{
    mBoxThreadId = std::this_thread::get_id();
#ifdef Q_OS_LINUX
    pthread_setname_np(pthread_self(), "demo box");
#endif
    std::unique_lock<std::mutex> lock(mBoxMutex);
    for (;;) {
        // What the program sent, in the order it was sent.
        while (!mCommands.empty()) {
            const Command command = std::move(mCommands.front());
            mCommands.pop_front();
            mCommandArrivedUs = command.arrivedUs;
            answer(command.bytes);
        }
        const BoxClock::time_point now = BoxClock::now();
        if (mSwitchingOff) {
            mStreams.clear();
            mArmed.clear();
            mScopes.clear();
            mTicking = false;
            mReporting = false;
        }
        if (mTicking && now >= mNextTick) {
            emitDueFrames();
            // A late tick sends what is owed; the next one keeps the interval from now.
            mNextTick += std::chrono::milliseconds(FRAME_INTERVAL_MS);
            if (mNextTick <= now)
                mNextTick = now + std::chrono::milliseconds(FRAME_INTERVAL_MS);
        }
        if (mReporting && now >= mNextStatus) {
            emitHeadstageStatus();
            mNextStatus += std::chrono::milliseconds(500);
            if (mNextStatus <= now)
                mNextStatus = now + std::chrono::milliseconds(500);
        }
        if (!mOutbox.empty()) {
            std::vector<Outgoing> outgoing;
            outgoing.swap(mOutbox);
            const qint64 bytes = mOutboxBytes;
            mOutboxBytes = 0;
            lock.unlock();
            handOver(outgoing, bytes);
            lock.lock();
            continue;
        }
        if (mSwitchingOff)
            break;
        if (!mCommands.empty())
            continue;
        if (mTicking && mReporting)
            mWake.wait_until(lock, std::min(mNextTick, mNextStatus));
        else if (mTicking)
            mWake.wait_until(lock, mNextTick);
        else if (mReporting)
            mWake.wait_until(lock, mNextStatus);
        else
            mWake.wait(lock);
    }
    mBoxThreadId = std::thread::id();
    mExited = true;
}

void DemoUsbCommunicator::handOver(std::vector<Outgoing> &outgoing, qint64 bytes)
{
    // Emitted from the box's thread as the libusb event thread emits a box's bytes: receivers
    // on other threads get them by their queued connections.
    mUntakenBytes += bytes;
    for (Outgoing &out : outgoing) {
        switch (out.kind) {
        case Outgoing::Frame:
            out.frame.arrivalUs = frameArrivalNowUs();
            emit newStreamDataReceived(out.frame, out.streamId);
            break;
        case Outgoing::Message:
            emit newMessageReceived(out.bytes);
            break;
        case Outgoing::Reply:
            if (!ReceiveQuery(out.bytes))
                emit newMessageReceived(out.bytes);
            break;
        case Outgoing::ScopePacket:
            appendScopePacket(reinterpret_cast<const quint8 *>(out.bytes.constData()));
            break;
        }
    }
    // Taken once the communicator's thread comes to this call: it was posted after everything
    // above, and its event queue keeps the order. The call reads what it captured there, after
    // a hand-over the thread sanitizer cannot see: the posted wrapper states it.
    QMetaObject::invokeMethod(
        this, ::handOver::posted([this, bytes] { mUntakenBytes -= bytes; }), Qt::QueuedConnection);
}

qint64 DemoUsbCommunicator::roomLocked() const
{
    return mUntakenBound.load() - mUntakenBytes.load() - mOutboxBytes;
}

double DemoUsbCommunicator::pulseInputRate() const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mPulseInputRate;
}

bool DemoUsbCommunicator::isStreaming() const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return !mStreams.isEmpty();
}

bool DemoUsbCommunicator::isStreaming(quint8 streamId) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mStreams.contains(streamId);
}

bool DemoUsbCommunicator::isPaired(quint8 antenna) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mPairedAntennas.value(antenna, false);
}

QList<double> DemoUsbCommunicator::carrierFrequencies() const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mCarriers.values();
}

double DemoUsbCommunicator::intanRate() const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mIntanRate;
}

bool DemoUsbCommunicator::isDigitalLineHigh(int channel, quint64 clockUs) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return isHigh(mDigitalLines, channel, clockUs);
}

bool DemoUsbCommunicator::isAnalogOutputActive(int channel, quint64 clockUs) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return isHigh(mAnalogOutputs, channel, clockUs);
}

bool DemoUsbCommunicator::sendToUsb(uchar *buf, uint length)
{
    Q_UNUSED(buf)
    Q_UNUSED(length)
    return true;
}

short DemoUsbCommunicator::readFromUsb(uchar *readBuffer, int length, int interval, ushort inEpAddr)
{
    Q_UNUSED(readBuffer)
    Q_UNUSED(length)
    Q_UNUSED(interval)
    Q_UNUSED(inEpAddr)
    return 1;
}

void DemoUsbCommunicator::transmit(QVector<quint8> data)
{
    // A box that is not open takes nothing.
    if (data.isEmpty() || !mIsConnected)
        return;
    // A command of fewer bytes than the box's 64 reads as its zero padding.
    data.resize(USB_BUFFER_SIZE);
    {
        // Answered by the box's thread, as a box's reply comes back after its command went out.
        std::lock_guard<std::mutex> lock(mBoxMutex);
        if (int(mCommands.size()) >= MAX_COMMANDS) {
            qCWarning(lcUsb) << "demo box: command" << data.at(0) << "refused:" << mCommands.size()
                             << "commands wait for the box";
            return;
        }
        mCommands.push_back({data, clockUs()});
    }
    mWake.notify_one();
    // A box switched off by its closing is switched on again by the next command.
    if (mIsConnected && (!mRunning || mExited) && std::this_thread::get_id() != mBoxThreadId.load())
        startBox();
}

void DemoUsbCommunicator::reply(QVector<quint8> bytes)
{
    bytes.resize(USB_BUFFER_SIZE);
    Outgoing out;
    out.kind = Outgoing::Reply;
    out.bytes = bytes;
    mOutbox.push_back(std::move(out));
    mOutboxBytes += kMessageBytes;
}

void DemoUsbCommunicator::answer(const QVector<quint8> &msg)
{
    if (!mIsConnected)
        return;
    switch (msg.at(0)) {
    case kDeviceId:
        // [21, 0, 1] asks for another id: the one given is taken by another box.
        if (msg.at(2) == 1)
            mDeviceId = quint8(nextDemoId());
        reply({kDeviceId, quint8(mChannels.size()), mDeviceId});
        return;
    case kChannelId: {
        const int index = msg.at(1);
        if (index >= mChannels.size())
            return; // a real box stays silent for an index it does not have
        const Channel &c = mChannels.at(index);
        if (mBox == Box::LightSource)
            reply({kChannelId, quint8(index), c.type, quint8(mChannels.size()), quint8(c.wavelength),
                   quint8(c.wavelength >> 8), quint8(c.maxPower), quint8(c.maxPower >> 8), quint8(c.maxCurrent),
                   quint8(c.maxCurrent >> 8)});
        else
            reply({kChannelId, quint8(index), c.type, c.count, 0, 0, 0, 0, 0, 0});
        return;
    }
    case kDriverVersion:
        reply({kDriverVersion, 0, kFirmwareMajor, kFirmwareMinor, kFirmwarePatch});
        return;
    default:
        break;
    }
    if (mBox == Box::LightSource)
        answerLightSource(msg);
    else if (mBox == Box::Photometry || mBox == Box::Electrophysiology)
        answerConsole(msg);
    else if (mBox == Box::PulseGenerator)
        answerPulseGenerator(msg);
}

void DemoUsbCommunicator::answerConsole(const QVector<quint8> &msg)
{
    const quint8 code = msg.at(0);
    const quint8 device = msg.at(1);
    if (code == kAnalogInRate && device == STREAM_ANALOG_IN) {
        mAnalogInRate = rateOfCode(msg.at(3));
    } else if (code == START_PHOTOMETRY && device == STREAM_ANALOG_IN) {
        // The acquisition block starts the console's clock: the streams armed for it start with
        // it, at the same instant, so that one instant has one time in all of them.
        const quint64 now = clockUs();
        const int n = mChannels.value(STREAM_ANALOG_IN).count;
        startStream(STREAM_ANALOG_IN, mAnalogInRate, 32 / (2 * qMax(1, n)), {}, now);
        for (auto it = mArmed.cbegin(); it != mArmed.cend(); ++it)
            startStream(it.key(), it->rate, it->samplesPerPacket, it->electrodes, now);
        mArmed.clear();
    } else if (code == kIntanSamplingSetup && device == STREAM_HDMI && mBox == Box::Electrophysiology) {
        // The conversion period in 0.04 µs units, shared among the electrodes: each electrode is
        // sampled once per period times their count.
        const quint32 period = (quint32(msg.at(3)) << 8) | msg.at(4);
        const int electrodes = msg.at(5);
        if (period > 0 && electrodes > 0)
            mIntanRate = qBound(1.0, 1e6 / (period * 0.04 * electrodes), kMaxIntanRate);
    } else if (code == START_PHOTOMETRY && device == STREAM_HDMI && mBox == Box::Electrophysiology) {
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
    } else if (code == STOP_PHOTOMETRY) {
        if (device == STREAM_ANALOG_OUT) {
            mCarriers.remove(msg.at(2));
            mAnalogOutputs.remove(msg.at(2));
        } else if (device == STREAM_DIGITAL) {
            mDigitalLines.remove(msg.at(2));
        } else {
            mArmed.remove(device);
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
    } else if (mBox == Box::Electrophysiology && code == kPair
               && (device == STREAM_ANTENNA_1 || device == STREAM_ANTENNA_2)) {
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
        if (pair && !mReporting) {
            mReporting = true;
            mNextStatus = BoxClock::now() + std::chrono::milliseconds(500);
        }
    } else if (mBox == Box::Electrophysiology && code == kLedCommand
               && (device == STREAM_ANTENNA_1 || device == STREAM_ANTENNA_2)) {
        // The trigger the headstage's programme waits for (byte 5: 0x85 in a start, 5 in a stop).
        mHeadstageTriggers.insert(device, msg.at(5));
    } else if (mBox == Box::Electrophysiology && code == kHeadstageConfiguration
               && mPairedAntennas.value(device, false)) {
        // A headstage on the console's trigger starts with the acquisition block; one on its own
        // trigger at once.
        const bool onConsoleTrigger = (mHeadstageTriggers.value(device, 0) & 0x7F) == kConsoleTriggerCode;
        startOrArm(device, HEADSTAGE_RATE, 3, {}, onConsoleTrigger);
    }
}

void DemoUsbCommunicator::playOutput(const QVector<quint8> &msg)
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

bool DemoUsbCommunicator::isHigh(const QMap<int, Output> &outputs, int channel, quint64 at)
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

void DemoUsbCommunicator::fillOutputStates(int channelCount, int samples, quint64 clockUs, double dt,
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

void DemoUsbCommunicator::answerPulseGenerator(const QVector<quint8> &msg)
{
    // A channel's settings carry the inputs' sampling rate code in byte 29 (the box's table).
    static const QMap<int, double> rates = {{1, 100},   {2, 500},    {3, 1000},  {4, 5000},
                                            {5, 10000}, {6, 50000}, {7, 100000}};
    const int code = msg.at(0);
    if (code < 0x40 || code >= 0x40 + mChannels.size() || !rates.contains(msg.at(29)))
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
    const quint64 arrived = std::max(mCommandArrivedUs, stream.startUs);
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

void DemoUsbCommunicator::answerLightSource(const QVector<quint8> &msg)
{
    const quint8 code = msg.at(0);
    const quint8 channel = msg.at(1);
    switch (code) {
    case kInterlock:
        reply({kInterlock, 0, 0}); // closed
        break;
    case kTemperature:
        if (channel < mChannels.size() && mChannels.at(channel).type == kYagType) {
            const float celsius = 25.0f;
            quint32 bits = 0;
            std::memcpy(&bits, &celsius, sizeof(bits));
            reply({kTemperature, channel, quint8(bits), quint8(bits >> 8), quint8(bits >> 16), quint8(bits >> 24), 0,
                   0, 0});
        }
        break;
    case kScopeStart:
        mScopes.insert(channel, true);
        startStream(STREAM_SCOPE, kScopeRate, 1);
        break;
    case kScopeStop:
        mScopes.remove(channel);
        if (mScopes.isEmpty())
            stopStream(STREAM_SCOPE);
        break;
    default:
        break;
    }
}

quint64 DemoUsbCommunicator::clockUs() const
{
    // The box's 40-bit microsecond clock.
    return quint64(mClock.nsecsElapsed() / 1000) & ((quint64(1) << 40) - 1);
}

void DemoUsbCommunicator::startOrArm(quint8 streamId, double rate, int samplesPerPacket, const QList<int> &electrodes,
                                     bool waitsForAcquisition)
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

void DemoUsbCommunicator::startStream(quint8 streamId, double rate, int samplesPerPacket, const QList<int> &electrodes,
                                      std::optional<quint64> startUs)
{
    Stream stream;
    stream.rate = rate;
    stream.samplesPerPacket = qMax(1, samplesPerPacket);
    stream.startUs = startUs ? *startUs : clockUs();
    stream.electrodes = electrodes;
    mStreams.insert(streamId, stream);
    if (!mTicking) {
        mTicking = true;
        mNextTick = BoxClock::now() + std::chrono::milliseconds(FRAME_INTERVAL_MS);
    }
}

void DemoUsbCommunicator::stopStream(quint8 streamId)
{
    if (!mStreams.contains(streamId))
        return;
    // Everything owed up to the stop goes out before the stream's end.
    emitDueFrames(true);
    mStreams.remove(streamId);
    if (streamId != STREAM_SCOPE && streamId != STREAM_PULSE_INPUTS) {
        // The box closes a stream with a transfer that ends on a packet other than data.
        UsbCommFrame frame;
        frame.packetCount = 1;
        frame.data[0] = STOP_PHOTOMETRY;
        frame.data[1] = streamId;
        frame.fillPacketsFromData();
        Outgoing out;
        out.streamId = streamId;
        out.frame = frame;
        mOutbox.push_back(std::move(out));
        mOutboxBytes += kFrameBytes;
    }
    if (mStreams.isEmpty())
        mTicking = false;
}

void DemoUsbCommunicator::emitDueFrames(bool everything)
{
    const quint64 now = clockUs();
    // What may be handed over now; at the bound the packets wait (their times stay theirs).
    qint64 room = everything ? std::numeric_limits<qint64>::max() : roomLocked();
    for (auto it = mStreams.begin(); it != mStreams.end(); ++it) {
        const quint8 streamId = it.key();
        Stream &stream = it.value();
        const double elapsed = double(now - stream.startUs) / 1e6;
        const qint64 due = qint64(elapsed * stream.rate / stream.samplesPerPacket);
        if (streamId == STREAM_PULSE_INPUTS) {
            emitPulseInputs(stream, due, room);
            continue;
        }
        if (streamId == STREAM_SCOPE) {
            // Scope samples go the way a box's modulation packets go: 62 bytes a packet.
            const qint64 dueBlocks = qint64(elapsed * stream.rate / kScopeBlockSamples);
            for (; stream.packetsSent < dueBlocks && room >= 4 * kMessageBytes; ++stream.packetsSent) {
                for (int p = 0; p < 4; ++p) {
                    Outgoing out;
                    out.kind = Outgoing::ScopePacket;
                    out.bytes = QVector<quint8>(USB_BUFFER_SIZE, 0);
                    out.bytes[0] = GET_MODULATION_DATA;
                    fillScopePacket(stream.packetsSent * 4 + p, out.bytes.data());
                    mOutbox.push_back(std::move(out));
                }
                mOutboxBytes += 4 * kMessageBytes;
                room -= 4 * kMessageBytes;
            }
            continue;
        }
        // Frames of up to 16 packets: a late tick sends everything it owes, as a box's clock
        // never waits for the program.
        qint64 owed = due - stream.packetsSent;
        while (owed > 0 && room >= kFrameBytes) {
            UsbCommFrame frame;
            const int count = int(qMin<qint64>(owed, UsbCommFrame::PACKETS_PER_FRAME));
            frame.packetCount = quint8(count);
            for (int p = 0; p < count; ++p)
                buildPacket(streamId, stream, frame.data + p * UsbCommFrame::PACKET_SIZE);
            frame.fillPacketsFromData();
            Outgoing out;
            out.streamId = streamId;
            out.frame = std::move(frame);
            mOutbox.push_back(std::move(out));
            mOutboxBytes += kFrameBytes;
            room -= kFrameBytes;
            owed -= count;
        }
    }
}

void DemoUsbCommunicator::buildPacket(quint8 streamId, Stream &stream, quint8 *packet)
{
    // The packet's clock is the time of its first sample.
    const quint64 clock =
        stream.startUs + quint64(std::llround(double(stream.packetsSent) * stream.samplesPerPacket / stream.rate * 1e6));
    packet[0] = kDataPacket;
    packet[1] = streamId;
    writeClock(packet, clock & ((quint64(1) << 40) - 1));
    if (streamId == STREAM_ANALOG_IN)
        fillAnalogInPacket(stream, clock, packet);
    else if (streamId == STREAM_ANTENNA_1 || streamId == STREAM_ANTENNA_2)
        fillAntennaPacket(streamId, stream, clock, packet);
    else if (streamId == STREAM_HDMI)
        fillIntanPacket(stream, clock, packet);
    ++stream.packetsSent;
    ++stream.counter;
}

double DemoUsbCommunicator::gaussian()
{
    const double u1 = qMax(1e-12, mRandom.generateDouble());
    const double u2 = mRandom.generateDouble();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

double DemoUsbCommunicator::fluorescence(int source, double dt)
{
    // A sensor's emission: a baseline that bleaches slowly, calcium-like transients (fast rise,
    // decay of about 0.6 s) about every 3 s, each source on its own.
    double &time = mTraceTime[source];
    double &transient = mTransients[source];
    time += dt;
    transient *= std::exp(-dt / 0.6);
    if (mRandom.generateDouble() < dt / 3.0)
        transient += 0.15 + 0.25 * mRandom.generateDouble();
    const double baseline = 0.6 + 0.2 * std::exp(-time / 120.0) + 0.02 * std::sin(2.0 * M_PI * 0.05 * time + source);
    return baseline * (1.0 + transient);
}

void DemoUsbCommunicator::fillAnalogInPacket(Stream &stream, quint64 clockUs, quint8 *packet)
{
    // Words from byte 8: sample m of channel c in word m·n + c, 0 for -5 V and 65535 for +5 V;
    // the range flags, offset signs and digital bytes stay 0.
    const int n = qMax<int>(1, mChannels.value(STREAM_ANALOG_IN).count);
    const double dt = 1.0 / stream.rate;
    for (int m = 0; m < stream.samplesPerPacket; ++m) {
        const double t = double(clockUs) / 1e6 + m * dt;
        for (int c = 0; c < n; ++c) {
            double volts = 0.0;
            if (mCarriers.isEmpty()) {
                volts = fluorescence(c, dt);
            } else {
                // Every carrier excites its own sensor; the input sees their sum.
                for (auto it = mCarriers.cbegin(); it != mCarriers.cend(); ++it) {
                    const double f = fluorescence(100 * (c + 1) + it.key(), dt);
                    volts += f * 0.5 * (1.0 + std::sin(2.0 * M_PI * it.value() * t));
                }
            }
            volts += 0.01 * gaussian();
            const double code = (qBound(-5.0, volts, 5.0) + 5.0) * 32767.0 / 5.0;
            writeBigEndian16(packet + 8 + 2 * (m * n + c), quint16(qBound(0.0, std::round(code), 65535.0)));
        }
    }
    fillOutputStates(n, stream.samplesPerPacket, clockUs, dt, packet);
}

void DemoUsbCommunicator::fillAntennaPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet)
{
    // Byte 7 the sequence counter, 8 the battery (3.9 V), 9-32 three samples of four
    // electrodes, 33-35 the LED current (off), 36 the check byte.
    packet[7] = stream.counter;
    packet[8] = 199;
    const double dt = 1.0 / stream.rate;
    for (int i = 0; i < 3; ++i) {
        const double t = double(clockUs) / 1e6 + i * dt;
        for (int j = 0; j < 4; ++j) {
            // A slow field potential, noise, and now and then a spike on each electrode.
            double counts = 2500.0 * std::sin(2.0 * M_PI * (6.0 + j) * t + streamId) + 300.0 * gaussian();
            const double phase = std::fmod(t * (3.0 + j), 1.0);
            if (phase < 0.001)
                counts -= 9000.0 * std::sin(M_PI * phase / 0.001);
            writeBigEndian16(packet + 9 + 8 * i + 2 * j, quint16(qint16(qBound(-32768.0, counts, 32767.0))));
        }
    }
    packet[36] = 0;
}

void DemoUsbCommunicator::fillIntanPacket(Stream &stream, quint64 clockUs, quint8 *packet)
{
    // Sixteen words from byte 8: sample j of the k-th programmed electrode in word k + j·n.
    const int n = qMax(1, int(stream.electrodes.size()));
    const double dt = 1.0 / stream.rate;
    for (int j = 0; j < stream.samplesPerPacket; ++j) {
        const double t = double(clockUs) / 1e6 + j * dt;
        for (int k = 0; k < n && k + j * n < 16; ++k) {
            const int e = stream.electrodes.value(k);
            double counts = 1500.0 * std::sin(2.0 * M_PI * (4.0 + e * 0.5) * t) + 250.0 * gaussian();
            const double phase = std::fmod(t * (2.0 + 0.3 * e), 1.0);
            if (phase < 0.0012)
                counts -= 7000.0 * std::sin(M_PI * phase / 0.0012);
            writeBigEndian16(packet + 8 + 2 * (k + j * n), quint16(qint16(qBound(-32768.0, counts, 32767.0))));
        }
    }
}

void DemoUsbCommunicator::fillScopePacket(qint64 block, quint8 *packet)
{
    // The photodetector behind the heads: a 10 Hz light pulse train with a little noise.
    for (int i = 2; i < USB_BUFFER_SIZE; ++i) {
        const double t = (double(block) * 62 + i) / kScopeRate;
        const bool lit = std::fmod(t * 10.0, 1.0) < 0.5;
        packet[i] = quint8(qBound(0.0, (lit ? 180.0 : 20.0) + 4.0 * gaussian(), 255.0));
    }
}

void DemoUsbCommunicator::emitPulseInputs(Stream &stream, qint64 due, qint64 &room)
{
    // Messages of ten samples: a 40-bit little-endian sample counter and the input lines (line
    // 1 a 1 Hz square wave, line 2 bursts of 5 Hz every other second). Every one owed goes out.
    for (; stream.packetsSent < due && room >= kMessageBytes; ++stream.packetsSent) {
        QVector<quint8> msg(USB_BUFFER_SIZE, 0);
        msg[0] = 18;
        msg[2] = 10;
        for (int i = 0; i < 10; ++i) {
            const quint64 counter = stream.counterBase + quint64(stream.packetsSent * 10 + i);
            const double t = stream.secondsBase + double(stream.packetsSent * 10 + i) / stream.rate;
            quint8 *sample = reinterpret_cast<quint8 *>(msg.data()) + 4 + 6 * i;
            for (int b = 0; b < 5; ++b)
                sample[b] = quint8(counter >> (8 * b));
            const bool line1 = std::fmod(t, 1.0) < 0.5;
            const bool line2 = std::fmod(t, 2.0) < 1.0 && std::fmod(t * 5.0, 1.0) < 0.5;
            // Input j is bit j of the 8-channel model's byte and bit j + 4 of the 4-channel one's.
            const int shift = mChannels.size() == 4 ? 4 : 0;
            sample[5] = quint8(((line1 ? 1 : 0) | (line2 ? 2 : 0)) << shift);
        }
        Outgoing out;
        out.kind = Outgoing::Message;
        out.bytes = std::move(msg);
        mOutbox.push_back(std::move(out));
        mOutboxBytes += kMessageBytes;
        room -= kMessageBytes;
    }
}

void DemoUsbCommunicator::emitHeadstageStatus()
{
    bool any = false;
    for (auto it = mPairedAntennas.cbegin(); it != mPairedAntennas.cend(); ++it) {
        if (!it.value())
            continue;
        any = true;
        // Battery 3.9 V, a strong link (one missed packet counted).
        reply({kHeadstageStatus, it.key(), 199, 0, 0, 0, 0, 0, 0x01});
    }
    if (!any)
        mReporting = false;
}
