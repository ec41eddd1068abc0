#pragma once

#include <QtGlobal>

// Sanitizer builds run the program several times slower than a plain build. Their ctest runs
// set ORVEX_TEST_TIME_SCALE (see cmake/Orvex.cmake), and every wall-clock bound of a test that
// measures how long the program takes is multiplied by it: a bound that holds in a plain build
// still says the same thing there, and a sanitizer run fails on what it finds, not on its own
// cost. Bounds that are part of the behaviour under test (a timer's period, a stop-watch) are not
// scaled.
namespace testTime {

inline int scale()
{
    static const int factor = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("ORVEX_TEST_TIME_SCALE", &ok);
        return ok && value >= 1 && value <= 100 ? value : 1;
    }();
    return factor;
}

// A bound in milliseconds, scaled.
inline int ms(int milliseconds)
{
    return milliseconds * scale();
}

} // namespace testTime
