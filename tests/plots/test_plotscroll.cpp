// A live plot that autoscrolls keeps its picture from one tick to the next and draws only what
// changed: the result must be, pixel for pixel, the plot drawn whole at the same ranges.
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

#include "plots/LegendText.h"
#include "plots/VoltAxisRect.h"
#include "tests/plots/PlotTestUtils.h"

namespace {

// The legend of instant values the consoles put in a plot's top right corner.
void addInstantLegend(ChannelPlot* plot)
{
    QCPLegend* legend = plot->legend;
    legend->clearItems();
    placeLegendTopRight(plot, legend);
    legend->setLayer(QStringLiteral("legend"));
    int row = 0;
    for (QCPGraph* graph : plot->getAllGraphs()) {
        legend->addItem(new LegendPlottableItem(legend, graph));
        auto* value = new LegendTextElement(plot, QStringLiteral("--"), QFont(QStringLiteral("Sans"), 8, QFont::Bold));
        legend->addElement(row++, 1, value);
        value->setLayer(QStringLiteral("legend"));
    }
    legend->setVisible(true);
}

void setInstantValues(ChannelPlot* plot, int tick)
{
    int row = 0;
    for (QCPGraph* graph : plot->getAllGraphs()) {
        if (auto* text = qobject_cast<QCPTextElement*>(plot->legend->element(row++, 1)))
            text->setText(QStringLiteral("%1 V").arg(std::sin(tick * 0.37 + row) * (tick % 3 ? 1 : 10), 0, 'f', 3));
    }
}

std::unique_ptr<ChannelPlot> photometryPlot()
{
    auto plot = std::make_unique<ChannelPlot>();
    plot->setMainAxisRect(QSharedPointer<ChannelAxisRect>(new VoltAxisRect(plot.get(), true)));
    plot->clearAllData();
    QList<QSharedPointer<GraphProperties>> records;
    for (int i = 0; i < 3; ++i) {
        records << makeProperties(0, i, -1, QStringLiteral("T%1").arg(i));
        records.last()->graphColor = QColor::fromHsv(60 * i, 200, 230);
    }
    plot->setGraphsProperties(records);
    addInstantLegend(plot.get());
    plot->setRangeY(QCPRange(-2, 2));
    return plot;
}

std::unique_ptr<ChannelPlot> headstagePlot()
{
    auto plot = std::make_unique<TavoChannelPlot>();
    arrangeTavoPlot(plot.get());
    QList<QSharedPointer<GraphProperties>> records;
    for (int series = 0; series < 5; ++series) {
        records << makeProperties(series, 0, -1, QStringLiteral("S%1").arg(series));
        records.last()->graphColor = QColor::fromHsv(70 * series, 200, 230);
    }
    plot->setGraphsProperties(records);
    addInstantLegend(plot.get());
    return std::unique_ptr<ChannelPlot>(plot.release());
}

std::unique_ptr<ChannelPlot> intanPlot()
{
    auto plot = std::make_unique<IntanChannelPlot>();
    arrangeIntanPlot(plot.get(), {0, 1, 2, 3});
    QList<QSharedPointer<GraphProperties>> records;
    for (int e = 0; e < 4; ++e) {
        records << makeProperties(e, 0, -1, QStringLiteral("E%1").arg(e));
        records.last()->graphColor = QColor::fromHsv(40 * e, 200, 230);
    }
    plot->setGraphsProperties(records);
    addInstantLegend(plot.get());
    return std::unique_ptr<ChannelPlot>(plot.release());
}

// One display tick's samples of trace `index` at `rate`, from sample `first` on.
QVector<QPointF> tickPoints(int index, double rate, qint64 first, int count)
{
    QVector<QPointF> points(count);
    for (int i = 0; i < count; ++i) {
        const double t = double(first + i) / rate;
        points[i] = QPointF(t, 0.8 * std::sin(2 * M_PI * (1.3 + index) * t) + 0.3 * std::sin(2 * M_PI * 208.6 * t)
                                   + 0.05 * std::sin(2 * M_PI * 2999 * t + index));
    }
    return points;
}

} // namespace

