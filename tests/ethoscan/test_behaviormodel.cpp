// The behaviour analyzer's video model: exact frames on random seeks in an MJPEG AVI and a
// long-GOP H.264 MP4, frame time stamps, the trajectory drawn into frames, a video that
// cannot be opened, and the trace series of successive loads.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <random>

#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerModel.h"
#include "tests/ethoscan/GeneratedVideo.h"

// Builds its videos once and then checks a fresh model in each test. The frames carry their own
// index, which genvideo::readIndex reads back from the pixels, so a wrong seek shows as a wrong
// number. Requests are watched through newImageRequested, whose arguments are the image and its
// time stamp in milliseconds.
class TestBehaviorModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomSeeksGiveTheFrameAskedFor_data();
    void randomSeeksGiveTheFrameAskedFor();
    void overstatedFrameCountEndsAtTheLastReadableFrame();
    void timestamps_data();
    void timestamps();
    void stampsOfAVideo();
    void aVideoWithoutFrameRateStampsZero();
    void trajectory_data();
    void trajectory();
    void cachedPathDrawsTheSameFrames();
    void openingAVideoDropsTheTrajectory();
    void missingFileKeepsItsPath();
    void keepColumns();
    void successiveLoadsGetTheirGroups();
    void tracesBeyondTheHeadersKeepNamesOfTheirOwn();

private:
    QTemporaryDir mDir;
    QString mAvi;
    QString mMp4;
    // Both the length written to the two fixtures and the source of the expected last index, 599.
    static constexpr int kFrames = 600;
};

void TestBehaviorModel::initTestCase()
{
    QVERIFY(mDir.isValid());
    mAvi = mDir.filePath(QStringLiteral("pattern.avi"));
    mMp4 = mDir.filePath(QStringLiteral("pattern.mp4"));
    QVERIFY(genvideo::writeMjpegAvi(mAvi, kFrames, 30));
    QVERIFY(genvideo::writeLongGopMp4(mMp4, kFrames, 30));
}

void TestBehaviorModel::randomSeeksGiveTheFrameAskedFor_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("MJPEG AVI") << QStringLiteral("pattern.avi");
    QTest::newRow("long-GOP MP4") << QStringLiteral("pattern.mp4");
}

void TestBehaviorModel::randomSeeksGiveTheFrameAskedFor()
{
    QFETCH(QString, file);
    BehaviorAnalyzerModel model;
    model.openVideo(mDir.filePath(file));
    QVERIFY(model.isVideoOpened());
    QCOMPARE(model.lastFrameIndex(), kFrames - 1);
    QCOMPARE(model.fps(), 30.0);

    QSignalSpy frames(&model, &BehaviorAnalyzerModel::newImageRequested);
    // The fixed seed repeats the same indexes from run to run, so that a failing seek can be
    // reproduced.
    std::mt19937 random(56);
    std::uniform_int_distribution<int> anyFrame(0, kFrames - 1);
    QList<int> wrong;
    for (int i = 0; i < 300; ++i) {
        const int idx = anyFrame(random);
        model.setCurrentImageIdx(idx);
        // takeLast needs the signal to have come before setCurrentImageIdx returned. It also
        // empties the spy, so the next round cannot read an old image.
        const cv::Mat image = frames.takeLast().at(0).value<cv::Mat>();
        if (genvideo::readIndex(image) != idx)
            wrong << idx;
    }
    // All 300 seeks run before the verdict, so the message can tell a single miss from a general
    // offset. value(0) keeps the message valid when the list is empty.
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("wrong frames at %1 indexes, first %2")
                                             .arg(wrong.size())
                                             .arg(wrong.value(0))));

    // Playback asks in order, also across a key frame, and backwards.
    for (int idx : {245, 246, 247, 248, 249, 250, 251, 252, 100, 99, 0, 1, kFrames - 1})
        QCOMPARE(genvideo::readIndex(model.frameAt(idx)), idx);
    // 600 is one past the last index. Both ends give an empty image, and the read of frame 3
    // afterwards shows that a refused index leaves the model usable.
    QVERIFY(model.frameAt(kFrames).empty());
    QVERIFY(model.frameAt(-1).empty());
    QCOMPARE(genvideo::readIndex(model.frameAt(3)), 3);
}

