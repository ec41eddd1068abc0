/*
 * Drives a ChannelPlot through its calls, signals and mouse events, then compares axis ranges,
 * graph settings, markers, notes and painted pixels with expected values. A test typically builds
 * a Fixture, applies trace records with setGraphsProperties, pushes points into the DataModel
 * behind a graph and reads the result back from the plot or its axes. Records go in before points,
 * because reapplying them empties the trace. Slots ending in _data supply the rows for the slot
 * they are named after. The title painter test uses no Fixture: it draws the same axis with two
 * painters and compares the images.
 */
#include <cmath>
#include <QSignalSpy>
#include <QtTest>

#include "plots/AxisTitle.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "usb/DataModel.h"
#include "tests/plots/PlotTestUtils.h"
#include "plotbase/QCPPointMarker.h"
#include "plots/StateAxisRect.h"
#include "consolewidgets/TraceConfigView.h"
#include "plots/VoltAxisRect.h"

class TestChannelPlot : public QObject
{
    Q_OBJECT

private slots:
    void negativeTimesFlooredToZero();
    void autoscroll_data();
    void autoscroll();
    void autoscrollMovesByWholeColumns();
    void resetZoomFitsValuesExceptStates();
    void zoomBox_data();
    void zoomBox();
    void graphRouting_data();
    void graphRouting();
    void reapplyingPropertiesEmptiesTrace();
    void appearanceFromTracePages();
    void clickedPointMarkers();
    void destructionReportsNotes();
    void keptAxisTitlesDrawWhatQCustomPlotDraws_data();
    void keptAxisTitlesDrawWhatQCustomPlotDraws();
    void keptAxisTitleStaysSelectable();
    void hiddenAxesKeepTheirTicks();

private:
    // Each test builds its own on the stack, so no plot state carries over. Members are destroyed
    // in reverse order, so rect lets go of its axis rect while plot still exists; swapping the two
    // declarations would reverse that.
    struct Fixture
    {
        ChannelPlot plot;
        QSharedPointer<ChannelAxisRect> rect;
        Fixture()
        {
            rect = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(&plot, true));
            plot.setMainAxisRect(rect);
            plot.clearAllData();
        }
        // The cast is unchecked and at() needs an index in range, so a test must first have given
        // the main rect at least i + 1 graphs.
        ChannelGraph* graph(int i = 0) const { return static_cast<ChannelGraph*>(rect->graphs().at(i)); }
    };
};

void TestChannelPlot::negativeTimesFlooredToZero()
{
    Fixture f;
    // Nothing here hands this rect to the plot explicitly. Being constructed with the plot has to
    // be enough for later range changes to reach it.
    auto second = QSharedPointer<ChannelAxisRect>(new StateAxisRect(&f.plot, true));
    QSignalSpy spy(&f.plot, &ChannelPlot::rangeXChanged);
    // The lower end is cut from -2 to 0 while 8 stays, so the window gets narrower instead of
    // sliding to 0 to 10. The signal has to carry the cut range, not the one asked for.
    f.plot.setRangeX(QCPRange(-2, 8));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QCPRange>(), QCPRange(0, 8));
    QCOMPARE(f.rect->axis(QCPAxis::atBottom)->range(), QCPRange(0, 8));
    QCOMPARE(second->axis(QCPAxis::atBottom)->range(), QCPRange(0, 8));
    QCOMPARE(f.plot.getRangeX(), QCPRange(0, 8));
    // Asking for the range already shown must not emit again, so the count stays at 1.
    f.plot.setRangeX(QCPRange(0, 8));
    QCOMPARE(spy.count(), 1);

    // A rect's own floor: its time axis never shows negative times.
    f.rect->setRangeX(QCPRange(-3, 7));
    QCOMPARE(f.rect->axis(QCPAxis::atBottom)->range(), QCPRange(0, 7));

    // Dragging one rect's time axis spreads to the others once.
    spy.clear();
    // The range is set on the axis itself, past the setRangeX of plot and rect. Both the floor and
    // the spreading must therefore follow from the axis's own range change: -1 to 5 ends as 0 to 5
    // on both rects.
    second->axis(QCPAxis::atBottom)->setRange(QCPRange(-1, 5));
    QCOMPARE(f.rect->axis(QCPAxis::atBottom)->range(), QCPRange(0, 5));
    QCOMPARE(second->axis(QCPAxis::atBottom)->range(), QCPRange(0, 5));
}

