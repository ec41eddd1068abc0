// The image view driven by offscreen mouse drags: regions kept or refused, single and multiple
// regions, selection, moves and resizes, guards against bad indices and contours, image
// colours, scrolling, fitting and the viewport fallback.
#include "image/OpenCvGraphicsWidget.h"
#include "image/RoiShapeItem.h"
#include "tests/support/Regions.h"

#include <QGraphicsPixmapItem>
#include <QOpenGLWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <opencv2/core.hpp>

// Lets the index lists recorded by a signal spy be read back with value<QList<int>>().
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Gives each test its own shown view with drawing enabled, plus mouse helpers that take scene
// points, which equal image pixels. The view stays in single-region mode until a test or
// drawRectangles changes it.
class ViewFixture
{
public:
    explicit ViewFixture(int imageSize = 200)
    {
        // A 200-pixel image gets a 260-pixel widget, so at scale 1 the whole image is visible
        // without scrolling.
        view.setFixedSize(imageSize + 60, imageSize + 60);
        view.setImage(cv::Mat(imageSize, imageSize, CV_8UC1, cv::Scalar(90)));
        view.setRoiDrawingEnabled(true);
        view.show();
        // Only a warning: the test goes on, and its own checks decide the result.
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("the view was not exposed");
    }

    // Events go through the window, as the platform delivers them: the widget under the
    // pointer receives them, the pressed buttons travel with every move.
    QPoint at(QPoint scenePoint) const
    {
        // Maps scene to viewport to view. The last step adds the viewport's offset inside the
        // frame; the view is a top-level widget, so its coordinates are also the window's.
        return view.viewport()->mapTo(&view, view.mapFromScene(QPointF(scenePoint)));
    }
    // The native window exists only once the widget has been shown, which the constructor does.
    QWindow* window() const { return view.windowHandle(); }

    void hover(QPoint scenePoint) { QTest::mouseMove(window(), at(scenePoint)); }

    void press(QPoint scenePoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(window(), Qt::LeftButton, modifiers, at(scenePoint));
    }
    void moveTo(QPoint scenePoint) { QTest::mouseMove(window(), at(scenePoint)); }
    void release(QPoint scenePoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseRelease(window(), Qt::LeftButton, modifiers, at(scenePoint));
    }

    // Moves in two steps, through the midpoint and then the end. Tests that drag off the image
    // depend on that midpoint: from (150, 10) to (240, 90) it is (195, 50).
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Brings the pointer to the start first, so the press is not preceded by a jump from where
        // the last gesture ended.
        hover(from);
        press(from, modifiers);
        moveTo((from + to) / 2);
        moveTo(to);
        release(to, modifiers);
    }

    void click(QPoint scenePoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        hover(scenePoint);
        press(scenePoint, modifiers);
        release(scenePoint, modifiers);
    }

    // Several regions drawn with the rectangle tool.
    void drawRectangles(const QList<QRect>& rects)
    {
        // Must come before the regions are added, or each would replace the last. The view is left
        // in multi-region mode with the rectangle tool, which the rest of the calling test
        // inherits.
        view.setMultiRoiMode(true);
        view.setRoiShape(Rectangle);
        for (const QRect& r : rects)
            view.addRoi(rectangleRegion(r.x(), r.y(), r.width(), r.height()));
    }

    OpenCvGraphicsWidget view;
};

} // namespace

class TestOpenCvGraphicsWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mapsScenePointsExactly();
    void drawingDisabledDoesNothing();
    void smallRegionsRefused_data();
    void smallRegionsRefused();
    void singleRoiModeReplaces();
    void multiRoiModeLabelsByIndex();
    void regionLeavingTheImageDropped();
    void freehandDrawing();
    void selectionSingleAndMultiple();
    void moveSelectedRegions();
    void resizeByBorder();
    void receiverMayReplaceRegions();
    void programmaticRegions();
    void badIndicesAndEmptyContoursIgnored();
    void scaleAndInset();
    void imageChannels_data();
    void imageChannels();
    void scrolling();
    void fitInViewTwice();
    void viewportFallsBack();
    void shapeNames();
};

