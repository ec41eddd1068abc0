#include "realtime/ArtifactFilterOperation.h"

#include <opencv2/imgproc.hpp>

ArtifactFilterOperation::ArtifactFilterOperation(double cutOffTime, QObject *parent)
    : RealTimeOperation(parent)
    , mCutOffTime(cutOffTime)
{
}

double ArtifactFilterOperation::getCutOffTime() const
{
    return mCutOffTime;
}

void ArtifactFilterOperation::reset()
{
    mEdges.clear();
}

void ArtifactFilterOperation::flush()
{
}

cv::Mat ArtifactFilterOperation::toMatrix(const QVector<QPointF> &points)
{
    cv::Mat m(2, points.size(), CV_64F);
    double *times = m.ptr<double>(0);
    double *values = m.ptr<double>(1);
    for (int i = 0; i < points.size(); ++i) {
        times[i] = points.at(i).x();
        values[i] = points.at(i).y();
    }
    return m;
}

std::vector<int> ArtifactFilterOperation::edgeColumns() const
{
    std::vector<int> columns;
    columns.reserve(mEdges.size());
    for (const cv::Point &p : mEdges)
        columns.push_back(p.x);
    return columns;
}

void ArtifactFilterOperation::addReferenceData(QVector<QPointF> points)
{
    if (points.isEmpty())
        return;
    // The reference switched between the previous block and this one. The null point stands
    // for "no previous block".
    if (!mPreviousReference.isNull() && mPreviousReference.y() != points.first().y()) {
        mBlankingStart = points.first().x();
        mBlankingEnd = mBlankingStart + mCutOffTime;
    }
    mPreviousReference = points.last();
    findEdges(toMatrix(points));
}

void ArtifactFilterOperation::findEdges(const cv::Mat &reference)
{
    // d[i] = y[i+1] - y[i-1]; the reflected border makes the first and last columns 0. A step
    // of more than 0.5 rounds to a non-zero byte and marks the two columns around it.
    const cv::Mat values = reference.row(1);
    cv::Mat derivative;
    cv::Sobel(values, derivative, CV_64F, 1, 0, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
    cv::Mat magnitude = cv::abs(derivative);
    cv::Mat bytes;
    magnitude.convertTo(bytes, CV_8U);
    mEdges.clear();
    cv::findNonZero(bytes, mEdges);
}

void ArtifactFilterOperation::blankSamples(cv::Mat &m, int from)
{
    if (!windowOpen())
        return;
    const int n = m.cols;
    double *times = m.ptr<double>(0);
    double *values = m.ptr<double>(1);
    for (int a = from; a < n; ++a) {
        values[a] = 0.0;
        mBlankingStart = times[a];
        if (!(times[a] < mBlankingEnd))
            break;
    }
}

void ArtifactFilterOperation::blankAtEdges(cv::Mat &m)
{
    const double *times = m.ptr<double>(0);
    for (const cv::Point &edge : mEdges) {
        // Blocks of unequal length: an edge past the channel's block has no sample to blank.
        if (edge.x < 0 || edge.x >= m.cols)
            continue;
        mBlankingStart = times[edge.x];
        mBlankingEnd = mBlankingStart + mCutOffTime;
        blankSamples(m, edge.x);
    }
}

void ArtifactFilterOperation::processData(QVector<QPointF> points)
{
    if (points.isEmpty()) {
        emit sendProcessedData(points);
        return;
    }
    cv::Mat m = toMatrix(points);
    if (windowOpen())
        blankSamples(m, 0);
    blankAtEdges(m);
    const double *times = m.ptr<double>(0);
    const double *values = m.ptr<double>(1);
    QVector<QPointF> result;
    result.reserve(m.cols);
    for (int i = 0; i < m.cols; ++i)
        result.append(QPointF(times[i], values[i]));
    emit sendProcessedData(result);
}
