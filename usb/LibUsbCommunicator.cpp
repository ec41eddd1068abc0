/*
 * Drives a box over libusb: it finds and opens the device, keeps one bulk transfer per endpoint
 * going, and turns completed transfers into messages and stream frames. Commands pass from
 * `transmit` into the send ring and leave one at a time through `TransmistTask`, each write
 * completion starting the next. Reads complete on the thread running libusb's event loop, are
 * decoded or copied there, and are then submitted again. `mSendMutex` guards the ring and `mBusy`,
 * while `mTransferMutex` guards the endpoint table. Closing first drains the ring, then clears
 * `mRunning`, cancels what is pending and waits for completions before the handle goes, so the
 * event loop must still be running at that time.
 */
#include "usb/LibUsbCommunicator.h"

#include "usb/LibUsbContext.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <cstring>
#include "common/LogCategories.h"

namespace {

// The result doubles as the index into `mEndPoints`, which is why the endpoints have to be
// registered in the order of their numbers.
int endpointNumberOf(quint16 address)
{
    // Bit 7 of a USB endpoint address is the direction, so 0x82 (input) becomes 2.
    return address & 0x7F;
}

// Counts a completion handler while it runs, so that closing and destruction can wait for it.
class HandlerScope
{
public:
    // Must be the first statement of a handler: anything done before the count rises is invisible
    // to `waitForCompletionHandlers`.
    explicit HandlerScope(std::atomic<int> &count) : mCount(count) { ++mCount; }
    ~HandlerScope() { --mCount; }

private:
    std::atomic<int> &mCount;
};

} // namespace

// The C entry point libusb calls from its event loop. A null `user_data` marks a transfer that
// `finishAllTransfer` gave up on; its object may be gone, so the late completion is ignored.
void LIBUSB_CALL asyncBulkReadTransferCallback(libusb_transfer *transfer)
{
    auto *self = static_cast<LibUsbCommunicator *>(transfer->user_data);
    if (self)
        self->onReadTransferComplete(transfer);
}

// Same rule as for reads: a write that outlived the shutdown wait arrives with null `user_data`
// and must not touch the object.
void LIBUSB_CALL asyncBulkWriteTransferCallback(libusb_transfer *transfer)
{
    auto *self = static_cast<LibUsbCommunicator *>(transfer->user_data);
    if (self)
        self->onWriteTransferComplete(transfer);
}

// Without a context the shared one is taken, which may still be null here; `connectDevice` asks
// for it again. `ops` stands between this class and libusb's allocate, submit, cancel and release,
// so another implementation can be supplied.
LibUsbCommunicator::LibUsbCommunicator(libusb_context *context,
                                       std::shared_ptr<LibUsbTransferOps> ops)
    : UsbCommunicator(nullptr)
    , mContext(context ? context : LibUsbContext::shared())
    , mOps(ops ? std::move(ops) : LibUsbTransferOps::libusb())
{
    // Failing reads start this timer instead of closing directly. Starting it again while it runs
    // only restarts the delay, so several endpoints failing together lead to one close.
    mCloseDelayTimer.setSingleShot(true);
    mCloseDelayTimer.setInterval(CLOSE_DELAY_MS);
    connect(&mCloseDelayTimer, &QTimer::timeout, this, [this] { closeDevice(); });
    mQueryTimer.setInterval(QUERY_TIMER_MS);
    // The box cannot take commands back to back: 2 ms after each, kept by the communicator's
    // pacing (the sender used to wait for it, on the GUI thread).
    setMessageGapMs(COMMAND_GAP_MS);
}

LibUsbCommunicator::~LibUsbCommunicator()
{
    // Commands held for their pauses go first (the box's shutdown command).
    endPacing();
    // The order matters: transfers end first, then handlers still running are waited for, and only
    // then is the handle closed, because a handler may still submit or read through it.
    mCloseDelayTimer.stop();
    mQueryTimer.stop();
    finishAllTransfer();
    waitForCompletionHandlers();
    closeHandle();
    if (mIsConnected) {
        mIsConnected = false;
        mPollTimer->stop();
        emit deviceConnectionChangedSignal();
    }
    emit shutdownFinished();
}

// ---------------------------------------------------------------------------------------------
// Connecting

