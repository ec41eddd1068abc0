#pragma once

// The microscope of demo mode: a two-sensor second-generation microscope on 127.0.0.1 that
// speaks the microscope's network protocol, so that the driver library and everything after it
// run as they do with the instrument. It answers connection requests with its firmware version
// and identification reads with its identity, takes the frame rate and the capture switch from
// the command frames, and while capturing sends frames of both sensors, paced over the frame
// period: a field of cells that drift and flash on a textured background, slowly swaying.
// Command frames with a wrong checksum, length or end are ignored, as the instrument does.

#include "driver/FrameTools.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <QVector>

#include <atomic>

class DemoMicroscopePeer;

class DemoMicroscope
{
public:
    static constexpr quint8 firmwareMajor = 2;
    static constexpr quint8 firmwareMinor = 3;
    static constexpr int sensors = 2;
    // The identity the microscope reports; it names its mask archive, which no demo has.
    static QByteArray identity() { return QByteArrayLiteral("DEMO-SCOPE"); }

    DemoMicroscope();
    ~DemoMicroscope();
    DemoMicroscope(const DemoMicroscope&) = delete;
    DemoMicroscope& operator=(const DemoMicroscope&) = delete;

    // Binds a free port on 127.0.0.1 and starts the peer's thread; false when no port could be
    // bound within a few seconds.
    bool start();
    quint16 port() const { return mPort.load(); }
    // Frames whose last packet has left, both sensors counted.
    int framesSent() const { return mFramesSent.load(); }

private:
    QThread mThread;
    DemoMicroscopePeer* mPeer = nullptr;
    std::atomic<quint16> mPort{0};
    std::atomic<int> mFramesSent{0};
    std::atomic<bool> mStopped{false};
};

// The peer's work, on the demo microscope's thread: reading commands, drawing and pacing frames.
class DemoMicroscopePeer : public QObject
{
    Q_OBJECT

public:
    DemoMicroscopePeer(std::atomic<quint16>& port, std::atomic<int>& framesSent);
    ~DemoMicroscopePeer() override;

public slots:
    void open();

private slots:
    void readPending();
    void sendDuePackets();

private:
    // The still background and the cells of each sensor.
    void drawField();
    void handleCommand(const QByteArray& frame);
    void setFrameRate(double framesPerSecond);
    void queueFrame(int sensor);
    void drawFrame(int sensor, double seconds);
    void sendToHost(const QByteArray& datagram);

    FrameTools mTools;
    std::atomic<quint16>& mPortOut;
    std::atomic<int>& mFramesSent;
    class QUdpSocket* mSocket = nullptr;
    class QTimer* mPacer = nullptr;
    QHostAddress mHost;
    quint16 mHostPort = 0;
    double mFramesPerSecond = 10.0;
    bool mCapturing = false;
    qint64 mNextFrameNs = 0;
    quint32 mRawTimeMs = 1000;
    QElapsedTimer mClock;
    struct Cell
    {
        double x, y, sigma, brightness, period, phase, wanderPeriod;
    };
    // Per sensor: the still background, its cells, and the frame being drawn (10-bit values).
    QVector<QVector<quint16>> mBackground;
    QVector<QVector<Cell>> mCells;
    QVector<quint16> mPixels;
    QVector<qint8> mNoise;
    quint32 mNoiseAt = 0;
    // Packets of the frames queued, sent at the frame pace; bounded by two frames per sensor.
    QList<QByteArray> mQueue;
    QList<bool> mQueueEndsFrame;
};
