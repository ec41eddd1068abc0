#pragma once

#include <cstdlib>

// The test suite runs every benchmark executable once, briefly, so that one that aborts or
// fails fails the suite (cmake/Orvex.cmake, ORVEX_BENCH_SMOKE set). Under that run the
// benchmarks take these in place of their own iteration counts, minimum times and input
// sizes; by hand they time what they always did.
namespace benchSmoke {

inline bool on()
{
    static const bool smoke = std::getenv("ORVEX_BENCH_SMOKE") != nullptr;
    return smoke;
}

inline int iterations(int full)
{
    return on() ? 1 : full;
}

inline double minTime(double seconds)
{
    return on() ? 1e-6 : seconds;
}

template <typename T>
T size(T full, T smoke)
{
    return on() ? smoke : full;
}

} // namespace benchSmoke
