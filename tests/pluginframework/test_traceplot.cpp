/*
 * Builds trace plots, acts on them through their methods and through synthetic mouse and wheel
 * events, and reads back signals, axis ranges, plot items and pixels. The behaviour tests fill
 * small plots with stacked sine traces, while the drawing tests render the same long trace in two
 * ways and compare the pictures. Each test makes its own plot, so nothing carries over from one to
 * the next. Pixel positions hold only after a redraw has laid out the axis rects, so a plot is
 * drawn before they are read. Several redraws and requests are delivered by the event loop, which
 * the tests therefore run before counting.
 */
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <limits>
#include <numeric>

#include "plotbase/QCPPointMarker.h"
#include "pluginframework/QCPCursor.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/QCPProcessing.h"
#include "pluginframework/TraceGraph.h"
#include "tests/support/PixelColumns.h"

// The analyzers' trace plot, its cursor and the point marker, driven as a user would.
class TestTracePlot : public QObject
{
    Q_OBJECT

private slots:
    void rangeLimitAndEqualityGuard();
    // Qt Test pairs a slot with the slot of the same name plus "_data" and runs the test once per
    // row defined there. A rename has to cover both, or QFETCH finds no data.
    void valueAxisFitsTheLibrarysOwn_data();
    void valueAxisFitsTheLibrarysOwn();
    void doubleClick_data();
    void doubleClick();
    void releaseReportsTheKey();
    void wheel_data();
    void wheel();
    void cursorVisibleBeforeFirstGraph();
    void axisLabelAndTraceName_data();
    void axisLabelAndTraceName();
    void removingTraces();
    void themeKeepsGraphPens();
    void timebar();
    void highlightAndClear();
    void adaptiveSamplingOnEveryGraph();
    void drawnOnlyWhenSeen();
    void withoutCursorNoReadouts();
    void cursorReadsNearestSamples();
    void cursorVisibilityAndRemoval();
    void cursorWithoutLine();
    void marker_data();
    void marker();
    void invalidMarkerAsksForRemovalOutsideItsDrawing();
    void screenshot_data();
    void screenshot();
    void longTraceDrawsWhatEverySampleDraws_data();
    void longTraceDrawsWhatEverySampleDraws();
    void singleSampleSpikeInTenMillionShows();
    void rewrittenTraceIsDrawnAnew_data();
    void rewrittenTraceIsDrawnAnew();
    void plainLineDrawsWhatTheGeneralDrawingDraws_data();
    void plainLineDrawsWhatTheGeneralDrawingDraws();
};

namespace {
QCPGraph* addTrace(QCPProcessing& plot, QCPAxisRect* rect, const QString& name, const QVector<double>& keys,
                   const QVector<double>& values)
{
    // The plot creates and owns the graph; the returned pointer is only for use while the plot
    // keeps it. The last argument decides whether the cursor is hidden, and false leaves its
    // visibility as it was.
    QCPGraph* g = plot.addTraceGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft), false);
    g->setName(name);
    // The true promises that the keys are already ascending, so QCustomPlot does not sort them.
    // Callers have to pass sorted keys.
    g->setData(keys, values, true);
    // The rect's axis label is overwritten by each trace added to it, so with two traces in one
    // rect the later name stands.
    QCPProcessing::setAxisLabel(rect, name);
    return g;
}

// A plot of `rects` stacked axis rects, each with one graph "T<i>" of 11 samples.
void fill(QCPProcessing& plot, int rects)
{
    plot.resize(640, 160 * rects);
    QVector<double> keys;
    for (int k = 0; k <= 10; ++k)
        keys << k;
    for (int r = 0; r < rects; ++r) {
        // A QCustomPlot starts with one axis rect in its layout. It is used for the first trace,
        // and only the further rects are created and added in the rows below, so 3 rects mean 2
        // new ones.
        QCPAxisRect* rect = r == 0 ? plot.axisRect(0) : new QCPAxisRect(&plot);
        if (r > 0)
            plot.plotLayout()->addElement(r, 0, rect);
        // The double-click tests expect this object name, counted from 1, as the second signal
        // argument, while the trace names count from 0: "ROI 1" holds "T0".
        rect->setObjectName(QStringLiteral("ROI %1").arg(r + 1));
        QVector<double> values;
        for (double k : keys)
            values << std::sin(k + r) * 10;
        addTrace(plot, rect, QStringLiteral("T%1").arg(r), keys, values);
        // Fixed ranges make positions predictable. The values stay within -10 to 10, so the range
        // of -12 to 12 leaves free room above and below the curve, where a click meets no trace.
        rect->axis(QCPAxis::atBottom)->setRange(0, 10);
        rect->axis(QCPAxis::atLeft)->setRange(-12, 12);
    }
    plot.replot();
}

// Turns a key and a value into a widget position, rounded to whole pixels because mouse events
// take a QPoint. With 10 keys over somewhat less than 640 pixels, one pixel is roughly 0.017 keys,
// so a key read back from a click is off by about 0.01, inside the 0.05 the tests allow.
QPoint pixelOf(QCPAxisRect* rect, double key, double value)
{
    return QPointF(rect->axis(QCPAxis::atBottom)->coordToPixel(key), rect->axis(QCPAxis::atLeft)->coordToPixel(value))
        .toPoint();
}

// A noisy trace of `count` samples at 1 kHz with slow waves and sharp transients.
QVector<QCPGraphData> noisyTrace(int count, quint32 seed)
{
    // The numbers come from a linear congruential generator, not from a random source, so the same
    // count and seed give the same samples on every run and a failing picture can be reproduced.
    QVector<QCPGraphData> points(count);
    // The arithmetic is unsigned 32-bit on purpose: the products overflow and wrap modulo 2^32,
    // which is well defined for quint32 and would not be for a signed type.
    quint32 state = seed * 2654435761u + 1;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a number from 0 up to but not including 1, and
        // the shift makes it -0.5 to 0.5. Scaled by 0.4 below, the noise adds at most 0.2 either
        // way.
        const double noise = double(state >> 8) / double(1 << 24) - 0.5;
        const double t = i * 0.001;
        // The first 40 of every 7919 samples are lifted by 2.5. Together with the sine and the
        // noise, the values stay between about -1.2 and 3.7, which fits the value range of -2.5 to
        // 4.5 used for drawing.
        const double transient = (i % 7919) < 40 ? 2.5 : 0.0;
        points[i] = QCPGraphData(t, std::sin(t * 0.7) + 0.4 * noise + transient);
    }
    return points;
}

// One trace on a plot of 800 x 300 with nothing else drawn in its rect: with the summary
// (adaptive sampling, the analyzers' way) or every sample drawn.
struct SingleTracePlot
{
    // The plot owns the graph, so the pointer below is valid as long as this struct lives.
    QCPProcessing plot;
    QCPGraph* graph;

    explicit SingleTracePlot(bool summary)
    {
        // Has to come before the graph is added, because the cursor and its read-outs are created
        // along with graphs. Their line and labels would otherwise be part of the compared
        // pictures.
        plot.setCursorEnabled(false);
        plot.xAxis->grid()->setVisible(false);
        plot.yAxis->grid()->setVisible(false);
        graph = plot.addTraceGraph(plot.xAxis, plot.yAxis, true);
        // The pixel checks look for exactly this red. That works because the plot draws without
        // antialiasing, so a line pixel has the full pen colour and no blend with the background.
        graph->setPen(QPen(QColor(255, 0, 0), 1, Qt::SolidLine));
        // Set explicitly in both cases, since the plot turns adaptive sampling on for the graphs
        // it adds. With false the picture serves as the reference.
        graph->setAdaptiveSampling(summary);
        plot.resize(800, 300);
    }

