/*
 * Drives a PreviewPlot through its public calls and through real mouse and wheel events, then
 * reads back axis ranges, labels, graph data and rendered pixels. Slots ending in _data fill a
 * table, and Qt Test runs the slot of the same name once per row. Every test builds its own plot,
 * so no state passes between them. Curves travel as a list of two equally long vectors, times
 * first and values second.
 */
#include <QtTest>
#include <cmath>

#include "plots/PreviewPlot.h"
#include "signals/SignalPreview.h"
#include "common/constants/PlotConstants.h"
#include "plots/PreviewPlotTexts.h"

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
    void emptyPreviewClearsTheShownCurve();
    void fillBandCoversWhatAPolygonFillCovers_data();
    void fillBandCoversWhatAPolygonFillCovers();
};

// Gives n evenly spaced times from 0 to last, with values alternating 0, 1, 0, 1. n must be at
// least 2, because the step divides by n - 1. Multiplying before dividing makes the final time
// come out as last itself: 4.0 * 9 / 9 is 4.0.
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
    // One graph exists from construction; the other tests rely on graph(0) being there before any
    // data is set.
    QCOMPARE(plot.graphCount(), 1);
    QCOMPARE(plot.xAxis->range(), previewTimeRange);
    QCOMPARE(plot.yAxis->range(), previewVoltageRange);
    QCOMPARE(plot.yAxis->label(), QStringLiteral("Voltage (V)"));
    QCOMPARE(plot.xAxis->selectedBasePen().color(), plotSelectionColor);
    // A null vertical zoom axis means that the wheel stretches time only and leaves the value
    // scale alone.
    QVERIFY(!plot.axisRect()->rangeZoomAxis(Qt::Vertical));
    QVERIFY(qSharedPointerDynamicCast<QCPAxisTickerTime>(plot.xAxis->ticker()));
}

void TestPreviewPlot::timeRangeFollowsTheCurve_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("upper");
    // The two rows sit on either side of a limit. At 40000 points the axis ends where the curve
    // does, at 12.5 s; with one point more it ends at 10 s, although the curve still runs to 12.5
    // s.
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
    // The shorter view drops no data: all 40001 points stay in the graph, including those after 10
    // s.
    QCOMPARE(plot.graph(0)->dataCount(), points);
    QCOMPARE(plot.graph(0)->brush().color(), plotFillColor);
}

void TestPreviewPlot::timeAxisNeverGoesBelowZero()
{
    PreviewPlot plot;
    plot.xAxis->setRange(-2, 8);
    // Only the lower end is cut off. The range is not shifted to 0..10, which would keep its width
    // of 10.
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 8));
}

void TestPreviewPlot::doubleClickWithoutDataKeepsRange()
{
    PreviewPlot plot;
    plot.resize(400, 200);
    plot.xAxis->setRange(3, 7);
    // Without a curve there is nothing to fit, so a double click must leave 3..7 as it is.
    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QCOMPARE(plot.xAxis->range(), QCPRange(3, 7));
    plot.setPreviewData(ramp(10, 4.0));
    // Moves away from the fitted range first, so that going back to the whole curve, 0..4, can be
    // seen.
    plot.xAxis->setRange(1, 2);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(200, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Emits the plot's signal directly, which runs the connected handlers without going through
    // the widget's own mouse handling.
    emit plot.mouseDoubleClick(&click);
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 4));
}

void TestPreviewPlot::frequencyLegend_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<QString>("name");
    QTest::newRow("1000") << 1000.0 << "Frequency: 1000 Hz";
    QTest::newRow("0.5") << 0.5 << "Frequency: 0.5 Hz";
    // The number is written with six significant digits. 1234567 has seven, so it turns into
    // exponent form and is rounded.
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
    // The legend entry and the legend's place in the axis rect are counted separately, since
    // either could double on its own.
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
    // The cast gives null for any other ticker type, so it has to be verified before ticks() is
    // called on it.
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
    // An angle delta of 120 is one notch of an ordinary wheel, 15 degrees in eighths of a degree.
    QWheelEvent shifted(at, plot.mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &shifted);
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 10));
    // The same notch without Shift must zoom. Otherwise the check above would also pass if wheel
    // events never reached the plot.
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
    // A zero frequency has no finite period. The outcome must be no points and the starting time
    // range, not an axis stretched to an undefined end.
    QCOMPARE(plot.graph(0)->dataCount(), 0);
    QCOMPARE(plot.xAxis->range(), previewTimeRange);
}

// Counts the pixels that differ from the background. The image must hold 32 bits per pixel,
// because each scan line is read as an array of QRgb.
static int paintedPixels(const QImage& image, QColor background)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The mask drops the top byte, so only red, green and blue are compared.
        for (int x = 0; x < image.width(); ++x)
            n += (line[x] & 0xFFFFFF) != (background.rgb() & 0xFFFFFF) ? 1 : 0;
    }
    return n;
}

