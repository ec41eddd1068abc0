// The animal tracker: its detection steps one by one, the motion filter against an independent
// reference, and whole runs over generated videos with a known path.

#include "plugins/Pathlo/tracker/AnimalTracker.h"

#include "tests/pathlo/SyntheticVideo.h"
#include "tests/pathlo/kalman_table.h"
#include "tests/pathlo/recorded_runs.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using TrackingOptions::AnimalTrackerParameters;

namespace {

// Stands in for the HighGUI window: keeps what it was shown and answers with scripted keys.
class RecordingPreview : public TrackingPreview
{
public:
    // Called with the running count, 1 for the first frame, and the frame itself; its return value
    // goes back to the tracker as the pressed key. Left unset, the preview answers -1, no key.
    std::function<int(int shown, const cv::Mat&)> onShow;
    int shown = 0;
    int closed = 0;
    cv::Mat last;

    // Counts before calling the script, so a script that tests for 12 acts on the twelfth frame.
    // The frame is cloned because a cv::Mat copy shares pixels, and later drawing into the
    // caller's buffer would change what the test inspects.
    int show(const cv::Mat& frame) override
    {
        ++shown;
        last = frame.clone();
        return onShow ? onShow(shown, frame) : -1;
    }
    void closeAll() override { ++closed; }
};

// Finds the tracker's progress dialog by its exact label among the visible top-level windows, as
// the tests hold no pointer to it. If the label text in the tracker changes, this returns nullptr
// and the cancel tests no longer cancel anything. A dialog that is hidden counts as gone.
QProgressDialog* trackingDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QProgressDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->labelText() == QLatin1String("Tracking animal..."))
            return dialog;
    }
    return nullptr;
}

// Builds a parameter set for one run. The defaults mean no click (a default QPoint is (0, 0)), no
// arena (a null QRect) and no background file; tests that need the preview raise the speed from
// Fastest afterwards.
AnimalTrackerParameters params(TrackingOptions::Method method, QPoint click = QPoint(),
                               QRect arena = QRect(), QString background = QString())
{
    AnimalTrackerParameters p;
    p.method = method;
    p.initialPosition = click;
    p.arena = arena;
    p.backgroundPath = background;
    p.speed = TrackingOptions::Fastest;
    return p;
}

// A uniform frame with bright blobs drawn where asked.
cv::Mat greyFrame(cv::Size size, int level)
{
    // The level goes into all three channels, so the grey conversion gives it back unchanged.
    // Blobs are added by the caller with drawBlob.
    return cv::Mat(size, CV_8UC3, cv::Scalar(level, level, level));
}

// An animal walking a loop a few pixels from the border of an odd-sized noisy frame, past a
// distractor of its grey level, among specks of its grey that come and go: the searches and
// the smoothing meet the frame's edges, and candidates cross the search window's edges.
namespace edgewalk {

// Changing any of these constants changes the generated frames, and with them the rows in
// recorded_runs.h that runsAsRecorded compares against.
const cv::Size kSize(331, 247);
// One loop is 2 x (278 + 194) = 944 px at 4 px per frame, so 236 steps; frame 236 brings the
// animal back to where frame 0 had it.
constexpr int kFrames = 237;
// The animal's half-length is 24 px, so where it heads straight for a border its tip stops 2 px
// short of it.
constexpr int kMargin = 26;
const cv::Point kDistractor(165, 124);

// Maps frame k to a point on a rectangle walked clockwise on the screen from the middle of the top
// side. The distance s is reduced side by side: at k = 35 it is 140 + 139 = 279, which passes the
// 278 px top side by 1 and gives (304, 27) on the right side.
cv::Point2d animalAt(int k)
{
    const double w = kSize.width - 1 - 2 * kMargin;
    const double h = kSize.height - 1 - 2 * kMargin;
    // The half width shifts the start to the middle of the top side, (165, 26), away from a
    // corner. The modulo wraps the walk, so any k from 0 up is valid, including the k + 1 that
    // frameAt asks for.
    double s = std::fmod(4.0 * k + w / 2.0, 2.0 * (w + h));
    if (s < w)
        return {kMargin + s, double(kMargin)};
    s -= w;
    if (s < h)
        return {kMargin + w, kMargin + s};
    s -= h;
    if (s < w)
        return {kMargin + w - s, kMargin + h};
    s -= w;
    return {double(kMargin), kMargin + h - s};
}

// The scene without the animal, the specks and the noise. The distractor is part of it, so a
// background method sees no difference there, whereas the click method must tell it from the
// animal by position.
cv::Mat background()
{
    cv::Mat frame = synthetic::floorTexture(kSize);
    synthetic::drawBlob(frame, kDistractor, cv::Size(20, 14), 30.0, synthetic::kAnimalGrey);
    return frame;
}

// Builds frame k from k alone: scene, animal, specks, then noise. Specks are drawn after the
// animal and may cover parts of it or touch its outline.
cv::Mat frameAt(int k)
{
    cv::Mat frame = background();
    const cv::Point2d at = animalAt(k);
    const cv::Point2d next = animalAt(k + 1);
    // The heading comes from the step to the next frame's point, so the ellipse turns at the
    // corners as the walk does. atan2 takes y first, and with y pointing down this is the angle
    // cv::ellipse expects.
    const double heading = std::atan2(next.y - at.y, next.x - at.x) * 180.0 / M_PI;
    synthetic::drawBlob(frame, cv::Point(int(std::lround(at.x)), int(std::lround(at.y))), cv::Size(24, 16),
                        heading, synthetic::kAnimalGrey);
    // Seeded by the frame number, so a frame does not depend on which others were built before it.
    // Adding, removing or reordering draws below shifts all later random values and no longer
    // matches the recorded runs.
    cv::RNG rng(1000 + k);
    for (int i = 0; i < 60; ++i) {
        const cv::Point centre(rng.uniform(0, kSize.width), rng.uniform(0, kSize.height));
        const cv::Size axes(rng.uniform(1, 8), rng.uniform(1, 8));
        // The upper bound is exclusive, so the specks' greys run from 201 to 230: near or equal to
        // the animal's level, and far above the floor, which stays below 130.
        synthetic::drawBlob(frame, centre, axes, rng.uniform(0.0, 180.0), synthetic::kAnimalGrey - rng.uniform(0, 30));
    }
    cv::Mat noise(kSize, CV_8UC3);
    // Values 0 to 20 are added and 10 is taken off again, which gives noise from -10 to +10 in an
    // unsigned image. The brightest sum is 230 + 20 = 250 and the floor stays above 70, so nothing
    // saturates and the noise stays symmetric.
    rng.fill(noise, cv::RNG::UNIFORM, 0, 21);
    cv::add(frame, noise, frame);
    cv::subtract(frame, cv::Scalar::all(10), frame);
    return frame;
}

// FNV-1a over the outline's points.
quint32 outlineHash(const std::vector<cv::Point>& contour)
{
    // Starts from the standard 32-bit offset basis, which is also what an empty outline returns.
    // The result depends on the order of the points, so the same shape traced from another
    // starting point hashes differently.
    quint32 h = 2166136261u;
    for (const cv::Point& p : contour)
        for (int v : {p.x, p.y})
            for (int b = 0; b < 4; ++b) {
                // Bytes are taken by shifting, lowest first, so the hash does not depend on the
                // machine's byte order. The exclusive-or comes before the multiplication; swapping
                // the two would give FNV-1 and other values than those recorded.
                h ^= quint32(v >> (8 * b)) & 0xffu;
                h *= 16777619u;
            }
    return h;
}

} // namespace edgewalk

} // namespace