    // Sets both ranges, draws at once and returns the widget's picture. Afterwards the axis rect
    // and the coordinate conversions match that picture, so callers can turn samples into columns
    // and rows.
    QImage render(const QCPRange& keys, const QCPRange& values)
    {
        plot.xAxis->setRange(keys);
        plot.yAxis->setRange(values);
        // The qualified call goes straight to the base class and past the plot's own replot, so
        // the drawing is finished before the grab and is not left to a queued redraw.
        plot.QCustomPlot::replot(QCustomPlot::rpImmediateRefresh);
        return plot.grab().toImage();
    }
};

void sendWheel(QWidget* widget, const QPoint& pos, Qt::KeyboardModifiers modifiers)
{
    // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user. The
    // pixel delta stays null, as for a mouse without fine scrolling.
    QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the axis ranges can be compared right
    // after the call.
    QApplication::sendEvent(widget, &event);
}
} // namespace

void TestTracePlot::rangeLimitAndEqualityGuard()
{
    QCPProcessing plot;
    fill(plot, 2);
    plot.setLowerRangeLimit(true, 0);
    // The spies are set up after the plot is filled, so the range changes and the drawing done
    // while filling are not counted.
    QSignalSpy ranges(&plot, &QCPProcessing::rangeChangedX);
    QSignalSpy replots(&plot, &QCustomPlot::afterReplot);
    // The lower bound of -2 lies below the limit of 0 and is raised to it while the upper bound
    // stays, which gives 0 to 8. The signal carries the range after clamping, not the one asked
    // for.
    plot.setRangeX(QCPRange(-2, 8));
    QCOMPARE(ranges.count(), 1);
    const QCPRange got = ranges.first().first().value<QCPRange>();
    QCOMPARE(got.lower, 0.0);
    QCOMPARE(got.upper, 8.0);
    for (QCPAxisRect* rect : plot.axisRects())
        QCOMPARE(rect->axis(QCPAxis::atBottom)->range(), QCPRange(0, 8));
    // Drawn once on the next turn of the event loop; the same range again draws nothing.
    QTRY_VERIFY(replots.count() >= 1);
    // Empties the event queue before the count is taken. A redraw still waiting here would
    // otherwise arrive later and look as if the repeated range had caused it.
    QCoreApplication::processEvents();
    const int replotCount = replots.count();
    // The comparison with the current range has to follow the clamping: -2 to 8 differs from 0 to
    // 8 as given, but is equal once clamped, so it must neither signal nor redraw.
    plot.setRangeX(QCPRange(-2, 8)); // clamps to the range in force
    plot.setRangeX(QCPRange(0, 8));
    QCoreApplication::processEvents();
    QCOMPARE(ranges.count(), 1);
    QCOMPARE(replots.count(), replotCount);
    // Without the limit a negative lower key stands.
    plot.setLowerRangeLimit(false, 0);
    // The same numbers as before now count as a change, because without the limit they are no
    // longer turned into 0 to 8. Hence the second signal.
    plot.setRangeX(QCPRange(-2, 8));
    QCOMPARE(ranges.count(), 2);
    QCOMPARE(plot.currentRangeX().lower, -2.0);
}

void TestTracePlot::valueAxisFitsTheLibrarysOwn_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QCPRange>("keyRange");
    QTest::addColumn<bool>("logarithmic");
    // Keys 0..n-1; values as given.
    QTest::newRow("whole trace") << QVector<double>{3, -1, 4, 1, -5, 9, 2, 6} << QCPRange(0, 7) << false;
    // Only keys 2, 3 and 4 lie between 1.5 and 4.0, with the values 4, 1 and -5, so the axis has
    // to run from -5 to 4. The 9 at key 5 must not stretch it.
    QTest::newRow("part of the keys, bounds inside points")
        << QVector<double>{3, -1, 4, 1, -5, 9, 2, 6} << QCPRange(1.5, 4.0) << false;
    QTest::newRow("gaps (NaN) are skipped, first point too") << QVector<double>{nan, 2, nan, -3, 7, nan} << QCPRange(0, 5)
                                                             << false;
    // A single value gives no usable range, so the axis keeps its size and is centred on the
    // value: from -0.5 to 1.5, which is 2 wide, it moves to 3 to 5.
    QTest::newRow("constant points keep the range's size") << QVector<double>{4, 4, 4, 4} << QCPRange(0, 3) << false;
    QTest::newRow("nothing but gaps leaves the axis") << QVector<double>{nan, nan, nan} << QCPRange(0, 2) << false;
    QTest::newRow("no point inside the keys leaves the axis") << QVector<double>{1, 2, 3} << QCPRange(10, 20) << false;
    // On a logarithmic axis with a positive range only positive values count. The -3 is passed
    // over and the fit runs from 0.5 to 300.
    QTest::newRow("logarithmic axis") << QVector<double>{0.5, 20, -3, 300} << QCPRange(0, 3) << true;
}

// The value axis is fitted as QCustomPlot's rescaleValueAxis(false, true) fits it, checked on a
// twin plot that uses the library's own call.
void TestTracePlot::valueAxisFitsTheLibrarysOwn()
{
    QFETCH(QVector<double>, values);
    QFETCH(QCPRange, keyRange);
    QFETCH(bool, logarithmic);
    QVector<double> keys(values.size());
    std::iota(keys.begin(), keys.end(), 0.0);
    QCPProcessing ours;
    QCPProcessing library;
    QList<QCPGraph*> graphs;
    // Both plots get the same data and the same starting ranges, so any difference afterwards
    // comes from the two fitting calls alone.
    for (QCPProcessing* plot : {&ours, &library}) {
        QCPGraph* graph = plot->addTraceGraph(plot->xAxis, plot->yAxis, true);
        graph->setData(keys, values, true);
        plot->xAxis->setRange(keyRange);
        if (logarithmic)
            plot->yAxis->setScaleType(QCPAxis::stLogarithmic);
        // The starting range matters to the result. It is what stays when no point qualifies, its
        // size is kept for constant points, and on the logarithmic axis its positive upper bound
        // selects the positive values.
        plot->yAxis->setRange(logarithmic ? QCPRange(1, 10) : QCPRange(-0.5, 1.5));
        graphs << graph;
    }
    QCPProcessing::rescaleValueAxisInKeyRange(graphs.at(0));
    // The first argument lets the axis shrink as well as grow; the second restricts the fit to the
    // points inside the visible keys.
    graphs.at(1)->rescaleValueAxis(false, true);
    QCOMPARE(ours.yAxis->range().lower, library.yAxis->range().lower);
    QCOMPARE(ours.yAxis->range().upper, library.yAxis->range().upper);
}

void TestTracePlot::doubleClick_data()
{
    QTest::addColumn<QString>("plotName");
    QTest::addColumn<bool>("onTag");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("timeSent");
    // What a double click does depends on the plot's object name as well as on the item hit: the
    // tag is removed on "qcp_master", while on "qcp_roi" the same click only reports the time.
    QTest::newRow("tag on the master plot: removed") << "qcp_master" << true << true << false;
    QTest::newRow("tag on another plot: the time instead") << "qcp_roi" << true << false << true;
    QTest::newRow("axis rect without tag: the time") << "qcp_master" << false << false << true;
}

