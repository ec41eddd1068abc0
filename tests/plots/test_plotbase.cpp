/*
 * Checks how a plot starts out, where a point marker lands on its graph and what its label says,
 * and what becomes of markers once their data is gone. The position and label cases run from data
 * tables against a bare plot or a plain function. The last test runs the whole chain on a shown
 * channel plot: points go in through the data model, a double click and a note each place a
 * marker, old points are removed, and a replot makes the markers notice. Event processing after
 * that replot carries out the removal.
 */
#include <QSignalSpy>
#include <QtTest>

#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "usb/DataModel.h"
#include "tests/plots/PlotTestUtils.h"
#include "plots/QCPAbstractPlot.h"
#include "plotbase/QCPPointMarker.h"
#include "plots/VoltAxisRect.h"
#include "tests/support/EnableDiagnostics.h"

Q_DECLARE_METATYPE(QVector<double>)

class TestPlotBase : public QObject
{
    Q_OBJECT

private slots:
    void abstractPlotStartsEmptyAndThemed();
    void markerPosition_data();
    void markerPosition();
    void markerWithoutDataKeepsPosition();
    void labelFormat_data();
    void labelFormat();
    void invalidMarkerIsRemovedAfterDrawingNotDuring();
};

void TestPlotBase::abstractPlotStartsEmptyAndThemed()
{
    QCPAbstractPlot plot;
    QCOMPARE(plot.axisRectCount(), 0);
    QVERIFY(plot.xAxis == nullptr);
    QVERIFY(plot.yAxis == nullptr);
    QVERIFY(plot.legend == nullptr);
    QCOMPARE(plot.graphCount(), 0);
    // With no axis rect in the plot, the centre pixel of the rendered picture can only show the
    // background.
    QCOMPARE(QColor(plot.toPixmap(20, 20).toImage().pixel(10, 10)), QColor(48, 47, 47));

    // A channel plot gets its default axes from its first rect, although the rect made
    // its axes before it joined the layout.
    ChannelPlot channelPlot;
    QVERIFY(channelPlot.xAxis == nullptr);
    auto rect = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(&channelPlot, true));
    channelPlot.setMainAxisRect(rect);
    QCOMPARE(channelPlot.xAxis, rect->axis(QCPAxis::atBottom));
    QCOMPARE(channelPlot.yAxis, rect->axis(QCPAxis::atLeft));
}

void TestPlotBase::markerPosition_data()
{
    QTest::addColumn<QVector<double>>("keys");
    QTest::addColumn<double>("markerKey");
    QTest::addColumn<bool>("interpolating");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("valid");

    const QVector<double> keys{1.0, 2.0, 3.0, 4.0};  // values are key * 10
    // A key before the data leaves the marker at its own key with value 0 and makes it invalid,
    // while a key past the end is moved back to the last point and stays valid.
    QTest::newRow("before first key: invalid") << keys << 0.5 << false << 0.5 << 0.0 << false;
    QTest::newRow("on the first key") << keys << 1.0 << false << 1.0 << 10.0 << true;
    QTest::newRow("beyond the last key") << keys << 9.0 << false << 4.0 << 40.0 << true;
    QTest::newRow("on the last key") << keys << 4.0 << false << 4.0 << 40.0 << true;
    // 2.4 is 0.4 from key 2.0 and 0.6 from key 3.0, so the marker snaps to 2.0 and takes its
    // value, 20.
    QTest::newRow("nearer the earlier sample") << keys << 2.4 << false << 2.0 << 20.0 << true;
    QTest::newRow("nearer the later sample") << keys << 2.6 << false << 3.0 << 30.0 << true;
    // Halfway between the values 20 and 30, so interpolating gives 25 and the key is kept.
    QTest::newRow("interpolated") << keys << 2.5 << true << 2.5 << 25.0 << true;
    // The marker key 1.0 lies before the only point, yet the marker takes that point and is valid,
    // unlike in the first row.
    QTest::newRow("single point") << QVector<double>{7.0} << 1.0 << false << 7.0 << 70.0 << true;
}

void TestPlotBase::markerPosition()
{
    QFETCH(QVector<double>, keys);
    QFETCH(double, markerKey);
    QFETCH(bool, interpolating);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, valid);

    QCustomPlot plot;
    QCPGraph* graph = plot.addGraph();
    for (double key : keys)
        graph->addData(key, key * 10);
    auto* marker = new QCPPointMarker(&plot);
    marker->setGraph(graph);
    marker->setGraphKey(markerKey);
    marker->setInterpolating(interpolating);
    marker->updatePosition();
    QCOMPARE(marker->position->key(), x);
    QCOMPARE(marker->position->value(), y);
    QCOMPARE(marker->isValid(), valid);
}

