// Geometry of the region items: outlines, squares, Shift-centring, insets, scaling, moves
// kept inside the image, selection colours and zoom-following pens.
#include "image/CircleRoiShapeItem.h"
#include "common/Constants.h"
#include "image/FreehandRoiShapeItem.h"
#include "image/RectRoiShapeItem.h"
#include "image/RoiShape.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include <cmath>

namespace {

// A scene whose bottom-most item is an image, as in the image view.
struct ImageScene
{
    // The pixmap goes in before anything a test adds, and that makes it the bottom-most item. The
    // scene owns it, so the image pointer is valid only as long as the scene.
    explicit ImageScene(int w = 100, int h = 100)
    {
        QPixmap pixmap(w, h);
        pixmap.fill(Qt::gray);
        image = scene.addPixmap(pixmap);
    }
    QGraphicsScene scene;
    QGraphicsPixmapItem* image = nullptr;
};

// Paints the item once through a scaled painter, so that the item can read the zoom from the
// painter's transform. The painted pixels are never examined; callers look at the pen and font
// state that paint() leaves behind. The painter is declared after its target and is therefore
// destroyed first, as QPainter requires.
void paintAtScale(RoiShapeItem& item, double scale)
{
    QImage target(64, 64, QImage::Format_ARGB32);
    QPainter painter(&target);
    painter.scale(scale, scale);
    QStyleOptionGraphicsItem option;
    item.paint(&painter, &option);
}

// Holds Shift for the application while it lives.
struct ShiftHeld
{
    // Members are built before this body and destroyed after the destructor's body, so the widget
    // exists for both key events. Shift stays down until the scope ends, even when a failed check
    // returns early.
    ShiftHeld() { QTest::keyPress(&widget, Qt::Key_Shift, Qt::ShiftModifier); }
    ~ShiftHeld() { QTest::keyRelease(&widget, Qt::Key_Shift, Qt::NoModifier); }
    QWidget widget;
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot whose name ends in _data is not a test: it fills the table for the test of the same name,
// which then runs once for each row.
class TestRoiShapeItems : public QObject
{
    Q_OBJECT

private slots:
    void circleOutline();
    void boxShapes_data();
    void boxShapes();
    void shiftCentresOnImage_data();
    void shiftCentresOnImage();
    void insetBy_data();
    void insetBy();
    void rebuildingKeepsTheRegion_data();
    void rebuildingKeepsTheRegion();
    void binningRoundTrips_data();
    void binningRoundTrips();
    void freehandKeepsEveryPoint();
    void movesStayInsideTheImage();
    void sceneContourFollowsMoves();
    void selectionColours();
    void penFollowsZoom_data();
    void penFollowsZoom();
    void hoverModes();
};

// The drag from (10, 10) to (50, 30) is 40 wide and 20 high. The circle takes the shorter side, so
// its box is 20 by 20, its centre (20, 20) and its radius 10.
void TestRoiShapeItems::circleOutline()
{
    CircleRoiShapeItem circle(QPointF(10, 10));
    circle.extendTo(QPoint(50, 30), true);
    QCOMPARE(circle.boundingRect(), QRectF(10, 10, 20, 20));
    const QVector<QPoint> points = circle.contour().getPoints();
    QCOMPARE(points.size(), 100);
    for (const QPoint& p : points) {
        // Outline points are whole pixels, so their distance from the centre can only be near 10.
        // The slack of 1.5 absorbs that rounding.
        const double r = std::hypot(p.x() - 20.0, p.y() - 20.0);
        QVERIFY2(std::abs(r - 10.0) <= 1.5, qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
    }
    // The outline starts at angle zero, the rightmost point, and its 100 points go once round.
    // Index 50 is therefore half a turn on, at the leftmost point.
    QCOMPARE(points.first(), QPoint(30, 20));
    QCOMPARE(points.at(50), QPoint(10, 20));
}

void TestRoiShapeItems::boxShapes_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QVector<QPoint>>("corners");

    // Corners run top-left, bottom-left, bottom-right, top-right, and they name covered pixels
    // rather than edges. A box 30 wide from 0 covers pixels 0 to 29, hence 29 and not 30.
    QTest::newRow("square 30x50 drag") << int(Square) << QPoint(30, 50) << QRectF(0, 0, 30, 30)
                                       << QVector<QPoint>{{0, 0}, {0, 29}, {29, 29}, {29, 0}};
    QTest::newRow("rectangle 30x50 drag") << int(Rectangle) << QPoint(30, 50) << QRectF(0, 0, 30, 50)
                                          << QVector<QPoint>{{0, 0}, {0, 49}, {29, 49}, {29, 0}};
    QTest::newRow("square truncates the side") << int(Square) << QPoint(30, 50) << QRectF(0, 0, 30, 30)
                                               << QVector<QPoint>{{0, 0}, {0, 29}, {29, 29}, {29, 0}};
}

void TestRoiShapeItems::boxShapes()
{
    QFETCH(int, shape);
    QFETCH(QPoint, to);
    QFETCH(QRectF, box);
    QFETCH(QVector<QPoint>, corners);

    RectRoiShapeItem item(QPointF(0, 0), shape == Square);
    item.extendTo(to, false);
    QCOMPARE(item.boundingRect(), box);
    QCOMPARE(item.contour().getPoints(), corners);
    // The shorter side, 30.7, is cut down to the whole number 30 and used for both sides. The
    // top-left corner stays at (2, 3).
    QCOMPARE(RoiShapeItem::squareRect(QRectF(2, 3, 30.7, 50.2)), QRectF(2, 3, 30, 30));
}

void TestRoiShapeItems::shiftCentresOnImage_data()
{
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");

    // The centre of a 512 image is 256 and the pointer is 100 away from it, so the box runs from
    // 256 - 100 = 156 to 256 + 100 = 356 on both axes.
    QTest::newRow("inside") << QPoint(356, 256) << QPointF(156, 156) << QPointF(356, 356);
    // Here the pointer is 344 from the centre, which would give -88 to 600. Both ends are clamped
    // to the image's first and last pixel, 0 and 511.
    QTest::newRow("clamped") << QPoint(600, 256) << QPointF(0, 0) << QPointF(511, 511);
}

void TestRoiShapeItems::shiftCentresOnImage()
{
    QFETCH(QPoint, to);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);

