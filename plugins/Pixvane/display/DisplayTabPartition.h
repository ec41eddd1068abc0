#pragma once

#include "plugins/Pixvane/display/DisplayTab.h"

// The display tab of a stack that stays in its data file: only the frame on display is in
// memory; the worker reads each frame from the file when the slider reaches it, and region
// traces and the stack export read the frames from the file themselves. The model holds one
// frame while its frame count is the file's. Always shows grey levels (no colour map).
class DisplayTabPartition : public DisplayTab
{
    Q_OBJECT

public:
    explicit DisplayTabPartition(QSharedPointer<QThread> thread, QWidget* parent = nullptr);

    int totalFrames() const { return mTotalFrames; }
    int currentFrame() const { return mCurrentFrame; }

    void displayImage() override;
    void onSliderImgValueChanged(int value) override;

public slots:
    void updateImageList(Image image) override;

protected slots:
    void showNextFrame() override;

protected:
    // Keys the slider and the view do not use stop here and never reach the window.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onImageLoadedVirtual(QList<Image> images, int nr) override;

private:
    void takeFrame(const Image& image);

    int mTotalFrames = 0;
};
