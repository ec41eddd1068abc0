/*
 * Stores a region's polygon as integer pixel points and hands it to OpenCV for its mask, area and
 * bounds. Those three go through toCvPoints, which drops points with a negative coordinate, so
 * they can describe a smaller polygon than the stored one.
 */
#include "image/Contour.h"

#include <opencv2/imgproc.hpp>

#include <climits>

Contour::Contour() = default;

Contour::Contour(const Contour& other)
    : mPoints(other.getPoints())
{
}

Contour& Contour::operator=(const Contour& other) = default;

// The points go with their vector: a clear() here would detach a vector still shared with a
// copy on another thread (a region's outline lives in the model and in the workers' items).
Contour::~Contour() = default;

void Contour::addPoint(QPoint point)
{
    mPoints.append(point);
}

void Contour::clear()
{
    mPoints.clear();
}

QVector<QPoint> Contour::getPoints() const
{
    return mPoints;
}

void Contour::setPoints(QVector<QPoint> points)
{
    mPoints = std::move(points);
}

cv::Mat Contour::filledMask(cv::Size size, cv::Point offset) const
{
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    const std::vector<cv::Point> points = toCvPoints();
    // Without a usable point or with a zero size, the mask is returned undrawn.
    if (!points.empty() && !mask.empty()) {
        const std::vector<std::vector<cv::Point>> contours{points};
        // INT_MAX is OpenCV's default level limit, spelled out only to reach the offset argument
        // after it.
        cv::drawContours(mask, contours, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), INT_MAX, offset);
    }
    return mask;
}

std::vector<cv::Point> Contour::toCvPoints() const
{
    std::vector<cv::Point> points;
    points.reserve(static_cast<size_t>(mPoints.size()));
    for (const QPoint& p : mPoints) {
        // Dropping a vertex joins its neighbours directly: (-5,0), (10,0), (10,10), (0,10) becomes
        // a triangle of area 50.
        if (p.x() >= 0 && p.y() >= 0)
            points.emplace_back(p.x(), p.y());
    }
    return points;
}

void Contour::setFromCvPoints(std::vector<cv::Point> points)
{
    mPoints.clear();
    mPoints.reserve(static_cast<int>(points.size()));
    for (const cv::Point& p : points)
        mPoints.append(QPoint(p.x, p.y));
}

void Contour::setFromRect(QRect rect)
{
    // The corners are inclusive: a 10 x 10 rectangle at the origin ends at (9, 9), so area() gives
    // 81 while boundingRect() is 10 wide.
    mPoints = {rect.topLeft(), rect.bottomLeft(), rect.bottomRight(), rect.topRight()};
}

void Contour::scale(double factor)
{
    if (factor == 0.0 || factor == 1.0 || mPoints.isEmpty())
        return;
    for (QPoint& p : mPoints) {
        // static_cast truncates toward zero: (-3, 5) * 0.5 gives (-1, 2).
        p = QPoint(static_cast<int>(p.x() * factor), static_cast<int>(p.y() * factor));
    }
}

int Contour::area() const
{
    if (mPoints.isEmpty())
        return 0;
    const std::vector<cv::Point> points = toCvPoints();
    if (points.empty())
        return 0;
    // The unsigned form makes the result independent of the drawing direction.
    return static_cast<int>(cv::contourArea(points, false));
}

QRect Contour::boundingRect() const
{
    if (mPoints.isEmpty())
        return QRect();
    const std::vector<cv::Point> points = toCvPoints();
    if (points.empty())
        return QRect();
    const cv::Rect r = cv::boundingRect(points);
    return QRect(r.x, r.y, r.width, r.height);
}
