#pragma once

#include <QString>
#include <QWidget>
#include <opencv2/core.hpp>

#include "image/Contour.h"
#include "image/RoiShape.h"

class IImage;
class OpenCvGraphicsWidget;

namespace Ui
{
class ImageSelectionDrawer;
}

// The widget of the image plug-ins' option forms on which the user draws an area (the
// background of the background removal, the square of the crop): one frame shown in 8 bits
// between two display levels, and a view on which every drawn region stays, numbered.
// Regions too small to mean anything are dropped; the others are passed on.
class ImageSelectionDrawer : public QWidget
{
    Q_OBJECT

public:
    // The least side an option form gives the drawer: with its dialog's buttons under it, the
    // dialog still fits a 1366x768 screen (the frame scrolls inside it when larger).
    static constexpr int minimumSide = 640;

    explicit ImageSelectionDrawer(QWidget* parent = nullptr);
    ~ImageSelectionDrawer() override;

    // Shows the frame scaled from the display levels to 0..255 (saturated). An empty frame
    // leaves the picture shown before.
    void setImage(const IImage& image);
    void setInfoText(const QString& text);
    void setRoiShape(RoiShape shape);

    int minimum() const { return mMin; }
    int maximum() const { return mMax; }
    // The 8-bit picture last shown.
    cv::Mat displayedImage() const { return mDisplayed; }
    OpenCvGraphicsWidget* viewer() const;

    // Regions whose area (in whole square pixels) is below this are dropped.
    static constexpr int minimumArea = 10;

signals:
    void sendContourArea(Contour roi);

public slots:
    // The display levels shown as black and as white; used from the next setImage.
    void setMinMax(int min, int max);

private slots:
    void onRoiSet(Contour roi);

private:
    Ui::ImageSelectionDrawer* mUi = nullptr;
    int mMin = 0;
    int mMax = 1020;
    cv::Mat mDisplayed;
};
