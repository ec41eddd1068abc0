#pragma once

#include "driver/VistrelExport.h"

#include <QObject>
#include <QSize>
#include <opencv2/core.hpp>

// The per-pixel correction planes of one sensor: 4 kinds (0 pixel mask, 1 multiplier,
// 2 exposure offset, 3 constant offset) for each of the 3 gains.
class VISTREL_EXPORT CorrectionTable : public QObject
{
    Q_OBJECT

public:
    static constexpr int kinds = 4;
    static constexpr int gains = 3;

    CorrectionTable(QSize frameSize, QObject* parent = nullptr);

    // Copies rows x columns floats, row after row. Out-of-range gain or kind is ignored.
    void setPlane(int gain, int kind, const float* data);
    cv::Mat plane(int gain, int kind) const;
    cv::Mat mask(int gain) const;
    // Whether the multiplier of this gain came from a mask archive: zero planes would turn
    // every pixel black, so frames are not corrected against them.
    bool hasPlanes(int gain) const;

private:
    int mRows;
    int mColumns;
    cv::Mat mPlanes[gains][kinds];
    bool mSet[gains][kinds] = {};
};
