#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <opencv2/core/types.hpp>

class QIODevice;

// One area of interest of a tracking and what the animal did inside it.
struct AreaInfo
{
    QString name;
    double distance = 0.0;     // mm travelled inside (steps with both ends inside)
    double averageSpeed = 0.0; // mm/s: distance over the time spent inside
    double maxSpeed = 0.0;     // mm/s: the largest step speed inside
    QRect area;                // video pixels
};

// The result of one tracking of one video: the animal's position in every tracked frame and
// what follows from it once the frame rate and the pixel size are known (cumulative distance,
// instantaneous speed, their maximum and average), also inside rectangular areas. Shared
// between the tracking plug-in, its results windows and the host; used on the GUI thread.
//
// Distances are in mm, speeds in mm/s, positions and areas in video pixels.
class TrackingModel : public QObject
{
public:
    explicit TrackingModel(QObject* parent = nullptr);
    // Reads a tracking results file (see TrackingResultsFile) from an open device. A device
    // whose fixed header lines are not those of a results file leaves the model empty, with
    // the reason in readError().
    TrackingModel(QIODevice* device, QObject* parent);
    // Why the reading constructor refused its device; empty when it read a results file.
    QString readError() const { return mReadError; }

    // The spatial calibration as the results window shows it: mm (two decimals, at most
    // calibrationMaxMm) = px (whole, 1 to calibrationMaxPx).
    struct Calibration
    {
        double mm = 1.0;
        int px = 1;
    };
    static constexpr int calibrationMaxPx = 1000;
    static constexpr double calibrationMaxMm = 1000.0;
    static constexpr int calibrationMmDecimals = 2;
    static constexpr double calibrationMmScale = 100.0; // 10^calibrationMmDecimals
    // The pair for a pixels-per-mm figure as a results file holds it (6 significant
    // digits): 1 mm = N px for a whole N up to calibrationMaxPx, else the smallest pair that
    // gives the figure (0.3 mm = 1 px for 3.33333), else the nearest.
    static Calibration calibrationFor(double pixelsPerMm);

    void addPosition(const cv::Point& position);
    // Rebuilds distances, speeds and the maximum from the positions, and the stored areas'
    // figures with them (an area's figures follow the calibration like the rest).
    void recomputeKinematics();

    void setPixelSize(double millimetresPerPixel);
    double getPixelSize() const { return mPixelSize; }
    void setFps(double fps) { mFps = fps; }
    double getFps() const { return mFps; }
    void setFrameSize(const QSize& size) { mFrameSize = size; }
    QSize getFrameSize() const { return mFrameSize; }
    void setVideoPath(const QString& path) { mVideoPath = path; }
    QString getVideoPath() const { return mVideoPath; }
    void setCalibrationMm(double mm) { mCalibrationMm = mm; }
    double getCalibrationMm() const { return mCalibrationMm; }
    void setCalibrationPx(int px) { mCalibrationPx = px; }
    int getCalibrationPx() const { return mCalibrationPx; }

    QList<cv::Point> getPositions() const { return mPositions; }
    QList<double> getDistances() const { return mDistances; }
    QList<double> getSpeeds() const { return mSpeeds; }
    QList<AreaInfo> getAreas() const { return mAreas; }

    double getTotalDistance() const { return mDistances.isEmpty() ? 0.0 : mDistances.last(); }
    // Total distance over the tracked time (frames / fps).
    double getAverageSpeed() const;
    double getMaxSpeed() const { return mMaxSpeed; }

    // Frames whose position lies in the rectangle (its border included), in increasing order.
    QVector<int> getFramesInArea(const QRect& rect) const;
    AreaInfo computeAreaInfo(const QVector<int>& frames) const;
    // Computes and appends an area; a name already taken gets the area count appended.
    void addArea(const QRect& rect, const QString& name);
    // Removes the area at that position; false when there is none.
    bool removeArea(int index);

private:
    void addStep(const cv::Point& position, int reference);
    void read(QIODevice* device);

    QList<cv::Point> mPositions;
    QList<double> mDistances;
    QList<double> mSpeeds;
    QList<AreaInfo> mAreas;
    QSize mFrameSize;
    double mFps = 0.0;
    double mMaxSpeed = 0.0;
    double mPixelSize = 1.0;
    double mCalibrationMm = 1.0;
    int mCalibrationPx = 1;
    QString mVideoPath;
    QString mReadError;
};
