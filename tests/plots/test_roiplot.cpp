// The ROI intensity plot: remembered and clamped ranges, zoom reset, rubber-band and wheel
// zoom, live scrolling, the two looks and the trace-tag tooltips.
#include <QtTest>

#include <QRubberBand>
#include <QToolTip>
#include <QWheelEvent>

#include "plots/CmosRyzTraceTag.h"
#include "plots/RoiPlot.h"

// QTest::addColumn, QFETCH and QVariant::value need a type known to Qt's meta-type system, and the
// tests here pass QCPRange through all three.
Q_DECLARE_METATYPE(QCPRange)

namespace {

using RangeList = QList<QCPRange>;

// Delivers the event through sendEvent, so the widget's handlers have finished when this returns
// and the event can live on the stack. The button argument is the one that caused the event, and
// buttons is the state after it: a press has left in both, a move has NoButton plus the held left
// button, a release has left and then NoButton.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

// Sends a vertical angle delta with no pixel delta. Qt counts angles in eighths of a degree, so
// the default of 120 is 15 degrees, one notch of a common mouse wheel.
void sendWheel(QWidget* w, QPoint pos, Qt::KeyboardModifiers modifiers, int delta = 120)
{
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// qFuzzyCompare is relative and fails when one side is 0 and the other merely close to it. Adding
// 1.0 moves zero bounds away from that case: 0 against 1e-14 is compared as 1 against
// 1.00000000000001 and passes.
bool sameRange(const QCPRange& a, const QCPRange& b)
{
    return qFuzzyCompare(a.lower + 1.0, b.lower + 1.0) && qFuzzyCompare(a.upper + 1.0, b.upper + 1.0);
}

// Serves the failure messages. QString::arg prints a double with six significant digits, so two
// ranges that differ further down look the same in the message.
QString text(const QCPRange& r)
{
    return QStringLiteral("%1 .. %2").arg(r.lower).arg(r.upper);
}

// A laid-out plot of a fixed size, so that pixels map to coordinates.
void layOut(RoiPlot& plot)
{
    // The replot makes QCustomPlot run its layout pass, which places the axis rect. The mouse and
    // wheel tests take their positions from that rect, so they call this before asking for its
    // centre or converting pixels.
    plot.resize(600, 400);
    plot.replot();
}

} // namespace

class TestRoiPlot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy looks up signal argument types by name when it stores them as QVariants. Qt
        // Test runs initTestCase before the first test, so the names are known by the time a spy
        // is made.
        qRegisterMetaType<QCPRange>("QCPRange");
        // A spy copies a pointer argument, not the event behind it. The event built in sendWheel
        // is gone when that function returns, so a test may count such signals but must not read
        // an event from the spy afterwards.
        qRegisterMetaType<QWheelEvent*>("QWheelEvent*");
    }

    void constructionDefaults();

    // Qt Test pairs a slot with the one of the same name ending in _data: that one fills the
    // table, then the test runs once per row, with a fresh plot each time.
    void setRangeX_data();
    void setRangeX();
    void setRangeY_data();
    void setRangeY();
    void resetZoom_data();
    void resetZoom();
    void clearAllDataEmptiesGraphsAndResets();

    void rubberBandZoom_data();
    void rubberBandZoom();
    void wheelZoom_data();
    void wheelZoom();

    void scrollAndReplot_data();
    void scrollAndReplot();

    void graphColours_data();
    void graphColours();

    void traceTagTooltipAndForgetItems();
};

