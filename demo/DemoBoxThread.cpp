#include "demo/DemoBoxThread.h"

#include "common/LogCategories.h"
#include "usb/BoxCodes.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

namespace {
constexpr quint8 kFirmwareMajor = 5;
constexpr quint8 kFirmwareMinor = 7;
constexpr quint8 kFirmwarePatch = 0;
// Device ids of demo boxes: high enough not to meet a real box, each box its own.
constexpr int kFirstDemoId = 200;
constexpr int kLastDemoId = 254;

int nextDemoId()
{
    // Boxes ask from their own threads.
    static std::atomic<int> handedOut{0};
    return kFirstDemoId + handedOut.fetch_add(1, std::memory_order_relaxed) % (kLastDemoId - kFirstDemoId + 1);
}

void writeClock(quint8 *packet, quint64 clockUs)
{
    // 40 bits, most significant byte first.
    for (int i = 0; i < 5; ++i)
        packet[2 + i] = quint8(clockUs >> (8 * (4 - i)));
}
} // namespace

DemoBoxThread::DemoBoxThread(DemoBoxCommunicator &port, QVector<DemoChannel> channels)
    : mPort(port), mChannels(std::move(channels)), mDeviceId(quint8(nextDemoId()))
{
    mClock.start();
}

DemoBoxThread::~DemoBoxThread()
{
    stopBox();
}

void DemoBoxThread::open()
{
    {
        std::lock_guard<std::mutex> lock(mBoxMutex);
        opened();
    }
    startBox();
}

void DemoBoxThread::take(QVector<quint8> command)
{
    {
        // Answered by the box's thread, as a box's reply comes back after its command went out.
        std::lock_guard<std::mutex> lock(mBoxMutex);
        if (int(mCommands.size()) >= MAX_COMMANDS) {
            qCWarning(lcUsb) << "demo box: command" << command.at(0) << "refused:" << mCommands.size()
                             << "commands wait for the box";
            return;
        }
        mCommands.push_back({std::move(command), clockUs()});
    }
    mWake.notify_one();
    // A box switched off by its closing is switched on again by the next command.
    if (mPort.isOpen() && (!mRunning || mExited) && std::this_thread::get_id() != mBoxThreadId.load())
        startBox();
}

void DemoBoxThread::switchOff()
{
    stopBox();
}

void DemoBoxThread::startBox()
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

void DemoBoxThread::stopBox()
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
    endAll();
    mCommands.clear();
}

void DemoBoxThread::endAll()
{
    // Switched off: the streams and the reports end with the box, and what the box keeps of its own.
    mStreams.clear();
    switchedOff();
    mTicking = false;
    mReporting = false;
}

void DemoBoxThread::run()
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
        if (mSwitchingOff)
            endAll();
        if (mTicking && now >= mNextTick) {
            emitDueFrames();
            // A late tick sends what is owed; the next one keeps the interval from now.
            mNextTick += std::chrono::milliseconds(FRAME_INTERVAL_MS);
            if (mNextTick <= now)
                mNextTick = now + std::chrono::milliseconds(FRAME_INTERVAL_MS);
        }
        if (mReporting && now >= mNextReport) {
            if (!report())
                mReporting = false;
            mNextReport += std::chrono::milliseconds(mReportIntervalMs);
            if (mNextReport <= now)
                mNextReport = now + std::chrono::milliseconds(mReportIntervalMs);
        }
        if (!mOutbox.empty()) {
            std::vector<DemoOutgoing> outgoing;
            outgoing.swap(mOutbox);
            const qint64 bytes = mOutboxBytes;
            mOutboxBytes = 0;
            lock.unlock();
            mPort.handOver(outgoing, bytes);
            lock.lock();
            continue;
        }
        if (mSwitchingOff)
            break;
        if (!mCommands.empty())
            continue;
        if (mTicking && mReporting)
            mWake.wait_until(lock, std::min(mNextTick, mNextReport));
        else if (mTicking)
            mWake.wait_until(lock, mNextTick);
        else if (mReporting)
            mWake.wait_until(lock, mNextReport);
        else
            mWake.wait(lock);
    }
    mBoxThreadId = std::thread::id();
    mExited = true;
}

bool DemoBoxThread::isStreaming() const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return !mStreams.isEmpty();
}

bool DemoBoxThread::isStreaming(quint8 streamId) const
{
    std::lock_guard<std::mutex> lock(mBoxMutex);
    return mStreams.contains(streamId);
}

void DemoBoxThread::reply(QVector<quint8> bytes)
{
    bytes.resize(UsbCommunicator::USB_BUFFER_SIZE);
    DemoOutgoing out;
    out.kind = DemoOutgoing::Reply;
    out.bytes = bytes;
    send(std::move(out), DemoBoxCommunicator::MESSAGE_BYTES);
}

