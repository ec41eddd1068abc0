/*
 * Plays a miniature microscope as a UDP peer on the local computer, living on its own thread.
 * Starting it creates the peer, whose open() binds a socket, publishes the port through an atomic
 * and then draws the static scene. Datagrams that pass the frame checks are answered or change the
 * capture state and frame rate. While capturing, a millisecond timer draws a frame per sensor when
 * one is due, cuts it into packets, queues them and sends a few per tick. The port and the count
 * of frames sent are atomics shared with the owner, which must outlive the peer.
 */
#include "demo/DemoMicroscope.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>

#include "common/PollUntil.h"

namespace {
constexpr int packetBytes = 3592;
constexpr int headerBytes = 32;
constexpr int frameSide = 630;
// Divides exactly: (32 + 630 × 630 × 2) / 3592 = 793832 / 3592 = 221. Another frame side or packet
// size could leave a remainder, which this count would miss.
constexpr int packetsPerFrame = (headerBytes + frameSide * frameSide * 2) / packetBytes;
// Lies above the largest pixel value (1020), so the mark can be ORed into a pixel word without
// changing its brightness.
constexpr quint16 sensor1Bit = 0x2000;
constexpr quint16 maxPixel = 1020;
constexpr int cellsPerSensor = 24;
constexpr double minFramesPerSecond = 1.0;
constexpr double maxFramesPerSecond = 40.0;
constexpr int statusBytes = 16;
constexpr int identityBytes = 28;
constexpr quint8 connectionRequest = 0x08;
constexpr quint8 registerRead = 0x04;
constexpr quint8 commandFrame = 0x07;
constexpr int captureCommand = 192;
constexpr int frameRateCommand = 64;
constexpr double tickSeconds = 4e-8;
constexpr double twoPi = 6.283185307179586;

// Reads four bytes, highest first, so b must have four readable bytes: 00 00 00 C0 gives 192.
quint32 bigEndian32(const quint8* b)
{
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}
} // namespace

DemoMicroscope::DemoMicroscope()
{
    mThread.setObjectName(QStringLiteral("demo microscope"));
}