    // The start at (40, 40) shows up in neither expected result: with Shift held the centre of the
    // image replaces the point where the drag began.
    CircleRoiShapeItem circle(QPointF(40, 40));
    circle.setImageSize(QPoint(512, 512));
    {
        // The inner scope lets go of Shift before the results are compared, and before the second
        // half of the test presses it again.
        ShiftHeld shift;
        // Proves that the simulated key press reached the application-wide modifier state, which
        // is separate from the event sent to the widget.
        QVERIFY(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
        circle.extendTo(to, false);
    }
    QCOMPARE(circle.startPoint(), start);
    QCOMPARE(circle.endPoint(), end);

    // From a contour, Shift has no effect.
    CircleRoiShapeItem other(QPointF(40, 40));
    other.setImageSize(QPoint(512, 512));
    ShiftHeld shift;
    other.extendTo(to, true);
    QCOMPARE(other.startPoint(), QPointF(40, 40));
    QCOMPARE(other.endPoint(), QPointF(to));
}

void TestRoiShapeItems::insetBy_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("changes");
    QTest::newRow("circle") << int(Circle) << true;
    QTest::newRow("rectangle") << int(Rectangle) << false;
    QTest::newRow("freehand") << int(Freehand) << false;
}

// Only the circle reacts to an inset. The same call on a rectangle or a freehand region must leave
// the outline exactly as it was, and the changes column says which result to expect.
void TestRoiShapeItems::insetBy()
{
    QFETCH(int, shape);
    QFETCH(bool, changes);

    QScopedPointer<RoiShapeItem> item;
    if (shape == Circle)
        item.reset(new CircleRoiShapeItem(QPointF(10, 10)));
    else if (shape == Rectangle)
        item.reset(new RectRoiShapeItem(QPointF(10, 10), false));
    else
        item.reset(new FreehandRoiShapeItem(QPointF(10, 10)));
    // A freehand region gathers one vertex per call, so it needs the three other corners in turn.
    // The other shapes are fully set by the corner opposite their start.
    if (shape == Freehand) {
        for (const QPoint& p : {QPoint(50, 10), QPoint(50, 50), QPoint(10, 50)})
            item->extendTo(p, false);
    } else {
        item->extendTo(QPoint(50, 50), true);
    }
    const QRect before = item->contour().boundingRect();
    QCOMPARE(before.topLeft(), QPoint(10, 10));
    // A box dragged from 10 to 50 covers pixels 10 to 49, while a freehand path has a vertex on 50
    // itself. One pixel of slack lets a single check serve every shape.
    QVERIFY(std::abs(before.right() - 50) <= 1);

    item->insetBy(5);
    const QRect after = item->contour().boundingRect();
    if (!changes) {
        QCOMPARE(after, before);
        return;
    }
    // An inset of 5 moves each side inwards, so 10 to 50 becomes 15 to 45. The slack again covers
    // rounding of the outline points.
    QVERIFY(std::abs(after.left() - 15) <= 1);
    QVERIFY(std::abs(after.top() - 15) <= 1);
    QVERIFY(std::abs(after.right() - 45) <= 1);
    QVERIFY(std::abs(after.bottom() - 45) <= 1);

    // A margin that would turn the circle inside out changes nothing.
    item->insetBy(100);
    QCOMPARE(item->contour().boundingRect(), after);
}

void TestRoiShapeItems::rebuildingKeepsTheRegion_data()
{
    QTest::addColumn<int>("shape");
    QTest::newRow("rectangle") << int(Rectangle);
    QTest::newRow("square") << int(Square);
    QTest::newRow("circle") << int(Circle);
}

// Guards against losing a pixel each time an outline is turned back into a shape. The rectangle
// covers 10 to 49 across; taking 49 as its edge instead of its last pixel would make it 39 wide
// after one rebuild and 35 after five.
void TestRoiShapeItems::rebuildingKeepsTheRegion()
{
    QFETCH(int, shape);
    QScopedPointer<RoiShapeItem> item;
    if (shape == Circle)
        item.reset(new CircleRoiShapeItem(QPointF(10, 10)));
    else
        item.reset(new RectRoiShapeItem(QPointF(10, 10), shape == Square));
    item->extendTo(QPoint(50, 30), false);
    const Contour drawn = item->sceneContour();

    // Every release rebuilds a region from its own outline; it must not shrink.
    for (int i = 0; i < 5; ++i)
        item->updateFromScene();
    QCOMPARE(item->sceneContour().getPoints(), drawn.getPoints());

    // A copy made from the outline (another view, a reload) is the same region.
    QScopedPointer<RoiShapeItem> copy;
    if (shape == Circle)
        copy.reset(new CircleRoiShapeItem(QPointF(0, 0)));
    else
        copy.reset(new RectRoiShapeItem(QPointF(0, 0), shape == Square));
    // The (0, 0) given to the constructor must leave no trace: setContour() replaces the whole
    // geometry with that of the outline.
    copy->setContour(drawn);
    QCOMPARE(copy->sceneContour().getPoints(), drawn.getPoints());

    // Binning 2 and back covers the same pixels for even-aligned boxes.
    if (shape != Circle) {
        // The 40 by 20 rectangle at (10, 10) becomes 20 by 10 at (5, 5), and the square of side 20
        // becomes one of side 10. All edges are even, so halving loses nothing and doubling
        // restores the same corners.
        item->scaleBy(0.5);
        QCOMPARE(item->contour().boundingRect(), QRect(5, 5, drawn.boundingRect().width() / 2,
                                                      drawn.boundingRect().height() / 2));
        item->scaleBy(2.0);
        QCOMPARE(item->contour().boundingRect(), drawn.boundingRect());
        QCOMPARE(item->sceneContour().getPoints(), drawn.getPoints());
    }
}

void TestRoiShapeItems::binningRoundTrips_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<QRect>("binned");
    QTest::addColumn<QRect>("back");
    // A region of whole pixels keeps every pixel it covered; an odd one grows to the binned
    // pixels it touches, never shrinks.
    QTest::newRow("rectangle 40 x 40") << int(Rectangle) << QRect(0, 0, 40, 40) << QRect(0, 0, 20, 20)
                                       << QRect(0, 0, 40, 40);
    QTest::newRow("square 40 x 40 at 10") << int(Square) << QRect(10, 10, 40, 40) << QRect(5, 5, 20, 20)
                                          << QRect(10, 10, 40, 40);
    // The box covers x 3 to 9 and y 5 to 13. Halved and rounded down, the first and last pixels
    // are 1 to 4 and 2 to 6, which is 4 by 5. Doubled, these cover 2 to 9 and 4 to 13, so the
    // result is 8 by 10.
    QTest::newRow("rectangle, odd edges") << int(Rectangle) << QRect(3, 5, 7, 9) << QRect(1, 2, 4, 5)
                                          << QRect(2, 4, 8, 10);
}

