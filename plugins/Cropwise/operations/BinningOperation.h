#pragma once

#include <QPointer>

#include "pluginframework/ImageOperation.h"

namespace Ui {
class BinningOptionsWidget;
}

// Shrinks every frame of an image stack by 2 or 4 in both directions by area averaging
// (OpenCV's INTER_AREA: for sides that are multiples of the factor, each output pixel is the
// mean of one block, rounded). In memory the frames are replaced in place; from a data file the
// result is written as "<input>_Binned.orvex" beside it, never over an input or an existing file.
// A frame smaller than the factor cannot be binned: the run is refused (reason "size").
class BinningOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit BinningOperation(QObject* parent = nullptr);
    ~BinningOperation() override;

    void process(QString& file) override;
    void run(operationData& data) override;
    QWidget* optionsWidget() override;
    QWidget* batchOptionsWidget() override;

    int factor() const { return mFactor; }
    // pixels resized by 1 / factor with INTER_AREA, the pixel type kept; empty when too small.
    static cv::Mat bin(const cv::Mat& pixels, int factor);

    static inline const QString progressText = QStringLiteral("Binning Image..");

private slots:
    void onFactorChanged(const QString& factor);

private:
    void binImages(QList<Image>& frames);

    Ui::BinningOptionsWidget* ui = nullptr;
    QPointer<QWidget> mOptionsWidget;
    int mFactor = 2;
};