void TestPlotBase::markerWithoutDataKeepsPosition()
{
    QCustomPlot plot;
    QCPGraph* graph = plot.addGraph();
    auto* marker = new QCPPointMarker(&plot);
    marker->setGraph(graph);
    marker->position->setCoords(3, 4);
    marker->setGraphKey(1);
    // Has to be set before the update; the test also fails if this message never comes.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("graph has no data"));
    marker->updatePosition();
    QCOMPARE(marker->position->coords(), QPointF(3, 4));
    // An empty graph does not make the marker invalid.
    QVERIFY(marker->isValid());
}

void TestPlotBase::labelFormat_data()
{
    QTest::addColumn<double>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("1.5 s") << 1.5 << 2.0 << QString("X = 00:00:01:500\nY = 2.000 ");
    // 0.0129 s is 12.9 ms and shows as 012: milliseconds are cut, not rounded.
    QTest::newRow("truncated ms") << 0.0129 << -0.12345 << QString("X = 00:00:00:012\nY = -0.123 ");
    // 86401.25 s less one day of 86400 s leaves 1.25 s.
    QTest::newRow("wraps after a day") << 86401.25 << 1.0 << QString("X = 00:00:01:250\nY = 1.000 ");
}

void TestPlotBase::labelFormat()
{
    QFETCH(double, key);
    QFETCH(double, value);
    QFETCH(QString, label);
    QCOMPARE(pointMarkerLabel(key, value), label);
}

// A marker whose data has scrolled out asks to be removed while the plot is drawing it; it
// must survive that drawing and leave afterwards (a clicked-point marker) or stay (a note).
void TestPlotBase::invalidMarkerIsRemovedAfterDrawingNotDuring()
{
    ChannelPlot plot;
    auto rect = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(&plot, true));
    plot.setMainAxisRect(rect);
    plot.clearAllData();
    plot.setGraphsProperties({makeProperties(0)});
    showPlot(&plot);
    auto* graph = static_cast<ChannelGraph*>(rect->graphs().first());
    QVector<QPointF> points;
    for (int i = 0; i <= 100; ++i)
        points << QPointF(i * 0.1, 1.0);
    graph->getDataModel()->addProcessedPoints(points);
    plot.replot();

    // The replot above has to come first, since the pixel position depends on the current layout
    // and axis ranges.
    const int x = qRound(graph->keyAxis()->coordToPixel(1.5));
    const int y = qRound(graph->valueAxis()->coordToPixel(1.0));
    QMouseEvent click(QEvent::MouseButtonDblClick, QPoint(x, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    rect->onAddPointMarkerReceived(graph, 0, &click);
    QCOMPARE(rect->getPointMarkers().size(), 1);
    // A QPointer turns null when its object is deleted, which is how the checks below tell a
    // deleted marker from one that is merely invalid.
    QPointer<QCPPointMarker> marker = rect->getPointMarkers().first();
    QCOMPARE(marker->getLabel(), QString("X = 00:00:01:500\nY = 1.000 "));

    NoteRecord record;
    // 1500 ms after midnight, the same 1.5 s as the clicked point, so one removal takes the data
    // from under both markers.
    record.time = QTime(0, 0).addMSecs(1500);
    record.title = "n";
    QPointer<QCPPointMarker> note = plot.addNote(QPoint(x, y), record);
    QVERIFY(note);

    QSignalSpy deleteSpy(&plot, &ChannelPlot::deleteMarker);
    // The first point left is at 5.0, so both markers at 1.5 now lie before the data.
    graph->getDataModel()->removeDataBefore(5.0);
    plot.replot();
    // Drawn but not deleted inside the drawing.
    QVERIFY(!marker.isNull());
    QVERIFY(!marker->isValid());
    QVERIFY(plot.hasItem(marker));
    // Runs the event loop until the marker is gone, as its deletion comes only after the replot
    // has returned.
    QTRY_VERIFY(marker.isNull());
    QVERIFY(rect->getPointMarkers().isEmpty());
    // The note stays in the plot, undrawn, and asks for nothing: it is still to be saved.
    QVERIFY(!note.isNull());
    QVERIFY(plot.hasItem(note));
    // Counted after the clicked marker has left, so that any further request could only come from
    // the note.
    const int requests = deleteSpy.count();
    plot.replot();
    // Gives a request that is delivered late time to arrive before the count is compared.
    QTest::qWait(50);
    QCOMPARE(deleteSpy.count(), requests);
    QVERIFY(plot.hasItem(note));
    QVERIFY(!note->isValid());
}

QTEST_MAIN(TestPlotBase)
#include "test_plotbase.moc"
