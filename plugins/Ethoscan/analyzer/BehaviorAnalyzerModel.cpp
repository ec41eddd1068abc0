#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerModel.h"

#include "common/VideoProperty.h"

#include <QFileInfo>
#include <QSet>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include <algorithm>
#include <cmath>

BehaviorAnalyzerModel::BehaviorAnalyzerModel(QObject* parent) : QObject(parent), mCapture(new cv::VideoCapture)
{
    qRegisterMetaType<QSharedPointer<QCPGraphDataContainer>>("QSharedPointer<QCPGraphDataContainer>");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<QList<cv::Point>>("QList<cv::Point>");
}

BehaviorAnalyzerModel::~BehaviorAnalyzerModel()
{
    if (mCapture->isOpened())
        mCapture->release();
    qDeleteAll(mSeries);
}

void BehaviorAnalyzerModel::openVideo(const QString& path)
{
    if (mCapture->isOpened())
        mCapture->release();
    mTrajectory.clear();
    mPath.reset();
    mNextFrame = -1;
    const std::string file = path.toUtf8().toStdString();
    // FFmpeg seeks by frame reliably and reads every container offered. Other back ends are
    // used only where OpenCV has no FFmpeg: offered any file, some probe cameras and USB
    // devices instead of failing.
    const int backEnd = cv::videoio_registry::hasBackend(cv::CAP_FFMPEG) ? cv::CAP_FFMPEG : cv::CAP_ANY;
    const bool opened = !file.empty() && QFileInfo::exists(path) && mCapture->open(file, backEnd);
    if (opened) {
        mFrameHeight = videoPropertyAsInt(mCapture->get(cv::CAP_PROP_FRAME_HEIGHT));
        mFrameWidth = videoPropertyAsInt(mCapture->get(cv::CAP_PROP_FRAME_WIDTH));
        mFps = mCapture->get(cv::CAP_PROP_FPS);
        mFrameCount = videoPropertyAsInt(mCapture->get(cv::CAP_PROP_FRAME_COUNT));
        mNextFrame = 0;
        mFrameCount = readableFrameCount();
    } else {
        mFrameHeight = 0;
        mFrameWidth = 0;
        mFps = 0.0;
        mFrameCount = 0;
    }
    if (!std::isfinite(mFps) || mFps < 0)
        mFps = 0.0;
    mVideoPath = path;
}

int BehaviorAnalyzerModel::readableFrameCount()
{
    // The count a container declares can exceed what it holds (a Matroska file whose
    // timestamps start late counts its duration from 0): the slider would run into frames
    // that do not exist. The declared last frame is read once; when it cannot be, the last
    // frame that can is searched for (frames are readable up to some index, none after it).
    const int declared = mFrameCount;
    if (declared <= 0 || !frameAt(declared - 1).empty())
        return declared;
    if (frameAt(0).empty())
        return 0;
    int readable = 0;         // known to read
    int missing = declared - 1; // known not to
    while (missing - readable > 1) {
        const int middle = readable + (missing - readable) / 2;
        if (frameAt(middle).empty())
            missing = middle;
        else
            readable = middle;
    }
    return readable + 1;
}

bool BehaviorAnalyzerModel::isVideoOpened() const
{
    return mCapture->isOpened();
}

bool BehaviorAnalyzerModel::seekTo(int idx)
{
    if (idx == mNextFrame)
        return true;
    mNextFrame = -1;
    if (!mCapture->set(cv::CAP_PROP_POS_FRAMES, idx))
        return false;
    // The reader reports the index of the frame it delivers next. Where a seek ends up short
    // of the frame, decode forward; where it overshoots, start again from the first frame.
    int position = videoPropertyAsInt(std::round(mCapture->get(cv::CAP_PROP_POS_FRAMES)));
    if (position > idx || position < 0) {
        if (!mCapture->set(cv::CAP_PROP_POS_FRAMES, 0))
            return false;
        position = 0;
    }
    while (position < idx) {
        if (!mCapture->grab())
            return false;
        ++position;
    }
    mNextFrame = idx;
    return true;
}

cv::Mat BehaviorAnalyzerModel::frameAt(int idx)
{
    cv::Mat image;
    if (!mCapture->isOpened() || idx < 0 || (mFrameCount > 0 && idx >= mFrameCount))
        return image;
    if (!seekTo(idx))
        return image;
    if (mCapture->read(image) && !image.empty())
        mNextFrame = idx + 1;
    else
        mNextFrame = -1;
    return image;
}

