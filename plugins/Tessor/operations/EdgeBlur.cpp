#include "plugins/Tessor/operations/EdgeBlur.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVEX_EDGE_BLUR_X86 1
#include <immintrin.h>
#endif

// This file is compiled without contraction of products and sums into fused multiply-adds
// (see the folder's CMakeLists.txt): where a sum is fused, it says so itself.

namespace {

#ifdef ORVEX_EDGE_BLUR_X86

// The sums of sixteen columns, four at a time, stored at out[0 .. 15].
__attribute__((target("avx2,fma"))) inline void storeSixteen(double* out, __m256d a, __m256d b, __m256d c, __m256d d)
{
    _mm256_storeu_pd(out, a);
    _mm256_storeu_pd(out + 4, b);
    _mm256_storeu_pd(out + 8, c);
    _mm256_storeu_pd(out + 12, d);
}

// The sums of eight columns, two at a time, stored at out[0 .. 7].
inline void storeEight(double* out, __m128d a, __m128d b, __m128d c, __m128d d)
{
    _mm_storeu_pd(out, a);
    _mm_storeu_pd(out + 2, b);
    _mm_storeu_pd(out + 4, c);
    _mm_storeu_pd(out + 6, d);
}

// One row, weights 0 .. side - 1 over the row extended by the border: out[i] = k0 line[i],
// then out[i] += kj line[i + j], in that order.
__attribute__((target("avx2,fma"))) void rowFused(const double* line, double* out, int cols, const double* k, int side)
{
    int i = 0;
    for (; i + 16 <= cols; i += 16) {
        __m256d f = _mm256_set1_pd(k[0]);
        __m256d a = _mm256_mul_pd(f, _mm256_loadu_pd(line + i));
        __m256d b = _mm256_mul_pd(f, _mm256_loadu_pd(line + i + 4));
        __m256d c = _mm256_mul_pd(f, _mm256_loadu_pd(line + i + 8));
        __m256d d = _mm256_mul_pd(f, _mm256_loadu_pd(line + i + 12));
        for (int j = 1; j < side; ++j) {
            f = _mm256_set1_pd(k[j]);
            const double* s = line + i + j;
            a = _mm256_fmadd_pd(f, _mm256_loadu_pd(s), a);
            b = _mm256_fmadd_pd(f, _mm256_loadu_pd(s + 4), b);
            c = _mm256_fmadd_pd(f, _mm256_loadu_pd(s + 8), c);
            d = _mm256_fmadd_pd(f, _mm256_loadu_pd(s + 12), d);
        }
        storeSixteen(out + i, a, b, c, d);
    }
    for (; i < cols; ++i) {
        double s = k[0] * line[i];
        for (int j = 1; j < side; ++j)
            s = std::fma(k[j], line[i + j], s);
        out[i] = s;
    }
}

// One output row from the side rows of the row pass around it (taps[radius] is its own):
// out[i] = k0 centre[i] + 0, then out[i] += kj (below[i] + above[i]) for j = 1 .. radius.
__attribute__((target("avx2,fma"))) void columnFused(const double* const* taps, double* out, int cols,
                                                     const double* k, int radius)
{
    const double* centre = taps[radius];
    const __m256d zero = _mm256_setzero_pd();
    int i = 0;
    for (; i + 16 <= cols; i += 16) {
        __m256d f = _mm256_set1_pd(k[0]);
        __m256d a = _mm256_fmadd_pd(f, _mm256_loadu_pd(centre + i), zero);
        __m256d b = _mm256_fmadd_pd(f, _mm256_loadu_pd(centre + i + 4), zero);
        __m256d c = _mm256_fmadd_pd(f, _mm256_loadu_pd(centre + i + 8), zero);
        __m256d d = _mm256_fmadd_pd(f, _mm256_loadu_pd(centre + i + 12), zero);
        for (int j = 1; j <= radius; ++j) {
            f = _mm256_set1_pd(k[j]);
            const double* below = taps[radius + j] + i;
            const double* above = taps[radius - j] + i;
            a = _mm256_fmadd_pd(f, _mm256_add_pd(_mm256_loadu_pd(below), _mm256_loadu_pd(above)), a);
            b = _mm256_fmadd_pd(f, _mm256_add_pd(_mm256_loadu_pd(below + 4), _mm256_loadu_pd(above + 4)), b);
            c = _mm256_fmadd_pd(f, _mm256_add_pd(_mm256_loadu_pd(below + 8), _mm256_loadu_pd(above + 8)), c);
            d = _mm256_fmadd_pd(f, _mm256_add_pd(_mm256_loadu_pd(below + 12), _mm256_loadu_pd(above + 12)), d);
        }
        storeSixteen(out + i, a, b, c, d);
    }
    for (; i < cols; ++i) {
        double s = std::fma(k[0], centre[i], 0.0);
        for (int j = 1; j <= radius; ++j)
            s = std::fma(k[j], taps[radius + j][i] + taps[radius - j][i], s);
        out[i] = s;
    }
}

#endif

// The same sums with separate products and additions.
void rowPlain(const double* line, double* out, int cols, const double* k, int side)
{
    int i = 0;
#ifdef ORVEX_EDGE_BLUR_X86
    for (; i + 8 <= cols; i += 8) {
        __m128d f = _mm_set1_pd(k[0]);
        __m128d a = _mm_mul_pd(f, _mm_loadu_pd(line + i));
        __m128d b = _mm_mul_pd(f, _mm_loadu_pd(line + i + 2));
        __m128d c = _mm_mul_pd(f, _mm_loadu_pd(line + i + 4));
        __m128d d = _mm_mul_pd(f, _mm_loadu_pd(line + i + 6));
        for (int j = 1; j < side; ++j) {
            f = _mm_set1_pd(k[j]);
            const double* s = line + i + j;
            a = _mm_add_pd(a, _mm_mul_pd(f, _mm_loadu_pd(s)));
            b = _mm_add_pd(b, _mm_mul_pd(f, _mm_loadu_pd(s + 2)));
            c = _mm_add_pd(c, _mm_mul_pd(f, _mm_loadu_pd(s + 4)));
            d = _mm_add_pd(d, _mm_mul_pd(f, _mm_loadu_pd(s + 6)));
        }
        storeEight(out + i, a, b, c, d);
    }
#endif
    for (; i < cols; ++i) {
        double s = k[0] * line[i];
        for (int j = 1; j < side; ++j)
            s = s + k[j] * line[i + j];
        out[i] = s;
    }
}

void columnPlain(const double* const* taps, double* out, int cols, const double* k, int radius)
{
    const double* centre = taps[radius];
    int i = 0;
#ifdef ORVEX_EDGE_BLUR_X86
    const __m128d zero = _mm_setzero_pd();
    for (; i + 8 <= cols; i += 8) {
        __m128d f = _mm_set1_pd(k[0]);
        __m128d a = _mm_add_pd(_mm_mul_pd(f, _mm_loadu_pd(centre + i)), zero);
        __m128d b = _mm_add_pd(_mm_mul_pd(f, _mm_loadu_pd(centre + i + 2)), zero);
        __m128d c = _mm_add_pd(_mm_mul_pd(f, _mm_loadu_pd(centre + i + 4)), zero);
        __m128d d = _mm_add_pd(_mm_mul_pd(f, _mm_loadu_pd(centre + i + 6)), zero);
        for (int j = 1; j <= radius; ++j) {
            f = _mm_set1_pd(k[j]);
            const double* below = taps[radius + j] + i;
            const double* above = taps[radius - j] + i;
            a = _mm_add_pd(a, _mm_mul_pd(f, _mm_add_pd(_mm_loadu_pd(below), _mm_loadu_pd(above))));
            b = _mm_add_pd(b, _mm_mul_pd(f, _mm_add_pd(_mm_loadu_pd(below + 2), _mm_loadu_pd(above + 2))));
            c = _mm_add_pd(c, _mm_mul_pd(f, _mm_add_pd(_mm_loadu_pd(below + 4), _mm_loadu_pd(above + 4))));
            d = _mm_add_pd(d, _mm_mul_pd(f, _mm_add_pd(_mm_loadu_pd(below + 6), _mm_loadu_pd(above + 6))));
        }
        storeEight(out + i, a, b, c, d);
    }
#endif
    for (; i < cols; ++i) {
        double s = k[0] * centre[i] + 0.0;
        for (int j = 1; j <= radius; ++j)
            s = s + k[j] * (taps[radius + j][i] + taps[radius - j][i]);
        out[i] = s;
    }
}

// The rows of the row pass and the extended row, kept by each thread from frame to frame (side
// rows of a frame, 400 KiB for 1024 columns): new pages for every frame cost more than the sums.
struct Workspace
{
    std::vector<double> line;
    std::vector<double> rows;
    std::vector<const double*> taps;
};

Workspace& workspace()
{
    thread_local Workspace w;
    return w;
}

} // namespace

