#pragma once

#include <algorithm>

namespace gallopingSearch
{
// The first index in (from, last) at which `holds` is false, or `last` when there is none.
// `holds` must be true at `from` and, over [from, last), true up to some index and false from
// there on; `last` itself is never asked.
//
// Searched from `from + step` (where the length of the previous stretch puts the turn),
// widening step by step from there towards the turn, then halving between the last index
// where it held and the first where it did not: the indexes asked are a few neighbours of the
// guess, which keeps the search in the processor's caches when the container is far larger.
template <typename Holds>
int firstFalse(int from, int step, int last, Holds holds)
{
    int low = from;  // holds
    int high = last; // does not hold (or the end)
    const int guess = std::min(from + step, last);
    if (guess < last && holds(guess)) {
        low = guess;
        for (int widen = 1; low + widen < last; widen *= 2) {
            if (!holds(low + widen)) {
                high = low + widen;
                break;
            }
            low += widen;
        }
    } else {
        high = guess;
        for (int widen = 1; high - widen > from; widen *= 2) {
            if (holds(high - widen)) {
                low = high - widen;
                break;
            }
            high -= widen;
        }
    }
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        if (holds(middle))
            low = middle;
        else
            high = middle;
    }
    return high;
}
} // namespace gallopingSearch
