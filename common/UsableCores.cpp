/*
 * Counts the processors in the scheduler's mask, caps the count by the machine's cores and sizes
 * Qt's global thread pool with it. The count is worked out on the first call and kept for the
 * process.
 */
#include "common/UsableCores.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <sched.h>

namespace {

int readUsableCores()
{
    // The mask may name more processors than CPU_SETSIZE on a large machine: the set grows
    // until the kernel takes it.
    for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(bytes, set);
        const int result = sched_getaffinity(0, bytes, set);
        // Saved before CPU_FREE, which may change errno.
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (result == 0)
            return count;
        if (error != EINVAL)
            break;
    }
    return 0;
}

} // namespace

int usableCores()
{
    static const int cores = [] {
        const int machine = std::max(1, QThread::idealThreadCount());
        const int mask = readUsableCores();
        // A mask of 2 on 16 cores gives 2; a failed read gives 0 and falls back to 16.
        return mask > 0 ? std::min(mask, machine) : machine;
    }();
    return cores;
}

void limitGlobalThreadPoolToUsableCores()
{
    QThreadPool::globalInstance()->setMaxThreadCount(usableCores());
}
