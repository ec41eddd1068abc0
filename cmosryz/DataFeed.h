#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <opencv2/core.hpp>

#include <vector>

#include "cmosryz/CmosRyzData.h"
#include "cmosryz/CmosRyzVideoChannel.h"

// Turns the numbered frames of one photometry camera into data packages of one video channel:
// keeps the frames of its cycle, mirrors the channels that take every frame, bins, and measures
// the mean of the binned frame inside every region of interest (the filled region). Lives on the
// GUI thread; frames arrive by queued connections from the camera.
class DataFeed : public QObject
{
    Q_OBJECT

public:
    explicit DataFeed(QObject* parent = nullptr);

    void setChannel(QSharedPointer<CmosRyzVideoChannel> value);
    QSharedPointer<CmosRyzVideoChannel> getChannel() const { return channel; }
    unsigned int getCycleCount() const { return cycleCount; }

    // Whether frame number n belongs to a channel of cycle index c with so many frames per cycle.
    static bool takesFrame(unsigned long n, int c, unsigned int cycleCount);

    void addRoi(const Contour& roi);
    void changeRoi(const Contour& roi, int index);
    void removeRoi(int index);
    void clearRois();
    // Drops the cached masks; they are rebuilt with the next frame.
    void resetMasks();

    // The mean of image inside each region (filled), measured on the regions' bounding
    // rectangles; a region with no pixel inside the image gives NaN. Masks are cached in
    // masks for the image's size.
    struct RoiMask
    {
        cv::Rect rect;   // inside the image
        cv::Mat mask;    // CV_8U, rect's size; empty when the region has no pixel in the image
    };
    static std::vector<RoiMask> buildMasks(const QList<Contour>& rois, cv::Size imageSize);
    static double maskedMean(const cv::Mat& image, const RoiMask& mask);

public slots:
    void onFrameReady(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame);
    void setExposure(double exposure) { this->exposure = exposure; }
    void setGain(double gain) { this->gain = gain; }

signals:
    void dataPackageReady(QSharedPointer<CmosRyzData> data);

private:
    void processFrame(const cv::Mat& frame);
    void computeRoiMeans(const cv::Mat& image, CmosRyzData& package);

    unsigned int cycleCount = 1;
    std::vector<RoiMask> masks;
    cv::Size maskSize;
    double exposure = 0.0;
    double gain = 0.0;
    double timestamp = -1.0;
    QSharedPointer<CmosRyzVideoChannel> channel;
};
