// The selection drawer (form, 8-bit display, area rule), the background removal (level on
// the drawn outline against OpenCV, subtraction, memory and file paths) and the stack
// projection (the four reductions in memory and from files, saturation, progress).
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include "common/constants/ProcessingConstants.h"
#include "image/OpenCvGraphicsWidget.h"
#include "pluginframework/ImageSelectionDrawer.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Tessor/operations/ProjectionOperation.h"
#include "plugins/Tessor/operations/RemoveBackgroundOperation.h"
#include "tests/tessor/TessorFixtures.h"
#include "tests/support/WindowHelpers.h"

using namespace tessor;

namespace {
// The four corners in order, with the first not repeated at the end. Area is taken between the
// corner coordinates, so square(0, 0, 4, 4) has 16, although its outline touches 5 x 5 pixels.
Contour square(int x0, int y0, int x1, int y1)
{
    Contour contour;
    contour.setPoints({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return contour;
}

using Rows = QList<QList<int>>;

// The operation run on the frames in memory, or on the stack file that holds them.
template <typename Operation>
operationData runOn(Operation& op, const QList<Image>& frames, const QString& input, bool fromFile)
{
    // Only one of the two inputs is filled, and that choice picks the path the operation takes.
    // The caller gets the same structure back and finds the result in its frames or under its
    // filePath.
    operationData data;
    if (fromFile)
        data.filePath = input;
    else
        data.frames = frames;
    op.run(data);
    return data;
}
} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, and init() and cleanup() run around each row of that table,
// not just around each function.
class TestBackgroundProjection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void drawerForm();
    void drawerDisplayLevels_data();
    void drawerDisplayLevels();
    void drawerAreaRule();
    void drawerDrawnWithTheMouse();

    void backgroundLevelOnOutline();
    void subtraction_data();
    void subtraction();
    void backgroundRuns_data();
    void backgroundRuns();
    void backgroundOptions();

    void projection_data();
    void projection();
    void projectionSaturates();
    void projectionOfOneFrame();
    void projectionProgress_data();
    void projectionProgress();
    void projectionForm();
    void refusedStacks();

private:
    QString writeStack(const QString& name, const QList<Image>& frames);
    // Renewed for each test and each data row. It holds the input stacks and the results written
    // beside them.
    QScopedPointer<QTemporaryDir> mDir;
    // Lives as long as the test object and stands in for the system's temporary folder, so what a
    // row leaves here is still there for the next one.
    QTemporaryDir mTmp;
};

void TestBackgroundProjection::initTestCase()
{
    registerPluginFrameworkMetaTypes();
    QVERIFY(mTmp.isValid());
    // On Unix, QDir::tempPath() follows TMPDIR. This has to happen before the first init(), so
    // that the folders made there and the temporary results of the operations land inside mTmp.
    qputenv("TMPDIR", mTmp.path().toLocal8Bit());
}

void TestBackgroundProjection::init()
{
    // Replacing the old QTemporaryDir deletes its folder with all its files. Rows can therefore
    // reuse names such as a.orvex without finding the results of an earlier row.
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

void TestBackgroundProjection::cleanup()
{
    // Done here and not at the end of a test, because a failing QVERIFY or QCOMPARE returns from
    // the test function at once and would skip a reset placed there.
    SystemMemory::setMeminfoPath(QString());
}

// Returns the full path inside mDir, or an empty string if the stack could not be written.
QString TestBackgroundProjection::writeStack(const QString& name, const QList<Image>& frames)
{
    const QString path = mDir->filePath(name);
    return writeDataFileStack(path, frames) ? path : QString();
}

// ---- selection drawer ----------------------------------------------------------------------

void TestBackgroundProjection::drawerForm()
{
    ImageSelectionDrawer drawer;
    QCOMPARE(drawer.size(), QSize(750, 750));
    QCOMPARE(drawer.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(drawer.minimum(), 0);
    QCOMPARE(drawer.maximum(), 1020);
    // The child widgets are found by object name, so those names are part of what this test fixes:
    // renaming one in the form makes findChild return null.
    auto* info = drawer.findChild<QLabel*>(QStringLiteral("lb_info"));
    QVERIFY(info);
    QCOMPARE(info->text(), QStringLiteral("TextLabel"));
    drawer.setInfoText(QStringLiteral("Draw here"));
    QCOMPARE(info->text(), QStringLiteral("Draw here"));
    auto* scroll = drawer.findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    QVERIFY(scroll && scroll->widgetResizable());
    QCOMPARE(scroll->widget()->objectName(), QStringLiteral("scrollAreaWidgetContents"));
    auto* view = drawer.findChild<OpenCvGraphicsWidget*>(QStringLiteral("openCvViewer"));
    QVERIFY(view);
    QCOMPARE(view, drawer.viewer());
    // A new drawer must be ready for drawing without further calls: regions on, several at a time,
    // freehand shape.
    QVERIFY(view->isRoiDrawingEnabled());
    QVERIFY(view->isMultiRoiMode());
    QCOMPARE(view->roiShape(), Freehand);
    QCOMPARE(view->minimumSize(), QSize(200, 200));
    QCOMPARE(view->viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
    drawer.setRoiShape(Square);
    QCOMPARE(view->roiShape(), Square);
}

void TestBackgroundProjection::drawerDisplayLevels_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QList<int>>("pixels");
    QTest::addColumn<QList<int>>("shown");
    // The range 0 to 1020 is mapped on 0 to 255, a factor of 0.25: 512 becomes 128, 1020 becomes
    // 255, and 4000 is clipped to 255.
    QTest::newRow("default levels") << 0 << 1020 << QList<int>{0, 512, 1020, 4000} << QList<int>{0, 128, 255, 255};
    // The range is 255 wide, so the factor is 1 and only the minimum is taken off: 200 - 100 =
    // 100. The 50 lies below the minimum and is clipped to 0.
    QTest::newRow("shifted levels") << 100 << 355 << QList<int>{50, 100, 200, 355} << QList<int>{0, 0, 100, 255};
    // A range whose maximum is not above its minimum: black up to the minimum, white above.
    QTest::newRow("equal levels") << 300 << 300 << QList<int>{0, 300, 301, 9000} << QList<int>{0, 0, 255, 255};
    // Only the minimum counts as the threshold here: 500 is still black and 501 is white, while
    // the maximum of 100 has no effect.
    QTest::newRow("reversed levels") << 500 << 100 << QList<int>{100, 500, 501, 600} << QList<int>{0, 0, 255, 255};
}

void TestBackgroundProjection::drawerDisplayLevels()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QList<int>, pixels);
    QFETCH(QList<int>, shown);
    ImageSelectionDrawer drawer;
    // The row with the default levels makes no call, so it tests the levels the drawer starts with
    // and not ones set by the test.
    if (min != 0 || max != 1020)
        drawer.setMinMax(min, max);
    drawer.setImage(frameOf({pixels}));
    const cv::Mat picture = drawer.displayedImage();
    // Checked before the pixels are read, because at<uchar>() would misread a matrix of another
    // depth.
    QCOMPARE(picture.type(), CV_8UC1);
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(int(picture.at<uchar>(0, i)), shown.at(i));
    QCOMPARE(drawer.viewer()->imageSize(), QPoint(pixels.size(), 1));
    // An empty frame leaves the picture shown.
    drawer.setImage(Image());
    QCOMPARE(drawer.viewer()->imageSize(), QPoint(pixels.size(), 1));
    QCOMPARE(drawer.displayedImage().cols, pixels.size());
}

void TestBackgroundProjection::drawerAreaRule()
{
    ImageSelectionDrawer drawer;
    QSignalSpy sent(&drawer, &ImageSelectionDrawer::sendContourArea);
    // The slot is called by its name at run time. The QVERIFY around the call catches a renamed
    // slot or a changed argument, which the compiler would not report.
    QVERIFY(QMetaObject::invokeMethod(&drawer, "onRoiSet", Q_ARG(Contour, square(0, 0, 3, 3))));
    // Together with the next call this brackets the limit: 3 x 3 = 9 is dropped without a signal
    // and 4 x 4 = 16 is passed on. The exact limit between them is not fixed here.
    QCOMPARE(sent.count(), 0); // area 9
    QVERIFY(QMetaObject::invokeMethod(&drawer, "onRoiSet", Q_ARG(Contour, square(0, 0, 4, 4))));
    QCOMPARE(sent.count(), 1); // area 16
    QCOMPARE(sent.first().first().value<Contour>().getPoints(), square(0, 0, 4, 4).getPoints());
}

void TestBackgroundProjection::drawerDrawnWithTheMouse()
{
    // The background removal's drawer on screen: a region drawn with the mouse reaches the
    // operation, and the earlier region stays on the view.
    RemoveBackgroundOperation op;
    {
        // A dim ramp with a few bright cells, as a frame in view looks.
        cv::Mat pixels(256, 256, CV_16UC1);
        // The ramp runs from 150 to 150 + 255 + 127 = 532 and the cells are at 980, so everything
        // stays below the default display maximum of 1020 and nothing is clipped to white.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                pixels.at<ushort>(y, x) = ushort(150 + x + y / 2);
        for (const cv::Point& c : {cv::Point(90, 70), cv::Point(170, 120), cv::Point(120, 190), cv::Point(200, 210)})
            cv::circle(pixels, c, 12, cv::Scalar(980), cv::FILLED, cv::LINE_AA);
        Image shown;
        shown.setMat(pixels);
        op.setCurrentImage(shown);
    }
    // The test owns the widget. It is declared after op and so destroyed before it, which means
    // the operation has to cope with its drawer being deleted from outside.
    QScopedPointer<QWidget> widget(op.optionsWidget());
    auto* drawer = qobject_cast<ImageSelectionDrawer*>(widget.data());
    QVERIFY(drawer);
    drawer->show();
    // The view needs its final size on screen before mapFromScene() can turn scene points into the
    // right mouse positions.
    QVERIFY(QTest::qWaitForWindowExposed(drawer));
    OpenCvGraphicsWidget* view = drawer->viewer();
    QSignalSpy sent(drawer, &ImageSelectionDrawer::sendContourArea);
    // Plays one drag through the viewport: press on the first point, a move to each further point,
    // release on the last. Points are given in scene coordinates, so the test does not depend on
    // the zoom or position of the view.
    const auto draw = [&](QList<QPoint> scenePoints) {
        QWidget* port = view->viewport();
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, view->mapFromScene(scenePoints.first()));
        for (const QPoint& p : scenePoints.mid(1)) {
            // A move event has no button that caused it, hence Qt::NoButton. The left button in
            // the next argument says it is held down, which is what makes the move a drag.
            QMouseEvent move(QEvent::MouseMove, view->mapFromScene(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(port, &move);
        }
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, view->mapFromScene(scenePoints.last()));
    };
    // The last point stops just short of the first and the outline encloses 25 x 25 = 625, far
    // enough above the 100 checked below to allow for rounding to whole view pixels.
    draw({{5, 5}, {30, 5}, {30, 30}, {5, 30}, {5, 6}});
    QCOMPARE(sent.count(), 1);
    QVERIFY(op.backgroundArea().area() > 100);
    // This triangle encloses half a pixel. The count must stay at 1, and the region drawn before
    // stays the operation's area.
    draw({{40, 40}, {41, 40}, {41, 41}});
    QCOMPARE(sent.count(), 1); // too small: dropped
    // The picture is saved only when this variable names a folder. An ordinary run writes nothing.
    const QString out = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        // From the screen: the view may draw through an OpenGL viewport, which grab() misses.
        QTest::qWait(200);
        QVERIFY(drawer->screen()->grabWindow(drawer->winId()).save(out + QStringLiteral("/issue-50-background-drawer.png")));
    }
}

