/*
 * Runs the USB polling as a small state machine: without a device, a poll only tries to open one;
 * with a device, it first writes out the queued reports and then reads at most one input report.
 * Reports of commands 6 and 22 are collected into blocks, other non-zero commands are passed on
 * one by one. A failed read or write drops the device, and the following polls try to open it
 * again. The queue, the counters and the buffers have no lock, so the slots must run on the thread
 * the poller lives in.
 */
#include "microscope/HID_PnP.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>
#include "common/LogCategories.h"

namespace {
// Room for a full block: the count reaches at most 7440 + 62 before a block is sent.
constexpr int blockBufferSize = 7564;
constexpr int bytesPerReport = 62;
constexpr int cableType = 4;
} // namespace

HID_PnP::HID_PnP(std::shared_ptr<HidDeviceOpener> opener, QObject* parent)
    : QThread(parent), mOpener(std::move(opener)), mLastCommand(64, '\0'), mBuffer6(blockBufferSize, '\0'),
      mBuffer22(blockBufferSize, '\0')
{
    // A child of the poller, so moveToThread() takes the timer along.
    mTimer = new QTimer(this);
    mTimer->setInterval(100);
    connect(mTimer, &QTimer::timeout, this, &HID_PnP::PollUSB);
}

HID_PnP::~HID_PnP()
{
    // The thread must have ended before the device is released, or a poll could still be using it.
    stopOwnThread();
    mDevice.reset();
}

void HID_PnP::startOwnThread()
{
    if (isRunning())
        return;
    // Qt moves only objects without a parent, and only from the thread they currently live in. The
    // move comes before start(), so that the timer already belongs to the new thread when run()
    // starts it.
    moveToThread(this);
    start();
}

void HID_PnP::stopOwnThread()
{
    if (!isRunning())
        return;
    quit();
    wait();
}

void HID_PnP::run()
{
    mTimer->start();
    exec();
    // Stopped here because a QTimer must be stopped from its own thread, before the poller moves
    // away.
    mTimer->stop();
    // Back to the application's thread, so that the owner can delete the poller.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

int HID_PnP::timerInterval() const { return mTimer->interval(); }

bool HID_PnP::isTimerActive() const { return mTimer->isActive(); }

void HID_PnP::setTimer(int msec)
{
    mTimer->setInterval(qMax(0, msec));
}

// Discards partly filled blocks; the next report of either command is written at offset 0 again.
void HID_PnP::resetAcquisitionCounters()
{
    mCount6 = 0;
    mCount22 = 0;
}

void HID_PnP::sendReport(QByteArray report)
{
    if (report.size() > reportSize) {
        qCDebug(lcMicroscope) << Q_FUNC_INFO << " report longer than" << reportSize << "bytes refused";
        return;
    }
    // Padding keeps the queue a plain row of 65-byte slots: a 3-byte report gets 62 zeros, and two
    // reports make mPendingWrite 130.
    report.append(QByteArray(reportSize - report.size(), '\0'));
    mWriteBuffer.append(report);
    mPendingWrite += reportSize;
}

// Emits only on a change, so repeated failed attempts to open the device stay silent.
void HID_PnP::announceConnection()
{
    if (mIsConnected != mLastReportedConnected) {
        mLastReportedConnected = mIsConnected;
        emit hid_comm_update(mIsConnected, cableType);
    }
}

void HID_PnP::closeDevice()
{
    mDevice.reset();
    mIsConnected = false;
    mLastReportedConnected = false;
    emit hid_comm_update(false, cableType);
}

void HID_PnP::gather(QByteArray& block, quint32& count, int command)
{
    if (count + bytesPerReport > quint32(block.size()))
        count = 0; // cannot happen with the threshold below; never write past the block
    std::copy(mInputReport.begin() + 2, mInputReport.begin() + 2 + bytesPerReport, block.begin() + count);
    count += bytesPerReport;
    // 120 reports give 7440 bytes, still below 7500; the 121st gives 7502, and all 7502 are sent.
    if (count >= blockThreshold) {
        emit receivedCommand(command, block.left(int(count)), double(count));
        count = 0;
    }
}

void HID_PnP::PollUSB()
{
    if (!mDevice) {
        if (mOpener)
            mDevice = mOpener->open(vendorId, productId);
        if (mDevice) {
            mIsConnected = true;
            mDevice->setNonBlocking(true);
            // Each poll reads one report at most, so the interval limits the input rate; at 1 ms a
            // full block takes at least about 121 ms.
            mTimer->start(1);
            emit DriverJustConnected(false);
        }
        announceConnection();
        return;
    }

    while (mPendingWrite != 0 && mDevice) {
        if (mPendingWrite < quint32(reportSize)) {
            mPendingWrite = 0;
            break;
        }
        const auto* report = reinterpret_cast<const unsigned char*>(mWriteBuffer.constData());
        if (mDevice->write(report, reportSize) < 0) {
            mDevice.reset();
            mIsConnected = false;
            mLastReportedConnected = false;
            emit hid_comm_update(false, cableType);
        }
        mWriteBuffer.remove(0, reportSize);
        mPendingWrite -= reportSize;
    }
    // A failed write discards the whole queue, so old reports do not reach a device opened later.
    if (!mDevice) {
        mWriteBuffer.clear();
        mPendingWrite = 0;
        return;
    }

    if (mDevice->read(mInputReport.data(), mInputReport.size()) < 0) {
        closeDevice();
        return;
    }

    const int command = mInputReport[0];
    switch (command) {
    case 0:
        break;
    case 22:
        gather(mBuffer22, mCount22, 22);
        break;
    case 6:
        gather(mBuffer6, mCount6, 6);
        break;
    default:
        std::copy(mInputReport.begin(), mInputReport.begin() + 64, mLastCommand.begin());
        emit receivedCommand(command, mLastCommand, double(reportSize));
        break;
    }
    // Marks the report as handled: a later read that delivers nothing leaves 0 here, and case 0
    // ignores it instead of processing the old data twice.
    mInputReport[0] = 0;
}
