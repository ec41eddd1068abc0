// A live plot that autoscrolls keeps its picture from one tick to the next and draws only what
// changed: the result must be, pixel for pixel, the plot drawn whole at the same ranges, in the
// plot's picture and on screen.
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

#include "plots/LegendText.h"
#include "plots/VoltAxisRect.h"
#include "tests/plots/PlotTestUtils.h"
#include "tests/support/InstantLegend.h"

namespace {

void setInstantValues(ChannelPlot* plot, int tick)
{
    const int rows = plot->getAllGraphs().size();
    for (int row = 0; row < rows;) {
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

// The same with a legend the traces show through: it moves with them and is drawn again.
std::unique_ptr<ChannelPlot> seeThroughLegendPlot()
{
    std::unique_ptr<ChannelPlot> plot = photometryPlot();
    plot->legend->setBrush(Qt::NoBrush);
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


// A plot that keeps its picture and its twin drawn whole at every tick, fed the same samples.
struct TwinPlots
{
    std::unique_ptr<ChannelPlot> kept;
    std::unique_ptr<ChannelPlot> whole;
    double window = 0;
    qint64 sample = 0;
    int ticks = 0;
    int partialTicks = 0;
    int movedTicks = 0;
    qint64 differing = 0;
    qint64 differingOnScreen = 0;

    TwinPlots(const std::function<std::unique_ptr<ChannelPlot>()>& make, double seconds, const QSize& size)
        : kept(make()), whole(make()), window(seconds)
    {
        for (ChannelPlot* plot : {kept.get(), whole.get()}) {
            plot->setAutoscrolling(true);
            plot->setAutoscrollingWindow(window);
            showPlot(plot, size.width(), size.height());
        }
    }

    // One display tick on both, then the two pictures compared; false when the ranges differ.
    bool tick()
    {
        constexpr double rate = 12166.0;
        const int perTick = int(rate * 0.01);
        const double lastLower = kept->getRangeX().lower;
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
            if (ticks % 7 == 3)
                setInstantValues(plot, ticks);
            plot->updatePlot();
            if (plot == whole.get()) {
                plot->redrawWhole();
                plot->replot();
                continue;
            }
            // The kept plot is refreshed at once, as a queued refresh whose paint follows, and
            // as one whose paint comes only after the next tick's replot.
            plot->replot(ticks % 3 == 0 ? QCustomPlot::rpImmediateRefresh : QCustomPlot::rpRefreshHint);
        }
        const bool painted = ticks % 3 != 2;
        if (painted)
            QCoreApplication::sendPostedEvents(kept.get(), QEvent::UpdateRequest);
        sample += perTick;
        ++ticks;
        if (kept->getRangeX() != whole->getRangeX() || !whole->lastRepaintedRegion().isEmpty())
            return false;
        const bool partial = !kept->lastRepaintedRegion().isEmpty();
        partialTicks += partial ? 1 : 0;
        if (partial && kept->getRangeX().lower != lastLower)
            ++movedTicks;
        const QImage wholeDrawing = whole->grab().toImage();
        differing += differingPixels(kept->grab().toImage(), wholeDrawing);
        // What is on screen: the widget's own pixels, where after a tick that kept the picture
        // in place only the parts drawn again were copied.
        if (painted)
            differingOnScreen += differingPixels(kept->screen()->grabWindow(kept->winId()).toImage(), wholeDrawing);
        return true;
    }

    static qint64 differingPixels(const QImage& first, const QImage& second)
    {
        const QImage a = first.convertToFormat(QImage::Format_RGB32);
        const QImage b = second.convertToFormat(QImage::Format_RGB32);
        if (a.size() != b.size())
            return qint64(a.width()) * a.height();
        qint64 count = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x)
                count += p[x] != q[x] ? 1 : 0;
        }
        return count;
    }
};

class TestPlotScroll : public QObject
{
    Q_OBJECT

private slots:
    void scrolledTickIsWholeDrawing_data();
    void scrolledTickIsWholeDrawing();
    void otherChangesDrawWhole_data();
    void otherChangesDrawWhole();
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
    // Many columns a tick: more than the legend's edges the band moves away from it.
    QTest::newRow("photometry, 0.5 s") << 0 << 0.5 << QSize(900, 260) << true;
    QTest::newRow("photometry, see-through legend") << 3 << 2.0 << QSize(700, 240) << true;
    QTest::newRow("headstage, 5 rects") << 1 << 4.0 << QSize(640, 700) << true;
    QTest::newRow("intan, 4 rects") << 2 << 3.0 << QSize(800, 600) << true;
}

void TestPlotScroll::scrolledTickIsWholeDrawing()
{
    QFETCH(int, kind);
    QFETCH(double, window);
    QFETCH(QSize, size);
    QFETCH(bool, keeps);
    const std::function<std::unique_ptr<ChannelPlot>()> make[] = {photometryPlot, headstagePlot, intanPlot,
                                                                   seeThroughLegendPlot};
    TwinPlots twins(make[kind], window, size);
    // Past the first quarter window the time axis moves at every tick.
    const int ticks = int(window * 100 * 0.75) + 150;
    for (int tick = 0; tick < ticks; ++tick)
        QVERIFY(twins.tick());
    // The check can fail: most ticks kept the picture and moved it.
    if (keeps) {
        QVERIFY2(twins.partialTicks > ticks * 3 / 4,
                 qPrintable(QStringLiteral("%1 of %2 ticks").arg(twins.partialTicks).arg(ticks)));
        QVERIFY2(twins.movedTicks > 50, qPrintable(QString::number(twins.movedTicks)));
    }
    QVERIFY2(twins.differing == 0,
             qPrintable(QStringLiteral("%1 pixels differ over %2 ticks").arg(twins.differing).arg(ticks)));
    QVERIFY2(twins.differingOnScreen == 0,
             qPrintable(QStringLiteral("%1 pixels differ on screen over %2 ticks").arg(twins.differingOnScreen).arg(ticks)));
}

void TestPlotScroll::otherChangesDrawWhole_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("value range") << 0;
    QTest::newRow("trace colour") << 1;
    QTest::newRow("legend hidden") << 2;
    QTest::newRow("size") << 3;
    QTest::newRow("time axis selected") << 4;
    QTest::newRow("traces cleared") << 5;
    QTest::newRow("note added") << 6;
}