void TestRoiShapeItems::binningRoundTrips()
{
    QFETCH(int, shape);
    QFETCH(QRect, box);
    QFETCH(QRect, binned);
    QFETCH(QRect, back);
    RectRoiShapeItem item(QPointF(0, 0), shape == Square);
    Contour c;
    c.setFromRect(box);
    item.setContour(c);
    QCOMPARE(item.contour().boundingRect(), box);
    item.scaleBy(0.5);
    QCOMPARE(item.contour().boundingRect(), binned);
    item.scaleBy(2.0);
    QCOMPARE(item.contour().boundingRect(), back);
    // Three more round trips change nothing more.
    for (int i = 0; i < 3; ++i) {
        item.scaleBy(0.5);
        item.scaleBy(2.0);
    }
    QCOMPARE(item.contour().boundingRect(), back);
}

void TestRoiShapeItems::freehandKeepsEveryPoint()
{
    FreehandRoiShapeItem item(QPointF(10, 10));
    const QVector<QPoint> drawn{{10, 10}, {40, 12}, {44, 40}, {12, 44}, {10, 10}};
    // The loop starts at 1 because the constructor has already taken the first point. Repeating it
    // would add a vertex.
    for (int i = 1; i < drawn.size(); ++i)
        item.extendTo(drawn.at(i), false);
    QCOMPARE(item.contour().getPoints(), drawn);
    // Five points, with the closing one equal to the first, are joined by four segments.
    QCOMPARE(item.segments().size(), 4);
    // The points span 10 to 44 on both axes. Counting the pixels at both ends gives 44 - 10 + 1 =
    // 35.
    QCOMPARE(item.boundingRect(), QRectF(10, 10, 35, 35));
    QCOMPARE(item.offset(), QPointF(10, 10));

    Contour c;
    c.setPoints(drawn);
    FreehandRoiShapeItem copy(QPointF(0, 0));
    copy.setContour(c);
    QCOMPARE(copy.contour().getPoints(), drawn);
    QCOMPARE(copy.startPoint(), QPointF(10, 10));

    // Scaling keeps every vertex, the closing one included.
    copy.scaleBy(2.0);
    // Doubling whole coordinates and halving them again is exact, for example (44, 40) to (88, 80)
    // and back, so the original list can be compared without slack.
    QVector<QPoint> doubled;
    for (const QPoint& p : drawn)
        doubled.append(p * 2);
    QCOMPARE(copy.contour().getPoints(), doubled);
    copy.scaleBy(0.5);
    QCOMPARE(copy.contour().getPoints(), drawn);
}