void TestTracePlot::doubleClick()
{
    QFETCH(QString, plotName);
    QFETCH(bool, onTag);
    QFETCH(bool, removed);
    QFETCH(bool, timeSent);
    QCPProcessing plot;
    plot.setObjectName(plotName);
    fill(plot, 1);
    // The item registers itself with the plot given to its constructor, which then owns it. It
    // must not be deleted here.
    auto* tag = new QCPItemTracer(&plot);
    tag->setObjectName(QStringLiteral("tag"));
    tag->setGraph(plot.graph(0));
    tag->setGraphKey(4);
    tag->setStyle(QCPItemTracer::tsSquare);
    tag->setSize(12);
    // QCustomPlot's hit test takes the whole area of a filled square as the item, but only the
    // surroundings of the outline when there is no brush. The click below lands on the centre.
    tag->setBrush(Qt::green);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // A tracer moves to its graph key when it is drawn or updated, so its pixel position is read
    // only after this redraw.
    plot.replot();
    QSignalSpy removeSpike(&plot, &QCPProcessing::removeSpike);
    QSignalSpy time(&plot, &QCPProcessing::sendTimeOnDoubleClick);
    QCPAxisRect* rect = plot.axisRect(0);
    // The point beside the tag is at key 7.5 and value 11, above the trace's highest possible
    // value of 10 and well away from the tag at key 4.
    const QPoint at = onTag ? tag->position->pixelPosition().toPoint() : pixelOf(rect, 7.5, 11);
    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(removeSpike.count(), removed ? 1 : 0);
    // After a removal the tag pointer no longer points to a live item. hasItem only compares it
    // with the items in the plot's list, so this use is still allowed, but nothing may be read
    // through it.
    QCOMPARE(plot.hasItem(tag), !removed);
    if (removed) {
        QCOMPARE(removeSpike.first().at(0).toDouble(), 4.0);
        QCOMPARE(removeSpike.first().at(1).toString(), QStringLiteral("ROI 1"));
    }
    QCOMPARE(time.count(), timeSent ? 1 : 0);
    if (timeSent) {
        // The time sent is the key under the pointer, known only to the pixel, so it is compared
        // with a tolerance. The removal signal carries the tag's own key and is compared with 4.0
        // directly.
        QVERIFY(qAbs(time.first().at(0).toDouble() - (onTag ? 4.0 : 7.5)) < 0.05);
        QCOMPARE(time.first().at(1).toString(), QStringLiteral("ROI 1"));
    }

    // Outside every axis rect nothing is said.
    removeSpike.clear();
    time.clear();
    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QCOMPARE(removeSpike.count() + time.count(), 0);
}

void TestTracePlot::releaseReportsTheKey()
{
    QCPProcessing plot;
    fill(plot, 1);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QSignalSpy clicked(&plot, &QCPProcessing::graphClickedAtX);
    const QPoint at = pixelOf(plot.axisRect(0), 3, 0);
    // The right button comes first and must leave the count at 0, so the single signal counted
    // next belongs to the left button.
    QTest::mouseClick(&plot, Qt::RightButton, Qt::NoModifier, at);
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(qAbs(clicked.first().first().toDouble() - 3) < 0.05);
    // A plot without axis rects consumes the release.
    QCPProcessing empty;
    // Clearing the layout also removes the axis rect that every QCustomPlot starts with, so there
    // is no key axis to convert the click with.
    empty.plotLayout()->clear();
    QSignalSpy none(&empty, &QCPProcessing::graphClickedAtX);
    QTest::mouseClick(&empty, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(none.count(), 0);
}

void TestTracePlot::wheel_data()
{
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("keyZoomed");
    QTest::addColumn<bool>("valueZoomed");
    QTest::newRow("wheel alone: key axes") << false << false << true << false;
    QTest::newRow("shift and wheel: value axes") << true << false << false << true;
    QTest::newRow("locked: neither") << false << true << false << false;
    QTest::newRow("locked with shift: neither") << true << true << false << false;
}

void TestTracePlot::wheel()
{
    QFETCH(bool, shift);
    QFETCH(bool, locked);
    QFETCH(bool, keyZoomed);
    QFETCH(bool, valueZoomed);
    QCPProcessing plot;
    fill(plot, 2);
    plot.setInteractionLocked(locked);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // The pointer is put on the second rect, so a plot that only handled its first one would fail
    // here.
    QCPAxisRect* rect = plot.axisRect(1);
    const QCPRange key = rect->axis(QCPAxis::atBottom)->range();
    const QCPRange value = rect->axis(QCPAxis::atLeft)->range();
    sendWheel(&plot, rect->rect().center(), shift ? Qt::ShiftModifier : Qt::NoModifier);
    // Each row checks both axes: the one that should zoom has changed and the other has not. A
    // wheel that zoomed both at once would fail the rows without a lock.
    QCOMPARE(rect->axis(QCPAxis::atBottom)->range() != key, keyZoomed);
    QCOMPARE(rect->axis(QCPAxis::atLeft)->range() != value, valueZoomed);
}

void TestTracePlot::cursorVisibleBeforeFirstGraph()
{
    QCPProcessing plot;
    plot.setCursorVisible(true); // no cursor yet: the flag stays off
    QVERIFY(!plot.isCursorVisible());
    fill(plot, 1);
    // The cursor exists only from the first graph on, and it starts hidden, line included.
    QVERIFY(plot.cursor());
    QVERIFY(!plot.cursor()->isVisible());
    QVERIFY(!plot.cursor()->line()->visible());
    plot.setCursorVisible(true);
    QVERIFY(plot.cursor()->line()->visible());
    QVERIFY(plot.cursor()->tracerAt(0)->visible());
    // hideCursor turns it off for the graphs that follow.
    plot.addTraceGraph(plot.xAxis, plot.yAxis, true);
    // Adding a graph with the hiding argument set clears the plot's flag as well as the cursor's
    // visibility, so the two stay in agreement.
    QVERIFY(!plot.isCursorVisible());
    QVERIFY(!plot.cursor()->isVisible());
}

void TestTracePlot::axisLabelAndTraceName_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("one underscore") << "a_b" << "a\nb" << "ab";
    // Only the first underscore becomes a line break in the label, and the trace name is the label
    // without that break: "ROI_1_dF" is shown as "ROI" above "1_dF" and read back as "ROI1_dF".
    // The header as given cannot be recovered from the label.
    QTest::newRow("only the first") << "ROI_1_dF" << "ROI\n1_dF" << "ROI1_dF";
    QTest::newRow("none") << "Trace" << "Trace" << "Trace";
}

void TestTracePlot::axisLabelAndTraceName()
{
    QFETCH(QString, header);
    QFETCH(QString, label);
    QFETCH(QString, name);
    QCPProcessing plot;
    QCPProcessing::setAxisLabel(plot.axisRect(0), header);
    QCOMPARE(plot.axisRect(0)->axis(QCPAxis::atLeft)->label(), label);
    QCOMPARE(QCPProcessing::traceName(plot.axisRect(0)), name);
    QCOMPARE(QCPProcessing::axisRectHeader(plot.axisRect(0)), name);
    QCOMPARE(QCPProcessing::traceName(nullptr), QString());
}