void DemoBoxThread::send(DemoOutgoing out, qint64 bytes)
{
    mOutbox.push_back(std::move(out));
    mOutboxBytes += bytes;
}

QVector<quint8> DemoBoxThread::channelReply(int index, const DemoChannel &channel) const
{
    return {nsBoxCodes::handshake::kChannelId, quint8(index), channel.type, channel.count, 0, 0, 0, 0, 0, 0};
}

void DemoBoxThread::answer(const QVector<quint8> &msg)
{
    if (!mPort.isOpen())
        return;
    switch (msg.at(0)) {
    case nsBoxCodes::handshake::kDeviceId:
        // [21, 0, 1] asks for another id: the one given is taken by another box.
        if (msg.at(2) == 1)
            mDeviceId = quint8(nextDemoId());
        reply({nsBoxCodes::handshake::kDeviceId, quint8(mChannels.size()), mDeviceId});
        return;
    case nsBoxCodes::handshake::kChannelId: {
        const int index = msg.at(1);
        if (index >= mChannels.size())
            return; // a real box stays silent for an index it does not have
        reply(channelReply(index, mChannels.at(index)));
        return;
    }
    case nsBoxCodes::handshake::kDriverVersion:
        reply({nsBoxCodes::handshake::kDriverVersion, 0, kFirmwareMajor, kFirmwareMinor, kFirmwarePatch});
        return;
    default:
        break;
    }
    answerCommand(msg);
}

quint64 DemoBoxThread::clockUs() const
{
    // The box's 40-bit microsecond clock.
    return quint64(mClock.nsecsElapsed() / 1000) & ((quint64(1) << 40) - 1);
}

void DemoBoxThread::startStream(quint8 streamId, double rate, int samplesPerPacket, const QList<int> &electrodes,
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

void DemoBoxThread::stopStream(quint8 streamId)
{
    if (!mStreams.contains(streamId))
        return;
    // Everything owed up to the stop goes out before the stream's end.
    emitDueFrames(true);
    mStreams.remove(streamId);
    streamStopped(streamId);
    if (mStreams.isEmpty())
        mTicking = false;
}

void DemoBoxThread::startReporting(int intervalMs)
{
    if (mReporting)
        return;
    mReporting = true;
    mReportIntervalMs = intervalMs;
    mNextReport = BoxClock::now() + std::chrono::milliseconds(intervalMs);
}

void DemoBoxThread::emitDueFrames(bool everything)
{
    const quint64 now = clockUs();
    // What may be handed over now; at the bound the packets wait (their times stay theirs).
    qint64 room = everything ? std::numeric_limits<qint64>::max() : mPort.room(mOutboxBytes);
    for (auto it = mStreams.begin(); it != mStreams.end(); ++it) {
        Stream &stream = it.value();
        const double elapsed = double(now - stream.startUs) / 1e6;
        const qint64 due = qint64(elapsed * stream.rate / stream.samplesPerPacket);
        emitDue(it.key(), stream, elapsed, due, room);
    }
}

void DemoBoxThread::emitDue(quint8 streamId, Stream &stream, double elapsed, qint64 due, qint64 &room)
{
    Q_UNUSED(elapsed)
    emitOwedFrames(streamId, stream, due, room);
}

void DemoBoxThread::emitOwedFrames(quint8 streamId, Stream &stream, qint64 due, qint64 &room)
{
    // Frames of up to 16 packets: a late tick sends everything it owes, as a box's clock never
    // waits for the program.
    qint64 owed = due - stream.packetsSent;
    while (owed > 0 && room >= DemoBoxCommunicator::FRAME_BYTES) {
        UsbCommFrame frame;
        const int count = int(qMin<qint64>(owed, UsbCommFrame::PACKETS_PER_FRAME));
        frame.packetCount = quint8(count);
        for (int p = 0; p < count; ++p) {
            quint8 *packet = frame.data + p * UsbCommFrame::PACKET_SIZE;
            // The packet's clock is the time of its first sample.
            const quint64 clock = stream.startUs
                                  + quint64(std::llround(double(stream.packetsSent) * stream.samplesPerPacket
                                                         / stream.rate * 1e6));
            packet[0] = nsBoxCodes::console::kDataPacket;
            packet[1] = streamId;
            writeClock(packet, clock & ((quint64(1) << 40) - 1));
            fillPacket(streamId, stream, clock, packet);
            ++stream.packetsSent;
            ++stream.counter;
        }
        frame.fillPacketsFromData();
        DemoOutgoing out;
        out.streamId = streamId;
        out.frame = std::move(frame);
        send(std::move(out), DemoBoxCommunicator::FRAME_BYTES);
        room -= DemoBoxCommunicator::FRAME_BYTES;
        owed -= count;
    }
}
