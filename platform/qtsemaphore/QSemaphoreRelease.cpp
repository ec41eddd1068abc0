// QSemaphore::release for every executable of the tree, in place of the one in Debian's Qt 5.15.
//
// Qt's own release adds the tokens and only then, in a second atomic operation, clears the
// "wake every multi-token waiter" bit (bit 63 of the semaphore's word). Between the two, a
// waiter that sees its tokens can return and end the semaphore's life, so the second operation
// clears bit 63 of whatever took the memory. Qt's image conversions and raster fills split
// large images over the global thread pool and wait on a QSemaphore on the caller's stack: on a
// loaded machine, a worker descheduled between the two operations later clears a bit in the GUI
// thread's stack. That showed as "stack smashing detected" (one bit of a canary gone) in a
// camera view showing frames, and could as well change a local's value silently.
//
// This release makes both changes in one compare-and-swap, so the semaphore's memory is not
// written once the tokens are visible; the wake that follows is the kernel's, which only reads
// the word (an atomic OR with 0) and copes with memory that is no longer a semaphore. The
// protocol is Qt's own (token count in the low word and copied into the high word, bit 63 for
// the waiters on the high word), so Qt's acquire() and tryAcquire() work with it unchanged.
//
// The executable's definition takes precedence over the library's for every call made through
// the dynamic linker, which is how Qt's GUI library reaches release(); the link exports it.
#include <QSemaphore>

#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(quintptr) == 8, "the 64-bit protocol: token count in both halves of the word");

void QSemaphore::release(int n)
{
    Q_ASSERT_X(n >= 0, "QSemaphore::release", "parameter 'n' must be non-negative");
    const quintptr tokens = quintptr(unsigned(n)) | (quintptr(unsigned(n)) << 32);
    constexpr quintptr wakeAllBit = quintptr(1) << 63;
    quintptr previous = u.loadRelaxed();
    while (!u.testAndSetRelease(previous, (previous + tokens) & (wakeAllBit - 1), previous)) {
    }
    // Bits 31 and up: a waiter on either half may be asleep.
    if ((previous >> 31) == 0)
        return;
    // Wakes n single-token waiters on the low half and every waiter on the high half.
    auto* low = reinterpret_cast<quint32*>(&u);
    syscall(SYS_futex, low, FUTEX_WAKE_OP_PRIVATE, n, INT_MAX, low + 1,
            FUTEX_OP(FUTEX_OP_OR, 0, FUTEX_OP_CMP_NE, 0));
}
