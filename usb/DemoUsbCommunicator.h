#pragma once

#include "usb/UsbCommunicator.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <QVector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The communicator of demo mode: a box of the chosen kind made in the program, speaking that
// box's own protocol, so that the device controller, the channel controllers, the decoders and
// the recordings run exactly as with an instrument on the bus.
//
// - It answers the start-up handshake: the channel count with a device id (21), each channel's
//   kind (19) and the firmware version (73).
// - Fiber photometry console: a digital I/O block, an HDMI input, an analog-output block and an
//   analog-input block (kinds 12, 11, 13, 11, announced in the order of their stream ids).
//   Between the analog inputs' start (0x82) and stop (0x47) it streams analog-input packets at
//   the rate set with 0x8A: a slow fluorescence-like trace (bleaching drift and calcium-like
//   transients) with noise, amplitude-modulated by every lock-in carrier the analog outputs
//   play (0x88 of kind 2), so that a lock-in demodulates one trace per carrier. The packets'
//   digital bytes report the outputs the box drives: a digital line plays the on and off times
//   of its 0x84, an analog output is active from its start (0x88) to its stop (0x47); an output
//   that waits for a trigger other than the manual one stays off (nothing triggers a demo box).
// - Electrophysiology console: the same blocks with an Intan port, two headstage antennas and
//   a digital I/O block. A pairing (0x54) is answered with the headstage's identity (0x52); a
//   paired headstage reports its status (0x51) twice a second; a configured headstage (0x56)
//   streams antenna packets (sequence counter, 40-bit microsecond clock, four electrodes) until
//   its stop; the Intan port streams the electrodes of its programme (0x82 on port 1) at the
//   rate of its sampling set-up (0xD4: the conversion period shared among the electrodes).
//   The Intan programme, and a headstage whose LED command (0x81) named the console's own
//   trigger (5), are armed: they start with the analog-input block (0x82 on stream 3), at the
//   same instant of the box clock, or at once if the block runs already. A headstage on another
//   trigger starts when configured.
// - Light-source driver: LED and laser heads with their wavelength, power and current limits;
//   it answers the channel and interlock queries (the interlock is closed) and, once a scope
//   input is started (6), streams its photodetector signal.
// - Pulse generator: its serial-number string names the model (4 or 8 channels) and firmware;
//   it streams its input-sample messages (18: ten samples of a 40-bit counter and the input
//   lines, bits 4 and 5 of the 4-channel model and bits 0 and 1 of the 8-channel one) while it
//   is open, at 1 kHz until a channel's settings (0x40 + channel, byte 29) set another sampling
//   rate; the rate changes at the first sample boundary after the command reached the box (the
//   samples made before keep the old rate's times) and the counter goes on at the new rate.
//
// Every demo box draws its noise and transients from a generator seeded apart, so that two demo
// boxes never give the same traces.
//
// The box runs on a thread of its own, as a real box streams whatever the program's threads are
// doing: commands (from any thread) wait in a locked queue of at most MAX_COMMANDS; the box's
// thread answers them in the order sent, keeps the timing of its packets by its own clock and
// emits replies and frames the way the libusb event thread does for a box on the bus, so they
// reach the communicator's receivers by their queued connections, never from inside the call
// that sent the command. After a stall of the program the box sends every packet it owes: it
// never skips. What it has handed over and the communicator's thread has not taken yet is
// bounded (MAX_UNTAKEN_BYTES); at the bound the box holds its packets, keeping their times, and
// sends them once the program takes up again. Closing the box or destroying it stops and joins
// its thread.
class DemoUsbCommunicator : public UsbCommunicator
{
    Q_OBJECT

public:
    enum class Box { Photometry, Electrophysiology, LightSource, PulseGenerator, Unknown };

    // One announced channel: the kind the box reports for it (reply 19, byte 2) and its count
    // or, for a light head, its limits.
    struct Channel
    {
        quint8 type = 0;
        quint8 count = 1;
        quint16 wavelength = 0;
        quint16 maxPower = 0;
        quint16 maxCurrent = 0;
    };

