#pragma once

#include "usb/LibUsbTransferOps.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

// A scripted USB box behind the libusb communicator's transfer seam. Transfers the
// communicator submits are held here; a thread of the fake's own completes them the way
// libusb's event thread would: command transfers at once (unless writes are held), IN
// transfers when the test scripts data for their endpoint, cancelled transfers with the
// cancelled status. Every transfer is really allocated and freed, so leaks and double frees
// show.
class FakeUsbBox : public LibUsbTransferOps
{
public:
    FakeUsbBox();
    ~FakeUsbBox() override;

    libusb_transfer *allocate() override;
    int submit(libusb_transfer *transfer) override;
    int cancel(libusb_transfer *transfer) override;
    void release(libusb_transfer *transfer) override;

    // Scripted completions, carried out in order on the fake's thread. An IN completion
    // waits (up to 2 s) for a transfer of its endpoint to be submitted.
    void completeIn(quint8 endpoint, const QByteArray &bytes);
    void failIn(quint8 endpoint, libusb_transfer_status status);
    // While held, command transfers stay pending (a box that reads no command).
    void setHoldWrites(bool hold);
    // The next command transfer completes with this status instead.
    void failNextWrite(libusb_transfer_status status);
    // Bytes a cancelled transfer of this endpoint reports as received.
    void setBytesOnCancel(quint8 endpoint, const QByteArray &bytes);
    // Blocks until every scripted job was carried out.
    bool waitIdle(int timeoutMs = 2000);

    QList<QByteArray> writes() const;   // payload of every command transfer, in order
    int submittedWrites() const;
    int allocatedCount() const;
    int freedCount() const;
    int liveCount() const;              // allocated and not freed
    int pendingCount() const;           // submitted, not completed
    bool isPending(quint8 endpoint) const;
    int cancelCount() const;
    int doubleFrees() const;
    // Order of events as text ("write:<code>", "cancel:<endpoint>") for ordering checks.
    QList<QByteArray> journal() const;

private:
    struct Job
    {
        enum Kind { Write, In, Fail, Cancel } kind = In;
        quint8 endpoint = 0;
        QByteArray bytes;
        libusb_transfer *transfer = nullptr;
        libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
    };

    void run();
    void finish(libusb_transfer *transfer, libusb_transfer_status status, const QByteArray &bytes);

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::deque<Job> mJobs;
    bool mBusy = false;
    bool mStop = false;
    bool mHoldWrites = false;
    bool mFailNextWrite = false;
    libusb_transfer_status mWriteFailure = LIBUSB_TRANSFER_ERROR;
    std::map<quint8, libusb_transfer *> mSubmitted;
    std::set<libusb_transfer *> mLive;
    std::map<quint8, QByteArray> mCancelBytes;
    QList<QByteArray> mWrites;
    QList<QByteArray> mJournal;
    int mSubmittedWrites = 0;
    int mAllocated = 0;
    int mFreed = 0;
    int mCancels = 0;
    int mDoubleFrees = 0;
    std::thread mThread;
};