void TestOpenCvGraphicsWidget::initTestCase()
{
    // A signal spy needs the run-time type of each argument it records. This slot runs before all
    // the tests, so the type is registered before the first spy is made.
    qRegisterMetaType<QList<int>>();
}

void TestOpenCvGraphicsWidget::mapsScenePointsExactly()
{
    ViewFixture f;
    // The first pixel, an inner one and the last. The exact rectangles expected in the other tests
    // hold only if a scene point survives the round trip without being off by one.
    for (const QPoint& p : {QPoint(0, 0), QPoint(37, 121), QPoint(199, 199)})
        QCOMPARE(f.view.mapToScene(f.view.mapFromScene(QPointF(p))).toPoint(), p);
    QCOMPARE(f.view.imageSize(), QPoint(200, 200));
}

void TestOpenCvGraphicsWidget::drawingDisabledDoesNothing()
{
    ViewFixture f;
    // Both spies must stay at 0: with drawing disabled the drag may neither create a region nor
    // report a selection.
    f.view.setRoiDrawingEnabled(false);
    QSignalSpy set(&f.view, &OpenCvGraphicsWidget::roiSet);
    QSignalSpy selected(&f.view, &OpenCvGraphicsWidget::selectedRoisFromView);
    f.view.setRoiShape(Rectangle);
    f.drag(QPoint(20, 20), QPoint(80, 80));
    QCOMPARE(f.view.roiItems().size(), 0);
    QCOMPARE(set.count(), 0);
    QCOMPARE(selected.count(), 0);
}

void TestOpenCvGraphicsWidget::smallRegionsRefused_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("span");
    QTest::addColumn<bool>("kept");

    // The drag end lies one pixel beyond the last corner point of a box.
    QTest::newRow("corners span 10: area 100 refused") << int(Rectangle) << 11 << false;
    // A drag of 12 from (50, 60) ends at (62, 72) with the last corner at (61, 71). The sides are
    // therefore 11 and the area 121, while the bounding rectangle counts both end pixels and is 12
    // wide.
    QTest::newRow("corners span 11: area 121 kept") << int(Rectangle) << 12 << true;
    QTest::newRow("square, corners span 10 refused") << int(Square) << 11 << false;
    QTest::newRow("square, corners span 11 kept") << int(Square) << 12 << true;
    QTest::newRow("click without drag") << int(Circle) << 0 << false;
}

void TestOpenCvGraphicsWidget::smallRegionsRefused()
{
    QFETCH(int, shape);
    QFETCH(int, span);
    QFETCH(bool, kept);

    ViewFixture f;
    // The table carries the shape as an int, so it is turned back into the enum here.
    f.view.setRoiShape(RoiShape(shape));
    QSignalSpy set(&f.view, &OpenCvGraphicsWidget::roiSet);
    f.drag(QPoint(50, 60), QPoint(50 + span, 60 + span));
    QCOMPARE(set.count(), kept ? 1 : 0);
    QCOMPARE(f.view.roiItems().size(), kept ? 1 : 0);
    if (kept) {
        const Contour roi = set.first().first().value<Contour>();
        // These numbers fit a span of 12, the only span in the table that is kept; a kept row with
        // another span would need its own expected values.
        QCOMPARE(roi.area(), 121);
        QCOMPARE(roi.boundingRect(), QRect(50, 60, 12, 12));
        QCOMPARE(f.view.getRois().first().getPoints(), roi.getPoints());
    }
}

void TestOpenCvGraphicsWidget::singleRoiModeReplaces()
{
    ViewFixture f;
    f.view.setRoiShape(Rectangle);
    QSignalSpy set(&f.view, &OpenCvGraphicsWidget::roiSet);
    f.drag(QPoint(10, 10), QPoint(50, 50));
    f.drag(QPoint(100, 100), QPoint(150, 140));
    // Each finished drag is announced, although the second region takes the place of the first.
    QCOMPARE(set.count(), 2);
    const QVector<Contour> rois = f.view.getRois();
    QCOMPARE(rois.size(), 1);
    // The end point is not part of the region: 150 - 100 = 50 wide and 140 - 100 = 40 high.
    QCOMPARE(rois.first().boundingRect(), QRect(100, 100, 50, 40));
    // In single mode there is nothing to tell apart, so the region carries no number.
    QVERIFY(f.view.roiItems().first()->label().isEmpty());
}

