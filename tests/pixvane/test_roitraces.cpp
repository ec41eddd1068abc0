/*
 * Drives ImageProcessor and RoiTrace mostly as plain calls on the test's own thread, so that a
 * signal caught by a QSignalSpy can be read as soon as the call returns. Frames come from
 * goldenFrames or are filled on the spot, regions from the contour helpers, and files live in a
 * temporary folder that init renews. Trace items and spike points that arrive by signal belong to
 * the receiver, so the tests free them. The last test moves a worker to a second thread, and there
 * queued connections take the place of the spies.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include "plugins/Pixvane/core/ImageProcessor.h"
#include "plugins/Pixvane/core/RoiTrace.h"
#include "tests/pixvane/RegionReference.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"
#include "common/HandOver.h"

// A spy stores signal arguments as QVariant; this declaration lets value() take the list of spike
// pointers out again.
Q_DECLARE_METATYPE(QList<QPointF*>)

// Region traces checked against OpenCV's masked mean over the filled region and against an
// independent table of filled regions (discs, rectangles, freehand shapes), the time axis
// of a trace, the analyzer's four CSV layouts byte for byte, their readers on good and
// malformed lines, and cancelling a trace job on the worker's own thread.
namespace {

using Progress = QList<QPair<QString, int>>;

// Turns the recorded (text, value) arguments into pairs, so that a test can compare a whole run of
// reports or search it for one.
Progress progressOf(const QSignalSpy& spy)
{
    Progress out;
    for (const QList<QVariant>& args : spy)
        out.append({args.at(0).toString(), args.at(1).toInt()});
    return out;
}

// The corners lie on the last pixels inside the rectangle: x 2 with width 2 gives columns 2 and 3,
// as the rois.csv golden text shows.
Contour rectContour(int x, int y, int w, int h)
{
    Contour c;
    c.setFromRect(QRect(x, y, w, h));
    return c;
}

Contour polygon(const QVector<QPoint>& points)
{
    Contour c;
    c.setPoints(points);
    return c;
}

// The reference: OpenCV's mean over the region filled by OpenCV, one mask per frame.
double referenceMean(const cv::Mat& frame, const Contour& roi)
{
    // The mask has the frame's size, so parts of a region beyond the border are clipped and do not
    // enter the mean.
    cv::Mat mask = cv::Mat::zeros(frame.rows, frame.cols, CV_8UC1);
    // With no points the mask stays zero, and cv::mean over an empty mask gives 0, the expected
    // value for an empty region.
    const std::vector<cv::Point> points = roi.toCvPoints();
    if (!points.empty())
        cv::drawContours(mask, std::vector<std::vector<cv::Point>>{points}, -1, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    return cv::mean(frame, mask)[0];
}

// The table stores a shape's points as one flat run x0, y0, x1, y1, so point i sits at 2 * i and 2
// * i + 1.
Contour shapeContour(const regionref::Shape& shape)
{
    QVector<QPoint> points;
    for (int i = 0; i < shape.pointCount; ++i)
        points << QPoint(shape.points[2 * i], shape.points[2 * i + 1]);
    return polygon(points);
}

// Returns void because QVERIFY leaves the function with a bare return when it fails.
void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // Opened without QIODevice::Text, so the bytes, the carriage returns of the CRLF rows
    // included, reach the file unchanged.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Three 20 x 20 frames timed 1000, 2000, 3000 ms: region A (2,2 2x2) has the pixels
// 10, 12, 13, 14 (+k), region B (10,10 3x3) an outline of 7(k+1) around a centre of 1000,
// which counts: its mean is (56(k+1) + 1000) / 9.
QList<Image> goldenFrames()
{
    QList<Image> frames;
    for (int k = 0; k < 3; ++k) {
        // A new matrix for each frame: copies of a cv::Mat share their pixels, so reusing one
        // could let a later frame's values show in an earlier frame.
        cv::Mat m = cv::Mat::zeros(20, 20, CV_16UC1);
        // at() takes row then column. The four values sum to 49 + 4k, so region A has the means
        // 12.25, 13.25 and 14.25.
        m.at<ushort>(2, 2) = ushort(10 + k);
        m.at<ushort>(2, 3) = ushort(12 + k);
        m.at<ushort>(3, 2) = ushort(13 + k);
        m.at<ushort>(3, 3) = ushort(14 + k);
        // Fills all nine pixels, so the centre has to be set afterwards. The eight outline pixels
        // sum to 56(k + 1): the means are 1056 / 9 = 117.333, 1112 / 9 = 123.556 and 1168 / 9 =
        // 129.778.
        m(cv::Rect(10, 10, 3, 3)).setTo(7 * (k + 1));
        m.at<ushort>(11, 11) = 1000;
        Image f;
        f.setMat(m);
        // Timestamps are text in milliseconds, while a trace's time axis is in seconds: "1000"
        // becomes 1.
        f.setTimestamp(QString::number(1000 * (k + 1)));
        frames.append(f);
    }
    return frames;
}

} // namespace

class TestRoiTraces : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void regionMeanMatchesOpenCv_data();
    void regionMeanMatchesOpenCv();
    void regionMeansMatchIndependentTable_data();
    void regionMeansMatchIndependentTable();
    void timeAxis_data();
    void timeAxis();
    void singleAndBatchRequests();
    void virtualTracesMatchMemoryTraces();
    void csvGoldens();
    void writersReadEachRegionAtItsOwnLength();
    void timesOfLongRecordingsStayDistinct();
    void roiReader_data();
    void roiReader();
    void damagedRoiHeaderIsSaid();
    void spikeReader_data();
    void spikeReader();
    void loadCsvFileRoutes();
    void cancelOnTheWorkerThread();

private:
    // Valid once init has made the folder; two tests never see each other's files.
    QString path(const char* name) const { return mDir->filePath(QLatin1String(name)); }
    // Held by pointer so that init can replace it; the reset deletes the former folder with its
    // files.
    QScopedPointer<QTemporaryDir> mDir;
    // Lives as long as the test object, so a prompt also exists in tests that make none of their
    // own. Tests that count messages create a local one and ask that.
    ScriptedPrompt mPrompt;
};

void TestRoiTraces::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
    // Registered by name so that a spy can keep the RoiItem* argument of sendRoiItem. Repeating
    // the registration before later tests does no harm.
    qRegisterMetaType<RoiItem*>("RoiItem*");
}

void TestRoiTraces::regionMeanMatchesOpenCv_data()
{
    QTest::addColumn<Contour>("roi");
    QTest::addColumn<int>("frameType");
    QTest::newRow("square") << rectContour(20, 30, 10, 10) << CV_16UC1;
    QTest::newRow("circle-like polygon")
        << polygon({{50, 40}, {60, 44}, {64, 55}, {58, 66}, {47, 68}, {38, 60}, {37, 48}}) << CV_16UC1;
    // Reaches past the right and lower border of the 100 x 100 frames. On the frames of 90 columns
    // it has no pixel at all, since its smallest x is 90, so the expected mean there is 0.
    QTest::newRow("partly outside") << polygon({{90, 90}, {140, 95}, {120, 140}}) << CV_16UC1;
    QTest::newRow("negative points skipped") << polygon({{-5, 3}, {10, 3}, {10, 20}, {3, 20}}) << CV_16UC1;
    QTest::newRow("one point") << polygon({{7, 7}}) << CV_16UC1;
    QTest::newRow("all outside") << rectContour(200, 200, 5, 5) << CV_16UC1;
    QTest::newRow("empty") << Contour() << CV_16UC1;
    // This row and the next leave 16 bits: the mean has to read the frame's own pixel type.
    QTest::newRow("8-bit frame") << rectContour(20, 30, 10, 10) << CV_8UC1;
    QTest::newRow("float frame") << polygon({{5, 5}, {40, 9}, {22, 70}}) << CV_32FC1;
}

void TestRoiTraces::regionMeanMatchesOpenCv()
{
    QFETCH(Contour, roi);
    QFETCH(int, frameType);
    // A fixed seed gives the same frames on every run, so a failure can be repeated.
    cv::RNG rng(47);
    // One trace serves all four frames. The second and fourth repeat the size before them and the
    // third changes it, so both a reused and a renewed mask are compared.
    RoiTrace trace(roi);
    for (int i = 0; i < 4; ++i) {
        // Frames of two sizes: the outline is found again when the size changes.
        cv::Mat frame(i < 2 ? 100 : 120, i < 2 ? 100 : 90, frameType);
        // The upper bound is exclusive for integer pixels: 8-bit frames get 0 to 254, 16-bit
        // frames 0 to 65534.
        rng.fill(frame, cv::RNG::UNIFORM, 0, frameType == CV_8UC1 ? 255 : 65535);
        // Exactly: the same sum and the same division.
        QCOMPARE(trace.meanOf(frame), referenceMean(frame, roi));
    }
    // An empty frame measures 0 even after the trace has worked on frames with pixels.
    QCOMPARE(trace.meanOf(cv::Mat()), 0.0);
}

void TestRoiTraces::regionMeansMatchIndependentTable_data()
{
    QTest::addColumn<int>("index");
    // The row count comes from the array itself, so a shape added to the table is tested without a
    // change here.
    for (int i = 0; i < int(sizeof regionref::shapes / sizeof regionref::shapes[0]); ++i)
        QTest::newRow(regionref::shapes[i].name) << i;
}

void TestRoiTraces::regionMeansMatchIndependentTable()
{
    // The region is every pixel inside the drawn shape, its outline included: the same
    // pixels and the same mean as a plain-Python rasterisation (make_region_reference.py).
    // Averaging the outline alone was off by a quarter on a disc.
    QFETCH(int, index);
    const regionref::Shape& shape = regionref::shapes[index];
    cv::Mat frame(regionref::side, regionref::side, CV_16UC1);
    // The pixels follow the table's own formula; with other values the stored means would no
    // longer apply.
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            frame.at<ushort>(y, x) = ushort(regionref::pixelValue(x, y));
    const Contour roi = shapeContour(shape);
    // The pixel count is checked before the mean, first on the contour and then on the trace, so a
    // failure tells whether the region or the averaging differs.
    QCOMPARE(cv::countNonZero(roi.filledMask(frame.size())), shape.pixels);
    RoiTrace trace(roi);
    QCOMPARE(cv::countNonZero(trace.maskFor(frame.size())), shape.pixels);
    const double mean = trace.meanOf(frame);
    // The tolerance is relative and leaves room for rounding alone: for a mean of 1000 it is 1e-9.
    QVERIFY2(std::abs(mean - shape.mean) <= 1e-12 * shape.mean,
             qPrintable(QStringLiteral("%1 against %2").arg(mean, 0, 'g', 17).arg(shape.mean, 0, 'g', 17)));
    // The whole-trace path of the analyzer averages the same pixels.
    ImageProcessor worker;
    Image image;
    image.setMat(frame);
    image.setTimestamp(QStringLiteral("1000"));
    // The returned item belongs to the caller, here the scoped pointer.
    QScopedPointer<RoiItem> item(worker.createSingleRoiItem(roi, 0, {image}));
    QVERIFY(item);
    QCOMPARE(item->sampleCount(), 1);
    // data() holds two rows of equal length: the time axis at 0 and the means at 1.
    QVERIFY(std::abs(item->data().at(1).at(0) - shape.mean) <= 1e-12 * shape.mean);
}

void TestRoiTraces::timeAxis_data()
{
    QTest::addColumn<QStringList>("stamps");
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<bool>("timeValid");
    // Gives the same x values as the untimed rows, so it is the flag that tells seconds from frame
    // numbers.
    QTest::newRow("timed") << QStringList{"1000", "2000", "3000"} << QVector<double>{1, 2, 3} << true;
    // Milliseconds are divided by 1000, so 33 becomes 0.033. A first stamp of 0 is a valid time.
    QTest::newRow("fractions of seconds") << QStringList{"0", "33", "66"} << QVector<double>{0, 0.033, 0.066} << true;
    QTest::newRow("untimed") << QStringList{"", "", ""} << QVector<double>{1, 2, 3} << false;
    // One repeated stamp, or one empty stamp as in the next row, discards the times of the whole
    // trace, which then counts frames from 1.
    QTest::newRow("repeated stamps") << QStringList{"1000", "1000", "2000"} << QVector<double>{1, 2, 3} << false;
    QTest::newRow("partly timed") << QStringList{"5000", "", "7000"} << QVector<double>{1, 2, 3} << false;
}

void TestRoiTraces::timeAxis()
{
    QFETCH(QStringList, stamps);
    // The frames are uniformly 100, so the means are 100 whatever the region, and the rows differ
    // in their time axis alone.
    QList<Image> frames;
    for (const QString& s : stamps)
        frames.append(flatFrame(30, 30, 100, s));
    ImageProcessor worker;
    // The index is a label passed through to the item: 4 is kept although this is the only region.
    QScopedPointer<RoiItem> item(worker.createSingleRoiItem(rectContour(5, 5, 10, 10), 4, frames));
    QVERIFY(item);
    QCOMPARE(item->index(), 4);
    QCOMPARE(item->data().size(), 2);
    QTEST(item->data().at(0), "x");
    QTEST(item->timeValid(), "timeValid");
    QCOMPARE(item->data().at(1), (QVector<double>{100, 100, 100}));
}

void TestRoiTraces::singleAndBatchRequests()
{
    const QList<Image> frames = goldenFrames();
    ImageProcessor worker;
    QSignalSpy single(&worker, &ImageProcessor::sendRoiItem);
    QSignalSpy batch(&worker, &ImageProcessor::sendRoiItems);
    // ImageProcessor and its base class each have a reportProgress signal. The start of a request
    // shows on the base's, the calculation on the worker's own, so both need a spy.
    QSignalSpy own(&worker, &ImageProcessor::reportProgress);
    QSignalSpy base(&worker, &AbstractProcessor::reportProgress);

    // Outside single-item mode the item is only returned.
    delete worker.createSingleRoiItem(rectContour(2, 2, 2, 2), 0, frames);
    QCOMPARE(single.size(), 0);

    // The mode carried by the request: started, reported at 100, sent.
    own.clear();
    worker.createSingleRoiItem(rectContour(2, 2, 2, 2), 1, frames, true);
    QCOMPARE(single.size(), 1);
    // The item received through the signal has to be freed by its receiver; the value returned by
    // the call was dropped above.
    QScopedPointer<RoiItem> sent(single.first().at(0).value<RoiItem*>());
    QCOMPARE(sent->index(), 1);
    QCOMPARE(sent->data().at(1), (QVector<double>{12.25, 13.25, 14.25}));
    QCOMPARE(progressOf(base), (Progress{{"Initializing", 0}}));
    // Progress texts count regions from 1, so index 1 is announced as Cell 2.
    QCOMPARE(progressOf(own).first(), qMakePair(QStringLiteral("Calculating Cell 2, please wait"), -1));
    QCOMPARE(progressOf(own).last(), qMakePair(QStringLiteral("Calculating Cell 2, please wait"), 100));
    QVERIFY(!worker.isBusy());

    // A batch request switches the mode off again.
    own.clear();
    // Marks the worker busy before the request, as a caller on another thread does. createRoiItems
    // still runs, unlike loadCsvFile, which a busy worker drops, and it clears the mark at its
    // end.
    worker.markStarted(QStringLiteral("init"));
    QVERIFY(worker.isBusy());
    worker.createRoiItems({rectContour(2, 2, 2, 2), rectContour(10, 10, 3, 3)}, frames);
    // Still the one item from before: a batch sends its items together through sendRoiItems and
    // none through sendRoiItem.
    QCOMPARE(single.size(), 1);
    QCOMPARE(batch.size(), 1);
    const RoiList items = batch.first().at(0).value<RoiList>();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(1)->index(), 1);
    // The 3 x 3 region: its outline and its centre.
    QCOMPARE(items.at(1)->data().at(1).size(), 3);
    for (int k = 0; k < 3; ++k)
        QVERIFY(std::abs(items.at(1)->data().at(1).at(k) - (56.0 * (k + 1) + 1000.0) / 9.0) < 1e-9);
    QCOMPARE(progressOf(own).last(), qMakePair(QStringLiteral("Done"), 100));
    QVERIFY(!worker.isBusy());
    qDeleteAll(items);
}

void TestRoiTraces::virtualTracesMatchMemoryTraces()
{
    const QList<Image> frames = goldenFrames();
    // The same golden frames as a file, so the traces read from disk can be held against the means
    // known from memory.
    QVERIFY(writeDataFileStack(path("g.orvex"), frames));
    ImageProcessor worker;
    worker.loadImagesAsVirtual(path("g.orvex"));
    QSignalSpy batch(&worker, &ImageProcessor::sendRoiItems);
    QSignalSpy own(&worker, &ImageProcessor::reportProgress);
    const QVector<Contour> rois{rectContour(2, 2, 2, 2), rectContour(10, 10, 3, 3)};
    // The frame count comes from the caller, not from the file, which is why the request for five
    // frames below is possible.
    worker.createRoiItemsVirtual(rois, 3, path("g.orvex"));
    QCOMPARE(batch.size(), 1);
    const RoiList items = batch.first().at(0).value<RoiList>();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0)->data().at(1), (QVector<double>{12.25, 13.25, 14.25}));
    QCOMPARE(items.at(0)->data().at(0), (QVector<double>{1, 2, 3}));
    QVERIFY(items.at(0)->timeValid());
    // The two regions are announced together as Cell 1-2, where the traces in memory name one cell
    // at a time.
    QVERIFY(progressOf(own).contains(qMakePair(QStringLiteral("Calculating Cell 1-2, please wait..."), 0)));
    qDeleteAll(items);

    // Asked for more frames than the file holds: the missing ones measure 0, unread.
    QScopedPointer<RoiItem> longer(worker.createSingleRoiItemVirtual(rois.at(0), 0, 5, QString()));
    QCOMPARE(longer->data().at(1), (QVector<double>{12.25, 13.25, 14.25, 0, 0}));
    // Three timed frames do not make the axis valid when two of the five are missing.
    QVERIFY(!longer->timeValid());
}

void TestRoiTraces::csvGoldens()
{
    ImageProcessor worker;
    const QList<Image> frames = goldenFrames();
    QScopedPointer<RoiItem> a(worker.createSingleRoiItem(rectContour(2, 2, 2, 2), 0, frames));
    QScopedPointer<RoiItem> b(worker.createSingleRoiItem(rectContour(10, 10, 3, 3), 1, frames));
    const RoiList rois{a.data(), b.data()};
    QSignalSpy own(&worker, &ImageProcessor::reportProgress);

    worker.exportTraces(rois, path("traces.csv"));
    // Rectangles are written x;y;width;height with semicolons, because the comma separates the
    // columns. Means have six significant digits: 1056 / 9 appears as 117.333.
    QCOMPARE(readAll(path("traces.csv")), QByteArray("Time(s),ROI #0,ROI #1\n"
                                                     "ROI bounding rect,2;2;2;2,10;10;3;3\n"
                                                     "1,12.25,117.333\n"
                                                     "2,13.25,123.556\n"
                                                     "3,14.25,129.778\n"));
    QCOMPARE(progressOf(own).last(), qMakePair(QStringLiteral("Done"), 100));

    // A spike's x is the region's index and its y the time. (1, 2.0) marks the second region in
    // the row of time 2; no sample lies at 7.5, so the other spike leaves no mark.
    QList<QPointF*> spikes{new QPointF(1, 2.0), new QPointF(0, 7.5)};
    worker.saveSpikes(rois, spikes, path("spikes.csv"));
    QCOMPARE(readAll(path("spikes.csv")), QByteArray("Time(s),Spikes for ROI#0,Spikes for ROI#1\n"
                                                     "1,0,0\n"
                                                     "2,0,1\n"
                                                     "3,0,0\n"));

    worker.saveRois(rois, path("rois.csv"));
    // The four corners run top left, bottom left, bottom right, top right; the comparison of
    // points after reading back depends on that order being kept.
    QCOMPARE(readAll(path("rois.csv")), QByteArray("ROI Index,ROI coordinates\n"
                                                   "0,(2;2),(2;3),(3;3),(3;2)\n"
                                                   "1,(10;10),(10;12),(12;12),(12;10)\n"));

    // Read back: the regions and the spikes.
    QSignalSpy contours(&worker, &ImageProcessor::finishedProcessing);
    // loadCsvFile chooses the reader by the file's content: regions arrive through
    // finishedProcessing, spikes through finishedLoadingSpikes.
    worker.loadCsvFile(path("rois.csv"));
    QCOMPARE(contours.size(), 1);
    const QVector<Contour> back = contours.first().at(0).value<QVector<Contour>>();
    QCOMPARE(back.size(), 2);
    QCOMPARE(back.at(1).getPoints(), b->contour().getPoints());

    QSignalSpy loadedSpikes(&worker, &ImageProcessor::finishedLoadingSpikes);
    worker.loadCsvFile(path("spikes.csv"));
    QCOMPARE(loadedSpikes.size(), 1);
    const QList<QPointF*> points = loadedSpikes.first().at(0).value<QList<QPointF*>>();
    // One spike of the two returns, since the one at 7.5 was never written.
    QCOMPARE(points.size(), 1);
    QCOMPARE(*points.first(), QPointF(1, 2));
    qDeleteAll(points);
    QVERIFY(!worker.isBusy());

    // Frames without times: "Frame Index", and the spike file keeps its first row.
    QList<Image> untimed = frames;
    for (Image& f : untimed)
        f.setTimestamp(QString());
    QScopedPointer<RoiItem> c(worker.createSingleRoiItem(rectContour(2, 2, 2, 2), 0, untimed));
    // Without times the axis is 1, 2, 3, so a spike at 1.0 belongs to the first frame and the
    // first data row.
    QList<QPointF*> first{new QPointF(0, 1.0)};
    worker.saveSpikes({c.data()}, first, path("untimed.csv"));
    QCOMPARE(readAll(path("untimed.csv")), QByteArray("Frame Index,Spikes for ROI#0\n1,1\n2,0\n3,0\n"));
    loadedSpikes.clear();
    worker.loadCsvFile(path("untimed.csv"));
    const QList<QPointF*> kept = loadedSpikes.first().at(0).value<QList<QPointF*>>();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(*kept.first(), QPointF(0, 1));
    qDeleteAll(kept);
}

void TestRoiTraces::writersReadEachRegionAtItsOwnLength()
{
    ImageProcessor worker;
    RoiItem longItem;
    longItem.setIndex(0);
    // The three regions have three, one and no samples, and the time flag is left unset, so the
    // first column is headed "Frame Index".
    longItem.setData({1, 2, 3}, {10, 20, 30});
    RoiItem shortItem;
    shortItem.setIndex(1);
    shortItem.setData({1}, {0.5});
    RoiItem noData;
    noData.setIndex(2);
    worker.exportTraces({&longItem, &shortItem, &noData}, path("ragged.csv"));
    // The longest region sets the number of rows. A region that has run out leaves its field
    // empty, not 0, and one without data still keeps its column.
    QCOMPARE(readAll(path("ragged.csv")), QByteArray("Frame Index,ROI #0,ROI #1,ROI #2\n"
                                                     "ROI bounding rect,0;0;0;0,0;0;0;0,0;0;0;0\n"
                                                     "1,10,0.5,\n"
                                                     "2,20,,\n"
                                                     "3,30,,\n"));
    worker.exportTraces({}, path("none.csv"));
    QCOMPARE(readAll(path("none.csv")), QByteArray("Frame Index\nROI bounding rect\n"));
    worker.saveSpikes({}, {new QPointF(0, 1)}, path("nospikes.csv"));
    // The spike passed in names region 0, but with no region in the list there is no column for
    // it, nor any row.
    QCOMPARE(readAll(path("nospikes.csv")), QByteArray("Frame Index\n"));
    worker.saveRois({}, path("norois.csv"));
    QCOMPARE(readAll(path("norois.csv")), QByteArray("ROI Index,ROI coordinates\n"));

    // A file that cannot be written: no "Done", the worker idle.
    QSignalSpy own(&worker, &ImageProcessor::reportProgress);
    worker.exportTraces({&longItem}, path("missing/folder.csv"));
    QVERIFY(!progressOf(own).contains(qMakePair(QStringLiteral("Done"), 100)));
    QVERIFY(!worker.isBusy());
}

// Frames at the end of a 48-hour recording at 20 frames/s: each keeps its own time in the
// trace and spike files.
void TestRoiTraces::timesOfLongRecordingsStayDistinct()
{
    ImageProcessor worker;
    RoiItem item;
    item.setIndex(0);
    // At six significant digits all three times would be written as 172800; telling 172799.95 from
    // its neighbours takes eight.
    item.setData({172799.9, 172799.95, 172800.0}, {1, 2, 3});
    item.setTimeValid(true);
    worker.exportTraces({&item}, path("long.csv"));
    QCOMPARE(readAll(path("long.csv")), QByteArray("Time(s),ROI #0\n"
                                                   "ROI bounding rect,0;0;0;0\n"
                                                   "172799.9,1\n"
                                                   "172799.95,2\n"
                                                   "172800,3\n"));
    worker.saveSpikes({&item}, {}, path("longspikes.csv"));
    // With no spikes the rows are still written, one for each sample, filled with 0.
    QCOMPARE(readAll(path("longspikes.csv")), QByteArray("Time(s),Spikes for ROI#0\n"
                                                         "172799.9,0\n"
                                                         "172799.95,0\n"
                                                         "172800,0\n"));
}

void TestRoiTraces::roiReader_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QVector<QPoint>>("points");
    // Empty: the file loads; else the refusal, its line named.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("points") << QByteArray("0,(1;2),(3;4),(5;6)") << QVector<QPoint>{{1, 2}, {3, 4}, {5, 6}} << "";
    // A rectangle is read as x;y;width;height and turned into corners on its last pixels: 10 + 30
    // - 1 = 39 and 20 + 40 - 1 = 59.
    QTest::newRow("rectangle") << QByteArray("0,10;20;30;40")
                               << QVector<QPoint>{{10, 20}, {10, 59}, {39, 59}, {39, 20}} << "";
    // A line with an index and nothing else is accepted as a region without points, and it still
    // counts as one.
    QTest::newRow("index only") << QByteArray("3") << QVector<QPoint>{} << "";
    QTest::newRow("CRLF") << QByteArray("0,(1;2),(3;4),(5;6)\r") << QVector<QPoint>{{1, 2}, {3, 4}, {5, 6}} << "";
    // Lines are read in pieces: one longer than a piece comes back whole.
    QByteArray longLine = "0";
    QVector<QPoint> many;
    // The points fill rows of 1000, so neighbours differ and a lost or doubled piece would show: i
    // = 1234 gives (234;1).
    for (int i = 0; i < 20000; ++i) {
        longLine += ",(" + QByteArray::number(i % 1000) + ";" + QByteArray::number(i / 1000) + ")";
        many.append(QPoint(i % 1000, i / 1000));
    }
    QTest::newRow("a line of 20000 points") << longLine << many << "";
    // The photometry tab's reader: these gave regions of other points, or none, without a word.
    QTest::newRow("rectangle of three parts") << QByteArray("0,10;20;30") << QVector<QPoint>{}
                                              << "line 2: a rectangle needs four numbers";
    QTest::newRow("rectangle of no size") << QByteArray("0,10;20;0;5") << QVector<QPoint>{}
                                          << "line 2: the rectangle has no area";
    // The message is rich text, so the quotes around the point arrive as &quot;.
    QTest::newRow("point without ;") << QByteArray("0,(7),(3;4),(8;9)") << QVector<QPoint>{}
                                     << "line 2: the point &quot;(7)&quot; is not &quot;(x;y)&quot;";
    // Both points are bad and the first is named: the refusal comes from the first one that fails.
    QTest::newRow("not numbers") << QByteArray("0,(a;b),(x;1)") << QVector<QPoint>{}
                                 << "line 2: the point &quot;(a;b)&quot; is not made of integers";
    QTest::newRow("(100;abc)") << QByteArray("0,(100;abc)") << QVector<QPoint>{}
                               << "line 2: the point &quot;(100;abc)&quot; is not made of integers";
    // A whole number in exponent form is refused too; coordinates have to be written as plain
    // integers.
    QTest::newRow("(1e9;5)") << QByteArray("0,(1e9;5)") << QVector<QPoint>{}
                             << "line 2: the point &quot;(1e9;5)&quot; is not made of integers";
    // 99999999 is an integer but lies beyond the limit, so the message adds the permitted range.
    QTest::newRow("out of range") << QByteArray("0,(1;2),(99999999;4),(5;6)") << QVector<QPoint>{}
                                  << "line 2: the point &quot;(99999999;4)&quot; is not made of integers from "
                                     "-16777216 to 16777216";
}

void TestRoiTraces::roiReader()
{
    QFETCH(QByteArray, line);
    QFETCH(QVector<QPoint>, points);
    QFETCH(QString, refusal);
    writeText(path("r.csv"), "ROI Index,ROI coordinates\n" + line + "\n1,(0;0),(0;5),(5;5)\n");
    ScriptedPrompt prompt;
    ImageProcessor worker;
    QSignalSpy contours(&worker, &ImageProcessor::finishedProcessing);
    QSignalSpy base(&worker, &AbstractProcessor::reportProgress);
    worker.loadCsvFile(path("r.csv"));
    // The signal comes once in either case, with an empty list on a refusal, so a receiver waiting
    // for the result is always answered.
    QCOMPARE(contours.size(), 1);
    QCOMPARE(progressOf(base).last(), qMakePair(QStringLiteral("Loading ROIs..."), 100));
    const QVector<Contour> read = contours.first().at(0).value<QVector<Contour>>();
    if (!refusal.isEmpty()) {
        // Refused whole, the line named: no region of the file is taken.
        QVERIFY(read.isEmpty());
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY2(prompt.asked().last().text.contains(refusal), qPrintable(prompt.asked().last().text));
        return;
    }
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(0).getPoints(), points);
    QCOMPARE(read.at(1).getPoints().size(), 3);
}

// A region file whose header is damaged: said, never 0 regions without a word.
void TestRoiTraces::damagedRoiHeaderIsSaid()
{
    // One letter is missing from the header, while the region line below it is well formed: the
    // header alone causes the refusal.
    writeText(path("header.csv"), "ROI Indx,ROI coordinates\n0,(1;2),(3;4)\n");
    ScriptedPrompt prompt;
    ImageProcessor worker;
    QSignalSpy contours(&worker, &ImageProcessor::finishedProcessing);
    worker.loadCsvFile(path("header.csv"));
    QCOMPARE(contours.size(), 1);
    QVERIFY(contours.first().at(0).value<QVector<Contour>>().isEmpty());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("line 1 is not the header")),
             qPrintable(prompt.asked().last().text));
}

void TestRoiTraces::spikeReader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QPointF>>("spikes");
    // Column n marks region n - 1, and the first field gives the time: "0.5,1,0" is the spike (0,
    // 0.5) and "1,0,1" is (1, 1).
    QTest::newRow("time header") << QByteArray("Time(s),Spikes for ROI#0,Spikes for ROI#1\n0.5,1,0\n1,0,1\n")
                                 << QList<QPointF>{{0, 0.5}, {1, 1}};
    QTest::newRow("frame index header keeps the first row")
        << QByteArray("Frame Index,Spikes for ROI#0\n1,1\n2,1\n") << QList<QPointF>{{0, 1}, {0, 2}};
    // The rectangle line counts as a second header and gives no spike; the data start at the row
    // of time 4.
    QTest::newRow("two header lines") << QByteArray("Spikes,Spikes for ROI#0\nROI bounding rect,1;1;2;2\n4,1\n")
                                      << QList<QPointF>{{0, 4}};
    // Blanks around a field and the carriage return at the line's end are dropped before the field
    // is judged.
    QTest::newRow("CRLF and blanks") << QByteArray("Time(s), Spikes for ROI#0\r\n 2 , 1 \r\n3,1\r\n")
                                     << QList<QPointF>{{0, 2}, {0, 3}};
    // A row with a negative time is skipped whole. An empty field, 2 and x are no spikes, while
    // 1.0 counts as 1, which leaves region 1 at time 6.
    QTest::newRow("negative time, empty and other fields")
        << QByteArray("Time(s),Spikes for ROI#0,Spikes for ROI#1\n-1,1,1\n5,,2\n6,x,1.0\n")
        << QList<QPointF>{{1, 6}};
    QTest::newRow("header only") << QByteArray("Time(s),Spikes for ROI#0\n") << QList<QPointF>{};
}

void TestRoiTraces::spikeReader()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QPointF>, spikes);
    writeText(path("s.csv"), text);
    ImageProcessor worker;
    QSignalSpy loaded(&worker, &ImageProcessor::finishedLoadingSpikes);
    worker.loadCsvFile(path("s.csv"));
    QCOMPARE(loaded.size(), 1);
    const QList<QPointF*> points = loaded.first().at(0).value<QList<QPointF*>>();
    QList<QPointF> values;
    // The points are copied out by value, since comparing the pointers would compare addresses;
    // after that the list can be freed.
    for (const QPointF* p : points)
        values.append(*p);
    qDeleteAll(points);
    QCOMPARE(values, spikes);
}

void TestRoiTraces::loadCsvFileRoutes()
{
    ScriptedPrompt prompt;
    ImageProcessor worker;
    QSignalSpy contours(&worker, &ImageProcessor::finishedProcessing);
    QSignalSpy spikes(&worker, &ImageProcessor::finishedLoadingSpikes);
    // Neither a region file nor a spike file: nothing loaded, and that is said.
    writeText(path("empty.csv"), QByteArray());
    worker.loadCsvFile(path("empty.csv"));
    // A file that is not recognised ends like a region file with no regions: the signal comes with
    // an empty list, and the worker is idle again.
    QCOMPARE(contours.size(), 1);
    QVERIFY(contours.first().at(0).value<QVector<Contour>>().isEmpty());
    QVERIFY(!worker.isBusy());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);

    writeText(path("other.csv"), "a,b,c\n1,2,3\n");
    worker.loadCsvFile(path("other.csv"));
    QCOMPARE(contours.size(), 2);
    QCOMPARE(spikes.size(), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 2);

    QSignalSpy base(&worker, &AbstractProcessor::reportProgress);
    worker.loadCsvFile(path("missing.csv"));
    // For a missing file no list is sent at all, so the count stays at 2; the request ends with
    // the report of 100 alone.
    QCOMPARE(contours.size(), 2);
    QCOMPARE(progressOf(base), (Progress{{"Loading...", 0}, {"Loading...", 100}}));

    // A busy worker drops the request.
    worker.markStarted(QStringLiteral("init"));
    // The same file gave a list and a message at the start of this test, so the unchanged count
    // shows that the request was dropped.
    worker.loadCsvFile(path("empty.csv"));
    QCOMPARE(contours.size(), 2);
}

void TestRoiTraces::cancelOnTheWorkerThread()
{
    QList<Image> frames;
    // The batch has to be still running when the report of its second region reaches this thread.
    // With far fewer frames or regions it could finish and be sent before the cancel arrives.
    for (int i = 0; i < 400; ++i)
        frames.append(flatFrame(256, 256, i, QString::number(i * 10)));
    QVector<Contour> rois;
    for (int i = 0; i < 20; ++i)
        rois.append(rectContour(5 * i, 5 * i, 30, 30));

    QThread thread;
    // Made without a parent, because a QObject that has one cannot be moved to another thread.
    auto* worker = new ImageProcessor;
    handOver::moveToThread(worker, &thread);
    // The worker is deleted on its own thread as that thread ends, so the test never deletes it
    // itself.
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();

    // What the worker says is taken on this thread, as the analyzer takes it: a spy on the worker
    // would record it on the worker's thread while this one reads it.
    int batches = 0;
    // With this object as the context and a queued connection, the counter changes on the test's
    // thread and needs no lock; the same holds for the reports below.
    connect(worker, &ImageProcessor::sendRoiItems, this, [&batches] { ++batches; }, Qt::QueuedConnection);
    Progress own;
    bool canceled = false;
    // The first report of the second region cancels, from this thread.
    connect(
        worker, &ImageProcessor::reportProgress, this,
        [&](const QString& msg, int value) {
            own.append({msg, value});
            if (!canceled && msg.startsWith(QLatin1String("Calculating Cell 2"))) {
                // Set before the call, since more reports of the second region may already be
                // queued; the cancel is sent once.
                canceled = true;
                // A direct call runs on this thread while the worker is inside createRoiItems. A
                // queued one would wait behind the very job it is meant to stop.
                QMetaObject::invokeMethod(worker, "cancel", Qt::DirectConnection);
            }
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(worker, "markStarted", Qt::DirectConnection, Q_ARG(QString, QStringLiteral("init")));
    // The start marked from here happens before the queued work on the worker's thread.
    handOver::release(worker);
    // The arguments are matched by type name, and invokeMethod returns false if no slot fits,
    // which QVERIFY catches at once instead of after the timeout.
    QVERIFY(QMetaObject::invokeMethod(worker, "createRoiItems", Qt::QueuedConnection, Q_ARG(QVector<Contour>, rois),
                                      Q_ARG(QList<Image>, frames)));
    QTRY_VERIFY_WITH_TIMEOUT(own.contains(qMakePair(QStringLiteral("Canceling"), 100)), 20000);

    // The worker gets a pointer to this local item, so the test has to wait for the export's
    // "Done" before it leaves the scope.
    RoiItem item;
    item.setData({1}, {2});
    // Sent after the cancel to show that it ended one job alone: a cancel still in force would
    // stop this export too.
    QVERIFY(QMetaObject::invokeMethod(worker, "exportTraces", Qt::QueuedConnection, Q_ARG(RoiList, RoiList{&item}),
                                      Q_ARG(QString, path("after.csv"))));
    QTRY_VERIFY_WITH_TIMEOUT(own.contains(qMakePair(QStringLiteral("Done"), 100)), 20000);
    // Queued signals from one thread to one receiver arrive in order. Once the export's "Done" is
    // here, a batch sent earlier would have been counted already.
    QCOMPARE(batches, 0);
    QCOMPARE(readAll(path("after.csv")), QByteArray("Frame Index,ROI #0\nROI bounding rect,0;0;0;0\n1,2\n"));
    // The thread has to be finished before its QThread object goes out of scope; wait returns
    // after the worker's deferred deletion has run.
    thread.quit();
    thread.wait();
}

QTEST_MAIN(TestRoiTraces)
#include "test_roitraces.moc"
