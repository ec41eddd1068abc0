#pragma once

#include "image/PathOverlay.h"
#include "plugins/Pathlo/tracker/TrackingData.h"
#include "plugins/Pathlo/tracker/TrackingOptions.h"
#include "plugins/Pathlo/tracker/TrackingPreview.h"

#include <QList>
#include <QObject>

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

// Follows one animal through a behaviour video and gives its position and blob outline for
// every frame. The animal is found by background subtraction (a background file or an average
// of the recording) or by its grey level after a click, and its path goes through a Kalman
// filter on position, velocity and ellipse size. Everything runs in the calling (GUI) thread;
// the run loop keeps the program responsive by processing pending events.
class AnimalTracker : public QObject
{
public:
    explicit AnimalTracker(TrackingOptions::AnimalTrackerParameters parameters,
                           QObject* parent = nullptr);
    ~AnimalTracker() override;

    AnimalTracker(const AnimalTracker&) = delete;
    AnimalTracker& operator=(const AnimalTracker&) = delete;

    // Tracks the whole file, appending one result per frame read, until the end, Cancel or Esc.
    void run(const QString& videoFile);
    QList<TrackingData> getResults() const;
    // Processes one frame and advances the tracker.
    TrackingData processFrame(cv::Mat frame);

    // Where Normal speed shows its frames; a HighGUI window unless replaced.
    void setPreview(std::unique_ptr<TrackingPreview> preview);

    // Draws a frame's result and the whole trajectory so far onto the frame, as the preview shows it.
    static void drawOverlay(cv::Mat& frame, const TrackingData& data, const QList<TrackingData>& trajectory);
    // The same, frame after frame of one run: path keeps what earlier frames drew, so that only
    // the newest segments are drawn.
    static void drawOverlay(cv::Mat& frame, const TrackingData& data, const QList<TrackingData>& trajectory,
                            PathOverlay& path);

    // How many frames apart the background average samples a recording of frameCount frames;
    // 0 when the count is unknown (zero or negative): then only the first frame is sampled.
    static int backgroundSamplingStep(int frameCount);

    // Detection steps, open for the plug-in's preview and for checking them one by one.
    void measureLargestBlob(const cv::Mat& mask);
    std::vector<cv::Point> largestContour(const std::vector<std::vector<cv::Point>>& contours) const;
    std::vector<cv::Point> nearestContour(const std::vector<std::vector<cv::Point>>& contours,
                                          cv::Point point) const;
    cv::Rect2d windowFromContour(const std::vector<cv::Point>& contour) const;
    cv::Rect2d scaleRect(const cv::Rect2d& rect, double heightPercent, double widthPercent) const;
    void clampSearchWindow();
    void kalmanPredict();
    void kalmanCorrect();