void TestChannelPlot::autoscroll_data()
{
    QTest::addColumn<double>("lastKey");
    QTest::addColumn<QCPRange>("axisBefore");
    QTest::addColumn<QCPRange>("axisAfter");
    // The wanted right edge is the last key plus a quarter of the window of 10: 5 + 2.5 = 7.5
    // still fits in 0 to 10, so nothing moves.
    QTest::newRow("filling the first window") << 5.0 << QCPRange(0, 10) << QCPRange(0, 10);
    // 12 + 2.5 = 14.5 is past the right edge of 10, so the window ends at 14.5 and starts 10
    // earlier, at 4.5.
    QTest::newRow("past the window") << 12.0 << QCPRange(0, 10) << QCPRange(4.5, 14.5);
    QTest::newRow("scrolling on") << 30.0 << QCPRange(10, 20) << QCPRange(22.5, 32.5);
}

void TestChannelPlot::autoscroll()
{
    QFETCH(double, lastKey);
    QFETCH(QCPRange, axisBefore);
    QFETCH(QCPRange, axisAfter);
    Fixture f;
    f.plot.setGraphsProperties({makeProperties(0)});
    f.plot.setAutoscrolling(true);
    f.plot.setAutoscrollingWindow(10);
    // Set after the window width, so that updatePlot starts from exactly the range named in the
    // row.
    f.plot.setRangeX(axisBefore);
    f.graph()->getDataModel()->addProcessedPoints({QPointF(0, 1), QPointF(lastKey, 2)});
    f.plot.updatePlot();
    // The plot is never resized, shown or replotted here, and the expected limits are the plain
    // sums, without rounding to pixel columns.
    QCOMPARE(f.plot.xAxis->range(), axisAfter);
    QCOMPARE(f.plot.getRangeX(), axisAfter);
}

// Shown on screen, the window keeps the newest point a quarter window from its right edge but
// moves by whole pixel columns, so that every point keeps its column from one tick to the next.
void TestChannelPlot::autoscrollMovesByWholeColumns()
{
    Fixture f;
    f.plot.setGraphsProperties({makeProperties(0)});
    f.plot.setAutoscrolling(true);
    f.plot.setAutoscrollingWindow(10);
    f.plot.resize(1000, 300);
    // The replot lays the plot out, so that the axis rect's width read next is the one used for
    // drawing.
    f.plot.replot();
    const double columnTime = 10.0 / f.plot.xAxis->axisRect()->width();
    // A column below 0.02 means that the window of 10 is spread over more than 500 pixels. A rect
    // without a width would give infinity and fail here instead of confusing the checks below.
    QVERIFY(columnTime > 0 && columnTime < 0.02);
    double previousUpper = 0;
    // The axis rect is at most 1000 pixels wide, so a column lasts at least 0.01. The steps of
    // 0.004 and 0.009 are thus smaller than one column, while the last two are long jumps to keys
    // that need not fall on a column.
    for (double last : {12.0, 12.004, 12.013, 17.3333, 30.0}) {
        f.graph()->getDataModel()->addProcessedPoints({QPointF(last, 1)});
        f.plot.updatePlot();
        const QCPRange range = f.plot.xAxis->range();
        QVERIFY2(std::abs(range.size() - 10) < 1e-9, qPrintable(QString::number(range.size(), 'g', 17)));
        const double wanted = last + 0.25 * 10;
        // The right edge may lie beyond the wanted place by less than one column, never before it.
        // For the key 12 that is from 14.5 up to 14.5 plus one column, with 1e-9 allowed for
        // rounding errors.
        QVERIFY(range.upper >= wanted - 1e-9);
        QVERIFY(range.upper < wanted + columnTime);
        // The right edge itself is a whole number of columns counted from time zero, which is what
        // makes the distance between two such edges whole as well.
        const double columns = range.upper / columnTime;
        QVERIFY2(std::abs(columns - std::round(columns)) < 1e-6, qPrintable(QString::number(columns, 'g', 17)));
        // Zero marks the first turn, which has no earlier edge to compare with. A move of zero
        // columns also passes, as when a new key stays within the same column.
        if (previousUpper > 0) {
            const double moved = (range.upper - previousUpper) / columnTime;
            QVERIFY(std::abs(moved - std::round(moved)) < 1e-6);
        }
        previousUpper = range.upper;
    }
}

