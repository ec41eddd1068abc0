#include "pluginframework/ImageSelectionDrawer.h"

ImageSelectionDrawer::ImageSelectionDrawer(QWidget* parent) : QWidget(parent) {}

ImageSelectionDrawer::~ImageSelectionDrawer() = default;

void ImageSelectionDrawer::setMinMax(int min, int max)
{
    mMin = min;
    mMax = max;
}

void ImageSelectionDrawer::onRoiSet(Contour roi)
{
    if (roi.area() >= minimumArea)
        emit sendContourArea(roi);
}
