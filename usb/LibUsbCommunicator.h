#pragma once

#include "usb/LibUsbTransferOps.h"
#include "usb/UsbCommunicator.h"
#include "devices/UsbDeviceIdentity.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTimer>
#include <QVector>

#include <libusb.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

void LIBUSB_CALL asyncBulkReadTransferCallback(libusb_transfer *transfer);
void LIBUSB_CALL asyncBulkWriteTransferCallback(libusb_transfer *transfer);

// The communicator of a USB box plugged into the computer.
//
// Commands go out on endpoint 0x01, 64-byte messages come in on 0x81 and the box's fast data
// streams on 0x82 onward, 1024 bytes per transfer into double-buffered frames. All transfers
// are asynchronous and complete on the libusb event thread (`LibUsbEvenThread`); completed IN
// transfers are submitted again at once. Synchronous read and write serve the firmware
// updaters, which connect without endpoint set-up.
class LibUsbCommunicator : public UsbCommunicator
{
    Q_OBJECT

public:
    static constexpr quint16 BULK_EP_OUT = 0x01;
    static constexpr quint16 BULK_EP_IN = 0x81;
    static constexpr quint16 FAST_STREAM_EP_FIRST = 0x82;
    static constexpr int FAST_STREAM_TRANSFER_SIZE = UsbCommFrame::FRAME_SIZE;
    static constexpr int CLOSE_DELAY_MS = 2000;
    static constexpr int QUERY_TIMER_MS = 50;
    static constexpr int SHUTDOWN_WAIT_MS = 1000;
    // Longest wait at close for queued commands (the box's shutdown command) to go out
    // before the transfers are cancelled.
    static constexpr int DRAIN_WAIT_MS = 500;
    static constexpr int STRING_DESCRIPTOR_LENGTH = 30;
    // The box's gap after every command before it takes the next.
    static constexpr int COMMAND_GAP_MS = 2;

    // `context` is the program's libusb context (see LibUsbContext); `ops` the transfer
    // operations (libusb's own unless a test puts others in their place).
    explicit LibUsbCommunicator(libusb_context *context = nullptr,
                                std::shared_ptr<LibUsbTransferOps> ops = nullptr);
    ~LibUsbCommunicator() override;

    using UsbCommunicator::connectDevice;
    // Opens the box with this identity (vendor and product ID, bus, port, address), claims
    // interface 0 and, with `setupEndpoints` true, starts the transfers and emits
    // `deviceConnectionChangedSignal`.
    void connectDevice(const UsbDeviceIdentity *identity, bool setupEndpoints);

    QString GetDeviceSerialNumberString() override;
    QString GetDeviceID();

    int alloc_transfertsubmit(libusb_transfer *transfer);
    void confirmEndpointCancellation();
    void flushRemainingFastStream(quint8 stream);
    void handleIncommingFastStream(quint8 stream);
    void initializeLibManually(bool init);
    void reallocEndPointTransfer(quint8 endpointNumber, quint8 *buffer);

    // Inspection for the owner and for tests.
    int fastStreamCount() const;
    bool isRunning() const { return mRunning; }
    bool isTransmitBusy() const;
    int registeredEndpointCount() const;

public slots:
    void closeDevice() override;
    void connectDevice() override {}
    bool sendToUsb(uchar *buf, uint length) override;
    short readFromUsb(uchar *readBuffer, int length, int interval = 1,
                      ushort inEpAddr = 0xFFFF) override;
    void cancelMassDataTransfers() override;
    void cancelMassDataTransfers(int endPt1, int endPt2) override;

    virtual bool sendToUsb(UsbCommunicator::EndPoint endPoint);
    virtual void TransmistTask();
    virtual void handleIncommingMessage(quint8 *buffer, quint16 length, quint8 endpoint);

protected:
    void transmit(QVector<quint8> buf) override;
    virtual void setupEndpoints();
    // Set-up for an interface with `endpointCount` endpoints: 0x01, 0x81 and
    // endpointCount - 2 fast streams. Needs no device descriptor.
    void setupEndpointsForCount(int endpointCount);
    virtual int registerUsbEndPoint(quint16 address, quint16 length, quint8 *buffer,
                                    bool isInput);
    bool unregisterUsbEndPoint(quint8 address);

private:
    friend void LIBUSB_CALL asyncBulkReadTransferCallback(libusb_transfer *transfer);
    friend void LIBUSB_CALL asyncBulkWriteTransferCallback(libusb_transfer *transfer);

    void onReadTransferComplete(libusb_transfer *transfer);
    void onWriteTransferComplete(libusb_transfer *transfer);
    void resubmit(int endpointNumber, libusb_transfer *transfer);
    // Completion of a transfer after the running flag was cleared: hands back its permit
    // and frees it.
    void retireTransfer(int endpointNumber, libusb_transfer *transfer);
    void finishAllTransfer();
    void waitForQueuedCommands();
    // Waits (bounded) until no completion handler runs on this communicator any more.
    void waitForCompletionHandlers();
    void closeHandle();

    libusb_context *mContext = nullptr;
    std::shared_ptr<LibUsbTransferOps> mOps;
    libusb_device_handle *mHandle = nullptr;
    libusb_device *mDevice = nullptr;

    // Endpoint entries, stall flags and per-entry cancellation marks; guarded by
    // mTransferMutex, which is never held across a libusb call that completes a transfer.
    mutable std::mutex mTransferMutex;
    QVector<EndPoint> mEndPoints;
    QVector<bool> mStallFlags;
    QVector<bool> mAwaitingCancel;
    // One per fast stream; sized once at set-up so that transfer buffers never move.
    std::vector<PingPongUsbFrame> mPingPong;

    std::atomic<bool> mRunning{true};
    std::atomic<int> mHandlersRunning{0};
    bool mBusy = false; // guarded by the send mutex

    QTimer mCloseDelayTimer;
    QSemaphore mCancelSemaphore{0};
    QElapsedTimer mShutdownClock;
};

// Runs libusb's event handling for the program's context on its own thread. Every transfer
// completion of every communicator happens here.
class LibUsbEvenThread : public QObject
{
    Q_OBJECT

public:
    explicit LibUsbEvenThread(QObject *parent = nullptr, libusb_context *context = nullptr);

public slots:
    void eventThread();
    void run();
    void setEnableEventThread(bool value);
    bool getEnableEventThread();

private:
    libusb_context *mContext = nullptr;
    std::atomic<bool> mEnabled{true};
};