// ---- background removal ---------------------------------------------------------------------

void TestBackgroundProjection::backgroundLevelOnOutline()
{
    cv::Mat pixels(32, 32, CV_16UC1);
    // With uneven values from 200 to 2999, an outline that took one pixel more or less would
    // almost surely give another mean. A flat frame would hide that.
    cv::randu(pixels, 200, 3000);
    Image frame;
    frame.setMat(pixels);
    Contour area;
    // None of the four sides is horizontal or vertical, so the operation must pick the same
    // stair-step pixels as OpenCV's 8-connected line.
    area.setPoints({{4, 5}, {20, 3}, {25, 18}, {9, 24}});
    // The reference: OpenCV's masked mean on the closed one-pixel outline.
    cv::Mat mask = cv::Mat::zeros(32, 32, CV_8U);
    const std::vector<std::vector<cv::Point>> outline{area.toCvPoints()};
    // The flag true adds the side from the last point back to the first. Drawing into a mask also
    // makes a corner shared by two sides count once in the mean.
    cv::polylines(mask, outline, true, cv::Scalar(255), 1, cv::LINE_8);
    const double expected = cv::mean(pixels, mask)[0];
    QCOMPARE(RemoveBackgroundOperation::backgroundLevel(frame, area), expected);
    // A bright object inside the area changes nothing.
    cv::Mat bright = pixels.clone();
    // The block covers columns and rows 10 to 15, clear of all four sides. A mean over the whole
    // area would rise sharply, while the mean on the outline stays the same.
    cv::rectangle(bright, cv::Rect(10, 10, 6, 6), cv::Scalar(60000), cv::FILLED);
    Image withObject;
    withObject.setMat(bright);
    QCOMPARE(RemoveBackgroundOperation::backgroundLevel(withObject, area), expected);
    // No area: no background.
    QCOMPARE(RemoveBackgroundOperation::backgroundLevel(frame, Contour()), 0.0);
}

