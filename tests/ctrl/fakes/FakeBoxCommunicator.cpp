/*
 * Plays a connected box in memory, so that code talking to one runs without hardware. What is sent
 * ends in transmit(), which records it with its time and, while connected, posts a call to
 * answer(); that builds the reply from the script and passes it to receive(). The recordings are
 * shared between threads under a mutex. Scope and stream data skip this path and are injected
 * directly. A list of weak pointers lets tests find the boxes that are alive.
 */
#include "tests/ctrl/fakes/FakeBoxCommunicator.h"

#include <QMetaObject>

#include <chrono>

#include "common/HandOver.h"

namespace {
// The list is created on first use. It has no lock, so boxes are to be made, listed and destroyed
// on one thread.
QList<QPointer<FakeBoxCommunicator>>& registry()
{
    static QList<QPointer<FakeBoxCommunicator>> boxes;
    return boxes;
}
} // namespace

FakeBoxCommunicator::FakeBoxCommunicator(const FakeBoxScript& script) : script(script)
{
    registry().append(this);
}

FakeBoxCommunicator::~FakeBoxCommunicator()
{
    // Held messages reach the box before it goes, as with the real transports.
    endPacing();
    // Going away is not a connection change: nothing is told of it here, as before.
    setConnectedFlag(false);
    // The weak pointers still match here, because QObject clears them only in its own destructor,
    // which runs after this one.
    registry().removeAll(this);
}

QList<QVector<quint8>> FakeBoxCommunicator::written() const
{
    std::lock_guard<std::mutex> lock(mWrittenMutex);
    return mWritten;
}

// Entry i is the time of written() entry i. The clock is steady, so only differences between
// entries mean anything.
QList<qint64> FakeBoxCommunicator::writtenAtNs() const
{
    std::lock_guard<std::mutex> lock(mWrittenMutex);
    return mWrittenAtNs;
}

void FakeBoxCommunicator::clearWritten()
{
    std::lock_guard<std::mutex> lock(mWrittenMutex);
    mWritten.clear();
    mWrittenAtNs.clear();
}

QList<QPointer<FakeBoxCommunicator>> FakeBoxCommunicator::instances()
{
    QList<QPointer<FakeBoxCommunicator>> alive;
    for (const auto& box : registry()) {
        if (box)
            alive.append(box);
    }
    return alive;
}

QVector<quint8> FakeBoxCommunicator::packet(QVector<quint8> bytes)
{
    // Shorter replies are filled up with zeros to a full packet; longer ones would be cut.
    bytes.resize(USB_BUFFER_SIZE);
    return bytes;
}

void FakeBoxCommunicator::receive(const QVector<quint8>& msg)
{
    // A message that ReceiveQuery() accepts is not announced by the signal as well.
    if (!ReceiveQuery(msg))
        emit newMessageReceived(msg);
}