void LibUsbCommunicator::connectDevice(const UsbDeviceIdentity *identity, bool setupEndpoints)
{
    if (!identity)
        return;
    // Held commands are handed over (into the ring) before the handle changes, so that the
    // pacing thread never sends while it does.
    releaseHeldMessagesNow();
    if (mIsConnected && mHandle)
        closeHandle();
    if (!mContext)
        mContext = LibUsbContext::shared();
    if (!mContext) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "libusb is not initialised; the box cannot be opened";
        return;
    }

    // On failure the count is negative, the loop below does not run and there is no list to free.
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(mContext, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device *device = list[i];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) < 0)
            continue;
        // These three can be compared without opening the device. Bus and port are compared
        // further down, after the device has answered.
        if (descriptor.idVendor != identity->vendorId
            || descriptor.idProduct != identity->productId
            || libusb_get_device_address(device) != identity->deviceAddress)
            continue;

        libusb_device_handle *handle = nullptr;
        if (libusb_open(device, &handle) < 0 || !handle)
            continue;
        // libusb requires the interface to be claimed before any bulk transfer on its endpoints.
        // Every path below that does not keep the handle releases the interface and closes it
        // again.
        if (libusb_claim_interface(handle, 0) < 0) {
            libusb_close(handle);
            continue;
        }
        // The strings are read only to check that the box answers.
        unsigned char text[STRING_DESCRIPTOR_LENGTH];
        const uint8_t indices[3] = {descriptor.iManufacturer, descriptor.iProduct,
                                    descriptor.iSerialNumber};
        bool answers = true;
        for (uint8_t index : indices) {
            if (libusb_get_string_descriptor_ascii(handle, index, text, sizeof(text)) < 0) {
                answers = false;
                break;
            }
        }
        // A device that matches but does not answer ends the search; the remaining entries of the
        // list are not tried.
        if (!answers) {
            libusb_release_interface(handle, 0);
            libusb_close(handle);
            break;
        }
        // Device addresses are unique only within one bus, so an identical model on another bus
        // can get this far. It is closed again and the search goes on.
        if (libusb_get_bus_number(device) == identity->busNumber
            && libusb_get_port_number(device) == identity->portNumber) {
            mHandle = handle;
            // Takes a reference of its own, because freeing the list below drops the list's
            // references. `closeHandle` gives this one back.
            mDevice = libusb_ref_device(device);
            mIsConnected = true;
            break;
        }
        libusb_release_interface(handle, 0);
        libusb_close(handle);
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);

    // With `setupEndpoints` false the device is open but has no transfers, and no connection
    // signal is emitted from here.
    if (mIsConnected && setupEndpoints) {
        this->setupEndpoints();
        emit deviceConnectionChangedSignal();
    }
}

// Reads the number of endpoints from the active configuration and hands it to
// `setupEndpointsForCount`. If the descriptor cannot be read, nothing is registered and the device
// stays open without endpoints.
void LibUsbCommunicator::setupEndpoints()
{
    libusb_config_descriptor *config = nullptr;
    const int result = mDevice ? libusb_get_active_config_descriptor(mDevice, &config)
                               : int(LIBUSB_ERROR_NO_DEVICE);
    if (result < 0 || !config) {
        qCDebug(lcUsb) << Q_FUNC_INFO
                 << QStringLiteral("Could'nt read config descriptor: error %1  |  returning")
                        .arg(result);
        return;
    }
    // Only interface 0 is claimed in `connectDevice`, so a configuration with more interfaces is
    // refused.
    if (config->bNumInterfaces > 1) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "Too many Interfaces! Interface = " << config->bNumInterfaces
                 << " |  returning";
        libusb_free_config_descriptor(config);
        return;
    }
    // The count is copied out before the descriptor is freed. With no interface or no alternate
    // setting it stays 0, which the next step refuses.
    int endpoints = 0;
    if (config->bNumInterfaces == 1 && config->interface[0].num_altsetting > 0)
        endpoints = config->interface[0].altsetting[0].bNumEndpoints;
    libusb_free_config_descriptor(config);
    setupEndpointsForCount(endpoints);
}

// Builds the endpoint table and starts every transfer. Two endpoints carry messages and the others
// are fast streams: a count of 6 gives 4 streams and tables of 6 entries, with stream 0 at index
// 2.
void LibUsbCommunicator::setupEndpointsForCount(int endpointCount)
{
    // A box with fewer than the two message endpoints gets no fast streams.
    const int streams = qMax(0, endpointCount - 2);
    if (endpointCount < 2) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "interface 0 has" << endpointCount
                 << "endpoints: no message endpoints are set up";
        return;
    }
    {
        // The frame buffers are laid out before any transfer is submitted, because the transfers
        // get raw pointers into them. Resizing `mPingPong` while reads are pending would leave
        // libusb writing to freed memory.
        std::lock_guard<std::mutex> lock(mTransferMutex);
        mPingPong.assign(size_t(streams), PingPongUsbFrame());
        mStallFlags = QVector<bool>(streams + 2, false);
        mAwaitingCancel = QVector<bool>(streams + 2, false);
        mEndPoints.clear();
        mEndPoints.reserve(streams + 2);
    }

    // A command queued before the set-up goes out now and leaves the ring; with nothing
    // queued the box gets slot 0 as it stands (zeros).
    quint8 *firstPayload = nullptr;
    {
        std::lock_guard<std::mutex> lock(mSendMutex);
        if (!takeNextSlotLocked(firstPayload))
            firstPayload = mUsbBuffer + 1;
        // Set before the write is submitted, so that a command sent from another thread meanwhile
        // stays in the ring instead of reusing a transfer in flight.
        mBusy = true;
    }
    // Outgoing first, then incoming, then the streams in order: each call appends to `mEndPoints`,
    // and the completion handlers rely on index 0 being the writer, 1 the message reader and 2
    // onwards the streams.
    registerUsbEndPoint(BULK_EP_OUT, USB_BUFFER_SIZE, firstPayload, false);
    registerUsbEndPoint(BULK_EP_IN, USB_BUFFER_SIZE, mReceiveBlock, true);
    for (int i = 0; i < streams; ++i) {
        quint8 *buffer = mPingPong[size_t(i)].getCurrentBuffer().data;
        registerUsbEndPoint(quint16(FAST_STREAM_EP_FIRST + i), FAST_STREAM_TRANSFER_SIZE, buffer,
                            true);
    }
}