void TestChannelPlot::resetZoomFitsValuesExceptStates()
{
    Fixture f;
    auto state = QSharedPointer<ChannelAxisRect>(new StateAxisRect(&f.plot, true));
    f.plot.setGraphsProperties({makeProperties(0)});
    // Created on the state rect directly, so that this record's graph lands there and not on the
    // main rect.
    state->createGraphs({makeProperties(1)});
    f.graph()->getDataModel()->addProcessedPoints({QPointF(1, -2), QPointF(20, 3)});
    static_cast<ChannelGraph*>(state->graphs().first())->getDataModel()->addProcessedPoints({QPointF(1, 0), QPointF(2, 1)});
    // Moves the view away from the data, so the reset has something to undo. The expected 0 to 10
    // is as wide as this range and does not cover the last key, 20.
    f.plot.setRangeX(QCPRange(30, 40));
    state->axis(QCPAxis::atLeft)->setRange(QCPRange(-5, 5));
    f.plot.setOptimalZoomY(true);
    f.plot.resetZoom();
    QCOMPARE(f.rect->axis(QCPAxis::atBottom)->range(), QCPRange(0, 10));
    QCOMPARE(state->axis(QCPAxis::atBottom)->range(), QCPRange(0, 10));
    // The value 3 belongs to the point at key 20, outside the visible 0 to 10, and still counts:
    // the fit takes in the whole trace.
    QCOMPARE(f.rect->axis(QCPAxis::atLeft)->range(), QCPRange(-2, 3));
    // The state axis goes neither to its data's 0 to 1 nor stays at -5 to 5, but gets a range with
    // 0.1 to spare at each end.
    QCOMPARE(state->axis(QCPAxis::atLeft)->range(), QCPRange(-0.1, 1.1));
}

void TestChannelPlot::zoomBox_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("zooms");
    QTest::newRow("3 x 50 zooms") << 3 << 50 << true;
    QTest::newRow("50 x 3 zooms") << 50 << 3 << true;
    // Together with the rows above, this pins the limit: a box with a side of 3 still zooms, one
    // with a side of 2 does not.
    QTest::newRow("2 x 3 does not") << 2 << 3 << false;
}

void TestChannelPlot::zoomBox()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, zooms);
    Fixture f;
    showPlot(&f.plot);
    // Read after showPlot and before the press, since the verdict rests on whether the value axis
    // differs from this afterwards.
    const QCPRange before = f.rect->axis(QCPAxis::atLeft)->range();
    const QPoint start = f.rect->rect().center();
    QTest::mousePress(&f.plot, Qt::LeftButton, Qt::ControlModifier, start);
    // The box spans both the pixel pressed and the pixel under the cursor.
    const QPoint end = start + QPoint(width - 1, height - 1);
    // QTest::mouseMove takes neither button nor modifier, so the drag step is an event made by
    // hand that carries the left button and Ctrl.
    QMouseEvent move(QEvent::MouseMove, end, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(&f.plot, &move);
    const auto bands = f.plot.findChildren<QRubberBand*>();
    QCOMPARE(bands.size(), 1);
    QCOMPARE(bands.first()->geometry().size(), QSize(width, height));
    QTest::mouseRelease(&f.plot, Qt::LeftButton, Qt::ControlModifier, end);
    const QCPRange after = f.rect->axis(QCPAxis::atLeft)->range();
    QCOMPARE(after != before, zooms);
    if (zooms)
        QVERIFY(after.size() < before.size());
    // The band found during the drag is looked at again after the release, so it has to be hidden
    // by then but must still exist.
    QVERIFY(!bands.first()->isVisible());
}