void TestBackgroundProjection::subtraction_data()
{
    QTest::addColumn<double>("background");
    QTest::addColumn<QList<int>>("pixels");
    QTest::addColumn<QList<int>>("expected");
    // Results below zero stop at 0: 50 - 100 gives 0 and does not wrap to a large 16-bit value.
    QTest::newRow("100") << 100.0 << QList<int>{1000, 50, 100, 65535} << QList<int>{900, 0, 0, 65435};
    // The fraction counts: 1000 - 99.6 = 900.4 gives 900 and 100 - 99.6 = 0.4 gives 0. A level cut
    // to 99 would give 901 and 1.
    QTest::newRow("99.6") << 99.6 << QList<int>{1000, 99, 100} << QList<int>{900, 0, 0};
    QTest::newRow("none") << 0.0 << QList<int>{1000, 0} << QList<int>{1000, 0};
}

void TestBackgroundProjection::subtraction()
{
    QFETCH(double, background);
    QFETCH(QList<int>, pixels);
    QFETCH(QList<int>, expected);
    RemoveBackgroundOperation op;
    const cv::Mat out = op.subtractBackground(frameOf({pixels}).getMat(), background);
    QCOMPARE(out.type(), CV_16UC1);
    QCOMPARE(rowsOf([&] {
                 Image i;
                 i.setMat(out);
                 return i;
             }()),
             Rows{expected});
}