// The parent's object name picks between the two looks, so it is set before the plot is
// constructed. Plots made with new belong to a parent on the stack and go with it.
void TestRoiPlot::constructionDefaults()
{
    QWidget titledParent;
    titledParent.setObjectName("dockWidgetContents_3");
    auto* titled = new RoiPlot(&titledParent);
    QVERIFY(!titled->isInScrollArea());
    QCOMPARE(titled->maxY(), 1025.0);
    QVERIFY(sameRange(titled->xAxis->range(), QCPRange(0, 5)));
    QVERIFY(sameRange(titled->yAxis->range(), QCPRange(0, 1025)));
    QCOMPARE(titled->xAxis->label(), QString("Time (mm:ss:zzz)"));
    QCOMPARE(titled->yAxis->label(), QString("Intensity (count)"));
    // The cast gives a null pointer for any other kind of ticker, so it is verified before the
    // time format is read.
    auto ticker = titled->xAxis->ticker().dynamicCast<QCPAxisTickerTime>();
    QVERIFY(ticker);
    QCOMPARE(ticker->timeFormat(), QString("%m:%s:%z"));
    // The title takes the first cell of the layout. Without a title another element or none is
    // there, and the cast gives null.
    auto* title = qobject_cast<QCPTextElement*>(titled->plotLayout()->element(0, 0));
    QVERIFY(title);
    QCOMPARE(title->text(), QString("Average intensity in ROI"));
    QCOMPARE(title->font().family().toLower(), QString("lato"));
    QCOMPARE(title->font().pointSize(), 12);
    QVERIFY(titled->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(titled->interactions().testFlag(QCP::iRangeZoom));
    // The plot is not shown in this test, so isVisible would be false for its children in either
    // state. isHidden tells whether the band itself was shown or hidden.
    QVERIFY(titled->rubberBand()->isHidden());

    // Both names select the look without a title. The name is also the failure message, so a
    // failing pass tells which parent it used.
    for (const char* name : {"roiGraphScrollArea", "roiXAxisArea"}) {
        QWidget area;
        area.setObjectName(name);
        auto* stacked = new RoiPlot(&area);
        QVERIFY2(stacked->isInScrollArea(), name);
        QVERIFY2(!qobject_cast<QCPTextElement*>(stacked->plotLayout()->element(0, 0)), name);
        QCOMPARE(stacked->xAxis->numberPrecision(), 5);
    }
}

void TestRoiPlot::setRangeX_data()
{
    // The axis range and the stored range are separate columns because they part when a request
    // has to be clamped: the axis shows the clamped range while the plot remembers the one asked
    // for.
    QTest::addColumn<QCPRange>("axisBefore");
    QTest::addColumn<QCPRange>("input");
    QTest::addColumn<QCPRange>("expectedAxis");
    QTest::addColumn<QCPRange>("expectedStored");
    QTest::addColumn<RangeList>("expectedEmitted");

    QTest::newRow("the stored range: nothing") << QCPRange(0, 5) << QCPRange(0, 5) << QCPRange(0, 5) << QCPRange(0, 5)
                                               << RangeList{};
    QTest::newRow("a new range, once") << QCPRange(0, 5) << QCPRange(2, 9) << QCPRange(2, 9) << QCPRange(2, 9)
                                       << RangeList{QCPRange(2, 9)};
    // Two signals are expected, in this order: 0 .. 20, the range the axis shows, then -1 .. 20,
    // the range that is stored.
    QTest::newRow("negative lower shown from 0") << QCPRange(0, 5) << QCPRange(-1, 20) << QCPRange(0, 20)
                                                 << QCPRange(-1, 20) << RangeList{QCPRange(0, 20), QCPRange(-1, 20)};
    // The axis already shows 0 .. 20 and does not move, so just the stored range is announced.
    QTest::newRow("negative lower, axis already at 0..20")
        << QCPRange(0, 20) << QCPRange(-1, 20) << QCPRange(0, 20) << QCPRange(-1, 20) << RangeList{QCPRange(-1, 20)};
}

void TestRoiPlot::setRangeX()
{
    QFETCH(QCPRange, axisBefore);
    QFETCH(QCPRange, input);
    QFETCH(QCPRange, expectedAxis);
    QFETCH(QCPRange, expectedStored);
    QFETCH(RangeList, expectedEmitted);

    RoiPlot plot;
    plot.setRangeX(axisBefore);
    // The spy is created after the starting range is set, so signals from that first call are not
    // counted.
    QSignalSpy spy(&plot, &RoiPlot::sendRangeX);
    plot.setRangeX(input);
    QVERIFY2(sameRange(plot.xAxis->range(), expectedAxis), qPrintable(text(plot.xAxis->range())));
    QVERIFY2(sameRange(plot.storedRangeX(), expectedStored), qPrintable(text(plot.storedRangeX())));
    // A failed QCOMPARE leaves the function, so the loop below cannot index past the end of
    // expectedEmitted.
    QCOMPARE(spy.count(), expectedEmitted.size());
    for (int i = 0; i < spy.count(); ++i)
        QVERIFY2(sameRange(spy.at(i).at(0).value<QCPRange>(), expectedEmitted.at(i)),
                 qPrintable(text(spy.at(i).at(0).value<QCPRange>())));
}

void TestRoiPlot::setRangeY_data()
{
    QTest::addColumn<double>("ceiling");
    QTest::addColumn<QCPRange>("input");
    QTest::addColumn<QCPRange>("expectedAxis");
    QTest::addColumn<QCPRange>("expectedStored");

    QTest::newRow("inside the ceiling") << 1025.0 << QCPRange(100, 600) << QCPRange(100, 600) << QCPRange(100, 600);
    // The span is 10.5 - 10 = 0.5, less than one count, so the request changes nothing and both
    // ranges stay at the 0 .. 1025 of a new plot.
    QTest::newRow("span under one count refused")
        << 1025.0 << QCPRange(10, 10.5) << QCPRange(0, 1025) << QCPRange(0, 1025);
    // The ceiling limits what is shown, not what is remembered: 5000 becomes 1025 on the axis and
    // stays 5000 in the stored range.
    QTest::newRow("above the ceiling capped") << 1025.0 << QCPRange(0, 5000) << QCPRange(0, 1025) << QCPRange(0, 5000);
    QTest::newRow("negative lower shown from 0")
        << 1025.0 << QCPRange(-5, 500) << QCPRange(0, 500) << QCPRange(-5, 500);
    QTest::newRow("lower ceiling") << 255.0 << QCPRange(20, 300) << QCPRange(20, 255) << QCPRange(20, 300);
}

void TestRoiPlot::setRangeY()
{
    QFETCH(double, ceiling);
    QFETCH(QCPRange, input);
    QFETCH(QCPRange, expectedAxis);
    QFETCH(QCPRange, expectedStored);

    RoiPlot plot;
    // The ceiling has to be set before the range is asked for. In the last row the default of 1025
    // would let 20 .. 300 through, while 255 cuts it to 20 .. 255.
    plot.setMaxY(ceiling);
    plot.setYRange(input);
    QVERIFY2(sameRange(plot.yAxis->range(), expectedAxis), qPrintable(text(plot.yAxis->range())));
    QVERIFY2(sameRange(plot.storedRangeY(), expectedStored), qPrintable(text(plot.storedRangeY())));
}

void TestRoiPlot::resetZoom_data()
{
    QTest::addColumn<QList<double>>("lastKeys"); // one graph per entry; NaN: a graph without data
    QTest::addColumn<bool>("isLive");
    QTest::addColumn<QCPRange>("expectedX");
    QTest::addColumn<QCPRange>("expectedY");

    const double none = qQNaN();
    QTest::newRow("no data") << QList<double>{} << false << QCPRange(0, 5) << QCPRange(0, 1025);
    // In live mode x goes back to 0 .. 5, but y keeps the 200 .. 300 that the test sets
    // beforehand.
    QTest::newRow("no data, live: y untouched") << QList<double>{} << true << QCPRange(0, 5) << QCPRange(200, 300);
    // The graphs end at different keys and the later end counts, so x runs to 12.0 and not to
    // 11.9.
    QTest::newRow("graphs ending at 12.0 and 11.9") << QList<double>{12.0, 11.9} << false << QCPRange(0, 12.0)
                                                     << QCPRange(0, 1025);
    // The data ends at 3.0, before the smallest window of 5 s, so x is 0 .. 5.
    QTest::newRow("short data keeps 5 s") << QList<double>{3.0} << false << QCPRange(0, 5) << QCPRange(0, 1025);
    // The first graph has no last key to offer, so the end comes from the second one, at 7.5.
    QTest::newRow("empty graph skipped") << QList<double>{none, 7.5} << false << QCPRange(0, 7.5) << QCPRange(0, 1025);
}

void TestRoiPlot::resetZoom()
{
    QFETCH(QList<double>, lastKeys);
    QFETCH(bool, isLive);
    QFETCH(QCPRange, expectedX);
    QFETCH(QCPRange, expectedY);

    RoiPlot plot;
    for (double key : lastKeys) {
        QCPGraph* g = plot.addRoiGraph();
        // NaN compares unequal even to itself, so the marker for a graph without data has to be
        // found with qIsNaN.
        if (!qIsNaN(key)) {
            g->addData(0.0, 10.0);
            g->addData(key, 20.0);
        }
    }
    // Both ranges start away from the defaults, so a reset that left an axis alone would show up
    // in the rows that expect it to move.
    plot.setRangeX(QCPRange(40, 50));
    plot.setYRange(QCPRange(200, 300));
    plot.resetZoom(isLive);
    QVERIFY2(sameRange(plot.xAxis->range(), expectedX), qPrintable(text(plot.xAxis->range())));
    QVERIFY2(sameRange(plot.yAxis->range(), expectedY), qPrintable(text(plot.yAxis->range())));
}

void TestRoiPlot::clearAllDataEmptiesGraphsAndResets()
{
    RoiPlot plot;
    plot.addRoiGraph()->addData(30.0, 400.0);
    plot.addRoiGraph()->addData(31.0, 500.0);
    plot.setRangeX(QCPRange(25, 35));
    plot.setYRange(QCPRange(300, 600));
    plot.clearAllData();
    // The graphs themselves survive the clearing and keep their indexes; just their data goes.
    // With nothing left to measure, x falls back to 0 .. 5.
    QVERIFY(plot.graph(0)->data()->isEmpty());
    QVERIFY(plot.graph(1)->data()->isEmpty());
    QVERIFY(sameRange(plot.xAxis->range(), QCPRange(0, 5)));
    QVERIFY(sameRange(plot.yAxis->range(), QCPRange(0, 1025)));
}

void TestRoiPlot::rubberBandZoom_data()
{
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("zooms");

    // Three pixels in both directions are still taken as a click. The next two rows show that four
    // pixels in one direction are enough, even with no extent in the other.
    QTest::newRow("3 px both ways: no zoom") << QPoint(3, 3) << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("4 px wide: zoom") << QPoint(4, 0) << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("4 px high: zoom") << QPoint(0, 4) << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("up and left: zoom") << QPoint(-80, -60) << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("without Control: a drag, no band") << QPoint(80, 60) << Qt::KeyboardModifiers() << false;
}

void TestRoiPlot::rubberBandZoom()
{
    QFETCH(QPoint, drag);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, zooms);

    RoiPlot plot;
    plot.setInteractions(QCP::Interactions()); // isolates the band from QCustomPlot's drag
    layOut(plot);
    // Starting in the centre leaves room for the drags on each side, the longest being 80 by 60
    // pixels.
    const QPoint start = plot.axisRect()->rect().center();
    const QPoint end = start + drag;
    sendMouse(&plot, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, modifiers);
    // The band appears on the press, before any movement, and just when Control is held.
    QCOMPARE(!plot.rubberBand()->isHidden(), modifiers.testFlag(Qt::ControlModifier));
    sendMouse(&plot, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton, modifiers);
    if (!plot.rubberBand()->isHidden())
        QCOMPARE(plot.rubberBand()->geometry(), QRect(start, end).normalized());

    // The corners are converted to coordinates before the release. The release changes the axis
    // ranges, and the same pixels would then give other values.
    const double x1 = plot.xAxis->pixelToCoord(qMin(start.x(), end.x()));
    const double x2 = plot.xAxis->pixelToCoord(qMax(start.x(), end.x()));
    // Pixel y grows downwards while the value axis grows upwards, so the smaller pixel gives the
    // upper bound of the range.
    const double yTop = plot.yAxis->pixelToCoord(qMin(start.y(), end.y()));
    const double yBottom = plot.yAxis->pixelToCoord(qMax(start.y(), end.y()));
    sendMouse(&plot, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton, modifiers);

    // The band must be gone after the release whether or not the drag was long enough to zoom.
    QVERIFY(plot.rubberBand()->isHidden());
    if (zooms) {
        // A band without extent in one direction leaves that axis as it was (no empty range).
        const QCPRange expectedX = drag.x() != 0 ? QCPRange(x1, x2) : QCPRange(0, 5);
        const QCPRange expectedY = drag.y() != 0 ? QCPRange(yBottom, yTop) : QCPRange(0, 1025);
        QVERIFY2(sameRange(plot.xAxis->range(), expectedX), qPrintable(text(plot.xAxis->range())));
        QVERIFY2(sameRange(plot.yAxis->range(), expectedY), qPrintable(text(plot.yAxis->range())));
    } else {
        QVERIFY(sameRange(plot.xAxis->range(), QCPRange(0, 5)));
        QVERIFY(sameRange(plot.yAxis->range(), QCPRange(0, 1025)));
    }
}

