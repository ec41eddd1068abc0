#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

#include "image/Contour.h"

// One image channel of the photometry driver: which camera feeds it, which frame of the camera
// cycle belongs to it, its binning and its regions of interest (in pixels of the binned image).
// Shared by the model that builds it, the feed that reads it and the controller that edits its
// regions, all on the GUI thread.
struct CmosRyzVideoChannel
{
    QList<Contour> rois;
    int index = 0;
    int binFactor = 1;
    // True: the camera's frames belong to three cycles; false: two.
    bool threeCycles = false;
    QString cameraSerial;
    // 0, 1 or 2; -1 takes every frame.
    int cycleIndex = -1;

    void addRoi(const Contour& roi) { rois.append(roi); }
    // An index outside the list changes nothing.
    void changeRoi(const Contour& roi, int at)
    {
        if (at >= 0 && at < rois.size())
            rois[at] = roi;
    }
    void removeRoi(int at)
    {
        if (at >= 0 && at < rois.size())
            rois.removeAt(at);
    }
    void clearRois() { rois.clear(); }
    QList<Contour> getRois() const { return rois; }
};
