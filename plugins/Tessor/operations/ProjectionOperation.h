#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <opencv2/core.hpp>

#include "pluginframework/ImageOperation.h"

namespace Ui
{
class StackOperationWidget;
}

// Reduces a stack to one frame: per pixel the maximum, average, sum or minimum over all
// frames, written as 16-bit pixels (rounded, saturated). The result replaces the frames in
// memory, or is the only frame of "<input>_Stack.orvex" beside a file input. The projected
// frame carries frame 0's exposure, gain, sensor, LED power and size, and no timestamps.
// Nothing may follow it in a batch workflow.
//
// In memory when about 2 x 0.775 MiB per frame are free, else through a temporary stack.
// The file path holds at most two frames and one float column: pair by pair for maximum,
// minimum and sum (so a sum saturates at every step), by accumulation for the average.
class ProjectionOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit ProjectionOperation(QObject* parent = nullptr);
    ~ProjectionOperation() override;

    void process(QString& file) override;
    void run(operationData& data) override;
    QWidget* optionsWidget() override { return mOptionsWidget.data(); }
    QWidget* batchOptionsWidget() override { return mOptionsWidget.data(); }

    void projectImages(QList<Image>& frames);
    QString projectionType() const { return mProjectionType; }

private slots:
    void onOptionChanged(QString txt);

private:
    // Every column as a 16-bit frame of rows rows; empty when canceled.
    QList<Image> matrixToImages(const cv::Mat& matrix, int rows);
    void reportFrameProgress(int index, int count);
    // The projected frame: pixels with frame 0's settings, no timestamps.
    static Image projectedFrame(const Image& pixels, const Image& first);

    QPointer<QWidget> mOptionsWidget;
    Ui::StackOperationWidget* mForm = nullptr;
    QMap<QString, int> mTypeCodes;
    QString mProjectionType = QStringLiteral("Maximum");
};
