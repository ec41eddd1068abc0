#pragma once

#include <QPointer>
#include <QRect>

#include "image/Contour.h"
#include "pluginframework/ImageOperation.h"
#include "pluginframework/ImageSelectionDrawer.h"

namespace Ui {
class CropBatchOptions;
}

// Cuts every frame of an image stack to one rectangle, the bounding rectangle of the square
// the user draws on a frame (the frame in view, or in a batch the first frame of a file the
// user picks). In memory the frames are replaced in place; from a data file the result is
// written as "<input>_Cropped.orvex" beside it, never over an input or an existing file.
//
// The rectangle is cut to each frame, so a square drawn on a larger frame or past its border
// never reads outside a frame; a rectangle that misses a frame entirely is refused (the reason
// "crop") and nothing is changed or written. No square drawn: the crop does nothing.
class CropOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit CropOperation(QObject* parent = nullptr);
    ~CropOperation() override;

    void process(QString& path) override;
    void run(operationData& data) override;
    // A new drawer showing the frame in view, at every call; the operation deletes the earlier
    // one and, when it goes, the latest.
    QWidget* optionsWidget() override;
    QWidget* batchOptionsWidget() override;

    // Asks for a stack file ("Load file to choose crop frame") and takes its first frame as
    // the frame in view; a cancelled dialog leaves an empty frame. GUI thread.
    void chooseCropFrame();
    QRect cropRect() const { return mCropRect; }
    ImageSelectionDrawer* drawer() const { return mDrawer.data(); }

    // The part of pixels inside rect (cut to the matrix); empty when they do not meet.
    static cv::Mat cut(const cv::Mat& pixels, const QRect& rect);

    static inline const QString progressText = QStringLiteral("Cropping Image..");
    static inline const QString outsideTag = QStringLiteral("crop");

private slots:
    // The crop rectangle: the bounding rectangle of the drawn region.
    void setCropRect(Contour roi);
    // Batch options: choose a file and draw the square on its first frame.
    void onCropOptionsClicked();

private:
    void cropImages(QList<Image>& frames);

    Ui::CropBatchOptions* ui = nullptr;

protected:
    QRect mCropRect;

private:
    QPointer<ImageSelectionDrawer> mDrawer;
    QPointer<QWidget> mBatchOptionsWidget;
};
