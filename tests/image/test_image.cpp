// The frame record and the region contour: copies, validity, geometry and queued delivery.
#include "image/Contour.h"
#include "image/Image.h"

#include <QThread>
#include <QtTest>

#include <opencv2/core.hpp>

namespace {

// Each pixel tells its own position: (3, 4) holds 3 * 1000 + 4 = 3004. Values above 65535 wrap,
// which starts at row 65, column 536, so larger matrices repeat values.
cv::Mat ramp(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_16UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<quint16>(r, c) = static_cast<quint16>(r * 1000 + c);
    return m;
}

// Every field set here differs from the zero or empty default, so a copy that loses one is
// noticed. Width and height come from setMat.
QSharedPointer<Image> filledFrame()
{
    auto frame = QSharedPointer<Image>::create();
    frame->setMat(ramp(8, 8));
    frame->setTimestamp(QStringLiteral("1250"));
    frame->setSystemTimestamp(QStringLiteral("14:03:07.125"));
    frame->setRawTimestamp(77u);
    frame->setExposure(50);
    frame->setGain(1);
    frame->setSensorId(1);
    frame->setLedPower(30);
    return frame;
}

// Emits frames from a worker thread, as the driver library's socket threads do.
class FrameSource : public QObject
{
    Q_OBJECT
public slots:
    // Runs on the thread the object was moved to, provided it is called through a queued
    // invocation; a direct call would run on the caller's thread.
    void produce()
    {
        emit frame(filledFrame());
        // The conversion shares ownership of the same Image; no pixels are copied.
        QSharedPointer<IImage> asInterface = filledFrame();
        emit frameAvailable(asInterface);
        emit frameList(QVector<QSharedPointer<Image>>{filledFrame(), filledFrame()});
        // Emitted last on purpose: queued calls to one thread arrive in the order posted, so a
        // receiver that has seen this one has the earlier frames too.
        emit roi(Contour());
    }
signals:
    void frame(QSharedPointer<Image> image);
    void frameAvailable(QSharedPointer<IImage> image);
    void frameList(QVector<QSharedPointer<Image>> images);
    void roi(Contour contour);
};

// Takes frames by a slot connected through signature texts, as the microscope control does.
class FrameSink : public QObject
{
    Q_OBJECT
public:
    QSharedPointer<IImage> last;
public slots:
    void tryGetFrame(QSharedPointer<IImage> image) { last = image; }
};

} // namespace

// QtTest runs the private slots in declared order. A slot ending in _data fills a table, and the
// slot of the same name then runs once for each row of it.
class TestImage : public QObject
{
    Q_OBJECT

private slots:
    void defaultFrameIsEmptyAndInvalid();
    void setMatTakesSizeAndKeepsNoLink();
    void validity_data();
    void validity();
    void copyConstructionIsDeepAndAssignmentShares();
    void copyKeepsSourceSizeFields();
    void metaTypesCrossThreadsQueued();

    void contourArea_data();
    void contourArea();
    void contourScale();
    void contourBoundingRect_data();
    void contourBoundingRect();
    void contourFromRectAndCvPoints();
};

void TestImage::defaultFrameIsEmptyAndInvalid()
{
    Image frame;
    QVERIFY(frame.getMat().empty());
    QVERIFY(!frame.isValid());
    QCOMPARE(frame.getWidth(), 0);
    QCOMPARE(frame.getHeight(), 0);
    QVERIFY(frame.getTimestamp().isEmpty());
    QVERIFY(frame.getSystemTimestamp().isEmpty());
    QCOMPARE(frame.getRawTimestamp(), 0u);
    QCOMPARE(frame.getExposure() + frame.getGain() + frame.getSensorId() + frame.getLedPower(), 0);
}

void TestImage::setMatTakesSizeAndKeepsNoLink()
{
    Image frame;
    cv::Mat source = ramp(512, 512);
    frame.setMat(source);
    QCOMPARE(frame.getWidth(), 512);
    QCOMPARE(frame.getHeight(), 512);
    QVERIFY(frame.isValid());

    // Written after setMat, so the frame must still show the ramp's 3004; a frame that only shared
    // the buffer would show 65535.
    source.at<quint16>(3, 4) = 65535;
    QCOMPARE(frame.getMat().at<quint16>(3, 4), quint16(3004));

    // getMat is a header on the frame's own buffer.
    frame.getMat().at<quint16>(3, 4) = 9;
    QCOMPARE(frame.getMat().at<quint16>(3, 4), quint16(9));

    // An empty matrix must also reset the size fields, otherwise the old 512 by 512 would remain.
    frame.setMat(cv::Mat());
    QCOMPARE(frame.getWidth(), 0);
    QCOMPARE(frame.getHeight(), 0);
    QVERIFY(!frame.isValid());
}

