#pragma once

#include "usb/UsbCommFrame.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct libusb_transfer;

// The message interface through which every USB box is driven.
//
// Commands are 64-byte messages queued in a ring of 100 slots of 65 bytes (a message sits in
// bytes 1 to 64 of its slot) and sent one transfer at a time by the transport. A query is a
// command that is sent again after its delay until a reply with the same first byte arrives
// or its transmissions run out (`noResponseReceived`). The transports (libusb, Ethernet link,
// demo) derive from this class.
//
// A sender may ask for a pause after its message (the console boxes take a command every 5 ms
// at most), and a transport may need a gap after every message (a box on the bus cannot take
// commands back to back). A pause never blocks the sender: later messages, whoever sends them,
// wait in order in a bounded list and a thread of the communicator ("usb pacing", started by
// the first message held) hands them to the transport when their time has come, gap and pause,
// by its own clock, so that a busy GUI thread never stretches a pause. A message that nothing
// holds back goes at once and its sender waits out the gap (2 ms on the bus), as before.
// Closing the device hands the held messages over first, keeping their pauses; a transport's
// destructor calls endPacing() while it can still send. transmit() is therefore called from
// the sender's thread or from the pacing thread, never from two at once.
class UsbCommunicator : public QObject
{
    Q_OBJECT

public:
    // First bytes of the packets the transports look at.
    static constexpr quint8 GET_MODULATION_DATA = 6;
    static constexpr quint8 STREAM_FLUO_DATA = 22;
    static constexpr quint8 STOP_SENDING_FLUO = 71;
    static constexpr quint8 FLUSH_DATA = 145;
    static constexpr quint8 FAST_MCU_COMMUNICATION = 9;

    static constexpr int USB_BUFFER_SIZE = 64; // bytes in one packet and one message
    static constexpr int MAX_STR = 65;         // bytes in one send-ring slot
    static constexpr int USB_FRAM_BUF = 6500;  // bytes in the send ring and the receive block
    static constexpr int RING_SLOTS = USB_FRAM_BUF / MAX_STR;
    // With one more the two positions would meet and the ring would read as empty.
    static constexpr int MAX_UNSENT_MESSAGES = RING_SLOTS - 1;

    // Query machine states.
    enum QueryState : quint16 { QueryTransmit = 0, QueryWaiting = 1, QueryIdle = 2 };

    // One registered endpoint of a box; the list index is the endpoint number.
    struct EndPoint
    {
        quint16 address = 0;
        bool isInput = false;
        quint32 length = 0;
        libusb_transfer *transfer = nullptr;
        bool pending = false;
    };

    // The two frames of one fast stream: one is filled by the transfer in flight while the
    // other, just completed, is copied into the signal.
    class PingPongUsbFrame
    {
    public:
        quint8 index = 0;
        UsbCommFrame frames[2];

        UsbCommFrame &getCurrentBuffer() { return frames[1 - index]; }
        const UsbCommFrame &getCurrentBuffer() const { return frames[1 - index]; }
        quint8 getChannelIdx() const { return getCurrentBuffer().data[1]; }
        void switchBuff()
        {
            index = quint8(1 - index);
            getCurrentBuffer().packetCount = 0;
        }
    };

    explicit UsbCommunicator(QObject *parent = nullptr);
    ~UsbCommunicator() override;

    virtual QString GetDeviceSerialNumberString() = 0;

    // Closes the fluorescence buffer: code 22 in front, resized to the gathered payload,
    // gathered length reset. Nothing happens with 2 or fewer gathered bytes. The channel is
    // not read.
    void flushFluoBuffer(QVector<quint8> &buffer, quint8 channel);
    quint32 getFluoBufferLength() const;
    bool getIsConnected() const;

    // Number of queued messages not yet handed to the transport.
    int unsentMessageCount() const;
    // Messages held back by a pause, not yet handed to the transport.
    int heldMessageCount() const;
    // At most this many messages wait for pauses; one more waits (blocking) for the oldest
    // to leave, as every message did when pauses were waited for by their senders.
    static constexpr int MAX_HELD_MESSAGES = 2048;
    // Query machine snapshot (for the owner's diagnostics and for tests).
    quint16 getQueryState() const;
    qint16 getRetriesLeft() const;
    quint8 getAwaitedReplyCode() const;

signals:
    void deviceConnectionChangedSignal();
    void shutdownFinished();
    void newMessageReceived(QVector<quint8> msg);
    void newStreamDataReceived(UsbCommFrame inMsg, quint8 chIdx);
    void newScopeDataReceived(QVector<quint8> msg);
    // A scope packet came cut short (`bytes` of its 64): its samples were dropped, after the
    // scope buffer held until then was handed on. The box's time went on by a packet's samples.
    void scopePacketDropped(int bytes);
    void noResponseReceived(quint8 code);
    void responseReceived(QVector<quint8> reply);
    void transmitTaskCompleted();

public slots:
    // Hands one message to the transport now, or after the messages held before it.
    void setUsbBuff(QVector<quint8> buf);
    // The next message, from any sender, leaves at least `ms` after the last one sent or held
    // (after the transport's own gap).
    void pauseAfterLastMessage(int ms);
    virtual void closeDevice() = 0;
    virtual void connectDevice() = 0;
    virtual bool sendToUsb(uchar *buf, uint length) = 0;
    virtual short readFromUsb(uchar *readBuffer, int length, int interval = 1,
                              ushort inEpAddr = 0xFFFF) = 0;
    virtual void sendQuery(QVector<quint8> msg, ushort DelayInMs, ushort Retries);
    virtual void TransmitQuery();
    QVector<quint8> getMsgQVector(const quint8 *dataBuff, int msgPos,
                                  int arbitraryUsbBufferLength = USB_BUFFER_SIZE);
    virtual void cancelMassDataTransfers();
    virtual void cancelMassDataTransfers(int endPt1, int endPt2);

protected slots:
    void setPollInterval(int time);
    virtual bool ReceiveQuery(QVector<quint8> msg);
    void StopTxRetries();

protected:
    // The transport's own sending of one message (in the order setUsbBuff was given them).
    virtual void transmit(QVector<quint8> buf) = 0;
    // Hands every held message to the transport now, waiting out their pauses, and ends the
    // pacing thread (a closing). A later held message starts it again.
    void releaseHeldMessagesNow();
    // The same for a transport's destructor, while it can still send; from then on a sender
    // waits out the pause itself and no thread of the communicator sends any more.
    void endPacing();
    // The time the transport needs after every message before the next one.
    void setMessageGapMs(int ms);

