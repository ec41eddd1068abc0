#include "plugins/Pathlo/tracker/AnimalTracker.h"

#include "common/VideoProperty.h"
#include "plugins/Pathlo/tracker/VideoFile.h"
#include "common/UsableCores.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProgressDialog>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include "common/LogCategories.h"

namespace {

// Above this many frames the background average samples every step-th frame only.
constexpr int kBackgroundSamples = 500;
constexpr double kDefaultFrameRate = 30.0;
constexpr int kEscapeKey = 27;

cv::Mat rectKernel(int size)
{
    return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size));
}

// Frames reach the tracker as 8-bit BGR; a grey or BGRA video is brought to that form.
cv::Mat toBgr(const cv::Mat& frame)
{
    if (frame.channels() == 3 && frame.depth() == CV_8U)
        return frame;
    cv::Mat eight = frame;
    if (frame.depth() != CV_8U)
        frame.convertTo(eight, CV_8U);
    cv::Mat bgr;
    if (eight.channels() == 1)
        cv::cvtColor(eight, bgr, cv::COLOR_GRAY2BGR);
    else if (eight.channels() == 4)
        cv::cvtColor(eight, bgr, cv::COLOR_BGRA2BGR);
    else
        bgr = eight;
    return bgr;
}

// Truncation toward zero that saturates instead of overflowing: a broken frame rate can make
// the filter's values huge.
int truncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The nearest whole pixel (halves up), saturating like truncToInt. Positions are rounded, not
// truncated: truncation moves every position toward the frame's corner by half a pixel on
// average.
int roundToInt(double v)
{
    return truncToInt(std::floor(v + 0.5));
}

// n, or n + 1 when n is even (at least 1): an even-sized kernel has no centre pixel, so
// eroding or opening with it moves a shape by half a pixel toward its anchor.
int oddKernelSize(int n)
{
    n = std::max(1, n);
    return n % 2 == 1 ? n : n + 1;
}

// r with margin pixels more on every side.
cv::Rect grown(const cv::Rect& r, int margin)
{
    return cv::Rect(r.x - margin, r.y - margin, r.width + 2 * margin, r.height + 2 * margin);
}

cv::Rect roundRect(const cv::Rect2d& r)
{
    return cv::Rect(cvRound(r.x), cvRound(r.y), cvRound(r.width), cvRound(r.height));
}

// Centroid of a contour's area, rounded to the nearest pixel; false for a contour without area.
bool centroidOf(const std::vector<cv::Point>& contour, cv::Point& centroid)
{
    const cv::Moments m = cv::moments(contour);
    if (m.m00 == 0.0)
        return false;
    centroid = cv::Point(roundToInt(m.m10 / m.m00), roundToInt(m.m01 / m.m00));
    return true;
}

} // namespace

AnimalTracker::AnimalTracker(TrackingOptions::AnimalTrackerParameters parameters, QObject* parent)
    : QObject(parent)
    , m_parameters(std::move(parameters))
{
    TrackingOptions::registerMetaTypes();
    m_initialised = false;
    m_vx = 0.0;
    m_vy = 0.0;
    m_position = cv::Point(0, 0);
    m_predicted = cv::Mat::zeros(6, 1, CV_64F);
    m_corrected = cv::Mat::zeros(6, 1, CV_64F);
    m_P = cv::Mat::eye(6, 6, CV_64F);
    m_Q = cv::Mat::eye(6, 6, CV_64F);
    m_R = cv::Mat::eye(4, 4, CV_64F) * 200.0;
    m_R.at<double>(2, 2) = 2000.0;
    m_R.at<double>(3, 3) = 2000.0;
    m_F = cv::Mat::eye(6, 6, CV_64F);
    m_H = cv::Mat::zeros(4, 6, CV_64F);
    m_K = cv::Mat::zeros(6, 4, CV_64F);
    m_z = cv::Mat::zeros(4, 1, CV_64F);
    m_dt = 1.0 / kDefaultFrameRate;
    m_position = cv::Point(m_parameters.initialPosition.x(), m_parameters.initialPosition.y());
    loadBackground(m_parameters.backgroundPath);
}

AnimalTracker::~AnimalTracker() = default;

void AnimalTracker::setPreview(std::unique_ptr<TrackingPreview> preview)
{
    m_preview = std::move(preview);
}