void TestChannelPlot::graphRouting_data()
{
    QTest::addColumn<int>("graphType");
    QTest::addColumn<int>("dataIndex");
    QTest::addColumn<int>("referenceIndex");
    QTest::addColumn<int>("extra1");
    // Record: physical 3, interleaved 5, related 6 and 7, associated channel 2.
    QTest::newRow("plain") << 1 << 3 << -1 << 6;
    // The rows share one record and differ in graphType alone, so the type decides which of the
    // record's indices the model gets. Type 5 takes the physical 3 as data and the first related
    // index 6 as extra; type 7 takes 3 as data and the interleaved 5 as reference; type 6 takes
    // just the 3.
    QTest::newRow("input") << 5 << 3 << -1 << 6;
    QTest::newRow("interleaved") << 2 << 10 << 5 << -1;
    QTest::newRow("deinterleaved") << 4 << 10 << 5 << -1;
    QTest::newRow("lock-in") << 7 << 3 << 5 << -1;
    QTest::newRow("filtered") << 6 << 3 << -1 << -1;
    QTest::newRow("other") << 3 << -1 << -1 << -1;
}

void TestChannelPlot::graphRouting()
{
    QFETCH(int, graphType);
    QFETCH(int, dataIndex);
    QFETCH(int, referenceIndex);
    QFETCH(int, extra1);
    Fixture f;
    auto record = makeProperties(3, 0, 2, "AIn-1");
    // The fields are filled in before setGraphsProperties, because the checks below look at what
    // that call passed on to the graph and its model.
    record->graphType = graphType;
    record->interleavedDataModelIdx = 5;
    record->relatedInterDataModelIdxFirst = 6;
    record->relatedInterDataModelIdxSecond = 7;
    record->deviceIdentifier = 3;
    record->graphColor = Qt::green;
    record->penSize = 2;
    record->ptsStyle = QCPScatterStyle::ssCircle;
    f.plot.setGraphsProperties({record});
    ChannelGraph* graph = f.graph();
    QSharedPointer<DataModel> model = graph->getDataModel();
    QVERIFY(model);
    QCOMPARE(model->getDataIndex(), dataIndex);
    QCOMPARE(model->getReferenceIndex(), referenceIndex);
    QCOMPARE(model->getExtraIndex1(), extra1);
    QCOMPARE(model->getGraphType(), graphType);
    QCOMPARE(model->getDeviceIdentifier(), 3);
    QCOMPARE(model->getChannelIndex(), 2);
    QCOMPARE(model->getName(), QString("AIn-1"));
    // The link goes both ways: the graph hands out its model, and the model points back to the
    // same graph.
    QCOMPARE(model->getGraph(), graph);
    QCOMPARE(graph->name(), QString("AIn-1"));
    QCOMPARE(graph->pen().color(), QColor(Qt::green));
    QCOMPARE(graph->pen().width(), 2);
    QCOMPARE(graph->scatterStyle().shape(), QCPScatterStyle::ssCircle);
    // The record names just a shape; the size of 6 does not come from anything set in this test.
    QCOMPARE(graph->scatterStyle().size(), 6.0);
    // Graph and model share one container: points appended to the model are drawn as is.
    model->addProcessedPoints({QPointF(1, 2)});
    QCOMPARE(graph->data()->size(), 1);
    // Compares the addresses of the two containers, not their contents. An equal copy would fail,
    // as later points would not show up in it.
    QCOMPARE(graph->data().data(), model->getData().data());
}