// Allocates, records and submits the first transfer of one endpoint. Returns 0 or a negative
// libusb error.
int LibUsbCommunicator::registerUsbEndPoint(quint16 address, quint16 length, quint8 *buffer,
                                            bool isInput)
{
    EndPoint entry;
    entry.address = address;
    entry.isInput = isInput;
    entry.length = length;
    libusb_transfer *transfer = mOps->allocate();
    if (!transfer) {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        // The entry is kept even without a transfer, so that the endpoints registered after it
        // still get the index that matches their number.
        mEndPoints.append(entry);
        qCDebug(lcUsb) << Q_FUNC_INFO << "Problem in registerUsbEndPoint";
        return LIBUSB_ERROR_NO_MEM;
    }
    // The last argument, a timeout of 0, means no limit: a read stays pending until data arrives
    // or it is cancelled.
    libusb_fill_bulk_transfer(transfer, mHandle, quint8(address), buffer, length,
                              isInput ? asyncBulkReadTransferCallback
                                      : asyncBulkWriteTransferCallback,
                              this, 0);
    entry.transfer = transfer;
    // Marked pending before the submit, since the completion can run on the event thread before
    // the submit returns. Setting it afterwards could overwrite the handler's `false`.
    entry.pending = true;
    int index;
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        index = mEndPoints.size();
        mEndPoints.append(entry);
    }
    const int result = alloc_transfertsubmit(transfer);
    if (result < 0) {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        mEndPoints[index].pending = false;
        qCDebug(lcUsb) << Q_FUNC_INFO << "Problem in registerUsbEndPoint" << result;
        // A failed first write brings no completion that would clear the busy flag, so it is
        // cleared here; otherwise later commands would wait in the ring for good.
        if (!isInput) {
            std::lock_guard<std::mutex> sendLock(mSendMutex);
            mBusy = false;
        }
    }
    return result < 0 ? result : 0;
}

// Submits a transfer that is already filled in; it allocates nothing. The callers set and clear
// the `pending` flag themselves.
int LibUsbCommunicator::alloc_transfertsubmit(libusb_transfer *transfer)
{
    if (!transfer)
        return LIBUSB_ERROR_INVALID_PARAM;
    // `status` still holds the previous outcome, so a transfer that last ended in an error is not
    // put back into circulation.
    if (transfer->status == LIBUSB_TRANSFER_ERROR)
        return LIBUSB_ERROR_IO;
    const int result = mOps->submit(transfer);
    if (result < 0)
        mOps->cancel(transfer);
    return result;
}

// Swaps the endpoint's transfer for a new one that reads into or writes from `buffer`, and frees
// the old one. The caller must own the old transfer, as a completion handler does, and must not
// use its pointer afterwards. Nothing is submitted here.
void LibUsbCommunicator::reallocEndPointTransfer(quint8 endpointNumber, quint8 *buffer)
{
    libusb_transfer *old = nullptr;
    libusb_transfer *fresh = mOps->allocate();
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        if (endpointNumber >= mEndPoints.size()) {
            if (fresh)
                mOps->release(fresh);
            return;
        }
        EndPoint &entry = mEndPoints[endpointNumber];
        old = entry.transfer;
        if (fresh)
            libusb_fill_bulk_transfer(fresh, mHandle, quint8(entry.address), buffer,
                                      int(entry.length),
                                      entry.isInput ? asyncBulkReadTransferCallback
                                                    : asyncBulkWriteTransferCallback,
                                      this, 0);
        // If the allocation failed this is null, and the endpoint stays idle: the caller finds no
        // transfer to submit.
        entry.transfer = fresh;
        entry.pending = false;
    }
    if (old)
        mOps->release(old);
}

// Removes the endpoint only if it is the last one in the table, because taking out an earlier one
// would shift the indices of all that follow. Returns false if the address is not the last or its
// transfer is still pending.
bool LibUsbCommunicator::unregisterUsbEndPoint(quint8 address)
{
    qCDebug(lcUsb) << Q_FUNC_INFO
             << "warning : method/class are probably not up to date. Using this method "
                "invalidate endpoint Index usage.";
    libusb_transfer *toFree = nullptr;
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        if (mEndPoints.isEmpty() || mEndPoints.last().address != address)
            return false;
        if (mEndPoints.last().pending)
            return false; // libusb still owns it
        toFree = mEndPoints.last().transfer;
        mEndPoints.removeLast();
    }
    if (toFree)
        mOps->release(toFree);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sending

void LibUsbCommunicator::transmit(QVector<quint8> buf)
{
    // Reached from the pacing thread for held commands. If a write is in flight the message simply
    // stays in the ring, and the completion handler fetches it.
    if (!queueMessage(buf))
        return;
    bool busy;
    {
        std::lock_guard<std::mutex> lock(mSendMutex);
        // Copied out so that the lock is free again before `TransmistTask`, which takes the same
        // non-recursive mutex. The value may be stale by then, so it is tested once more there.
        busy = mBusy;
    }
    if (!busy)
        TransmistTask();
}

