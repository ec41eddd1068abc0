#pragma once

#include <QtGlobal>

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

// The frames a stack benchmark works on: ORVEX_BENCH_FRAMES when it names a positive count
// (the smoke run names a few), else the benchmark's own.
inline int frames(int full)
{
    const char* text = std::getenv("ORVEX_BENCH_FRAMES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : full;
}

// The seconds a recording benchmark records: ORVEX_BENCH_SECONDS when set (to shorten it for
// profiling; the smoke run sets a few), else the benchmark's own.
inline double seconds(double full)
{
    return qEnvironmentVariableIsSet("ORVEX_BENCH_SECONDS") ? qEnvironmentVariable("ORVEX_BENCH_SECONDS").toDouble()
                                                           : full;
}

} // namespace benchSmoke