DemoMicroscope::~DemoMicroscope()
{
    // Without a running thread there is no peer to wait for, and the wait on mStopped below would
    // never end.
    if (!mThread.isRunning())
        return;
    mThread.quit();
    mThread.wait();
    // QThread::wait waits on a condition the thread sanitizer cannot see; this load orders the
    // thread's last steps (the peer deleted there) before what follows.
    while (!mStopped.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
}

// Blocks the caller until the peer has published its port, or until the polling gives up. A failed
// bind leaves the port at 0 and so returns false. A repeated call creates nothing and only reports
// whether the port is known.
bool DemoMicroscope::start()
{
    if (mPeer)
        return mPort.load() != 0;
    mPeer = new DemoMicroscopePeer(mPort, mFramesSent);
    mPeer->moveToThread(&mThread);
    // The peer has already been moved, so open() runs on the new thread, and the socket and timer
    // it creates belong to that thread.
    QObject::connect(&mThread, &QThread::started, mPeer, &DemoMicroscopePeer::open);
    // The peer, its socket and its timer belong to the thread and end with it.
    DemoMicroscopePeer* peer = mPeer;
    // The direct connection makes the deletion run on the finishing thread. A queued one would
    // wait for the owner's thread, which is itself blocked in wait() in the destructor.
    QObject::connect(&mThread, &QThread::finished, &mThread, [this, peer] {
        delete peer;
        mStopped.store(true, std::memory_order_release);
    }, Qt::DirectConnection);
    mThread.start();
    return pollUntil([this] { return mPort.load() != 0; }, 5000);
}

DemoMicroscopePeer::DemoMicroscopePeer(std::atomic<quint16>& port, std::atomic<int>& framesSent)
    : mPortOut(port), mFramesSent(framesSent)
{
}

// Prepares once what drawFrame reuses for each frame: a background and a list of cells per sensor,
// the noise table and the pixel buffer. The order of the random draws is part of the scene: adding
// or moving one changes the values that follow.
void DemoMicroscopePeer::drawField()
{
    // A fixed seed: the demo shows the same field of cells every time.
    QRandomGenerator random(20261218);
    mBackground.resize(DemoMicroscope::sensors);
    mCells.resize(DemoMicroscope::sensors);
    for (int sensor = 0; sensor < DemoMicroscope::sensors; ++sensor) {
        QVector<quint16>& background = mBackground[sensor];
        background.resize(frameSide * frameSide);
        const double c = frameSide / 2.0;
        const double tilt = random.bounded(1.0) * twoPi;
        for (int row = 0; row < frameSide; ++row) {
            for (int col = 0; col < frameSide; ++col) {
                // Coordinates run from -1 to about 1 across the frame, so the shading falls from 1
                // at the centre to 0.45 at the middle of a side and 0 in the corners.
                const double dx = (col - c) / c;
                const double dy = (row - c) / c;
                // The round field of the lens, darker towards its edge, with a few blood
                // vessels as dark winding bands.
                const double vignette = std::max(0.0, 1.0 - 0.55 * (dx * dx + dy * dy));
                // The axes are turned by the sensor's random tilt, so the vessels lie at another
                // angle on each sensor.
                const double along = dx * std::cos(tilt) + dy * std::sin(tilt);
                const double across = -dx * std::sin(tilt) + dy * std::cos(tilt);
                // Each band is a Gaussian of the distance to a sine curve; a width of 0.035 is
                // about 11 pixels, as 1 stands for 315 pixels.
                const double vessel = std::exp(-std::pow((across - 0.25 * std::sin(4.0 * along)) / 0.035, 2.0))
                                      + 0.7 * std::exp(-std::pow((along + 0.3 - 0.15 * std::sin(5.0 * across)) / 0.025, 2.0));
                const double texture = 18.0 * std::sin(0.11 * col + 0.07 * row) * std::sin(0.05 * col - 0.13 * row);
                const double value = 120.0 + 260.0 * vignette - 90.0 * vessel * vignette + texture;
                background[row * frameSide + col] = quint16(std::clamp(value, 0.0, double(maxPixel)));
            }
        }
        for (int i = 0; i < cellsPerSensor; ++i) {
            Cell cell;
            // Centres stay 80 pixels from the edges. Sway (4), wander (3) and the drawn radius (at
            // most 21) together stay below that, so no cell is cut off.
            cell.x = 80.0 + random.bounded(frameSide - 160.0);
            cell.y = 80.0 + random.bounded(frameSide - 160.0);
            cell.sigma = 4.0 + random.bounded(3.0);
            cell.brightness = 250.0 + random.bounded(300.0);
            cell.period = 2.0 + random.bounded(5.0);
            cell.phase = random.bounded(cell.period);
            cell.wanderPeriod = 6.0 + random.bounded(8.0);
            mCells[sensor].append(cell);
        }
    }
    // Shot noise, drawn once: each frame reads it from another place.
    mNoise.resize(1 << 16);
    // Four draws within ±0.5 sum to at most ±2, which times 14 gives ±28 and fits a qint8. Summing
    // makes small values more frequent than large ones.
    for (qint8& n : mNoise) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += random.bounded(1.0) - 0.5;
        n = qint8(std::lround(sum * 14.0));
    }
    mPixels.resize(frameSide * frameSide);
}

DemoMicroscopePeer::~DemoMicroscopePeer()
{
    delete mPacer;
    delete mSocket;
}

