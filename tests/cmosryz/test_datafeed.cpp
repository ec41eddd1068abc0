// The frame-to-trace feed: which frames a video channel takes, mirroring and binning, and the
// region means checked against direct computations on generated frames.
#include <QSignalSpy>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "cmosryz/DataFeed.h"
#include "tests/pixvane/RegionReference.h"
#include "tests/support/Regions.h"

namespace {
// The index is fixed at 1, which packageCarriesChannelExposureAndGain expects back from
// getVideoIndex. The tests also change binFactor through getChannel() after the channel is set and
// expect the next frame to follow it.
QSharedPointer<CmosRyzVideoChannel> channel(int cycleIndex, bool threeCycles, int bin = 1)
{
    QSharedPointer<CmosRyzVideoChannel> c(new CmosRyzVideoChannel());
    c->index = 1;
    c->cycleIndex = cycleIndex;
    c->threeCycles = threeCycles;
    c->binFactor = bin;
    return c;
}

// The same seed gives the same pixels, so a failure can be repeated. Adding 1 starts seed 0 from a
// nonzero generator state, and the upper bound is exclusive, so values run from 0 to 65534.
cv::Mat noiseFrame(int size, int seed)
{
    cv::Mat frame(size, size, CV_16UC1);
    cv::RNG rng{quint64(seed) + 1};
    rng.fill(frame, cv::RNG::UNIFORM, 0, 65535);
    return frame;
}

// Points are in the coordinates of the image the feed hands out, after binning and mirroring, not
// those of the camera's frame.
Contour polygonRoi(const QVector<QPoint>& points)
{
    Contour c;
    c.setPoints(points);
    return c;
}

// Reads the packages back in the order they were emitted. The spy stores signal arguments as
// variants, and a variant of another type would give a null pointer here, not an error.
QList<QSharedPointer<CmosRyzData>> packagesOf(const QSignalSpy& spy)
{
    QList<QSharedPointer<CmosRyzData>> list;
    for (const auto& args : spy)
        list << args.first().value<QSharedPointer<CmosRyzData>>();
    return list;
}
} // namespace

// Qt Test runs the slots in declared order and feeds the rows of a _data slot to the slot of the
// same name. A test makes its own DataFeed, so no regions or cached masks pass from one to the
// next.
class TestDataFeed : public QObject
{
    Q_OBJECT

private slots:
    void selection_data();
    void selection();
    void everyFrameMirrored();
    void binningAveragesBlocks();
    void regionMeansAgainstDirectComputation_data();
    void regionMeansAgainstDirectComputation();
    void regionMeansMatchTheAnalyzersTable();
    void badFrameHasNoValues();
    void roiEditsRebuildMasks();
    void frameSizeChangeRebuildsMasks();
    void regionOutsideTheFrame();
    void packageCarriesChannelExposureAndGain();
};

void TestDataFeed::selection_data()
{
    QTest::addColumn<bool>("threeCycles");
    QTest::addColumn<int>("cycleIndex");
    QTest::addColumn<QList<int>>("taken");
    QTest::newRow("2 cycles, index 0") << false << 0 << QList<int>{0, 2, 4, 6, 8};
    QTest::newRow("2 cycles, index 1") << false << 1 << QList<int>{1, 3, 5, 7};
    QTest::newRow("3 cycles, index 0") << true << 0 << QList<int>{0, 3, 6};
    QTest::newRow("3 cycles, index 1") << true << 1 << QList<int>{1, 4, 7};
    QTest::newRow("3 cycles, index 2") << true << 2 << QList<int>{2, 5, 8};
    // The step is not simply the cycle count: getCycleCount still reports 2 for this row, yet the
    // frames are three apart. A plain remainder by 2 could never equal 2, so nothing would be
    // taken.
    QTest::newRow("2 cycles, index 2 takes every third") << false << 2 << QList<int>{2, 5, 8};
    QTest::newRow("index -1 takes every frame") << false << -1 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
}

