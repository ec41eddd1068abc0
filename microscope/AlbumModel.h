#pragma once

#include <QList>
#include <QObject>

#include "image/Image.h"

// The images of one snapshot album, oldest first, and which one is shown. An album in
// time-series mode holds one image list per time point; otherwise its one list.
class AlbumModel : public QObject
{
    Q_OBJECT

public:
    explicit AlbumModel(QObject* parent = nullptr);

    // Appends a deep copy, makes it the current image and marks the album unsaved.
    void addImage(const Image& image);
    // A copy of an image of the current list; an empty image for an index outside it.
    Image getImage(int index) const;
    int getImageCount() const;
    int getTimePointCount() const { return mTimePoints.size(); }
    // Each index is stored only when it is inside its list.
    void setCurrentImageIndex(int index);
    void setCurrentTimePointIndex(int index);
    int getCurrentImageIndex() const { return mCurrentImageIndex; }
    int getCurrentTimePointIndex() const { return mCurrentTimePointIndex; }
    bool isTimeSerie() const { return mIsTimeSerie; }
    void setTimeSerie(bool on) { mIsTimeSerie = on; }
    bool hasUnsavedImages() const { return mHasUnsavedImages; }
    void setUnsavedImages(bool on) { mHasUnsavedImages = on; }
    QList<Image> getImages() const { return mImages; }

private:
    const QList<Image>& currentList() const;

    QList<Image> mImages;
    QList<QList<Image>> mTimePoints;
    qint32 mCurrentImageIndex = 0;
    qint32 mCurrentTimePointIndex = 0;
    bool mIsTimeSerie = false;
    bool mHasUnsavedImages = false;
};