void TestTracePlot::removingTraces()
{
    QCPProcessing plot;
    fill(plot, 2);
    plot.setCursorPosition(3);
    // A QPointer turns null when its object is destroyed, which lets the end of the test tell a
    // cursor that was deleted from one that was only detached from the plot.
    QPointer<QCPCursor> cursor = plot.cursor();
    QCOMPARE(cursor->tracerCount(), 2);
    // Each read-out is drawn within its own graph's rect.
    QCOMPARE(cursor->tracerAt(1)->clipAxisRect(), plot.axisRect(1));
    QCOMPARE(cursor->labelAt(1)->clipAxisRect(), plot.axisRect(1));
    // Removing the first graph rebuilds the line on the rect that is left.
    plot.removeTrace(QStringLiteral("T0"));
    // The trace takes its axis rect with it. The line must not keep an axis of the removed rect,
    // so the check after this one looks at the axis it is tied to now.
    QCOMPARE(plot.axisRectCount(), 1);
    QCOMPARE(plot.graphCount(), 1);
    QCOMPARE(cursor->tracerCount(), 1);
    QVERIFY(cursor->line());
    QCOMPARE(cursor->line()->point1->keyAxis(), plot.axisRect(0)->axis(QCPAxis::atBottom));
    plot.removeTrace(QStringLiteral("no such trace"));
    QCOMPARE(plot.graphCount(), 1);
    // The last trace takes the cursor with it.
    plot.removeTrace(QStringLiteral("T1"));
    QVERIFY(plot.isEmpty());
    QVERIFY(!plot.cursor());
    // Delivers pending deleteLater requests, which would otherwise wait until control returns to
    // the event loop. Only then can the pointer be expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(cursor.isNull());
}

void TestTracePlot::themeKeepsGraphPens()
{
    QCPProcessing plot;
    fill(plot, 1);
    const QColor dark(QStringLiteral("#3498db"));
    QCOMPARE(plot.graph(0)->pen().color(), dark);
    QCOMPARE(plot.backgroundBrush().color(), QColor(48, 47, 47));
    plot.applyTheme(1);
    QCOMPARE(plot.graph(0)->pen().color(), dark);
    QCOMPARE(plot.backgroundBrush().color(), QColor(Qt::white));
    QCOMPARE(plot.axisRect(0)->axis(QCPAxis::atLeft)->tickLabelColor(), QColor(Qt::black));
    // A theme change recolours the background and the axes but leaves the pens of existing graphs,
    // which may carry a highlight. Only graphs added later take the pen of the new palette.
    QCPGraph* next = plot.addTraceGraph(plot.xAxis, plot.yAxis, false);
    QCOMPARE(next->pen().color(), QColor(78, 156, 207));
    QCOMPARE(next->pen().width(), 1);
    plot.applyTheme(7); // no such palette: nothing changes
    QCOMPARE(plot.currentPalette(), 1);
}

void TestTracePlot::timebar()
{
    QCPProcessing plot;
    plot.setTimebarIndex(0); // no graph
    QVERIFY(!plot.timebar());
    QCOMPARE(plot.timebarPosition(), 0.0);
    fill(plot, 1);
    // The index counts the samples of a graph, so 11 samples allow 0 to 10. An index past the end
    // creates no bar at all.
    plot.setTimebarIndex(11); // past the 11 samples
    QVERIFY(!plot.timebar());
    plot.setTimebarIndex(4);
    QVERIFY(plot.timebar());
    // The position is the key of the sample, not its index; they agree here only because the keys
    // are 0, 1, 2 and so on.
    QCOMPARE(plot.timebarPosition(), 4.0);
    // QCustomPlot draws the "axes" layer after the "main" layer that holds the graphs by default,
    // so the bar lies on top of the traces.
    QCOMPARE(plot.timebar()->layer()->name(), QStringLiteral("axes"));
    QCOMPARE(plot.timebar()->pen().color(), QColor(Qt::red));
    // The two ends are treated differently. A negative index moves the bar to the first sample,
    // from 4 to 0, while an index past the end leaves it where it is and does not move it to the
    // last key, 10.
    plot.setTimebarIndex(-3);
    QCOMPARE(plot.timebarPosition(), 0.0);
    plot.setTimebarIndex(50);
    QCOMPARE(plot.timebarPosition(), 0.0);
    // A position is given as a key and need not match a sample, unlike an index: 7.25 lies between
    // two samples and is kept unrounded.
    plot.setTimebarPosition(7.25);
    QCOMPARE(plot.timebarPosition(), 7.25);
}

void TestTracePlot::highlightAndClear()
{
    QCPProcessing plot;
    fill(plot, 3);
    // Index 9 does not exist among three graphs and is passed over. The graphs not listed are
    // checked for the normal colour.
    plot.highlightGraphs({1, 9});
    QCOMPARE(plot.graph(0)->pen().color(), QColor(QStringLiteral("#3498db")));
    QCOMPARE(plot.graph(1)->pen().color(), QColor(QStringLiteral("#e67e22")));
    QCOMPARE(plot.graph(2)->pen().color(), QColor(QStringLiteral("#3498db")));
    auto* tag = new QCPItemTracer(&plot);
    tag->setObjectName(QStringLiteral("tag"));
    auto* other = new QCPItemTracer(&plot);
    plot.setTimebarPosition(2);
    // Tags are recognised by the object name "tag". The second tracer is of the same type but has
    // no name, and has to survive.
    plot.removeTags();
    QVERIFY(!plot.hasItem(tag));
    QVERIFY(plot.hasItem(other));
    plot.clearAll();
    QCOMPARE(plot.graphCount(), 0);
    // Unlike the removal of tags, this takes every item, the unnamed tracer included, so the local
    // item pointers must not be used from here on.
    QCOMPARE(plot.itemCount(), 0);
    QVERIFY(plot.isEmpty());
    QVERIFY(!plot.cursor());
    QVERIFY(!plot.timebar());
    // Operations on the empty plot do nothing.
    plot.setCursorVisible(true);
    plot.setCursorPosition(1);
    plot.refreshCursor();
    plot.highlightGraphs({0});
    plot.setTimebarIndex(0);
    QVERIFY(!plot.timebar());
}

void TestTracePlot::adaptiveSamplingOnEveryGraph()
{
    // A live plot draws a few points per pixel column, whatever the data hold.
    QCPProcessing plot;
    fill(plot, 2);
    for (int i = 0; i < plot.graphCount(); ++i) {
        QVERIFY(plot.graph(i)->adaptiveSampling());
        QCOMPARE(plot.graph(i)->pen().width(), 1);
    }
    QVERIFY(plot.notAntialiasedElements() == QCP::aeAll);
    QVERIFY(plot.noAntialiasingOnDrag());
    // The comparison is exact, so it also fails when another interaction, such as selecting
    // plottables by click, is switched on.
    QVERIFY(plot.interactions() == (QCP::iRangeDrag | QCP::iRangeZoom));
}

