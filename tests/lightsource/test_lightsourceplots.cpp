// The light-source preview plot and the dock's live plot: merged curves with their edges in
// order, time axes that never show negative times, wheel zoom by modifier, zoom reset, and
// the live cursor's autoscroll.
#include <QWheelEvent>
#include <QtTest>

#include "lightsource/LightSourcePlot.h"
#include "lightsource/LightSourcePreviewPlot.h"

namespace {
// Same layout as the generator's curves: an array of times in seconds, then an array of levels of
// equal length.
QList<QVector<double>> curve(const QVector<double>& t, const QVector<double>& y)
{
    return {t, y};
}

// Sends one wheel notch (an angle delta of 120) to the middle of the widget. sendEvent returns
// after the event is handled, so the caller can check the axes at once.
void wheel(QWidget* widget, Qt::KeyboardModifiers modifiers)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}
} // namespace

class TestLightSourcePlots : public QObject
{
    Q_OBJECT

private slots:
    void previewStartsWithDefaultRanges();
    void previewMergesCurvesKeepingEdges();
    void previewEmptyListLeavesAxes();
    void previewTimeAxisStopsAtZero();
    void previewCurrentRangeStartsBelowZero();
    void previewWheelByModifier_data();
    void previewWheelByModifier();
    void previewDoubleClickResetsTime();

    void liveCursorFollows_data();
    void liveCursorFollows();
    void liveZoomedThenCursorReturns();
    void liveWithoutAutoscrollKeepsRange();
    void liveCurvesKeepCursor();
    void liveNegativeRangeShowsZero();
};

// Pins the ranges a new plot starts with; the double-click test relies on the same 0 to 10 time
// range.
void TestLightSourcePlots::previewStartsWithDefaultRanges()
{
    LightSourcePreviewPlot plot;
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 10));
    QCOMPARE(plot.yAxis->range(), QCPRange(-0.5, 2000));
    QCOMPARE(plot.xAxis->label(), QStringLiteral("Time (hh:mm:ss:zzz)"));
    QCOMPARE(plot.yAxis->label(), QStringLiteral("Current (mA)"));
    QCOMPARE(plot.graphCount(), 1);
}

void TestLightSourcePlots::previewMergesCurvesKeepingEdges()
{
    LightSourcePreviewPlot plot;
    // Two rows given out of order; every vertical edge keeps its two ends in order.
    const auto second = curve({0.2, 0.2, 0.25, 0.25}, {0, 50, 50, 0});
    // This curve is earlier in time but is passed second, so the merge has to order the rows by
    // time.
    const auto first = curve({0.0, 0.0, 0.05, 0.05, 0.1}, {0, 100, 100, 0, 0});
    plot.setCurves({second, first});
    QSharedPointer<QCPGraphDataContainer> data = plot.graph(0)->data();
    QCOMPARE(data->size(), 9);
    const QVector<double> keys = {0.0, 0.0, 0.05, 0.05, 0.1, 0.2, 0.2, 0.25, 0.25};
    const QVector<double> values = {0, 100, 100, 0, 0, 0, 50, 50, 0};
    int i = 0;
    // The values matter as much as the keys: at 0.2 the level must go 0 then 50. Swapping two
    // points with equal keys would leave the keys sorted but draw the edge wrongly.
    for (auto it = data->constBegin(); it != data->constEnd(); ++it, ++i) {
        QCOMPARE(it->key, keys.at(i));
        QCOMPARE(it->value, values.at(i));
    }
}

void TestLightSourcePlots::previewEmptyListLeavesAxes()
{
    LightSourcePreviewPlot plot;
    plot.setCurves({curve({0, 1}, {5, 5})});
    // Set after the first curve is loaded, so the empty list is the one call that could still move
    // the axis.
    plot.xAxis->setRange(2, 4);
    plot.setCurves({});
    QCOMPARE(plot.graph(0)->dataCount(), 0);
    QCOMPARE(plot.xAxis->range(), QCPRange(2, 4));
}

void TestLightSourcePlots::previewTimeAxisStopsAtZero()
{
    LightSourcePreviewPlot plot;
    plot.xAxis->setRange(-3, 5);
    // The negative part is cut off and the upper end stays at 5; the range is not shifted to 0 to
    // 8.
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 5));
    // Zooming out about a point near 0 gives 0 .. upper, narrower than asked.
    plot.xAxis->scaleRange(4.0, 1.0);
    // Scaling 0 to 5 by 4 about 1.0 asks for -3 to 17, and the lower end is again cut to 0.
    QCOMPARE(plot.xAxis->range().lower, 0.0);
    QVERIFY(plot.xAxis->range().upper > 5.0);
}

void TestLightSourcePlots::previewCurrentRangeStartsBelowZero()
{
    LightSourcePreviewPlot plot;
    // The upper bound alone is taken over. The lower one stays at -0.5, which keeps the zero line
    // inside the plot.
    plot.setCurrentRange(QCPRange(100, 1050));
    QCOMPARE(plot.yAxis->range(), QCPRange(-0.5, 1050));
}

void TestLightSourcePlots::previewWheelByModifier_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("timeZooms");
    // The modifiers travel through the table as an int and are cast back to flags in the test.
    QTest::newRow("plain wheel") << int(Qt::NoModifier) << true;
    QTest::newRow("ctrl") << int(Qt::ControlModifier) << true;
    QTest::newRow("shift does nothing") << int(Qt::ShiftModifier) << false;
}