// Qt Test calls the private slots in the order declared, each once per row of the _data slot that
// shares its name. The tests build their own trackers and share nothing but the files in m_dir,
// which the first test that needs one writes and later ones reuse.
class TestAnimalTracker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others. That matters here, because its first check holds
    // only as long as no tracker has been constructed in the process.
    void initTestCase();

    void scaleRect_data();
    void scaleRect();
    void windowFromContourClipsToFrame();
    void backgroundSamplingStep_data();
    void backgroundSamplingStep();

    void kalmanMatchesReference();
    void kalmanWidthOutsideRangeRestoresEllipse_data();
    void kalmanWidthOutsideRangeRestoresEllipse();
    void kalmanWaitsForAWidth();

    void largestContourFirstOfEqualAreas();
    void measureLargestBlobEqualAreasAndFourPoints();
    void nearestContourFirstOfEquallyNear();

    void intensityKernelsAndFirstWindow();
    void intensityExcludesTopLeftGrey_data();
    void intensityExcludesTopLeftGrey();
    void intensityJumpBeforeFirstCorrectionKeepsMeasurement();
    void intensityDistractorStaysMasked();
    void clickOutsideFrameIsRefused();

    void backgroundAverageOfStaticScene();
    void followsTheCircle_data();
    void followsTheCircle();
    void clickMethodHasNoMeanBias_data();
    void clickMethodHasNoMeanBias();
    void noClickOrNoVideoGivesNoResult();
    void escapeAndCancelKeepFramesDone_data();
    void escapeAndCancelKeepFramesDone();
    void cancelInFastestAndSecondRunAppends();
    void normalSpeedDrawsTrajectory();
    void previewFramesDrawTheWholePath();
    void degenerateVideos_data();
    void degenerateVideos();
    void runsAsRecorded_data();
    void runsAsRecorded();

private:
    // Returns the path of a walk video, or an empty string when it could not be written.
    QString makeVideo(const QString& name, int frames, double fps = 30.0);
    // Holds the generated videos for the whole test object and deletes them with it.
    QTemporaryDir m_dir;
};

// Checks that constructing a tracker registers the option types with Qt's meta-type system, looked
// up by name.
void TestAnimalTracker::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QMetaType::type returns 0 for a name that is not registered. This has to come before the
    // tracker below, or the later checks would not show that the constructor did the work.
    QCOMPARE(QMetaType::type("TrackingOptions::AnimalTrackerParameters"), 0);
    AnimalTracker registering(AnimalTrackerParameters{});
    QVERIFY(QMetaType::type("TrackingOptions::AnimalTrackerParameters") != 0);
    QVERIFY(QMetaType::type("TrackingOptions::Method") != 0);
    QVERIFY(QMetaType::type("TrackingOptions::Speed") != 0);
}

// The animal goes round the circle exactly once in the given number of frames. The file name is
// the only cache key: a second call with the same name returns the existing file whatever frames
// or fps it asks for, so use a new name for another length or rate.
QString TestAnimalTracker::makeVideo(const QString& name, int frames, double fps)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path)) {
        const bool written = synthetic::writeVideo(path, frames, fps, cv::Size(640, 480),
                                                   [frames](int k) { return synthetic::sceneFrame(k, frames); });
        if (!written)
            return QString();
    }
    return path;
}

// --- rectangles and steps -----------------------------------------------------------------

void TestAnimalTracker::scaleRect_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("percent");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRectF>("expected");
    // 120 x 60 about the centre (60, 35) starts at (0, 5), so here the scaled rectangle just
    // touches the left border.
    QTest::newRow("120 % keeps the centre, clipped at 0") << QRectF(10, 10, 100, 50) << 120.0 << QSize(640, 480)
                                                         << QRectF(0, 5, 120, 60);
    // The right edge at 110 is cut to the frame's 100, which leaves a width of 90.
    QTest::newRow("100 % only clips to the frame") << QRectF(10, 10, 100, 50) << 100.0 << QSize(100, 100)
                                                  << QRectF(10, 10, 90, 50);
    // 5 x 1.5 = 7.5 becomes 8. Centred, the rectangle would start left of and above the frame; the
    // origin moves to 0 and the size stays 8, so clipping at the top left does not shorten it.
    QTest::newRow("halves round away from zero") << QRectF(0, 0, 5, 5) << 150.0 << QSize(100, 100)
                                                << QRectF(0, 0, 8, 8);
    // Scaled to 72 x 48 at (594, 446), the rectangle would end at (666, 494). At the far borders
    // it is shortened: 640 - 594 = 46 and 480 - 446 = 34.
    QTest::newRow("bottom right border") << QRectF(600, 450, 60, 40) << 120.0 << QSize(640, 480)
                                        << QRectF(594, 446, 46, 34);
}

void TestAnimalTracker::scaleRect()
{
    QFETCH(QRectF, rect);
    QFETCH(double, percent);
    QFETCH(QSize, frame);
    QFETCH(QRectF, expected);
    AnimalTracker tracker(AnimalTrackerParameters{});
    // scaleRect clips to the tracker's current frame, so a frame has to be set first; only its
    // size matters here.
    tracker.setCurrentFrame(cv::Mat::zeros(frame.height(), frame.width(), CV_8UC3));
    const cv::Rect2d r = tracker.scaleRect(cv::Rect2d(rect.x(), rect.y(), rect.width(), rect.height()),
                                           percent, percent);
    QCOMPARE(QRectF(r.x, r.y, r.width, r.height), expected);
}

// The search window is the contour's bounding box at 120 %, clipped as in the scaleRect rows.
void TestAnimalTracker::windowFromContourClipsToFrame()
{
    AnimalTracker tracker(AnimalTrackerParameters{});
    tracker.setCurrentFrame(cv::Mat::zeros(480, 640, CV_8UC3));
    // Bounding box (0, 0, 100, 50): 120 % would start at (-10, -5).
    const std::vector<cv::Point> contour{{0, 0}, {99, 0}, {99, 49}, {0, 49}};
    // The origin moves to (0, 0) while the size stays at the full 120 x 60, so the window then
    // reaches further right and down than one centred on the contour.
    const cv::Rect2d w = tracker.windowFromContour(contour);
    QCOMPARE(QRectF(w.x, w.y, w.width, w.height), QRectF(0, 0, 120, 60));
    const std::vector<cv::Point> corner{{600, 440}, {639, 440}, {639, 479}, {600, 479}};
    // The 40 x 40 box grows to 48 x 48 at (596, 436); the frame ends at 640 and 480, which leaves
    // 44 each way.
    const cv::Rect2d c = tracker.windowFromContour(corner);
    QCOMPARE(QRectF(c.x, c.y, c.width, c.height), QRectF(596, 436, 44, 44));
}

// For positive counts the expected steps equal the frame count divided by 500, rounded down, and
// at least 1. The rows sit on both sides of each change: 999 and 1000, 1499 and 1500.
void TestAnimalTracker::backgroundSamplingStep_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("sampled");
    QTest::newRow("300: every frame") << 300 << 1 << 300;
    QTest::newRow("999: every frame") << 999 << 1 << 999;
    QTest::newRow("1000: every second") << 1000 << 2 << 500;
    QTest::newRow("1499: every second") << 1499 << 2 << 750;
    QTest::newRow("1500: every third") << 1500 << 3 << 500;
    // A step of 0 is the mark for a count that cannot be used, so code that loops by this step
    // must handle it apart from the rest.
    QTest::newRow("unknown count: first frame only") << 0 << 0 << 1;
    QTest::newRow("negative count: first frame only") << -7 << 0 << 1;
}

void TestAnimalTracker::backgroundSamplingStep()
{
    QFETCH(int, frames);
    QFETCH(int, step);
    QFETCH(int, sampled);
    QCOMPARE(AnimalTracker::backgroundSamplingStep(frames), step);
    // The number of frames at 0, step, 2 x step and so on below the total, a division rounded up:
    // 1499 with step 2 gives 1500 / 2 = 750. Step 0 would divide by zero and stands for the single
    // first frame.
    const int count = step > 0 ? (frames + step - 1) / step : 1;
    QCOMPARE(count, sampled);
}

// --- motion filter ------------------------------------------------------------------------

