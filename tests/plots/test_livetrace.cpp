// Live traces drawn from the summary of their points: the summary answers like a scan of the
// points while it follows appends and removals, and a plot drawn from it shows what drawing
// every point shows.
#include <QtTest>

#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <limits>

#include "plots/ChannelGraph.h"
#include "plots/ImagePaintBuffer.h"
#include "plotbase/TraceSummary.h"
#include "tests/support/PixelColumns.h"
#include "usb/DataModel.h"

#include <qcustomplot.h>

namespace {

constexpr double rate = 12166.0;

// A slow wave with noise and single-sample spikes up and down.
QVector<QPointF> noisyTrace(qint64 firstSample, int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QVector<QPointF> points(count);
    for (int i = 0; i < count; ++i) {
        const qint64 sample = firstSample + i;
        const double t = double(sample) / rate;
        double v = 1.0 + std::sin(2 * M_PI * 0.3 * t) + 0.15 * (random.generateDouble() - 0.5);
        const quint32 spike = random.bounded(2000u);
        if (spike == 0)
            v += 2.5;
        else if (spike == 1)
            v -= 2.5;
        points[i] = QPointF(t, v);
    }
    return points;
}

// Scanned extremes of points [first, last) of a container.
bool scanExtremes(const QCPGraphDataContainer& data, int first, int last, double& mn, double& mx)
{
    mn = std::numeric_limits<double>::infinity();
    mx = -std::numeric_limits<double>::infinity();
    for (int i = first; i < last; ++i) {
        const double v = (data.constBegin() + i)->value;
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    return mn <= mx;
}

TraceSummary::Journal journalOf(const DataModel& model)
{
    TraceSummary::Journal journal;
    journal.known = true;
    journal.droppedFront = model.getDroppedFrontCount();
    journal.reshapes = model.getReshapeCount();
    return journal;
}

// A plot whose lowest paint buffer is the image a live plot paints on, so that its graphs set
// the pixels of their lines themselves; the plot that draws every point keeps QCustomPlot's own
// buffer, where the painter draws every line.
class BufferedPlot : public QCustomPlot
{
public:
    explicit BufferedPlot(bool imageBuffer)
    {
        if (!imageBuffer)
            return;
        mPaintBuffers.clear();
        mPaintBuffers.append(QSharedPointer<QCPAbstractPaintBuffer>(
            new ImagePaintBuffer(viewport().size(), mBufferDevicePixelRatio, &mBackgroundBrush, &mBackgroundPixmap)));
    }
};

struct TracePlot
{
    BufferedPlot plot;
    ChannelGraph* graph;
    QSharedPointer<DataModel> model = QSharedPointer<DataModel>::create();

    explicit TracePlot(bool summary) : plot(summary)
    {
        plot.setNotAntialiasedElements(QCP::aePlottables);
        plot.setBackground(QBrush(Qt::black));
        plot.xAxis->grid()->setVisible(false);
        plot.yAxis->grid()->setVisible(false);
        graph = new ChannelGraph(plot.xAxis, plot.yAxis);
        graph->setPen(QPen(QColor(255, 0, 0), 1, Qt::SolidLine));
        graph->setAdaptiveSampling(summary);
        graph->setDataModel(model);
        plot.resize(800, 300);
    }

    QImage render(const QCPRange& keys, const QCPRange& values)
    {
        plot.xAxis->setRange(keys);
        plot.yAxis->setRange(values);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        return plot.grab().toImage();
    }
};

} // namespace

class TestLiveTrace : public QObject
{
    Q_OBJECT

private slots:
    void summaryFollowsTheStore_data();
    void summaryFollowsTheStore();
    void summaryMemoryStaysBounded();
    void summaryDrawsWhatEveryPointDraws_data();
    void summaryDrawsWhatEveryPointDraws();
    void scrollingTraceDrawsWhatEveryPointDraws_data();
    void scrollingTraceDrawsWhatEveryPointDraws();
    void graphStillSharesTheModelsStore();
    void imageBufferPaintsTheSameFrame_data();
    void imageBufferPaintsTheSameFrame();
    void ownContainerFollowsItsRemovals_data();
    void ownContainerFollowsItsRemovals();
};

// Each step changes the model, then the summary is brought in step and asked for the extremes
// of runs of every length and position, against a scan of the points.
void TestLiveTrace::summaryFollowsTheStore_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("rebuilds");