// A plot drawn only when seen: nothing is drawn while it is hidden, one redraw when it is
// shown; while shown, the redraws asked for in one go are drawn once, and a paint that comes
// before that redraw draws it first (never an old picture).
void TestTracePlot::drawnOnlyWhenSeen()
{
    QWidget window;
    QTabWidget tabs(&window);
    auto* plot = new QCPProcessing;
    // Adding the widget to the tabs gives it a parent, although it lives on the stack. Being
    // declared after the tabs it is destroyed first and leaves its parent; in the opposite order
    // the tab widget would delete it and it would be destroyed twice.
    QWidget other;
    tabs.addTab(&other, QStringLiteral("other"));
    tabs.addTab(plot, QStringLiteral("plot"));
    plot->setDrawnOnlyWhenSeen(true);
    // Counts finished drawings, not requests, which is the difference this whole test rests on.
    QSignalSpy drawn(plot, &QCustomPlot::afterReplot);
    tabs.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
    QCoreApplication::processEvents();
    drawn.clear();

    // In the tab not shown: asked for many times, drawn never.
    fill(*plot, 3);
    plot->applyTheme(1);
    plot->setTimebarPosition(2.0);
    plot->replot(QCustomPlot::rpQueuedReplot);
    // Gives a redraw queued by mistake time to run. Without the wait the count of 0 would hold
    // even if one were already under way.
    QTest::qWait(50);
    QCOMPARE(drawn.count(), 0);
    QVERIFY(plot->isRedrawWaiting());

    // Shown: drawn once, with everything asked for before.
    tabs.setCurrentWidget(plot);
    QTRY_COMPARE_WITH_TIMEOUT(drawn.count(), 1, 20000);
    // The comparison above is met as soon as the first drawing is done; this pause and the second
    // check catch a further one that comes late.
    QTest::qWait(50);
    QCOMPARE(drawn.count(), 1);
    QVERIFY(!plot->isRedrawWaiting());
    QCOMPARE(plot->axisRect(2)->rect().height() > 0, true);

    // Shown: three requests, one redraw on the next turn of the event loop.
    plot->setTimebarPosition(3.0);
    plot->setRangeX(QCPRange(1, 9));
    plot->replot();
    // Still 1 straight after three requests: while the plot is shown, none of them draws within
    // the call.
    QCOMPARE(drawn.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(drawn.count(), 2, 20000);
    QTest::qWait(50);
    QCOMPARE(drawn.count(), 2);

    // A paint before the queued redraw draws it first: the picture shows the new range.
    plot->setRangeX(QCPRange(2, 8));
    QVERIFY(plot->isRedrawWaiting());
    // repaint paints before it returns, without waiting for the event loop, so it overtakes the
    // redraw that is queued. The count has to go from 2 to 3 inside this call.
    plot->repaint();
    QCOMPARE(drawn.count(), 3);
    QVERIFY(qAbs(plot->axisRect(0)->axis(QCPAxis::atBottom)->pixelToCoord(plot->axisRect(0)->left()) - 2.0) < 1e-9);
    QVERIFY(!plot->isRedrawWaiting());
    QTest::qWait(50);
    // The queued redraw has nothing left to do, since the paint has already done it; a count of 4
    // here would mean that the same picture was drawn twice.
    QCOMPARE(drawn.count(), 3);

    // Hidden again, then off: the waiting redraw is done at once.
    tabs.setCurrentWidget(&other);
    plot->replot();
    QCOMPARE(drawn.count(), 3);
    // Switching the mode off draws what is waiting, which makes 4. From then on a replot draws
    // within the call, even in the hidden tab, which makes 5.
    plot->setDrawnOnlyWhenSeen(false);
    QCOMPARE(drawn.count(), 4);
    plot->replot();
    QCOMPARE(drawn.count(), 5);
}

void TestTracePlot::withoutCursorNoReadouts()
{
    QCPProcessing plot;
    // Comes before the graphs are added, because they would bring a tracer and a label each, plus
    // the cursor's line. With the cursor off the item count stays at 0.
    plot.setCursorEnabled(false);
    fill(plot, 2);
    QCOMPARE(plot.graphCount(), 2);
    QCOMPARE(plot.itemCount(), 0);
    QVERIFY(!plot.cursor());
    // Asking for the cursor does nothing.
    plot.setCursorVisible(true);
    plot.setCursorPosition(4);
    QCOMPARE(plot.itemCount(), 0);
}

void TestTracePlot::cursorReadsNearestSamples()
{
    QCPProcessing plot;
    plot.resize(640, 320);
    QCPAxisRect* rect = plot.axisRect(0);
    addTrace(plot, rect, QStringLiteral("A"), {0, 1, 2, 3}, {0, 10, 20, 30});
    addTrace(plot, rect, QStringLiteral("B"), {0, 0.5, 1.5, 2.5}, {5, 6, 7, 8});
    plot.setCursorVisible(true);
    QCPCursor* cursor = plot.cursor();
    QCOMPARE(cursor->tracerCount(), 2);
    // Each read-out goes to the nearest sample of its own graph: for 1.4, trace A has keys 1 and 2
    // and takes 1, while trace B has 0.5 and 1.5 and takes 1.5. The cursor's key and its line
    // follow the first graph, so they stand at 1 and not at 1.4.
    plot.setCursorPosition(1.4);
    QCOMPARE(cursor->tracerAt(0)->position->coords(), QPointF(1, 10));
    QCOMPARE(cursor->tracerAt(1)->position->coords(), QPointF(1.5, 7));
    QCOMPARE(cursor->key(), 1.0);
    QCOMPARE(cursor->line()->point1->coords(), QPointF(1, 0));
    QCOMPARE(cursor->line()->point2->coords(), QPointF(1, 1));
    QCOMPARE(cursor->labelAt(0)->text(), QStringLiteral("( 1 ; 10 )"));
    QCOMPARE(cursor->labelAt(1)->text(), QStringLiteral("( 1.5 ; 7 )"));
    QCOMPARE(cursor->labelAt(0)->font().pointSize(), 11);
    QCOMPARE(cursor->tracerAt(0)->style(), QCPItemTracer::tsCircle);
    QCOMPARE(cursor->tracerAt(0)->brush().color(), QColor(192, 57, 43));
    QCOMPARE(cursor->tracerAt(0)->clipAxisRect(), rect);
    // After the data change a refresh reads the new values at the same keys.
    plot.graph(0)->data()->clear();
    plot.graph(0)->setData({0, 1, 2}, {0, -1, -2}, true);
    // Changing the data does not by itself update the labels. The refresh looks up the kept key 1
    // again and finds -1 where 10 was.
    plot.refreshCursor();
    QCOMPARE(cursor->labelAt(0)->text(), QStringLiteral("( 1 ; -1 )"));
    // Beyond the data: the last sample.
    plot.setCursorPosition(100);
    QCOMPARE(cursor->tracerAt(1)->position->coords(), QPointF(2.5, 8));
}

void TestTracePlot::cursorVisibilityAndRemoval()
{
    QCPProcessing plot;
    QCPAxisRect* rect = plot.axisRect(0);
    addTrace(plot, rect, QStringLiteral("A"), {0, 1}, {1, 2});
    QCPCursor* cursor = plot.cursor();
    cursor->setVisible(true);
    cursor->setVisible(false);
    QVERIFY(!cursor->line()->visible());
    QVERIFY(!cursor->tracerAt(0)->visible());
    QVERIFY(!cursor->labelAt(0)->visible());
    // A graph added while the cursor is hidden must bring hidden read-outs, or single labels would
    // appear without the line.
    addTrace(plot, rect, QStringLiteral("B"), {0, 1}, {3, 4});
    QVERIFY(!cursor->tracerAt(1)->visible());
    QVERIFY(!cursor->labelAt(1)->visible());
    const int items = plot.itemCount();
    // Valid indices run from 0 to the tracer count minus 1. Those on either side are ignored and
    // leave the items untouched.
    cursor->removeGraphAt(cursor->tracerCount()); // one past the end
    cursor->removeGraphAt(-1);
    QCOMPARE(cursor->tracerCount(), 2);
    QCOMPARE(plot.itemCount(), items);
    cursor->removeGraphAt(0);
    QCOMPARE(cursor->tracerCount(), 1);
    // Each graph has two items in the cursor, a tracer and a label, and both go; the line stays
    // for the remaining graph.
    QCOMPARE(plot.itemCount(), items - 2);
}

void TestTracePlot::cursorWithoutLine()
{
    QCPProcessing plot;
    plot.plotLayout()->clear();
    // With no axis rect there is nothing to fix a line to, so the cursor exists without one and
    // every call below has to cope with a null line. It is declared after the plot and so is
    // destroyed before it.
    QCPVerticalCursor cursor(&plot);
    QVERIFY(!cursor.line());
    QCOMPARE(cursor.key(), 0.0);
    cursor.setVisible(true);
    cursor.setPosition(3);
    cursor.refresh();
    cursor.resetLine();
    cursor.removeGraphAt(0);
    QVERIFY(!cursor.line());
    QCOMPARE(cursor.key(), 0.0);
    QCOMPARE(plot.itemCount(), 0);
}

void TestTracePlot::marker_data()
{
    QTest::addColumn<QVector<double>>("keys");
    QTest::addColumn<double>("key");
    QTest::addColumn<bool>("interpolating");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QPointF>("position");
    const QVector<double> four{1, 2, 3, 4}; // values are key * 10
    // An invalid marker keeps the key asked for and gets the value 0, so its position is no sample
    // of the trace.
    QTest::newRow("before the first key: invalid") << four << 0.5 << false << false << QPointF(0.5, 0);
    QTest::newRow("at the first key: first sample") << four << 1.0 << false << true << QPointF(1, 10);
    QTest::newRow("past the last key: last sample") << four << 9.0 << false << true << QPointF(4, 40);
    QTest::newRow("below the middle: the earlier sample") << four << 2.4 << false << true << QPointF(2, 20);
    // The middle between keys 2 and 3 is 2.5. A key exactly on it goes to the later sample, while
    // 2.4 goes to the earlier one.
    QTest::newRow("from the middle: the later sample") << four << 2.5 << false << true << QPointF(3, 30);
    // A quarter of the way from 20 to 30 gives 22.5; here the key is kept as given instead of
    // moving to a sample.
    QTest::newRow("interpolated") << four << 2.25 << true << true << QPointF(2.25, 22.5);
    // With a single sample there is nothing to lie before or between, so the marker takes it for
    // any key and is valid even for a key in front of it.
    QTest::newRow("one sample, key before it") << QVector<double>{5} << -3.0 << false << true << QPointF(5, 50);
    QTest::newRow("one sample, key after it") << QVector<double>{5} << 8.0 << true << true << QPointF(5, 50);
}

void TestTracePlot::marker()
{
    QFETCH(QVector<double>, keys);
    QFETCH(double, key);
    QFETCH(bool, interpolating);
    QFETCH(bool, valid);
    QFETCH(QPointF, position);
    QCPProcessing plot;
    plot.resize(400, 300);
    QVector<double> values;
    for (double k : keys)
        values << k * 10;
    QCPGraph* graph = addTrace(plot, plot.axisRect(0), QStringLiteral("A"), keys, values);
    auto* marker = new QCPPointMarker(&plot);
    marker->setGraph(graph);
    marker->setGraphKey(key);
    marker->setInterpolating(interpolating);
    marker->setStyle(QCPItemTracer::tsCircle);
    QSignalSpy removal(marker, &QCPPointMarker::deleteMarker);
    // The marker finds its sample and decides whether it is valid while the plot is drawn, so the
    // checks follow the redraw.
    plot.replot();
    QCOMPARE(marker->isValid(), valid);
    QCOMPARE(marker->position->coords(), position);
    // The request for removal arrives through the event loop and not during the redraw, so the
    // count is taken after the events have run. No slot is connected here, which is why the marker
    // can still be used below.
    QCoreApplication::processEvents();
    QCOMPARE(removal.count(), valid ? 0 : 1);
    // A note is placed alike, but is kept (undrawn) rather than removed.
    marker->setIsNote(true);
    plot.replot();
    QCoreApplication::processEvents();
    QCOMPARE(marker->position->coords(), position);
    // The count is unchanged from before: the invalid marker has made no second request now that
    // it is a note.
    QCOMPARE(removal.count(), valid ? 0 : 1);
}

void TestTracePlot::invalidMarkerAsksForRemovalOutsideItsDrawing()
{
    QCPProcessing plot;
    plot.resize(400, 300);
    QCPGraph* graph = addTrace(plot, plot.axisRect(0), QStringLiteral("A"), {1, 2}, {1, 2});
    QPointer<QCPPointMarker> marker = new QCPPointMarker(&plot);
    marker->setGraph(graph);
    marker->setGraphKey(0);
    // The receiver removes the marker at once, which deletes it: never inside its drawing.
    bool insideReplot = false;
    // Records whether the request arrived between the start and the end of a redraw. Removing the
    // item there would delete it while the plot is still drawing it.
    bool removedInsideReplot = false;
    connect(&plot, &QCustomPlot::beforeReplot, [&] { insideReplot = true; });
    connect(&plot, &QCustomPlot::afterReplot, [&] { insideReplot = false; });
    connect(marker, &QCPPointMarker::deleteMarker, &plot, [&](QCPPointMarker* m) {
        removedInsideReplot = insideReplot;
        plot.removeItem(m);
    });
    plot.replot();
    plot.replot(); // a second drawing before the request is handled asks once
    // Two redraws are over and the marker still exists, which shows that the request is waiting
    // and was not delivered by either of them.
    QVERIFY(marker);
    // Runs the event loop until the request is delivered and the receiver has removed the marker,
    // at which point the QPointer turns null.
    QTRY_VERIFY(marker.isNull());
    QVERIFY(!removedInsideReplot);
}

void TestTracePlot::screenshot_data()
{
    QTest::addColumn<int>("palette");
    QTest::newRow("dark") << 0;
    QTest::newRow("lite") << 1;
}

void TestTracePlot::screenshot()
{
    QFETCH(int, palette);
    const QString out = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    // Without the variable the test is skipped, not failed. The directory has to exist already,
    // since saving a picture does not create it and the test fails when the save does.
    if (out.isEmpty())
        QSKIP("set ORVEX_SCREENSHOT_DIR to keep pictures of the plot");
    QCPProcessing plot;
    plot.setObjectName(QStringLiteral("qcp_master"));
    fill(plot, 3);
    plot.applyTheme(palette);
    plot.setCursorVisible(true);
    plot.setCursorPosition(3.2);
    plot.setTimebarPosition(6.5);
    auto* tag = new QCPItemTracer(&plot);
    tag->setObjectName(QStringLiteral("tag"));
    tag->setGraph(plot.graph(1));
    tag->setGraphKey(8);
    tag->setStyle(QCPItemTracer::tsSquare);
    tag->setSize(9);
    tag->setPen(QPen(Qt::green));
    tag->setBrush(Qt::green);
    tag->setClipAxisRect(plot.axisRect(1));
    auto* note = new QCPPointMarker(&plot);
    note->setGraph(plot.graph(2));
    note->setGraphKey(5);
    note->setStyle(QCPItemTracer::tsCircle);
    note->setSize(10);
    note->setPen(QPen(QColor(241, 196, 15), 2));
    note->setIsNote(true);
    note->setClipAxisRect(plot.axisRect(2));
    note->setLabel(QStringLiteral("- <b>Stimulus</b> -<br>light on"));
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.replot();
    // The palette goes into the file name, so the second row does not overwrite the picture of the
    // first.
    QVERIFY(plot.grab().save(out + QStringLiteral("/traceplot_%1.png").arg(palette ? "lite" : "dark")));
}

void TestTracePlot::longTraceDrawsWhatEverySampleDraws_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");

    // 200 s at 1 kHz: from hundreds of samples per pixel column down to fewer samples than
    // columns, at offsets that are no whole number of columns.
    QTest::newRow("whole trace") << 0.0 << 200.0;
    // The trace covers 0 to 199.999, so there are empty columns on both sides and the first and
    // last samples lie inside the picture.
    QTest::newRow("range past the data") << -33.3 << 250.0;
    QTest::newRow("a tenth") << 40.137 << 60.137;
    // Just above the density where the graph starts drawing from its summary.
    QTest::newRow("about 150 samples per column") << 30.25 << 141.5;
    // About 31 and 33 samples per column of the 750 or so: either side of the switch from
    // the columns read off the samples to the columns looked up in the summary.
    QTest::newRow("just below the summary") << 120.0031 << 143.2533;
    QTest::newRow("just above the summary") << 120.0031 << 144.7531;
    QTest::newRow("few samples per column") << 70.0011 << 74.0013;
    // 0.3 s at 1 kHz is 300 samples on about 750 columns, so many columns hold no sample and show
    // only the line that joins their neighbours.
    QTest::newRow("fewer samples than columns") << 95.0 << 95.3;
}