void TestAnimalTracker::kalmanMatchesReference()
{
    // One tracker goes through all the steps, so each starts from the state and covariance the
    // previous one left. A failure at one step usually drags the later ones along: look at the
    // first index reported.
    AnimalTracker tracker(AnimalTrackerParameters{});
    tracker.setFrameInterval(kKalmanDt);
    // The velocity is given once, before the first step; afterwards it is what the filter's own
    // corrections make it.
    tracker.setVelocity(cv::Point2d(kKalmanVx0, kKalmanVy0));
    int index = 0;
    for (const KalmanStep& step : kKalmanSteps) {
        // Position, ellipse size and reference area are the step's measurement and must be in
        // place before the two filter calls. The ellipse's centre and angle are fixed fillers that
        // this test does not compare.
        tracker.setPosition(cv::Point(step.mx, step.my));
        cv::RotatedRect e(cv::Point2f(50.f, 60.f), cv::Size2f(float(step.mw), float(step.mh)), 12.f);
        tracker.setEllipse(e);
        tracker.setReferenceArea(step.a0);
        // Prediction comes first, then the correction with the measurement set above; the
        // reference values were tabulated for this order.
        tracker.kalmanPredict();
        tracker.kalmanCorrect();
        const cv::Mat pred = tracker.predictedState();
        const cv::Mat corr = tracker.correctedState();
        const cv::Mat P = tracker.errorCovariance();
        // Six state values: entry 0 is the x position, 2 the x velocity and 4 the width, as the
        // width test below reads them.
        for (int i = 0; i < 6; ++i) {
            QVERIFY2(std::abs(pred.at<double>(i) - step.predicted[i]) < 1e-9, qPrintable(QString("step %1 predicted %2").arg(index).arg(i)));
            QVERIFY2(std::abs(corr.at<double>(i) - step.corrected[i]) < 1e-9, qPrintable(QString("step %1 corrected %2").arg(index).arg(i)));
        }
        // The table holds the 6 x 6 covariance row by row: i = 13 is row 2, column 1.
        for (int i = 0; i < 36; ++i)
            QVERIFY2(std::abs(P.at<double>(i / 6, i % 6) - step.P[i]) < 1e-9, qPrintable(QString("step %1 P %2").arg(index).arg(i)));
        // The position is a whole pixel and is compared exactly, unlike the state itself, which
        // has a tolerance.
        QCOMPARE(tracker.position(), cv::Point(step.px, step.py));
        QVERIFY(std::abs(tracker.velocity().x - step.vx) < 1e-9);
        QVERIFY(std::abs(tracker.velocity().y - step.vy) < 1e-9);
        QCOMPARE(double(tracker.ellipse().size.width), step.ew);
        QCOMPARE(double(tracker.ellipse().size.height), step.eh);
        ++index;
    }
    // Guards against a shortened table, with which the loop would pass after checking less.
    QCOMPARE(index, 10);
}

// One width on each side of the filter's upper limit.
void TestAnimalTracker::kalmanWidthOutsideRangeRestoresEllipse_data()
{
    QTest::addColumn<float>("width");
    QTest::addColumn<bool>("restored");
    QTest::newRow("600: restored") << 600.f << true;
    QTest::newRow("499: kept") << 499.f << false;
}

// After a correction the filter writes its width and height into the ellipse, unless the width is
// out of range: then the size from before comes back. Position and velocity are taken over in both
// cases.
void TestAnimalTracker::kalmanWidthOutsideRangeRestoresEllipse()
{
    QFETCH(float, width);
    QFETCH(bool, restored);
    AnimalTracker tracker(AnimalTrackerParameters{});
    tracker.setVelocity(cv::Point2d(300.0, 0.0));  // 10 px per frame at 30 frames/s
    tracker.setPosition(cv::Point(100, 100));
    // The fractional centre and the height 40.3 make a true restore visible: a size that had gone
    // through the filter would come back as whole numbers.
    const cv::RotatedRect before(cv::Point2f(99.5f, 98.25f), cv::Size2f(width, 40.3f), 33.f);
    tracker.setEllipse(before);
    tracker.setReferenceArea(width * 40.f);
    tracker.kalmanPredict();
    tracker.kalmanCorrect();
    const cv::RotatedRect after = tracker.ellipse();
    QCOMPARE(after.center, before.center);
    QCOMPARE(after.angle, before.angle);
    if (restored) {
        QCOMPARE(after.size, before.size);
    } else {
        // The accepted width is the corrected state cut to a whole number, unlike the position
        // below, which is rounded.
        QCOMPARE(after.size.width, float(std::trunc(tracker.correctedState().at<double>(4))));
        QVERIFY(after.size.height != before.size.height);  // 40.3 becomes a whole number
    }
    // Position and velocity keep their corrected values either way.
    QVERIFY(tracker.position().x > 100);
    // The nearest whole pixel, not the truncated one.
    QCOMPARE(tracker.position().x, int(std::floor(tracker.correctedState().at<double>(0) + 0.5)));
    // The velocity is taken over unrounded, so it equals the state entry exactly.
    QCOMPARE(tracker.velocity().x, tracker.correctedState().at<double>(2));
}

// With no ellipse and a reference area of 0 there is nothing to measure a width from. Both calls
// must then leave the tracker alone: position as set, predicted state zero, covariance the
// identity it starts with.
void TestAnimalTracker::kalmanWaitsForAWidth()
{
    AnimalTracker tracker(AnimalTrackerParameters{});
    tracker.setPosition(cv::Point(50, 60));
    tracker.setVelocity(cv::Point2d(30.0, 0.0));
    tracker.setReferenceArea(0.0);
    tracker.kalmanPredict();
    tracker.kalmanCorrect();
    QCOMPARE(tracker.position(), cv::Point(50, 60));
    QCOMPARE(cv::countNonZero(tracker.predictedState()), 0);
    // The norm of the difference is exactly 0 only when all 36 entries are untouched; even one
    // prediction would have changed the covariance.
    QCOMPARE(cv::norm(tracker.errorCovariance(), cv::Mat::eye(6, 6, CV_64F)), 0.0);
}

// --- blobs --------------------------------------------------------------------------------