// What the plot shows is what it was last given: an empty preview clears the screen.
void TestPreviewPlot::emptyPreviewClearsTheShownCurve()
{
    PreviewPlot plot;
    plot.resize(400, 200);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // These are the ranges that the curve will be shown with later, so the grabs can differ only
    // by the curve itself.
    plot.xAxis->setRange(0, 4);
    plot.yAxis->setRange(-0.5, 1.5);
    plot.replot();
    // Trims two pixels per side to keep the axis lines at the border out of the picture.
    const QRect inner = plot.axisRect()->rect().adjusted(2, 2, -2, -2);
    auto screen = [&plot, &inner] { return plot.grab(inner).toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage nothing = screen();

    plot.setPreviewData(ramp(40, 4.0));
    plot.yAxis->setRange(-0.5, 1.5);
    plot.replot();
    QVERIFY(screen() != nothing);

    // Created after the explicit replot, so it counts only what the empty preview sets off by
    // itself.
    QSignalSpy replots(&plot, &QCustomPlot::afterReplot);
    plot.setPreviewData({});
    QCOMPARE(replots.count(), 1);
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 4));
    QVERIFY(screen() == nothing);
}

// The per-column band paints what the fill under every point would paint.
void TestPreviewPlot::fillBandCoversWhatAPolygonFillCovers_data()
{
    QTest::addColumn<QList<QVector<double>>>("curve");
    QTest::newRow("square train") << [] {
        QVector<double> x, y;
        for (int pulse = 0; pulse < 7; ++pulse) {
            const double t = 0.05 + pulse * 0.1;
            // Repeated times make vertical edges: each pulse rises at t and falls at t + 0.03.
            x << t << t << t + 0.03 << t + 0.03;
            y << 0 << 3 << 3 << 0;
        }
        return QList<QVector<double>>{x, y};
    }();
    QTest::newRow("sine around zero") << [] {
        QVector<double> x(2001), y(2001);
        for (int i = 0; i <= 2000; ++i) {
            x[i] = i * 0.0005;
            y[i] = 4 * std::sin(2 * M_PI * 3 * x[i]);
        }
        return QList<QVector<double>>{x, y};
    }();
    QTest::newRow("dense sine") << [] {
        // 500 cycles of 400 points each in a plot 500 pixels wide, so one pixel column has to
        // stand for hundreds of points.
        QVector<double> x(200001), y(200001);
        for (int i = 0; i <= 200000; ++i) {
            x[i] = i * 0.000005;
            y[i] = 1 + 2 * std::sin(2 * M_PI * 500 * x[i]);
        }
        return QList<QVector<double>>{x, y};
    }();
}

void TestPreviewPlot::fillBandCoversWhatAPolygonFillCovers()
{
    QFETCH(QList<QVector<double>>, curve);
    auto render = [&curve](bool band) {
        PreviewPlot plot;
        plot.resize(500, 260);
        plot.setPreviewData(curve);
        if (!band) {
            // The same data as a plain graph with its polygon fill.
            QCPGraph* plain = plot.graph(0);
            QCPGraph* reference = plot.addGraph(plain->keyAxis(), plain->valueAxis());
            reference->setBrush(plain->brush());
            reference->setPen(plain->pen());
            // Every point takes part in the reference; sampling would merge points before the
            // polygon is built.
            reference->setAdaptiveSampling(false);
            reference->setData(curve[0], curve[1], true);
            // Removed last, since the reference takes its axes, brush and pen from it.
            plot.removeGraph(plain);
        }
        // One fixed range for both renderings, wide enough for all three curves, the largest of
        // which reaches 4 and -4.
        plot.yAxis->setRange(-5, 5);
        const QRect inner = plot.axisRect()->rect().adjusted(1, 1, -1, -1);
        return plot.toPixmap(500, 260).toImage().convertToFormat(QImage::Format_RGB32).copy(inner);
    };
    const QImage band = render(true);
    const QImage polygon = render(false);
    const int bandPixels = paintedPixels(band, plotBackgroundColor);
    const int polygonPixels = paintedPixels(polygon, plotBackgroundColor);
    // Two blank images would agree perfectly, so the reference must first show a real fill. The
    // tolerance below is 2 % of it plus two columns: with 20000 pixels and a height of 200, the
    // difference must stay under 800.
    QVERIFY(polygonPixels > 1000);
    // The two differ at most along the curve's edges (one column per side).
    QVERIFY2(std::abs(bandPixels - polygonPixels) < polygonPixels / 50 + 2 * band.height(),
             qPrintable(QStringLiteral("%1 vs %2").arg(bandPixels).arg(polygonPixels)));
}

QTEST_MAIN(TestPreviewPlot)
#include "test_previewplot.moc"