void DemoMicroscopePeer::open()
{
    // Zero of the clock that times both the scene and the frame schedule.
    mClock.start();
    mSocket = new QUdpSocket;
    // On the loopback only: nothing outside this computer reaches the demo.
    if (!mSocket->bind(QHostAddress(QHostAddress::LocalHost), 0))
        return;
    // Four MiB hold about five frames of 793832 bytes, which absorbs the bursts of packets sent in
    // one tick.
    mSocket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4 * 1024 * 1024);
    connect(mSocket, &QUdpSocket::readyRead, this, &DemoMicroscopePeer::readPending);
    mPacer = new QTimer;
    mPacer->setTimerType(Qt::PreciseTimer);
    // The timer is only set up here; a capture command starts it.
    mPacer->setInterval(1);
    connect(mPacer, &QTimer::timeout, this, &DemoMicroscopePeer::sendDuePackets);
    // This releases the caller waiting in start(), so the socket must be bound and its signal
    // connected before it.
    mPortOut.store(mSocket->localPort());
    // Drawn on this thread, after the port is known: the requests that arrive meanwhile wait
    // in the socket.
    drawField();
}

void DemoMicroscopePeer::readPending()
{
    while (mSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = mSocket->receiveDatagram(512);
        const QByteArray frame = datagram.data();
        // A frame: '#', type, length, body, CRC-8, CR (a register read is 7 bytes long).
        if (frame.size() < 7 || quint8(frame.at(0)) != 0x23 || quint8(frame.at(frame.size() - 1)) != 0x0D)
            continue;
        // The check byte is the last but one, just before the closing CR.
        if (quint8(frame.at(frame.size() - 2)) != mTools.computeCrc8(frame))
            continue;
        // Replies and images go to the sender of the latest frame that passed the checks; a
        // rejected datagram leaves the host unchanged.
        mHost = datagram.senderAddress();
        mHostPort = quint16(datagram.senderPort());
        handleCommand(frame);
    }
}

// Expects a frame already checked by readPending: at least 7 bytes, with a valid check byte.
// Unknown types, commands and payload sizes are ignored without a reply.
void DemoMicroscopePeer::handleCommand(const QByteArray& frame)
{
    const quint8 type = quint8(frame.at(1));
    if (type == connectionRequest) {
        QByteArray status(statusBytes, '\0');
        status[0] = char(DemoMicroscope::firmwareMajor);
        status[1] = char(DemoMicroscope::firmwareMinor);
        sendToHost(status);
        return;
    }
    if (type == registerRead) {
        // Padded with zeros or cut, so that the reply is exactly 28 bytes whatever the identity's
        // length.
        sendToHost(DemoMicroscope::identity().leftJustified(identityBytes, '\0', true));
        return;
    }
    if (type != commandFrame)
        return;
    const auto* b = reinterpret_cast<const quint8*>(frame.constData());
    // The length byte counts the command number and the payload.
    if (int(b[2]) + 5 != frame.size() || b[2] < 4)
        return;
    // The frame has five bytes besides the counted ones ('#', type, length, CRC, CR). A capture
    // command counts 4 + 1 = 5, so its frame is 10 bytes and its payload is byte 7.
    const int command = int(bigEndian32(b + 3));
    const int payloadBytes = int(b[2]) - 4;
    const quint8* payload = b + 7;
    if (command == captureCommand && payloadBytes == 1 && payload[0] <= 1) {
        const bool on = payload[0] == 1;
        // A repeated start must not drop queued packets or reset the schedule.
        if (on == mCapturing)
            return;
        mCapturing = on;
        // Packets left from an earlier capture are dropped. Both lists are cleared together
        // because they are read in step, one flag per packet.
        mQueue.clear();
        mQueueEndsFrame.clear();
        if (on) {
            // Makes the first frame due on the very next tick.
            mNextFrameNs = mClock.nsecsElapsed();
            mPacer->start();
        } else {
            mPacer->stop();
        }
    } else if (command == frameRateCommand && payloadBytes == 4) {
        // The period comes in ticks of 40 ns: 1250000 ticks are 0.05 s, or 20 frames a second.
        // Zero is ignored, as it would divide by zero.
        const quint32 ticks = bigEndian32(payload);
        if (ticks > 0)
            setFrameRate(1.0 / (double(ticks) * tickSeconds));
    }
}

