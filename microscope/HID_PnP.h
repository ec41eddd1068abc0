#pragma once

#include <QByteArray>
#include <QThread>

#include <array>
#include <memory>

#include "platform/hiddevice/HidDevice.h"

class QTimer;

// Polls a USB HID device on a timer: opens it when it appears, sends queued reports, and
// gathers the data blocks of commands 6 and 22 (62 bytes per report) until a block is full.
//
// Without startOwnThread() the polls run on the thread that created the object; with it they
// run on this thread's own event loop and every signal reaches receivers queued.
class HID_PnP : public QThread
{
    Q_OBJECT

public:
    static constexpr unsigned short vendorId = 0x04D8;
    static constexpr unsigned short productId = 0xF57E;
    static constexpr int reportSize = 65;
    static constexpr int blockThreshold = 7500;

    explicit HID_PnP(std::shared_ptr<HidDeviceOpener> opener = hidApiDeviceOpener(), QObject* parent = nullptr);
    ~HID_PnP() override;

    // Moves the poller onto its own thread and starts polling there.
    void startOwnThread();
    // Ends polling on the own thread and waits for it.
    void stopOwnThread();

    bool isConnected() const { return mIsConnected; }
    int timerInterval() const;
    bool isTimerActive() const;

public slots:
    void PollUSB();
    void closeDevice();
    void setTimer(int msec);
    void resetAcquisitionCounters();
    // Queues one report (at most 65 bytes; shorter ones are padded with zeros) for the next poll.
    void sendReport(QByteArray report);

signals:
    void hid_comm_update(bool isConnected, int CableType);
    // buf is the poller's copy of the data: receivers on any thread may keep it.
    void receivedCommand(int cmd, QByteArray buf, double length);
    void done(QString results);
    void DriverJustConnected(bool connected);

protected:
    void run() override;

private:
    void announceConnection();
    void gather(QByteArray& block, quint32& count, int command);

    std::shared_ptr<HidDeviceOpener> mOpener;
    std::unique_ptr<HidDevice> mDevice;
    QTimer* mTimer = nullptr;
    bool mIsConnected = false;
    bool mLastReportedConnected = false;
    std::array<unsigned char, reportSize> mInputReport{};
    QByteArray mLastCommand;
    quint32 mCount6 = 0;
    quint32 mCount22 = 0;
    quint32 mPendingWrite = 0;
    QByteArray mWriteBuffer;
    QByteArray mBuffer6;
    QByteArray mBuffer22;
};
