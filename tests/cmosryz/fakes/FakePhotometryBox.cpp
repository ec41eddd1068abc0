/*
 * Plays a USB device on a background thread. The run loop polls the command frames written to the
 * shared FakeUsbBox, handle turns each new one into output state, and the same loop then fires the
 * camera triggers that are due and queues reply packets. mMutex guards the output state, the
 * cameras and the reply counts shared with the test's getters; the trigger counts are atomics read
 * without it. handle and sendReply expect the mutex to be held already.
 */
#include "tests/cmosryz/fakes/FakePhotometryBox.h"

#include <chrono>

namespace {
quint64 bigEndian(const QByteArray& frame, int offset, int bytes)
{
    // The first byte is the most significant: 0x01 0x02 gives 258. The caller checks that the
    // frame is long enough.
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | quint8(frame.at(offset + i));
    return value;
}
constexpr double ticksPerMs = 100.0;
constexpr int triggerOutputs[2] = {0, 4};
} // namespace

FakePhotometryBox::FakePhotometryBox()
{
    // The counters get their values before the thread that increments them starts.
    mTriggers[0] = 0;
    mTriggers[1] = 0;
    mThread = std::thread(&FakePhotometryBox::run, this);
}

FakePhotometryBox::~FakePhotometryBox()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    // A std::thread that is still joinable when destroyed ends the program, and run uses the
    // members until it returns.
    mThread.join();
}

void FakePhotometryBox::setCameras(std::shared_ptr<DShowLib::Synthetic::Control> one,
                                   std::shared_ptr<DShowLib::Synthetic::Control> two)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCameras[0] = std::move(one);
    mCameras[1] = std::move(two);
}

bool FakePhotometryBox::isRunning() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mOutputs[0].running || mOutputs[4].running;
}

int FakePhotometryBox::repliesSent(quint8 code) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return code == 17 ? mReplies17 : code == 18 ? mReplies18 : 0;
}

double FakePhotometryBox::periodMs(int output) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return output >= 0 && output < 8 ? mOutputs[output].periodMs : 0;
}

void FakePhotometryBox::sendReply(const QByteArray& reply)
{
    mUsb->completeIn(0x81, reply);
}

void FakePhotometryBox::handle(const QByteArray& frame)
{
    if (frame.isEmpty())
        return;
    const quint8 code = quint8(frame.at(0));
    const auto now = std::chrono::steady_clock::now();
    // The last field read ends at byte 28, so the size check covers every read below.
    if (code >= 0x40 && code <= 0x47 && frame.size() >= 32) {
        Output& o = mOutputs[code - 0x40];
        const double off = double(bigEndian(frame, 9, 5));
        const double on = double(bigEndian(frame, 14, 5));
        // A period is both phases together: 1500 ticks off and 1000 on make 25 ms.
        o.periodMs = (off + on) / ticksPerMs;
        o.delayMs = double(bigEndian(frame, 24, 5)) / ticksPerMs;
    } else if (code == 0x81 && frame.size() >= 9) {
        bool any = false;
        for (int n = 0; n < 8; ++n) {
            // An output that already runs keeps its start time and trigger count, and a start that
            // changes nothing gets no reply.
            if (frame.at(1 + n) && !mOutputs[n].running) {
                mOutputs[n].running = true;
                mOutputs[n].startedAt = now;
                mOutputs[n].fired = 0;
                any = true;
            }
        }
        if (any) {
            QByteArray reply(64, 0);
            reply[0] = char(17);
            ++mReplies17;
            mNextSamples = now;
            sendReply(reply);
        }
    } else if (code == 0x59) {
        for (Output& o : mOutputs)
            o.running = false;
    } else if (code >= 0x50 && code <= 0x57) {
        mOutputs[code - 0x50].running = false;
    }
}

void FakePhotometryBox::run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mStop) {
        // New command frames.
        lock.unlock();
        const QList<QByteArray> all = mUsb->writes();
        lock.lock();
        for (int i = mFramesSeen; i < all.size(); ++i)
            handle(all.at(i));
        mFramesSeen = all.size();

        // Triggers due on the camera outputs.
        const auto now = std::chrono::steady_clock::now();
        for (int c = 0; c < 2; ++c) {
            Output& o = mOutputs[triggerOutputs[c]];
            // With a period of 0 the due time would never advance and the loop below would not
            // end.
            if (!o.running || o.periodMs <= 0)
                continue;
            for (;;) {
                // Due times count from the start, so lateness does not add up. With no delay and a
                // 25 ms period, a first pass at 60 ms fires three triggers, for 0, 25 and 50 ms.
                const auto due = o.startedAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double, std::milli>(o.delayMs + o.fired * o.periodMs));
                if (due > now)
                    break;
                ++o.fired;
                ++mTriggers[c];
                if (mCameras[c])
                    mCameras[c]->trigger();
            }
        }

        // Input samples while anything runs: ten samples of the 1 kHz counter every 10 ms.
        bool running = false;
        for (const Output& o : mOutputs)
            running = running || o.running;
        if (running && now >= mNextSamples) {
            QByteArray reply(64, 0);
            reply[0] = char(18);
            reply[2] = char(10);
            // Each sample takes six bytes, the counter's low five with the lowest first, then the
            // input level. The tenth ends at byte 63, the last of the packet.
            for (int i = 0; i < 10; ++i) {
                const quint64 counter = mSampleCounter++;
                for (int b = 0; b < 5; ++b)
                    reply[4 + 6 * i + b] = char(quint8(counter >> (8 * b)));
                reply[4 + 6 * i + 5] = char(quint8((counter / 25) & 1));
            }
            ++mReplies18;
            // Counted from now, so a late pass postpones the next packet and does not cause a
            // burst.
            mNextSamples = now + std::chrono::milliseconds(10);
            sendReply(reply);
        }
        // The wait releases the mutex, which lets the getters in between passes.
        mWake.wait_for(lock, std::chrono::microseconds(500));
    }
}
