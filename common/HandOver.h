#pragma once

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadStorage>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

// Orderings between threads that the thread sanitizer cannot see and that this header states to
// it. Qt is not built with the sanitizer: its event queue, its semaphores and QThread::wait hand
// data from one thread to another under futexes and mutexes the sanitizer never sees, so what one
// thread prepared and another reads after such a hand-over would be reported as a race. Each
// hand-over is stated where it happens, with a key of its own: release() on the handing side
// before it hands over, acquire() on the taking side after it has taken over. Only that ordering
// is stated; everything else between the two threads stays visible. Outside thread-sanitizer
// builds every function here is empty.

#if defined(__SANITIZE_THREAD__)
#define ORVEX_HAND_OVER_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEX_HAND_OVER_ANNOTATED 1
#endif
#endif

#ifdef ORVEX_HAND_OVER_ANNOTATED
#include <sanitizer/tsan_interface.h>
#endif

namespace handOver {

// Everything this thread did before release(key) happens before what another thread does after
// its acquire(key) that follows it.
inline void release(const void* key)
{
#ifdef ORVEX_HAND_OVER_ANNOTATED
    __tsan_release(const_cast<void*>(key));
#else
    (void)key;
#endif
}

inline void acquire(const void* key)
{
#ifdef ORVEX_HAND_OVER_ANNOTATED
    __tsan_acquire(const_cast<void*>(key));
#else
    (void)key;
#endif
}

// The two sides of the blocking queued calls (Qt::BlockingQueuedConnection) an object takes
// from other threads. Qt passes the arguments as pointers into the caller's stack and the callee
// writes the result there; the caller waits on a semaphore inside Qt. The caller brackets each
// call with beforeCall() and afterCall(); the receiving object's event() override passes every
// event through deliver(), so that what the caller prepared happens before the slot runs and
// the slot's work, the result written into the caller's stack included, happens before the
// caller goes on.
class BlockingCalls
{
public:
    void beforeCall() const { release(&mKeys[0]); }
    void afterCall() const { acquire(&mKeys[1]); }

    // `deliver` is the base class's event(): the slot and the moc code that stores its result
    // run inside it.
    template <typename Deliver>
    bool deliver(QEvent* event, Deliver&& deliverEvent) const
    {
        if (event->type() != QEvent::MetaCall)
            return deliverEvent();
        acquire(&mKeys[0]);
        const bool handled = deliverEvent();
        release(&mKeys[1]);
        return handled;
    }

private:
    // Keys only (never read or written as data): one per direction, so that one call's result
    // is not handed back as the next call's arguments.
    char mKeys[2] = {0, 0};
};

// A thread another thread waits for (QThread::quit and wait): Qt's wait is a hand-over the
// sanitizer does not see, so the writes the finished thread made are reported against the
// waiting thread's reads and deletions that follow. finishedWith() is called once, after the
// thread was made, on the thread that will wait; joined() after each wait() that returned.
// Everything the thread did is handed over, the objects deleted at its end (deleteLater on
// finished) included: the release is made by a thread-local record Qt deletes after those.
namespace detail {
class ReleaseAtThreadEnd
{
public:
    explicit ReleaseAtThreadEnd(const QThread* thread) : mThread(thread) {}
    ~ReleaseAtThreadEnd() { release(mThread); }

private:
    const QThread* mThread;
};
} // namespace detail

inline void finishedWith(QThread* thread)
{
#ifdef ORVEX_HAND_OVER_ANNOTATED
    QObject::connect(
        thread, &QThread::finished, thread,
        [thread] {
            static QThreadStorage<detail::ReleaseAtThreadEnd*> atEnd;
            atEnd.setLocalData(new detail::ReleaseAtThreadEnd(thread));
        },
        Qt::DirectConnection);
#else
    (void)thread;
#endif
}

inline void joined(const QThread* thread)
{
    acquire(thread);
}

// Moves `object` to `thread`: everything done to it so far (its construction, its set-up)
// happens before whatever it does on that thread, which reaches it by queued calls Qt delivers
// after an event queue hand-over the sanitizer does not see. In thread-sanitizer builds every
// delivered event takes over what was handed to its receiver this way.
namespace detail {
inline bool acquireReceiver(void** data)
{
    acquire(data[0]);
    return false;
}
} // namespace detail

inline void moveToThread(QObject* object, QThread* thread)
{
#ifdef ORVEX_HAND_OVER_ANNOTATED
    static const bool installed = QInternal::registerCallback(QInternal::EventNotifyCallback, detail::acquireReceiver);
    (void)installed;
    release(object);
#endif
    object->moveToThread(thread);
}

// A function object posted to another thread's object (QMetaObject::invokeMethod with a queued
// or blocking queued connection). Qt moves it into its slot object on the posting thread and
// calls it there on the receiving thread after its event queue's hand-over: each move states
// the hand-over at the object's new address, and the call takes it over before the captured
// values are read. Only that ordering is stated: what the call then does, and any race inside
// it, stays visible.
template <typename Function>
class Posted
{
public:
    explicit Posted(Function function) : mFunction(std::move(function)) {}
    Posted(Posted&& other) : mFunction(std::move(other.mFunction)) { release(this); }
    Posted(const Posted& other) : mFunction(other.mFunction) { release(this); }
    Posted& operator=(const Posted&) = delete;
    Posted& operator=(Posted&&) = delete;

    decltype(auto) operator()()
    {
        acquire(this);
        return mFunction();
    }

private:
    Function mFunction;
};

template <typename Function>
Posted<std::decay_t<Function>> posted(Function&& function)
{
    return Posted<std::decay_t<Function>>(std::forward<Function>(function));
}

// Runs `function` on the thread of `target` and waits for it (a direct call when `target` lives
// on this thread): what this thread did before happens before the function, and what the
// function did happens before this thread goes on. True when the function ran; false when its
// call was dropped (the target deleted before its thread came to it).
//
// Not a blocking queued call: there Qt's receiving side still reads the caller's stack (the
// return-value slot it passes) after the function has returned, so no release inside the
// function could cover it, and the caller's next use of that stack would be reported. A queued
// call keeps its arguments in Qt's event instead, and the wait is on a standard mutex, which the
// thread sanitizer sees.
template <typename Function>
bool callBlocking(QObject* target, Function&& function)
{
    if (target->thread() == QThread::currentThread()) {
        function();
        return true;
    }
    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool ran = false;
        bool gone = false;
    };
    // Wakes the caller once the last copy of the call is gone, run or dropped.
    struct Ending
    {
        std::shared_ptr<Waiter> waiter;
        ~Ending()
        {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->gone = true;
            waiter->changed.notify_all();
        }
    };
    auto waiter = std::make_shared<Waiter>();
    std::shared_ptr<Ending> ending(new Ending{waiter});
    const bool posted = QMetaObject::invokeMethod(
        target,
        handOver::posted([&function, waiter, ending = std::move(ending)]() mutable {
            function();
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->ran = true;
            waiter->changed.notify_all();
        }),
        Qt::QueuedConnection);
    if (!posted)
        return false;
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->changed.wait(lock, [&waiter] { return waiter->ran || waiter->gone; });
    return waiter->ran;
}

} // namespace handOver