// Sends the next ring slot if no write is in flight. Both a sending thread and the event thread
// call it, so the decision is made under `mSendMutex`.
void LibUsbCommunicator::TransmistTask()
{
    if (!mIsConnected)
        return;
    // Emitted before a lock is taken, so a directly connected receiver may queue another command
    // without deadlock. It is emitted at each attempt, also when the ring turns out to be empty.
    emit transmitTaskCompleted();
    libusb_transfer *transfer = nullptr;
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        if (!mEndPoints.isEmpty())
            transfer = mEndPoints[0].transfer;
    }
    std::lock_guard<std::mutex> lock(mSendMutex);
    if (mBusy)
        return;
    // Tested under the send mutex, the one `finishAllTransfer` holds while clearing `mRunning`: a
    // write is either marked pending before the close looks for it or not submitted at all.
    if (!transfer || !mRunning)
        return; // connected without endpoints, or closing: the ring keeps its messages
    quint8 *payload = nullptr;
    if (!takeNextSlotLocked(payload)) {
        mBusy = false;
        return;
    }
    // The transfer is filled anew for each command because `payload` points straight at the slot
    // of the ring; the bytes are not copied.
    libusb_fill_bulk_transfer(transfer, mHandle, BULK_EP_OUT, payload, USB_BUFFER_SIZE,
                              asyncBulkWriteTransferCallback, this, 0);
    // Both flags are set before the submit for the same reason as at registration: the completion
    // may already be running when the submit returns.
    mBusy = true;
    {
        std::lock_guard<std::mutex> transferLock(mTransferMutex);
        mEndPoints[0].pending = true;
    }
    const int result = mOps->submit(transfer);
    // No completion follows a failed submit, so the flags are undone here and the next command can
    // try again. The failed one has already left the ring.
    if (result < 0) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "submitting a command failed:" << libusb_error_name(result);
        mBusy = false;
        std::lock_guard<std::mutex> transferLock(mTransferMutex);
        mEndPoints[0].pending = false;
    }
}

bool LibUsbCommunicator::sendToUsb(UsbCommunicator::EndPoint endPoint)
{
    if (!endPoint.transfer)
        return false;
    return alloc_transfertsubmit(endPoint.transfer) >= 0;
}

void LibUsbCommunicator::onWriteTransferComplete(libusb_transfer *transfer)
{
    // Runs on the event thread. Calls on this object are made without virtual dispatch, so
    // that a completion racing the destructor never reads the object's vtable pointer.
    HandlerScope scope(mHandlersRunning);
    {
        // The transfer belongs to this side again from here on, so the flag is cleared before
        // anything else decides about it.
        std::lock_guard<std::mutex> lock(mTransferMutex);
        if (!mEndPoints.isEmpty())
            mEndPoints[0].pending = false;
    }
    // During a close nothing more is sent. The transfer is retired, which also tells the waiting
    // `finishAllTransfer` that this endpoint is done.
    if (!mRunning) {
        retireTransfer(0, transfer);
        {
            std::lock_guard<std::mutex> lock(mSendMutex);
            mBusy = false;
        }
        return;
    }
    switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_TIMED_OUT:
        {
            // Must be cleared before `TransmistTask` below, which returns at once while the flag
            // is set; the chain of queued commands would stop there.
            std::lock_guard<std::mutex> lock(mSendMutex);
            mBusy = false;
        }
        LibUsbCommunicator::TransmistTask();
        UsbCommunicator::TransmitQuery();
        break;
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_STALL:
    case LIBUSB_TRANSFER_NO_DEVICE:
        {
            std::lock_guard<std::mutex> lock(mSendMutex);
            mBusy = false;
        }
        // Queued to the object's own thread, because `closeDevice` waits for running handlers to
        // finish. Called from here it would wait for itself until the time limit.
        QMetaObject::invokeMethod(this, "closeDevice", Qt::QueuedConnection);
        break;
    default: // cancelled, overflow
        {
            // A cancelled write frees the line but does not start the next command; that happens
            // with the next `transmit` or while the ring is drained.
            std::lock_guard<std::mutex> lock(mSendMutex);
            mBusy = false;
        }
        break;
    }
}

bool LibUsbCommunicator::isTransmitBusy() const
{
    std::lock_guard<std::mutex> lock(mSendMutex);
    return mBusy;
}

// ---------------------------------------------------------------------------------------------
// Receiving