    // "a N": append N points; "d N": the model drops its N oldest points (saving); "ad N M":
    // append N points, then drop the M oldest;
    // "c": the model is cleared; "i": a late point goes before the newest;
    // "x": a point is appended behind the model's back; "z": the container is cleared and
    // refilled behind the model's back.
    QTest::newRow("appends only") << QStringList{"a 5", "a 3", "a 1000", "a 70000"}
                                  << QList<bool>{true, false, false, false};
    QTest::newRow("appends and saving")
        << QStringList{"a 40000", "d 300", "a 121", "d 121", "d 7", "a 5000", "d 30000", "a 1"}
        << QList<bool>{true, false, false, false, false, false, false, false};
    QTest::newRow("everything saved between two draws") << QStringList{"a 1000", "d 1000", "a 50"}
                                                        << QList<bool>{true, false, true};
    QTest::newRow("more saved than summarised") << QStringList{"a 1000", "ad 500 1200", "a 3"}
                                                << QList<bool>{true, true, false};
    QTest::newRow("cleared") << QStringList{"a 3000", "c", "a 200"} << QList<bool>{true, false, true};
    QTest::newRow("late point") << QStringList{"a 3000", "i", "a 10"} << QList<bool>{true, true, false};
    QTest::newRow("appended behind the model") << QStringList{"a 3000", "x", "a 10"}
                                               << QList<bool>{true, false, false};
    QTest::newRow("refilled behind the model") << QStringList{"a 3000", "z"} << QList<bool>{true, true};
}

void TestLiveTrace::summaryFollowsTheStore()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, rebuilds);

    DataModel model;
    TraceSummary summary;
    qint64 sample = 0;
    QRandomGenerator random(7);
    for (int s = 0; s < steps.size(); ++s) {
        const QStringList step = steps.at(s).split(QLatin1Char(' '));
        const int n = step.size() > 1 ? step.at(1).toInt() : 0;
        const QSharedPointer<QCPGraphDataContainer> data = model.getData();
        if (step.at(0) == QLatin1String("a")) {
            model.addProcessedPoints(noisyTrace(sample, n, quint32(sample)));
            sample += n;
        } else if (step.at(0) == QLatin1String("d")) {
            model.removeDataBefore((data->constBegin() + (n - 1))->key);
        } else if (step.at(0) == QLatin1String("ad")) {
            model.addProcessedPoints(noisyTrace(sample, n, quint32(sample)));
            sample += n;
            model.removeDataBefore((data->constBegin() + (step.at(2).toInt() - 1))->key);
        } else if (step.at(0) == QLatin1String("c")) {
            model.clear();
        } else if (step.at(0) == QLatin1String("i")) {
            const double key = ((data->constEnd() - 2)->key + (data->constEnd() - 1)->key) / 2;
            model.addProcessedPoints({QPointF(key, 9.0)});
        } else if (step.at(0) == QLatin1String("x")) {
            data->add(QCPGraphData(double(sample++) / rate, -7.0));
        } else if (step.at(0) == QLatin1String("z")) {
            const int size = data->size();
            data->clear();
            for (int i = 0; i < size; ++i)
                data->add(QCPGraphData(double(i) / rate, double(i % 17)));
        }

        const bool rebuilt = summary.sync(*data, journalOf(model));
        QCOMPARE(summary.size(), data->size());
        if (data->isEmpty())
            continue;
        QVERIFY2(rebuilt == rebuilds.at(s), qPrintable(steps.at(s)));

        const int size = data->size();
        QVector<QPair<int, int>> runs{{0, size}, {0, 1}, {size - 1, size}, {0, std::min(size, 8)}};
        for (int k = 0; k < 300; ++k) {
            const int first = int(random.bounded(quint32(size)));
            const int length = 1 + int(random.bounded(quint32(std::min(size - first, k % 3 == 0 ? 70000 : 700))));
            runs << qMakePair(first, first + length);
        }
        for (const auto& run : qAsConst(runs)) {
            double mn = 0, mx = 0, smn = 0, smx = 0;
            QVERIFY(summary.extremes(*data, run.first, run.second, mn, mx));
            scanExtremes(*data, run.first, run.second, smn, smx);
            QVERIFY2(mn == smn && mx == smx,
                     qPrintable(QStringLiteral("%1: run %2 .. %3").arg(steps.at(s)).arg(run.first).arg(run.second)));
        }
    }
}