// A move that would take any part of the region off the image is refused as a whole: the position
// stays at its last accepted value and is not clamped to the border. Each shape spans 10 to 30
// before it is moved.
void TestRoiShapeItems::movesStayInsideTheImage()
{
    ImageScene s(100, 100);
    for (int shape : {int(Circle), int(Rectangle), int(Freehand)}) {
        RoiShapeItem* item = nullptr;
        if (shape == Circle)
            item = new CircleRoiShapeItem(QPointF(10, 10));
        else if (shape == Rectangle)
            item = new RectRoiShapeItem(QPointF(10, 10), false);
        else
            item = new FreehandRoiShapeItem(QPointF(10, 10));
        s.scene.addItem(item);
        if (shape == Freehand) {
            for (const QPoint& p : {QPoint(30, 10), QPoint(30, 30), QPoint(10, 30)})
                item->extendTo(p, false);
        } else {
            item->extendTo(QPoint(30, 30), false);
        }
        item->setPos(40, 40);
        QCOMPARE(item->pos(), QPointF(40, 40));
        item->setPos(75, 20); // right edge would be at 105
        QCOMPARE(item->pos(), QPointF(40, 40));
        // The left edge would land at 10 - 20 = -10. The vertical part of the move is acceptable,
        // yet it is not applied on its own.
        item->setPos(-20, 0);
        QCOMPARE(item->pos(), QPointF(40, 40));
        item->setPos(69, 69); // reaches the image's far corner
        QCOMPARE(item->pos(), QPointF(69, 69));
        // Deleting the item also takes it out of the scene, so the next shape starts with only the
        // image there.
        delete item;
    }

    // A box dragged up and to the left is kept inside the image by its own rectangle.
    auto* upLeft = new RectRoiShapeItem(QPointF(60, 60), false);
    s.scene.addItem(upLeft);
    upLeft->extendTo(QPoint(40, 40), false);
    QCOMPARE(upLeft->boundingRect(), QRectF(40, 40, 20, 20));
    // The left and top edges are at 40, so a move of -40 puts them exactly on 0, the last position
    // allowed. One step further, -41, is refused.
    upLeft->setPos(-40, -40);
    QCOMPARE(upLeft->pos(), QPointF(-40, -40));
    upLeft->setPos(-41, 0);
    QCOMPARE(upLeft->pos(), QPointF(-40, -40));
    upLeft->setPos(40, 40);
    QCOMPARE(upLeft->pos(), QPointF(40, 40));
    // Folds the move into the geometry: the box at 40 shifted by 40 becomes a box at 80, covering
    // pixels 80 to 99.
    upLeft->updateFromScene();
    QCOMPARE(upLeft->sceneContour().boundingRect(), QRect(80, 80, 20, 20));
}