void TestRoiPlot::wheelZoom_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("xChanges");
    QTest::addColumn<bool>("yChanges");
    // The forwarded columns describe a second plot that receives the first one's wheel event.
    QTest::addColumn<bool>("forwardedXChanges");
    QTest::addColumn<bool>("forwardedYChanges");

    QTest::newRow("plain: both") << Qt::KeyboardModifiers() << true << true << true << true;
    QTest::newRow("Control: x only") << Qt::KeyboardModifiers(Qt::ControlModifier) << true << false << true << false;
    // The event is still emitted, as the test counts one for each row. It is the receiving plot
    // that leaves its ranges alone when Shift is held.
    QTest::newRow("Shift: y only, not forwarded")
        << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << true << false << false;
}

void TestRoiPlot::wheelZoom()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, xChanges);
    QFETCH(bool, yChanges);
    QFETCH(bool, forwardedXChanges);
    QFETCH(bool, forwardedYChanges);

    RoiPlot plot;
    RoiPlot other;
    // Both plots start from the same ranges, so one pair of reference values serves to tell
    // whether either has moved.
    plot.setRangeX(QCPRange(0, 100));
    plot.setYRange(QCPRange(0, 1000));
    other.setRangeX(QCPRange(0, 100));
    other.setYRange(QCPRange(0, 1000));
    layOut(plot);
    layOut(other);
    // The owner forwards each plot's wheel to its neighbours, never back to the sender.
    QSignalSpy otherZoom(&other, &RoiPlot::zoomEvent);
    // Both plots live in one thread, so the connection is direct: the neighbour has handled the
    // event before sendWheel returns, while the event still exists.
    connect(&plot, &RoiPlot::zoomEvent, &other, &RoiPlot::applyZoomEvent);
    QSignalSpy zoom(&plot, &RoiPlot::zoomEvent);

    sendWheel(&plot, plot.axisRect()->rect().center(), modifiers);

    QCOMPARE(zoom.count(), 1);
    // Applying a forwarded zoom must not emit zoomEvent again. With plots connected both ways that
    // would send the zoom round in a loop.
    QCOMPARE(otherZoom.count(), 0);
    // Checks whether a range changed, not in which direction or by how much.
    QCOMPARE(!sameRange(plot.xAxis->range(), QCPRange(0, 100)), xChanges);
    QCOMPARE(!sameRange(plot.yAxis->range(), QCPRange(0, 1000)), yChanges);
    QCOMPARE(!sameRange(other.xAxis->range(), QCPRange(0, 100)), forwardedXChanges);
    QCOMPARE(!sameRange(other.yAxis->range(), QCPRange(0, 1000)), forwardedYChanges);
}