// The rows expect a frame to be valid when it holds pixels and its declared width and height are
// equal and not zero. The matrix's own shape does not decide: 480 rows by 640 columns pass once
// declared as 480 by 480.
void TestImage::validity_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("valid");

    QTest::newRow("square 512") << 512 << 512 << 512 << 512 << true;
    QTest::newRow("640x480 as taken") << 480 << 640 << 640 << 480 << false;
    QTest::newRow("640x480 declared 480 square") << 480 << 640 << 480 << 480 << true;
    QTest::newRow("width zero") << 16 << 16 << 0 << 0 << false;
    QTest::newRow("empty matrix, sizes set") << 0 << 0 << 16 << 16 << false;
}

void TestImage::validity()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, valid);

    Image frame;
    // With 0 rows the frame keeps its default empty matrix, so that row tests sizes declared
    // without pixels.
    if (rows > 0)
        frame.setMat(ramp(rows, cols));
    // The declared sizes must follow setMat, which overwrites both fields with the matrix's own
    // size.
    frame.setWidth(width);
    frame.setHeight(height);
    QCOMPARE(frame.isValid(), valid);
}

void TestImage::copyConstructionIsDeepAndAssignmentShares()
{
    QSharedPointer<Image> source = filledFrame();
    Image copy(*source);
    Image fromInterface(static_cast<const IImage&>(*source));
    // Built first and assigned on its own line, because an initialiser would call the copy
    // constructor instead of operator=.
    Image assigned;
    assigned = *source;

    // Changes the source after all three copies exist: deep copies keep 2 * 1000 + 2 = 2002, while
    // the assigned frame shares the buffer and reads 4242.
    source->getMat().at<quint16>(2, 2) = 4242;
    QCOMPARE(copy.getMat().at<quint16>(2, 2), quint16(2002));
    QCOMPARE(fromInterface.getMat().at<quint16>(2, 2), quint16(2002));
    QCOMPARE(assigned.getMat().at<quint16>(2, 2), quint16(4242));

    for (const Image* c : {&copy, &fromInterface, &assigned}) {
        QCOMPARE(c->getTimestamp(), QStringLiteral("1250"));
        QCOMPARE(c->getSystemTimestamp(), QStringLiteral("14:03:07.125"));
        QCOMPARE(c->getRawTimestamp(), 77u);
        QCOMPARE(c->getExposure(), 50);
        QCOMPARE(c->getGain(), 1);
        QCOMPARE(c->getSensorId(), 1);
        QCOMPARE(c->getLedPower(), 30);
        QCOMPARE(c->getWidth(), 8);
        QCOMPARE(c->getHeight(), 8);
    }
}

void TestImage::copyKeepsSourceSizeFields()
{
    Image source;
    source.setMat(ramp(200, 200));
    // Makes the width field disagree with the 200 columns. A copy that derived its size from the
    // matrix would return 200 instead of 100.
    source.setWidth(100);
    Image copy(source);
    QCOMPARE(copy.getWidth(), 100);
    QCOMPARE(copy.getHeight(), 200);
    QCOMPARE(copy.getMat().cols, 200);
}

void TestImage::metaTypesCrossThreadsQueued()
{
    // A queued signal stores its arguments by registered type, and text-based connections look the
    // type up by name, so each spelling must be known.
    for (const char* name : {"Image", "QSharedPointer<Image>", "QSharedPointer<IImage>",
                             "QVector<QSharedPointer<Image>>", "Contour", "QVector<Contour>", "RoiShape"}) {
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    }

    QThread worker;
    FrameSource source;
    source.moveToThread(&worker);
    worker.start();

    // Received on this thread only: every connection below is queued.
    int frames = 0;
    int rois = 0;
    QVector<QSharedPointer<Image>> list;
    // Passing this as context makes the lambda run on the test's thread, so the counters need no
    // lock.
    connect(&source, &FrameSource::frame, this, [&frames](QSharedPointer<Image> f) { frames += f ? 1 : 0; },
            Qt::QueuedConnection);
    connect(&source, &FrameSource::roi, this, [&rois](Contour) { ++rois; }, Qt::QueuedConnection);
    connect(&source, &FrameSource::frameList, this,
            [&list](QVector<QSharedPointer<Image>> images) { list = images; }, Qt::QueuedConnection);
    FrameSink sink;
    // Signature texts are matched at run time and a mismatch only returns false, hence the check.
    QVERIFY(connect(&source, SIGNAL(frameAvailable(QSharedPointer<IImage>)), &sink,
                    SLOT(tryGetFrame(QSharedPointer<IImage>)), Qt::QueuedConnection));
    // A reference, so the wait below sees the pointer the slot stores later.
    QSharedPointer<IImage>& received = sink.last;

    QMetaObject::invokeMethod(&source, "produce", Qt::QueuedConnection);
    // The waiting macro runs this thread's event loop until the condition holds; a plain check
    // would come before any queued call was delivered.
    QTRY_VERIFY(!received.isNull());
    QVERIFY(received->isValid());
    QCOMPARE(received->getLedPower(), 30);
    // The region signal is emitted last, so once it has arrived the list and the frame count can
    // be compared without waiting.
    QTRY_COMPARE(rois, 1);
    QCOMPARE(list.size(), 2);
    QCOMPARE(frames, 1);

    // The thread must have ended before the locals are destroyed, since destroying a running
    // QThread aborts the program.
    worker.quit();
    worker.wait();
}

