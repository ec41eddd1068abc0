#include "plugins/Pixvane/display/DisplayTabPartition.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QScrollBar>

#include "plugins/Pixvane/core/DisplayTabModel.h"
#include "common/LogCategories.h"

DisplayTabPartition::DisplayTabPartition(QSharedPointer<QThread> thread, QWidget* parent)
    : DisplayTab(thread, parent)
{
    mTotalFrames = 0;
    mVirtuallyLoaded = true;
    mModel->setVirtuallyLoaded(true);
    connect(mModel, &DisplayTabModel::imageLoadedVirtual, this, [this](QList<Image> images, int nr) {
        onImageLoadedVirtual(images, nr);
        emit imagesLoaded();
    });
    // By reference: a frame is megabytes, and every copy of an Image clones its pixels.
    connect(mModel, &DisplayTabModel::updateImageList, this, [this](const Image& image) { takeFrame(image); });
}

void DisplayTabPartition::onImageLoadedVirtual(QList<Image> images, int nr)
{
    mTotalFrames = qMax(0, nr);
    mModel->setImages(images);
    mModel->setImageCount(mTotalFrames);
    ui->hs_image->setMaximum(qMax(0, mTotalFrames - 1));
    onSliderImgValueChanged(0);
}

void DisplayTabPartition::onSliderImgValueChanged(int value)
{
    mModel->setCurrentIndex(0);
    ui->lb_image->setText(QStringLiteral("%1/%2").arg(value + 1).arg(mModel->imageCount()));
    mCurrentFrame = value;
    // Read on the worker's thread, behind any job already queued; drawn when it arrives.
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "accessFrameAtIndex", Qt::QueuedConnection, Q_ARG(int, value));
    emit imageIdxChanged(value);
}

void DisplayTabPartition::updateImageList(Image image)
{
    takeFrame(image);
}

void DisplayTabPartition::takeFrame(const Image& image)
{
    // Assignment shares the pixels (copy construction would clone them); the frame is only
    // read from here on.
    QList<Image> frame;
    frame.append(Image());
    frame.first() = image;
    mModel->setImages(frame);
    mModel->setImageCount(mTotalFrames);
    displayImage();
}

void DisplayTabPartition::displayImage()
{
    drawCurrentFrame(false);
}

void DisplayTabPartition::showNextFrame()
{
    const int count = mModel->imageCount();
    if (count <= 0)
        return;
    mCurrentFrame += 1;
    if (mCurrentFrame >= count)
        mCurrentFrame = 0;
    ui->hs_image->setValue(mCurrentFrame);
}

void DisplayTabPartition::keyPressEvent(QKeyEvent* event)
{
    Q_UNUSED(event)
    qCDebug(lcPlugins) << Q_FUNC_INFO;
}
