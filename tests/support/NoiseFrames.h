#pragma once

#include <QList>

#include <opencv2/core.hpp>

#include <cstdint>

#include "image/Image.h"

// count 16-bit frames of width x height of uniform noise from low to high, the same for a seed.
inline QList<Image> noiseFrames(int count, int width, int height, uint64_t seed, int low, int high)
{
    QList<Image> frames;
    cv::RNG rng(seed);
    for (int i = 0; i < count; ++i) {
        cv::Mat pixels(height, width, CV_16UC1);
        rng.fill(pixels, cv::RNG::UNIFORM, low, high);
        Image frame;
        frame.setMat(pixels);
        frames.append(frame);
    }
    return frames;
}