void TestAnimalTracker::largestContourFirstOfEqualAreas()
{
    // Both squares have an area of 100 and the triangle 4.5. Swapping the squares in the list must
    // swap the answer, which pins down that a later contour wins only by being strictly larger.
    AnimalTracker tracker(AnimalTrackerParameters{});
    const std::vector<cv::Point> line{{5, 5}, {20, 5}};  // no area
    const std::vector<cv::Point> a{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<cv::Point> b{{50, 50}, {60, 50}, {60, 60}, {50, 60}};
    const std::vector<cv::Point> small{{0, 0}, {3, 0}, {3, 3}};
    QCOMPARE(tracker.largestContour({small, a, b}), a);
    QCOMPARE(tracker.largestContour({b, a, small}), b);
    // A contour without area is not a candidate even when it is alone; the empty result is how
    // callers learn that nothing was found.
    QVERIFY(tracker.largestContour({line}).empty());
    QVERIFY(tracker.largestContour({}).empty());
}

void TestAnimalTracker::measureLargestBlobEqualAreasAndFourPoints()
{
    // A single tracker takes the three masks in turn, so the later parts check what is kept from
    // the earlier ones.
    AnimalTracker tracker(AnimalTrackerParameters{});
    tracker.setCurrentFrame(cv::Mat::zeros(200, 200, CV_8UC3));

    // Two squares of equal area: the one findContours lists first is taken.
    cv::Mat mask = cv::Mat::zeros(200, 200, CV_8UC1);
    cv::rectangle(mask, cv::Rect(20, 20, 30, 30), cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(120, 120, 30, 30), cv::Scalar(255), cv::FILLED);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    QCOMPARE(int(contours.size()), 2);
    // The expected blob is read from findContours instead of assumed, because the order in which
    // it lists the squares is its own. The contour modes above matter, as they fix that order and
    // the centroid.
    cv::Moments first = cv::moments(contours.front());
    tracker.measureLargestBlob(mask);
    // The squares' centroids lie on halves (34.5 or 134.5): the position is the nearest pixel,
    // halves up.
    QCOMPARE(tracker.position(), cv::Point(int(std::floor(first.m10 / first.m00 + 0.5)), int(std::floor(first.m01 / first.m00 + 0.5))));
    // Whichever square came first, 34.5 or 134.5 must become 35 or 135; truncation would leave a 4
    // as the last digit.
    QCOMPARE(tracker.position().x % 10, 5);
    const cv::RotatedRect fitted = tracker.ellipse();
    const double area = tracker.referenceArea();
    QVERIFY(fitted.size.width > 0.f);
    // The product is formed in float and then widened, as the exact comparison requires.
    QCOMPARE(area, double(fitted.size.width * fitted.size.height));

    // A 2 x 2 blob has a contour of 4 points: position and window move, ellipse and area stay.
    cv::Mat tiny = cv::Mat::zeros(200, 200, CV_8UC1);
    // cv::fitEllipse needs at least five points, so a contour of four has no ellipse to offer and
    // the last good one has to stay.
    tiny(cv::Rect(100, 150, 2, 2)).setTo(255);
    tracker.measureLargestBlob(tiny);
    QCOMPARE(int(tracker.contour().size()), 4);
    QCOMPARE(tracker.position(), cv::Point(101, 151)); // centroid (100.5, 150.5)
    // The window is the blob's plain bounding box here, without the 120 % enlargement.
    QCOMPARE(tracker.searchWindow(), cv::Rect(100, 150, 2, 2));
    QCOMPARE(tracker.ellipse().size, fitted.size);
    QCOMPARE(tracker.ellipse().center, fitted.center);
    QCOMPARE(tracker.referenceArea(), area);

    // An empty mask changes nothing.
    tracker.measureLargestBlob(cv::Mat::zeros(200, 200, CV_8UC1));
    QCOMPARE(tracker.position(), cv::Point(101, 151));
    QCOMPARE(int(tracker.contour().size()), 4);
}

// Both squares are 10 px from (15, 5), so the first in the list is taken, and swapping the list
// swaps the answer.
void TestAnimalTracker::nearestContourFirstOfEquallyNear()
{
    AnimalTracker tracker(AnimalTrackerParameters{});
    const std::vector<cv::Point> left{{0, 0}, {10, 0}, {10, 10}, {0, 10}};     // centroid (5, 5)
    const std::vector<cv::Point> right{{20, 0}, {30, 0}, {30, 10}, {20, 10}};  // centroid (25, 5)
    const std::vector<cv::Point> flat{{14, 5}, {16, 5}};                       // no area
    QCOMPARE(tracker.nearestContour({left, right}, cv::Point(15, 5)), left);
    QCOMPARE(tracker.nearestContour({right, left}, cv::Point(15, 5)), right);
    // The flat contour has zero area and so no centroid to divide out; it must be passed over
    // without spoiling the search among the rest.
    QCOMPARE(tracker.nearestContour({flat, left, right}, cv::Point(24, 5)), right);
    // A distance of 0 is a valid nearest distance and must not be mistaken for nothing found.
    QCOMPARE(tracker.nearestContour({left, right}, cv::Point(25, 5)), right);  // on the centroid
    QVERIFY(tracker.nearestContour({flat}, cv::Point(15, 5)).empty());
}

// --- intensity after a click ----------------------------------------------------------------

void TestAnimalTracker::intensityKernelsAndFirstWindow()
{
    // Nothing of the clicked grey level survives on a uniform frame: the first segmentation's
    // kernels and window stay visible.
    AnimalTracker empty(params(TrackingOptions::ManualClick, QPoint(320, 240)));
    empty.processFrame(greyFrame(cv::Size(640, 480), 120));
    // A third of 480 over 12 and over 6, each made odd so that the kernel has a centre.
    QCOMPARE(empty.lastErosionKernel(), 13);
    // 480 / 3 = 160. Divided by 12 that is 13, odd already; divided by 6 it is 26, raised to 27.
    QCOMPARE(empty.lastOpeningKernel(), 27);
    // The first window is 160 x 160 with the click in its middle: 320 - 80 = 240 and 240 - 80 =
    // 160.
    QCOMPARE(empty.searchWindow(), cv::Rect(240, 160, 160, 160));
    QVERIFY(empty.contour().empty());
    QCOMPARE(empty.position(), cv::Point(320, 240));

    // A small animal (its candidate region about 40 x 36): after its ellipse is fitted the
    // kernel size never drops below a tenth of the shorter side (48).
    AnimalTracker small(params(TrackingOptions::ManualClick, QPoint(320, 240)));
    cv::Mat frame = greyFrame(cv::Size(640, 480), 60);
    synthetic::drawBlob(frame, cv::Point(320, 240), cv::Size(14, 12), 0.0, 220);
    const TrackingData data = small.processFrame(frame);
    // The lower limit of 48 sets both sizes: 48 / 12 = 4 becomes 5, and 48 / 6 = 8 becomes 9.
    QCOMPARE(small.lastErosionKernel(), 5);
    QCOMPARE(small.lastOpeningKernel(), 9);
    // The tracker counts as initialised once a segmentation has found the animal, not on the click
    // alone.
    QVERIFY(small.isInitialised());
    QCOMPARE(small.animalGreyLevel(), 220);
    QVERIFY(std::abs(data.position.x - 320) <= 1 && std::abs(data.position.y - 240) <= 1);
    QVERIFY(!data.contour.empty());
}

// The three rows differ in a single pixel, and the last one shows that the exclusion takes an
// exact match of the grey level, not a similar one.
void TestAnimalTracker::intensityExcludesTopLeftGrey_data()
{
    QTest::addColumn<int>("topLeft");
    QTest::addColumn<bool>("found");
    QTest::newRow("top-left of another grey") << 60 << true;
    QTest::newRow("top-left of the animal's grey") << 200 << false;
    QTest::newRow("top-left differing by one") << 201 << true;
}

// The grey of the frame's top-left pixel is left out of the candidates. When it equals the
// animal's, nothing remains: the contour is empty, the tracker stays uninitialised and the
// reported position is still the click.
void TestAnimalTracker::intensityExcludesTopLeftGrey()
{
    QFETCH(int, topLeft);
    QFETCH(bool, found);
    AnimalTracker tracker(params(TrackingOptions::ManualClick, QPoint(320, 240)));
    cv::Mat frame = greyFrame(cv::Size(640, 480), 60);
    synthetic::drawBlob(frame, cv::Point(320, 240), cv::Size(30, 18), 0.0, 200);
    // Only this pixel changes; the animal in the middle is the same in all rows.
    frame.at<cv::Vec3b>(0, 0) = cv::Vec3b(uchar(topLeft), uchar(topLeft), uchar(topLeft));
    const TrackingData data = tracker.processFrame(frame);
    QCOMPARE(!data.contour.empty(), found);
    QCOMPARE(tracker.isInitialised(), found);
    if (!found)
        QCOMPARE(data.position, cv::Point(320, 240));
}

void TestAnimalTracker::intensityJumpBeforeFirstCorrectionKeepsMeasurement()
{
    // The click lands on a speck of the animal's grey that the opening removes; the animal lies
    // 60 px away, beyond the jump limit of 48 px, before the filter ever corrected. The first
    // search window cuts the animal's right end off, so its centroid lies a little left.
    AnimalTracker tracker(params(TrackingOptions::ManualClick, QPoint(300, 240)));
    // The first window spans x from 220 to 380 around the click at 300, while the animal spans 335
    // to 385. The last 5 px are cut off, hence the wider tolerance in x below.
    cv::Mat frame = greyFrame(cv::Size(640, 480), 60);
    synthetic::drawBlob(frame, cv::Point(360, 240), cv::Size(25, 18), 0.0, 200);
    // A 3 x 3 patch centred on the click, so the clicked grey level is read as 200.
    frame(cv::Rect(299, 239, 3, 3)).setTo(cv::Scalar(200, 200, 200));
    const TrackingData data = tracker.processFrame(frame);
    // A jump limit applied before the first correction would hold the position near 300 and fail
    // here.
    QVERIFY2(std::abs(data.position.x - 360) <= 5 && std::abs(data.position.y - 240) <= 2,
             qPrintable(QString("%1 %2").arg(data.position.x).arg(data.position.y)));
}

void TestAnimalTracker::intensityDistractorStaysMasked()
{
    // A patch of the animal's grey outside the first search window is masked for good, also
    // when the animal later stands next to it.
    AnimalTracker tracker(params(TrackingOptions::ManualClick, QPoint(200, 240)));
    // Draws both blobs in the same grey on a plain floor, so grey level alone cannot tell them
    // apart. The first window reaches x = 280 and the distractor starts at 390, so it lies outside
    // the window when the mask is made.
    auto frameWith = [](cv::Point animal) {
        cv::Mat f = greyFrame(cv::Size(640, 480), 60);
        synthetic::drawBlob(f, cv::Point(420, 240), cv::Size(30, 30), 0.0, 200);  // distractor
        synthetic::drawBlob(f, animal, cv::Size(20, 12), 0.0, 200);
        return f;
    };
    int x = 200;
    // Forty frames at 4 px each. At x = 356 the animal's tip is at 376, 14 px short of the
    // distractor, so the two do not merge while the search window already reaches over the patch.
    for (; x <= 356; x += 4) {
        const TrackingData data = tracker.processFrame(frameWith(cv::Point(x, 240)));
        QVERIFY2(std::abs(data.position.x - x) <= 3, qPrintable(QString("at %1 got %2").arg(x).arg(data.position.x)));
    }
    // With the click method background() returns the mask of distractors, one channel with 255
    // where pixels are excluded, and not a picture of the floor. at() takes row first, so the
    // distractor's centre is (240, 420).
    const cv::Mat distractors = tracker.background();
    QCOMPARE(distractors.type(), CV_8UC1);
    QCOMPARE(int(distractors.at<uchar>(240, 420)), 255);
}

void TestAnimalTracker::clickOutsideFrameIsRefused()
{
    // The click's x of 700 lies beyond the 640 px frame. The position stays as given, and nothing
    // is segmented.
    AnimalTracker tracker(params(TrackingOptions::ManualClick, QPoint(700, 100)));
    const TrackingData data = tracker.processFrame(greyFrame(cv::Size(640, 480), 60));
    QCOMPARE(data.position, cv::Point(700, 100));
    QVERIFY(data.contour.empty());
    QVERIFY(!tracker.isInitialised());

    const QString video = makeVideo("circle.avi", 300);
    QVERIFY(!video.isEmpty());
    AnimalTracker running(params(TrackingOptions::ManualClick, QPoint(-3, 100)));
    // A whole run with such a click ends without results, instead of returning one unmoved
    // position per frame.
    running.run(video);
    QVERIFY(running.getResults().isEmpty());
}

// --- whole runs ---------------------------------------------------------------------------

void TestAnimalTracker::backgroundAverageOfStaticScene()
{
    const QString path = m_dir.filePath("static.avi");
    QVERIFY(synthetic::writeVideo(path, 100, 30.0, cv::Size(64, 48),
                                  [](int) { return greyFrame(cv::Size(64, 48), 200); }));
    // 100 frames lie below the count at which sampling starts to skip, so each frame is one
    // sample.
    AnimalTracker tracker(params(TrackingOptions::BackgroundFromRecording));
    tracker.run(path);
    const cv::Mat bg = tracker.background();
    QCOMPARE(bg.type(), CV_8UC3);
    // 100 samples from zero: (1 - 0.99^100) x 200 = 126.8.
    const double mean = cv::mean(bg)[0];
    // The average starts from black and each sample has a weight of 1 %, so after 100 samples it
    // has reached only 63 % of the true level. A plain mean would give 200 and fail.
    QVERIFY2(std::abs(mean - 126.8) < 1.5, qPrintable(QString::number(mean)));
}

void TestAnimalTracker::followsTheCircle_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QRect>("arena");
    QTest::addColumn<bool>("correctLight");
    // The arena holds the whole walk with the animal's length, x from 206 to 434 and y from 126 to
    // 354, but leaves the distractor at (560, 410) outside.
    const QRect arena(150, 100, 360, 300);
    for (const QRect& a : {QRect(), arena}) {
        const char* where = a.isNull() ? "whole frame" : "arena";
        QTest::addRow("background file, %s", where) << int(TrackingOptions::BackgroundImage) << a << false;
        QTest::addRow("background from recording, %s", where)
            << int(TrackingOptions::BackgroundFromRecording) << a << false;
        QTest::addRow("click, %s", where) << int(TrackingOptions::ManualClick) << a << false;
    }
    QTest::addRow("background file, light correction")
        << int(TrackingOptions::BackgroundImage) << QRect() << true;
    QTest::addRow("click, light correction") << int(TrackingOptions::ManualClick) << QRect() << true;
}