void AnimalTracker::setVelocity(cv::Point2d velocity)
{
    m_vx = velocity.x;
    m_vy = velocity.y;
}

QList<TrackingData> AnimalTracker::getResults() const
{
    return m_results;
}

int AnimalTracker::backgroundSamplingStep(int frameCount)
{
    if (frameCount <= 0)
        return 0;
    return frameCount / std::min(frameCount, kBackgroundSamples);
}

cv::Rect AnimalTracker::arenaInFrame(const cv::Size& size) const
{
    const QRect& a = m_parameters.arena;
    // Arenas drawn past the border are clipped to the frame.
    return cv::Rect(a.x(), a.y(), a.width(), a.height()) & cv::Rect(0, 0, size.width, size.height);
}

cv::Mat AnimalTracker::maskToArena(const cv::Mat& frame) const
{
    if (m_parameters.arena.isEmpty())
        return frame;
    cv::Mat masked = cv::Mat::zeros(frame.size(), frame.type());
    const cv::Rect arena = arenaInFrame(frame.size());
    if (!arena.empty())
        frame(arena).copyTo(masked(arena));
    return masked;
}

void AnimalTracker::loadBackground(QString file)
{
    if (file.isEmpty())
        return;
    cv::VideoCapture capture = openVideoFile(file);
    if (!capture.isOpened()) {
        qCDebug(lcPlugins) << Q_FUNC_INFO << "background file does not open:" << file;
        return;
    }
    cv::Mat frame;
    capture >> frame;
    if (frame.empty()) {
        qCDebug(lcPlugins) << Q_FUNC_INFO << "background file has no frame:" << file;
        return;
    }
    frame = toBgr(frame);
    m_background = maskToArena(frame).clone();
}

void AnimalTracker::computeBackground(const QString& videoFile)
{
    qCDebug(lcPlugins) << Q_FUNC_INFO << videoFile;
    cv::VideoCapture capture = openVideoFile(videoFile);
    if (!capture.isOpened())
        return;
    cv::Mat frame;
    capture >> frame;
    if (frame.empty())
        return;
    frame = toBgr(frame);
    cv::Mat accumulator = cv::Mat::zeros(frame.size(), CV_32FC3);

    const int n = videoPropertyAsInt(capture.get(cv::CAP_PROP_FRAME_COUNT));
    const int step = backgroundSamplingStep(n);
    if (step == 0)
        qCDebug(lcPlugins) << Q_FUNC_INFO << "the recording reports" << n << "frames: only its first frame is averaged";

    QProgressDialog progress(QStringLiteral("Calculating background..."), QStringLiteral("Cancel"), 0,
                             std::max(n, 0));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.show();

    for (int index = 0; !frame.empty() && !progress.wasCanceled(); ++index) {
        const bool sampled = step > 0 ? index % step == 0 : index == 0;
        if (!sampled) {
            if (step == 0)
                break;  // nothing more will be sampled
            capture >> frame;
            continue;
        }
        if (frame.size() != accumulator.size()) {
            qCDebug(lcPlugins) << Q_FUNC_INFO << "frame" << index << "has another size; background stops there";
            break;
        }
        frame = toBgr(frame);
        frame.convertTo(frame, CV_32FC3, 1, 0);
        cv::medianBlur(frame, frame, 5);
        cv::GaussianBlur(frame, frame, cv::Size(5, 5), 0, 0, cv::BORDER_DEFAULT);
        cv::accumulateWeighted(frame, accumulator, 0.01);
        capture >> frame;
        progress.setValue(std::min(index + 1, progress.maximum()));
        QCoreApplication::processEvents();
    }

    cv::convertScaleAbs(accumulator, accumulator, 1, 0);
    if (m_parameters.arena.isEmpty()) {
        m_background = accumulator;
    } else {
        m_background = cv::Mat::zeros(accumulator.size(), accumulator.type());
        const cv::Rect arena = arenaInFrame(accumulator.size());
        if (!arena.empty())
            accumulator(arena).copyTo(m_background(arena));
    }
    progress.setValue(progress.maximum());
    progress.close();
}

