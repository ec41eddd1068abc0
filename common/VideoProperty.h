#pragma once

#include <limits>

// A frame count or size as a video container reports it (OpenCV hands them over as doubles):
// a damaged file's NaN, negative or out-of-range figure reads as 0 (unknown), never as a
// float-to-int conversion out of range.
inline int videoPropertyAsInt(double value)
{
    if (!(value >= 0.0) || value >= double(std::numeric_limits<int>::max())) // NaN fails the first
        return 0;
    return int(value);
}
