#include "plugins/Tessor/operations/TemporalPca.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

// The eight-float vectors never cross a call that is not inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace temporalPca {

namespace {

// Eight floats in one register where the processor has them (two halves elsewhere).
typedef float Lanes __attribute__((vector_size(32)));
constexpr int kLanes = 8;
// A tile of the products: 4 rows by 16 columns, 8 registers of sums.
constexpr int kTileRows = 4;
constexpr int kTileColumns = 16;
// Pixels summed in float before the sums go to double: short enough for float to keep the
// products' digits, long enough for the double additions to cost nothing.
constexpr int kRowBlock = 256;

int padded(int n)
{
    return (n + kTileColumns - 1) / kTileColumns * kTileColumns;
}

// Inlined into the kernels, so that it is built for each kernel's instruction set.
inline __attribute__((always_inline)) Lanes load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The Gram matrix of the columns of `block` (rows x stride, columns padded with zeros to a
// multiple of 16) added into `gram` (stride x stride, double): the tiles on and above the
// diagonal.
inline __attribute__((always_inline)) void addGramBody(const float* block, int rows, int stride, double* gram)
{
    for (int i0 = 0; i0 < stride; i0 += kTileRows) {
        for (int j0 = i0 / kTileColumns * kTileColumns; j0 < stride; j0 += kTileColumns) {
            Lanes sum[kTileRows][2] = {};
            const float* row = block;
            for (int r = 0; r < rows; ++r, row += stride) {
                const Lanes low = load(row + j0);
                const Lanes high = load(row + j0 + kLanes);
                for (int t = 0; t < kTileRows; ++t) {
                    const float a = row[i0 + t];
                    sum[t][0] += a * low;
                    sum[t][1] += a * high;
                }
            }
            for (int t = 0; t < kTileRows; ++t) {
                double* out = gram + size_t(i0 + t) * size_t(stride) + size_t(j0);
                for (int l = 0; l < kLanes; ++l) {
                    out[l] += sum[t][0][l];
                    out[kLanes + l] += sum[t][1][l];
                }
            }
        }
    }
}

// Scores of `count` rows (stride `rowStride`, `columns` values each) on the padded transposed
// eigenvectors (columns x width, width a multiple of 16), written to out (count x width).
inline __attribute__((always_inline)) void projectBody(const float* rows, size_t rowStride, int count, int columns,
                                                       const float* vt, int width, float* out)
{
    int r = 0;
    for (; r + kTileRows <= count; r += kTileRows) {
        for (int c0 = 0; c0 < width; c0 += kTileColumns) {
            Lanes sum[kTileRows][2] = {};
            for (int m = 0; m < columns; ++m) {
                const float* v = vt + size_t(m) * size_t(width) + size_t(c0);
                const Lanes low = load(v);
                const Lanes high = load(v + kLanes);
                for (int t = 0; t < kTileRows; ++t) {
                    const float a = rows[size_t(r + t) * rowStride + size_t(m)];
                    sum[t][0] += a * low;
                    sum[t][1] += a * high;
                }
            }
            for (int t = 0; t < kTileRows; ++t) {
                std::memcpy(out + size_t(r + t) * size_t(width) + size_t(c0), &sum[t][0], sizeof(Lanes));
                std::memcpy(out + size_t(r + t) * size_t(width) + size_t(c0) + kLanes, &sum[t][1], sizeof(Lanes));
            }
        }
    }
    for (; r < count; ++r) {
        for (int c0 = 0; c0 < width; c0 += kTileColumns) {
            Lanes low = {};
            Lanes high = {};
            for (int m = 0; m < columns; ++m) {
                const float* v = vt + size_t(m) * size_t(width) + size_t(c0);
                const float a = rows[size_t(r) * rowStride + size_t(m)];
                low += a * load(v);
                high += a * load(v + kLanes);
            }
            std::memcpy(out + size_t(r) * size_t(width) + size_t(c0), &low, sizeof(Lanes));
            std::memcpy(out + size_t(r) * size_t(width) + size_t(c0) + kLanes, &high, sizeof(Lanes));
        }
    }
}

__attribute__((target("avx2,fma"))) void addGramWide(const float* block, int rows, int stride, double* gram)
{
    addGramBody(block, rows, stride, gram);
}

void addGramPlain(const float* block, int rows, int stride, double* gram)
{
    addGramBody(block, rows, stride, gram);
}

__attribute__((target("avx2,fma"))) void projectWide(const float* rows, size_t rowStride, int count, int columns,
                                                     const float* vt, int width, float* out)
{
    projectBody(rows, rowStride, count, columns, vt, width, out);
}

void projectPlain(const float* rows, size_t rowStride, int count, int columns, const float* vt, int width, float* out)
{
    projectBody(rows, rowStride, count, columns, vt, width, out);
}

bool wideLanes()
{
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide;
}

// Sums of every column in double, in row order.
std::vector<double> columnSums(const cv::Mat& data)
{
    std::vector<double> sums(size_t(data.cols), 0.0);
    for (int r = 0; r < data.rows; ++r) {
        const float* row = data.ptr<float>(r);
        for (int c = 0; c < data.cols; ++c)
            sums[size_t(c)] += row[c];
    }
    return sums;
}

} // namespace

Components leading(const cv::Mat& data, int k, const std::function<bool()>& canceled)
{
    CV_Assert(data.type() == CV_32F);
    const int rows = data.rows;
    const int columns = data.cols;
    k = std::min({k, rows, columns});
    if (k <= 0)
        return {};
    const int stride = padded(columns);
    const int blocks = (rows + kRowBlock - 1) / kRowBlock;

    // The column means come off as the blocks are copied: products of centred values keep
    // their digits in float, where those of values far from 0 would not.
    const std::vector<double> sums = columnSums(data);
    std::vector<double> means(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        means[size_t(c)] = sums[size_t(c)] / rows;

    // The blocks are shared out in stripes, each summing into a Gram matrix of its own.
    const int stripes = std::max(1, std::min(cv::getNumThreads(), blocks));
    std::vector<std::vector<double>> partial(static_cast<size_t>(stripes));
    std::atomic<bool> stopped{false};
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        std::vector<float> block(size_t(kRowBlock) * size_t(stride), 0.0f);
        for (int s = range.start; s < range.end; ++s) {
            std::vector<double>& gram = partial[size_t(s)];
            gram.assign(size_t(stride) * size_t(stride), 0.0);
            for (int b = s; b < blocks; b += stripes) {
                if (stopped.load() || (canceled && canceled())) {
                    stopped.store(true);
                    return;
                }
                const int first = b * kRowBlock;
                const int count = std::min(kRowBlock, rows - first);
                for (int r = 0; r < count; ++r) {
                    const float* in = data.ptr<float>(first + r);
                    float* out = block.data() + size_t(r) * size_t(stride);
                    for (int c = 0; c < columns; ++c)
                        out[c] = float(in[c] - means[size_t(c)]);
                }
                if (wideLanes())
                    addGramWide(block.data(), count, stride, gram.data());
                else
                    addGramPlain(block.data(), count, stride, gram.data());
            }
        }
    }, stripes);
    if (stopped.load())
        return {};