    static constexpr int START_PHOTOMETRY = 0x82;
    static constexpr int STOP_PHOTOMETRY = 0x47;
    // The interval at which due packets leave; each tick sends what the rate owes since the last.
    static constexpr int FRAME_INTERVAL_MS = 20;
    // Commands that may wait for the box's thread; one more is refused (as the send ring does).
    static constexpr int MAX_COMMANDS = RING_SLOTS;
    // Bytes of frames and messages handed over and not yet taken by the communicator's thread
    // (a frame counts its data and its packets): about 11 s of the busiest demo box.
    static constexpr qint64 MAX_UNTAKEN_BYTES = qint64(32) << 20;
    // Stream ids (byte 1 of a data packet), which are also the console's device indices.
    static constexpr quint8 STREAM_DIGITAL = 0;
    static constexpr quint8 STREAM_HDMI = 1;
    static constexpr quint8 STREAM_ANALOG_OUT = 2;
    static constexpr quint8 STREAM_ANALOG_IN = 3;
    static constexpr quint8 STREAM_ANTENNA_1 = 4;
    static constexpr quint8 STREAM_ANTENNA_2 = 5;
    static constexpr double HEADSTAGE_RATE = 14222.0;
    // The Intan port's rate until a sampling set-up (0xD4) says another.
    static constexpr double INTAN_RATE = 10000.0;
    static constexpr double PULSE_INPUT_RATE = 1000.0;
    // Samples per second the pulse generator's inputs are sampled at now.
    double pulseInputRate() const;
    static constexpr quint8 STREAM_PULSE_INPUTS = 0xFE;
    static constexpr quint8 STREAM_SCOPE = 0xFF;

    // The box of a demo device kind ("Fiber Photometry Console", "LED Driver", ...) and option
    // ("LED (x4)", ...): its kind and channels.
    static Box boxOfDemo(const QString &deviceName);
    static QVector<Channel> channelsOfDemo(Box box, const QString &optionName);

    explicit DemoUsbCommunicator(Box box = Box::Photometry, QVector<Channel> channels = {});
    ~DemoUsbCommunicator() override;

    // The hardware version "2.18.0" follows the seventh character, as on a real box.
    // For a pulse generator the model and firmware ("ZEKA4 DEMO V5.9").
    QString GetDeviceSerialNumberString() override;
    Box box() const { return mBox; }
    QVector<Channel> channels() const { return mChannels; }
    // The box's state as its thread left it (any thread may ask).
    bool isStreaming() const;
    bool isStreaming(quint8 streamId) const;
    bool isPaired(quint8 antenna) const;
    // Frequencies (Hz) of the lock-in carriers playing now.
    QList<double> carrierFrequencies() const;
    // Samples per second per electrode the Intan port streams at, as its sampling set-up asks.
    double intanRate() const;
    // Whether digital line / analog output `channel` (0-3) is driven high at box time `clockUs`.
    bool isDigitalLineHigh(int channel, quint64 clockUs) const;
    bool isAnalogOutputActive(int channel, quint64 clockUs) const;
    // Whether the box's thread runs (from the box's opening or a command to its closing).
    bool isRunning() const { return mRunning; }
    // The bound of what is handed over and not yet taken (MAX_UNTAKEN_BYTES unless set), and
    // what is not taken now.
    void setUntakenBound(qint64 bytes) { mUntakenBound = qMax<qint64>(bytes, 0); }
    qint64 untakenBytes() const { return mUntakenBytes; }

public slots:
    void closeDevice() override;
    void connectDevice() override;
    bool sendToUsb(uchar *buf, uint length) override;
    short readFromUsb(uchar *readBuffer, int length, int interval = 1,
                      ushort inEpAddr = 0xFFFF) override;
    void cancelMassDataTransfers() override {}
    void cancelMassDataTransfers(int, int) override {}

protected:
    void transmit(QVector<quint8> data) override;

private:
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

    // What the box's thread has made and hands over once the box's lock is let go: a frame of
    // a stream, a message (pulse inputs), a reply (which may end the query) or a scope packet.
    struct Outgoing
    {
        enum Kind : quint8 { Frame, Message, Reply, ScopePacket };
        Kind kind = Frame;
        quint8 streamId = 0;
        UsbCommFrame frame;
        QVector<quint8> bytes;
    };

