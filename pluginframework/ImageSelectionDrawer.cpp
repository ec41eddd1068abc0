#include "pluginframework/ImageSelectionDrawer.h"

#include "image/IImage.h"
#include "image/OpenCvGraphicsWidget.h"

#include "ui_ImageSelectionDrawer.h"

ImageSelectionDrawer::ImageSelectionDrawer(QWidget* parent) : QWidget(parent), mUi(new Ui::ImageSelectionDrawer)
{
    mUi->setupUi(this);
    OpenCvGraphicsWidget* view = mUi->openCvViewer;
    view->setRoiDrawingEnabled(true);
    view->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view->setRoiShape(Freehand);
    // Earlier regions stay and get numbers; only the signal says which one is the latest.
    view->setMultiRoiMode(true);
    view->setFitInView(false);
    view->setMinimumSize(200, 200);
    connect(view, &OpenCvGraphicsWidget::roiSet, this, &ImageSelectionDrawer::onRoiSet);
}

ImageSelectionDrawer::~ImageSelectionDrawer()
{
    delete mUi;
}

OpenCvGraphicsWidget* ImageSelectionDrawer::viewer() const
{
    return mUi->openCvViewer;
}

void ImageSelectionDrawer::setImage(const IImage& image)
{
    const cv::Mat pixels = image.getMat();
    if (pixels.empty())
        return;
    // A range whose maximum is not above its minimum is shown as a one-level range: black
    // up to the minimum, white above it (never a division by zero or a negative scale).
    const double range = mMax > mMin ? double(mMax) - double(mMin) : 1.0;
    const double scale = 255.0 / range;
    cv::Mat shown;
    pixels.convertTo(shown, CV_8U, scale, -double(mMin) * scale);
    mDisplayed = shown;
    mUi->openCvViewer->setSceneRect(0, 0, pixels.cols, pixels.rows);
    mUi->openCvViewer->setImage(shown);
}

void ImageSelectionDrawer::setInfoText(const QString& text)
{
    mUi->lb_info->setText(text);
}

void ImageSelectionDrawer::setRoiShape(RoiShape shape)
{
    mUi->openCvViewer->setRoiShape(shape);
}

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