void LibUsbCommunicator::onReadTransferComplete(libusb_transfer *transfer)
{
    HandlerScope scope(mHandlersRunning);
    // For address 0x83 `e` is 3, the index in the endpoint table, and `s` is 1, the index of the
    // stream. The message reader has `e` 1 and `s` -1.
    const int e = endpointNumberOf(transfer->endpoint);
    const int s = e - 2;
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        if (e < mEndPoints.size())
            mEndPoints[e].pending = false;
    }
    const bool isStream = s >= 0 && size_t(s) < mPingPong.size();
    const int received = qMax(0, transfer->actual_length);

    if (!mRunning) {
        // Closing: whatever the outcome, nothing is resubmitted.
        if (transfer->status == LIBUSB_TRANSFER_CANCELLED)
            qCDebug(lcUsb) << Q_FUNC_INFO << "libusb_free_transfer called on LIBUSB_TRANSER_CANCELLED";
        // Frees the transfer and takes back the permit the shutdown is waiting on. Data that
        // arrived with this completion is not passed on.
        retireTransfer(e, transfer);
        return;
    }

    switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_TIMED_OUT:
        // An empty completion carries nothing to decode and goes straight to the resubmission.
        if (received > 0) {
            if (e == 1) {
                LibUsbCommunicator::handleIncommingMessage(
                    transfer->buffer, quint16(qMin(received, 0xFFFF)), quint8(BULK_EP_IN));
            } else if (isStream) {
                // The filled buffer is copied out as a frame, then the other buffer of the pair
                // becomes the target of the next read. The packet count must be set first, since
                // the flush takes its size from it; bytes beyond the last whole packet are not
                // counted.
                PingPongUsbFrame &pingPong = mPingPong[size_t(s)];
                pingPong.getCurrentBuffer().packetCount =
                    quint8(qMin(received / USB_BUFFER_SIZE, UsbCommFrame::PACKETS_PER_FRAME));
                flushRemainingFastStream(quint8(s));
                pingPong.switchBuff();
                transfer->buffer = pingPong.getCurrentBuffer().data;
            }
        }
        // Comes after the decoding, because the message reader uses the same buffer again and the
        // next read could overwrite bytes still being parsed.
        resubmit(e, transfer);
        break;
    // A cancellation while running does not stop the endpoint. What had arrived by then is sent on
    // as a shorter frame, despite the wording of the log line, and reading starts again.
    case LIBUSB_TRANSFER_CANCELLED:
        qCDebug(lcUsb) << Q_FUNC_INFO << "Cancelled endpoint " << s << "." << received
                 << "bytes discarded.";
        if (isStream) {
            PingPongUsbFrame &pingPong = mPingPong[size_t(s)];
            pingPong.getCurrentBuffer().packetCount =
                quint8(qMin(received / USB_BUFFER_SIZE, UsbCommFrame::PACKETS_PER_FRAME));
            flushRemainingFastStream(quint8(s));
            pingPong.switchBuff();
            // Frees `transfer`, so from here on the new one has to be fetched from the table.
            reallocEndPointTransfer(quint8(e), pingPong.getCurrentBuffer().data);
            libusb_transfer *fresh = nullptr;
            {
                std::lock_guard<std::mutex> lock(mTransferMutex);
                fresh = mEndPoints[e].transfer;
            }
            if (fresh)
                resubmit(e, fresh);
        } else {
            resubmit(e, transfer);
        }
        break;
    case LIBUSB_TRANSFER_OVERFLOW:
        qCDebug(lcUsb) << Q_FUNC_INFO << "LIBUSB_TRANSFER_OVERFLOW";
        break;
    default: // error, stall, no device
        qCDebug(lcUsb) << Q_FUNC_INFO << "LIBUSB_TRANSFER_STALL";
        qCDebug(lcUsb) << Q_FUNC_INFO << "Cancelled endpoint " << s;
        {
            std::lock_guard<std::mutex> lock(mTransferMutex);
            if (e < mStallFlags.size())
                mStallFlags[e] = true;
        }
        // A `QTimer` may be started only from its own thread, and this handler runs on the event
        // thread. The failed read is not submitted again, and the timer then closes the device.
        QMetaObject::invokeMethod(&mCloseDelayTimer, "start", Qt::QueuedConnection);
        qCDebug(lcUsb) << Q_FUNC_INFO << "Invoked close device";
        break;
    }
}

// Gives a transfer back to libusb for the next read. If a close began while the handler was
// decoding, the transfer is retired instead, so that the shutdown does not wait for a read nobody
// will cancel.
void LibUsbCommunicator::resubmit(int endpointNumber, libusb_transfer *transfer)
{
    if (!mRunning) {
        retireTransfer(endpointNumber, transfer);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        // Set before the submit and undone on failure, so that a cancel or a shutdown sees the
        // transfer as libusb's during the call as well.
        if (endpointNumber < mEndPoints.size())
            mEndPoints[endpointNumber].pending = true;
    }
    if (alloc_transfertsubmit(transfer) < 0) {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        if (endpointNumber < mEndPoints.size())
            mEndPoints[endpointNumber].pending = false;
    }
}

// Takes a finished transfer out of the table while closing. It does two separate things: it frees
// the transfer if the table still holds it, and it settles the shutdown's wait if this endpoint
// was being waited for.
void LibUsbCommunicator::retireTransfer(int endpointNumber, libusb_transfer *transfer)
{
    bool ownsTransfer = false;
    bool awaited = false;
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        // The pointer comparison prevents a double free: if the entry has been emptied or holds
        // another transfer, this one is not released here.
        if (endpointNumber >= 0 && endpointNumber < mEndPoints.size()
            && mEndPoints[endpointNumber].transfer == transfer) {
            mEndPoints[endpointNumber].transfer = nullptr;
            mEndPoints[endpointNumber].pending = false;
            ownsTransfer = true;
        }
        if (endpointNumber >= 0 && endpointNumber < mAwaitingCancel.size()
            && mAwaitingCancel[endpointNumber]) {
            // Cleared under the mutex so that each awaited cancellation takes back exactly one
            // permit.
            mAwaitingCancel[endpointNumber] = false;
            awaited = true;
        }
    }
    // Freed before the permit is taken, so once the shutdown sees no permits left, the awaited
    // transfers are gone too.
    if (ownsTransfer)
        mOps->release(transfer);
    if (awaited)
        mCancelSemaphore.tryAcquire(1);
}