void TestOpenCvGraphicsWidget::multiRoiModeLabelsByIndex()
{
    ViewFixture f;
    f.view.setMultiRoiMode(true);
    f.view.setRoiShape(Circle);
    QSignalSpy set(&f.view, &OpenCvGraphicsWidget::roiSet);
    f.drag(QPoint(10, 10), QPoint(40, 40));
    f.drag(QPoint(60, 10), QPoint(90, 40));
    f.drag(QPoint(110, 10), QPoint(140, 40));
    QCOMPARE(set.count(), 3);
    const QList<RoiShapeItem*> items = f.view.roiItems();
    QCOMPARE(items.size(), 3);
    // Labels show the index, counted from 0, so the third region reads 2.
    QCOMPARE(items.at(2)->label(), QStringLiteral("2"));
    const Contour third = set.last().first().value<Contour>();
    // The contour sent with the signal must be the one the view stored, point for point.
    QCOMPARE(third.getPoints(), f.view.getRois().at(2).getPoints());
    QCOMPARE(third.boundingRect().left(), 110);
}

void TestOpenCvGraphicsWidget::regionLeavingTheImageDropped()
{
    ViewFixture f;
    f.view.setRoiShape(Circle);
    QSignalSpy set(&f.view, &OpenCvGraphicsWidget::roiSet);
    // The pointer reaches the image's far edge; the circle's outline lies on x = 200, where
    // the 200-pixel image has no pixel.
    f.drag(QPoint(160, 100), QPoint(200, 140));
    QCOMPARE(set.count(), 0);
    QCOMPARE(f.view.roiItems().size(), 0);
    // A pointer beyond the image does not drag the outline along.
    f.drag(QPoint(150, 100), QPoint(190, 140));
    f.view.setRoiShape(Rectangle);
    f.drag(QPoint(150, 10), QPoint(240, 90)); // last move on the image: (195, 50)
    // One signal for the circle that ends at x = 190 and one for the rectangle; the refused circle
    // adds none.
    QCOMPARE(set.count(), 2);
    // The rectangle follows the pointer only to (195, 50), giving 195 - 150 = 45 by 50 - 10 = 40.
    // It is the first region because single mode replaced the circle.
    QCOMPARE(f.view.getRois().first().boundingRect(), QRect(150, 10, 45, 40));
}

void TestOpenCvGraphicsWidget::freehandDrawing()
{
    ViewFixture f;
    f.view.setRoiShape(Freehand);
    QSignalSpy set(&f.view, &OpenCvGraphicsWidget::roiSet);
    const QVector<QPoint> path{{20, 20}, {80, 22}, {82, 80}, {22, 84}};
    f.hover(path.first());
    f.press(path.first());
    for (int i = 1; i < path.size(); ++i)
        f.moveTo(path.at(i));
    f.release(path.last());
    QCOMPARE(set.count(), 1);
    // Exactly the four points: the release happens where the last move ended and must not add that
    // point again.
    QCOMPARE(set.first().first().value<Contour>().getPoints(), path);
}

void TestOpenCvGraphicsWidget::selectionSingleAndMultiple()
{
    ViewFixture f;
    f.drawRectangles({{10, 10, 40, 40}, {80, 10, 40, 40}, {10, 100, 40, 40}});
    QSignalSpy selected(&f.view, &OpenCvGraphicsWidget::selectedRoisFromView);
    QSignalSpy set(&f.view, &OpenCvGraphicsWidget::roiSet);

    f.click(QPoint(30, 30));
    QCOMPARE(selected.last().first().value<QList<int>>(), QList<int>{0});
    // With Control held the click adds region 2 to the selection; without it region 0 would be
    // dropped.
    f.click(QPoint(30, 120), Qt::ControlModifier);
    QCOMPARE(selected.last().first().value<QList<int>>(), (QList<int>{0, 2}));
    QVERIFY(f.view.roiItems().at(0)->isSelected());
    QVERIFY(!f.view.roiItems().at(1)->isSelected());
    QVERIFY(f.view.roiItems().at(2)->isSelected());

    // A press on the bare image deselects and starts a new (here too small) region.
    f.click(QPoint(170, 170));
    // The empty list is itself a signal, so listeners learn that nothing is selected any more.
    QCOMPARE(selected.last().first().value<QList<int>>(), QList<int>{});
    QCOMPARE(f.view.roiItems().size(), 3);
    QCOMPARE(set.count(), 0);

    // The owner's selection, as the microscope view relays it between sensor views.
    f.view.setSelectedRois({1, 2});
    // The given list replaces the selection instead of adding to it, so region 0 must not be
    // selected afterwards.
    QVERIFY(!f.view.roiItems().at(0)->isSelected());
    QVERIFY(f.view.roiItems().at(1)->isSelected());
    QVERIFY(f.view.roiItems().at(2)->isSelected());
    QCOMPARE(f.view.roiItems().at(1)->pen().color(), QColor(230, 126, 34));
}

