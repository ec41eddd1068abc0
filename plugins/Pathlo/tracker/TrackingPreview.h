#pragma once

#include <opencv2/core/mat.hpp>

#include <string>

// Where the run loop shows the frames it has drawn on in Normal speed. The program uses an
// OpenCV HighGUI window; tests put a recorder in its place.
class TrackingPreview
{
public:
    virtual ~TrackingPreview() = default;
    // Shows the frame and waits briefly for a key; returns the key code, or -1 for none.
    virtual int show(const cv::Mat& frame) = 0;
    // Closes every preview window.
    virtual void closeAll() = 0;
};

// A HighGUI window named "Tracking animal..." with a 1 ms key wait.
class HighGuiTrackingPreview : public TrackingPreview
{
public:
    int show(const cv::Mat& frame) override;
    void closeAll() override;
};
