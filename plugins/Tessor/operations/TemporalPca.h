#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

// Principal components of a stack's pixel matrix (CV_32F, one row per pixel, one column per
// frame), through the frames' covariance: the Gram matrix of the columns (frames x frames,
// summed in double from float blocks), its leading eigenvectors (LAPACK), and the rows projected on
// the leading eigenvectors. A stack has far more pixels than frames, so the covariance is
// small; both products run as blocked kernels on every core the process may use.
namespace temporalPca {

struct Components
{
    cv::Mat mean;         // 1 x frames, CV_32F: the column means taken off
    cv::Mat eigenvectors; // k x frames, CV_32F, unit rows, by decreasing eigenvalue
    cv::Mat eigenvalues;  // k x 1, CV_32F: the covariance's (sum of squares over pixels)
};

// The k leading components (at most as many as the matrix has rows or columns); empty when
// canceled (asked between blocks) or the matrix is empty.
Components leading(const cv::Mat& data, int k, const std::function<bool()>& canceled = {});

// Scores on the components: (row - mean) x eigenvectors', one row of k scores per row.
class Projection
{
public:
    explicit Projection(const Components& components);
    // The scores of the rows [first, last) of data (CV_32F, as many columns as the
    // components have frames).
    cv::Mat scores(const cv::Mat& data, int first, int last) const;

private:
    int mK = 0;
    int mColumns = 0;
    int mWidth = 0;
    // The eigenvectors as columns (frames x width), padded with zeros.
    std::vector<float> mColumnsOfVectors;
    std::vector<double> mMeanScores;
};

} // namespace temporalPca
