#include "plugins/Tessor/operations/TemporalPca.h"

#include "plugins/Tessor/operations/VisibleParallelFor.h"
#include "common/UsableCores.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

// LAPACK's symmetric eigen-solver for a range of eigenvalues (relatively robust
// representations): the k leading eigenvectors of the covariance cost a fraction of a full
// decomposition.
extern "C" void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
                        const double* vl, const double* vu, const int* il, const int* iu, const double* abstol,
                        int* m, double* w, double* z, const int* ldz, int* isuppz, double* work, const int* lwork,
                        int* iwork, const int* liwork, int* info);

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
            // Named sums, so that all eight stay in registers.
            Lanes s00 = {}, s01 = {}, s10 = {}, s11 = {}, s20 = {}, s21 = {}, s30 = {}, s31 = {};
            const float* row = block;
            for (int r = 0; r < rows; ++r, row += stride) {
                const Lanes low = load(row + j0);
                const Lanes high = load(row + j0 + kLanes);
                const float a0 = row[i0];
                const float a1 = row[i0 + 1];
                const float a2 = row[i0 + 2];
                const float a3 = row[i0 + 3];
                s00 += a0 * low;
                s01 += a0 * high;
                s10 += a1 * low;
                s11 += a1 * high;
                s20 += a2 * low;
                s21 += a2 * high;
                s30 += a3 * low;
                s31 += a3 * high;
            }
            const Lanes sums[kTileRows][2] = {{s00, s01}, {s10, s11}, {s20, s21}, {s30, s31}};
            for (int t = 0; t < kTileRows; ++t) {
                double* out = gram + size_t(i0 + t) * size_t(stride) + size_t(j0);
                for (int l = 0; l < kLanes; ++l) {
                    out[l] += sums[t][0][l];
                    out[kLanes + l] += sums[t][1][l];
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
        const float* x0 = rows + size_t(r) * rowStride;
        const float* x1 = x0 + rowStride;
        const float* x2 = x1 + rowStride;
        const float* x3 = x2 + rowStride;
        for (int c0 = 0; c0 < width; c0 += kTileColumns) {
            // Named sums, so that all eight stay in registers.
            Lanes s00 = {}, s01 = {}, s10 = {}, s11 = {}, s20 = {}, s21 = {}, s30 = {}, s31 = {};
            const float* v = vt + size_t(c0);
            for (int m = 0; m < columns; ++m, v += width) {
                const Lanes low = load(v);
                const Lanes high = load(v + kLanes);
                s00 += x0[m] * low;
                s01 += x0[m] * high;
                s10 += x1[m] * low;
                s11 += x1[m] * high;
                s20 += x2[m] * low;
                s21 += x2[m] * high;
                s30 += x3[m] * low;
                s31 += x3[m] * high;
            }
            const Lanes sums[kTileRows][2] = {{s00, s01}, {s10, s11}, {s20, s21}, {s30, s31}};
            for (int t = 0; t < kTileRows; ++t) {
                std::memcpy(out + size_t(r + t) * size_t(width) + size_t(c0), &sums[t][0], sizeof(Lanes));
                std::memcpy(out + size_t(r + t) * size_t(width) + size_t(c0) + kLanes, &sums[t][1], sizeof(Lanes));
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

    // The blocks are shared out in stripes, one per core the process and OpenCV's pool may
    // use, each summing into a Gram matrix of its own.
    const int stripes = std::max(1, std::min({usableCores(), cv::getNumThreads(), blocks}));
    std::vector<std::vector<double>> partial(static_cast<size_t>(stripes));
    std::atomic<bool> stopped{false};
    visibleParallelFor(cv::Range(0, stripes), [&](const cv::Range& range) {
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

    // The k largest eigenvalues and their vectors only (LAPACK's relatively robust
    // representations), in ascending order, each vector a column of `vectors`.
    const int n = columns;
    const int lowest = n - k + 1;
    const double unusedBound = 0.0;
    const double tolerance = 0.0;
    int found = 0;
    int info = 0;
    std::vector<double> values(static_cast<size_t>(n));
    std::vector<double> vectors(size_t(n) * size_t(k));
    std::vector<int> support(2 * size_t(k));
    double workSize = 0.0;
    int integerWorkSize = 0;
    int query = -1;
    dsyevr_("V", "I", "U", &n, gram.ptr<double>(), &n, &unusedBound, &unusedBound, &lowest, &n, &tolerance, &found,
            values.data(), vectors.data(), &n, support.data(), &workSize, &query, &integerWorkSize, &query, &info);
    if (info != 0)
        return {};
    int workLength = int(workSize);
    int integerWorkLength = integerWorkSize;
    std::vector<double> work(static_cast<size_t>(workLength));
    std::vector<int> integerWork(static_cast<size_t>(integerWorkLength));
    dsyevr_("V", "I", "U", &n, gram.ptr<double>(), &n, &unusedBound, &unusedBound, &lowest, &n, &tolerance, &found,
            values.data(), vectors.data(), &n, support.data(), work.data(), &workLength, integerWork.data(),
            &integerWorkLength, &info);
    if (info != 0 || found != k)
        return {};

    Components components;
    components.mean.create(1, columns, CV_32F);
    for (int c = 0; c < columns; ++c)
        components.mean.at<float>(0, c) = float(means[size_t(c)]);
    components.eigenvectors.create(k, columns, CV_32F);
    components.eigenvalues.create(k, 1, CV_32F);
    for (int i = 0; i < k; ++i) {
        // Largest first.
        const int from = k - 1 - i;
        const double* v = vectors.data() + size_t(from) * size_t(n);
        float* out = components.eigenvectors.ptr<float>(i);
        for (int m = 0; m < columns; ++m)
            out[m] = float(v[m]);
        components.eigenvalues.at<float>(i, 0) = float(values[size_t(from)]);
    }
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
    visibleParallelFor(cv::Range(0, tasks), [&](const cv::Range& range) {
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