class TestPlotScroll : public QObject
{
    Q_OBJECT

private slots:
    void scrolledTickIsWholeDrawing_data();
    void scrolledTickIsWholeDrawing();
};

void TestPlotScroll::scrolledTickIsWholeDrawing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("window");
    QTest::addColumn<QSize>("size");
    // Whether most ticks keep the picture: plots whose rects do not all scroll together are
    // drawn whole, which must be as right.
    QTest::addColumn<bool>("keeps");
    QTest::newRow("photometry, 10 s") << 0 << 10.0 << QSize(900, 260) << true;
    QTest::newRow("photometry, 2 s") << 0 << 2.0 << QSize(700, 240) << true;
    QTest::newRow("headstage, 5 rects") << 1 << 4.0 << QSize(640, 700) << true;
    QTest::newRow("intan, 4 rects") << 2 << 3.0 << QSize(800, 600) << true;
}

void TestPlotScroll::scrolledTickIsWholeDrawing()
{
    QFETCH(int, kind);
    QFETCH(double, window);
    QFETCH(QSize, size);
    QFETCH(bool, keeps);
    const std::function<std::unique_ptr<ChannelPlot>()> make[] = {photometryPlot, headstagePlot, intanPlot};
    // The plot that keeps its picture, and its twin drawn whole at every tick.
    std::unique_ptr<ChannelPlot> kept = make[kind]();
    std::unique_ptr<ChannelPlot> whole = make[kind]();
    for (ChannelPlot* plot : {kept.get(), whole.get()}) {
        plot->setAutoscrolling(true);
        plot->setAutoscrollingWindow(window);
        showPlot(plot, size.width(), size.height());
    }
    constexpr double rate = 12166.0;
    const int perTick = int(rate * 0.01);
    qint64 sample = 0;
    int partialTicks = 0;
    int movedTicks = 0;
    qint64 differing = 0;
    double lastLower = kept->getRangeX().lower;
    // Past the first quarter window the time axis moves at every tick.
    const int ticks = int(window * 100 * 0.75) + 150;
    for (int tick = 0; tick < ticks; ++tick) {
        for (ChannelPlot* plot : {kept.get(), whole.get()}) {
            const QList<QCPGraph*> graphs = plot->getAllGraphs();
            for (int g = 0; g < graphs.size(); ++g) {
                const QSharedPointer<DataModel> model = static_cast<ChannelGraph*>(graphs.at(g))->getDataModel();
                model->addDataPoints(tickPoints(g, rate, sample, perTick));
                // The oldest points leave as saving takes them, once a window and a half is held.
                const int held = model->getNewPointCount();
                if (held > int(1.5 * window * rate))
                    model->removeDataBefore(model->getData()->at(held - int(1.2 * window * rate))->key);
            }
            if (tick % 7 == 3)
                setInstantValues(plot, tick);
            plot->updatePlot();
            if (plot == whole.get())
                plot->redrawWhole();
            plot->replot();
        }
        sample += perTick;
        QCOMPARE(kept->getRangeX(), whole->getRangeX());
        const bool partial = !kept->lastRepaintedRegion().isEmpty();
        partialTicks += partial ? 1 : 0;
        if (partial && kept->getRangeX().lower != lastLower)
            ++movedTicks;
        lastLower = kept->getRangeX().lower;
        QVERIFY(whole->lastRepaintedRegion().isEmpty());
        const QImage a = kept->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = whole->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(a.size(), b.size());
        qint64 here = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x)
                here += p[x] != q[x] ? 1 : 0;
        }
        differing += here;
    }
    // The check can fail: most ticks kept the picture and moved it.
    if (keeps) {
        QVERIFY2(partialTicks > ticks * 3 / 4, qPrintable(QStringLiteral("%1 of %2 ticks").arg(partialTicks).arg(ticks)));
        QVERIFY2(movedTicks > 50, qPrintable(QString::number(movedTicks)));
    }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ over %2 ticks").arg(differing).arg(ticks)));
}

QTEST_MAIN(TestPlotScroll)
#include "test_plotscroll.moc"