void TestOpenCvGraphicsWidget::moveSelectedRegions()
{
    ViewFixture f;
    f.drawRectangles({{10, 10, 40, 40}, {80, 10, 40, 40}});
    // Both are selected, so dragging one of them has to carry the other along.
    f.view.setSelectedRois({0, 1});
    QSignalSpy changed(&f.view, &OpenCvGraphicsWidget::changeRoi);

    f.drag(QPoint(30, 30), QPoint(50, 40));
    // One signal for each moved region, with the contour first and the index second.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(1).toInt(), 0);
    QCOMPARE(changed.at(1).at(1).toInt(), 1);
    // The drag covers (20, 10), which takes the corner from (10, 10) to (30, 20).
    QCOMPARE(changed.at(0).at(0).value<Contour>().boundingRect(), QRect(30, 20, 40, 40));
    QCOMPARE(changed.at(1).at(0).value<Contour>().boundingRect(), QRect(100, 20, 40, 40));
    // The shift ends up in the contour and the item's own position returns to 0. If both kept it,
    // the region would be drawn twice as far away as reported.
    QCOMPARE(f.view.roiItems().at(0)->pos(), QPointF(0, 0));
    QVERIFY(f.view.roiItems().at(0)->isSelected());

    // A drag that would push a region out of the image leaves it where it was.
    changed.clear();
    f.view.setSelectedRois({0});
    // The midpoint (5, 40) would already put the left border at 30 - 45 = -15, and the end lies
    // further out still.
    f.drag(QPoint(50, 40), QPoint(-40, 40));
    // A single signal is expected even for the refused move, with a contour that is still inside
    // the image.
    QCOMPARE(changed.count(), 1);
    QVERIFY(changed.first().first().value<Contour>().boundingRect().left() >= 0);
    QCOMPARE(f.view.getRois().at(0).boundingRect().size(), QSize(40, 40));
}

void TestOpenCvGraphicsWidget::resizeByBorder()
{
    ViewFixture f;
    f.view.setRoiShape(Rectangle);
    f.view.addRoi(rectangleRegion(40, 40, 60, 60));
    QSignalSpy changed(&f.view, &OpenCvGraphicsWidget::changeRoi);
    // Two pixels inside the right border: resize, not move.
    f.drag(QPoint(98, 70), QPoint(130, 120));
    QCOMPARE(changed.count(), 1);
    const QRect r = changed.first().first().value<Contour>().boundingRect();
    // The opposite corner stays fixed, which is what tells a resize from a move.
    QCOMPARE(r.topLeft(), QPoint(40, 40));
    // The right and bottom edges land on the pointer instead of shifting by the drag distance: 130
    // - 40 = 90 and 120 - 40 = 80. Both sides change although the press was near the right border
    // only.
    QCOMPARE(r.size(), QSize(90, 80));
}