void TestRoiShapeItems::sceneContourFollowsMoves()
{
    ImageScene s(200, 200);
    auto* item = new RectRoiShapeItem(QPointF(10, 10), false);
    s.scene.addItem(item);
    item->extendTo(QPoint(30, 20), false);
    item->setPos(5, 7);
    // The drag covers x 10 to 29 and y 10 to 19. Shifted by (5, 7) that becomes 15 to 34 and 17 to
    // 26. The position is part of sceneContour() but not of contour().
    QCOMPARE(item->sceneContour().getPoints(),
             (QVector<QPoint>{{15, 17}, {15, 26}, {34, 26}, {34, 17}}));
    item->updateFromScene();
    // The offset must return to zero in the same step that moves the outline, or the move would be
    // counted twice in the scene.
    QCOMPARE(item->pos(), QPointF(0, 0));
    QCOMPARE(item->contour().getPoints(), (QVector<QPoint>{{15, 17}, {15, 26}, {34, 26}, {34, 17}}));
}

void TestRoiShapeItems::selectionColours()
{
    ImageScene s;
    auto* item = new CircleRoiShapeItem(QPointF(10, 10));
    s.scene.addItem(item);
    QCOMPARE(item->pen().color(), QColor(52, 152, 219));
    // The pen has to change as soon as the selection does, since no paint happens between these
    // calls.
    item->setSelected(true);
    QCOMPARE(item->pen().color(), QColor(230, 126, 34));
    QCOMPARE(item->pen().widthF(), 2.0);
    QCOMPARE(item->pen().capStyle(), Qt::SquareCap);
    QCOMPARE(item->pen().joinStyle(), Qt::BevelJoin);
    item->setSelected(false);
    QCOMPARE(item->pen().color(), QColor(52, 152, 219));
}