// A trace that runs for a long time with saving taking its oldest points: the summary follows
// without starting again, and what it keeps does not grow.
void TestLiveTrace::summaryMemoryStaysBounded()
{
    DataModel model;
    TraceSummary summary;
    qint64 sample = 0;
    const int window = 100000;
    for (int tick = 0; tick < 2000; ++tick) {
        model.addProcessedPoints(noisyTrace(sample, 122, quint32(tick)));
        sample += 122;
        const int held = model.getNewPointCount();
        if (held > window + 300)
            model.removeDataBefore(model.getData()->at(held - window - 1)->key);
        const bool rebuilt = summary.sync(*model.getData(), journalOf(model));
        QCOMPARE(rebuilt, tick == 0);
    }
    double mn = 0, mx = 0, smn = 0, smx = 0;
    const auto data = model.getData();
    QVERIFY(summary.extremes(*data, 0, data->size(), mn, mx));
    scanExtremes(*data, 0, data->size(), smn, smx);
    QCOMPARE(mn, smn);
    QCOMPARE(mx, smx);
}

void TestLiveTrace::summaryDrawsWhatEveryPointDraws_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("savedBeforeDrawing");

    // 20 s of points: from whole-window views with hundreds of points per pixel column down to
    // views with a few points per column, at offsets that are no whole number of columns.
    QTest::newRow("whole trace") << 0.0 << 20.0 << 0;
    QTest::newRow("display window past the data") << -3.3 << 25.0 << 0;
    QTest::newRow("a tenth") << 4.0137 << 6.0137 << 0;
    QTest::newRow("few points per column") << 7.00011 << 7.40013 << 0;
    QTest::newRow("fewer points than columns") << 9.5 << 9.53 << 0;
    QTest::newRow("after saving took old points") << 0.0 << 20.0 << 61000;
    QTest::newRow("zoomed in after saving") << 6.2 << 6.9 << 61000;
}

void TestLiveTrace::summaryDrawsWhatEveryPointDraws()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, savedBeforeDrawing);

    TracePlot summarised(true);
    TracePlot everyPoint(false);
    const int total = int(20 * rate);
    const QCPRange values(-2.5, 4.5);
    // The summarised plot is drawn while the points arrive, so that its summary follows them
    // instead of being built once.
    for (int first = 0; first < total; first += 12166) {
        const QVector<QPointF> block = noisyTrace(first, std::min(12166, total - first), quint32(first));
        summarised.model->addProcessedPoints(block);
        everyPoint.model->addProcessedPoints(block);
        summarised.render(QCPRange(0, 20), values);
    }
    if (savedBeforeDrawing > 0) {
        for (TracePlot* p : {&summarised, &everyPoint})
            p->model->removeDataBefore(p->model->getData()->at(savedBeforeDrawing - 1)->key);
    }

    const QImage a = summarised.render(QCPRange(lower, upper), values);
    const QImage b = everyPoint.render(QCPRange(lower, upper), values);
    QCOMPARE(a.size(), b.size());
    const QRect rect = summarised.plot.axisRect()->rect();
    QCOMPARE(rect, everyPoint.plot.axisRect()->rect());

    int columnsWithTrace = 0;
    int worst = 0;
    const QString difference = compareColumns(a, b, rect, &columnsWithTrace, &worst);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(columnsWithTrace > 0);
    qDebug() << "columns" << columnsWithTrace << "largest difference" << worst;
}

void TestLiveTrace::scrollingTraceDrawsWhatEveryPointDraws_data()
{
    QTest::addColumn<double>("window");
    QTest::addColumn<int>("pointsPerTick");
    QTest::addColumn<bool>("wholeColumns");
    QTest::addColumn<bool>("movingValues");

    // A live plot's 10 ms display tick at 12166 Hz (121 or 122 new points a tick), its time
    // axis following the newest point: the pixel grid moves by a fraction of a column per tick.
    QTest::newRow("20 s window") << 20.0 << 0 << false << false;
    QTest::newRow("5 s window") << 5.0 << 0 << false << false;
    // A tick now and then much longer than the others (a busy program): the axis jumps.
    QTest::newRow("5 s window, uneven ticks") << 5.0 << 997 << false << false;
    // The axis moving by whole columns, as the channel plot's autoscrolling moves it: most
    // columns are taken again from the previous drawing, which must still draw every point.
    QTest::newRow("20 s window, whole columns") << 20.0 << 0 << true << false;
    QTest::newRow("5 s window, whole columns") << 5.0 << 0 << true << false;
    QTest::newRow("5 s window, whole columns, uneven ticks") << 5.0 << 997 << true << false;
    // The value axis zoomed or moved while the columns are taken again: the columns' pixel
    // positions follow it.
    QTest::newRow("20 s window, whole columns, values moved") << 20.0 << 0 << true << true;
}