// Runs each method over the same 300-frame walk and compares every position with the formula that
// drew it, then checks the arena mask on the last frame and on the background.
void TestAnimalTracker::followsTheCircle()
{
    QFETCH(int, method);
    QFETCH(QRect, arena);
    QFETCH(bool, correctLight);
    constexpr int n = 300;
    const QString video = makeVideo("circle.avi", n);
    QVERIFY(!video.isEmpty());
    // A one-frame video of the scene without the animal, distractor included, so that it cancels
    // out in the difference. normalSpeedDrawsTrajectory shares this file; whichever test comes
    // first writes it.
    const QString backgroundFile = m_dir.filePath("floor.avi");
    if (!QFile::exists(backgroundFile))
        QVERIFY(synthetic::writeVideo(backgroundFile, 1, 30.0, cv::Size(640, 480),
                                      [](int) { return synthetic::backgroundScene(); }));

    const cv::Point start = synthetic::animalAt(0, n);
    AnimalTrackerParameters p = params(TrackingOptions::Method(method), QPoint(start.x, start.y), arena,
                                       method == TrackingOptions::BackgroundImage ? backgroundFile : QString());
    p.correctLightSource = correctLight;
    AnimalTracker tracker(p);
    tracker.run(video);
    const QList<TrackingData> results = tracker.getResults();
    // One result per frame, which also makes the index k below the frame number.
    QCOMPARE(results.size(), n);
    QCOMPARE(tracker.frameInterval(), 1.0 / 30.0);

    double sum = 0.0;
    double worst = 0.0;
    for (int k = 0; k < n; ++k) {
        const cv::Point truth = synthetic::animalAt(k, n);
        const cv::Point got = results.at(k).position;
        const double d2 = std::pow(got.x - truth.x, 2) + std::pow(got.y - truth.y, 2);
        sum += d2;
        worst = std::max(worst, std::sqrt(d2));
        // Setting this variable prints every position, for finding the frame where a run goes
        // astray.
        if (qEnvironmentVariableIsSet("PATHLO_TRACE"))
            qInfo("%d truth %d %d got %d %d", k, truth.x, truth.y, got.x, got.y);
        // Never the distractor: it stands over 100 px from every point of the walk.
        QVERIFY2(cv::norm(got - synthetic::kDistractor) > 60.0, qPrintable(QString("frame %1").arg(k)));
    }
    const double rms = std::sqrt(sum / n);
    qInfo("root-mean-square error %.2f px, worst %.2f px", rms, worst);
    QVERIFY2(rms <= 3.0, qPrintable(QString::number(rms)));

    if (!arena.isNull()) {
        // The background methods smooth the masked frame (5 x 5 median, then 5 x 5 Gaussian),
        // which carries the arena's border up to 4 pixels out; beyond that all is black.
        const int reach = method == TrackingOptions::ManualClick ? 0 : 4;
        // White marks the pixels that must be black: all but the arena, grown by the smoothing's
        // reach. Two 5 x 5 kernels spread 2 px each, so 4 in all.
        cv::Mat outside = cv::Mat(480, 640, CV_8UC1, cv::Scalar(255));
        outside(cv::Rect(arena.x() - reach, arena.y() - reach, arena.width() + 2 * reach,
                         arena.height() + 2 * reach)).setTo(0);
        cv::Mat frameGrey;
        // After the run the tracker's current frame is the last one as it was masked and smoothed,
        // not as read from the file.
        cv::cvtColor(tracker.currentFrame(), frameGrey, cv::COLOR_BGR2GRAY);
        QCOMPARE(cv::countNonZero(frameGrey & outside), 0);
        if (method != TrackingOptions::ManualClick) {
            // The background is masked without any spread, so here the arena's exact border
            // applies.
            cv::Mat exactlyOutside = cv::Mat(480, 640, CV_8UC1, cv::Scalar(255));
            exactlyOutside(cv::Rect(arena.x(), arena.y(), arena.width(), arena.height())).setTo(0);
            cv::Mat bgGrey;
            cv::cvtColor(tracker.background(), bgGrey, cv::COLOR_BGR2GRAY);
            QCOMPARE(cv::countNonZero(bgGrey & exactlyOutside), 0);
            // Without this an entirely black background would pass the check above.
            QVERIFY(cv::countNonZero(bgGrey) > 0);
        }
    }
}

// Several sizes and angles, because the kernel sizes follow from the animal's size and a lean
// could show with some kernels and not with others.
void TestAnimalTracker::clickMethodHasNoMeanBias_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("angle");
    QTest::newRow("65 x 39") << QSize(65, 39) << 0.0;
    QTest::newRow("53 x 33") << QSize(53, 33) << 0.0;
    QTest::newRow("41 x 25, turned 30 degrees") << QSize(41, 25) << 30.0;
    QTest::newRow("78 x 46") << QSize(78, 46) << 0.0;
    QTest::newRow("60 x 36, turned 120 degrees") << QSize(60, 36) << 120.0;
}