void TestRoiPlot::scrollAndReplot_data()
{
    QTest::addColumn<bool>("autoScroll");
    QTest::addColumn<double>("lastKey");
    QTest::addColumn<QCPRange>("expected");

    // The last key is held at three quarters of the window, 7.5 units from the left edge for a
    // width of 10. Key 6 would put the left edge at 6 - 7.5 = -1.5, so the window stays at 0.
    QTest::newRow("key 6 stays at the start") << true << 6.0 << QCPRange(0, 10);
    // The left edge is 8 - 7.5 = 0.5, and the window keeps its width of 10.
    QTest::newRow("key 8 moves to 0.5 .. 10.5") << true << 8.0 << QCPRange(0.5, 10.5);
    QTest::newRow("key 20 keeps it at three quarters") << true << 20.0 << QCPRange(12.5, 22.5);
    QTest::newRow("auto-scroll off") << false << 20.0 << QCPRange(0, 10);
}

void TestRoiPlot::scrollAndReplot()
{
    QFETCH(bool, autoScroll);
    QFETCH(double, lastKey);
    QFETCH(QCPRange, expected);

    RoiPlot plot;
    plot.setAutoScroll(autoScroll);
    plot.setScrollWindow(10);
    plot.setRangeX(QCPRange(0, 10));
    QCPGraph* g = plot.addRoiGraph();
    g->addData(0.0, 1.0);
    g->addData(lastKey, 2.0);
    plot.scrollAndReplot();
    QVERIFY2(sameRange(plot.xAxis->range(), expected), qPrintable(text(plot.xAxis->range())));
    // Scrolling moves the stored range along with the axis, so the two agree afterwards.
    QVERIFY2(sameRange(plot.storedRangeX(), expected), qPrintable(text(plot.storedRangeX())));
    QCOMPARE(plot.notAntialiasedElements(), autoScroll ? QCP::AntialiasedElements(QCP::aePlottables)
                                                       : QCP::AntialiasedElements(QCP::aePlottables));
}