void TestChannelPlot::reapplyingPropertiesEmptiesTrace()
{
    Fixture f;
    f.plot.setGraphsProperties({makeProperties(0, 0, -1, "a")});
    QSharedPointer<DataModel> model = f.graph()->getDataModel();
    model->addProcessedPoints({QPointF(1, 2), QPointF(2, 3)});
    // Two records on a rect with one graph: only the first applies.
    f.plot.updateGraphsProperties({makeProperties(0, 0, -1, "b"), makeProperties(1, 1, -1, "c")});
    QCOMPARE(f.rect->graphs().size(), 1);
    QCOMPARE(f.graph()->name(), QString("b"));
    // Shared pointers compare by address, so the update has to keep the same model object and drop
    // its two points, not put a new model in its place.
    QCOMPARE(f.graph()->getDataModel(), model);
    QCOMPARE(model->getNewPointCount(), 0);

    // clearAllData empties the shared containers.
    model->addProcessedPoints({QPointF(1, 2)});
    f.plot.clearAllData();
    QCOMPARE(model->getNewPointCount(), 0);
}

void TestChannelPlot::appearanceFromTracePages()
{
    Fixture f;
    // Both records name data model 0 and differ in their second argument, which gives the main
    // rect two graphs side by side.
    f.plot.setGraphsProperties({makeProperties(0, 0, -1, "a"), makeProperties(0, 1, -1, "b")});
    TraceConfigView first, second;
    first.getTraceProperties()->name = "first";
    first.getTraceProperties()->color = Qt::yellow;
    second.getTraceProperties()->name = "second";
    second.getTraceProperties()->penSize = 3;
    second.getTraceProperties()->penStyle = Qt::DashLine;
    second.getTraceProperties()->isMultipleRect = true;
    // Pages are matched to graphs by their place in the list: the first styles graph 0, the second
    // graph 1.
    f.plot.updateGraphsAppearance({first.getTraceProperties(), second.getTraceProperties()});
    QCOMPARE(f.graph(0)->name(), QString("first"));
    QCOMPARE(f.graph(0)->pen().color(), QColor(Qt::yellow));
    QCOMPARE(f.graph(1)->pen().width(), 3);
    QCOMPARE(f.graph(1)->pen().style(), Qt::DashLine);
    // The plot's stored records have to follow too, not just the pens, or reading the properties
    // back would give the old name.
    QCOMPARE(f.plot.getGraphsProperties().at(1)->graphName, QString("second"));
    QVERIFY(f.plot.getGraphsProperties().at(1)->isMultipleRect);
    QCOMPARE(*f.graph(1)->getSharedPen(), f.graph(1)->pen());
}