void TestTracePlot::longTraceDrawsWhatEverySampleDraws()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    SingleTracePlot summarised(true);
    SingleTracePlot everySample(false);
    // Confirms that the plot's factory method really makes this type. Otherwise both plots might
    // draw in the same way and the comparison would prove nothing.
    QVERIFY(dynamic_cast<TraceGraph*>(summarised.graph));
    const QVector<QCPGraphData> points = noisyTrace(200000, 7);
    summarised.graph->data()->set(points, true);
    everySample.graph->data()->set(points, true);
    const QCPRange values(-2.5, 4.5);
    // Drawn once before, so that the summary is in place and reused.
    summarised.render(QCPRange(0, 200), values);

    const QImage a = summarised.render(QCPRange(lower, upper), values);
    const QImage b = everySample.render(QCPRange(lower, upper), values);
    const QRect rect = summarised.plot.axisRect()->rect();
    // The pictures are compared position by position, so both plots need the same layout. A tick
    // label of another width would already shift the columns.
    QCOMPARE(rect, everySample.plot.axisRect()->rect());
    int columns = 0;
    int largest = 0;
    const QString difference = compareColumns(a, b, rect, &columns, &largest);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // An empty difference is not enough by itself; the count handed back has to be above zero as
    // well.
    QVERIFY(columns > 0);
}