// Splits a received block into packets and sorts them by their first byte: scope and fluo data are
// collected, a stop or flush empties the fluo buffer, and the rest goes to the running query or
// out as a message. The buffer belongs to the transfer and is read before that is submitted again.
void LibUsbCommunicator::handleIncommingMessage(quint8 *buffer, quint16 length, quint8 endpoint)
{
    if (!(endpoint & 0x80)) {
        LibUsbCommunicator::TransmistTask();
        qCDebug(lcUsb) << Q_FUNC_INFO << "handleIncommingMessage called from outgoing endpoint";
    }
    // A zero in the first byte drops the whole block, not just its first packet.
    if (!buffer || length == 0 || buffer[0] == 0)
        return;
    // With 64-byte packets, 200 bytes give 3 whole packets and a tail of 8 bytes starting at
    // offset 192.
    const int packets = length / USB_BUFFER_SIZE;
    const int tail = length % USB_BUFFER_SIZE;
    // Only whole 64-byte packets are read. A scope packet cut short is told: the scope's
    // samples are placed by their count, so a silent loss would move every later one.
    const auto dropCutScopePacket = [&] {
        if (tail > 0 && buffer[packets * USB_BUFFER_SIZE] == GET_MODULATION_DATA)
            appendScopePacket(buffer + packets * USB_BUFFER_SIZE, tail);
    };
    for (int p = 0; p < packets; ++p) {
        const quint8 *packet = buffer + p * USB_BUFFER_SIZE;
        switch (packet[0]) {
        case GET_MODULATION_DATA:
            appendScopePacket(packet);
            break;
        case STREAM_FLUO_DATA:
            appendFluoPacket(packet);
            break;
        case STOP_SENDING_FLUO:
        case FLUSH_DATA:
            // The collected fluo data is flushed before the message is emitted, so that what came
            // before the stop is handled before the stop itself. The channel is the low half of
            // byte 1: 0x13 gives 3.
            flushFluoBuffer(mFluoBuffer, quint8(packet[1] & 0x0F));
            emit newMessageReceived(getMsgQVector(packet, 0));
            break;
        default: {
            QVector<quint8> msg = getMsgQVector(packet, 0);
            // Only the copy is changed. Receivers and the query see the low four bits of byte 1,
            // so 0x25 arrives as 5.
            msg[1] = quint8(msg[1] & 0x0F);
            // A reply the query accepts is not emitted as an ordinary message.
            if (UsbCommunicator::ReceiveQuery(msg))
                return;
            emit newMessageReceived(msg);
            break;
        }
        }
    }
    dropCutScopePacket();
}

// Sends the current buffer of a stream out as a frame. It does not switch buffers; the caller does
// that afterwards.
void LibUsbCommunicator::flushRemainingFastStream(quint8 stream)
{
    if (size_t(stream) >= mPingPong.size())
        return;
    const UsbCommFrame &filling = mPingPong[stream].getCurrentBuffer();
    // Less than one whole packet arrived, so there is no frame to send.
    if (filling.packetCount == 0)
        return;
    UsbCommFrame frame;
    // Copied because the buffer is filled again two reads later, while receivers on other threads
    // may still hold the frame.
    std::memcpy(frame.data, filling.data, sizeof(frame.data));
    frame.packetCount = filling.packetCount;
    frame.fillPacketsFromData();
    frame.arrivalUs = frameArrivalNowUs();
    // The stream id is byte 1 of the data itself, not the endpoint the frame came in on.
    emit newStreamDataReceived(frame, frame.data[1]);
}

void LibUsbCommunicator::handleIncommingFastStream(quint8 stream)
{
    flushRemainingFastStream(stream);
}

int LibUsbCommunicator::fastStreamCount() const
{
    std::lock_guard<std::mutex> lock(mTransferMutex);
    return int(mPingPong.size());
}

int LibUsbCommunicator::registeredEndpointCount() const
{
    std::lock_guard<std::mutex> lock(mTransferMutex);
    return mEndPoints.size();
}

// ---------------------------------------------------------------------------------------------
// Cancelling and closing

void LibUsbCommunicator::cancelMassDataTransfers()
{
    // The transfers are collected under the lock and cancelled after it is let go, since their
    // completion handlers take the same mutex.
    QVector<libusb_transfer *> toCancel;
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        // Starts at 2 to leave the two message endpoints alone, so commands and replies go on.
        // Each cancelled stream delivers its partial frame and resumes.
        for (int e = 2; e < mEndPoints.size(); ++e)
            if (mEndPoints[e].transfer && mEndPoints[e].pending)
                toCancel.append(mEndPoints[e].transfer);
    }
    for (libusb_transfer *t : toCancel)
        mOps->cancel(t);
}

void LibUsbCommunicator::cancelMassDataTransfers(int endPt1, int endPt2)
{
    QVector<libusb_transfer *> toCancel;
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        // The arguments are stream numbers counted from 0: stream 1 is entry 3. A negative number
        // or one past the table is skipped, so a caller can cancel a single stream.
        for (int stream : {endPt1, endPt2}) {
            const int e = stream + 2;
            if (stream >= 0 && e < mEndPoints.size() && mEndPoints[e].transfer
                && mEndPoints[e].pending)
                toCancel.append(mEndPoints[e].transfer);
        }
    }
    for (libusb_transfer *t : toCancel)
        mOps->cancel(t);
}

void LibUsbCommunicator::confirmEndpointCancellation()
{
    mCancelSemaphore.acquire(1);
}

// Polls every 200 µs until the ring is empty and no write is in flight, for at most
// `DRAIN_WAIT_MS`. It depends on the event loop completing the writes; without it the wait runs to
// its limit.
void LibUsbCommunicator::waitForQueuedCommands()
{
    if (!mIsConnected)
        return;
    {
        // Without a transfer for writing nothing can leave the ring, so waiting would be
        // pointless.
        std::lock_guard<std::mutex> lock(mTransferMutex);
        if (mEndPoints.isEmpty() || !mEndPoints[0].transfer)
            return;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < DRAIN_WAIT_MS) {
        bool idle;
        {
            std::lock_guard<std::mutex> lock(mSendMutex);
            idle = !mBusy && ringEmptyLocked();
        }
        if (idle)
            return;
        {
            // A command stuck in the ring behind no transfer in flight is pushed out.
            std::lock_guard<std::mutex> lock(mSendMutex);
            idle = mBusy;
        }
        if (!idle)
            TransmistTask();
        QThread::usleep(200);
    }
    qCDebug(lcUsb) << Q_FUNC_INFO << "queued commands still waiting after" << DRAIN_WAIT_MS << "ms";
}

