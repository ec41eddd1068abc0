#pragma once

#include <QList>
#include <QMetaType>
#include <QVector>

#include "image/Contour.h"

// One region of interest of an image stack with its trace: the region's number (its
// position in the tab's region list, from 0), its outline, and the trace as two vectors of
// equal length: data()[0] the x value of every frame (seconds when timeValid, else frame
// numbers from 1), data()[1] the region's mean grey value in that frame.
//
// Made by the image worker and handed over with its signals; the receiver owns it.
class RoiItem
{
public:
    RoiItem();
    RoiItem(const RoiItem& other);
    RoiItem& operator=(const RoiItem& other);
    virtual ~RoiItem();

    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    Contour contour() const { return mContour; }
    void setContour(const Contour& contour) { mContour = contour; }
    QVector<QPoint> contourPoints() const { return mContour.getPoints(); }
    void setContourPoints(const QVector<QPoint>& points) { mContour.setPoints(points); }
    QVector<QVector<double>> data() const { return mData; }
    // Replaces the trace by (x values, mean values).
    void setData(const QVector<double>& x, const QVector<double>& values);
    bool timeValid() const { return mTimeValid; }
    void setTimeValid(bool valid) { mTimeValid = valid; }

    // Samples of the trace: the shorter of its two vectors (0 without data).
    int sampleCount() const;

private:
    int mIndex = 0;
    Contour mContour;
    QVector<QVector<double>> mData;
    bool mTimeValid = false;
};

// Registered as "RoiList" (registerRoiMetaTypes).
typedef QList<RoiItem*> RoiList;

// Registers "RoiItem*" and "RoiList" (a name of QList<RoiItem*>), and "Contour". Idempotent.
void registerRoiMetaTypes();

Q_DECLARE_METATYPE(RoiItem*)
