/*
 * Plays the microscope's end of the UDP link for the driver's tests. start() moves the object to
 * its own thread, where readPending() takes in datagrams and handleFrame() logs them, checks them
 * and answers status, identity, archive transfer and capture commands. While capturing, a timer
 * queues prebuilt frames and sends them a few packets per tick. Test threads use the getters and
 * send functions: the log, counters and flags they share with the fake are guarded by mLock, while
 * the socket, packet queue and transfer state are used on the fake's thread. Replies go to the
 * sender of the latest datagram.
 */
#include "tests/driver/FakeMicroscope.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <time.h>

#include "common/PollUntil.h"

namespace {

// A stream of 32 header bytes and 630 x 630 two-byte pixels has 793832 bytes, exactly 221 packets
// of this size, so the last packet is full too.
constexpr int packetBytes = 3592;
constexpr int chunkBytes = 1468;
constexpr int frameSide = 630;

// CRC-8 with polynomial 0x07 and start value 0. It covers byte 1 up to the byte before the
// checksum, leaving out the start byte, the checksum and the end byte. A single covered byte 0x01
// gives 0x07: seven shifts bring it to 0x80, and the eighth drops the top bit and applies the
// polynomial.
quint8 crc8(const QByteArray& frame)
{
    quint8 sum = 0;
    for (int i = 1; i <= frame.size() - 3; ++i) {
        sum ^= static_cast<quint8>(frame.at(i));
        for (int bit = 0; bit < 8; ++bit)
            sum = (sum & 0x80) ? static_cast<quint8>((sum << 1) ^ 0x07) : static_cast<quint8>(sum << 1);
    }
    return sum;
}

} // namespace

FakeMicroscope::FakeMicroscope(const Settings& settings)
    : mSettings(settings)
    , mAnswerStatus(settings.answerStatus)
{
    mThread.setObjectName(QStringLiteral("fake microscope"));
    // One frame per sensor, built once; only the time stamp changes.
    for (int sensor = 0; sensor < mSettings.sensors; ++sensor) {
        QByteArray stream(32 + frameSide * frameSide * 2, '\0');
        auto* s = reinterpret_cast<quint8*>(stream.data());
        s[0] = sensor ? 0xEA : 0xCA;
        s[1] = 0xFE;
        s[5] = static_cast<quint8>(sensor);
        s[8] = frameSide >> 8;
        s[9] = frameSide & 0xFF;
        s[10] = frameSide >> 8;
        s[11] = frameSide & 0xFF;
        for (int i = 0; i < frameSide * frameSide; ++i) {
            // Values run from 100 to 899 and repeat every 800 pixels. They stay below 0x2000, so
            // the bit that marks the second sensor's words never mixes with the value.
            quint16 v = static_cast<quint16>(100 + (i % 800));
            if (sensor)
                v |= 0x2000;
            s[32 + 2 * i] = v >> 8;
            s[33 + 2 * i] = v & 0xFF;
        }
        mSensorStream.append(stream);
    }
}

FakeMicroscope::~FakeMicroscope()
{
    if (mThread.isRunning()) {
        mThread.quit();
        mThread.wait();
        // QThread::wait waits on a condition the thread sanitizer cannot see; this load
        // orders the thread's last steps before what this destructor does next.
        while (!mStopped.load(std::memory_order_acquire))
            QThread::yieldCurrentThread();
    }
}

// Moves the object to its thread and waits until open() has published a port there. Returns false
// if no port appears in time. A failed bind leaves the port at 0 and so ends the same way.
bool FakeMicroscope::start()
{
    moveToThread(&mThread);
    connect(&mThread, &QThread::started, this, &FakeMicroscope::open);
    // The socket and the timer belong to the fake's thread and go with it.
    connect(&mThread, &QThread::finished, this, [this] {
        // finished is emitted by the ending thread, and the direct connection runs this there too,
        // so timer and socket are deleted in the thread that used them. mStopped comes last
        // because the destructor takes it as the end of this cleanup.
        delete mPacer;
        mPacer = nullptr;
        delete mSocket;
        mSocket = nullptr;
        mStopped.store(true, std::memory_order_release);
    }, Qt::DirectConnection);
    mThread.start();
    return pollUntil(
        [this] {
            std::lock_guard<std::mutex> locker(mLock);
            return mPort != 0;
        },
        5000);
}