// Nine numbered frames go in, and the numbers that led to a package are compared with the row's
// list.
void TestDataFeed::selection()
{
    QFETCH(bool, threeCycles);
    QFETCH(int, cycleIndex);
    QFETCH(QList<int>, taken);
    DataFeed feed;
    feed.setChannel(channel(cycleIndex, threeCycles));
    QCOMPARE(feed.getCycleCount(), threeCycles ? 3u : 2u);
    QSignalSpy packages(&feed, &DataFeed::dataPackageReady);
    QList<int> seen;
    for (int n = 0; n < 9; ++n) {
        // Comparing the count before and after the call ties a package to its frame. This relies
        // on the signal being emitted before onFrameReady returns.
        const int before = packages.count();
        feed.onFrameReady(cv::Mat(8, 8, CV_16UC1, cv::Scalar(n)), ulong(n), qulonglong(n) * 1000000, true);
        if (packages.count() > before)
            seen << n;
    }
    QCOMPARE(seen, taken);
}

// Column x holds 100 * x, so a mirrored row reads 500, 400, 300, 200, 100, 0 and a column out of
// place shows at once.
void TestDataFeed::everyFrameMirrored()
{
    DataFeed feed;
    feed.setChannel(channel(-1, false));
    QSignalSpy packages(&feed, &DataFeed::dataPackageReady);
    cv::Mat frame(4, 6, CV_16UC1);
    for (int x = 0; x < 6; ++x)
        frame.col(x).setTo(cv::Scalar(100 * x));
    // A plain cv::Mat copy shares its pixels, so an in-place flip would change both and the
    // comparison below would still pass. The clone has pixels of its own.
    const cv::Mat original = frame.clone();
    feed.onFrameReady(frame, 0, 0, true);
    QCOMPARE(packages.count(), 1);
    const cv::Mat out = packagesOf(packages).first()->getFrame();
    for (int x = 0; x < 6; ++x)
        QCOMPARE(out.at<quint16>(2, x), quint16(100 * (5 - x)));
    // The camera's frame, shared with other receivers, is left as it came.
    QCOMPARE(cv::norm(frame, original, cv::NORM_INF), 0.0);

    // Binned channels mirror the binned image.
    feed.getChannel()->binFactor = 2;
    // The bin factor was changed on the channel after setChannel, so this frame also checks that
    // the feed reads it again and does not keep the old value.
    feed.onFrameReady(frame, 1, 0, true);
    const cv::Mat binned = packagesOf(packages).last()->getFrame();
    // Six columns binned by 2 leave three. The leftmost one after mirroring comes from the last
    // block, (400 + 500) / 2 = 450; without the mirroring it would be (0 + 100) / 2 = 50.
    QCOMPARE(binned.cols, 3);
    QCOMPARE(binned.at<quint16>(0, 0), quint16(450)); // columns 4 and 5
}

void TestDataFeed::binningAveragesBlocks()
{
    DataFeed feed;
    feed.setChannel(channel(-1, false, 4));
    QSignalSpy packages(&feed, &DataFeed::dataPackageReady);
    const cv::Mat frame = noiseFrame(1024, 3);
    feed.onFrameReady(frame, 0, 0, true);
    const cv::Mat binned = packagesOf(packages).first()->getFrame();
    QCOMPARE(binned.rows, 256);
    QCOMPARE(binned.cols, 256);
    QCOMPARE(binned.type(), CV_16UC1);
    cv::Mat mirrored;
    // Mirroring the full frame first gives the same blocks as mirroring the binned image, because
    // 1024 divides evenly by 4 and no block is split by the flip.
    cv::flip(frame, mirrored, 1);
    // Every binned pixel is the mean of its 4 x 4 block (rounded to the pixel type).
    double worst = 0;
    // The strides sample 16 rows and 20 columns of blocks, 320 in all. Neither stride is a
    // multiple of 4, so the samples do not keep to one alignment.
    for (int y = 0; y < 256; y += 17) {
        for (int x = 0; x < 256; x += 13) {
            double sum = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    sum += mirrored.at<quint16>(4 * y + dy, 4 * x + dx);
            worst = std::max(worst, std::abs(sum / 16 - binned.at<quint16>(y, x)));
        }
    }
    // Rounding a mean to a whole number moves it by at most 0.5. The tiny extra only allows for
    // floating-point error.
    QVERIFY2(worst <= 0.5 + 1e-9, qPrintable(QString::number(worst)));
}

