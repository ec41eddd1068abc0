#pragma once

#include <opencv2/core/utility.hpp>

#include <type_traits>

// OpenCV's parallel_for_ hands the loop body to its thread pool (TBB) through hand-overs the
// thread sanitizer cannot see, as the pool is not built with it, so every read a worker makes of
// what the caller prepared is reported as a race. visibleParallelFor runs the same loop and
// states those two orderings to the sanitizer, and only those: everything the caller wrote before
// the loop happens before each body starts, and everything a body wrote happens before the caller
// goes on after the loop. Races between the bodies themselves stay visible. The body object's own
// address is the key of both orderings, so a worker reads nothing before it has taken over.
// Outside thread-sanitizer builds it is parallel_for_ itself.

#if defined(__SANITIZE_THREAD__)
#define ORVEX_VISIBLE_HAND_OVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEX_VISIBLE_HAND_OVER 1
#endif
#endif

#ifdef ORVEX_VISIBLE_HAND_OVER
#include <sanitizer/tsan_interface.h>
#endif

namespace visibleParallel {

// The orderings stated to the thread sanitizer; nothing in other builds.
inline void release(void* key)
{
#ifdef ORVEX_VISIBLE_HAND_OVER
    __tsan_release(key);
#else
    (void)key;
#endif
}

inline void acquire(void* key)
{
#ifdef ORVEX_VISIBLE_HAND_OVER
    __tsan_acquire(key);
#else
    (void)key;
#endif
}

template <typename Body>
class HandedOverBody final : public cv::ParallelLoopBody
{
public:
    explicit HandedOverBody(Body& body) : mBody(body) {}

    void operator()(const cv::Range& range) const override
    {
        acquire(handedOut());
        mBody(range);
        release(handedBack());
    }

    // Two keys inside the object (never read or written as data): one for each direction, so that
    // one body's writes are not handed to another body.
    void* handedOut() const { return const_cast<char*>(mKeys); }
    void* handedBack() const { return const_cast<char*>(mKeys + 1); }

private:
    Body& mBody;
    char mKeys[2] = {0, 0};
};

} // namespace visibleParallel

template <typename Body>
void visibleParallelFor(const cv::Range& range, Body&& body, double stripes = -1.0)
{
    visibleParallel::HandedOverBody<std::remove_reference_t<Body>> handedOver(body);
    visibleParallel::release(handedOver.handedOut());
    cv::parallel_for_(range, handedOver, stripes);
    visibleParallel::acquire(handedOver.handedBack());
}