void AnimalTracker::run(const QString& videoFile)
{
    qCDebug(lcPlugins) << Q_FUNC_INFO << videoFile;
    cv::VideoCapture capture = openVideoFile(videoFile);
    if (!capture.isOpened())
        return;

    const QPoint click = m_parameters.initialPosition;
    switch (m_parameters.method) {
    case TrackingOptions::ManualClick: {
        if (click.isNull())
            return;
        const int width = videoPropertyAsInt(capture.get(cv::CAP_PROP_FRAME_WIDTH));
        const int height = videoPropertyAsInt(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
        if (width > 0 && height > 0
            && (click.x() < 0 || click.y() < 0 || click.x() >= width || click.y() >= height)) {
            qCDebug(lcPlugins) << Q_FUNC_INFO << "the click" << click << "lies outside the" << width << "x"
                     << height << "frame: nothing is tracked";
            return;
        }
        break;
    }
    case TrackingOptions::BackgroundImage:
        if (m_parameters.backgroundPath.isEmpty())
            return;
        break;
    case TrackingOptions::BackgroundFromRecording:
        break;
    default:
        return;  // saved data is loaded by the plug-in, never tracked
    }

    const double fps = capture.get(cv::CAP_PROP_FPS);
    if (std::isfinite(fps) && fps > 0.0) {
        m_dt = 1.0 / fps;
    } else {
        m_dt = 1.0 / kDefaultFrameRate;
        qCDebug(lcPlugins) << Q_FUNC_INFO << "the recording reports a frame rate of" << fps
                 << "; the motion filter assumes" << kDefaultFrameRate << "frames per second";
    }
    m_position = cv::Point(click.x(), click.y());

    if (m_parameters.method == TrackingOptions::BackgroundFromRecording)
        computeBackground(videoFile);
    if (m_parameters.method != TrackingOptions::ManualClick && m_background.empty()) {
        qCDebug(lcPlugins) << Q_FUNC_INFO << "no background image: nothing is tracked";
        return;
    }

    const int n = videoPropertyAsInt(capture.get(cv::CAP_PROP_FRAME_COUNT));
    QProgressDialog progress(QStringLiteral("Tracking animal..."), QStringLiteral("Cancel"), 0,
                             std::max(n, 0));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.show();

    const bool drawing = m_parameters.speed == TrackingOptions::Normal;
    if (drawing && !m_preview)
        m_preview = std::make_unique<HighGuiTrackingPreview>();
    // Each frame shown draws only its newest segment of the path.
    PathOverlay path;

    cv::Mat frame;
    int i = 0;
    for (;;) {
        capture >> frame;
        if (frame.empty() || progress.wasCanceled())
            break;
        frame = toBgr(frame);
        ++i;
        const TrackingData data = processFrame(frame);
        m_results.append(data);
        if (data.position.x < 0 || data.position.y < 0) {
            qCDebug(lcPlugins) << Q_FUNC_INFO << "data.position.x < 0 || data.position.y < 0";
            continue;
        }
        if (n > 0)
            progress.setValue(std::min(i, n));
        if (drawing) {
            drawOverlay(frame, data, m_results, path);
            const int key = m_preview->show(frame);
            if ((key & 0xff) == kEscapeKey)
                progress.cancel();
        }
        QCoreApplication::processEvents();
    }

    if (m_preview)
        m_preview->closeAll();
    progress.setValue(progress.maximum());
    progress.close();
}

void AnimalTracker::drawOverlay(cv::Mat& frame, const TrackingData& data, const QList<TrackingData>& trajectory,
                                PathOverlay& path)
{
    const cv::Scalar red(0, 0, 255);
    const cv::Scalar blue(255, 0, 0);
    cv::circle(frame, data.position, 2, red, 4, cv::LINE_8, 0);
    if (!data.contour.empty()) {
        const std::vector<std::vector<cv::Point>> outline{data.contour};
        cv::polylines(frame, outline, true, blue, 4, cv::LINE_8, 0);
    }
    path.draw(frame, trajectory.size() - 1, [&trajectory](int i) { return trajectory.at(i).position; }, red);
}

void AnimalTracker::drawOverlay(cv::Mat& frame, const TrackingData& data, const QList<TrackingData>& trajectory)
{
    PathOverlay path;
    drawOverlay(frame, data, trajectory, path);
}

TrackingData AnimalTracker::processFrame(cv::Mat frame)
{
    if (frame.empty())
        return TrackingData{m_position, m_contour};
    frame = toBgr(frame);
    cv::Mat masked = maskToArena(frame);
    if (m_parameters.method == TrackingOptions::ManualClick)
        trackByIntensity(masked);
    else
        subtractBackground(masked);
    return TrackingData{m_position, m_contour};
}

cv::Rect AnimalTracker::frameRect() const
{
    return cv::Rect(0, 0, m_currentFrame.cols, m_currentFrame.rows);
}

bool AnimalTracker::filterReady() const
{
    // The prediction divides the reference area by the ellipse width: no step until one exists.
    return m_ellipse.size.width > 0.f;
}

void AnimalTracker::subtractBackground(cv::Mat masked)
{
    if (m_background.size() != masked.size() || m_background.type() != masked.type()) {
        qCDebug(lcPlugins) << Q_FUNC_INFO << "the background does not match the frame size: frame skipped";
        m_currentFrame = masked.clone();
        return;
    }
    const cv::Mat& mask = foregroundMask(masked);
    // Only the frame's size is read from here on (the search window is cut to it).
    m_currentFrame = masked;
    measureLargestBlob(mask);

    const bool inside = m_position.x > 0 && m_position.x < m_currentFrame.cols && m_position.y > 0
        && m_position.y < m_currentFrame.rows;
    if (inside && filterReady()) {
        kalmanPredict();
        kalmanCorrect();
    }
}

void AnimalTracker::foregroundSteps(const cv::Mat& frame, const cv::Mat& background, ForegroundPlanes& w)
{
    // 5 x 5 median and Gaussian of the frame (into w.smoothed), its difference from the
    // background, thresholded, eroded by 5 x 5, opened by 15 x 15 (an erosion, then a
    // dilation) and dilated by 15 x 15 (into w.mask).
    cv::medianBlur(frame, w.median, 5);
    cv::GaussianBlur(w.median, w.smoothed, cv::Size(5, 5), 0, 0, cv::BORDER_DEFAULT);
    cv::absdiff(background, w.smoothed, w.diff);
    cv::cvtColor(w.diff, w.grey, cv::COLOR_BGR2GRAY);
    cv::threshold(w.grey, w.grey, 50, 255, cv::THRESH_BINARY);
    const cv::Mat large = rectKernel(15);
    const cv::Point anchor(-1, -1);
    const cv::Scalar border = cv::morphologyDefaultBorderValue();
    cv::erode(w.grey, w.mask, rectKernel(5), anchor, 1, cv::BORDER_CONSTANT, border);
    cv::erode(w.mask, w.grey, large, anchor, 1, cv::BORDER_CONSTANT, border);
    cv::dilate(w.grey, w.mask, large, anchor, 1, cv::BORDER_CONSTANT, border);
    cv::dilate(w.mask, w.grey, large, anchor, 1, cv::BORDER_CONSTANT, border);
    std::swap(w.grey, w.mask);
}

const cv::Mat& AnimalTracker::foregroundMask(cv::Mat& frame)
{
    // The steps run in horizontal stripes, one per core the process and OpenCV may use (its
    // median, most of the cost, runs on one). Each stripe works on its rows and the rows the steps reach
    // beyond them (2 median, 2 Gaussian, then 2 + 7 + 7 + 7 for the erosions and dilations),
    // as a frame of its own: its rows come out exactly as from the whole frame, and at the frame's top and
    // bottom the stripe's border is the frame's. The planes are the tracker's own and are
    // reused from frame to frame: a frame's worth of fresh memory at every step would go back
    // to the system and be faulted in again at the next frame, at more cost than the steps.
    constexpr int kSmoothingReach = 2 + 2;
    constexpr int kReach = kSmoothingReach + 2 + 3 * 7;
    // Stripes of fewer rows would spend more on the rows beyond them than they save.
    constexpr int kLeastRows = 4 * kReach;
    const int rows = frame.rows;
    const int stripes = std::max(1, std::min({usableCores(), cv::getNumThreads(), rows / kLeastRows}));
    std::vector<ForegroundPlanes>& work = m_foreground;
    work.resize(static_cast<std::size_t>(stripes) + 1);
    ForegroundPlanes& whole = work.back();
    if (stripes == 1) {
        foregroundSteps(frame, m_background, whole);
        whole.smoothed.copyTo(frame);
        return whole.mask;
    }
    const auto firstRow = [&](int s) { return rows * s / stripes; };
    const cv::Mat input = frame;
    const auto runStripe = [&](int s) {
        ForegroundPlanes& stripe = work[static_cast<std::size_t>(s)];
        const int from = std::max(0, firstRow(s) - kReach);
        const int to = std::min(rows, firstRow(s + 1) + kReach);
        // A copy, so that no step looks past the stripe's rows into the frame (the background
        // is only read pixel by pixel).
        input.rowRange(from, to).copyTo(stripe.band);
        foregroundSteps(stripe.band, m_background.rowRange(from, to), stripe);
        stripe.offset = firstRow(s) - from;
    };
    // One thread per further stripe, joined before the stripes are read; where no thread can
    // be had, the calling thread does the stripe itself. What a stripe throws reaches the
    // caller once all have ended.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(stripes));
    const auto guarded = [&](int s) {
        try {
            runStripe(s);
        } catch (...) {
            failures[static_cast<std::size_t>(s)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (int s = 1; s < stripes; ++s) {
        try {
            helpers.emplace_back(guarded, s);
        } catch (const std::system_error&) {
            guarded(s);
        }
    }
    guarded(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    whole.mask.create(frame.size(), CV_8UC1);
    for (int s = 0; s < stripes; ++s) {
        const ForegroundPlanes& stripe = work[static_cast<std::size_t>(s)];
        const int count = firstRow(s + 1) - firstRow(s);
        const cv::Range inBand(stripe.offset, stripe.offset + count);
        const cv::Range inFrame(firstRow(s), firstRow(s + 1));
        stripe.smoothed.rowRange(inBand).copyTo(frame.rowRange(inFrame));
        stripe.mask.rowRange(inBand).copyTo(whole.mask.rowRange(inFrame));
    }
    return whole.mask;
}

void AnimalTracker::measureLargestBlob(const cv::Mat& mask)
{
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(mask, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    if (contours.empty())
        return;
    std::vector<cv::Point> largest = largestContour(contours);
    cv::Point centroid;
    if (!centroidOf(largest, centroid))
        return;  // only outlines without area: nothing to measure
    m_contour = std::move(largest);
    m_position = centroid;
    m_searchWindow = roundRect(windowFromContour(m_contour));
    if (m_contour.size() >= 5) {
        m_ellipse = cv::fitEllipse(m_contour);
        m_referenceArea = static_cast<double>(m_ellipse.size.width * m_ellipse.size.height);
    }
}

std::vector<cv::Point> AnimalTracker::largestContour(const std::vector<std::vector<cv::Point>>& contours) const
{
    double best = -1.0;
    const std::vector<cv::Point>* chosen = nullptr;
    for (const auto& contour : contours) {
        const double area = cv::contourArea(contour, false);
        // An outline without area has no centroid: it is passed over.
        if (area > 0.0 && area > best) {
            best = area;
            chosen = &contour;
        }
    }
    return chosen ? *chosen : std::vector<cv::Point>();
}

std::vector<cv::Point> AnimalTracker::nearestContour(const std::vector<std::vector<cv::Point>>& contours,
                                                     cv::Point point) const
{
    double best = -1.0;
    const std::vector<cv::Point>* chosen = nullptr;
    const cv::Mat p = (cv::Mat_<int>(2, 1) << point.x, point.y);
    for (const auto& contour : contours) {
        cv::Point c;
        if (!centroidOf(contour, c))
            continue;  // no area, no centroid
        const cv::Mat cm = (cv::Mat_<int>(2, 1) << c.x, c.y);
        const double d = cv::norm(cm, p, cv::NORM_L2);
        const double score = d == 0.0 ? std::numeric_limits<double>::infinity() : 1.0 / d;
        if (score > best) {
            best = score;
            chosen = &contour;
        }
    }
    return chosen ? *chosen : std::vector<cv::Point>();
}

cv::Rect2d AnimalTracker::windowFromContour(const std::vector<cv::Point>& contour) const
{
    const cv::Rect box = cv::boundingRect(contour);
    const cv::Rect2d s = scaleRect(cv::Rect2d(box.x, box.y, box.width, box.height), 120, 120);
    double x = std::max(0.0, s.x);
    double y = std::max(0.0, s.y);
    double width = s.width;
    double height = s.height;
    if (x + width > m_currentFrame.cols)
        width = m_currentFrame.cols - x;
    if (y + height > m_currentFrame.rows)
        height = m_currentFrame.rows - y;
    return cv::Rect2d(x, y, width, height);
}

cv::Rect2d AnimalTracker::scaleRect(const cv::Rect2d& rect, double heightPercent, double widthPercent) const
{
    const int x0 = cvRound(rect.x);
    const int y0 = cvRound(rect.y);
    const int w0 = cvRound(rect.width);
    const int h0 = cvRound(rect.height);
    double width = std::round(widthPercent * rect.width / 100.0);
    double height = std::round(heightPercent * rect.height / 100.0);
    double x = std::trunc(x0 + (w0 - width) / 2.0);
    double y = std::trunc(y0 + (h0 - height) / 2.0);
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x + width > m_currentFrame.cols)
        width = m_currentFrame.cols - x;
    if (y + height > m_currentFrame.rows)
        height = m_currentFrame.rows - y;
    return cv::Rect2d(x, y, width, height);
}

void AnimalTracker::clampSearchWindow()
{
    const int columns = m_currentFrame.cols;
    const int rows = m_currentFrame.rows;
    cv::Rect& w = m_searchWindow;
    if (w.x <= 0)
        w.x = 1;
    if (w.y <= 0)
        w.y = 1;
    if (w.x >= columns)
        w.x = columns - 2;
    if (w.y >= rows)
        w.y = rows - 2;
    if (w.x + w.width >= columns)
        w.width = columns - w.x - 1;
    if (w.y + w.height >= rows)
        w.height = rows - w.y - 1;
}

void AnimalTracker::kalmanPredict()
{
    if (!filterReady())
        return;
    const double w = m_ellipse.size.width;
    m_predicted = (cv::Mat_<double>(6, 1) << m_position.x + m_dt * m_vx, m_position.y + m_dt * m_vy,
                   m_vx, m_vy, w, m_referenceArea / w);
}

void AnimalTracker::kalmanCorrect()
{
    if (!filterReady())
        return;
    m_z = (cv::Mat_<double>(4, 1) << m_position.x, m_position.y, m_ellipse.size.width,
           m_ellipse.size.height);

    const double dt = m_dt;
    const double w = m_ellipse.size.width;
    m_F = (cv::Mat_<double>(6, 6) << 1, 0, dt, 0, 0, 0,
                                     0, 1, 0, dt, 0, 0,
                                     0, 0, 1, 0, 0, 0,
                                     0, 0, 0, 1, 0, 0,
                                     0, 0, 0, 0, 1, 0,
                                     0, 0, 0, 0, -m_referenceArea / (w * w), 0);
    m_H = (cv::Mat_<double>(4, 6) << 1, 0, 0, 0, 0, 0,
                                     0, 1, 0, 0, 0, 0,
                                     0, 0, 0, 0, 1, 0,
                                     0, 0, 0, 0, 0, 1);

    m_P = m_F * m_P * m_F.t() + m_Q;
    const cv::Mat S = m_H * m_P * m_H.t() + m_R;
    cv::Mat Sinv;
    cv::invert(S, Sinv, cv::DECOMP_LU);
    m_K = m_P * m_H.t() * Sinv;
    m_corrected = m_predicted + m_K * (m_z - m_H * m_predicted);
    m_P = (cv::Mat::eye(6, 6, CV_64F) - m_K * m_H) * m_P;
    m_hasCorrection = true;

    const cv::RotatedRect before = m_ellipse;
    const double* s = m_corrected.ptr<double>();
    m_position = cv::Point(roundToInt(s[0]), roundToInt(s[1]));
    m_vx = s[2];
    m_vy = s[3];
    m_ellipse.size.width = static_cast<float>(truncToInt(s[4]));
    m_ellipse.size.height = static_cast<float>(truncToInt(m_referenceArea / s[4]));
    if (m_ellipse.size.width < 0.f || m_ellipse.size.width > 500.f)
        m_ellipse = before;
}

void AnimalTracker::trackByIntensity(const cv::Mat& masked)
{
    m_currentFrame = masked;
    ++m_frameNumber;
    const int side = std::min(masked.cols, masked.rows) / 3;
    m_searchWindow = cv::Rect(m_position.x - side / 2, m_position.y - side / 2, side, side);
    detectByIntensity();
    // Without an ellipse width the filter cannot predict; a correction then waits for a frame
    // on which the prediction ran, so that it never corrects a stale prediction.
    const bool predicted = filterReady();
    if (predicted)
        kalmanPredict();
    detectByIntensity();
    if (predicted && filterReady())
        kalmanCorrect();
}

bool AnimalTracker::findSearchContours(std::vector<std::vector<cv::Point>>& contours) const
{
    contours.clear();
    if (m_searchMask.empty())
        return false;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(m_searchMask, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE,
                     cv::Point(0, 0));
    return !contours.empty();
}

void AnimalTracker::detectByIntensity()
{
    if (!segmentByIntensity())
        return;
    std::vector<std::vector<cv::Point>> contours;
    if (!findSearchContours(contours))
        return;
    const cv::Point previous = m_position;
    std::vector<cv::Point> contour = nearestContour(contours, previous);
    cv::Point centroid;
    if (!centroidOf(contour, centroid))
        return;
    m_contour = std::move(contour);
    m_position = centroid;

    const double jump = cv::norm(cv::Point2d(previous) - cv::Point2d(m_position));
    const double limit = std::min(m_searchMask.rows, m_searchMask.cols) / 10.0;
    // Before the filter's first correction there is no filtered position to fall back on:
    // the measured one stands.
    if (jump > limit && m_hasCorrection) {
        const double* s = m_corrected.ptr<double>();
        m_position = cv::Point(roundToInt(s[0]), roundToInt(s[1]));
        if (segmentByIntensity() && findSearchContours(contours)) {
            contour = nearestContour(contours, m_position);
            if (centroidOf(contour, centroid)) {
                m_contour = std::move(contour);
                m_position = centroid;
            }
        }
    }

    m_searchWindow = roundRect(windowFromContour(m_contour));
    if (m_contour.size() >= 5)
        m_ellipse = cv::fitEllipse(m_contour);
    if (!m_initialised) {
        m_referenceArea = static_cast<double>(m_ellipse.size.width * m_ellipse.size.height);
        m_initialised = true;
    }
}

bool AnimalTracker::segmentByIntensity()
{
    if (m_currentFrame.empty())
        return false;
    const cv::Rect frame = frameRect();
    if (!m_initialised) {
        if (!frame.contains(m_position)) {
            qCDebug(lcPlugins) << Q_FUNC_INFO << "the position" << m_position.x << m_position.y
                     << "lies outside the frame: no grey level to follow";
            return false;
        }
        // Until the first blob the whole frame's candidates are needed: the distractors are
        // taken from them.
        m_animalGreyLevel = greyPlane(frame).at<uchar>(m_position.y, m_position.x);
        const cv::Mat& distance = distancePlane(frame);
        clampSearchWindow();
        const cv::Rect inside = m_searchWindow & frame;
        m_intensityThreshold = inside.empty() ? 0 : static_cast<int>(0.5 * cv::mean(distance(inside))[0]);
    }

    const int shorter = std::min(m_currentFrame.rows, m_currentFrame.cols);
    int a = static_cast<int>(std::max(m_ellipse.size.width, m_ellipse.size.height));
    if (a == 0)
        a = shorter / 3;
    if (a > 0) {
        const int b = shorter / 10;
        if (a < b) {
            a = b;
            m_ellipse.size.width = static_cast<float>(b);
            m_ellipse.size.height = static_cast<float>(b);
        }
    }
    // Small frames give kernels under one pixel; one pixel is the least a kernel can be. The
    // sizes are odd, so that the kernels are centred and the shape stays where it is.
    m_lastErosionKernel = oddKernelSize(a / 12);
    m_lastOpeningKernel = oddKernelSize(a / 6);

    m_searchWindow = roundRect(scaleRect(cv::Rect2d(m_searchWindow.x, m_searchWindow.y,
                                                    m_searchWindow.width, m_searchWindow.height),
                                         100, 100));
    const cv::Rect window = m_searchWindow & frame;

    // Later only the candidates inside the search window count. Each is decided by the frame
    // within the erosion's reach and twice the opening's around it, so the planes are made on
    // the window and that margin: every step reads there only what it reads in the whole frame,
    // or the frame's own border.
    cv::Rect region = frame;
    if (m_initialised)
        region = window.empty() ? cv::Rect() : grown(window, m_lastErosionKernel / 2 + 2 * (m_lastOpeningKernel / 2)) & frame;
    if (!region.empty())
        candidatePlane(region);

    m_searchMask = cv::Mat::zeros(m_currentFrame.size(), CV_8UC1);
    if (!window.empty())
        m_candidateMask(window - region.tl()).copyTo(m_searchMask(window));

    if (!m_initialised)
        cv::absdiff(m_searchMask, m_candidateMask, m_background);
    if (!window.empty() && m_background.size() == m_searchMask.size() && m_background.type() == m_searchMask.type()) {
        cv::Mat inWindow = m_searchMask(window);
        cv::subtract(inWindow, m_background(window), inWindow);
    }

    // The search mask is empty outside the window. The opening keeps it so; the closing can
    // reach one kernel radius beyond. Both are made on the window and the margin they read,
    // twice over with the closing.
    if (!window.empty()) {
        constexpr int kRadius = 15 / 2;
        const bool closing = m_parameters.correctLightSource;
        const cv::Rect reach = grown(window, closing ? 5 * kRadius : 2 * kRadius) & frame;
        cv::Mat local = m_searchMask(reach).clone();
        cv::morphologyEx(local, local, cv::MORPH_OPEN, rectKernel(15), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
        if (closing)
            cv::morphologyEx(local, local, cv::MORPH_CLOSE, rectKernel(15), cv::Point(-1, -1), 1,
                             cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        const cv::Rect result = (closing ? grown(window, kRadius) : window) & frame;
        local(result - reach.tl()).copyTo(m_searchMask(result));
    }
    return true;
}

const cv::Mat& AnimalTracker::greyPlane(const cv::Rect& region)
{
    IntensityPlanes& planes = m_planes;
    if (planes.frameNumber != m_frameNumber || planes.region != region || planes.frameSize != m_currentFrame.size()) {
        planes = IntensityPlanes();
        planes.frameNumber = m_frameNumber;
        planes.frameSize = m_currentFrame.size();
        planes.region = region;
        cv::cvtColor(m_currentFrame(region), planes.grey, cv::COLOR_BGR2GRAY);
    }
    return planes.grey;
}

const cv::Mat& AnimalTracker::distancePlane(const cv::Rect& region)
{
    IntensityPlanes& planes = m_planes;
    greyPlane(region);
    if (planes.level != m_animalGreyLevel) {
        cv::absdiff(planes.grey, cv::Scalar(m_animalGreyLevel), planes.distance);
        // The frame's top-left pixel, wherever the region lies.
        cv::Mat corner;
        cv::cvtColor(m_currentFrame(cv::Rect(0, 0, 1, 1)), corner, cv::COLOR_BGR2GRAY);
        const uchar v0 = cv::saturate_cast<uchar>(std::abs(int(corner.at<uchar>(0, 0)) - m_animalGreyLevel));
        planes.distance.setTo(255, planes.distance == v0);
        planes.level = m_animalGreyLevel;
        planes.candidates.release();
    }
    return planes.distance;
}

void AnimalTracker::candidatePlane(const cv::Rect& region)
{
    IntensityPlanes& planes = m_planes;
    const cv::Mat& distance = distancePlane(region);
    if (!planes.candidates.empty() && planes.erosionKernel == m_lastErosionKernel
        && planes.openingKernel == m_lastOpeningKernel && planes.threshold == m_intensityThreshold) {
        m_candidateMask = planes.candidates;
        return;
    }
    cv::Mat eroded;
    cv::erode(distance, eroded,
              cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(m_lastErosionKernel, m_lastErosionKernel)),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::threshold(eroded, m_candidateMask, m_intensityThreshold, 255, cv::THRESH_BINARY_INV);
    cv::morphologyEx(m_candidateMask, m_candidateMask, cv::MORPH_OPEN, rectKernel(m_lastOpeningKernel),
                     cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    if (m_parameters.correctLightSource) {
        cv::Mat hsv;
        cv::cvtColor(m_currentFrame(region), hsv, cv::COLOR_BGR2HSV);
        std::vector<cv::Mat> channels;
        cv::split(hsv, channels);
        cv::Mat weak;
        cv::threshold(channels[1], weak, 10, 255, cv::THRESH_BINARY_INV);
        cv::bitwise_or(m_candidateMask, weak, m_candidateMask);
    }
    planes.erosionKernel = m_lastErosionKernel;
    planes.openingKernel = m_lastOpeningKernel;
    planes.threshold = m_intensityThreshold;
    planes.candidates = m_candidateMask;
}