// A Matroska file whose frames start at 7.5 s declares more frames than it holds (its
// duration counts from 0): the last frame index is the last one that can be read, as FFmpeg
// decodes the file.
void TestBehaviorModel::overstatedFrameCountEndsAtTheLastReadableFrame()
{
    const QString mkv = mDir.filePath(QStringLiteral("late-start.mkv"));
    constexpr int kHeld = 120;
    // 225 frames at 30 a second are the 7.5 s of late start. With 4 s of frames after it the file
    // ends near 11.5 s, which at 30 a second stands for about 345 frames against the 120 held.
    QVERIFY(genvideo::writeH264(mkv, "matroska", kHeld, 30, 50, 225));
    QCOMPARE(genvideo::decodableFrames(mkv), kHeld);
    {
        // The block releases this capture before the model opens the same file.
        cv::VideoCapture capture(mkv.toStdString(), cv::CAP_FFMPEG);
        QVERIFY(capture.isOpened());
        // Checks the premise: if the container declared the true count, the test would pass
        // without trying the case it is for.
        QVERIFY2(capture.get(cv::CAP_PROP_FRAME_COUNT) > kHeld, "the fixture declares more frames than it holds");
    }
    BehaviorAnalyzerModel model;
    model.openVideo(mkv);
    QVERIFY(model.isVideoOpened());
    QCOMPARE(model.frameCount(), kHeld);
    QCOMPARE(model.lastFrameIndex(), kHeld - 1);
    QCOMPARE(genvideo::readIndex(model.frameAt(kHeld - 1)), kHeld - 1);
    QVERIFY(model.frameAt(kHeld).empty());
    // Comes after a read at the very end and a refused one, so the seeks must also recover from
    // having reached the end of the file.
    for (int idx : {0, 1, 49, 50, 51, 77, 3})
        QCOMPARE(genvideo::readIndex(model.frameAt(idx)), idx);
}

void TestBehaviorModel::timestamps_data()
{
    QTest::addColumn<int>("idx");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("stamp");
    QTest::newRow("frame 0 at 30") << 0 << 30.0 << 0;
    QTest::newRow("frame 45 at 30") << 45 << 30.0 << 1500;
    // 111 frames at 30 a second are 3700 ms on paper. The expected 3699 is a floating-point result
    // just below 3700 that is cut, not rounded; rounding, or another order of the arithmetic, can
    // fail this row.
    QTest::newRow("frame 111 at 30") << 111 << 30.0 << 3699;
    QTest::newRow("frame 1 at 29.97") << 1 << 29.97 << 33;
    QTest::newRow("no rate") << 45 << 0.0 << 0;
    // NaN fails every ordered comparison, so a test for fps <= 0 alone would let it through to the
    // conversion to int.
    QTest::newRow("rate not a number") << 45 << std::nan("") << 0;
    QTest::newRow("negative rate") << 45 << -30.0 << 0;
}

void TestBehaviorModel::timestamps()
{
    QFETCH(int, idx);
    QFETCH(double, fps);
    QFETCH(int, stamp);
    QCOMPARE(BehaviorAnalyzerModel::timestampOf(idx, fps), stamp);
}

void TestBehaviorModel::stampsOfAVideo()
{
    BehaviorAnalyzerModel model;
    model.openVideo(mAvi);
    // Created after openVideo, so that the count of 3 below covers the three requests alone.
    QSignalSpy frames(&model, &BehaviorAnalyzerModel::newImageRequested);
    for (int idx : {0, 45, 111})
        model.setCurrentImageIdx(idx);
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames.at(0).at(1).toInt(), 0);
    QCOMPARE(frames.at(1).at(1).toInt(), 1500);
    QCOMPARE(frames.at(2).at(1).toInt(), 3699);

    const QString ntsc = mDir.filePath(QStringLiteral("ntsc.avi"));
    QVERIFY(genvideo::writeMjpegAvi(ntsc, 5, 29.97));
    model.openVideo(ntsc);
    // AVI stores the rate as a ratio of integers, so 29.97 need not come back as the identical
    // double.
    QVERIFY(qAbs(model.fps() - 29.97) < 0.001);
    model.setCurrentImageIdx(1);
    QCOMPARE(frames.last().at(1).toInt(), 33);
}

