#pragma once

#include "image/ImageExport.h"

#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QVector>
#include <opencv2/core.hpp>
#include <vector>

// A region of interest: a closed polygon of pixel points (x = column, y = row) in drawing
// order, closed implicitly from the last point back to the first. Points with negative
// coordinates may be stored; every OpenCV-based computation skips them.
class ORVEX_IMAGE_EXPORT Contour
{
public:
    Contour();
    Contour(const Contour& other);
    Contour& operator=(const Contour& other);
    ~Contour();

    void addPoint(QPoint point);
    void clear();
    QVector<QPoint> getPoints() const;
    void setPoints(QVector<QPoint> points);

    // The points with x >= 0 and y >= 0, in order.
    std::vector<cv::Point> toCvPoints() const;
    void setFromCvPoints(std::vector<cv::Point> points);
    // Top-left, bottom-left, bottom-right, top-right (QRect's inclusive corners).
    void setFromRect(QRect rect);

    // Multiplies every point by the factor, truncating toward zero; 0 and 1 change nothing.
    void scale(double factor);
    // The region's pixels in a mask of the given size: 255 inside the polygon of the
    // non-negative points and on its outline (drawn 8-connected), 0 elsewhere. The polygon is
    // moved by offset first (a mask of part of a frame). Every mean over a region, live or
    // offline, is taken over these pixels.
    cv::Mat filledMask(cv::Size size, cv::Point offset = cv::Point()) const;
    // Unsigned polygon area of the non-negative points, truncated to whole square pixels.
    int area() const;
    // Bounding rectangle of the non-negative points; width and height count pixels inclusively.
    QRect boundingRect() const;

private:
    QVector<QPoint> mPoints;
};

Q_DECLARE_METATYPE(Contour)
