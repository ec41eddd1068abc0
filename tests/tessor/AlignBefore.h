#pragma once

// The shifts the alignment estimated before its edge blur was its own (OpenCV's blur, AVX2
// processor), for stacks of AlignCases.h's scene moved by sub-pixel shifts: every frame against
// the stack's first frame, at upsampling factor 6. The moves are drawn from the stack's seed,
// framesPerStack of them, each up to an eighth of the side in each direction.

#include <cstdint>

namespace alignbefore
{

struct Stack
{
    int side;
    uint64_t seed;
};

constexpr int framesPerStack = 3;

inline const Stack stacks[] = {{1024, 71}, {512, 72}, {257, 73}, {200, 74}, {128, 75}, {95, 76}, {63, 77}};

struct Shift
{
    double dx;
    double dy;
};

inline const Shift shifts[] = {
    {68.666666666666671, 27},
    {93.166666666666671, 118.33333333333333},
    {-42, 26.833333333333332},
    {10, 12.5},
    {-1.3333333333333333, 3.6666666666666665},
    {27.166666666666668, 17.666666666666668},
    {-7.166666666666667, 5.833333333333333},
    {-24.666666666666668, -26},
    {-26.333333333333332, 10.833333333333334},
    {-15, 4.166666666666667},
    {11.833333333333334, 8.1666666666666661},
    {-1.6666666666666667, 10.166666666666666},
    {-15.5, 2},
    {-3.6666666666666665, -8.5},
    {10.666666666666666, 6.833333333333333},
    {7.5, 1.5},
    {11.333333333333334, 7},
    {-6.5, 6.333333333333333},
    {1.6666666666666667, 0.66666666666666674},
    {1.5, -2},
    {1.1666666666666667, 4.333333333333333},
};

} // namespace alignbefore
