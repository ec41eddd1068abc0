#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

#include <memory>

#include "datafile/CvMatMetaType.h"
#include "image/PathOverlay.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/TrackingInterface.h"

namespace cv {
class VideoCapture;
}

// The state of the behaviour analyzer: the open video and its declared properties, the
// frame the view asks for (with the tracked trajectory drawn in), the trace series loaded so
// far and the column names of the latest load. Lives in the GUI thread.
//
// Frames are read by index. A seek in a file whose key frames are far apart can land on
// another frame than the one asked for; the model checks where the reader stands and decodes
// forward to the exact frame, and reads on without seeking while frames are asked for in
// order (playback).
class BehaviorAnalyzerModel : public QObject
{
    Q_OBJECT

public:
    explicit BehaviorAnalyzerModel(QObject* parent = nullptr);
    ~BehaviorAnalyzerModel() override;

    // Opens a video; drops the trajectory. The path is kept also when the open fails (the
    // properties are then 0). The frame count is the number of frames that can be read, also
    // where the container declares more.
    void openVideo(const QString& path);
    bool isVideoOpened() const;
    int lastFrameIndex() const { return mFrameCount - 1; }
    double fps() const { return mFps; }
    int frameWidth() const { return mFrameWidth; }
    int frameHeight() const { return mFrameHeight; }
    int frameCount() const { return mFrameCount; }
    QString videoPath() const { return mVideoPath; }

    // Frame idx exactly as stored in the file; empty when it cannot be read.
    cv::Mat frameAt(int idx);

    void setHeaders(const QStringList& headers) { mHeaders = headers; }
    QStringList headers() const { return mHeaders; }
    // Keeps the header entries whose positions are listed, in file order.
    void keepColumns(const QList<int>& columns);
    // One series per trace, named by the header after the time column at its position (a
    // trace without a header of its own gets "Trace n", never another trace's name).
    void addTraces(const QVector<QVector<QPointF>>& data);
    // Empties the headers and deletes every series; video and trajectory stay.
    void clearData();

    const QMap<QString, DataSeries*>& series() const { return mSeries; }
    QList<cv::Point> trajectory() const { return mTrajectory; }

    // The name a new load's series get: base, or "base_n" with n the number of distinct
    // names already held.
    QString uniqueGroupName(const QString& base) const;

    // The frame's time in milliseconds: idx * (1 / fps) * 1000, truncated; 0 without a
    // frame rate.
    static int timestampOf(int idx, double fps);
    // Path up to the previous frame (red) and the marker on this frame's point (green).
    static void drawTrajectory(cv::Mat& image, const QList<cv::Point>& trajectory, int idx);
    // The same drawing through the model's path cache: frame after frame, only the newest
    // segment of the path is drawn (a path of tens of thousands of points would otherwise be
    // drawn again for every frame shown).
    void drawTrajectory(cv::Mat& image, int idx);

signals:
    void newImageRequested(cv::Mat image, int timestamp);
    void dataAvailable(QSharedPointer<QCPGraphDataContainer> data, QString header);

public slots:
    void setCurrentImageIdx(int idx);
    void handleTrajectory(QList<cv::Point> trajectory);

private:
    bool seekTo(int idx);
    // The frames that can be read, at most the declared count (mFrameCount).
    int readableFrameCount();

    int mFrameHeight = 0;
    int mFrameWidth = 0;
    double mFps = 0.0;
    int mFrameCount = 0;
    QString mVideoPath;
    std::unique_ptr<cv::VideoCapture> mCapture;
    QMap<QString, DataSeries*> mSeries;
    QStringList mHeaders;
    QList<cv::Point> mTrajectory;
    // Index of the frame the reader delivers next; -1 when unknown.
    int mNextFrame = -1;
    // The path's pixels drawn so far.
    PathOverlay mPath;
};
