#pragma once

#include <QRect>

#include "plots/image/Contour.h"
#include "pluginframework/ImageOperation.h"

// The crop operation of the image-manipulation plug-in, as far as the image analyzer's code
// provides it: the choice of the frame on which the user draws the crop rectangle, and the
// rectangle. Its options widget and the cropping itself are the plug-in's; until then this
// operation has no options and leaves its input as it is.
class CropOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit CropOperation(QObject* parent = nullptr);
    ~CropOperation() override;

    void process(QString& path) override;
    void run(operationData& data) override;
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }

    // Asks for a stack file ("Load file to choose crop frame") and takes its first frame as
    // the frame in view; a cancelled dialog leaves an empty frame. GUI thread.
    void chooseCropFrame();
    QRect cropRect() const { return mCropRect; }

private slots:
    // The crop rectangle: the bounding rectangle of the drawn region.
    void setCropRect(Contour roi);

protected:
    QRect mCropRect;
};