// A tick that changes anything but the time axis' position draws the plot whole, and the ticks
// after it keep the new picture.
void TestPlotScroll::otherChangesDrawWhole()
{
    QFETCH(int, change);
    TwinPlots twins(photometryPlot, 2.0, QSize(700, 240));
    for (int tick = 0; tick < 200; ++tick)
        QVERIFY(twins.tick());
    QVERIFY(twins.partialTicks > 0);
    for (ChannelPlot* plot : {twins.kept.get(), twins.whole.get()}) {
        switch (change) {
        case 0:
            plot->setRangeY(QCPRange(-1, 3));
            break;
        case 1:
            plot->getAllGraphs().at(1)->setPen(QPen(Qt::yellow));
            break;
        case 2:
            plot->setLegendVisible(false);
            break;
        case 3:
            plot->resize(plot->width() - 37, plot->height() + 11);
            break;
        case 4:
            plot->xAxis->setSelectedParts(QCPAxis::spAxis | QCPAxis::spTickLabels);
            break;
        case 5:
            plot->clearAllData();
            break;
        case 6: {
            NoteRecord record;
            record.title = QStringLiteral("N");
            const QCPAxisRect* rect = plot->getMainAxisRect().data();
            QVERIFY(plot->addNote(QPoint(rect->left() + rect->width() / 2, rect->top() + rect->height() / 2), record));
            break;
        }
        }
    }
    const int partialBefore = twins.partialTicks;
    QVERIFY(twins.tick());
    // (A note is drawn by a replot of its own, which draws the plot whole.)
    if (change <= 4)
        QCOMPARE(twins.partialTicks, partialBefore);
    for (int tick = 0; tick < 30; ++tick)
        QVERIFY(twins.tick());
    QVERIFY(twins.partialTicks > partialBefore);
    QVERIFY2(twins.differing == 0, qPrintable(QStringLiteral("%1 pixels differ").arg(twins.differing)));
    QVERIFY2(twins.differingOnScreen == 0,
             qPrintable(QStringLiteral("%1 pixels differ on screen").arg(twins.differingOnScreen)));
}

QTEST_MAIN(TestPlotScroll)
#include "test_plotscroll.moc"
