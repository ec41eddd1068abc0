#pragma once

#include <QList>
#include <QPointer>
#include <opencv2/core.hpp>

#include "image/Contour.h"
#include "pluginframework/ImageOperation.h"

#include "pluginframework/ImageSelectionDrawer.h"

// Subtracts one background level from every pixel of every frame of a stack. The user draws
// the background area on the frame in view; the level is the mean of that frame's pixels on
// the drawn outline (a one-pixel line, not the filled area, so a bright object inside the
// area changes nothing). Results are 16-bit, rounded and saturated: pixels darker than the
// background become 0. Not offered in batches (the area belongs to one stack).
//
// In memory when about 2.5 x 0.775 MiB per frame are free, else frame by frame through a
// temporary stack; the file path writes "<input>_RemoveBgd.orvex" beside its input, never
// over an input or an existing file.
class RemoveBackgroundOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit RemoveBackgroundOperation(QObject* parent = nullptr);
    ~RemoveBackgroundOperation() override;

    void process(QString& file) override;
    void run(operationData& data) override;
    // A new drawer showing the frame in view, each time; the operation deletes the earlier one
    // and, when it goes, the latest.
    QWidget* optionsWidget() override;
    QWidget* batchOptionsWidget() override { return nullptr; }

    void processImages(QList<Image>& frames);

    // The level: mean of frame's pixels on the one-pixel outline of area (0 without one).
    static double backgroundLevel(const Image& frame, const Contour& area);
    // pixels - background, rounded and saturated to 16 bits; stops (empty) when canceled.
    cv::Mat subtractBackground(const cv::Mat& pixels, double background) const;
    double computeBackground();

    double background() const { return mBackground; }
    Contour backgroundArea() const { return mBackgroundArea; }
    ImageSelectionDrawer* drawer() const { return mDrawer.data(); }

    static inline const QString stepText = QStringLiteral("Remove background");

private slots:
    void setBackgroundArea(Contour roi);

private:
    double mBackground = 0.0;
    Contour mBackgroundArea;
    QPointer<ImageSelectionDrawer> mDrawer;
};