void TestBehaviorModel::aVideoWithoutFrameRateStampsZero()
{
    // No video open: no rate, and the request still answers (an empty frame, stamp 0).
    BehaviorAnalyzerModel model;
    QSignalSpy frames(&model, &BehaviorAnalyzerModel::newImageRequested);
    model.setCurrentImageIdx(45);
    // One request gives one answer even with nothing open, so a caller that waits for the image is
    // not left hanging.
    QCOMPARE(frames.size(), 1);
    QVERIFY(frames.at(0).at(0).value<cv::Mat>().empty());
    QCOMPARE(frames.at(0).at(1).toInt(), 0);
}

namespace {
// 100 points on a grid 60 pixels apart: segment i runs from point i - 1 to point i.
QList<cv::Point> gridTrajectory()
{
    // Ten columns at x = 40 to 580 and ten rows at y = 40 to 445 fit the 680 x 520 test image with
    // room for the marker. Where a row ends, the segment runs back diagonally: from (580, 40) to
    // (40, 85).
    QList<cv::Point> points;
    for (int i = 0; i < 100; ++i)
        points << cv::Point(40 + (i % 10) * 60, 40 + (i / 10) * 45);
    return points;
}

// OpenCV keeps colour pixels as blue, green, red, so p[2] is the red channel.
bool isRed(const cv::Vec3b& p)
{
    return p[2] > 200 && p[1] < 50 && p[0] < 50;
}

bool isGreen(const cv::Vec3b& p)
{
    return p[1] > 200 && p[2] < 50 && p[0] < 50;
}

// countNonZero accepts one channel only; reshape(1) turns a three-channel row into one three times
// as wide, and leaves grey as it is. Both images must have the same size and type for absdiff.
bool sameImage(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    return cv::countNonZero(difference.reshape(1)) == 0;
}

// Reads pixels as Vec3b, so the image must be CV_8UC3.
int countGreen(const cv::Mat& image)
{
    int n = 0;
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            n += isGreen(image.at<cv::Vec3b>(y, x));
    return n;
}
} // namespace

void TestBehaviorModel::trajectory_data()
{
    QTest::addColumn<int>("idx");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("marker");
    QTest::newRow("frame 0: the marker only") << 0 << 0 << true;
    QTest::newRow("frame 1: marker, no line") << 1 << 0 << true;
    // Segments 1 to idx - 1 are drawn: the line stays one point behind the marker, which sits on
    // point idx. Frame 2 thus shows segment 1 only, and frame 50 shows 49.
    QTest::newRow("frame 2: one line and the marker") << 2 << 1 << true;
    QTest::newRow("frame 50") << 50 << 49 << true;
    // 100 points have 99 segments, so the line stops growing there, and with no point 150 there is
    // nothing to mark.
    QTest::newRow("frame 150: 99 lines, no marker") << 150 << 99 << false;
}