void TestDataFeed::regionMeansAgainstDirectComputation_data()
{
    QTest::addColumn<int>("bin");
    QTest::addColumn<int>("size");
    QTest::newRow("1024 binned by 4") << 4 << 1024;
    QTest::newRow("640 unbinned") << 1 << 640;
    QTest::newRow("960 binned by 2") << 2 << 960;
}

void TestDataFeed::regionMeansAgainstDirectComputation()
{
    QFETCH(int, bin);
    QFETCH(int, size);
    DataFeed feed;
    feed.setChannel(channel(0, false, bin));
    // Regions are laid out in the binned image, whose side is 256, 640 or 480 for the three rows.
    // Scaling them by s keeps both inside it.
    const int s = size / bin;
    const Contour rect = rectangleRegion(s / 8, s / 5, s / 4, s / 6);
    // For s = 256 the corners are (128, 25), (251, 128) and (85, 248). The slanted edges test the
    // outline pixels, which a rectangle cannot do.
    const QVector<QPoint> triangle{{s / 2, s / 10}, {s - 5, s / 2}, {s / 3, s - 8}};
    feed.addRoi(rect);
    feed.addRoi(polygonRoi(triangle));
    QSignalSpy packages(&feed, &DataFeed::dataPackageReady);
    // Cycle index 0 of two takes the even frames, so stepping by 2 sends 0, 2 and 4 and gives the
    // three packages expected below.
    for (int n = 0; n < 6; n += 2)
        feed.onFrameReady(noiseFrame(size, n), ulong(n), qulonglong(n) * 25000000, true);
    QCOMPARE(packages.count(), 3);
    for (const auto& package : packagesOf(packages)) {
        const cv::Mat image = package->getFrame();
        QCOMPARE(image.rows, s);
        QCOMPARE(package->getRoiIndices(), (QList<int>{0, 1}));
        // The rectangle's filled area, straight from the image.
        const double rectMean = cv::mean(image(cv::Rect(s / 8, s / 5, s / 4, s / 6)))[0];
        // The triangle on a full-frame mask filled by another routine.
        cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
        std::vector<cv::Point> poly;
        for (const QPoint& p : triangle)
            poly.emplace_back(p.x(), p.y());
        // fillPoly also fills the pixels on the outline, so the feed's mask has to count them too
        // for the means to agree.
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(255));
        const double triangleMean = cv::mean(image, mask)[0];
        QVERIFY2(std::abs(package->getRoiValues().at(0) - rectMean) < 1e-6,
                 qPrintable(QStringLiteral("%1 vs %2").arg(package->getRoiValues().at(0)).arg(rectMean)));
        QVERIFY2(std::abs(package->getRoiValues().at(1) - triangleMean) < 1e-6,
                 qPrintable(QStringLiteral("%1 vs %2").arg(package->getRoiValues().at(1)).arg(triangleMean)));
    }
}

