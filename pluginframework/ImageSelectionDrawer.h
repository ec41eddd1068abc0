#pragma once

#include <QWidget>

#include "plots/image/Contour.h"

// The widget of the image plug-ins' option forms on which the user draws an area (the
// background of the background removal, the square of the crop). This is the part every
// plug-in carries: the display levels and the rule that drops regions too small to mean
// anything; the image plug-ins give it its view and form.
class ImageSelectionDrawer : public QWidget
{
    Q_OBJECT

public:
    explicit ImageSelectionDrawer(QWidget* parent = nullptr);
    ~ImageSelectionDrawer() override;

    int minimum() const { return mMin; }
    int maximum() const { return mMax; }

    // Smallest area, in whole square pixels, of a region that is passed on.
    static constexpr int minimumArea = 10;

signals:
    void sendContourArea(Contour roi);

public slots:
    // The two display levels the image is shown with.
    void setMinMax(int min, int max);

private slots:
    // Passes the region on when its area is at least minimumArea; smaller ones are dropped.
    void onRoiSet(Contour roi);

private:
    int mMin = 0;
    int mMax = 0;
};