void TestRoiPlot::graphColours_data()
{
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QList<QColor>>("colours");

    const QColor green(46, 204, 113), red(231, 76, 60), teal(0, 150, 100), magenta(210, 50, 210);
    // The titled look has two colours and starts over after them, so in the next row the third
    // graph is green again.
    QTest::newRow("titled, two graphs") << "dockWidgetContents_3" << QList<QColor>{green, red};
    QTest::newRow("titled, three graphs") << "" << QList<QColor>{green, red, green};
    // The scroll-area look has four colours, so the fifth graph, index 4, returns to the first
    // one, magenta.
    QTest::newRow("scroll area, five graphs")
        << "roiGraphScrollArea" << QList<QColor>{magenta, green, red, teal, magenta};
}

void TestRoiPlot::graphColours()
{
    QFETCH(QString, parentName);
    QFETCH(QList<QColor>, colours);

    QWidget parent;
    parent.setObjectName(parentName);
    auto* plot = new RoiPlot(&parent);
    for (int i = 0; i < colours.size(); ++i)
        plot->addRoiGraph(QStringLiteral("view %1").arg(i));
    // Each call must have added exactly one graph; the loop below relies on this to address them
    // by index.
    QCOMPARE(plot->allGraphs().size(), colours.size());
    for (int i = 0; i < colours.size(); ++i) {
        QCOMPARE(plot->graph(i)->pen().color(), colours.at(i));
        QCOMPARE(plot->graph(i)->pen().widthF(), 1.0);
        QVERIFY(plot->graph(i)->adaptiveSampling());
        QCOMPARE(plot->graph(i)->name(), QStringLiteral("view %1").arg(i));
    }
    // grab renders the plot without showing it. The pixel lies close to the corner, outside the
    // axes, so it has the background colour.
    QCOMPARE(plot->grab().toImage().pixelColor(2, 2), QColor(48, 47, 47));
    QCOMPARE(plot->xAxis->basePen().color(), QColor(78, 156, 207));
    QCOMPARE(plot->xAxis->grid()->pen().style(), Qt::DotLine);
    QVERIFY(!plot->xAxis->grid()->subGridVisible());
}