void FakeMicroscope::open()
{
    mClock.start();
    // Created here and not in the constructor, so that socket and timer belong to the running
    // thread.
    mSocket = new QUdpSocket;
    mSocket->bind(QHostAddress::LocalHost, mSettings.port);
    // The first stamp query turns the kernel's receive stamps on for this socket (it answers
    // "none yet" now); every datagram after it is stamped on arrival.
    arrivalOfLastDatagram();
    mSocket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4 * 1024 * 1024);
    connect(mSocket, &QUdpSocket::readyRead, this, &FakeMicroscope::readPending);
    mPacer = new QTimer;
    mPacer->setTimerType(Qt::PreciseTimer);
    mPacer->setInterval(1);
    connect(mPacer, &QTimer::timeout, this, &FakeMicroscope::sendDuePackets);
    std::lock_guard<std::mutex> locker(mLock);
    // Set last: a non-zero port tells start() that socket, timer and connections are ready.
    mPort = mSocket->localPort();
}

// Returns a copy made under the lock, so the caller can walk through it while more datagrams
// arrive.
QList<FakeMicroscope::Received> FakeMicroscope::received() const
{
    std::lock_guard<std::mutex> locker(mLock);
    return mReceived;
}

// Payloads of the logged command frames with this number, in order of arrival. It tests only
// length and type byte, so frames with a wrong checksum count as well. It must not hold mLock
// itself, because received() takes it and std::mutex cannot be locked twice by one thread.
QList<QByteArray> FakeMicroscope::commandPayloads(int number) const
{
    QList<QByteArray> payloads;
    for (const Received& r : received()) {
        const QByteArray& f = r.bytes;
        if (f.size() < 9 || f.at(1) != 0x07)
            continue;
        const auto* b = reinterpret_cast<const quint8*>(f.constData());
        const int command = int((quint32(b[3]) << 24) | (quint32(b[4]) << 16) | (quint32(b[5]) << 8) | b[6]);
        // Nine bytes surround the payload: start, type, length, four for the number, checksum and
        // end. A 10-byte frame therefore gives mid(7, 1).
        if (command == number)
            payloads.append(f.mid(7, f.size() - 9));
    }
    return payloads;
}

int FakeMicroscope::connectionRequests() const
{
    std::lock_guard<std::mutex> locker(mLock);
    return mConnectionRequests;
}

int FakeMicroscope::badChecksums() const
{
    std::lock_guard<std::mutex> locker(mLock);
    return mBadChecksums;
}

int FakeMicroscope::framesSent() const
{
    std::lock_guard<std::mutex> locker(mLock);
    return mFramesSent;
}

bool FakeMicroscope::capturing() const
{
    std::lock_guard<std::mutex> locker(mLock);
    return mCapturing;
}

void FakeMicroscope::clearLog()
{
    std::lock_guard<std::mutex> locker(mLock);
    mReceived.clear();
}

void FakeMicroscope::setAnswerStatus(bool answer)
{
    std::lock_guard<std::mutex> locker(mLock);
    mAnswerStatus = answer;
}

// Queued to the fake's thread, which owns the socket and the packet queue; the call returns before
// anything is sent.
void FakeMicroscope::sendTrigger()
{
    QMetaObject::invokeMethod(this, "doSendTrigger", Qt::QueuedConnection);
}

void FakeMicroscope::sendCan(const QByteArray& message)
{
    // Shorter messages are filled with zeros to 12 bytes, longer ones are cut.
    sendRaw(message.leftJustified(12, '\0', true));
}

void FakeMicroscope::sendRaw(const QByteArray& datagram)
{
    QMetaObject::invokeMethod(this, "doSendRaw", Qt::QueuedConnection, Q_ARG(QByteArray, datagram));
}

void FakeMicroscope::doSendRaw(QByteArray datagram)
{
    sendToHost(datagram);
}

// Builds a complete command frame. The length byte counts the four number bytes and the payload,
// so command 192 with payload 01 becomes 23 07 05 00 00 00 C0 01, checksum, 0D. It is a single
// byte, so payloads above 251 bytes do not fit.
QByteArray FakeMicroscope::frameCommand(int number, const QByteArray& payload)
{
    QByteArray f;
    f.append(char(0x23)).append(char(0x07)).append(char(payload.size() + 4));
    f.append(char(number >> 24)).append(char(number >> 16)).append(char(number >> 8)).append(char(number));
    f.append(payload).append(char(0)).append(char(0x0D));
    // Computed once the frame has its full size, since crc8() finds the covered range from the
    // end; the placeholder byte is outside that range.
    f[f.size() - 2] = static_cast<char>(crc8(f));
    return f;
}

// Drops the datagram while there is no socket or the host port is 0, as the fake learns the
// address only from incoming datagrams.
void FakeMicroscope::sendToHost(const QByteArray& datagram)
{
    if (mSocket && mHostPort != 0)
        mSocket->writeDatagram(datagram, mHost, mHostPort);
}