void DemoMicroscopePeer::setFrameRate(double framesPerSecond)
{
    if (!std::isfinite(framesPerSecond))
        return;
    // The lower limit also keeps the rate above zero, since sendDuePackets divides by it. The new
    // rate takes effect at the next tick.
    mFramesPerSecond = std::clamp(framesPerSecond, minFramesPerSecond, maxFramesPerSecond);
}

void DemoMicroscopePeer::sendToHost(const QByteArray& datagram)
{
    // Until a valid frame has arrived there is no host to send to.
    if (mSocket && mHostPort != 0)
        mSocket->writeDatagram(datagram, mHost, mHostPort);
}

// Builds the image in mPixels in three passes: the shifted background, the cells added on top,
// then noise over both. It needs the buffers that drawField has sized.
void DemoMicroscopePeer::drawFrame(int sensor, double seconds)
{
    const QVector<quint16>& background = mBackground.at(sensor);
    // The whole field sways a little, as a brain moves under the lens.
    const int swayX = int(std::lround(4.0 * std::sin(twoPi * seconds / 7.0)));
    const int swayY = int(std::lround(3.0 * std::sin(twoPi * seconds / 11.0 + 1.0)));
    for (int row = 0; row < frameSide; ++row) {
        // Rows and columns that sway past the border repeat the edge pixel instead of reading
        // outside the background.
        const int from = std::clamp(row + swayY, 0, frameSide - 1);
        const quint16* in = background.constData() + from * frameSide;
        quint16* out = mPixels.data() + row * frameSide;
        for (int col = 0; col < frameSide; ++col)
            out[col] = in[std::clamp(col + swayX, 0, frameSide - 1)];
    }
    // Cells: a resting glow and calcium-like transients (a fast rise, a decay of about half a
    // second), each wandering a few pixels about its place.
    for (const Cell& cell : mCells.at(sensor)) {
        // Seconds since the cell's latest transient, which recurs once per period; the phase keeps
        // the cells from flashing together.
        const double sinceSpike = std::fmod(seconds + cell.phase, cell.period);
        // Activity is 0.25 at rest, about 1.15 at 0.05 s when the rise ends, and 0.62 at 0.5 s.
        // The shortest period is 2 s, by when the transient has almost gone, so its restart shows
        // no jump.
        const double activity = 0.25 + std::exp(-sinceSpike / 0.5) * std::min(1.0, sinceSpike / 0.05);
        // The sway is subtracted because the background is read at col + swayX, which moves its
        // features by -swayX; the cells must move with them.
        const double x = cell.x - swayX + 3.0 * std::sin(twoPi * seconds / cell.wanderPeriod + cell.phase);
        const double y = cell.y - swayY + 3.0 * std::cos(twoPi * seconds / cell.wanderPeriod + 2.0 * cell.phase);
        // Beyond three sigmas the Gaussian is below about 1 % of its peak, so only this square is
        // drawn.
        const int reach = int(std::ceil(3.0 * cell.sigma));
        const double amplitude = cell.brightness * activity;
        const double scale = -1.0 / (2.0 * cell.sigma * cell.sigma);
        for (int row = std::max(0, int(y) - reach); row <= std::min(frameSide - 1, int(y) + reach); ++row) {
            for (int col = std::max(0, int(x) - reach); col <= std::min(frameSide - 1, int(x) + reach); ++col) {
                const double d2 = (col - x) * (col - x) + (row - y) * (row - y);
                quint16& p = mPixels[row * frameSide + col];
                // Overlapping cells add up and saturate at maxPixel, which also keeps the marker
                // bit clear.
                p = quint16(std::min<double>(maxPixel, p + amplitude * std::exp(d2 * scale)));
            }
        }
    }
    // The unsigned arithmetic wraps at 32 bits on purpose; the result picks another starting place
    // in the noise table for each frame.
    mNoiseAt = mNoiseAt * 1664525u + 1013904223u;
    // Works as a wrap-around only because the table's size is a power of two: 65536 gives the mask
    // 65535.
    const int noiseMask = mNoise.size() - 1;
    for (int i = 0; i < mPixels.size(); ++i) {
        // Computed as a signed int, since noise may take a dark pixel below zero before the clamp.
        const int v = int(mPixels[i]) + mNoise[int((mNoiseAt + quint32(i)) & quint32(noiseMask))];
        mPixels[i] = quint16(std::clamp(v, 0, int(maxPixel)));
    }
}