void TestDataFeed::regionMeansMatchTheAnalyzersTable()
{
    // The live view averages the same pixels as the image analyzer: every pixel inside a
    // drawn shape, its outline included, against the plain-Python table the analyzer's test
    // uses too.
    cv::Mat frame(regionref::side, regionref::side, CV_16UC1);
    // The masks are built and applied directly, without onFrameReady, so nothing is mirrored and
    // the table's x and y hold as they stand.
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            frame.at<ushort>(y, x) = ushort(regionref::pixelValue(x, y));
    QList<Contour> rois;
    // A shape stores its corners as a flat list x0, y0, x1, y1, so corner i sits at 2 * i and 2 *
    // i + 1.
    for (const regionref::Shape& shape : regionref::shapes) {
        QVector<QPoint> points;
        for (int i = 0; i < shape.pointCount; ++i)
            points << QPoint(shape.points[2 * i], shape.points[2 * i + 1]);
        rois << polygonRoi(points);
    }
    const std::vector<DataFeed::RoiMask> masks = DataFeed::buildMasks(rois, frame.size());
    // Masks are matched to shapes by position, so there has to be one mask per region, in the same
    // order.
    QCOMPARE(int(masks.size()), rois.size());
    for (int i = 0; i < rois.size(); ++i) {
        const regionref::Shape& shape = regionref::shapes[i];
        // The pixel count is checked apart from the mean, since a mask with a few wrong pixels
        // could still give a mean close to the right one.
        QCOMPARE(cv::countNonZero(masks[size_t(i)].mask), shape.pixels);
        const double mean = DataFeed::maskedMean(frame, masks[size_t(i)]);
        // The tolerance is relative: for a mean of 1000 it is 1e-9.
        QVERIFY2(std::abs(mean - shape.mean) <= 1e-12 * shape.mean,
                 qPrintable(QStringLiteral("%1: %2 against %3").arg(shape.name).arg(mean, 0, 'g', 17).arg(shape.mean, 0, 'g', 17)));
    }
}

// A frame flagged false still yields a package with its image, so the view can show it, but the
// time becomes -1 and no region is measured. The 123456789 passed in must not come through.
void TestDataFeed::badFrameHasNoValues()
{
    DataFeed feed;
    feed.setChannel(channel(-1, false));
    feed.addRoi(rectangleRegion(1, 1, 3, 3));
    QSignalSpy packages(&feed, &DataFeed::dataPackageReady);
    feed.onFrameReady(noiseFrame(16, 1), 0, 123456789, false);
    QCOMPARE(packages.count(), 1);
    const auto package = packagesOf(packages).first();
    QCOMPARE(package->getTimestamp(), -1.0);
    QVERIFY(package->getRoiValues().isEmpty());
    QVERIFY(package->getRoiIndices().isEmpty());
    QVERIFY(!package->getFrame().empty());
    // The next good frame on the same feed is measured again. Times go in as nanoseconds and come
    // out as seconds: 1500000000 gives 1.5.
    feed.onFrameReady(noiseFrame(16, 1), 1, 1500000000, true);
    QCOMPARE(packagesOf(packages).last()->getTimestamp(), 1.5);
    QCOMPARE(packagesOf(packages).last()->getRoiValues().size(), 1);
}

void TestDataFeed::roiEditsRebuildMasks()
{
    DataFeed feed;
    feed.setChannel(channel(-1, false));
    QSignalSpy packages(&feed, &DataFeed::dataPackageReady);
    cv::Mat frame(20, 20, CV_16UC1, cv::Scalar(0));
    frame(cv::Rect(10, 0, 10, 20)).setTo(cv::Scalar(1000)); // right half bright; mirrored: left half
    feed.onFrameReady(frame, 0, 0, true);
    QVERIFY(packagesOf(packages).last()->getRoiValues().isEmpty());
    // Columns 0 to 4 of the mirrored image are columns 15 to 19 of the frame, in its bright half,
    // hence 1000. Without mirroring the mean would be 0.
    feed.addRoi(rectangleRegion(0, 0, 5, 5));
    feed.onFrameReady(frame, 1, 0, true);
    QCOMPARE(packagesOf(packages).last()->getRoiValues(), (QList<double>{1000.0}));
    feed.addRoi(rectangleRegion(12, 0, 5, 5));
    feed.onFrameReady(frame, 2, 0, true);
    QCOMPARE(packagesOf(packages).last()->getRoiValues(), (QList<double>{1000.0, 0.0}));
    // Replaces region 0 in place, so the list keeps its length and order. Columns and rows 15 to
    // 19 end exactly at the frame's edge, in the dark half.
    feed.changeRoi(rectangleRegion(15, 15, 5, 5), 0);
    feed.onFrameReady(frame, 3, 0, true);
    QCOMPARE(packagesOf(packages).last()->getRoiValues(), (QList<double>{0.0, 0.0}));
    feed.removeRoi(7); // outside: nothing changes
    feed.removeRoi(0);
    feed.onFrameReady(frame, 4, 0, true);
    // Indices are positions in the current list: with region 0 removed, the former region 1 is
    // reported as 0.
    QCOMPARE(packagesOf(packages).last()->getRoiIndices(), (QList<int>{0}));
    feed.clearRois();
    feed.onFrameReady(frame, 5, 0, true);
    QVERIFY(packagesOf(packages).last()->getRoiValues().isEmpty());
}