// Stops all transfers for good: it drains the commands, cancels what is pending, waits for the
// completions and frees the rest. It must not run on the event thread, which has to deliver those
// completions.
void LibUsbCommunicator::finishAllTransfer()
{
    // A second call, as when the destructor follows `closeDevice`, finds the flag cleared and does
    // nothing.
    if (!mRunning)
        return;
    // Commands queued before the close (the box's shutdown command) go out first.
    waitForQueuedCommands();
    {
        // Under the send mutex: a sending step either has its transfer submitted (pending)
        // before this point or sees the flag and submits nothing.
        std::lock_guard<std::mutex> lock(mSendMutex);
        mRunning = false;
    }

    QVector<libusb_transfer *> toCancel;
    {
        std::lock_guard<std::mutex> lock(mTransferMutex);
        if (mEndPoints.size() < 2) {
            // Nothing streams; free what was allocated.
            for (EndPoint &entry : mEndPoints) {
                if (entry.transfer && !entry.pending) {
                    mOps->release(entry.transfer);
                    entry.transfer = nullptr;
                }
            }
            return;
        }
        for (int e = 0; e < mEndPoints.size(); ++e) {
            EndPoint &entry = mEndPoints[e];
            if (!entry.transfer)
                continue;
            if ((!entry.pending && entry.transfer->status == LIBUSB_TRANSFER_CANCELLED)
                || (e < mStallFlags.size() && mStallFlags[e])) {
                qCDebug(lcUsb) << Q_FUNC_INFO << "Transfer already cancelled at endpoint "
                         << entry.address;
            }
            // The flag and the permit are set under the mutex before the cancel is issued, so a
            // completion that arrives at once already finds itself awaited. The semaphore counts
            // outstanding cancellations: 6 pending endpoints raise it to 6, and each completion
            // takes one back.
            if (entry.pending) {
                mAwaitingCancel[e] = true;
                mCancelSemaphore.release(1);
                toCancel.append(entry.transfer);
            }
        }
    }
    for (libusb_transfer *t : toCancel) {
        if (mOps->cancel(t) < 0) {
            // Already completing: its completion hands the permit back all the same.
        }
    }

    mShutdownClock.restart();
    // Waits for the count to fall to 0. The limit keeps a device that no longer responds from
    // blocking the close forever.
    while (mCancelSemaphore.available() > 0 && mShutdownClock.elapsed() < SHUTDOWN_WAIT_MS)
        QThread::usleep(200);

    // Free what no longer belongs to libusb; transfers that never completed stay with it.
    std::lock_guard<std::mutex> lock(mTransferMutex);
    for (int e = 0; e < mEndPoints.size(); ++e) {
        EndPoint &entry = mEndPoints[e];
        if (!entry.transfer)
            continue;
        if (entry.pending) {
            qCDebug(lcUsb) << Q_FUNC_INFO << "transfer at endpoint" << entry.address
                     << "did not complete its cancellation; it is left to libusb";
            // Detaches the transfer from this object, so that the callbacks ignore a completion
            // arriving after its destruction. Freeing a transfer libusb still holds is not
            // allowed.
            entry.transfer->user_data = nullptr;
            continue;
        }
        mOps->release(entry.transfer);
        entry.transfer = nullptr;
    }
    // After a timeout some flags and permits are left over. They are cleared so that they do not
    // count in a later wait.
    mAwaitingCancel.fill(false);
    while (mCancelSemaphore.tryAcquire(1)) {
    }
}

// The last permit can be taken back while its handler is still running, so the handlers are waited
// for separately, again with a limit.
void LibUsbCommunicator::waitForCompletionHandlers()
{
    QElapsedTimer clock;
    clock.start();
    while (mHandlersRunning.load() > 0 && clock.elapsed() < SHUTDOWN_WAIT_MS)
        QThread::usleep(100);
}

// Releases the interface before closing the handle, then drops the reference taken in
// `connectDevice`. The pointers are set to null, so calling it again does nothing.
void LibUsbCommunicator::closeHandle()
{
    if (mHandle) {
        libusb_release_interface(mHandle, 0);
        libusb_close(mHandle);
        mHandle = nullptr;
    }
    if (mDevice) {
        libusb_unref_device(mDevice);
        mDevice = nullptr;
    }
}

// Runs on the object's own thread, by the timer or a queued call when a transfer fails. The
// connection signal is emitted only if the box was connected, but `shutdownFinished` follows every
// call.
void LibUsbCommunicator::closeDevice()
{
    // Commands held for their pauses go before the close (the box's shutdown command).
    releaseHeldMessagesNow();
    mCloseDelayTimer.stop();
    mQueryTimer.stop();
    finishAllTransfer();
    waitForCompletionHandlers();
    closeHandle();
    if (mIsConnected) {
        mIsConnected = false;
        mPollTimer->stop();
        emit deviceConnectionChangedSignal();
    }
    emit shutdownFinished();
}

// ---------------------------------------------------------------------------------------------
// Synchronous I/O and strings