bool edgeBlurFuses()
{
#ifdef ORVEX_EDGE_BLUR_X86
    // OpenCV takes its AVX2 code (built with fused multiply-adds) where the processor has AVX2.
    return cv::checkHardwareSupport(CV_CPU_AVX2);
#else
    return false;
#endif
}

void edgeBlur(const cv::Mat& src, cv::Mat& dst, int side)
{
    const int radius = side / 2;
    if (src.type() != CV_64FC1 || side % 2 == 0 || side < 3 || src.rows < side || src.cols < side) {
        cv::GaussianBlur(src, dst, cv::Size(side, side), 0, 0, cv::BORDER_REFLECT_101);
        return;
    }
#ifndef ORVEX_EDGE_BLUR_X86
    cv::GaussianBlur(src, dst, cv::Size(side, side), 0, 0, cv::BORDER_REFLECT_101);
    return;
#else
    if (dst.data == src.data) {
        // The rows of the source are read while the destination is written.
        cv::Mat out;
        edgeBlur(src, out, side);
        dst = out;
        return;
    }
    const cv::Mat kernel = cv::getGaussianKernel(side, 0, CV_64F);
    const double* k = kernel.ptr<double>();
    const bool fused = edgeBlurFuses();
    const int rows = src.rows;
    const int cols = src.cols;
    Workspace& w = workspace();
    w.line.resize(size_t(cols + 2 * radius));
    // The row pass of the side source rows around the output row: row i in slot i % side. The
    // rows an output row needs (mirrored at the borders) lie within side consecutive rows.
    // Rows a cache line longer than the frame's: rows a power of two bytes long would all fall
    // in the same sets of the first cache, which the column pass reads side of at once.
    const size_t rowStride = size_t(cols) + 8;
    w.rows.resize(size_t(side) * rowStride);
    w.taps.resize(size_t(side));
    const auto slot = [&](int row) { return w.rows.data() + size_t(row % side) * rowStride; };
    int passed = 0;
    dst.create(rows, cols, CV_64FC1);
    const double* centreWeight = k + radius;
    for (int y = 0; y < rows; ++y) {
        for (; passed <= std::min(rows - 1, y + radius); ++passed) {
            const double* s = src.ptr<double>(passed);
            double* line = w.line.data();
            for (int p = 0; p < radius; ++p) {
                line[p] = s[cv::borderInterpolate(p - radius, cols, cv::BORDER_REFLECT_101)];
                line[radius + cols + p] = s[cv::borderInterpolate(cols + p, cols, cv::BORDER_REFLECT_101)];
            }
            std::copy(s, s + cols, line + radius);
            if (fused)
                rowFused(w.line.data(), slot(passed), cols, k, side);
            else
                rowPlain(w.line.data(), slot(passed), cols, k, side);
        }
        for (int j = 0; j < side; ++j)
            w.taps[size_t(j)] = slot(cv::borderInterpolate(y + j - radius, rows, cv::BORDER_REFLECT_101));
        if (fused)
            columnFused(w.taps.data(), dst.ptr<double>(y), cols, centreWeight, radius);
        else
            columnPlain(w.taps.data(), dst.ptr<double>(y), cols, centreWeight, radius);
    }
#endif
}