void TestOpenCvGraphicsWidget::receiverMayReplaceRegions()
{
    // The microscope view answers roiSet by adding the region to every view, the sender
    // included, which replaces the item that was just drawn.
    ViewFixture f;
    f.view.setRoiShape(Circle);
    // Runs inside the emission of roiSet, while the release that finished the drawing is still
    // being handled. The view must not use the drawn item after emitting, since this call has
    // replaced it.
    connect(&f.view, &OpenCvGraphicsWidget::roiSet, &f.view, [&f](Contour roi) { f.view.addRoi(roi); });
    QSignalSpy changed(&f.view, &OpenCvGraphicsWidget::changeRoi);
    // Same demand for moves: the regions are cleared while the view is still reporting the change
    // of one of them.
    connect(&f.view, &OpenCvGraphicsWidget::changeRoi, &f.view, [&f](Contour roi) {
        f.view.clearRois();
        f.view.addRoi(roi);
    });
    f.drag(QPoint(20, 20), QPoint(80, 80));
    QCOMPARE(f.view.roiItems().size(), 1);
    // The region is a new item by now, so it has to be selected again before it can be dragged.
    f.view.setSelectedRois({0});
    f.drag(QPoint(50, 50), QPoint(60, 60));
    // Adding the region from the receiver must not announce another change, or the two would call
    // each other without end.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.view.roiItems().size(), 1);
}

void TestOpenCvGraphicsWidget::programmaticRegions()
{
    ViewFixture f;
    QSignalSpy set(&f.view, &OpenCvGraphicsWidget::roiSet);
    QSignalSpy changed(&f.view, &OpenCvGraphicsWidget::changeRoi);
    f.view.setRoiShape(Rectangle);
    f.view.addRoi(rectangleRegion(10, 10, 30, 20));
    f.view.addRoi(rectangleRegion(50, 50, 30, 20)); // single mode: replaces
    QCOMPARE(f.view.getRois().size(), 1);
    // The stored contour equals the given one exactly; for the rectangle shape nothing is rounded
    // or reordered on the way.
    QCOMPARE(f.view.getRois().first().getPoints(), rectangleRegion(50, 50, 30, 20).getPoints());

    f.view.setMultiRoiMode(true);
    f.view.addRoi(rectangleRegion(100, 100, 30, 30));
    // The region kept from single mode counts as index 0, so the new one is labelled 1.
    QCOMPARE(f.view.roiItems().at(1)->label(), QStringLiteral("1"));
    // Replaces region 1 in place and leaves the number of regions as it was.
    f.view.setRoi(rectangleRegion(0, 0, 20, 20), 1);
    QCOMPARE(f.view.getRois().at(1).getPoints(), rectangleRegion(0, 0, 20, 20).getPoints());
    f.view.clearRois();
    QCOMPARE(f.view.getRois().size(), 0);
    // Clearing must take the region items out of the scene too, not only out of the view's list.
    QCOMPARE(f.view.scene()->items().size(), 1); // the image alone
    // Regions set by code are not announced. Only mouse actions are, so an owner that answers
    // roiSet with addRoi starts no loop.
    QCOMPARE(set.count(), 0);
    QCOMPARE(changed.count(), 0);
}

void TestOpenCvGraphicsWidget::badIndicesAndEmptyContoursIgnored()
{
    ViewFixture f;
    f.view.setMultiRoiMode(true);
    f.view.setRoiShape(Freehand);
    f.view.addRoi(Contour());
    QCOMPARE(f.view.roiItems().size(), 0);
    // The empty contour is tried with a second shape, since a freehand region keeps its points
    // while a circle is built from an outline's extent.
    f.view.setRoiShape(Circle);
    f.view.addRoi(Contour());
    QCOMPARE(f.view.roiItems().size(), 0);

    f.view.addRoi(rectangleRegion(10, 10, 30, 30));
    const QVector<Contour> before = f.view.getRois();
    // With one region, 1 is just past the end and -1 just before the start; the call after these
    // pairs a good index with an empty contour.
    f.view.setRoi(rectangleRegion(0, 0, 20, 20), 1);
    f.view.setRoi(rectangleRegion(0, 0, 20, 20), -1);
    f.view.setRoi(Contour(), 0);
    f.view.setSelectedRois({-1, 1, 7});
    QCOMPARE(f.view.getRois().first().getPoints(), before.first().getPoints());
    // None of the three indices exists, so no region may end up selected.
    QVERIFY(!f.view.roiItems().first()->isSelected());

    // Items built from empty outlines never crash either.
    f.view.roiItems().first()->setContour(Contour());
    // Run on an item whose outline was just emptied, so there is no extent to shrink.
    f.view.roiItems().first()->insetBy(3);
    f.view.scaleRois(0.5);
    f.view.clearRois();
    // After clearing, both calls find no regions at all and must simply return.
    f.view.scaleRois(2.0);
    f.view.insetRois(2.0);
}