void DemoMicroscopePeer::queueFrame(int sensor)
{
    drawFrame(sensor, mClock.nsecsElapsed() / 1e9);
    QByteArray stream(headerBytes + frameSide * frameSide * 2, '\0');
    auto* s = reinterpret_cast<quint8*>(stream.data());
    s[0] = sensor ? 0xEA : 0xCA;
    s[1] = 0xFE;
    s[5] = quint8(sensor);
    // The side is written twice, high byte first: 630 is 0x0276, sent as 02 76.
    s[8] = quint8(frameSide >> 8);
    s[9] = quint8(frameSide & 0xFF);
    s[10] = quint8(frameSide >> 8);
    s[11] = quint8(frameSide & 0xFF);
    // The time is set once per due frame in sendDuePackets, so frames queued together for
    // different sensors carry the same value.
    FrameTools::writeBigEndian(mRawTimeMs, s + 16, 4);
    const quint16 mark = sensor ? sensor1Bit : 0;
    quint8* out = s + headerBytes;
    for (const quint16 v : qAsConst(mPixels)) {
        // A pixel of 500 (0x01F4) is sent as 01 F4 for sensor 0 and as 21 F4 when the mark is set.
        const quint16 word = v | mark;
        *out++ = quint8(word >> 8);
        *out++ = quint8(word & 0xFF);
    }
    for (int at = 0; at < stream.size(); at += packetBytes) {
        mQueue.append(stream.mid(at, packetBytes));
        // True for the last packet only: the 221st starts at 790240 and ends at 793832, the size
        // of the stream.
        mQueueEndsFrame.append(at + packetBytes >= stream.size());
    }
}

void DemoMicroscopePeer::sendDuePackets()
{
    if (!mCapturing)
        return;
    const qint64 now = mClock.nsecsElapsed();
    const qint64 periodNs = qint64(1e9 / mFramesPerSecond);
    if (now >= mNextFrameNs) {
        // The time advances even when the frame is skipped below, so a gap shows in the times of
        // the frames that do go out.
        mRawTimeMs += quint32(std::lround(1000.0 / mFramesPerSecond));
        // At most one frame per sensor waits: a slow machine skips frames, as the instrument's
        // link would drop them, instead of piling them up.
        if (mQueue.size() <= packetsPerFrame * DemoMicroscope::sensors) {
            for (int sensor = 0; sensor < DemoMicroscope::sensors; ++sensor)
                queueFrame(sensor);
        }
        // Counting from the due time rather than from now keeps the average rate despite late
        // ticks. After a delay of more than a period the schedule restarts from now, so missed
        // frames do not follow in a burst.
        mNextFrameNs += periodNs;
        if (mNextFrameNs < now)
            mNextFrameNs = now + periodNs;
    }
    // The packets of a frame are spread over about 80 % of its period, so that the computer's
    // receive buffer (at its smallest a fifth of a frame) never overflows.
    const int perTick = qMax(1, int(packetsPerFrame * DemoMicroscope::sensors / (0.8 * periodNs / 1e6)) + 1);
    // At 20 frames a second the packets are spread over 40 ticks; the added one makes up for the
    // division's truncation.
    for (int i = 0; i < perTick && !mQueue.isEmpty(); ++i) {
        sendToHost(mQueue.takeFirst());
        // A frame counts as sent once its last packet has left the queue.
        if (mQueueEndsFrame.takeFirst())
            mFramesSent.fetch_add(1);
    }
}