void FakeBoxCommunicator::transmit(QVector<quint8> buf)
{
    {
        std::lock_guard<std::mutex> lock(mWrittenMutex);
        mWritten.append(buf);
        mWrittenAtNs.append(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
    }
    // Packets sent while disconnected stay in the record but get no reply.
    if (!getIsConnected())
        return;
    // Answered on the box's own thread (a queued call, whichever thread sent), after the
    // command, as a real box's reply comes back.
    QMetaObject::invokeMethod(this, handOver::posted([this, buf]() { answer(buf); }), Qt::QueuedConnection);
}

void FakeBoxCommunicator::sendQuery(QVector<quint8> msg, ushort DelayInMs, ushort Retries)
{
    queries.append({msg, DelayInMs, Retries});
    UsbCommunicator::sendQuery(msg, DelayInMs, Retries);
}

void FakeBoxCommunicator::connectDevice()
{
    if (mGone)
        return;
    setConnectedFlag(true);
    emit deviceConnectionChangedSignal();
}

void FakeBoxCommunicator::unplug()
{
    mGone = true;
    // The flag changes before the signal, so receivers that ask for the state see the new one.
    setConnectedFlag(false);
    emit deviceConnectionChangedSignal();
}

void FakeBoxCommunicator::replug()
{
    // Must come first: connectDevice() does nothing while mGone is set.
    mGone = false;
    connectDevice();
}

void FakeBoxCommunicator::answer(const QVector<quint8>& msg)
{
    // Checked again because the box may have been unplugged since the answer was posted.
    if (msg.isEmpty() || !getIsConnected())
        return;
    switch (msg.at(0)) {
    case 21: {
        if (mIgnoredIdQueries < script.ignoredIdQueries) {
            ++mIgnoredIdQueries;
            break;
        }
        // Ids are used in turn and the last one repeats: {3, 5} answers 3, 5, 5. Ignored queries
        // don't advance the turn.
        const quint8 id = script.deviceIds.isEmpty()
                              ? 3
                              : script.deviceIds.at(qMin(mIdQueries, int(script.deviceIds.size()) - 1));
        ++mIdQueries;
        receive(packet({21, quint8(script.channelCount), id}));
        break;
    }
    case 73:
        if (script.answersVersion)
            receive(packet({73, 0, script.firmwareMajor, script.firmwareMinor, script.firmwarePatch}));
        break;
    case 19: {
        if (!script.answersChannels || msg.size() < 2 || script.silentChannels.contains(msg.at(1)))
            break;
        const quint8 idx = script.strayChannelIndex >= 0 ? quint8(script.strayChannelIndex) : msg.at(1);
        // The id reply has already raised the count, so with damagedHandshakes at 1 the damaged
        // types last until the second id reply.
        const QVector<quint8>& types =
            mIdQueries <= script.damagedHandshakes ? script.damagedChannelTypes : script.channelTypes;
        const quint8 type = idx < types.size() ? types.at(idx) : 255;
        const quint16 maxCurrent = idx < script.maxCurrents.size() ? script.maxCurrents.at(idx) : script.maxCurrent;
        const int countByte = idx < script.countBytes.size() && script.countBytes.at(idx) >= 0
                                  ? script.countBytes.at(idx)
                                  : script.channelCount;
        // Two-byte values go low byte first: 470 is sent as 214, 1.
        receive(packet({19, idx, type, quint8(countByte), quint8(script.wavelength & 0xFF),
                        quint8(script.wavelength >> 8), quint8(script.maxPower & 0xFF), quint8(script.maxPower >> 8),
                        quint8(maxCurrent & 0xFF), quint8(maxCurrent >> 8)}));
        break;
    }
    default:
        break;
    }
}

void FakeBoxCommunicator::scopeTransfer(const QVector<quint8>& bytes)
{
    const int whole = int(bytes.size()) / USB_BUFFER_SIZE;
    for (int p = 0; p < whole; ++p)
        if (bytes.at(p * USB_BUFFER_SIZE) == GET_MODULATION_DATA)
            appendScopePacket(bytes.constData() + p * USB_BUFFER_SIZE);
    // The rest is shorter than a packet, so its length goes along to bound the reading.
    const int tail = int(bytes.size()) % USB_BUFFER_SIZE;
    if (tail > 0 && bytes.at(whole * USB_BUFFER_SIZE) == GET_MODULATION_DATA)
        appendScopePacket(bytes.constData() + whole * USB_BUFFER_SIZE, tail);
}

void FakeBoxCommunicator::streamFrame(quint8 streamId, int packetCount)
{
    UsbCommFrame frame;
    // Only the count is limited; all packets of the frame are filled and numbered.
    frame.packetCount = quint8(packetCount);
    for (int p = 0; p < UsbCommFrame::PACKETS_PER_FRAME; ++p) {
        quint8* packetData = frame.data + p * UsbCommFrame::PACKET_SIZE;
        packetData[0] = FAST_MCU_COMMUNICATION;
        packetData[1] = streamId;
        packetData[2] = mFrameCounter++;
        for (int i = 3; i < UsbCommFrame::PACKET_SIZE; ++i)
            packetData[i] = quint8(i * 3 + p);
    }
    frame.fillPacketsFromData();
    emit newStreamDataReceived(frame, frame.data[1]);
}
