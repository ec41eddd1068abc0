#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dshowlib/SyntheticCamera.h"
#include "tests/usb/fakes/FakeUsbBox.h"
#include "usb/LibUsbCommunicator.h"

// The photometry box behind the libusb communicator's transfer seam. It records every command
// frame, reads the output configuration of outputs 0 (camera one trigger) and 4 (camera two
// trigger), and while those outputs are started triggers the synthetic cameras at their rates
// (after their start delays), answers a start with reply 17 and streams input samples as
// reply 18 every 10 ms.
class FakePhotometryBox
{
public:
    FakePhotometryBox();
    ~FakePhotometryBox();

    std::shared_ptr<FakeUsbBox> usb() const { return mUsb; }
    // The cameras the trigger outputs fire (either may be null).
    void setCameras(std::shared_ptr<DShowLib::Synthetic::Control> one,
                    std::shared_ptr<DShowLib::Synthetic::Control> two);

    // Command frames received, in order (64-byte payloads).
    QList<QByteArray> frames() const { return mUsb->writes(); }
    // Triggers sent to camera one and camera two since the box was made.
    quint64 triggersOne() const { return mTriggers[0].load(); }
    quint64 triggersTwo() const { return mTriggers[1].load(); }
    bool isRunning() const;
    int repliesSent(quint8 code) const;
    // Period (ms) of an output as last configured; 0 when never configured.
    double periodMs(int output) const;

private:
    struct Output
    {
        double periodMs = 0;
        double delayMs = 0;
        bool running = false;
        std::chrono::steady_clock::time_point startedAt;
        quint64 fired = 0;
    };

    void run();
    void handle(const QByteArray& frame);
    void sendReply(const QByteArray& reply);

    std::shared_ptr<FakeUsbBox> mUsb = std::make_shared<FakeUsbBox>();
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::shared_ptr<DShowLib::Synthetic::Control> mCameras[2];
    Output mOutputs[8];
    std::atomic<quint64> mTriggers[2];
    int mFramesSeen = 0;
    int mReplies17 = 0;
    int mReplies18 = 0;
    quint64 mSampleCounter = 1;
    std::chrono::steady_clock::time_point mNextSamples;
    bool mStop = false;
    std::thread mThread;
};

// The libusb communicator over the fake box, with the serial number the box reports. A test
// can make the box disappear as the transport would report it.
class PhotometryBoxCommunicator : public LibUsbCommunicator
{
public:
    PhotometryBoxCommunicator(std::shared_ptr<FakeUsbBox> box, QString serial, bool opens = true)
        : LibUsbCommunicator(nullptr, std::move(box)), mSerial(std::move(serial))
    {
        if (opens) {
            setConnectedFlag(true);
            setupEndpointsForCount(2);
        }
    }
    QString GetDeviceSerialNumberString() override { return getIsConnected() ? mSerial : QStringLiteral("empty"); }
    void loseDevice()
    {
        setConnectedFlag(false);
        emit deviceConnectionChangedSignal();
    }

private:
    QString mSerial;
};
