#pragma once

// A synthetic calcium-imaging movie with cells at known places: each cell is a soft disc
// whose brightness follows its own sparse transients (a jump, then an exponential decay),
// independent of the others, over a constant background with Gaussian noise.
#include <QList>
#include <QPoint>
#include <QVector>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "image/Image.h"

namespace tessor
{

struct CellMovie
{
    QList<Image> frames;
    QVector<QPointF> centres;
    QVector<double> radii;
};

// Ten centres on a square grid inside the 15-pixel margin of a 128 x 128 frame, 27 to 34
// pixels apart. (The segmentation closes gaps of up to about 28 pixels: cells whose cores
// form tight triangles would be joined by webs.)
inline QVector<QPointF> tenCellCentres()
{
    return {{23, 28}, {50, 28}, {77, 28}, {104, 28}, {23, 62}, {77, 62}, {104, 62}, {23, 96}, {50, 96}, {104, 96}};
}

// radii: one per cell; empty for radius everywhere.
inline CellMovie cellMovie(int frameCount = 200, int side = 128, double radius = 8.0,
                           const QVector<QPointF>& centres = tenCellCentres(), quint64 seed = 52,
                           const QVector<double>& radii = {})
{
    CellMovie movie;
    movie.centres = centres;
    movie.radii = radii.size() == centres.size() ? radii : QVector<double>(centres.size(), radius);
    cv::RNG rng(seed);
    const int cells = centres.size();
    // Each cell's brightness course: events with a probability of 4 % per frame.
    std::vector<std::vector<double>> courses(size_t(cells), std::vector<double>(size_t(frameCount), 0.0));
    for (int c = 0; c < cells; ++c) {
        double level = 0.0;
        for (int t = 0; t < frameCount; ++t) {
            level *= std::exp(-1.0 / 6.0);
            if (rng.uniform(0.0, 1.0) < 0.04)
                level += rng.uniform(600.0, 1200.0);
            courses[size_t(c)][size_t(t)] = level;
        }
    }
    // Each cell's footprint: 1 inside the radius, falling off over one pixel at its edge.
    std::vector<cv::Mat> footprints;
    for (int c = 0; c < cells; ++c) {
        const QPointF centre = centres.at(c);
        const double r = movie.radii.at(c);
        cv::Mat footprint(side, side, CV_64F);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double d = std::hypot(x - centre.x(), y - centre.y());
                footprint.at<double>(y, x) = std::min(1.0, std::max(0.0, r + 0.5 - d));
            }
        footprints.push_back(footprint);
    }
    for (int t = 0; t < frameCount; ++t) {
        cv::Mat frame(side, side, CV_64F);
        rng.fill(frame, cv::RNG::NORMAL, cv::Scalar(1000.0), cv::Scalar(40.0));
        for (int c = 0; c < cells; ++c)
            frame += footprints[size_t(c)] * courses[size_t(c)][size_t(t)];
        cv::Mat pixels;
        frame.convertTo(pixels, CV_16U);
        Image image;
        image.setMat(pixels);
        movie.frames.append(image);
    }
    return movie;
}

// count cells of diameters drawn evenly from minDiameter to maxDiameter, at random places
// inside the 15-pixel margin of a side x side frame, at least gap pixels apart edge to edge
// (centres and radii; a layout that does not fit in 10000 tries has fewer cells).
inline void randomLayout(quint64 seed, int count, double minDiameter, double maxDiameter, int side, double gap,
                         QVector<QPointF>& centres, QVector<double>& radii)
{
    cv::RNG rng(seed);
    centres.clear();
    radii.clear();
    for (int tries = 0; tries < 10000 && centres.size() < count; ++tries) {
        const double r = rng.uniform(minDiameter, maxDiameter) / 2.0;
        const QPointF c(rng.uniform(15.0 + r, side - 15.0 - r), rng.uniform(15.0 + r, side - 15.0 - r));
        bool free = true;
        for (int i = 0; i < centres.size() && free; ++i)
            free = std::hypot(c.x() - centres.at(i).x(), c.y() - centres.at(i).y()) >= r + radii.at(i) + gap;
        if (free) {
            centres.append(c);
            radii.append(r);
        }
    }
}

// The centre of mass of a closed outline's area.
inline QPointF centroidOf(const QVector<QPoint>& points)
{
    std::vector<cv::Point> polygon;
    for (const QPoint& p : points)
        polygon.emplace_back(p.x(), p.y());
    const cv::Moments m = cv::moments(polygon);
    if (m.m00 == 0.0)
        return QPointF(polygon.empty() ? 0 : polygon.front().x, polygon.empty() ? 0 : polygon.front().y);
    return QPointF(m.m10 / m.m00, m.m01 / m.m00);
}

} // namespace tessor
