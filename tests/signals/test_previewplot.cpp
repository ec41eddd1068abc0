#include <QtTest>

#include "plots/PreviewPlot.h"
#include "signals/SignalPreview.h"
#include "common/constants/PreviewPlotConstants.h"

class TestPreviewPlot : public QObject
{
    Q_OBJECT

private slots:
    void startsThemed();
    void timeRangeFollowsTheCurve_data();
    void timeRangeFollowsTheCurve();
    void timeAxisNeverGoesBelowZero();
    void doubleClickWithoutDataKeepsRange();
    void frequencyLegend_data();
    void frequencyLegend();
    void valueAxes();
    void shiftWheelDoesNotZoom();
    void damagedCurveDrawsNothing();
};

static QList<QVector<double>> ramp(int n, double last)
{
    QVector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = last * i / (n - 1);
        y[i] = i % 2;
    }
    return {x, y};
}

void TestPreviewPlot::startsThemed()
{
    PreviewPlot plot;
    QCOMPARE(plot.graphCount(), 1);
    QCOMPARE(plot.xAxis->range(), previewTimeRange);
    QCOMPARE(plot.yAxis->range(), previewVoltageRange);
    QCOMPARE(plot.yAxis->label(), QStringLiteral("Voltage (V)"));
    QCOMPARE(plot.xAxis->selectedBasePen().color(), plotSelectionColor);
    QVERIFY(!plot.axisRect()->rangeZoomAxis(Qt::Vertical));
    QVERIFY(qSharedPointerDynamicCast<QCPAxisTickerTime>(plot.xAxis->ticker()));
}

void TestPreviewPlot::timeRangeFollowsTheCurve_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("upper");
    QTest::newRow("40000 points fitted") << 40000 << 12.5;
    QTest::newRow("40001 points show 10 s") << 40001 << 10.0;
}

void TestPreviewPlot::timeRangeFollowsTheCurve()
{
    QFETCH(int, points);
    QFETCH(double, upper);
    PreviewPlot plot;
    plot.setPreviewData(ramp(points, 12.5));
    QCOMPARE(plot.xAxis->range().lower, 0.0);
    QCOMPARE(plot.xAxis->range().upper, upper);
    QCOMPARE(plot.graph(0)->dataCount(), points);
    QCOMPARE(plot.graph(0)->brush().color(), plotFillColor);
}

void TestPreviewPlot::timeAxisNeverGoesBelowZero()
{
    PreviewPlot plot;
    plot.xAxis->setRange(-2, 8);
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 8));
}

void TestPreviewPlot::doubleClickWithoutDataKeepsRange()
{
    PreviewPlot plot;
    plot.resize(400, 200);
    plot.xAxis->setRange(3, 7);
    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QCOMPARE(plot.xAxis->range(), QCPRange(3, 7));
    plot.setPreviewData(ramp(10, 4.0));
    plot.xAxis->setRange(1, 2);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(200, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    emit plot.mouseDoubleClick(&click);
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 4));
}

void TestPreviewPlot::frequencyLegend_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<QString>("name");
    QTest::newRow("1000") << 1000.0 << "Frequency: 1000 Hz";
    QTest::newRow("0.5") << 0.5 << "Frequency: 0.5 Hz";
    QTest::newRow("1234567") << 1234567.0 << "Frequency: 1.23457e+06 Hz";
}

void TestPreviewPlot::frequencyLegend()
{
    QFETCH(double, frequency);
    QFETCH(QString, name);
    PreviewPlot plot;
    plot.showFrequencyLegend(frequency, true);
    plot.showFrequencyLegend(frequency, true); // re-inserted, not duplicated
    QVERIFY(plot.legend->visible());
    QCOMPARE(plot.graph(0)->name(), name);
    QCOMPARE(plot.legend->itemCount(), 1);
    QCOMPARE(plot.axisRect()->insetLayout()->elementCount(), 1);
    plot.showFrequencyLegend(frequency, false);
    QVERIFY(!plot.legend->visible());
}

void TestPreviewPlot::valueAxes()
{
    PreviewPlot plot;
    plot.setCurrentAxis(QStringLiteral("mA"));
    QCOMPARE(plot.yAxis->label(), QStringLiteral("Current (mA)"));
    QCOMPARE(plot.yAxis->range(), previewCurrentRange);
    plot.setStateAxis(QStringLiteral("TTL"));
    plot.setStateRangeY(previewStateRange);
    QCOMPARE(plot.yAxis->label(), QStringLiteral("State (TTL)"));
    auto ticker = qSharedPointerDynamicCast<QCPAxisTickerText>(plot.yAxis->ticker());
    QVERIFY(ticker);
    QCOMPARE(ticker->ticks().size(), 2);
    QCOMPARE(ticker->ticks().value(0), QStringLiteral("OFF"));
    QCOMPARE(ticker->ticks().value(1), QStringLiteral("ON"));
}

void TestPreviewPlot::shiftWheelDoesNotZoom()
{
    PreviewPlot plot;
    plot.resize(400, 200);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.xAxis->setRange(0, 10);
    const QPointF at(200, 100);
    QWheelEvent shifted(at, plot.mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &shifted);
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 10));
    QWheelEvent plain(at, plot.mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &plain);
    QVERIFY(plot.xAxis->range().size() < 10);
}

void TestPreviewPlot::damagedCurveDrawsNothing()
{
    PreviewPlot plot;
    nsSignalPreview::PulsePreviewParameters p;
    p.frequencyInHz = 0; // from a damaged file
    p.nbPulsePerSequence = 2;
    plot.setPreviewData(nsSignalPreview::generateSinePreview(p));
    QCOMPARE(plot.graph(0)->dataCount(), 0);
    QCOMPARE(plot.xAxis->range(), previewTimeRange);
}

QTEST_MAIN(TestPreviewPlot)
#include "test_previewplot.moc"