void TestBehaviorModel::trajectory()
{
    QFETCH(int, idx);
    QFETCH(int, lines);
    QFETCH(bool, marker);
    const QList<cv::Point> points = gridTrajectory();
    cv::Mat image(520, 680, CV_8UC3, cv::Scalar(0, 0, 0));
    BehaviorAnalyzerModel::drawTrajectory(image, points, idx);
    int drawn = 0;
    for (int i = 1; i < points.size(); ++i) {
        // Probed halfway, 30 pixels from either end on a row: (40, 40) and (100, 40) give (70,
        // 40). The end of a neighbouring segment is then not taken for this one.
        const cv::Point mid = (points.at(i - 1) + points.at(i)) / 2;
        drawn += isRed(image.at<cv::Vec3b>(mid));
    }
    QCOMPARE(drawn, lines);
    if (marker) {
        const cv::Point p = points.at(idx);
        QVERIFY(isGreen(image.at<cv::Vec3b>(p)));
        // The marker has to reach at least 25 pixels down and 20 to the right of its point.
        QVERIFY(isGreen(image.at<cv::Vec3b>(p + cv::Point(0, 25))));
        QVERIFY(isGreen(image.at<cv::Vec3b>(p + cv::Point(20, 0))));
    } else {
        // The whole image is searched, since points.at(150) does not exist and so gives no place
        // to probe.
        QCOMPARE(countGreen(image), 0);
    }
    // An empty image stays empty.
    cv::Mat empty;
    BehaviorAnalyzerModel::drawTrajectory(empty, points, idx);
    QVERIFY(empty.empty());
}

// The static drawTrajectory gets everything it needs with each call and serves as the reference.
// The member one works from the trajectory given to the model and may keep drawn segments between
// calls, so the order of the indexes is what is being tested.
void TestBehaviorModel::cachedPathDrawsTheSameFrames()
{
    // Forwards, a jump back, a jump ahead, past the end, and a new trajectory; colour and grey.
    BehaviorAnalyzerModel model;
    QList<cv::Point> points = gridTrajectory();
    points[40] = cv::Point(-30, 700); // partly outside the frame
    model.handleTrajectory(points);
    // One model serves both passes, so the change from colour to grey, and from index 101 back to
    // 0, must not leave anything of the earlier path behind.
    for (int type : {CV_8UC3, CV_8UC1}) {
        for (int idx : {0, 1, 2, 3, 4, 50, 49, 51, 150, 2, 99, 100, 101}) {
            // A background of 30 instead of black also shows when the cached path overwrites
            // pixels outside the line and marker.
            cv::Mat expected(520, 680, type, cv::Scalar::all(30));
            cv::Mat cached = expected.clone();
            BehaviorAnalyzerModel::drawTrajectory(expected, points, idx);
            model.drawTrajectory(cached, idx);
            QVERIFY2(sameImage(expected, cached),
                     qPrintable(QStringLiteral("frame %1").arg(idx)));
        }
    }
    const QList<cv::Point> other{cv::Point(5, 5), cv::Point(300, 300), cv::Point(600, 20)};
    model.handleTrajectory(other);
    cv::Mat expected(520, 680, CV_8UC3, cv::Scalar::all(0));
    cv::Mat cached = expected.clone();
    // Index 3 is one past the last of the three points: the full line without a marker. Segments
    // left from the grid would show as a difference.
    BehaviorAnalyzerModel::drawTrajectory(expected, other, 3);
    model.drawTrajectory(cached, 3);
    QVERIFY(sameImage(expected, cached));
}

void TestBehaviorModel::openingAVideoDropsTheTrajectory()
{
    BehaviorAnalyzerModel model;
    model.openVideo(mAvi);
    model.handleTrajectory({cv::Point(100, 100), cv::Point(110, 100), cv::Point(120, 100)});
    QSignalSpy frames(&model, &BehaviorAnalyzerModel::newImageRequested);
    model.setCurrentImageIdx(1);
    // Mat::at takes row, then column: (100, 110) is point 1, at x = 110 and y = 100.
    QVERIFY(isGreen(frames.last().at(0).value<cv::Mat>().at<cv::Vec3b>(100, 110)));
    model.clearData();
    // clearData concerns the traces and leaves the trajectory alone. Opening a video drops it,
    // even when it is the same file again.
    QCOMPARE(model.trajectory().size(), 3);
    model.openVideo(mAvi);
    QVERIFY(model.trajectory().isEmpty());
}