void TestAnimalTracker::clickMethodHasNoMeanBias()
{
    // An animal of known size walks a circle at sub-pixel positions; each frame shows the
    // pixels whose centres lie inside its ellipse (an unbiased picture of it). The click
    // method's positions must not lean any way on average: even-sized kernels and truncated
    // centroids and filter positions put it 0.5 to 1.4 px up and left, by the animal's size.
    QFETCH(QSize, size);
    QFETCH(double, angle);
    constexpr int n = 240;
    const double a = size.width() / 2.0;
    const double b = size.height() / 2.0;
    const double c = std::cos(angle * M_PI / 180.0);
    const double s = std::sin(angle * M_PI / 180.0);
    const cv::Mat floor = synthetic::floorTexture(cv::Size(640, 480));
    // The fractional centre and the unequal radii spread the positions over all parts of a pixel,
    // so rounding errors average out and a constant lean remains.
    auto truthAt = [](int k) {
        const double t = 2.0 * M_PI * k / n;
        return cv::Point2d(320.37 + 70.0 * std::cos(t), 241.81 + 55.0 * std::sin(t));
    };
    // Sets the pixels one by one because drawBlob takes whole-pixel centres and would itself add
    // the rounding this test measures.
    auto frameAt = [&](cv::Point2d centre) {
        cv::Mat frame = floor.clone();
        // The long half-axis bounds the ellipse at any angle; for 65 px that is 33 + 1 = 34 px
        // each way.
        const int reach = int(std::ceil(a)) + 1;
        for (int y = int(centre.y) - reach; y <= int(centre.y) + reach; ++y)
            for (int x = int(centre.x) - reach; x <= int(centre.x) + reach; ++x) {
                const double dx = x - centre.x;
                const double dy = y - centre.y;
                // Turns the offset into the ellipse's own axes, u along the length and v across
                // it, so the test for lying inside is the plain ellipse equation.
                const double u = dx * c + dy * s;
                const double v = -dx * s + dy * c;
                if ((u * u) / (a * a) + (v * v) / (b * b) <= 1.0)
                    frame.at<cv::Vec3b>(y, x) = cv::Vec3b(synthetic::kAnimalGrey, synthetic::kAnimalGrey, synthetic::kAnimalGrey);
            }
        return frame;
    };
    const cv::Point2d start = truthAt(0);
    AnimalTracker tracker(params(TrackingOptions::ManualClick, QPoint(int(std::lround(start.x)), int(std::lround(start.y)))));
    cv::Point2d sum(0.0, 0.0);
    double worst = 0.0;
    for (int k = 0; k < n; ++k) {
        const cv::Point2d truth = truthAt(k);
        const TrackingData data = tracker.processFrame(frameAt(truth));
        // The errors keep their sign, so deviations to opposite sides cancel in the sum and a
        // steady shift does not.
        const cv::Point2d error(data.position.x - truth.x, data.position.y - truth.y);
        sum += error;
        worst = std::max(worst, std::hypot(error.x, error.y));
    }
    const cv::Point2d bias = sum / double(n);
    qInfo("%d x %d: mean error %.3f, %.3f px, worst %.2f px", size.width(), size.height(), bias.x, bias.y, worst);
    QVERIFY2(std::abs(bias.x) <= 0.25 && std::abs(bias.y) <= 0.25,
             qPrintable(QStringLiteral("mean error %1, %2 px").arg(bias.x).arg(bias.y)));
    // A mean near zero could also come from large swings to both sides; this limit excludes that.
    QVERIFY2(worst <= 3.0, qPrintable(QString::number(worst)));
}

// Each block takes away one thing a run needs. The run must then end with an empty result list.
void TestAnimalTracker::noClickOrNoVideoGivesNoResult()
{
    const QString video = makeVideo("circle.avi", 300);
    // The point (0, 0) stands for no click, so an animal in the very corner pixel cannot be
    // chosen.
    AnimalTracker noClick(params(TrackingOptions::ManualClick, QPoint(0, 0)));
    noClick.run(video);
    QVERIFY(noClick.getResults().isEmpty());

    AnimalTracker noBackground(params(TrackingOptions::BackgroundImage));
    noBackground.run(video);
    QVERIFY(noBackground.getResults().isEmpty());

    AnimalTracker missingBackground(params(TrackingOptions::BackgroundImage, QPoint(), QRect(),
                                           m_dir.filePath("missing.avi")));
    // The background is already empty before the run, so the file is read when the tracker is
    // constructed.
    QVERIFY(missingBackground.background().empty());
    missingBackground.run(video);
    QVERIFY(missingBackground.getResults().isEmpty());

    AnimalTracker noVideo(params(TrackingOptions::BackgroundFromRecording));
    noVideo.run(m_dir.filePath("missing.avi"));
    QVERIFY(noVideo.getResults().isEmpty());

    // This method takes its data from elsewhere and tracks nothing, even with a readable video.
    AnimalTracker saved(params(TrackingOptions::SavedData));
    saved.run(video);
    QVERIFY(saved.getResults().isEmpty());
}

void TestAnimalTracker::escapeAndCancelKeepFramesDone_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Esc in the preview") << true;
    QTest::newRow("Cancel in the dialog") << false;
}

// Stops a run at its twelfth frame in one of two ways and expects the same outcome: the frames
// done are kept, the frame being shown included, and preview and dialog are closed.
void TestAnimalTracker::escapeAndCancelKeepFramesDone()
{
    QFETCH(bool, escape);
    const QString video = makeVideo("circle.avi", 300);
    const cv::Point start = synthetic::animalAt(0, 300);
    AnimalTrackerParameters p = params(TrackingOptions::ManualClick, QPoint(start.x, start.y));
    // At this speed each frame goes through the preview, which gives the script a place to act.
    p.speed = TrackingOptions::Normal;
    AnimalTracker tracker(p);
    auto preview = std::make_unique<RecordingPreview>();
    // Taken before the move below, after which the tracker owns the preview. The pointer is valid
    // for as long as the tracker keeps it.
    RecordingPreview* seen = preview.get();
    preview->onShow = [escape](int shown, const cv::Mat&) {
        if (shown != 12)
            return -1;
        // The low byte is 0x1b, 27. A tracker that compared the whole value with 27 would miss the
        // key.
        if (escape)
            return 0x10001b;  // Esc with modifier bits above the low byte
        // Cancelling from inside show() happens in the middle of a frame; the -1 that follows
        // makes sure that the dialog alone stops the run.
        if (QProgressDialog* dialog = trackingDialog())
            dialog->cancel();
        return -1;
    };
    tracker.setPreview(std::move(preview));
    tracker.run(video);
    QCOMPARE(tracker.getResults().size(), 12);
    QCOMPARE(seen->shown, 12);
    // Closed once, not once per frame or per way out.
    QCOMPARE(seen->closed, 1);
    QVERIFY(!trackingDialog());
}

// With no preview to hook into, a timer does the cancelling. The second run checks that results
// are added to the old ones rather than replacing them.
void TestAnimalTracker::cancelInFastestAndSecondRunAppends()
{
    const QString video = makeVideo("circle.avi", 300);
    const cv::Point start = synthetic::animalAt(0, 300);
    AnimalTracker tracker(params(TrackingOptions::ManualClick, QPoint(start.x, start.y)));
    int doneAtCancel = -1;
    QTimer timer;
    // A zero interval fires whenever events are processed, so this works only because the tracker
    // lets Qt handle events while it runs.
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&] {
        QProgressDialog* dialog = trackingDialog();
        // The last condition makes the cancel happen once and keeps the count from that moment.
        if (dialog && tracker.getResults().size() >= 20 && doneAtCancel < 0) {
            doneAtCancel = tracker.getResults().size();
            dialog->cancel();
        }
    });
    timer.start();
    tracker.run(video);
    timer.stop();
    QVERIFY(doneAtCancel >= 20);
    const QList<TrackingData> first = tracker.getResults();
    // Equality means that no further frame was added once the dialog had been cancelled.
    QCOMPARE(first.size(), doneAtCancel);

    // The timer is stopped, so this run goes through all 300 frames.
    tracker.run(video);
    const QList<TrackingData> both = tracker.getResults();
    QCOMPARE(both.size(), doneAtCancel + 300);
    // The earlier entries still stand at the front, in order and unchanged.
    for (int k = 0; k < first.size(); ++k)
        QCOMPARE(both.at(k).position, first.at(k).position);
}