// The expected area is the polygon's absolute area over the points without a negative coordinate,
// cut to an integer: legs of 3 and 3 give 4.5, hence 4.
void TestImage::contourArea_data()
{
    QTest::addColumn<QVector<QPoint>>("points");
    QTest::addColumn<int>("area");

    QTest::newRow("empty") << QVector<QPoint>{} << 0;
    QTest::newRow("triangle") << QVector<QPoint>{{0, 0}, {10, 0}, {0, 10}} << 50;
    QTest::newRow("triangle with negative point") << QVector<QPoint>{{0, 0}, {10, 0}, {0, 10}, {-1, 5}} << 50;
    QTest::newRow("clockwise square is positive") << QVector<QPoint>{{0, 0}, {0, 10}, {10, 10}, {10, 0}} << 100;
    QTest::newRow("only negative points") << QVector<QPoint>{{-1, -1}, {-5, 3}, {2, -8}} << 0;
    QTest::newRow("half pixel truncated") << QVector<QPoint>{{0, 0}, {3, 0}, {0, 3}} << 4;
}

void TestImage::contourArea()
{
    QFETCH(QVector<QPoint>, points);
    QFETCH(int, area);
    Contour c;
    c.setPoints(points);
    QCOMPARE(c.area(), area);
}

void TestImage::contourScale()
{
    Contour c;
    c.setPoints({{3, 3}, {-3, 5}});
    c.scale(0.5);
    // Halving 3, -3 and 5 gives 1.5, -1.5 and 2.5, and the fraction is cut towards zero: 1, -1 and
    // 2.
    QCOMPARE(c.getPoints(), (QVector<QPoint>{{1, 1}, {-1, 2}}));
    c.scale(1.0);
    // A factor of 0 is ignored; applying it would collapse every point onto the origin.
    c.scale(0.0);
    QCOMPARE(c.getPoints(), (QVector<QPoint>{{1, 1}, {-1, 2}}));
    c.scale(3.0);
    QCOMPARE(c.getPoints(), (QVector<QPoint>{{3, 3}, {-3, 6}}));

    Contour empty;
    empty.scale(2.0);
    QVERIFY(empty.getPoints().isEmpty());
}

void TestImage::contourBoundingRect_data()
{
    QTest::addColumn<QVector<QPoint>>("points");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("empty") << QVector<QPoint>{} << QRect();
    QTest::newRow("inclusive size") << QVector<QPoint>{{0, 0}, {9, 4}} << QRect(0, 0, 10, 5);
    // Only (2, 3) and (6, 5) count. Both ends are included, so the width is 6 - 2 + 1 = 5 and the
    // height 3.
    QTest::newRow("negative points skipped") << QVector<QPoint>{{-4, -4}, {2, 3}, {6, 5}} << QRect(2, 3, 5, 3);
    QTest::newRow("only negative points") << QVector<QPoint>{{-1, -1}} << QRect();
}

void TestImage::contourBoundingRect()
{
    QFETCH(QVector<QPoint>, points);
    QFETCH(QRect, rect);
    Contour c;
    c.setPoints(points);
    QCOMPARE(c.boundingRect(), rect);
    if (rect.isNull())
        QVERIFY(c.boundingRect().isEmpty());
}

void TestImage::contourFromRectAndCvPoints()
{
    Contour c;
    c.setFromRect(QRect(0, 0, 10, 5));
    // The corners are the last pixels inside, 9 and 4 for a 10 by 5 rectangle, listed from top
    // left down and around.
    QCOMPARE(c.getPoints(), (QVector<QPoint>{{0, 0}, {0, 4}, {9, 4}, {9, 0}}));

    c.addPoint(QPoint(-2, 7));
    const std::vector<cv::Point> cv = c.toCvPoints();
    // The point with the negative x is left out of the OpenCV list, though the contour itself
    // still holds five points.
    QCOMPARE(int(cv.size()), 4);
    QCOMPARE(cv[2], cv::Point(9, 4));

    Contour copy(c);
    c.clear();
    QCOMPARE(copy.getPoints().size(), 5);
    QVERIFY(c.getPoints().isEmpty());

    // Replaces the five points held so far instead of appending to them.
    copy.setFromCvPoints({cv::Point(1, 2), cv::Point(3, 4)});
    QCOMPARE(copy.getPoints(), (QVector<QPoint>{{1, 2}, {3, 4}}));
}

QTEST_GUILESS_MAIN(TestImage)
#include "test_image.moc"