void TestChannelPlot::clickedPointMarkers()
{
    Fixture f;
    auto other = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(&f.plot, true));
    other->createGraphs({makeProperties(1)});
    f.plot.setGraphsProperties({makeProperties(0)});
    // coordToPixel depends on the layout, so the plot is shown before the click position is worked
    // out.
    showPlot(&f.plot);
    f.graph()->getDataModel()->addProcessedPoints({QPointF(1, 1), QPointF(1.5, 2), QPointF(2, 3)});
    f.plot.replot();
    // 1.52 lies between the points but closest to the one at 1.5, so the marker has to snap to it:
    // the label reads 1 second 500 and the value 2.000.
    const QPoint at(qRound(f.graph()->keyAxis()->coordToPixel(1.52)),
                    qRound(f.graph()->valueAxis()->coordToPixel(2)));
    QMouseEvent click(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);

    // The plot routes double clicks of its plottables to the main rect only.
    emit f.plot.plottableDoubleClick(f.graph(), 0, &click);
    QCOMPARE(f.rect->getPointMarkers().size(), 1);
    QCPPointMarker* marker = f.rect->getPointMarkers().first();
    QCOMPARE(marker->getLabel(), QString("X = 00:00:01:500\nY = 2.000 "));
    QCOMPARE(marker->style(), QCPItemTracer::tsCircle);
    // In QCustomPlot's default order the legend layer lies above the main layer that holds the
    // graphs, so the marker is painted over the trace.
    QCOMPARE(marker->layer()->name(), QString("legend"));
    QVERIFY(!marker->isNote());

    // A plottable of another rect adds nothing to this one.
    f.rect->onAddPointMarkerReceived(other->graphs().first(), 0, &click);
    QCOMPARE(f.rect->getPointMarkers().size(), 1);

    // Double-clicking the marker removes it.
    emit f.plot.itemDoubleClick(marker, &click);
    QVERIFY(f.rect->getPointMarkers().isEmpty());
    // The marker has to leave the plot as well as the rect's list. Its pointer must not be used
    // from here on.
    QCOMPARE(f.plot.itemCount(), 0);

    // Clearing one rect's markers clears the markers and notes of every rect.
    emit f.plot.plottableDoubleClick(f.graph(), 0, &click);
    // Called on the rect because the plot would route the signal to the main rect. No points were
    // added to this graph, and a marker is expected all the same.
    other->onAddPointMarkerReceived(other->graphs().first(), 0, &click);
    QCOMPARE(other->getPointMarkers().size(), 1);
    NoteRecord record;
    // 1500 ms matches the key 1.5, the middle point, since keys are in seconds.
    record.time = QTime(0, 0).addMSecs(1500);
    QVERIFY(f.plot.addNote(at, record));
    // Two markers, one on each rect, and the note.
    QCOMPARE(f.plot.itemCount(), 3);
    other->clearMarkers();
    QCOMPARE(f.plot.itemCount(), 0);
    QVERIFY(f.rect->getPointMarkers().isEmpty());
    QVERIFY(other->getPointMarkers().isEmpty());
}

void TestChannelPlot::destructionReportsNotes()
{
    // Declared outside the block because the lambda writes to it while the fixture is being
    // destroyed.
    int reported = 0;
    {
        Fixture f;
        f.plot.setGraphsProperties({makeProperties(0)});
        showPlot(&f.plot);
        f.graph()->getDataModel()->addProcessedPoints({QPointF(1, 1), QPointF(2, 2), QPointF(3, 3)});
        f.plot.replot();
        // QObject drops its connections in its own destructor, which runs after ChannelPlot's.
        // Signals sent while the plot's destructor runs therefore still reach the lambda.
        connect(&f.plot, &ChannelPlot::sendDeleteNoteToView, this, [&reported] { ++reported; });
        const QPoint at = f.rect->rect().center();
        NoteRecord record;
        record.time = QTime(0, 0, 1);
        QVERIFY(f.plot.addNote(at, record));
        record.time = QTime(0, 0, 2);
        QVERIFY(f.plot.addNote(at, record));
    }
    QCOMPARE(reported, 2);
}

void TestChannelPlot::keptAxisTitlesDrawWhatQCustomPlotDraws_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("tickLabels");

    // Three labels, one for each tick position worked out in the test; a row with an empty list
    // gets no ticks either.
    const QStringList labels{QStringLiteral("-1.5"), QStringLiteral("0"), QStringLiteral("1.5")};
    QTest::newRow("left") << int(QCPAxis::atLeft) << QStringLiteral("Voltage (V)") << labels;
    QTest::newRow("left, two lines") << int(QCPAxis::atLeft) << QStringLiteral("Electrode 1\n(mV)") << labels;
    QTest::newRow("left, longer than the axis")
        << int(QCPAxis::atLeft) << QStringLiteral("A title far longer than its short axis") << labels;
    QTest::newRow("left, no tick labels") << int(QCPAxis::atLeft) << QStringLiteral("LED\n(mA)") << QStringList();
    QTest::newRow("right") << int(QCPAxis::atRight) << QStringLiteral("Voltage (V)") << labels;
    QTest::newRow("top") << int(QCPAxis::atTop) << QStringLiteral("Time") << labels;
    QTest::newRow("bottom") << int(QCPAxis::atBottom) << QStringLiteral("Time (s)") << labels;
    QTest::newRow("bottom, no tick labels") << int(QCPAxis::atBottom) << QStringLiteral("Time (s)") << QStringList();
}