void TestAnimalTracker::normalSpeedDrawsTrajectory()
{
    const QString video = makeVideo("circle.avi", 300);
    const QString backgroundFile = m_dir.filePath("floor.avi");
    if (!QFile::exists(backgroundFile))
        QVERIFY(synthetic::writeVideo(backgroundFile, 1, 30.0, cv::Size(640, 480),
                                      [](int) { return synthetic::backgroundScene(); }));
    AnimalTrackerParameters p = params(TrackingOptions::BackgroundImage, QPoint(), QRect(), backgroundFile);
    p.speed = TrackingOptions::Normal;
    AnimalTracker tracker(p);
    auto preview = std::make_unique<RecordingPreview>();
    RecordingPreview* seen = preview.get();
    // Esc at frame 100 ends the run there, so index 99 below is both the last result and the frame
    // kept in the preview.
    preview->onShow = [](int shown, const cv::Mat&) { return shown == 100 ? 27 : -1; };
    tracker.setPreview(std::move(preview));
    tracker.run(video);
    QCOMPARE(seen->shown, 100);
    const QList<TrackingData> results = tracker.getResults();
    // The trajectory so far is drawn in red through the first positions, the outline in blue.
    const cv::Vec3b red(0, 0, 255);
    // Position 10 was passed 89 frames earlier; red there shows that the path is drawn whole and
    // not just its newest part. Colours are in OpenCV's blue, green, red order.
    QCOMPARE(seen->last.at<cv::Vec3b>(results.at(10).position), red);
    QCOMPARE(seen->last.at<cv::Vec3b>(results.at(99).position), red);
    const cv::Point outline = results.at(99).contour.front();
    QCOMPARE(seen->last.at<cv::Vec3b>(outline), cv::Vec3b(255, 0, 0));
}

// Frame after frame of a run, the preview draws only the newest segment of the path, and each
// frame is the picture of the whole path drawn onto it: position, outline and every segment so
// far, the segments over the outline. Also when the frame size changes and when a new run
// starts.
void TestAnimalTracker::previewFramesDrawTheWholePath()
{
    const cv::Scalar red(0, 0, 255);
    const cv::Scalar blue(255, 0, 0);
    cv::RNG rng(7);
    QList<TrackingData> trajectory;
    // Carries the drawn path from one drawOverlay call to the next. It is deliberately shared by
    // the three checks below, since its restarts are what they test.
    PathOverlay path;
    // Works on the shared trajectory and path by reference, so the calls below depend on their
    // order.
    const auto check = [&](const cv::Size& size, int frames) {
        for (int k = 0; k < frames; ++k) {
            // A wandering animal that sometimes turns back over its own path.
            const cv::Point last = trajectory.isEmpty() ? cv::Point(size.width / 2, size.height / 2)
                                                        : trajectory.last().position;
            // Steps of -12 to 12 px each way, kept inside the frame. The clamp also pulls the
            // animal in when the frame has become smaller than its last position.
            const cv::Point next(std::clamp(last.x + rng.uniform(-12, 13), 0, size.width - 1),
                                 std::clamp(last.y + rng.uniform(-12, 13), 0, size.height - 1));
            std::vector<cv::Point> outline;
            cv::ellipse2Poly(next, cv::Size(24, 16), rng.uniform(0, 180), 0, 360, 10, outline);
            // Appended before drawing, because the newest segment ends at the last element of the
            // trajectory.
            trajectory.append(TrackingData{next, outline});
            const cv::Mat scene = synthetic::sceneFrame(k, frames, size);
            cv::Mat shown = scene.clone();
            AnimalTracker::drawOverlay(shown, trajectory.last(), trajectory, path);
            cv::Mat expected = scene.clone();
            // The reference picture, drawn in full each time. The order counts: dot, outline, then
            // the segments, which cover the outline where they cross it.
            cv::circle(expected, next, 2, red, 4, cv::LINE_8, 0);
            cv::polylines(expected, std::vector<std::vector<cv::Point>>{outline}, true, blue, 4, cv::LINE_8, 0);
            for (int j = 1; j < trajectory.size(); ++j)
                cv::line(expected, trajectory.at(j).position, trajectory.at(j - 1).position, red, 2, cv::LINE_8, 0);
            cv::Mat differ;
            cv::compare(shown, expected, differ, cv::CMP_NE);
            // countNonZero takes a single channel, so the three channels are laid side by side.
            // The number is therefore one of channel values, up to three per pixel.
            const int pixels = cv::countNonZero(differ.reshape(1));
            QVERIFY2(pixels == 0, qPrintable(QStringLiteral("frame %1 of %2x%3: %4 values differ")
                                                 .arg(k).arg(size.width).arg(size.height).arg(pixels)));
        }
    };
    check(cv::Size(640, 480), 300);
    check(cv::Size(320, 240), 50); // another frame size: the kept path starts again
    // The frame size stays the same, so the trajectory falling from 350 entries to 1 is what tells
    // the overlay that a new run began.
    trajectory.clear(); // a new run: its path alone
    check(cv::Size(320, 240), 50);
}

void TestAnimalTracker::degenerateVideos_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("method");
    QTest::addColumn<QRect>("arena");
    QTest::addColumn<int>("frames");
    const QList<QPair<const char*, int>> methods{
        {"click", int(TrackingOptions::ManualClick)},
        {"background file", int(TrackingOptions::BackgroundImage)},
        {"background from recording", int(TrackingOptions::BackgroundFromRecording)}};
    // Eight rows for each method, so a defect in a file is met by each way of tracking. The last
    // column is the number of frames really in the file, whatever its headers say.
    for (const auto& m : methods) {
        QTest::addRow("one frame, %s", m.first) << "one" << m.second << QRect() << 1;
        QTest::addRow("all black, %s", m.first) << "black" << m.second << QRect() << 8;
        QTest::addRow("frame count 0, %s", m.first) << "count0" << m.second << QRect() << 8;
        QTest::addRow("frame rate 0, %s", m.first) << "rate0" << m.second << QRect() << 8;
        QTest::addRow("frame rate near 0, %s", m.first) << "rate-tiny" << m.second << QRect() << 8;
        // Only 140 x 100 px of this arena lie inside the frame, and the click at (410, 240) lies
        // outside it; a result per frame is expected all the same.
        QTest::addRow("arena past the border, %s", m.first) << "arena" << m.second << QRect(500, 380, 400, 300) << 8;
        QTest::addRow("arena outside the frame, %s", m.first) << "arena" << m.second << QRect(900, 700, 50, 50) << 8;
        QTest::addRow("tiny frames, %s", m.first) << "tiny" << m.second << QRect() << 8;
    }
}

// Writes a short video, damages its headers where the row asks for it, and runs the tracker. The
// path is not judged: the run must give one result for each frame, a usable frame interval and a
// frame that is black outside the arena.
void TestAnimalTracker::degenerateVideos()
{
    QFETCH(QString, kind);
    QFETCH(int, method);
    QFETCH(QRect, arena);
    QFETCH(int, frames);
    const cv::Size size = kind == "tiny" ? cv::Size(16, 16) : cv::Size(640, 480);
    // The method is in the name because the headers are patched in place. The two arena rows of a
    // method share a name and write the same video again.
    const QString path = m_dir.filePath(QString("degenerate-%1-%2.avi").arg(kind).arg(method));
    QVERIFY(synthetic::writeVideo(path, frames, 30.0, size, [&](int k) {
        // The lambda's returns must all have one type, and cv::Mat::zeros gives a matrix
        // expression; hence the explicit conversion.
        if (kind == "black")
            return cv::Mat(cv::Mat::zeros(size, CV_8UC3));
        if (kind == "tiny") {
            cv::Mat f = greyFrame(size, 60);
            // The 5 x 5 square moves one pixel per frame and stays inside the 16 px frame. At
            // frame 0 its centre is (2, 7), which is the click used below.
            f(cv::Rect(k % 10, 5, 5, 5)).setTo(cv::Scalar(220, 220, 220));
            return f;
        }
        return synthetic::sceneFrame(k, 60, size);
    }));
    // The count stands in two headers. Both are set to 0, so neither can make up for the other,
    // and the tracker has to read on until the frames end.
    if (kind == "count0") {
        QVERIFY(synthetic::patchAvi(path, "avih", 16, 0));  // total frames
        QVERIFY(synthetic::patchAvi(path, "strh", 32, 0));  // stream length
    } else if (kind == "rate0") {
        QVERIFY(synthetic::patchAvi(path, "strh", 24, 0));  // rate
        QVERIFY(synthetic::patchAvi(path, "avih", 0, 0));   // microseconds per frame
    } else if (kind == "rate-tiny") {
        // The rate is stored as rate over scale, here 1 / 4294967295: above zero, yet useless as a
        // frame rate. A test for zero alone would let it through.
        QVERIFY(synthetic::patchAvi(path, "strh", 20, 0xffffffffu));  // scale
        QVERIFY(synthetic::patchAvi(path, "strh", 24, 1));           // rate
    }
    const QString background = m_dir.filePath(QString("degenerate-bg-%1.avi").arg(kind));
    // One background per kind, shared by the methods; the headers of this file are left intact.
    if (!QFile::exists(background))
        QVERIFY(synthetic::writeVideo(background, 1, 30.0, size, [&](int) {
            return kind == "black" ? cv::Mat(cv::Mat::zeros(size, CV_8UC3))
                                   : kind == "tiny" ? greyFrame(size, 60) : synthetic::backgroundScene(size);
        }));

    const cv::Point click = kind == "tiny" ? cv::Point(2, 7) : synthetic::animalAt(0, 60);
    AnimalTrackerParameters p = params(TrackingOptions::Method(method), QPoint(click.x, click.y), arena,
                                       method == TrackingOptions::BackgroundImage ? background : QString());
    AnimalTracker tracker(p);
    tracker.run(path);
    QCOMPARE(tracker.getResults().size(), frames);
    // The motion filter works with this interval, so a missing rate must still lead to a positive
    // value.
    QVERIFY(tracker.frameInterval() > 0.0);
    if (!arena.isNull() && !tracker.currentFrame().empty()) {
        const int reach = method == TrackingOptions::ManualClick ? 0 : 4;  // smoothing, as above
        cv::Mat outside(size, CV_8UC1, cv::Scalar(255));
        // Intersected with the frame, because taking a part of a cv::Mat beyond its borders
        // throws. An arena wholly outside leaves an empty rectangle, the mask stays white, and the
        // entire frame has to be black.
        const cv::Rect inside = cv::Rect(arena.x() - reach, arena.y() - reach, arena.width() + 2 * reach,
                                         arena.height() + 2 * reach) & cv::Rect(cv::Point(), size);
        if (!inside.empty())
            outside(inside).setTo(0);
        cv::Mat grey;
        cv::cvtColor(tracker.currentFrame(), grey, cv::COLOR_BGR2GRAY);
        QCOMPARE(cv::countNonZero(grey & outside), 0);
    }
}