    // The box's thread; everything below it runs there, under mBoxMutex.
    void run();
    void startBox();
    void stopBox();
    void handOver(std::vector<Outgoing> &outgoing, qint64 bytes);
    qint64 roomLocked() const;
    void emitDueFrames(bool everything = false);
    void emitHeadstageStatus();
    void answer(const QVector<quint8> &msg);
    void answerConsole(const QVector<quint8> &msg);
    void answerLightSource(const QVector<quint8> &msg);
    void answerPulseGenerator(const QVector<quint8> &msg);
    void reply(QVector<quint8> bytes);
    // A stream starts at `startUs` on the box clock (now when not given).
    void startStream(quint8 streamId, double rate, int samplesPerPacket, const QList<int> &electrodes = {},
                     std::optional<quint64> startUs = std::nullopt);
    // A stream that waits for the acquisition block is armed until the block starts (started
    // at once if it runs already); another starts at once.
    void startOrArm(quint8 streamId, double rate, int samplesPerPacket, const QList<int> &electrodes,
                    bool waitsForAcquisition);
    void stopStream(quint8 streamId);
    void buildPacket(quint8 streamId, Stream &stream, quint8 *packet);
    void fillAnalogInPacket(Stream &stream, quint64 clockUs, quint8 *packet);
    void fillAntennaPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet);
    void fillIntanPacket(Stream &stream, quint64 clockUs, quint8 *packet);
    void fillScopePacket(qint64 packetIndex, quint8 *packet);
    void fillOutputStates(int channelCount, int samples, quint64 clockUs, double dt, quint8 *packet) const;
    void playOutput(const QVector<quint8> &msg);
    void emitPulseInputs(Stream &stream, qint64 due, qint64 &room);
    quint64 clockUs() const;
    double fluorescence(int source, double dt);
    double gaussian();

    Box mBox = Box::Photometry;
    QVector<Channel> mChannels;
    quint8 mDeviceId = 0;
    QElapsedTimer mClock;

    // Starting and joining the box's thread (never taken by that thread).
    std::mutex mThreadMutex;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mExited{false};
    std::atomic<std::thread::id> mBoxThreadId{};
    // The box's state and its command queue. Never held while the box emits.
    mutable std::mutex mBoxMutex;
    std::condition_variable mWake;
    // Each with the box clock when it reached the box: a command takes effect then, however
    // late the box's thread gets to it.
    struct Command
    {
        QVector<quint8> bytes;
        quint64 arrivedUs = 0;
    };
    std::deque<Command> mCommands;
    // The arrival of the command being answered.
    quint64 mCommandArrivedUs = 0;
    bool mSwitchingOff = false;
    // The stream tick and the headstage status tick.
    bool mTicking = false;
    BoxClock::time_point mNextTick;
    bool mReporting = false;
    BoxClock::time_point mNextStatus;
    std::vector<Outgoing> mOutbox;
    qint64 mOutboxBytes = 0;
    // Handed over and not yet taken by the communicator's thread.
    std::atomic<qint64> mUntakenBytes{0};
    std::atomic<qint64> mUntakenBound{MAX_UNTAKEN_BYTES};

    QMap<quint8, Stream> mStreams;
    // Streams armed for the acquisition block's start, and each headstage's trigger byte.
    QMap<quint8, Stream> mArmed;
    QMap<quint8, quint8> mHeadstageTriggers;
    QMap<quint8, bool> mPairedAntennas;
    // Lock-in carriers playing on the analog outputs: output channel → frequency (Hz).
    QMap<int, double> mCarriers;
    QMap<int, bool> mScopes;
    // An output the box plays: from `startUs` on, `onUs` high then `offUs` low, repeated; an
    // `offUs` of 0 is high throughout; one that does not repeat is high for `onUs` only.
    struct Output
    {
        quint64 startUs = 0;
        quint64 onUs = 0;
        quint64 offUs = 0;
        bool repeats = true;
    };
    static bool isHigh(const QMap<int, Output> &outputs, int channel, quint64 clockUs);
    QMap<int, Output> mDigitalLines;
    QMap<int, Output> mAnalogOutputs;
    double mIntanRate = INTAN_RATE;
    double mPulseInputRate = PULSE_INPUT_RATE;
    double mAnalogInRate = 12166.0;
    // Per source (an analog input's plain trace, or a carrier's): the transient level and the
    // time the trace has run, for the fluorescence model.
    QMap<int, double> mTransients;
    QMap<int, double> mTraceTime;
    QRandomGenerator mRandom;
};