void TestBackgroundProjection::backgroundRuns_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<bool>("plentyOfMemory");
    QTest::newRow("memory") << false << true;
    // The frames come from memory, but the result is expected in a file in the temporary folder,
    // as the checks on data.filePath show.
    QTest::newRow("memory, short of it") << false << false;
    QTest::newRow("file") << true << true;
}

void TestBackgroundProjection::backgroundRuns()
{
    QFETCH(bool, fromFile);
    QFETCH(bool, plentyOfMemory);
    // Frames of 1000 with a dark spot of 50, shown frame with an outline of 100.
    QList<Image> frames;
    for (int f = 0; f < 3; ++f) {
        Image frame = flatFrame(16, 16, 1000);
        cv::Mat pixels = frame.getMat();
        // The matrix shares its pixels with the frame, so this writes the dark spot into the frame
        // itself.
        pixels.at<ushort>(8, 8) = 50;
        // The frame number serves as timestamp, so the check on the result shows that both the
        // timestamps and the order are kept.
        frame.setTimestamp(QString::number(f));
        frames << frame;
    }
    Image shown = flatFrame(16, 16, 5000);
    // The rectangle covers pixels 2 to 7, exactly the outline of square(2, 2, 7, 7). If the
    // operation were off by one pixel, some of the 5000 around it would enter the mean and the
    // level would not be 100.
    cv::rectangle(shown.getMat(), cv::Rect(2, 2, 6, 6), cv::Scalar(100), 1);
    RemoveBackgroundOperation op;
    op.setCurrentImage(shown);
    QVERIFY(QMetaObject::invokeMethod(&op, "setBackgroundArea", Q_ARG(Contour, square(2, 2, 7, 7))));
    MemoryAnswer memory(plentyOfMemory);
    // Written for the memory rows too, because the hash taken next is compared at the end of every
    // row.
    const QString input = writeStack(QStringLiteral("a.orvex"), frames);
    const QByteArray before = hashOf(input);
    operationData data = runOn(op, frames, input, fromFile);
    // The level comes from the frame in view, not from the stack, whose frames are at 1000.
    QCOMPARE(op.background(), 100.0);
    QList<Image> result = data.frames;
    if (fromFile || !plentyOfMemory) {
        QVERIFY(data.filePath.endsWith(QStringLiteral("_RemoveBgd.orvex")));
        if (fromFile)
            QCOMPARE(data.filePath, mDir->filePath(QStringLiteral("a_RemoveBgd.orvex")));
        result = readStack(data.filePath);
    }
    QCOMPARE(result.size(), 3);
    for (int f = 0; f < 3; ++f) {
        // 1000 - 100 = 900 in the flat part, while the dark spot of 50 falls below the level and
        // ends at 0.
        QCOMPARE(int(result.at(f).getMat().at<ushort>(0, 0)), 900);
        QCOMPARE(int(result.at(f).getMat().at<ushort>(8, 8)), 0);
        QCOMPARE(result.at(f).getTimestamp(), QString::number(f));
    }
    QCOMPARE(hashOf(input), before);
    if (!plentyOfMemory) {
        // Only the result stays in the temporary folder.
        QCOMPARE(temporaryFolderEntries(), QStringList{QFileInfo(data.filePath).fileName()});
        // This file lies in mTmp, which outlives the row, so it has to be removed by hand. Results
        // beside the input go with mDir.
        QFile::remove(data.filePath);
    }
}