    // The tracker's state.
    const TrackingOptions::AnimalTrackerParameters& parameters() const { return m_parameters; }
    cv::Mat background() const { return m_background; }
    void setBackground(const cv::Mat& background) { m_background = background; }
    cv::Mat currentFrame() const { return m_currentFrame; }
    void setCurrentFrame(const cv::Mat& frame)
    {
        m_currentFrame = frame;
        ++m_frameNumber;
    }
    cv::Point position() const { return m_position; }
    void setPosition(cv::Point position) { m_position = position; }
    cv::Point2d velocity() const { return {m_vx, m_vy}; }
    void setVelocity(cv::Point2d velocity);
    cv::RotatedRect ellipse() const { return m_ellipse; }
    void setEllipse(const cv::RotatedRect& ellipse) { m_ellipse = ellipse; }
    double referenceArea() const { return m_referenceArea; }
    void setReferenceArea(double area) { m_referenceArea = area; }
    double frameInterval() const { return m_dt; }
    void setFrameInterval(double dt) { m_dt = dt; }
    cv::Rect searchWindow() const { return m_searchWindow; }
    void setSearchWindow(const cv::Rect& window) { m_searchWindow = window; }
    std::vector<cv::Point> contour() const { return m_contour; }
    bool isInitialised() const { return m_initialised; }
    int animalGreyLevel() const { return m_animalGreyLevel; }
    int intensityThreshold() const { return m_intensityThreshold; }
    cv::Mat predictedState() const { return m_predicted; }
    cv::Mat correctedState() const { return m_corrected; }
    cv::Mat errorCovariance() const { return m_P; }
    // Kernel sizes the intensity method used last: elliptic erosion and rectangular opening.
    int lastErosionKernel() const { return m_lastErosionKernel; }
    int lastOpeningKernel() const { return m_lastOpeningKernel; }

private:
    void loadBackground(QString file);
    void computeBackground(const QString& videoFile);
    cv::Mat maskToArena(const cv::Mat& frame) const;
    cv::Rect arenaInFrame(const cv::Size& size) const;
    void subtractBackground(cv::Mat masked);
    // The background methods' foreground mask of a frame, which is smoothed in place.
    const cv::Mat& foregroundMask(cv::Mat& frame);
    void trackByIntensity(const cv::Mat& masked);
    void detectByIntensity();
    bool segmentByIntensity();
    // The click method's planes over a region of the current frame (cached, see m_planes).
    const cv::Mat& greyPlane(const cv::Rect& region);
    const cv::Mat& distancePlane(const cv::Rect& region);
    void candidatePlane(const cv::Rect& region); // into m_candidateMask
    bool findSearchContours(std::vector<std::vector<cv::Point>>& contours) const;
    bool filterReady() const;
    cv::Rect frameRect() const;

    TrackingOptions::AnimalTrackerParameters m_parameters;
    QList<TrackingData> m_results;
    int m_animalGreyLevel = 0;
    int m_intensityThreshold = 0;
    bool m_initialised = false;
    double m_dt = 1.0 / 30.0;
    cv::Mat m_background;     // 8-bit BGR background, or the distractor mask of the click method
    cv::Mat m_currentFrame;
    cv::Mat m_candidateMask; // over the planes' region (below)
    // The frame on show counts up with every frame given to the tracker. What the click
    // method's segmentation makes of one frame is kept for its further detections on the same
    // frame (two or three per frame), as long as the region and the values it came from are the
    // same. The region is the whole frame until the first blob, then the search window and the
    // margin its candidates depend on.
    quint64 m_frameNumber = 0;
    struct IntensityPlanes
    {
        quint64 frameNumber = 0;
        cv::Size frameSize;
        cv::Rect region;
        cv::Mat grey;
        int level = -1;
        cv::Mat distance; // |grey - level|, the frame's corner level made 255
        int erosionKernel = 0;
        int openingKernel = 0;
        int threshold = 0;
        cv::Mat candidates; // the candidate mask made from them
    };
    IntensityPlanes m_planes;
    // The background methods' working planes, kept from frame to frame: one set per stripe
    // of the frame, and the last for the whole frame.
    struct ForegroundPlanes
    {
        cv::Mat band;
        cv::Mat median;
        cv::Mat smoothed;
        cv::Mat diff;
        cv::Mat grey;
        cv::Mat mask;
        int offset = 0; // of the stripe's first row in its band
    };
    static void foregroundSteps(const cv::Mat& frame, const cv::Mat& background, ForegroundPlanes& planes);
    std::vector<ForegroundPlanes> m_foreground;
    cv::Mat m_searchMask;
    cv::Rect m_searchWindow;
    cv::RotatedRect m_ellipse{cv::Point2f(0.f, 0.f), cv::Size2f(0.f, 0.f), 0.f};
    std::vector<cv::Point> m_contour;
    double m_vx = 0.0;
    double m_vy = 0.0;
    cv::Point m_position{0, 0};
    cv::Mat m_predicted;
    cv::Mat m_corrected;
    cv::Mat m_P;
    cv::Mat m_F;
    cv::Mat m_H;
    cv::Mat m_Q;
    cv::Mat m_K;
    cv::Mat m_R;
    cv::Mat m_z;
    double m_referenceArea = 0.0;
    bool m_hasCorrection = false;  // the filter has corrected at least once
    int m_lastErosionKernel = 0;
    int m_lastOpeningKernel = 0;
    std::unique_ptr<TrackingPreview> m_preview;
};
