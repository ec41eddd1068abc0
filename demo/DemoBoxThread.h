#pragma once

#include "demo/DemoSignals.h"
#include "usb/DemoBoxCommunicator.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QVector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// One channel a demo box announces: the kind it reports (reply 19, byte 2) and its count or,
// for a light head, its limits.
struct DemoChannel
{
    quint8 type = 0;
    quint8 count = 1;
    quint16 wavelength = 0;
    quint16 maxPower = 0;
    quint16 maxCurrent = 0;
};

// What every demo box does, on a thread of its own, as a real box streams whatever the
// program's threads are doing. Each instrument's box (DemoPhotometryBox,
// DemoElectrophysiologyBox, DemoLightSourceBox, DemoPulseGeneratorBox) answers its own commands
// and fills its own packets on top.
//
// - It answers the start-up handshake: the channel count with a device id (21), each channel's
//   kind (19) and the firmware version (73).
// - Commands (from any thread) wait in a locked queue of at most MAX_COMMANDS; the box's thread
//   answers them in the order sent, each taking effect at the box clock of its arrival, however
//   late the thread gets to it.
// - Its streams keep the timing of their packets by the box's own clock: every FRAME_INTERVAL_MS
//   it sends what each stream's rate owes since the last tick. After a stall of the program it
//   sends every packet it owes: it never skips. At the communicator's bound of what is not taken
//   yet it holds its packets, keeping their times, and sends them once the program takes up again.
// - Replies and frames are handed over once the box's lock is let go, the way the libusb event
//   thread hands over a box's bytes, so they reach the communicator's receivers by their queued
//   connections, never from inside the call that sent the command.
// - Switching it off (the communicator's closing or end) stops its streams and joins its thread.
class DemoBoxThread : public DemoBox
{
public:
    // The interval at which due packets leave; each tick sends what the rate owes since the last.
    static constexpr int FRAME_INTERVAL_MS = 20;
    // Commands that may wait for the box's thread; one more is refused (as the send ring does).
    static constexpr int MAX_COMMANDS = UsbCommunicator::RING_SLOTS;

    DemoBoxThread(DemoBoxCommunicator &port, QVector<DemoChannel> channels);
    ~DemoBoxThread() override;

    void open() override;
    void take(QVector<quint8> command) override;
    void switchOff() override;

    const QVector<DemoChannel> &channels() const { return mChannels; }
    // The box's state as its thread left it (any thread may ask).
    bool isStreaming() const;
    bool isStreaming(quint8 streamId) const;
    // Whether the box's thread runs (from the box's opening or a command to its closing).
    bool isRunning() const { return mRunning; }

protected:
    using BoxClock = std::chrono::steady_clock;
    struct Stream
    {
        double rate = 0.0;          // samples per second per channel
        int samplesPerPacket = 1;
        qint64 packetsSent = 0;
        quint64 startUs = 0;        // box clock at the first packet
        quint8 counter = 0;
        QList<int> electrodes;      // Intan: the programmed electrodes
        quint64 counterBase = 0;    // pulse inputs: samples counted before the last rate change
        double secondsBase = 0.0;   // and the time they took
    };

    // Everything below runs on the box's thread under mBoxMutex (opened() too).

    // The box's own commands, past the handshake.
    virtual void answerCommand(const QVector<quint8> &msg) { Q_UNUSED(msg) }
    // The reply to the handshake's query of channel `index`.
    virtual QVector<quint8> channelReply(int index, const DemoChannel &channel) const;
    // What the box starts at its opening.
    virtual void opened() {}
    // What ends with the box besides its streams and its reports.
    virtual void switchedOff() {}
    // Hands over what stream `streamId` owes `elapsed` seconds after its start (`due` packets of
    // its rate in all), within `room` bytes, which it lessens by what it made. Frames by default.
    virtual void emitDue(quint8 streamId, Stream &stream, double elapsed, qint64 due, qint64 &room);
    // The packet's bytes past its kind, stream id and clock (written before).
    virtual void fillPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet)
    {
        Q_UNUSED(streamId)
        Q_UNUSED(stream)
        Q_UNUSED(clockUs)
        Q_UNUSED(packet)
    }
    // A stream has ended, everything it owed handed over.
    virtual void streamStopped(quint8 streamId) { Q_UNUSED(streamId) }
    // The periodic report (startReporting); false ends the reports.
    virtual bool report() { return false; }

    // A reply of the box, padded to its 64 bytes.
    void reply(QVector<quint8> bytes);
    // Something else to hand over, weighing `bytes`.
    void send(DemoOutgoing out, qint64 bytes);
    // A stream starts at `startUs` on the box clock (now when not given).
    void startStream(quint8 streamId, double rate, int samplesPerPacket, const QList<int> &electrodes = {},
                     std::optional<quint64> startUs = std::nullopt);
    void stopStream(quint8 streamId);
    // Hands over what every stream owes now (everything it owes, whatever the room, when asked).
    void emitDueFrames(bool everything = false);
    // Frames of up to 16 packets for what `stream` owes.
    void emitOwedFrames(quint8 streamId, Stream &stream, qint64 due, qint64 &room);
    // The report every `intervalMs` from now on, until report() says it is done.
    void startReporting(int intervalMs);
    quint64 clockUs() const;
    // The box clock when the command being answered reached the box.
    quint64 commandArrivedUs() const { return mCommandArrivedUs; }
    bool isOpen() const { return mPort.isOpen(); }

    QMap<quint8, Stream> mStreams;
    DemoSignals mSignals;
    // The box's state and its command queue. Never held while the box emits.
    mutable std::mutex mBoxMutex;

private:
    void run();
    void startBox();
    void stopBox();
    void answer(const QVector<quint8> &msg);
    void endAll();

    DemoBoxCommunicator &mPort;
    QVector<DemoChannel> mChannels;
    quint8 mDeviceId = 0;
    QElapsedTimer mClock;

    // Starting and joining the box's thread (never taken by that thread).
    std::mutex mThreadMutex;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mExited{false};
    std::atomic<std::thread::id> mBoxThreadId{};
    std::condition_variable mWake;
    // Each with the box clock when it reached the box.
    struct Command
    {
        QVector<quint8> bytes;
        quint64 arrivedUs = 0;
    };
    std::deque<Command> mCommands;
    quint64 mCommandArrivedUs = 0;
    bool mSwitchingOff = false;
    // The stream tick and the report tick.
    bool mTicking = false;
    BoxClock::time_point mNextTick;
    bool mReporting = false;
    int mReportIntervalMs = 0;
    BoxClock::time_point mNextReport;
    std::vector<DemoOutgoing> mOutbox;
    qint64 mOutboxBytes = 0;
};