void TestBackgroundProjection::backgroundOptions()
{
    RemoveBackgroundOperation op;
    QVERIFY(!op.isUsableInBatch());
    QVERIFY(!op.batchOptionsWidget());
    QCOMPARE(op.suffix(), QStringLiteral("_RemoveBgd"));
    op.setCurrentImage(flatFrame(8, 8, 512));
    // The QPointer does not own the drawer but turns null when it is deleted. That shows below
    // that the second request made the operation give up the first drawer.
    const QPointer<QWidget> first(op.optionsWidget());
    QScopedPointer<QWidget> second(op.optionsWidget());
    QVERIFY(first != second.data());
    // Only the latest drawer is kept: one per request would stay until the program ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    // Without a parent, the widget has no other owner that would delete it a second time after the
    // scoped pointer.
    QVERIFY(!second->parent());
    auto* drawer = qobject_cast<ImageSelectionDrawer*>(second.data());
    QCOMPARE(op.drawer(), drawer);
    QCOMPARE(drawer->minimumSize(), QSize(640, 640));
    QCOMPARE(drawer->findChild<QLabel*>(QStringLiteral("lb_info"))->text(),
             QStringLiteral("Draw an area to remove background"));
    // 512 x 0.25 = 128 shows that the current frame reached the new drawer and is displayed with
    // the default levels.
    QCOMPARE(int(drawer->displayedImage().at<uchar>(0, 0)), 128);
    QCOMPARE(drawer->viewer()->roiShape(), Freehand);
    // The last region passed on wins.
    emit drawer->sendContourArea(square(0, 0, 4, 4));
    emit drawer->sendContourArea(square(1, 1, 6, 6));
    QCOMPARE(op.backgroundArea().getPoints(), square(1, 1, 6, 6).getPoints());

    // The latest drawer goes with its operation.
    QPointer<QWidget> latest;
    {
        RemoveBackgroundOperation other;
        latest = other.optionsWidget();
    }
    // The drawer is still there right after its operation is gone, because its deletion is only
    // posted and waits for the event loop.
    QVERIFY(!latest.isNull());
    // No event loop runs inside the test function, so the posted deletions are carried out by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(latest.isNull());
}

