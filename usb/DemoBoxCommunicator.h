#pragma once

#include "usb/UsbCommFrame.h"
#include "usb/PipelessCommunicator.h"

#include <QVector>

#include <atomic>
#include <vector>

// What a box made in the program hands its communicator from the box's own thread: a frame of
// a stream, a message (the pulse generator's inputs), a reply (which may end the query) or a
// scope packet.
struct DemoOutgoing
{
    enum Kind : quint8 { Frame, Message, Reply, ScopePacket };
    Kind kind = Frame;
    quint8 streamId = 0;
    UsbCommFrame frame;
    QVector<quint8> bytes;
};

// A box made in the program, as its communicator sees it: it is switched on, takes commands
// and is switched off. The boxes themselves are in demo/.
class DemoBox
{
public:
    virtual ~DemoBox() = default;
    // The communicator opened: the box starts whatever it does from its opening, and its thread.
    virtual void open() = 0;
    // One command of the box's 64 bytes, from any thread; answered on the box's thread.
    virtual void take(QVector<quint8> command) = 0;
    // Nothing streams any more and the box's thread has ended (unless asked from that thread,
    // which then ends by itself). A later command switches the box on again.
    virtual void switchOff() = 0;
};

// The transport of demo mode: what the program sends goes to a box made in the program, and
// what the box sends comes back the way the libusb event thread hands a box's bytes over, so
// the device controller, the channel controllers, the decoders and the recordings run as with
// an instrument on the bus.
//
// What the box has handed over and the communicator's thread has not taken yet is counted
// against a bound (MAX_UNTAKEN_BYTES unless set): at the bound a box holds its packets.
class DemoBoxCommunicator : public PipelessCommunicator
{
    Q_OBJECT

public:
    // Bytes of frames and messages handed over and not yet taken by the communicator's thread
    // (a frame counts its data and its packets): about 11 s of the busiest demo box.
    static constexpr qint64 MAX_UNTAKEN_BYTES = qint64(32) << 20;
    // What one hand-over weighs against that bound: a frame its data and its packets, a
    // message its bytes.
    static constexpr qint64 FRAME_BYTES = UsbCommFrame::FRAME_SIZE * 2;
    static constexpr qint64 MESSAGE_BYTES = USB_BUFFER_SIZE;

    ~DemoBoxCommunicator() override;

    // Emits what a box made, from the box's thread, with the bytes it weighs; they count as not
    // taken until the communicator's thread comes to them.
    void handOver(std::vector<DemoOutgoing> &outgoing, qint64 bytes);
    // What may still be handed over with `pending` bytes made and not handed over yet.
    qint64 room(qint64 pending) const { return mUntakenBound.load() - mUntakenBytes.load() - pending; }
    void setUntakenBound(qint64 bytes) { mUntakenBound = qMax<qint64>(bytes, 0); }
    qint64 untakenBytes() const { return mUntakenBytes; }
    bool isOpen() const { return mIsConnected; }

public slots:
    void closeDevice() override;
    void connectDevice() override;
    void cancelMassDataTransfers() override {}
    void cancelMassDataTransfers(int, int) override {}

protected:
    DemoBoxCommunicator();
    // The box the communicator hands its bytes to, for the communicator's life; the owner
    // unplugs it in its destructor, before the box goes.
    void plug(DemoBox *box) { mBox = box; }
    // Commands held for their pauses reach the box first; then it is switched off and no
    // thread of it outlives the call.
    void unplug();
    void transmit(QVector<quint8> data) override;

private:
    DemoBox *mBox = nullptr;
    // Handed over and not yet taken by the communicator's thread.
    std::atomic<qint64> mUntakenBytes{0};
    std::atomic<qint64> mUntakenBound{MAX_UNTAKEN_BYTES};
};
