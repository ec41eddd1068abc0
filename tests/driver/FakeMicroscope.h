#pragma once

// A microscope on 127.0.0.1 for the driver library's tests. It runs on a thread of its own,
// checks the checksum of every frame it receives, logs the frames with their arrival times
// and answers the sender of the last command as a microscope does: status replies to
// connection requests (or silence), identification replies, the first generation's mask
// archive transfer, paced image frames of one or two sensors while capturing, trigger
// reports with their frames, and CAN messages.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <mutex>

class QUdpSocket;

class FakeMicroscope : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        quint8 major = 1;
        quint8 minor = 17;
        bool answerStatus = true;
        // The first bytes of every identification reply (padded to 28 bytes with zeros).
        QByteArray identity = QByteArray("LENS1");
        // The archive sent on request (first generation); empty: no answer to the request.
        QByteArray zip;
        // The transfer length announced; 0: 4 + the archive's size.
        quint32 announcedLength = 0;
        // Sends the header chunk but never the data.
        bool stallTransfer = false;
        // A damaged transfer, the same on every request: the data chunks in the order sent, by
        // index (an index twice: a duplicate; one left out: a chunk lost; -1: the header chunk
        // again); empty: each once, in order. The chunk `cutChunk` leaves cut to `cutBytes`
        // bytes.
        QList<int> transferOrder;
        int cutChunk = -1;
        int cutBytes = 0;
        int sensors = 1;
        double framesPerSecond = 20.0;
        // The port to bind on 127.0.0.1; 0: any free port.
        quint16 port = 0;
    };

    struct Received
    {
        QByteArray bytes;
        // Arrival in ns: the kernel's receive stamp when the socket gives one, else the fake's
        // clock. Only differences between frames are meaningful.
        qint64 atNs = 0;
        bool crcOk = false;
    };

    explicit FakeMicroscope(const Settings& settings);
    ~FakeMicroscope() override;

    // Binds 127.0.0.1 on a free port and starts the fake's thread.
    bool start();
    quint16 port() const { return mPort; }

    QList<Received> received() const;
    // The command numbers received (type 7 frames), in order; `number` filters.
    QList<QByteArray> commandPayloads(int number) const;
    int connectionRequests() const;
    int badChecksums() const;
    // Frames whose last packet has left.
    int framesSent() const;
    bool capturing() const;
    void clearLog();

    // Thread-safe; carried out on the fake's thread.
    void setAnswerStatus(bool answer);
    void sendTrigger();
    void sendCan(const QByteArray& message);
    void sendRaw(const QByteArray& datagram);

    // The archive transfer as sent (4 bytes, then the archive).
    static QByteArray frameCommand(int number, const QByteArray& payload);

private slots:
    void open();
    void readPending();
    void sendDuePackets();
    void doSendTrigger();
    void doSendRaw(QByteArray datagram);

private:
    void handleFrame(const QByteArray& frame);
    qint64 arrivalOfLastDatagram() const;
    void sendToHost(const QByteArray& datagram);
    void startTransferHeader();
    void sendTransferData();
    void queueFrame(int sensor);
    void sendQueuedPacket();

    Settings mSettings;
    QThread mThread;
    QUdpSocket* mSocket = nullptr;
    QTimer* mPacer = nullptr;
    quint16 mPort = 0;
    QHostAddress mHost;
    quint16 mHostPort = 0;
    quint32 mTransferSize = 0;
    quint8 mTransferBytes[4] = {0, 0, 0, 0};
    QVector<QByteArray> mSensorStream; // header + pixel words of one frame per sensor
    QList<QByteArray> mQueue;          // packets waiting to be sent at the frame pace
    QList<bool> mQueueEndsFrame;       // whether the packet of the same place closes a frame
    QElapsedTimer mClock;
    qint64 mLastArrivalNs = -1;
    qint64 mNextFrameNs = 0;
    quint32 mRawTime = 1000;

    // A standard mutex, so that the thread sanitizer follows the locking.
    mutable std::mutex mLock;
    std::atomic<bool> mStopped{false};
    QList<Received> mReceived;
    int mConnectionRequests = 0;
    int mBadChecksums = 0;
    int mFramesSent = 0;
    bool mCapturing = false;
    bool mAnswerStatus = true;
};