    // The stripes' sums, mirrored below the diagonal.
    cv::Mat gram(columns, columns, CV_64F);
    for (int i = 0; i < columns; ++i) {
        for (int j = i; j < columns; ++j) {
            double g = 0.0;
            for (const std::vector<double>& p : partial)
                g += p[size_t(i) * size_t(stride) + size_t(j)];
            gram.at<double>(i, j) = g;
            gram.at<double>(j, i) = g;
        }
    }
    partial.clear();
    if (canceled && canceled())
        return {};

    cv::Mat values;
    cv::Mat vectors;
    cv::eigen(gram, values, vectors);
    Components components;
    components.mean.create(1, columns, CV_32F);
    for (int c = 0; c < columns; ++c)
        components.mean.at<float>(0, c) = float(means[size_t(c)]);
    vectors.rowRange(0, k).convertTo(components.eigenvectors, CV_32F);
    values.rowRange(0, k).convertTo(components.eigenvalues, CV_32F);
    return components;
}

Projection::Projection(const Components& components)
    : mK(components.eigenvectors.rows),
      mColumns(components.eigenvectors.cols),
      mWidth(padded(components.eigenvectors.rows)),
      mColumnsOfVectors(size_t(mColumns) * size_t(mWidth), 0.0f),
      mMeanScores(size_t(mK), 0.0)
{
    for (int c = 0; c < mK; ++c) {
        const float* v = components.eigenvectors.ptr<float>(c);
        for (int m = 0; m < mColumns; ++m) {
            mColumnsOfVectors[size_t(m) * size_t(mWidth) + size_t(c)] = v[m];
            mMeanScores[size_t(c)] += double(v[m]) * components.mean.at<float>(0, m);
        }
    }
}

cv::Mat Projection::scores(const cv::Mat& data, int first, int last) const
{
    CV_Assert(data.type() == CV_32F);
    const int count = std::max(0, last - first);
    if (mK == 0 || count == 0)
        return cv::Mat(count, mK, CV_32F, cv::Scalar(0));
    CV_Assert(data.cols == mColumns);
    cv::Mat wide(count, mWidth, CV_32F);
    constexpr int kRowsPerTask = 64;
    const int tasks = (count + kRowsPerTask - 1) / kRowsPerTask;
    cv::parallel_for_(cv::Range(0, tasks), [&](const cv::Range& range) {
        for (int t = range.start; t < range.end; ++t) {
            const int from = t * kRowsPerTask;
            const int n = std::min(kRowsPerTask, count - from);
            const float* rows = data.ptr<float>(first + from);
            float* out = wide.ptr<float>(from);
            if (wideLanes())
                projectWide(rows, data.step1(), n, mColumns, mColumnsOfVectors.data(), mWidth, out);
            else
                projectPlain(rows, data.step1(), n, mColumns, mColumnsOfVectors.data(), mWidth, out);
        }
    });
    cv::Mat scores(count, mK, CV_32F);
    for (int r = 0; r < count; ++r) {
        const float* in = wide.ptr<float>(r);
        float* out = scores.ptr<float>(r);
        for (int c = 0; c < mK; ++c)
            out[c] = float(in[c] - mMeanScores[size_t(c)]);
    }
    return scores;
}

} // namespace temporalPca