// ---- projection ---------------------------------------------------------------------------------

void TestBackgroundProjection::projection_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<Rows>("expected");
    // Each value is taken over the same pixel of the three frames. The top left pixel is 1, 3 and
    // 5: maximum 5, minimum 1, sum 9, average 3. The four sums all divide by 3 without remainder.
    QTest::newRow("Maximum") << "Maximum" << Rows{{5, 8}, {9, 9}};
    QTest::newRow("Minimum") << "Minimum" << Rows{{1, 2}, {7, 2}};
    QTest::newRow("Sum") << "Sum" << Rows{{9, 15}, {24, 15}};
    QTest::newRow("Average") << "Average" << Rows{{3, 5}, {8, 5}};
}

void TestBackgroundProjection::projection()
{
    QFETCH(QString, type);
    QFETCH(Rows, expected);
    QList<Image> frames{frameOf({{1, 5}, {7, 2}}), frameOf({{3, 2}, {8, 9}}), frameOf({{5, 8}, {9, 4}})};
    // Only the first frame gets these values, so finding them on the result shows that the
    // projection takes its settings from the first frame.
    frames[0].setExposure(33);
    frames[0].setGain(2);
    frames[0].setSensorId(4);
    frames[0].setLedPower(70);
    // Set so that the empty timestamp expected on the result means it was dropped, not that it was
    // missing from the start.
    frames[0].setTimestamp(QStringLiteral("120"));
    const QString input = writeStack(QStringLiteral("a.orvex"), frames);
    for (bool fromFile : {false, true}) {
        ProjectionOperation op;
        op.optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_type"))->setCurrentText(type);
        // setCurrentText() leaves a non-editable combo box unchanged when the text is not in its
        // list. This check stops a misspelt type from testing the default one.
        QCOMPARE(op.projectionType(), type);
        operationData data = runOn(op, frames, input, fromFile);
        QList<Image> result = data.frames;
        if (fromFile) {
            QCOMPARE(data.filePath, mDir->filePath(QStringLiteral("a_Stack.orvex")));
            result = readStack(data.filePath);
            QFile::remove(data.filePath);
        }
        QCOMPARE(result.size(), 1);
        QCOMPARE(rowsOf(result.first()), expected);
        QCOMPARE(result.first().getExposure(), 33);
        QCOMPARE(result.first().getGain(), 2);
        QCOMPARE(result.first().getSensorId(), 4);
        QCOMPARE(result.first().getLedPower(), 70);
        QCOMPARE(result.first().getWidth(), 2);
        QVERIFY(result.first().getTimestamp().isEmpty());
    }
}