// When the kernel queued the datagram just read (on the loopback, the moment it was sent), so
// that the pacing of the driver's frames is measured without the delays of this thread on a
// loaded machine. -1 when the socket gives no stamp.
qint64 FakeMicroscope::arrivalOfLastDatagram() const
{
    struct timespec ts = {};
    if (::ioctl(static_cast<int>(mSocket->socketDescriptor()), SIOCGSTAMPNS, &ts) != 0)
        return -1;
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void FakeMicroscope::readPending()
{
    while (mSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = mSocket->receiveDatagram();
        mHost = datagram.senderAddress();
        mHostPort = static_cast<quint16>(datagram.senderPort());
        // The kernel keeps only the stamp of the last datagram read, so it must be fetched before
        // the next one is received.
        mLastArrivalNs = arrivalOfLastDatagram();
        handleFrame(datagram.data());
    }
}

void FakeMicroscope::handleFrame(const QByteArray& frame)
{
    Received r;
    r.bytes = frame;
    // Kernel stamps count from the epoch and the fallback from open(), so differences make sense
    // only between entries stamped the same way. The stamp is reset to -1 after use so that it
    // serves one frame only.
    r.atNs = mLastArrivalNs >= 0 ? mLastArrivalNs : mClock.nsecsElapsed();
    mLastArrivalNs = -1;
    // The length test comes first and protects the at() calls behind it. Bad frames are logged and
    // counted too, but get no answer.
    r.crcOk = frame.size() >= 4 && static_cast<quint8>(frame.at(0)) == 0x23 && frame.endsWith('\x0D')
        && static_cast<quint8>(frame.at(frame.size() - 2)) == crc8(frame);
    bool answerStatus;
    {
        std::lock_guard<std::mutex> locker(mLock);
        mReceived.append(r);
        if (!r.crcOk)
            ++mBadChecksums;
        answerStatus = mAnswerStatus;
    }
    if (!r.crcOk)
        return;

    const quint8 type = static_cast<quint8>(frame.at(1));
    if (type == 0x08) {
        {
            // Counted even when the status answer is switched off, so a test can watch the driver
            // retry.
            std::lock_guard<std::mutex> locker(mLock);
            ++mConnectionRequests;
        }
        if (answerStatus) {
            QByteArray status(16, '\0');
            status[0] = static_cast<char>(mSettings.major);
            status[1] = static_cast<char>(mSettings.minor);
            sendToHost(status);
        }
        return;
    }
    if (type == 0x04) {
        sendToHost(mSettings.identity.leftJustified(28, '\0', true));
        return;
    }
    if (type != 0x07 || frame.size() < 9)
        return;
    const auto* b = reinterpret_cast<const quint8*>(frame.constData());
    const int command = int((quint32(b[3]) << 24) | (quint32(b[4]) << 16) | (quint32(b[5]) << 8) | b[6]);
    const QByteArray payload = frame.mid(7, frame.size() - 9);
    // Commands 323 to 326 each set one byte of the transfer size, highest first. Payloads 0, 0, 0
    // and 30 give size 30, and a following command 321 is answered with the header; with any other
    // size it gets the data.
    if (command >= 323 && command <= 326 && payload.size() == 1) {
        mTransferBytes[command - 323] = static_cast<quint8>(payload.at(0));
        mTransferSize = (quint32(mTransferBytes[0]) << 24) | (quint32(mTransferBytes[1]) << 16)
            | (quint32(mTransferBytes[2]) << 8) | mTransferBytes[3];
    } else if (command == 321 && !mSettings.zip.isEmpty()) {
        if (mTransferSize == 30)
            startTransferHeader();
        else if (!mSettings.stallTransfer)
            sendTransferData();
    } else if (command == 192 && payload.size() == 1) {
        const quint8 value = static_cast<quint8>(payload.at(0));
        if (value == 1 || value == 0) {
            std::lock_guard<std::mutex> locker(mLock);
            mCapturing = value == 1;
        }
        if (value == 1) {
            // Due at once, so the first timer tick already queues a frame.
            mNextFrameNs = mClock.nsecsElapsed();
            mPacer->start();
        } else if (value == 0) {
            mPacer->stop();
            // Both lists are cleared together, as they describe the same packets. A frame cut off
            // here is not added to mFramesSent.
            mQueue.clear();
            mQueueEndsFrame.clear();
        }
    }
}

void FakeMicroscope::startTransferHeader()
{
    QByteArray header(chunkBytes, '\0');
    // The default length includes the four bytes that sendTransferData() puts before the archive.
    // An announced length other than 0 replaces it.
    const quint32 length = mSettings.announcedLength ? mSettings.announcedLength : quint32(4 + mSettings.zip.size());
    header[0] = static_cast<char>(length >> 24);
    header[1] = static_cast<char>(length >> 16);
    header[2] = static_cast<char>(length >> 8);
    header[3] = static_cast<char>(length);
    header[4] = 'P';
    header[5] = 'K';
    sendToHost(header);
}

void FakeMicroscope::sendTransferData()
{
    // The archive starts at byte 4, so every chunk offset is shifted by that much. With a
    // 3000-byte archive the transfer has 3004 bytes in three chunks, the last holding 68 bytes and
    // zeros up to 1468.
    const QByteArray transfer = QByteArray("\x01\x02\x03\x04", 4) + mSettings.zip;
    QList<int> order = mSettings.transferOrder;
    if (order.isEmpty()) {
        for (int at = 0, chunk = 0; at < transfer.size(); at += chunkBytes, ++chunk)
            order.append(chunk);
    }
    int sent = 0;
    for (const int chunk : qAsConst(order)) {
        // A negative entry in the order sends the header again in the middle of the data.
        if (chunk < 0) {
            startTransferHeader();
            continue;
        }
        QByteArray datagram = transfer.mid(chunk * chunkBytes, chunkBytes).leftJustified(chunkBytes, '\0', true);
        // Shortens this one chunk after the padding, so it arrives smaller than the others.
        if (chunk == mSettings.cutChunk)
            datagram.truncate(mSettings.cutBytes);
        sendToHost(datagram);
        // A short pause after every 16 datagrams keeps the burst from overrunning the receiver's
        // buffer. The thread reads no commands until the transfer is done.
        if (++sent % 16 == 0)
            QThread::usleep(500);
    }
}

void FakeMicroscope::queueFrame(int sensor)
{
    // Writing the time stamp detaches this copy, so the prebuilt stream stays unchanged.
    QByteArray stream = mSensorStream.at(sensor);
    stream[16] = static_cast<char>(mRawTime >> 24);
    stream[17] = static_cast<char>(mRawTime >> 16);
    stream[18] = static_cast<char>(mRawTime >> 8);
    stream[19] = static_cast<char>(mRawTime);
    for (int at = 0; at < stream.size(); at += packetBytes) {
        mQueue.append(stream.mid(at, packetBytes));
        // Runs in step with mQueue: true marks a frame's last packet, at which sendQueuedPacket()
        // counts the frame. With two sensors one exposure counts as two frames.
        mQueueEndsFrame.append(at + packetBytes >= stream.size());
    }
}

void FakeMicroscope::sendQueuedPacket()
{
    sendToHost(mQueue.takeFirst());
    if (mQueueEndsFrame.takeFirst()) {
        std::lock_guard<std::mutex> locker(mLock);
        ++mFramesSent;
    }
}

void FakeMicroscope::sendDuePackets()
{
    const qint64 now = mClock.nsecsElapsed();
    const qint64 periodNs = static_cast<qint64>(1e9 / mSettings.framesPerSecond);
    if (now >= mNextFrameNs) {
        mRawTime += static_cast<quint32>(1000.0 / mSettings.framesPerSecond);
        for (int sensor = 0; sensor < mSettings.sensors; ++sensor)
            queueFrame(sensor);
        // Stepping from the planned time, not from now, keeps late ticks from adding up. At 20
        // frames per second a frame due at 100 ms and queued at 100.4 ms is followed by one at 150
        // ms. If that is noticed only at 170 ms, the next is planned for 220 ms instead of 200 ms.
        mNextFrameNs += periodNs;
        if (mNextFrameNs < now)
            mNextFrameNs = now + periodNs;
    }
    // The packets of a frame are spread over about 80 % of the frame period.
    const int perTick = qMax(1, int(221 * mSettings.sensors / (0.8 * periodNs / 1e6)) + 1);
    // At 20 frames per second with one sensor, 221 / (0.8 * 50) is 5.5, cut to 5 and raised to 6
    // packets per tick, so a frame takes 37 ticks.
    for (int i = 0; i < perTick && !mQueue.isEmpty(); ++i)
        sendQueuedPacket();
}

// Sends the trigger report, then one frame per sensor without waiting for the timer, whether or
// not capture is on. The loop empties the whole queue, so packets left from a paced frame go out
// first.
void FakeMicroscope::doSendTrigger()
{
    QByteArray report(20, '\0');
    report[0] = 0x11;
    report[1] = 0x00;
    sendToHost(report);
    mRawTime += 50;
    for (int sensor = 0; sensor < mSettings.sensors; ++sensor)
        queueFrame(sensor);
    while (!mQueue.isEmpty()) {
        sendQueuedPacket();
        if (mQueue.size() % 8 == 0)
            QThread::usleep(200);
    }
}