// A trace scrolling live, old points taken away by saving as new ones come: drawn tick by tick
// from its summary, it shows at every compared tick what drawing every point shows.
void TestLiveTrace::scrollingTraceDrawsWhatEveryPointDraws()
{
    QFETCH(double, window);
    QFETCH(int, pointsPerTick);
    QFETCH(bool, wholeColumns);
    QFETCH(bool, movingValues);

    TracePlot summarised(true);
    TracePlot everyPoint(false);
    QCPRange values(-2.5, 4.5);
    const int kept = int(window * rate);
    qint64 sample = 0;
    const auto feed = [&](int count) {
        const QVector<QPointF> block = noisyTrace(sample, count, quint32(sample));
        sample += count;
        for (TracePlot* p : {&summarised, &everyPoint}) {
            p->model->addProcessedPoints(block);
            const int held = p->model->getData()->size();
            if (held > kept + 300)
                p->model->removeDataBefore(p->model->getData()->at(held - kept - 1)->key);
        }
    };
    // The axis as a live plot sets it: the newest point a quarter of the window from the right.
    const auto range = [&] {
        const double last = (summarised.model->getData()->constEnd() - 1)->key;
        double upper = last + 0.25 * window;
        if (wholeColumns) {
            const double columnTime = window / summarised.plot.axisRect()->width();
            upper = std::ceil(upper / columnTime) * columnTime;
        }
        return QCPRange(upper - window, upper);
    };
    feed(kept);
    if (movingValues) {
        // Margins that stay as they are when the value axis's labels change width: the time
        // axis then keeps moving by whole columns, and the columns are taken again.
        summarised.render(range(), values);
        for (TracePlot* p : {&summarised, &everyPoint}) {
            const QMargins margins = summarised.plot.axisRect()->margins();
            p->plot.axisRect()->setAutoMargins(QCP::msNone);
            p->plot.axisRect()->setMargins(margins);
        }
    }
    int compared = 0;
    int largest = 0;
    for (int tick = 0; tick < 300; ++tick) {
        const int count = pointsPerTick > 0 && tick % 7 == 3 ? pointsPerTick : (tick % 3 == 0 ? 122 : 121);
        feed(count);
        // Moved in the very tick that is compared, so that the columns taken again were last
        // drawn on the other value axis.
        if (movingValues && tick % 37 == 36)
            values = tick % 74 == 36 ? QCPRange(values.lower + 0.37, values.upper + 0.37)
                                     : QCPRange(values.lower - 0.5, values.upper + 0.9);
        const QImage a = summarised.render(range(), values);
        if (tick % 37 != 36)
            continue;
        const QImage b = everyPoint.render(range(), values);
        int columns = 0;
        int worst = 0;
        const QString difference = compareColumns(a, b, summarised.plot.axisRect()->rect(), &columns, &worst);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("tick %1, %2").arg(tick).arg(difference)));
        QVERIFY(columns > 500);
        largest = std::max(largest, worst);
        ++compared;
    }
    QCOMPARE(compared, 8);
    qDebug() << "largest difference" << largest;
}

void TestLiveTrace::imageBufferPaintsTheSameFrame_data()
{
    QTest::addColumn<QColor>("background");
    QTest::newRow("opaque background") << QColor(40, 40, 40);
    // A see-through background keeps the transparent start and QCustomPlot's blending.
    QTest::newRow("see-through background") << QColor(40, 40, 40, 120);
}