void TestBackgroundProjection::projectionSaturates()
{
    // 40000 + 40000 = 80000 is above the 16-bit maximum. The sum must stop at 65535, where a
    // wrapped one would show 14464.
    const QList<Image> frames{flatFrame(4, 4, 40000), flatFrame(4, 4, 40000)};
    const QString input = writeStack(QStringLiteral("s.orvex"), frames);
    for (bool fromFile : {false, true}) {
        ProjectionOperation op;
        op.optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_type"))->setCurrentText("Sum");
        operationData data = runOn(op, frames, input, fromFile);
        const QList<Image> result = fromFile ? readStack(data.filePath) : data.frames;
        QCOMPARE(result.size(), 1);
        QCOMPARE(int(result.first().getMat().at<ushort>(3, 3)), 65535);
    }
}

void TestBackgroundProjection::projectionOfOneFrame()
{
    // With one frame, each of the four reductions must return the frame itself, including the
    // highest 16-bit value.
    const QString input = writeStack(QStringLiteral("one.orvex"), {frameOf({{4, 7}, {1, 65535}})});
    for (const QString type : {"Maximum", "Average", "Sum", "Minimum"}) {
        ProjectionOperation op;
        op.optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_type"))->setCurrentText(type);
        // process() replaces the path in its argument with that of the result, so each pass starts
        // from a fresh copy of the input path.
        QString file = input;
        op.process(file);
        QCOMPARE(file, mDir->filePath(QStringLiteral("one_Stack.orvex")));
        const QList<Image> result = readStack(file);
        QCOMPARE(result.size(), 1);
        QCOMPARE(rowsOf(result.first()), (Rows{{4, 7}, {1, 65535}}));
        // The four types write to the same name. Removing the file makes sure the next pass reads
        // its own result.
        QFile::remove(file);
    }
}

void TestBackgroundProjection::projectionProgress_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<QList<int>>("percent");
    QTest::addColumn<int>("lastImage");
    // The first frame is the starting value, so ten frames take nine passes, with the percentage
    // counted from the passes already done. The last one, for image 9, reports 80 and not 100.
    QTest::newRow("10 frames") << 10 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80} << 9;
    // The values fit a report made only when the whole-number percentage is a multiple of ten: 17
    // x 100 / 21 gives 80 and 19 x 100 / 21 gives 90, while 18 x 100 / 21 gives 85 and is left
    // out.
    QTest::newRow("21 frames") << 21 << QList<int>{0, 80, 90} << 20;
}

void TestBackgroundProjection::projectionProgress()
{
    QFETCH(int, frames);
    QFETCH(QList<int>, percent);
    QFETCH(int, lastImage);
    QList<Image> stack;
    for (int i = 0; i < frames; ++i)
        stack << flatFrame(4, 4, i);
    const QString input = writeStack(QStringLiteral("p.orvex"), stack);
    ProjectionOperation op;
    // This flag picks the kind of progress: true gives reportProgress with text and percentage,
    // false gives the concurrentProgress steps checked further down.
    op.setSingleDataSet(true);
    QSignalSpy progress(&op, &Operation::reportProgress);
    QSignalSpy counts(&op, &Operation::nbImages);
    QString file = input;
    op.process(file);
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.first().first().toInt(), frames);
    QList<int> values;
    for (const QList<QVariant>& p : qAsConst(progress))
        values << p.at(1).toInt();
    QCOMPARE(values, percent);
    QCOMPARE(progress.last().first().toString(),
             QStringLiteral("<b>Calculating Maximum projection :</b><br><br>Processing image #%1...").arg(lastImage));

    // In a batch: one step per pass of the loop.
    ProjectionOperation batch;
    batch.setSingleDataSet(false);
    QSignalSpy steps(&batch, &Operation::concurrentProgress);
    QString again = input;
    batch.process(again);
    // Unlike the percentages, the steps are not thinned out: 21 frames give 20 signals.
    QCOMPARE(steps.count(), frames - 1);
    QCOMPARE(steps.first(), (QList<QVariant>{QStringLiteral("Calculating Maximum projection"), 1}));
}