void TestTracePlot::singleSampleSpikeInTenMillionShows()
{
    // 10^7 samples of low noise and one sample far above it: the whole trace on 800 pixel
    // columns puts 12500 samples in each, and the spike's column still reaches its height.
    constexpr int count = 10000000;
    constexpr int spikeAt = 6543211;
    SingleTracePlot plot(true);
    {
        // Two doubles per sample make this about 160 MB. The inner block ends the local vector's
        // hold on the points before the plot is drawn.
        QVector<QCPGraphData> points(count);
        // The low noise runs from 0 to 0.12, since i % 13 is at most 12, and the keys are 0.0001
        // apart, so the whole trace spans 1000.
        for (int i = 0; i < count; ++i)
            points[i] = QCPGraphData(i * 1e-4, (i % 13) * 0.01);
        points[spikeAt].value = 8.0;
        plot.graph->data()->set(points, true);
    }
    const QImage image = plot.render(QCPRange(0, count * 1e-4), QCPRange(-1, 10));
    const QRect rect = plot.plot.axisRect()->rect();
    const int spikeColumn = qRound(plot.plot.xAxis->coordToPixel(spikeAt * 1e-4));
    const int spikeRow = qRound(plot.plot.yAxis->coordToPixel(8.0));
    // A level just above the noise and far below the spike. Rows count from the top, so a column
    // that stays below this level has a first row no smaller than this one.
    const int baseRow = qRound(plot.plot.yAxis->coordToPixel(0.2));
    const QRgb red = qRgb(255, 0, 0);
    // The edge rows are left out so that the frame of the axis rect does not take part. The first
    // of the pair is the topmost red row, and it is negative when the column holds no red.
    const auto spike = columnExtent(image, spikeColumn, red, rect.top() + 1, rect.bottom() - 1);
    QVERIFY2(std::abs(spike.first - spikeRow) <= 1, qPrintable(QStringLiteral("spike column reaches row %1, the spike is at %2")
                                                                  .arg(spike.first).arg(spikeRow)));
    // Its neighbours do not (the line leaves the spike's column only through its neighbours'
    // first rows), and every column holds the noise.
    for (int x = rect.left() + 1; x < rect.right(); ++x) {
        const auto e = columnExtent(image, x, red, rect.top() + 1, rect.bottom() - 1);
        QVERIFY2(e.first >= 0, qPrintable(QStringLiteral("column %1 empty").arg(x)));
        if (std::abs(x - spikeColumn) > 1)
            QVERIFY2(e.first >= baseRow - 1, qPrintable(QStringLiteral("column %1 reaches row %2").arg(x).arg(e.first)));
    }
}

void TestTracePlot::rewrittenTraceIsDrawnAnew_data()
{
    // How the analyzers replace a trace's points by processed ones, keeping its length and
    // its first and last samples.
    QTest::addColumn<QString>("how");
    QTest::newRow("series copied over") << QStringLiteral("assign");
    QTest::newRow("series set from keys and values") << QStringLiteral("keys and values");
    QTest::newRow("graph set from keys and values") << QStringLiteral("graph");
    QTest::newRow("rewritten in place, announced") << QStringLiteral("in place");
}