void TestRoiPlot::traceTagTooltipAndForgetItems()
{
    // The plot is on the heap because the test ends by deleting the tag and the plot in a chosen
    // order.
    auto* plot = new RoiPlot;
    plot->resize(600, 400);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot));
    plot->replot();

    auto* tag = new CmosRyzTraceTag(plot);
    tag->setLabel(QStringLiteral("F3 Event; Time: 2.5"));
    tag->setSelectable(true);
    // With plot coordinates the position is read as axis values. 2.5 and 500 lie near the middle
    // of the default ranges, so the tag is in view.
    tag->position->setType(QCPItemPosition::ptPlotCoords);
    tag->position->setCoords(2.5, 500);
    plot->replot();
    const QPoint over(int(plot->xAxis->coordToPixel(2.5)), int(plot->yAxis->coordToPixel(500)));
    sendMouse(plot, QEvent::MouseMove, over, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The tooltip may need the event loop to run before it appears, so the check is repeated until
    // it passes or times out.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("F3 Event; Time: 2.5"));

    const QPoint away(over.x() + 150, over.y() + 100);
    sendMouse(plot, QEvent::MouseMove, away, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // QToolTip hides with a short delay, so either an empty text or a hidden tip counts as gone.
    QTRY_VERIFY(QToolTip::text().isEmpty() || !QToolTip::isVisible());

    // The owner of the tags forgets them on the plot and deletes them itself; the plot must not
    // delete them again when it goes.
    plot->forgetItems();
    // The tag is still alive here, so a count of 0 shows that the plot let go of it rather than
    // that it was deleted.
    QCOMPARE(plot->itemCount(), 0);
    delete tag;
    delete plot;
}

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRoiPlot)
#include "test_roiplot.moc"