void TestBackgroundProjection::projectionForm()
{
    ProjectionOperation op;
    QWidget* form = op.optionsWidget();
    // Single and batch runs share one widget, so a type chosen in one place holds for the other.
    QCOMPARE(op.batchOptionsWidget(), form);
    QCOMPARE(form->size(), QSize(234, 78));
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(form->findChild<QGroupBox*>(QStringLiteral("gb_optionProj"))->title(),
             QStringLiteral("Stack projection option"));
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("lb_proj"))->text(), QStringLiteral("Projection type "));
    auto* type = form->findChild<QComboBox*>(QStringLiteral("cb_type"));
    // The order matters too: the first entry is the one selected at the start.
    QCOMPARE(comboTexts(type), (QStringList{"Maximum", "Average", "Sum", "Minimum"}));
    QCOMPARE(type->currentText(), QStringLiteral("Maximum"));
    QCOMPARE(op.projectionType(), QStringLiteral("Maximum"));
    QCOMPARE(op.suffix(), QStringLiteral("_Stack"));
    QVERIFY(op.endsWorkflow());
    QVERIFY(op.isUsableInBatch());
}

void TestBackgroundProjection::refusedStacks()
{
    // Frames of another size or depth than the first, and a file that is no stack: refused,
    // reported, nothing written, inputs unchanged.
    cv::Mat eight(4, 4, CV_8UC1, cv::Scalar(3));
    Image eightBit;
    eightBit.setMat(eight);
    // The first stack differs in size, the second only in depth. Both are reported with the same
    // tag, "size".
    const QList<QList<Image>> stacks{{flatFrame(4, 4, 9), flatFrame(5, 5, 9)}, {flatFrame(4, 4, 9), eightBit}};
    for (const QList<Image>& frames : stacks) {
        ProjectionOperation projection;
        RemoveBackgroundOperation background;
        for (ImageOperation* op : QList<ImageOperation*>{&projection, &background}) {
            QSignalSpy errors(op, &Operation::sendErrorFile);
            operationData data;
            data.frames = frames;
            op->run(data);
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().at(1).toString(), QStringLiteral("size"));
            QCOMPARE(data.frames.size(), 2);
            // The second frame is the one that does not fit, and it must come back with its pixels
            // untouched.
            QVERIFY(samePixels(data.frames.at(1), frames.at(1)));
        }
    }
    const QString input = writeStack(QStringLiteral("mixed.orvex"), {flatFrame(4, 4, 9), flatFrame(6, 6, 9)});
    // The name has a stack's extension but the content is plain text, so the refusal has to come
    // from reading the file.
    const QString text = mDir->filePath(QStringLiteral("text.h5"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no stack");
    // Closing writes the buffered text to disk. Without it the operations could meet an empty
    // file.
    file.close();
    for (const auto& [path, tag] : std::vector<std::pair<QString, QString>>{{input, "size"}, {text, "read"}}) {
        ProjectionOperation projection;
        RemoveBackgroundOperation background;
        for (ImageOperation* op : QList<ImageOperation*>{&projection, &background}) {
            const QByteArray before = hashOf(path);
            QSignalSpy errors(op, &Operation::sendErrorFile);
            QString name = path;
            op->process(name);
            // An unchanged path tells the caller that there is no new result file.
            QCOMPARE(name, path);
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first(), (QList<QVariant>{path, tag}));
            QCOMPARE(hashOf(path), before);
        }
    }
    // Only mixed.orvex and text.h5 may be left, so none of the four refused runs has put a partial
    // result beside its input.
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files).size(), 2);
}

QTEST_MAIN(TestBackgroundProjection)
#include "test_backgroundprojection.moc"
