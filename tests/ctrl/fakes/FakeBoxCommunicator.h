#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>

#include <mutex>

#include "usb/DemoBoxCommunicator.h"

// What a scripted box answers to the start-up handshake.
struct FakeBoxScript
{
    int channelCount = 4;
    // Device ids answered to successive device-id queries; the last one repeats.
    QList<quint8> deviceIds{3};
    // Channel type per channel index (reply 19, byte 2).
    QVector<quint8> channelTypes{0, 0, 0, 0};
    quint8 firmwareMajor = 4;
    quint8 firmwareMinor = 7;
    quint8 firmwarePatch = 0;
    // The communicator drops its first 7 characters to make the hardware version.
    QString serialNumber = QStringLiteral("OPTOGEN2.18.0");
    bool answersVersion = true;
    bool answersChannels = true;
    // The first this many device-id queries go unanswered (a box still booting).
    int ignoredIdQueries = 0;
    // When 0 or more: every channel reply names this index, whatever was asked.
    int strayChannelIndex = -1;
    quint16 wavelength = 470;
    quint16 maxPower = 30;
    quint16 maxCurrent = 1000;
    // Per channel index, when given: the maximum current its channel replies carry.
    QVector<quint16> maxCurrents;
    // Per channel index, when 0 or more: the count byte (byte 3) its channel replies carry
    // instead of the box's channel count (a byte damaged on the way, every time).
    QVector<int> countBytes;
    // Channel indices the box never answers (a reply lost every time).
    QList<int> silentChannels;
    // While the box has answered no more than this many device-id queries, its channel replies
    // carry damagedChannelTypes (a byte damaged on the way, then a clean handshake).
    int damagedHandshakes = 0;
    QVector<quint8> damagedChannelTypes;
};

// A USB box in the tests: a communicator that records every message it is given (byte for
// byte, in order) and answers the handshake queries from a script, as a real box would:
// asynchronously and as 64-byte packets. Like the demo transport it has no bus beneath it, so it
// is one, with no box plugged in: what it is given stops here.
class FakeBoxCommunicator : public DemoBoxCommunicator
{
    Q_OBJECT

public:
    struct Query
    {
        QVector<quint8> msg;
        ushort delay = 0;
        ushort retries = 0;
    };

    explicit FakeBoxCommunicator(const FakeBoxScript& script = FakeBoxScript());
    ~FakeBoxCommunicator() override;

    // Every box built so far and still alive, oldest first.
    static QList<QPointer<FakeBoxCommunicator>> instances();

    FakeBoxScript script;
    // Every message the box was given so far, in order. Held messages are given to it by the
    // communicator's pacing thread: read through this copy, never the list itself.
    QList<QVector<quint8>> written() const;
    // When each of them was given (ns on the steady clock), in the same order.
    QList<qint64> writtenAtNs() const;
    void clearWritten();
    QList<Query> queries;
    int closeCount = 0;

    // Pads a reply to the 64 bytes every real packet has.
    static QVector<quint8> packet(QVector<quint8> bytes);
    // Delivers a message as the transport would: reply matching first.
    void receive(const QVector<quint8>& msg);
    // One USB transfer of the scope's endpoint as the transport takes it: its whole 64-byte
    // packets, then what is left (a packet cut short) when it begins with the scope's code.
    void scopeTransfer(const QVector<quint8>& bytes);
    // A fast-stream frame of valid data packets (0x09, stream id, counter, samples).
    void streamFrame(quint8 streamId, int packetCount = 16);
    // The box goes away: not connected any more (nor again), connection change reported.
    void unplug();
    // The box connects again after a reset, through the same transport.
    void replug();

    QString GetDeviceSerialNumberString() override { return script.serialNumber; }

protected:
    void transmit(QVector<quint8> buf) override;

public slots:
    // As the transports do, the messages held for their pauses go before the close.
    void closeDevice() override
    {
        DemoBoxCommunicator::closeDevice();
        ++closeCount;
    }
    void connectDevice() override;
    void sendQuery(QVector<quint8> msg, ushort DelayInMs, ushort Retries) override;

private:
    void answer(const QVector<quint8>& msg);
    mutable std::mutex mWrittenMutex;
    QList<QVector<quint8>> mWritten;
    QList<qint64> mWrittenAtNs;
    int mIdQueries = 0;
    int mIgnoredIdQueries = 0;
    bool mGone = false;
    quint8 mFrameCounter = 0;
};