// An axis whose painter keeps its title draws, on the live plot's image, the pixels QCustomPlot's
// own painter draws: the first time, again from what it kept, after the title changed and after
// what lies under the title changed.
void TestChannelPlot::keptAxisTitlesDrawWhatQCustomPlotDraws()
{
    QFETCH(int, side);
    QFETCH(QString, title);
    QFETCH(QStringList, tickLabels);

    QCustomPlot plot;
    QCPAxisPainterPrivate plain(&plot);
    plain.type = QCPAxis::AxisType(side);
    plain.basePen = QPen(Qt::white);
    plain.tickPen = QPen(Qt::white);
    plain.subTickPen = QPen(Qt::white);
    plain.labelFont = QFont(QStringLiteral("Sans"), 10);
    plain.labelColor = QColor(220, 220, 200);
    plain.label = title;
    plain.labelPadding = 5;
    plain.tickLabelFont = QFont(QStringLiteral("Sans"), 8);
    plain.tickLabelColor = Qt::white;
    plain.tickLabelPadding = 4;
    plain.tickLengthOut = 3;
    plain.subTickLengthOut = 1;
    // Leaves 120 pixels to the left and right, 80 above and 90 below inside the viewport, so that
    // an axis on any side has room for its labels and title.
    plain.axisRect = QRect(120, 80, 160, 90);
    plain.viewportRect = QRect(0, 0, 400, 260);
    const bool horizontal = QCPAxis::orientation(plain.type) == Qt::Horizontal;
    // Horizontal ticks fall at 130, 190 and 250, vertical ones at 160, 125 and 90. The vertical
    // ones count down because pixel rows grow downwards while axis values grow upwards.
    for (int i = 0; i < tickLabels.size(); ++i)
        plain.tickPositions << (horizontal ? 130.0 + 60 * i : 160.0 - 35 * i);
    plain.tickLabels = tickLabels.toVector();
    // Starts from plain's settings but keeps its own, so each later change has to be written to
    // both painters for the comparison to stay fair.
    AxisTitlePainter kept(&plot, plain);

    // Takes the painter by reference, so that the virtual draw of the kept painter runs; by value
    // it would be sliced to the base class. Each call paints on its own copy of the background, so
    // no drawing lies on top of another.
    const auto drawn = [](QCPAxisPainterPrivate& painter, const QImage& background) {
        QImage image = background;
        QCPPainter p(&image);
        painter.draw(&p);
        p.end();
        return image;
    };
    QImage background(400, 260, QImage::Format_RGB32);
    background.fill(QColor(30, 34, 40));

    // The first pass draws the title fresh; the second repeats it with nothing changed, which is
    // when the kept title can be used.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(drawn(kept, background), drawn(plain, background));
        QCOMPARE(kept.labelSelectionBox(), plain.labelSelectionBox());
        QCOMPARE(kept.size(), plain.size());
    }
    // A new title is drawn anew, not taken from what was kept.
    plain.label = kept.label = title + QStringLiteral(" 2");
    QCOMPARE(drawn(kept, background), drawn(plain, background));
    QCOMPARE(kept.size(), plain.size());
    // So is a title over other pixels.
    for (int y = 0; y < background.height(); y += 2)
        std::fill_n(reinterpret_cast<QRgb*>(background.scanLine(y)), background.width(), qRgb(60, 20, 20));
    QCOMPARE(drawn(kept, background), drawn(plain, background));
    // And in another colour.
    plain.labelColor = kept.labelColor = QColor(255, 120, 0);
    QCOMPARE(drawn(kept, background), drawn(plain, background));
    // Tick labels in another colour and font are drawn in them, not taken from the label cache.
    QVERIFY(plot.plottingHints().testFlag(QCP::phCacheLabels));
    plain.tickLabelColor = kept.tickLabelColor = QColor(0, 200, 255);
    QCOMPARE(drawn(kept, background), drawn(plain, background));
    plain.tickLabelFont = kept.tickLabelFont = QFont(QStringLiteral("Sans"), 11, QFont::Bold);
    QCOMPARE(drawn(kept, background), drawn(plain, background));
    // A larger, bold font alters the room the tick labels need, so the size is compared again and
    // not just the pixels.
    QCOMPARE(kept.size(), plain.size());
    // Under the title, pixels change away from its text only: the text is still where it was.
    QImage along = background;
    const QRect box = kept.labelSelectionBox();
    // Recolours six pixels in a row along the title's direction, starting at the left end of its
    // box, or at the top end for a vertical axis.
    for (int i = 0; i < 6; ++i) {
        const QPoint corner = horizontal ? QPoint(box.left() + i, box.center().y()) : QPoint(box.center().x(), box.top() + i);
        along.setPixel(corner, qRgb(200, 0, 200));
    }
    QCOMPARE(drawn(kept, along), drawn(plain, along));
}