void TestDataFeed::frameSizeChangeRebuildsMasks()
{
    DataFeed feed;
    feed.setChannel(channel(-1, false));
    // Columns and rows 2 to 5 fit even the smallest image here, 24 x 16 after binning, so the
    // region always has pixels.
    feed.addRoi(rectangleRegion(2, 2, 4, 4));
    QSignalSpy packages(&feed, &DataFeed::dataPackageReady);
    feed.onFrameReady(cv::Mat(64, 64, CV_16UC1, cv::Scalar(10)), 0, 0, true);
    // A new format arrives: the cached masks of the old size must not be applied to it.
    feed.onFrameReady(cv::Mat(32, 48, CV_16UC1, cv::Scalar(20)), 1, 0, true);
    // The camera's frame keeps its size this time and only the binned image shrinks, so masks have
    // to follow the image they are applied to, not the incoming frame.
    feed.getChannel()->binFactor = 2;
    feed.onFrameReady(cv::Mat(32, 48, CV_16UC1, cv::Scalar(30)), 2, 0, true);
    QCOMPARE(packages.count(), 3);
    QCOMPARE(packagesOf(packages).at(0)->getRoiValues(), (QList<double>{10.0}));
    QCOMPARE(packagesOf(packages).at(1)->getRoiValues(), (QList<double>{20.0}));
    QCOMPARE(packagesOf(packages).at(2)->getRoiValues(), (QList<double>{30.0}));
}

void TestDataFeed::regionOutsideTheFrame()
{
    DataFeed feed;
    feed.setChannel(channel(-1, false));
    feed.addRoi(rectangleRegion(100, 100, 5, 5));
    feed.addRoi(polygonRoi({{-5, -5}, {-1, -9}}));
    // Only columns and rows 6 to 9 exist, so the mean is taken over those 16 pixels. Counting the
    // missing ones as zero would give 16 * 5 / 100 = 0.8 instead of 5.
    feed.addRoi(rectangleRegion(6, 6, 10, 10)); // half inside
    QSignalSpy packages(&feed, &DataFeed::dataPackageReady);
    feed.onFrameReady(cv::Mat(10, 10, CV_16UC1, cv::Scalar(5)), 0, 0, true);
    const auto values = packagesOf(packages).first()->getRoiValues();
    QCOMPARE(values.size(), 3);
    // A region without pixels keeps its place in the list as NaN, so later values stay matched to
    // their regions. NaN never equals itself, hence isnan and not a comparison.
    QVERIFY(std::isnan(values.at(0)));
    QVERIFY(std::isnan(values.at(1)));
    QCOMPARE(values.at(2), 5.0);
}

void TestDataFeed::packageCarriesChannelExposureAndGain()
{
    DataFeed feed;
    QSignalSpy packages(&feed, &DataFeed::dataPackageReady);
    feed.onFrameReady(cv::Mat(4, 4, CV_16UC1), 0, 0, true); // no channel yet: nothing
    QCOMPARE(packages.count(), 0);
    feed.setChannel(channel(-1, false));
    feed.setExposure(0.012);
    feed.setGain(3.5);
    feed.onFrameReady(cv::Mat(4, 4, CV_16UC1, cv::Scalar(1)), 0, 2000000000ULL, true);
    const auto package = packagesOf(packages).first();
    QCOMPARE(package->getVideoIndex(), 1);
    // The package carries scaled values: the exposure comes out times 1000 (0.012 to 12) and the
    // gain times 10 (3.5 to 35).
    QCOMPARE(package->getExposure(), 12.0);
    QCOMPARE(package->getGain(), 35.0);
    QCOMPARE(package->getTimestamp(), 2.0);
}

QTEST_MAIN(TestDataFeed)
#include "test_datafeed.moc"