void BehaviorAnalyzerModel::setCurrentImageIdx(int idx)
{
    const double fps = mCapture->isOpened() ? mCapture->get(cv::CAP_PROP_FPS) : 0.0;
    cv::Mat image = frameAt(idx);
    if (!mTrajectory.isEmpty())
        drawTrajectory(image, idx);
    emit newImageRequested(image, timestampOf(idx, fps));
}

int BehaviorAnalyzerModel::timestampOf(int idx, double fps)
{
    if (!(fps > 0) || !std::isfinite(fps))
        return 0;
    const double ms = idx * (1.0 / fps) * 1000;
    if (!std::isfinite(ms) || std::fabs(ms) >= 2147483647.0)
        return 0;
    return int(ms);
}

namespace {
const cv::Scalar kPathColour(0, 0, 255);
const cv::Scalar kMarkerColour(0, 255, 0);

void drawMarker(cv::Mat& image, const QList<cv::Point>& trajectory, int idx)
{
    const int n = trajectory.size();
    const cv::Scalar green = kMarkerColour;
    if (idx >= 0 && idx < n) {
        const cv::Point p = trajectory.at(idx);
        cv::circle(image, p, 20, green, 2, cv::LINE_8);
        cv::line(image, p, cv::Point(p.x, p.y - 25), green, 2, cv::LINE_8);
        cv::line(image, p, cv::Point(p.x, p.y + 25), green, 2, cv::LINE_8);
        cv::line(image, p, cv::Point(p.x - 25, p.y), green, 2, cv::LINE_8);
        cv::line(image, p, cv::Point(p.x + 25, p.y), green, 2, cv::LINE_8);
    }
}
} // namespace

void BehaviorAnalyzerModel::drawTrajectory(cv::Mat& image, const QList<cv::Point>& trajectory, int idx)
{
    if (image.empty())
        return;
    const int n = trajectory.size();
    for (int i = 1; i < idx && i < n; ++i)
        cv::line(image, trajectory.at(i), trajectory.at(i - 1), kPathColour, 2, cv::LINE_8, 0);
    drawMarker(image, trajectory, idx);
}

void BehaviorAnalyzerModel::drawTrajectory(cv::Mat& image, int idx)
{
    if (image.empty())
        return;
    // Segment i joins point i - 1 to point i; frame idx shows segments 1 to idx - 1.
    const int last = std::min(idx - 1, mTrajectory.size() - 1);
    mPath.draw(image, last, [this](int i) { return mTrajectory.at(i); }, kPathColour);
    drawMarker(image, mTrajectory, idx);
}

void BehaviorAnalyzerModel::handleTrajectory(QList<cv::Point> trajectory)
{
    mTrajectory = trajectory;
    mPath.reset();
}

void BehaviorAnalyzerModel::keepColumns(const QList<int>& columns)
{
    for (int k = mHeaders.size() - 1; k >= 0; --k) {
        if (!columns.contains(k))
            mHeaders.removeAt(k);
    }
}

QString BehaviorAnalyzerModel::uniqueGroupName(const QString& base) const
{
    QSet<QString> names;
    for (const DataSeries* s : mSeries)
        names.insert(s->getTimeAxisHeader());
    if (names.isEmpty())
        return base;
    return QStringLiteral("%1_%2").arg(base).arg(names.size());
}

void BehaviorAnalyzerModel::addTraces(const QVector<QVector<QPointF>>& data)
{
    const QString group = uniqueGroupName(mHeaders.value(0, QStringLiteral("Time(s)")));
    QSet<QString> used;
    for (int a = 0; a < data.size(); ++a) {
        QString header = mHeaders.value(a + 1);
        if (header.isEmpty())
            header = QStringLiteral("Trace %1").arg(a + 1);
        // Two columns of one load with one name stay two traces.
        const QString base = header;
        for (int copy = 2; used.contains(header); ++copy)
            header = QStringLiteral("%1 (%2)").arg(base).arg(copy);
        used.insert(header);
        auto* series = new DataSeries;
        series->setData(data.at(a));
        series->setHeader(header);
        series->setTimeAxisHeader(group);
        series->setProcessed(false);
        series->setShown(true);
        delete mSeries.take(header);
        mSeries.insert(header, series);
        emit dataAvailable(series->getData(), header);
    }
}

void BehaviorAnalyzerModel::clearData()
{
    mHeaders.clear();
    qDeleteAll(mSeries);
    mSeries.clear();
}
