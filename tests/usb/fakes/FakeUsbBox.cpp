/*
 * Holds submitted transfers in mSubmitted, one per endpoint, and completes them from its own
 * thread, which takes jobs from mJobs in run(). submit() queues a job for a command on endpoint
 * 0x01, cancel() puts one at the front, and completeIn() and failIn() add scripted ones for
 * whichever transfer their endpoint then has. One mutex guards all state, but run() drops it
 * around a transfer's callback so that the callback can call submit(), cancel() or release().
 * mBusy marks a job already taken from the queue, so waitIdle() waits for its callback too.
 */
#include "tests/usb/fakes/FakeUsbBox.h"

#include <chrono>
#include <cstring>

// The thread starts using the other members at once, which works because mThread is declared last
// in the class and so is constructed after all of them.
FakeUsbBox::FakeUsbBox()
    : mThread([this] { run(); })
{
}

// Jobs still queued are dropped, since run() tests mStop before taking one; a callback already
// running is finished first. The lock must be released before the join, as run() needs it to wake
// and return.
FakeUsbBox::~FakeUsbBox()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    mThread.join();
}

libusb_transfer *FakeUsbBox::allocate()
{
    libusb_transfer *transfer = libusb_alloc_transfer(0);
    std::lock_guard<std::mutex> lock(mMutex);
    mLive.insert(transfer);
    ++mAllocated;
    return transfer;
}

int FakeUsbBox::submit(libusb_transfer *transfer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A pointer that did not come from allocate(), or was already released, is refused without
    // being dereferenced.
    if (!mLive.count(transfer))
        return LIBUSB_ERROR_INVALID_PARAM;
    if (mSubmitted.count(transfer->endpoint) && mSubmitted[transfer->endpoint] == transfer)
        return LIBUSB_ERROR_BUSY;
    mSubmitted[transfer->endpoint] = transfer;
    if (transfer->endpoint == 0x01) {
        ++mSubmittedWrites;
        const QByteArray payload(reinterpret_cast<const char *>(transfer->buffer),
                                 transfer->length);
        // The first payload byte goes into the journal in decimal, so a command starting with 0x41
        // reads "write:65". The payload must therefore hold at least one byte.
        mJournal.append("write:" + QByteArray::number(quint8(payload.at(0))));
        if (!mHoldWrites) {
            Job job;
            job.kind = Job::Write;
            job.endpoint = 0x01;
            job.transfer = transfer;
            job.bytes = payload;
            // Only a write that is not held uses up the failure; one submitted while writes are
            // held leaves it set for a later write.
            if (mFailNextWrite) {
                job.status = mWriteFailure;
                mFailNextWrite = false;
            }
            mJobs.push_back(job);
            mWake.notify_all();
        } else {
            mWrites.append(payload); // recorded now; completes when cancelled
        }
    }
    return 0;
}

int FakeUsbBox::cancel(libusb_transfer *transfer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mSubmitted.find(transfer->endpoint);
    if (it == mSubmitted.end() || it->second != transfer)
        return LIBUSB_ERROR_NOT_FOUND;
    // Until run() takes the Cancel job the transfer stays in mSubmitted, so a second cancel is
    // recognised by that job and neither counted nor journalled.
    for (const Job &job : mJobs)
        if (job.kind == Job::Cancel && job.transfer == transfer)
            return LIBUSB_ERROR_NOT_FOUND; // already being cancelled
    ++mCancels;
    mJournal.append("cancel:" + QByteArray::number(transfer->endpoint));
    Job job;
    job.kind = Job::Cancel;
    job.endpoint = transfer->endpoint;
    job.transfer = transfer;
    // An endpoint without scripted bytes yields an empty array here, and the cancelled transfer
    // then reports a length of 0.
    job.bytes = mCancelBytes[transfer->endpoint];
    // A cancellation overtakes scripted data: it is what libusb would report next.
    mJobs.push_front(job);
    mWake.notify_all();
    return 0;
}

void FakeUsbBox::release(libusb_transfer *transfer)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The pointer is looked up in mLive before anything reads through it, so a repeated
        // release is only counted and never reaches libusb.
        if (!mLive.erase(transfer)) {
            ++mDoubleFrees;
            return;
        }
        ++mFreed;
        // Searched by pointer, not by endpoint, and removed so that run() can no longer find a
        // transfer whose memory is about to be freed.
        for (auto it = mSubmitted.begin(); it != mSubmitted.end(); ++it) {
            if (it->second == transfer) {
                mSubmitted.erase(it);
                break;
            }
        }
    }
    libusb_free_transfer(transfer);
}

void FakeUsbBox::completeIn(quint8 endpoint, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    Job job;
    job.kind = Job::In;
    job.endpoint = endpoint;
    job.bytes = bytes;
    mJobs.push_back(job);
    mWake.notify_all();
}