void TestRoiShapeItems::penFollowsZoom_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("penScale");
    QTest::addColumn<int>("fontSize");

    // The font grows by the inverse of the pen scale, 10 / 0.5 = 20 points, which keeps the label
    // readable when zoomed out.
    QTest::newRow("zoomed out") << false << 0.5 << 3.0 << 0.5 << 20;
    // Zooming in does not thin the pen: the width stays at 2, the pen scale returns to 1 and the
    // font to 10 points.
    QTest::newRow("zoomed in, width would vanish") << false << 2.0 << 2.0 << 1.0 << 10;
    QTest::newRow("fixed width") << true << 0.5 << 2.0 << 1.0 << 10;
}

void TestRoiShapeItems::penFollowsZoom()
{
    QFETCH(bool, fixed);
    QFETCH(double, scale);
    QFETCH(double, width);
    QFETCH(double, penScale);
    QFETCH(int, fontSize);

    RectRoiShapeItem item(QPointF(2, 2), false);
    item.extendTo(QPoint(40, 40), false);
    item.setLabel(QStringLiteral("0"));
    item.setFixedPenWidth(fixed);
    // Painting comes first because the pen width and scale are brought up to date by paint(), and
    // the checks below read what it stored.
    paintAtScale(item, scale);
    QCOMPARE(item.pen().widthF(), width);
    QCOMPARE(item.penScale(), penScale);
    QCOMPARE(item.labelFont(QFont()).pointSize(), fontSize);
}

// The circle spans 40 to 100 with its centre at (70, 70), and the freehand square spans 120 to
// 180. They do not overlap, so each hover point concerns one item at most.
void TestRoiShapeItems::hoverModes()
{
    ImageScene s(200, 200);
    auto* circle = new CircleRoiShapeItem(QPointF(40, 40));
    s.scene.addItem(circle);
    circle->extendTo(QPoint(100, 100), false);
    auto* freehand = new FreehandRoiShapeItem(QPointF(120, 120));
    s.scene.addItem(freehand);
    for (const QPoint& p : {QPoint(180, 120), QPoint(180, 180), QPoint(120, 180)})
        freehand->extendTo(p, false);

    QGraphicsView view(&s.scene);
    // A view of 260 holds the 200 by 200 scene at its natural scale, so every scene point used
    // below maps to a visible viewport position.
    view.setFixedSize(260, 260);
    view.setSceneRect(0, 0, 200, 200);
    view.show();
    // Mouse moves reach the items only once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    auto hoverAt = [&](QPointF scenePoint) {
        QTest::mouseMove(view.viewport(), view.mapFromScene(scenePoint));
        QCoreApplication::processEvents();
    };
    hoverAt(QPointF(70, 70));
    QCOMPARE(circle->hoverMode(), int(RoiShapeItem::HoverMove));
    // Two pixels inside the circle's left edge at 40 is close enough to count as the rim, which
    // offers resizing instead of moving.
    hoverAt(QPointF(42, 70));
    QCOMPARE(circle->hoverMode(), int(RoiShapeItem::HoverResize));
    // This point is just as close to the freehand edge at 120, yet only moving is offered. Leaving
    // the circle must also clear its own mode.
    hoverAt(QPointF(122, 150));
    QCOMPARE(circle->hoverMode(), int(RoiShapeItem::HoverNone));
    QCOMPARE(freehand->hoverMode(), int(RoiShapeItem::HoverMove));
    hoverAt(QPointF(5, 5));
    QCOMPARE(freehand->hoverMode(), int(RoiShapeItem::HoverNone));
}

QTEST_MAIN(TestRoiShapeItems)
#include "test_roishapeitems.moc"
