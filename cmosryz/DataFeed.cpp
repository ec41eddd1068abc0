/*
 * Each arriving frame is tested against the channel's cycle, then shrunk, mirrored and measured as
 * the channel asks, and leaves as one package by signal. The region masks are kept between frames:
 * each change of channel or regions made here empties them, and the next measured frame builds
 * them again. Exposure, gain and timestamp are members read while a package is filled, so their
 * latest values go into it.
 */
#include "cmosryz/DataFeed.h"

#include <opencv2/imgproc.hpp>

#include <limits>

DataFeed::DataFeed(QObject* parent) : QObject(parent)
{
    // Queued connections copy their arguments, which needs this type registered under its name.
    qRegisterMetaType<QSharedPointer<CmosRyzData>>("QSharedPointer<CmosRyzData>");
}

void DataFeed::setChannel(QSharedPointer<CmosRyzVideoChannel> value)
{
    channel = value;
    cycleCount = channel && channel->threeCycles ? 3 : 2;
    resetMasks();
}

bool DataFeed::takesFrame(unsigned long n, int c, unsigned int count)
{
    if (c == -1)
        return true;
    // The test for count comes first, since n % 0 is undefined. With count 2 and c 1, frames 1, 3
    // and 5 pass.
    if (count > 0 && c >= 0 && n % count == static_cast<unsigned long>(c))
        return true;
    // Holds whatever count is: c 2 takes frames 2, 5 and 8 even with count 2, where the remainder
    // above never reaches 2.
    return c == 2 && (n + 1) % 3 == 0;
}

void DataFeed::addRoi(const Contour& roi)
{
    if (channel)
        channel->addRoi(roi);
    resetMasks();
}

void DataFeed::changeRoi(const Contour& roi, int index)
{
    if (channel)
        channel->changeRoi(roi, index);
    resetMasks();
}

void DataFeed::removeRoi(int index)
{
    if (channel)
        channel->removeRoi(index);
    resetMasks();
}

void DataFeed::clearRois()
{
    if (channel)
        channel->clearRois();
    resetMasks();
}

void DataFeed::resetMasks()
{
    masks.clear();
    maskSize = cv::Size();
}

void DataFeed::onFrameReady(cv::Mat frame, ulong frameNumber, qulonglong timeStamp, bool isGoodFrame)
{
    if (!channel)
        return;
    // -1.0 marks a bad frame; its package still goes out, but without region means.
    timestamp = isGoodFrame ? double(timeStamp) / 1e9 : -1.0;
    if (!takesFrame(frameNumber, channel->cycleIndex, cycleCount))
        return;
    processFrame(frame);
}

void DataFeed::processFrame(const cv::Mat& frame)
{
    QSharedPointer<CmosRyzData> package(new CmosRyzData());
    cv::Mat image;
    const int bin = channel->binFactor > 1 ? channel->binFactor : 1;
    if (!frame.empty() && bin > 1)
        cv::resize(frame, image, cv::Size(), 1.0 / bin, 1.0 / bin, cv::INTER_AREA);
    if (channel->cycleIndex == -1 && !frame.empty()) {
        // The camera's frame is shared with every feed it reaches: mirror our own copy only.
        if (image.empty())
            cv::flip(frame, image, 1);
        else
            cv::flip(image, image, 1);
    }
    // Here image shares the pixels of frame, so later steps must only read them.
    if (image.empty())
        image = frame;

    package->setFrame(image);
    package->setVideoIndex(channel->index);
    package->setExposure(exposure * 1000.0);
    package->setGain(gain * 10.0);
    package->setTimestamp(timestamp);
    if (!channel->rois.isEmpty() && timestamp != -1.0 && !image.empty())
        computeRoiMeans(image, *package);
    emit dataPackageReady(package);
}

void DataFeed::computeRoiMeans(const cv::Mat& image, CmosRyzData& package)
{
    // A frame of another size (a new format or binning) gets masks of its own.
    if (masks.empty() || maskSize != image.size() || masks.size() != size_t(channel->rois.size())) {
        masks = buildMasks(channel->rois, image.size());
        maskSize = image.size();
    }
    for (size_t i = 0; i < masks.size(); ++i) {
        package.addRoiValue(maskedMean(image, masks[i]));
        package.addRoiIndex(int(i));
    }
}

std::vector<DataFeed::RoiMask> DataFeed::buildMasks(const QList<Contour>& rois, cv::Size imageSize)
{
    std::vector<RoiMask> result;
    result.reserve(size_t(rois.size()));
    const cv::Rect frameRect(cv::Point(0, 0), imageSize);
    for (const Contour& roi : rois) {
        RoiMask m;
        const std::vector<cv::Point> points = roi.toCvPoints();
        if (!points.empty()) {
            // Clips to the image: a region spanning x -5 to 14 keeps columns 0 to 14.
            const cv::Rect bounds = cv::boundingRect(points) & frameRect;
            if (bounds.area() > 0) {
                m.rect = bounds;
                m.mask = roi.filledMask(bounds.size(), -bounds.tl());
                // cv::mean gives 0 under an all-zero mask, which would pass for a dark region; an
                // empty mask leads to NaN instead.
                if (cv::countNonZero(m.mask) == 0)
                    m.mask = cv::Mat();
            }
        }
        // Pushed even when empty, so that a mask's position stays the region's index in the
        // package.
        result.push_back(m);
    }
    return result;
}

double DataFeed::maskedMean(const cv::Mat& image, const RoiMask& mask)
{
    if (mask.mask.empty())
        return std::numeric_limits<double>::quiet_NaN();
    // The rectangle must lie inside the image, which holds only for the size the masks were built
    // for. Only the first colour channel counts.
    return cv::mean(image(mask.rect), mask.mask)[0];
}