// The row names double as keys: runsAsRecorded looks its rows up in recorded_runs.h by this text,
// so renaming one here leaves it without recorded frames.
void TestAnimalTracker::runsAsRecorded_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QRect>("arena");
    QTest::addColumn<bool>("correctLight");
    QTest::addColumn<int>("followed");
    // The arena ends at x = 309 and y = 232, while the animal reaches about 320 on the right side
    // and 236 at the bottom, so it is cut along those two sides.
    const QRect arena(10, 8, 300, 225);
    // 237 x 9 / 10 gives 213 frames in whole numbers; the two thirds below give 158.
    const int most = edgewalk::kFrames * 9 / 10;
    // The arena cuts the animal where the walk passes outside it, moving its centroid inwards.
    const int inArena = edgewalk::kFrames * 2 / 3;
    QTest::newRow("background file") << int(TrackingOptions::BackgroundImage) << QRect() << false << most;
    QTest::newRow("background file, arena") << int(TrackingOptions::BackgroundImage) << arena << false << inArena;
    QTest::newRow("click") << int(TrackingOptions::ManualClick) << QRect() << false << most;
    QTest::newRow("click, arena") << int(TrackingOptions::ManualClick) << arena << false << inArena;
    // The noisy floor is weakly saturated, so the correction makes much of it a candidate and
    // the animal is lost: what counts here is that every step gives what it gave before.
    QTest::newRow("click, light correction") << int(TrackingOptions::ManualClick) << QRect() << true << 0;
}

// Feeds the edge walk frame by frame and demands exact equality with the table, so any change in
// smoothing, segmentation or filter that alters a result shows at the first frame it touches.
void TestAnimalTracker::runsAsRecorded()
{
    // Every frame's position, outline, ellipse and search window as the tracker gave them when
    // it smoothed and segmented whole frames on one core (recorded_runs.h). Setting
    // ORVEX_WRITE_TRACKER_RUNS to a file appends this run's rows to it instead.
    QFETCH(int, method);
    QFETCH(QRect, arena);
    QFETCH(bool, correctLight);
    QFETCH(int, followed);
    const QByteArray scenario = QTest::currentDataTag();
    const cv::Point2d start = edgewalk::animalAt(0);
    AnimalTrackerParameters p = params(TrackingOptions::Method(method),
                                       QPoint(int(std::lround(start.x)), int(std::lround(start.y))), arena);
    p.correctLightSource = correctLight;
    AnimalTracker tracker(p);
    // The background is handed over directly instead of through a video, which keeps lossy
    // compression out of the exact comparison.
    if (method != TrackingOptions::ManualClick) {
        cv::Mat bg = edgewalk::background();
        // Smoothed first and masked second, so that the arena's border stays sharp; the other way
        // round the median would work on the black surroundings too.
        cv::medianBlur(bg, bg, 5);
        if (!arena.isNull()) {
            cv::Mat inside = cv::Mat::zeros(bg.size(), bg.type());
            const cv::Rect a(arena.x(), arena.y(), arena.width(), arena.height());
            bg(a).copyTo(inside(a));
            bg = inside;
        }
        tracker.setBackground(bg);
    }
    const QByteArray writeTo = qgetenv("ORVEX_WRITE_TRACKER_RUNS");
    // Opened for appending because each data row opens the file anew. Start from an empty file, or
    // old rows stay in front. If it cannot be opened, the run is compared as usual.
    std::FILE* out = writeTo.isEmpty() ? nullptr : std::fopen(writeTo.constData(), "a");
    int compared = 0;
    int found = 0;
    for (int k = 0; k < edgewalk::kFrames; ++k) {
        // Frames must go in from 0 upwards without gaps, as each result builds on the state left
        // by the one before.
        const TrackingData data = tracker.processFrame(edgewalk::frameAt(k));
        const cv::Rect w = tracker.searchWindow();
        const cv::RotatedRect e = tracker.ellipse();
        const RecordedFrame got{"", k, data.position.x, data.position.y, int(data.contour.size()),
                                edgewalk::outlineHash(data.contour), e.size.width, e.size.height,
                                w.x, w.y, w.width, w.height};
        // Adds 1 for a frame with an outline and a position less than 4 px from the true one. It
        // is counted apart from the recording, which only shows that results are the same, not
        // that they are good.
        found += !data.contour.empty() && cv::norm(cv::Point2d(data.position) - edgewalk::animalAt(k)) < 4.0;
        if (out) {
            // Nine significant digits bring a float back exactly when the table is compiled, which
            // the equality test on the ellipse below relies on.
            std::fprintf(out, "    {\"%s\", %d, %d, %d, %d, %uu, %.9g, %.9g, %d, %d, %d, %d},\n",
                         scenario.constData(), k, got.x, got.y, got.points, got.hash, double(got.width),
                         double(got.height), got.wx, got.wy, got.ww, got.wh);
            continue;
        }
        for (const RecordedFrame& r : kRecordedRuns) {
            // The table holds all scenarios in one list; rows of the others are skipped by name,
            // then by frame number.
            if (scenario != r.scenario || r.frame != k)
                continue;
            const QString where = QStringLiteral("frame %1: got (%2, %3) %4 points, recorded (%5, %6) %7 points")
                                      .arg(k).arg(got.x).arg(got.y).arg(got.points).arg(r.x).arg(r.y).arg(r.points);
            // The hash covers the points and their order, so an outline of equal length but
            // another shape or starting point fails as well.
            QVERIFY2(got.x == r.x && got.y == r.y && got.points == r.points && got.hash == r.hash,
                     qPrintable(where));
            QVERIFY2(got.width == r.width && got.height == r.height, qPrintable(where + " (ellipse)"));
            QVERIFY2(got.wx == r.wx && got.wy == r.wy && got.ww == r.ww && got.wh == r.wh,
                     qPrintable(where + " (search window)"));
            ++compared;
        }
    }
    if (out) {
        // Closed before the skip, because QSKIP returns from the function at once.
        std::fclose(out);
        QSKIP("rows written");
    }
    // Each frame must have met exactly one recorded row. A missing scenario or frame would
    // otherwise pass without any comparison.
    QCOMPARE(compared, edgewalk::kFrames);
    // The walk is followed, edges included: a run that lost the animal would prove little.
    qInfo("animal found within 4 px on %d of %d frames", found, edgewalk::kFrames);
    QVERIFY2(found >= followed, qPrintable(QString::number(found)));
}

// Supplies main() with a QApplication, which the progress dialog needs. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAnimalTracker)
#include "test_animaltracker.moc"