void TestLightSourcePlots::previewWheelByModifier()
{
    QFETCH(int, modifiers);
    QFETCH(bool, timeZooms);
    LightSourcePreviewPlot plot;
    // The resize and replot lay out the axes at a known size before the wheel event arrives at the
    // centre.
    plot.resize(400, 300);
    plot.replot();
    // A range well above zero keeps the cut at zero from affecting the result.
    plot.xAxis->setRange(20, 40);
    const QCPRange timeBefore = plot.xAxis->range();
    const QCPRange currentBefore = plot.yAxis->range();
    wheel(&plot, Qt::KeyboardModifiers(modifiers));
    // Covers both outcomes in one check: the time range must change exactly when the row says so.
    // The current axis must stay put in every row, shift included.
    QCOMPARE(plot.xAxis->range() != timeBefore, timeZooms);
    QCOMPARE(plot.yAxis->range(), currentBefore);
}

void TestLightSourcePlots::previewDoubleClickResetsTime()
{
    LightSourcePreviewPlot plot;
    plot.resize(400, 300);
    plot.replot();
    plot.xAxis->setRange(3, 4);
    // Differs from the default upper bound of 2000, so a reset that also touched the current axis
    // would show up below.
    plot.yAxis->setRange(-0.5, 300);
    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 10));
    QCOMPARE(plot.yAxis->range(), QCPRange(-0.5, 300));
}

// The view follows once the cursor reaches 60 % of the visible width. At 7 s on a 10 s axis the
// cursor is put back at 60 %, so the lower end becomes 7 - 6 = 1. At 5.9 s nothing moves.
void TestLightSourcePlots::liveCursorFollows_data()
{
    QTest::addColumn<double>("cursor");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::newRow("3 s stays") << 3.0 << 0.0 << 10.0;
    QTest::newRow("7 s moves") << 7.0 << 1.0 << 11.0;
    QTest::newRow("just below 60 %") << 5.9 << 0.0 << 10.0;
}

void TestLightSourcePlots::liveCursorFollows()
{
    QFETCH(double, cursor);
    QFETCH(double, lower);
    QFETCH(double, upper);
    LightSourcePlot plot;
    QCOMPARE(plot.timeAxis()->range(), QCPRange(0, 10));
    plot.setCursorPosition(cursor);
    QCOMPARE(plot.timeAxis()->range().lower, lower);
    QCOMPARE(plot.timeAxis()->range().upper, upper);
    QCOMPARE(plot.cursorPosition(), cursor);
}

// The two cursor moves depend on each other, because the second starts from the range the first
// one left.
void TestLightSourcePlots::liveZoomedThenCursorReturns()
{
    LightSourcePlot plot;
    plot.timeAxis()->setRange(0, 2);
    plot.setCursorPosition(3.0);
    QCOMPARE(plot.timeAxis()->range().lower, 0.0);
    // The cursor is beyond the 2 s view, so the upper end becomes 3 + 40 % of 2 = 3.8 while the
    // lower end stays at 0. The tolerance absorbs floating-point rounding.
    QVERIFY(qAbs(plot.timeAxis()->range().upper - 3.8) < 1e-9);
    plot.setCursorPosition(3.5);
    // The next move past 60 % of the widened view brings back the full default range.
    QCOMPARE(plot.timeAxis()->range(), QCPRange(0, 10));
}

void TestLightSourcePlots::liveWithoutAutoscrollKeepsRange()
{
    LightSourcePlot plot;
    plot.setAutoscroll(false);
    plot.timeAxis()->setRange(2, 5);
    // Far outside the visible 2 to 5, so with autoscroll on the view would have to move.
    plot.setCursorPosition(30.0);
    QCOMPARE(plot.timeAxis()->range(), QCPRange(2, 5));
}

// Replacing the curves, even with an empty list, leaves the cursor alone; clearCurves also puts it
// back to 0.
void TestLightSourcePlots::liveCurvesKeepCursor()
{
    LightSourcePlot plot;
    plot.setCursorPosition(4.0);
    plot.setCurves({curve({0, 0, 1, 1}, {0, 10, 10, 0})});
    QCOMPARE(plot.cursorPosition(), 4.0);
    QCOMPARE(plot.graph(0)->dataCount(), 4);
    plot.setCurves({});
    QCOMPARE(plot.graph(0)->dataCount(), 0);
    QCOMPARE(plot.cursorPosition(), 4.0);
    plot.clearCurves();
    QCOMPARE(plot.cursorPosition(), 0.0);
}

void TestLightSourcePlots::liveNegativeRangeShowsZero()
{
    LightSourcePlot plot;
    // Turned off so that the ranges checked here come from setRange and resetZoom and not from
    // following the cursor.
    plot.setAutoscroll(false);
    plot.timeAxis()->setRange(-4, 6);
    QCOMPARE(plot.timeAxis()->range(), QCPRange(0, 6));
    plot.resetZoom();
    QCOMPARE(plot.timeAxis()->range(), QCPRange(0, 10));
}

// The plots are widgets and need a QApplication, which this macro creates before running the
// tests.
QTEST_MAIN(TestLightSourcePlots)
#include "test_lightsourceplots.moc"
