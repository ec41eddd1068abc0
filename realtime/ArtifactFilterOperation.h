#pragma once

#include "realtime/RealTimeOperation.h"

#include <opencv2/core.hpp>

#include <vector>

// Removes the LED switching artifacts of a wireless-headstage channel: the channel's values are
// set to 0 for the cut-off time after every switching edge of the LED reference. The reference
// block of a batch comes by addReferenceData, the channel's block of the same batch (same
// length, same times) by processData. A blanking window can run on into the next block, and a
// reference that switches between two blocks blanks the start of the next one.
class ArtifactFilterOperation : public RealTimeOperation
{
public:
    explicit ArtifactFilterOperation(double cutOffTime, QObject *parent = nullptr);

    double getCutOffTime() const;

    void reset() override;
    void processData(QVector<QPointF> points) override;
    void flush() override;
    void addReferenceData(QVector<QPointF> points) override;

    // Columns of the last reference block where the reference switches (by more than 0.5).
    std::vector<int> edgeColumns() const;

    // Row 0 the times, row 1 the values; column i is point i.
    static cv::Mat toMatrix(const QVector<QPointF> &points);

private:
    void findEdges(const cv::Mat &reference);
    void blankAtEdges(cv::Mat &m);
    void blankSamples(cv::Mat &m, int from);
    bool windowOpen() const { return mBlankingEnd > mBlankingStart; }

    std::vector<cv::Point> mEdges;
    double mCutOffTime = 0.0;
    double mBlankingStart = 0.0;
    double mBlankingEnd = 0.0;
    QPointF mPreviousReference;
};