void FakeUsbBox::failIn(quint8 endpoint, libusb_transfer_status status)
{
    std::lock_guard<std::mutex> lock(mMutex);
    Job job;
    job.kind = Job::Fail;
    job.endpoint = endpoint;
    job.status = status;
    mJobs.push_back(job);
    mWake.notify_all();
}

void FakeUsbBox::setHoldWrites(bool hold)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mHoldWrites = hold;
}

void FakeUsbBox::failNextWrite(libusb_transfer_status status)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFailNextWrite = true;
    mWriteFailure = status;
}

void FakeUsbBox::setBytesOnCancel(quint8 endpoint, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCancelBytes[endpoint] = bytes;
}

// Returns false on timeout. Called from a transfer callback it would wait out the whole timeout,
// because mBusy stays true until that callback returns.
bool FakeUsbBox::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return mJobs.empty() && !mBusy; });
}

void FakeUsbBox::finish(libusb_transfer *transfer, libusb_transfer_status status,
                        const QByteArray &bytes)
{
    // Bytes beyond the transfer's length are cut off: 70 scripted bytes for a 64 byte transfer
    // give an actual_length of 64.
    const int n = qMin(bytes.size(), transfer->length);
    if (n > 0)
        std::memcpy(transfer->buffer, bytes.constData(), size_t(n));
    transfer->actual_length = n;
    transfer->status = status;
    // The callback may free or resubmit the transfer, so nothing may touch it afterwards.
    transfer->callback(transfer);
}

void FakeUsbBox::run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mStop || !mJobs.empty(); });
        if (mStop)
            return;
        Job job = mJobs.front();
        mJobs.pop_front();
        libusb_transfer *transfer = job.transfer;
        if (job.kind == Job::In || job.kind == Job::Fail) {
            // Wait for the endpoint's transfer to be (re)submitted.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // The lock is given up between looks, or nobody could submit the transfer being waited
            // for. mBusy is set meanwhile because the job has already left the queue. Later jobs,
            // cancellations included, wait behind this one.
            while (!mSubmitted.count(job.endpoint) && !mStop) {
                mBusy = true;
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                lock.lock();
                if (std::chrono::steady_clock::now() > deadline)
                    break;
            }
            if (!mSubmitted.count(job.endpoint)) {
                mBusy = false;
                mIdle.notify_all();
                continue; // nothing to complete: the endpoint was never submitted again
            }
            transfer = mSubmitted[job.endpoint];
        } else if (job.kind == Job::Cancel || job.kind == Job::Write) {
            auto it = mSubmitted.find(job.endpoint);
            // The transfer may be gone by now: a cancel that overtook a queued write has completed
            // it, or a release removed it. The job is then skipped, and such a write does not
            // appear in writes().
            if (it == mSubmitted.end() || it->second != transfer) {
                mIdle.notify_all();
                continue;
            }
        }
        // Erased before the callback runs, so that the callback can submit the same transfer again
        // without getting LIBUSB_ERROR_BUSY.
        mSubmitted.erase(job.endpoint);
        if (job.kind == Job::Write)
            mWrites.append(job.bytes);
        mBusy = true;
        lock.unlock();
        switch (job.kind) {
        case Job::Write:
            // The box read the command: nothing is written into the sender's buffer.
            transfer->actual_length =
                job.status == LIBUSB_TRANSFER_COMPLETED ? transfer->length : 0;
            transfer->status = job.status;
            transfer->callback(transfer);
            break;
        case Job::In:
            finish(transfer, LIBUSB_TRANSFER_COMPLETED, job.bytes);
            break;
        case Job::Fail:
            finish(transfer, job.status, QByteArray());
            break;
        case Job::Cancel:
            finish(transfer, LIBUSB_TRANSFER_CANCELLED, job.bytes);
            break;
        }
        lock.lock();
        mBusy = false;
        // The callback may have queued new jobs, for example by submitting a command, so the queue
        // is looked at again before waiters are told.
        if (mJobs.empty())
            mIdle.notify_all();
    }
}

QList<QByteArray> FakeUsbBox::writes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWrites;
}

// Counted at submission, so it can exceed the size of writes() while a command is still queued, or
// after one was cancelled before run() reached it.
int FakeUsbBox::submittedWrites() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSubmittedWrites;
}

int FakeUsbBox::allocatedCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mAllocated;
}

int FakeUsbBox::freedCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFreed;
}

int FakeUsbBox::liveCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return int(mLive.size());
}

// A transfer stops counting just before its callback is called, not after it.
int FakeUsbBox::pendingCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return int(mSubmitted.size());
}

bool FakeUsbBox::isPending(quint8 endpoint) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSubmitted.count(endpoint) > 0;
}

int FakeUsbBox::cancelCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCancels;
}

int FakeUsbBox::doubleFrees() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDoubleFrees;
}

QList<QByteArray> FakeUsbBox::journal() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mJournal;
}
