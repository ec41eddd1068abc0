#pragma once

// Frames for the alignment's tests, the reference-table tool and the benchmark: a smooth scene
// of bright blobs ("cells") on a background, and the same scene moved by a sub-pixel shift
// through the Fourier shift theorem. Everything is made from an explicit generator so that the
// tool that exported the frames for the reference table and the tests that check against it
// make the very same pixels.
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "image/Image.h"

namespace aligncases
{

// A 64-bit linear congruential generator (Knuth's MMIX constants): the same numbers everywhere.
class Generator
{
public:
    explicit Generator(uint64_t seed) : mState(seed * 2862933555777941757ULL + 3037000493ULL) {}
    // Uniform in [0, 1).
    double next()
    {
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(mState >> 11) * (1.0 / 9007199254740992.0);
    }
    double between(double low, double high) { return low + (high - low) * next(); }

private:
    uint64_t mState;
};

// side x side doubles: a background of 1000 with 6 + side / 8 Gaussian blobs.
inline cv::Mat scene(int side, uint64_t seed)
{
    Generator random(seed);
    cv::Mat values(side, side, CV_64F, cv::Scalar(1000.0));
    const int blobs = 6 + side / 8;
    for (int b = 0; b < blobs; ++b) {
        const double cx = random.between(0.15, 0.85) * side;
        const double cy = random.between(0.15, 0.85) * side;
        const double sigma = random.between(1.5, 1.5 + side / 16.0);
        const double amplitude = random.between(800.0, 6000.0);
        for (int r = 0; r < side; ++r) {
            double* row = values.ptr<double>(r);
            for (int c = 0; c < side; ++c) {
                const double d2 = (c - cx) * (c - cx) + (r - cy) * (r - cy);
                row[c] += amplitude * std::exp(-d2 / (2.0 * sigma * sigma));
            }
        }
    }
    return values;
}

// image moved circularly by (dx, dy) (content dx to the right, dy down) by a phase ramp on its
// spectrum; the real part of the inverse.
inline cv::Mat fourierShift(const cv::Mat& image, double dx, double dy)
{
    cv::Mat real;
    image.convertTo(real, CV_64F);
    const cv::Mat planes[] = {real, cv::Mat::zeros(real.size(), CV_64F)};
    cv::Mat spectrum;
    cv::merge(planes, 2, spectrum);
    cv::dft(spectrum, spectrum, cv::DFT_COMPLEX_OUTPUT);
    const int rows = real.rows;
    const int cols = real.cols;
    for (int r = 0; r < rows; ++r) {
        const int fr = r < (rows + 1) / 2 ? r : r - rows;
        for (int c = 0; c < cols; ++c) {
            const int fc = c < (cols + 1) / 2 ? c : c - cols;
            const double angle = -2.0 * M_PI * (double(fc) * dx / cols + double(fr) * dy / rows);
            cv::Vec2d& value = spectrum.at<cv::Vec2d>(r, c);
            const double re = value[0] * std::cos(angle) - value[1] * std::sin(angle);
            const double im = value[0] * std::sin(angle) + value[1] * std::cos(angle);
            value = cv::Vec2d(re, im);
        }
    }
    cv::Mat moved;
    cv::idft(spectrum, moved, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    return moved;
}

// Values rounded and saturated to a 16-bit frame.
inline Image frameOf(const cv::Mat& values)
{
    cv::Mat pixels;
    values.convertTo(pixels, CV_16U);
    Image frame;
    frame.setMat(pixels);
    return frame;
}

struct Case
{
    int side;
    uint64_t seed;
    double dx;
    double dy;
};

// The cases of the reference table: even and odd sides, shifts drawn at random up to a fifth
// of the side in each direction.
inline std::vector<Case> referenceCases()
{
    const int sides[] = {128, 127, 96, 95, 160, 161, 128, 111, 192, 100, 256, 225, 64, 63};
    std::vector<Case> cases;
    Generator random(51);
    uint64_t seed = 1000;
    for (int side : sides) {
        const double reach = side / 5.0;
        const double dx = random.between(-reach, reach);
        const double dy = random.between(-reach, reach);
        cases.push_back({side, seed++, dx, dy});
    }
    return cases;
}

// The reference frame and the moved frame of a case.
inline void framesOf(const Case& c, Image& reference, Image& moved)
{
    const cv::Mat values = scene(c.side, c.seed);
    reference = frameOf(values);
    moved = frameOf(fourierShift(values, c.dx, c.dy));
}

} // namespace aligncases