    // Copies one message into the slot at the write position (the rest of the slot is
    // cleared) under the send mutex and advances the write position. A message over 64 bytes,
    // an empty one, or one that would be the 100th unsent message is refused and logged; the
    // ring is left as it was. The pace between messages is the transport's gap (setMessageGapMs).
    bool queueMessage(const QVector<quint8> &msg);
    // Takes the oldest unsent slot: its bytes 1..64 in `out` (64 bytes), read position
    // advanced. False when the ring is empty. The caller holds the send mutex.
    bool takeNextSlotLocked(quint8 *&slotPayload);
    bool ringEmptyLocked() const { return mReadPos == mWritePos; }

    quint32 getUSBbufLength() const;
    void blockingDelay(int ms);
    void setMode(int, int) {}
    void setConnectedFlag(bool connected) { mIsConnected = connected; }
    // Start/stop the query timer on its own thread; the stop leaves a pending query's timer running.
    void startQueryTimer();
    void stopQueryTimer();
    bool queryPendingLocked() const;
    // Current query delay (ms), 0 until a query was sent.
    quint16 queryDelay() const;

    // Dispatch helpers shared by the transports; `packet` is one 64-byte packet.
    // One scope packet of `length` bytes (a whole packet has USB_BUFFER_SIZE); a shorter one is
    // dropped and told, never taken for samples.
    void appendScopePacket(const quint8 *packet, int length = USB_BUFFER_SIZE);
    void appendFluoPacket(const quint8 *packet);

    std::atomic<bool> mIsConnected{false};

    // Send ring and its positions, guarded by mSendMutex.
    // Standard mutexes: the sanitizer sees their hand-overs between threads.
    mutable std::mutex mSendMutex;
    quint8 mUsbBuffer[USB_FRAM_BUF] = {};
    quint32 mWritePos = 0;
    quint32 mReadPos = 0;

    quint8 mReceiveBlock[USB_FRAM_BUF] = {};

    // Query machine, guarded by mQueryMutex (never held while a message is queued).
    mutable std::mutex mQueryMutex;
    QVector<quint8> mStoredQuery;
    quint8 mAwaitedCode = 0;
    qint16 mRetriesLeft = 0;
    quint16 mDelayMs = 0;
    qint64 mDeadline = 0;
    quint16 mQueryState = QueryIdle;

    // Steps the query machine while a query is pending; a transport may set its own interval.
    static constexpr int DEFAULT_QUERY_TIMER_MS = 50;
    QTimer mQueryTimer;
    QTimer *mPollTimer = nullptr;

    // Scope and fluorescence buffers, touched only by the thread that dispatches packets.
    QVector<quint8> mScopeBuffer;
    QVector<quint8> mFluoBuffer;
    quint32 mFluoLength = 0;

    static constexpr quint16 ACQ_BUF_SIZE = 248;

private:
    struct HeldMessage
    {
        QVector<quint8> bytes;
        int pauseAfterMs = 0;
    };
    // The pacing thread: hands the held messages over as their pauses end, until told to end.
    void pace();
    // Sends the oldest held message once its time has come, waiting for it if `wait`; the
    // caller holds mHeldMutex. False when none is held or (without waiting) it is not due.
    bool releaseOldestLocked(bool wait);
    // Hands one message to the transport and sets the time the next may leave.
    void transmitLocked(QVector<quint8> buf, int pauseAfterMs);
    void waitUntilAllowedLocked();
    void spinUntilAllowedLocked();
    void startPacingLocked();
    void stopPacing();
    qint64 nowNs() const { return mPaceClock.nsecsElapsed(); }
    qint64 gapNs() const { return qint64(mGapMs) * 1000000; }

    // Held messages and the pacing state, guarded by mHeldMutex, which is also held while a
    // message is handed to the transport so that two senders never cross. Recursive: a
    // transport may send again from within its own sending.
    mutable std::recursive_mutex mHeldMutex;
    std::deque<HeldMessage> mHeld;
    qint64 mNextAllowedNs = 0; // on mPaceClock
    qint64 mLastSentNs = 0;    // when the last message was handed over
    int mLastPauseMs = 0;      // and the pause asked after it
    int mGapMs = 0;
    QElapsedTimer mPaceClock;
    std::thread mPacer;
    std::condition_variable_any mPacerWake;
    bool mPacerRunning = false; // the thread runs and has not been told to end
    bool mPacerEnding = false;
    bool mPacingEnded = false; // endPacing() was called: no thread sends any more
};