void TestOpenCvGraphicsWidget::scaleAndInset()
{
    ViewFixture f;
    f.drawRectangles({{20, 20, 40, 40}});
    f.view.setRoiShape(Circle);
    // The box covers 100 to 140 both ways, so an inset of 5 should leave a circle from 105 to 135.
    f.view.addRoi(rectangleRegion(100, 100, 41, 41));

    QSignalSpy scaled(&f.view, &OpenCvGraphicsWidget::changeRoiScale);
    f.view.insetRois(5);
    // Every region reports, including the rectangle that the inset does not change.
    QCOMPARE(scaled.count(), 2);
    QCOMPARE(scaled.at(0).at(1).toInt(), 0);
    QCOMPARE(scaled.at(0).at(0).value<Contour>().boundingRect(), QRect(20, 20, 40, 40)); // rectangles keep
    const QRect circle = scaled.at(1).at(0).value<Contour>().boundingRect();
    // One pixel of slack is allowed because the circle's outline points are rounded to whole
    // pixels.
    QVERIFY(qAbs(circle.left() - 105) <= 1 && qAbs(circle.right() - 135) <= 1);

    f.view.scaleRois(0.5);
    // The corners 20 and 59 become 10 and 29, the half of 29.5 being cut, so the width is 29 - 10
    // + 1 = 20.
    QCOMPARE(f.view.getRois().at(0).boundingRect(), QRect(10, 10, 20, 20));
}

void TestOpenCvGraphicsWidget::imageChannels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QColor>("shown"); // invalid: nothing shown

    QTest::newRow("grey") << int(CV_8UC1) << QColor(10, 10, 10);
    // QColor takes red first, so the stored blue 10, green 20, red 30 must come out as (30, 20,
    // 10); swapped channels would give (10, 20, 30).
    QTest::newRow("BGR") << int(CV_8UC3) << QColor(30, 20, 10);
    QTest::newRow("BGRA") << int(CV_8UC4) << QColor(30, 20, 10);
    // A type the view cannot show is marked by an invalid colour, which the test reads as no
    // pixmap expected.
    QTest::newRow("two channels") << int(CV_8UC2) << QColor();
    QTest::newRow("16-bit grey") << int(CV_16UC1) << QColor();
}

void TestOpenCvGraphicsWidget::imageChannels()
{
    QFETCH(int, type);
    QFETCH(QColor, shown);

    OpenCvGraphicsWidget view;
    // Blue 10, green 20, red 30, alpha 255 in OpenCV's channel order.
    cv::Mat image(8, 12, type, cv::Scalar(10, 20, 30, 255));
    view.setImage(image);
    // Width first: 8 rows by 12 columns give (12, 8). The size is reported even for types that are
    // not shown.
    QCOMPARE(view.imageSize(), QPoint(12, 8));
    const QPixmap pixmap = view.imageItem()->pixmap();
    if (!shown.isValid()) {
        QVERIFY(pixmap.isNull());
        return;
    }
    QCOMPARE(pixmap.size(), QSize(12, 8));
    QCOMPARE(pixmap.toImage().pixelColor(5, 5), shown);

    // A row stride wider than the row (a region of a larger matrix) is honoured.
    cv::Mat wide(8, 20, type, cv::Scalar(200, 200, 200, 255));
    // The target has the same size and type, so copyTo writes into the wide matrix instead of
    // allocating a new one.
    image.copyTo(wide(cv::Rect(0, 0, 12, 8)));
    view.setImage(wide(cv::Rect(0, 0, 12, 8)));
    // Rows start 20 pixels apart but only 12 are shown. Reading them as packed would drift into
    // the 200-valued filler, and the last pixel of the last row shows that most clearly.
    QCOMPARE(view.imageItem()->pixmap().toImage().pixelColor(11, 7), shown);
}

