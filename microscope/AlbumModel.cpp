/*
 * Stores the images of an album and keeps the current positions inside their lists. Reading and
 * index checks go through currentList, so they follow the time-series mode.
 */
#include "microscope/AlbumModel.h"

AlbumModel::AlbumModel(QObject* parent) : QObject(parent) {}

// Falls back to mImages when no time point can be used, so there is a list in either case. The
// reference points into the model and must not be held across a change.
const QList<Image>& AlbumModel::currentList() const
{
    if (mIsTimeSerie && !mTimePoints.isEmpty() && mCurrentTimePointIndex >= 0
        && mCurrentTimePointIndex < mTimePoints.size())
        return mTimePoints.at(mCurrentTimePointIndex);
    return mImages;
}

void AlbumModel::addImage(const Image& image)
{
    // Copying an Image clones its pixels: the album keeps its own, whatever the caller reuses.
    mImages.append(image);
    setCurrentImageIndex(currentList().size() - 1);
    mHasUnsavedImages = true;
}

Image AlbumModel::getImage(int index) const
{
    const QList<Image>& list = currentList();
    if (index < 0 || index >= list.size())
        return Image();
    return list.at(index);
}

int AlbumModel::getImageCount() const
{
    return currentList().size();
}

void AlbumModel::setCurrentImageIndex(int index)
{
    if (index >= 0 && index < currentList().size())
        mCurrentImageIndex = index;
}

void AlbumModel::setCurrentTimePointIndex(int index)
{
    if (index >= 0 && index < mTimePoints.size())
        mCurrentTimePointIndex = index;
}