void TestBehaviorModel::missingFileKeepsItsPath()
{
    BehaviorAnalyzerModel model;
    model.openVideo(mAvi);
    model.handleTrajectory({cv::Point(1, 1)});
    const QString missing = mDir.filePath(QStringLiteral("missing.avi"));
    // The failed open follows a good one on purpose: the rate, size and trajectory of the earlier
    // video must not survive, while the path is already the new one.
    model.openVideo(missing);
    QVERIFY(!model.isVideoOpened());
    QCOMPARE(model.videoPath(), missing);
    QCOMPARE(model.lastFrameIndex(), -1);
    QCOMPARE(model.fps(), 0.0);
    QCOMPARE(model.frameWidth(), 0);
    QVERIFY(model.trajectory().isEmpty());
}

void TestBehaviorModel::keepColumns()
{
    BehaviorAnalyzerModel model;
    model.setHeaders({QStringLiteral("Time(s)"), QStringLiteral("A"), QStringLiteral("B")});
    // Columns are kept by position. Index 7 lies beyond the three headers and is passed over.
    model.keepColumns({0, 2, 7});
    QCOMPARE(model.headers(), QStringList({QStringLiteral("Time(s)"), QStringLiteral("B")}));
}

void TestBehaviorModel::successiveLoadsGetTheirGroups()
{
    BehaviorAnalyzerModel model;
    QSignalSpy series(&model, &BehaviorAnalyzerModel::dataAvailable);
    const QStringList headers{QStringLiteral("Time(s)"), QStringLiteral("A"), QStringLiteral("B")};
    // The traces hold no entry for the time column, so trace 0 belongs to header 1. They may
    // differ in length.
    const QVector<QVector<QPointF>> traces{{QPointF(0, 1), QPointF(1, 2)}, {QPointF(0, 5)}};
    model.setHeaders(headers);
    model.addTraces(traces);
    QCOMPARE(series.size(), 2);
    QCOMPARE(series.at(0).at(1).toString(), QStringLiteral("A"));
    QCOMPARE(series.at(1).at(1).toString(), QStringLiteral("B"));
    QCOMPARE(model.series().value(QStringLiteral("A"))->getTimeAxisHeader(), QStringLiteral("Time(s)"));
    QVERIFY(!model.series().value(QStringLiteral("A"))->getProcessed());
    QVERIFY(model.series().value(QStringLiteral("A"))->getShown());
    QCOMPARE(model.series().value(QStringLiteral("A"))->size(), 2);

    model.setHeaders(headers);
    model.addTraces(traces);
    QCOMPARE(model.series().size(), 2);
    // The same names replace the series of the first load, so the count stays 2, but the second
    // load gets a time axis name of its own.
    QCOMPARE(model.series().value(QStringLiteral("B"))->getTimeAxisHeader(), QStringLiteral("Time(s)_1"));

    model.clearData();
    QVERIFY(model.series().isEmpty());
    QVERIFY(model.headers().isEmpty());
    model.setHeaders(headers);
    model.addTraces(traces);
    // clearData also starts the numbering of the time axes again, hence no "_1" here.
    QCOMPARE(model.series().value(QStringLiteral("A"))->getTimeAxisHeader(), QStringLiteral("Time(s)"));
}

void TestBehaviorModel::tracesBeyondTheHeadersKeepNamesOfTheirOwn()
{
    BehaviorAnalyzerModel model;
    QSignalSpy series(&model, &BehaviorAnalyzerModel::dataAvailable);
    model.setHeaders({QStringLiteral("Time(s)"), QStringLiteral("A"), QStringLiteral("A")});
    model.addTraces({{QPointF(0, 1)}, {QPointF(0, 2)}, {QPointF(0, 3)}});
    QCOMPARE(series.size(), 3);
    // Series are stored by name, so a repeated name would replace an earlier trace. The second "A"
    // becomes "A (2)", and the third trace, which has no header, is named after its position
    // counted from 1.
    QCOMPARE(model.series().size(), 3);
    QStringList names;
    for (const QList<QVariant>& s : series)
        names << s.at(1).toString();
    QCOMPARE(names, QStringList({QStringLiteral("A"), QStringLiteral("A (2)"), QStringLiteral("Trace 3")}));
}

// Gives a QCoreApplication only, so nothing in these tests may create a widget.
QTEST_GUILESS_MAIN(TestBehaviorModel)
#include "test_behaviormodel.moc"