void TestOpenCvGraphicsWidget::scrolling()
{
    ViewFixture f(800);
    // Smaller than the 800-pixel image, so both scroll bars have a range to move in.
    f.view.setFixedSize(300, 300);
    f.view.setZoom(100);
    QSignalSpy scrolled(&f.view, &OpenCvGraphicsWidget::scrollChange);
    // Steps of one pixel are not reported; a step of two is.
    f.view.scrollContentsBy(1, 1);
    f.view.scrollContentsBy(-1, 0);
    QCOMPARE(scrolled.count(), 0);
    f.view.scrollContentsBy(2, 2);
    QCOMPARE(scrolled.count(), 1);

    f.view.setScrollPosition(120, 80);
    QCOMPARE(f.view.horizontalScrollBar()->value(), 120);
    QCOMPARE(f.view.verticalScrollBar()->value(), 80);
    scrolled.clear();
    f.view.setScrollSync(false);
    f.view.scrollContentsBy(5, 5);
    QCOMPARE(scrolled.count(), 0);
    f.view.setScrollSync(true);
    // Switching the sync back on reports once, so a partner view can catch up on what it missed.
    QCOMPARE(scrolled.count(), 1);
    // The signal carries the scroll bar positions, not the step passed to scrollContentsBy, which
    // leaves the bars alone when called directly.
    QCOMPARE(scrolled.first().at(0).toInt(), 120);
    QCOMPARE(scrolled.first().at(1).toInt(), 80);
}

void TestOpenCvGraphicsWidget::fitInViewTwice()
{
    ViewFixture f(800);
    f.view.setFixedSize(260, 260);
    f.view.setZoom(100);
    QCOMPARE(f.view.transform().m11(), 1.0);
    f.view.setFitInView(true);
    const double fitted = f.view.transform().m11();
    // Fitting 800 pixels into a 260-pixel view needs a scale of about 0.32.
    QVERIFY(fitted < 0.5);

    f.view.setZoom(100);
    f.view.setImage(cv::Mat(800, 800, CV_8UC1, cv::Scalar(1)));
    // The fit is repeated for the next image even though the zoom was changed in between.
    QCOMPARE(f.view.transform().m11(), fitted);
    f.view.setZoom(100);
    f.view.setImage(cv::Mat(800, 800, CV_8UC1, cv::Scalar(2)));
    // It is repeated only once: the second image leaves the zoom of 100 per cent alone.
    QCOMPARE(f.view.transform().m11(), 1.0);
    f.view.setZoom(50);
    QCOMPARE(f.view.transform().m11(), 0.5);
}

void TestOpenCvGraphicsWidget::viewportFallsBack()
{
    OpenCvGraphicsWidget view;
    // Compared with what the machine offers, so the test holds with and without OpenGL.
    QCOMPARE(view.usesOpenGlViewport(), OpenCvGraphicsWidget::isOpenGlAvailable());
    if (!OpenCvGraphicsWidget::isOpenGlAvailable())
        QVERIFY(!qobject_cast<QOpenGLWidget*>(view.viewport()));
    view.setImage(cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 255)));
    view.resize(100, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Grabbing must give a picture with either kind of viewport.
    const QImage shot = view.grab().toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(!view.acceptDrops());
}

void TestOpenCvGraphicsWidget::shapeNames()
{
    const QMap<RoiShape, QString> names = OpenCvGraphicsWidget::roiShapeNames();
    QCOMPARE(names.size(), 4);
    QCOMPARE(names.value(Freehand), QStringLiteral("Freehand"));
    QCOMPARE(names.value(Circle), QStringLiteral("Circle"));
    QCOMPARE(names.value(Rectangle), QStringLiteral("Rectangle"));
    QCOMPARE(names.value(Square), QStringLiteral("Square"));

    OpenCvGraphicsWidget view;
    view.setImage(cv::Mat(100, 100, CV_8UC1, cv::Scalar(0)));
    view.setRoiShape(RoiShape(42)); // an unknown value draws circles
    view.addRoi(rectangleRegion(10, 10, 30, 30));
    // The circle's outline has 100 points where a rectangle has 4, so the count shows which shape
    // was built.
    QCOMPARE(view.roiItems().first()->contour().getPoints().size(), 100);
}

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestOpenCvGraphicsWidget)
#include "test_opencvgraphicswidget.moc"