void TestTracePlot::rewrittenTraceIsDrawnAnew()
{
    QFETCH(QString, how);
    const QVector<QCPGraphData> before = noisyTrace(100000, 3);
    // The processed trace: a block of samples blanked to 3.5 in the middle.
    QVector<QCPGraphData> after = before;
    // The 100000 samples fall on about 750 columns, some 133 in each, so the 100 changed ones
    // touch only a column or two. At 3.5 they stand far above their surroundings, and a picture
    // drawn from the old points would show a clear difference.
    for (int i = 40000; i < 40100; ++i)
        after[i].value = 3.5;
    QVector<double> keys;
    QVector<double> values;
    for (const QCPGraphData& p : after) {
        keys << p.key;
        values << p.value;
    }

    SingleTracePlot summarised(true);
    DataSeries series;
    series.data->set(before, true);
    // The graph takes the shared container and makes no copy, so series and graph refer to the
    // same points and a change made through the series is the graph's change too.
    summarised.graph->setData(series.data);
    const QCPRange range(0, 100);
    const QCPRange valueRange(-2.5, 4.5);
    // Has to be drawn with the old points first. Only then is there anything left over from them
    // that the second drawing could use by mistake.
    summarised.render(range, valueRange);

    if (how == QLatin1String("assign")) {
        DataSeries processed;
        processed.data->set(after, true);
        series = processed;
    } else if (how == QLatin1String("keys and values")) {
        series.setData(keys, values);
    } else if (how == QLatin1String("graph")) {
        summarised.graph->setData(keys, values, true);
    } else {
        // Writes through plain iterators straight into the shared container, which tells nobody.
        // The call after it is therefore required: neither the number of samples nor the first and
        // last ones reveal the change.
        std::copy(after.cbegin(), after.cend(), series.data->begin());
        // The cast is unchecked and relies on the plot having made a TraceGraph for this trace.
        static_cast<TraceGraph*>(summarised.graph)->dataChanged();
    }

    // The reference plot is made afresh and only ever sees the new points, so it cannot hold
    // anything from the old ones.
    SingleTracePlot everySample(false);
    everySample.graph->data()->set(after, true);
    const QImage a = summarised.render(range, valueRange);
    const QImage b = everySample.render(range, valueRange);
    int columns = 0;
    int largest = 0;
    const QString difference = compareColumns(a, b, summarised.plot.axisRect()->rect(), &columns, &largest);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestTracePlot::plainLineDrawsWhatTheGeneralDrawingDraws_data()
{
    QTest::addColumn<double>("samplesPerColumn");
    QTest::addColumn<double>("lower");
    QTest::addColumn<QString>("trace");

    // From the columns looked up in the summary, through those read off the samples, to every
    // sample drawn; at offsets that are no whole number of columns.
    const QString plain = QStringLiteral("plain");
    // Zero samples per column is a marker and not a density: the test then shows the keys from 0
    // to 195.
    QTest::newRow("whole trace") << 0.0 << 0.0 << plain;
    QTest::newRow("summary, 100 a column") << 100.0 << 3.7771 << plain;
    QTest::newRow("summary, 33 a column") << 33.0 << 20.0013 << plain;
    QTest::newRow("samples, 31 a column") << 31.0 << 20.0013 << plain;
    QTest::newRow("samples, 9 a column") << 8.6 << 51.3 << plain;
    QTest::newRow("samples, 2.6 a column") << 2.6 << 77.77 << plain;
    QTest::newRow("two a column") << 2.0 << 90.0 << plain;
    // Where QCustomPlot starts thinning the samples itself while the graph draws them all.
    QTest::newRow("a hair above two a column") << 2.0005 << 90.0 << plain;
    QTest::newRow("every sample") << 0.9 << 101.1 << plain;
    // The window is less than a millionth of a second wide and starts at 110.0004, between the
    // samples at 110.000 and 110.001. No sample is visible, yet the line between those two has to
    // cross the picture.
    QTest::newRow("inside a gap between samples") << 1e-6 << 110.0004 << plain;
    const QString gaps = QStringLiteral("gaps");
    QTest::newRow("gaps, whole trace") << 0.0 << 0.0 << gaps;
    QTest::newRow("gaps, 31 a column") << 31.0 << 60.0 << gaps;
    QTest::newRow("gaps, 9 a column") << 8.6 << 60.0 << gaps;
    QTest::newRow("gaps, 2.6 a column") << 2.6 << 59.0 << gaps;
    QTest::newRow("gaps, every sample") << 0.9 << 60.5 << gaps;
    const QString reversed = QStringLiteral("reversed");
    QTest::newRow("reversed, whole trace") << 0.0 << 0.0 << reversed;
    QTest::newRow("reversed, 9 a column") << 8.6 << 51.3 << reversed;
    // One sample so far out that its position does not round to a whole pixel.
    const QString far = QStringLiteral("far");
    QTest::newRow("far, whole trace") << 0.0 << 0.0 << far;
    QTest::newRow("far, 9 a column") << 8.6 << 61.0 << far;
    QTest::newRow("far, every sample") << 0.9 << 61.9 << far;
}

void TestTracePlot::plainLineDrawsWhatTheGeneralDrawingDraws()
{
    QFETCH(double, samplesPerColumn);
    QFETCH(double, lower);
    QFETCH(QString, trace);
    SingleTracePlot plot(true);
    constexpr int count = 200000;
    // Drawn from a fixed seed and then changed in place according to the row; "plain" and
    // "reversed" keep the samples as they are.
    QVector<QCPGraphData> points = noisyTrace(count, 11);
    if (trace == QLatin1String("gaps")) {
        // Gaps of one sample, of a few and of whole columns.
        for (int i = 0; i < count; i += 997)
            points[i].value = std::numeric_limits<double>::quiet_NaN();
        for (int i = 59000; i < 59900; i += 5)
            points[i].value = std::numeric_limits<double>::quiet_NaN();
        // Fills runs of 7 samples and sets their keys to 0 along the way, so the loop that follows
        // has to put the keys back. Left at 0 they would break the ascending order that the
        // container is promised further down.
        for (int i = 60100; i < 60700; i += 50)
            std::fill_n(points.begin() + i, 7, QCPGraphData(0, std::numeric_limits<double>::quiet_NaN()));
        for (int i = 60100; i < 60700; ++i)
            points[i].key = i * 0.001;
        // Two seconds without a value, which at 9 samples per column leaves more than 200 columns
        // in a row empty.
        for (int i = 62000; i < 64000; ++i)
            points[i].value = std::numeric_limits<double>::quiet_NaN();
    } else if (trace == QLatin1String("far")) {
        // Sample 62000 has the key 62.0, and the windows of the "far" rows are chosen to include
        // it.
        points[62000].value = 1e12;
    }
    plot.graph->data()->set(points, true);
    if (trace == QLatin1String("reversed"))
        plot.plot.yAxis->setRangeReversed(true);
    const QCPRange values(-2.5, 4.5);
    // This first drawing lays out the plot, which gives the axis rect the width used next.
    plot.render(QCPRange(0, 195), values);
    const double width = plot.plot.axisRect()->width();
    // Works back from the density wanted: at 1 kHz, 100 samples per column over 750 columns are
    // 75000 samples or 75 s, so the window runs from 3.7771 to about 78.78.
    const QCPRange keys =
        samplesPerColumn > 0 ? QCPRange(lower, lower + samplesPerColumn * width * 0.001) : QCPRange(0, 195);
    // Keeps the window well short of the last ten samples, which begin at 199.990 and are selected
    // below. If one of them came into view, its selection would be drawn and the pictures would
    // differ for that reason.
    QVERIFY(keys.upper <= 195);

    const QImage direct = plot.render(keys, values);
    // The same graph through QCustomPlot's own drawing, which goes through the lists of the
    // line's points and positions: a data selection sends it there, and one beyond the
    // window draws nothing of its own.
    plot.graph->setSelectable(QCP::stDataRange);
    // The end of the range is exclusive, so this selects the samples 199990 to 199999.
    plot.graph->setSelection(QCPDataSelection(QCPDataRange(count - 10, count)));
    const QImage general = plot.render(keys, values);
    QCOMPARE(direct.size(), general.size());
    int differing = 0;
    QPoint firstDifference;
    for (int y = 0; y < direct.height(); ++y) {
        for (int x = 0; x < direct.width(); ++x) {
            // The counter goes up only for pixels that differ, because the second condition is not
            // evaluated otherwise. The first one found, row by row from the top, is kept for the
            // message.
            if (direct.pixel(x, y) != general.pixel(x, y) && differing++ == 0)
                firstDifference = QPoint(x, y);
        }
    }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ, the first at (%2, %3)")
                                            .arg(differing)
                                            .arg(firstDifference.x())
                                            .arg(firstDifference.y())));
    // The trace is there to compare.
    const QRect rect = plot.plot.axisRect()->rect();
    // Counts the columns that hold any red. Two blank pictures would be equal as well, so the
    // comparison only means something if the line was drawn.
    int drawn = 0;
    for (int x = rect.left() + 1; x < rect.right(); ++x)
        drawn += columnExtent(direct, x, qRgb(255, 0, 0), rect.top() + 1, rect.bottom() - 1).first >= 0;
    QVERIFY(drawn > 0);
}

// Provides main with the application object that widgets need. The moc output is included after it
// because a class with Q_OBJECT that is defined in a .cpp file has no header for moc to process.
QTEST_MAIN(TestTracePlot)
#include "test_traceplot.moc"