// The channel plot's axes keep their titles; a click on a title still selects it.
void TestChannelPlot::keptAxisTitleStaysSelectable()
{
    Fixture f;
    f.plot.resize(500, 300);
    f.plot.replot();
    QCPAxis* left = f.rect->axis(QCPAxis::atLeft);
    QVERIFY(!left->label().isEmpty());
    const QRect rect = f.rect->rect();
    // Left of the tick labels, in the title's column, half-way down the rect.
    int titleX = -1;
    // The title's column depends on fonts and tick label widths, so it is searched for pixel by
    // pixel, outwards from the rect. If it is not found, titleX stays at -1 and the check below
    // fails.
    for (int x = rect.left() - 1; x >= 0; --x) {
        if (left->getPartAt(QPointF(x, rect.center().y())) == QCPAxis::spAxisLabel) {
            titleX = x;
            break;
        }
    }
    QVERIFY(titleX >= 0);
    // selectTest gives a negative value for a miss. Passing false makes it ignore whether the axis
    // may currently be selected.
    QCOMPARE(left->selectTest(QPointF(titleX, rect.center().y()), false) >= 0, true);
}

// A hidden axis gets no ticks worked out at a replot, yet keeps its settings: shown again, it
// has its ticks and labels.
void TestChannelPlot::hiddenAxesKeepTheirTicks()
{
    Fixture f;
    f.plot.resize(500, 300);
    QCPAxis* top = f.rect->axis(QCPAxis::atTop);
    top->setVisible(false);
    // QCustomPlot works out ticks for a visible grid too, so hiding the axis alone would not be
    // enough.
    top->grid()->setVisible(false);
    top->setRange(100, 110);
    top->setTicks(true);
    top->setTickLabels(true);
    f.plot.replot();
    // The replot may skip the hidden axis's ticks but must not switch these settings off, or the
    // axis would come back bare.
    QVERIFY(top->ticks());
    QVERIFY(top->tickLabels());
    QVERIFY(!f.rect->axis(QCPAxis::atBottom)->tickVector().isEmpty());

    top->setVisible(true);
    f.plot.replot();
    QVERIFY(!top->tickVector().isEmpty());
    // The range 100 to 110 was set while the axis was hidden, so ticks inside it show that they
    // were worked out for the current range.
    for (double tick : top->tickVector())
        QVERIFY(tick >= 100 && tick <= 110);
    QCOMPARE(top->tickVectorLabels().size(), top->tickVector().size());
}

// QTEST_MAIN sets up the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestChannelPlot)
#include "test_channelplot.moc"
