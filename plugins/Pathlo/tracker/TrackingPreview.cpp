/*
 * Shows frames in one reused HighGUI window, whose events waitKey processes between frames.
 */
#include "plugins/Pathlo/tracker/TrackingPreview.h"

#include <opencv2/highgui.hpp>

int HighGuiTrackingPreview::show(const cv::Mat& frame)
{
    cv::imshow("Tracking animal...", frame);
    return cv::waitKey(1);
}

void HighGuiTrackingPreview::closeAll()
{
    cv::destroyAllWindows();
}