// The frame of a plot (background, axes, grid, tick labels, legend and a thick antialiased
// trace the painter draws) comes out pixel for pixel the same from the image buffer as from
// QCustomPlot's own buffer, whether the buffer starts from the background or from transparent.
void TestLiveTrace::imageBufferPaintsTheSameFrame()
{
    QFETCH(QColor, background);
    QImage pictures[2];
    for (int k = 0; k < 2; ++k) {
        BufferedPlot plot(k == 0);
        plot.setBackground(QBrush(background));
        plot.legend->setVisible(true);
        QCPGraph* graph = plot.addGraph();
        graph->setName(QStringLiteral("trace"));
        graph->setPen(QPen(QColor(0, 200, 255), 2.5));
        graph->setAntialiased(true);
        for (int i = 0; i < 200; ++i)
            graph->addData(i * 0.05, std::sin(i * 0.1));
        plot.xAxis->setLabel(QStringLiteral("Time (s)"));
        plot.xAxis->setRange(0.013, 9.87);
        plot.yAxis->setRange(-1.3, 1.2);
        plot.resize(640, 300);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        // Painted over a known ground, which shows through a see-through background.
        pictures[k] = QImage(plot.size(), QImage::Format_ARGB32);
        pictures[k].fill(QColor(250, 240, 200));
        plot.render(&pictures[k], QPoint(), QRegion(), QWidget::DrawChildren);
    }
    QCOMPARE(pictures[0].size(), pictures[1].size());
    int differing = 0;
    int largest = 0;
    for (int y = 0; y < pictures[0].height(); ++y) {
        for (int x = 0; x < pictures[0].width(); ++x) {
            const QRgb a = pictures[0].pixel(x, y);
            const QRgb b = pictures[1].pixel(x, y);
            const int difference = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                             std::abs(qBlue(a) - qBlue(b))});
            if (difference > 0)
                ++differing;
            largest = std::max(largest, difference);
        }
    }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ, by up to %2 in a colour channel")
                                            .arg(differing).arg(largest)));
}

// Everything else that reads a trace (markers, notes, instant values, saving) keeps reading
// the model's full store through the graph.
void TestLiveTrace::graphStillSharesTheModelsStore()
{
    TracePlot p(true);
    p.model->addProcessedPoints(noisyTrace(0, 50000, 1));
    p.render(QCPRange(0, 5), QCPRange(-3, 5));
    QCOMPARE(p.graph->data().data(), p.model->getData().data());
    QCOMPARE(p.graph->data()->size(), 50000);
}

void TestLiveTrace::ownContainerFollowsItsRemovals_data()
{
    QTest::addColumn<bool>("behindItsBack");
    QTest::newRow("removed through the graph") << false;
    QTest::newRow("removed from the container itself") << true;
}

// A graph that draws a container of its own (no data model), as a pulse-generator dock does:
// the oldest points leave as new ones come, between draws. Its summary follows the removals it
// is told of, and starts again after one it was not told of; either way the picture is the one
// every point draws.
void TestLiveTrace::ownContainerFollowsItsRemovals()
{
    QFETCH(bool, behindItsBack);
    TracePlot summarised(true);
    TracePlot everyPoint(false);
    for (TracePlot* p : {&summarised, &everyPoint})
        p->graph->setDataModel(QSharedPointer<DataModel>());
    const QCPRange values(-2.5, 4.5);
    const int block = 12166;
    for (int b = 0; b < 15; ++b) {
        QVector<QCPGraphData> points;
        for (const QPointF& p : noisyTrace(qint64(b) * block, block, quint32(b + 7)))
            points.append(QCPGraphData(p.x(), p.y()));
        for (TracePlot* p : {&summarised, &everyPoint})
            p->graph->data()->add(points, true);
        if (b >= 5) {
            // Keep the last five seconds, cut at a point's own time.
            const double cut = (summarised.graph->data()->constBegin() + block)->key;
            if (behindItsBack)
                summarised.graph->data()->removeBefore(cut);
            else
                summarised.graph->removeDataBefore(cut);
            everyPoint.graph->data()->removeBefore(cut);
        }
        QCOMPARE(summarised.graph->data()->size(), everyPoint.graph->data()->size());
        summarised.render(QCPRange(b - 4.0, b + 1.0), values);
    }
    QCOMPARE(summarised.graph->data()->size(), 5 * block);

    for (const QCPRange& keys : {QCPRange(10.0, 15.0), QCPRange(11.3, 12.1)}) {
        const QImage a = summarised.render(keys, values);
        const QImage b = everyPoint.render(keys, values);
        int columnsWithTrace = 0;
        int worst = 0;
        const QString difference =
            compareColumns(a, b, summarised.plot.axisRect()->rect(), &columnsWithTrace, &worst);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(columnsWithTrace > 600);
    }
}

QTEST_MAIN(TestLiveTrace)
#include "test_livetrace.moc"