bool LibUsbCommunicator::sendToUsb(uchar *buf, uint length)
{
    if (!mHandle) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "no device is open; nothing was sent";
        return false;
    }
    // Byte 0 of the buffer is not sent, so the length must be at least 2: a length of 9 sends the
    // 8 bytes from `buf + 1`.
    if (!buf || length < 2 || length > uint(MAX_STR)) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "refused a message of" << length << "bytes";
        return false;
    }
    int transferred = 0;
    // Goes straight to the endpoint, past the ring and `mBusy`, and blocks the caller for at most
    // 1 ms.
    const int result = libusb_bulk_transfer(mHandle, BULK_EP_OUT, buf + 1, int(length - 1),
                                            &transferred, 1);
    // The device is gone or no longer reachable, so it is closed from within this call, including
    // the wait for its transfers.
    if (result == LIBUSB_ERROR_NO_DEVICE || result == LIBUSB_ERROR_IO) {
        closeDevice();
        return false;
    }
    // Counts as a failure even if some of the bytes went out; the number is only logged.
    if (result == LIBUSB_ERROR_TIMEOUT) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "timed out after" << transferred << "bytes";
        return false;
    }
    return result >= 0;
}

// A blocking read. Returns the bytes received, 0 if nothing came or no device is open, and -1 if
// the device is lost. The default endpoint argument 0xFFFF selects the message input.
short LibUsbCommunicator::readFromUsb(uchar *readBuffer, int length, int interval,
                                      ushort inEpAddr)
{
    if (!mHandle)
        return 0;
    if (!readBuffer || length <= 0)
        return 0;
    const unsigned char endpoint = inEpAddr == 0xFFFF ? BULK_EP_IN : quint8(inEpAddr);
    int transferred = 0;
    // `interval` is the timeout in milliseconds. For libusb 0 means no limit, so zero or a
    // negative value waits until data arrives.
    const int result = libusb_bulk_transfer(mHandle, endpoint, readBuffer, length, &transferred,
                                            uint(qMax(0, interval)));
    if (result == LIBUSB_ERROR_NO_DEVICE || result == LIBUSB_ERROR_IO)
        return -1;
    // Capped at the largest value a `short` can hold. After a timeout this is whatever had arrived
    // by then.
    return short(qMin(transferred, 32767));
}

// Tells two cases apart: the text "empty" when no device is open, and an empty string when the
// read fails. It asks for string index 3 directly rather than the index in the device descriptor.
QString LibUsbCommunicator::GetDeviceSerialNumberString()
{
    if (!mHandle)
        return QStringLiteral("empty");
    unsigned char text[STRING_DESCRIPTOR_LENGTH + 1] = {};
    const int n = libusb_get_string_descriptor_ascii(mHandle, 3, text, STRING_DESCRIPTOR_LENGTH);
    if (n < 0)
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char *>(text), n);
}

// Works like the serial number, but with string index 2.
QString LibUsbCommunicator::GetDeviceID()
{
    if (!mHandle)
        return QStringLiteral("empty");
    unsigned char text[STRING_DESCRIPTOR_LENGTH + 1] = {};
    const int n = libusb_get_string_descriptor_ascii(mHandle, 2, text, STRING_DESCRIPTOR_LENGTH);
    if (n < 0)
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char *>(text), n);
}

// Creates or destroys a libusb context by hand. Before destroying it, the device must be closed
// and the event loop on that context stopped, as libusb requires.
void LibUsbCommunicator::initializeLibManually(bool init)
{
    if (init) {
        libusb_context *context = nullptr;
        if (libusb_init(&context) < 0) {
            qCDebug(lcUsb) << Q_FUNC_INFO << "LibUsb failed to initialise";
            return;
        }
        // An existing shared context is kept; this object then uses the new one while others go on
        // with the shared one.
        if (!LibUsbContext::shared())
            LibUsbContext::setShared(context);
        mContext = context;
    } else if (mContext) {
        // The shared pointer is cleared before the context is destroyed, so that nobody can pick
        // up a dead one.
        if (LibUsbContext::shared() == mContext)
            LibUsbContext::setShared(nullptr);
        libusb_exit(mContext);
        mContext = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Event loop

LibUsbEvenThread::LibUsbEvenThread(QObject *parent, libusb_context *context)
    : QObject(parent)
    , mContext(context ? context : LibUsbContext::shared())
{
}

void LibUsbEvenThread::eventThread()
{
    run();
}

// Handles libusb events on the calling thread until disabled; the completion callbacks above run
// inside this loop. A slow handler therefore delays every other endpoint served by the same
// context.
void LibUsbEvenThread::run()
{
    // 10 ms, given in microseconds: with no USB traffic the loop still looks at `mEnabled` about a
    // hundred times a second.
    timeval timeout{0, 10000};
    while (mEnabled) {
        const int result = libusb_handle_events_timeout_completed(mContext, &timeout, nullptr);
        if (result < 0) {
            qCDebug(lcUsb) << Q_FUNC_INFO << "libusb event handling failed:" << libusb_error_name(result);
            // Ends the loop for good. Completions then no longer arrive from here, and a close
            // runs into its time limits.
            break;
        }
    }
}

void LibUsbEvenThread::setEnableEventThread(bool value)
{
    // Only asks the loop to end; it may take until the current wait and its callbacks are over.
    // Whoever destroys the context has to wait for `run` to return.
    mEnabled = value;
}

bool LibUsbEvenThread::getEnableEventThread()
{
    return mEnabled;
}
