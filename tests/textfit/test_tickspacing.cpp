// Tick labels kept apart on narrow plots: the filter response's decades (where "100" and "1000"
// ran together), a clock time axis (where the ROI plot's times overlapped) and a plain value
// axis, each at a few widths. Without the spacing the same plots do run their labels together,
// so the check sees what it is meant to see.
#include <QtTest>

#include <qcustomplot.h>

#include "plotbase/TickSpacing.h"
#include "tests/textfit/TextFit.h"

namespace
{
enum Kind { Decades, Clock, Plain };

QCustomPlot* makePlot(Kind kind, int width, bool spaced)
{
    auto* plot = new QCustomPlot;
    plot->resize(width, 200);
    QCPAxis* x = plot->xAxis;
    switch (kind) {
    case Decades:
        x->setScaleType(QCPAxis::stLogarithmic);
        x->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
        x->setRange(1, 10000);
        break;
    case Clock: {
        auto ticker = QSharedPointer<QCPAxisTickerTime>::create();
        ticker->setTimeFormat(QStringLiteral("%h:%m:%s:%z"));
        x->setTicker(ticker);
        x->setRange(0, 10);
        break;
    }
    case Plain:
        x->setRange(-1500, 1500);
        break;
    }
    if (spaced)
        TickSpacing::keepApart(plot);
    plot->show();
    // The first drawing lays the rect out; the second fits its ticks to it.
    plot->replot();
    plot->replot();
    return plot;
}

int labelsShown(QCPAxis* axis)
{
    int n = 0;
    const QVector<double> ticks = axis->tickVector();
    for (double t : ticks)
        n += axis->range().contains(t) ? 1 : 0;
    return n;
}
} // namespace

class TestTickSpacing : public QObject
{
    Q_OBJECT

private slots:
    void labelsStandApart_data();
    void labelsStandApart();
    void scrollingKeepsTheCount();
};

void TestTickSpacing::labelsStandApart_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("crowdedWidth"); // a width at which the plain ticker crowds its labels
    for (int width : {160, 260, 420, 900}) {
        QTest::newRow(qPrintable(QStringLiteral("decades %1").arg(width))) << int(Decades) << width << 180;
        QTest::newRow(qPrintable(QStringLiteral("clock %1").arg(width))) << int(Clock) << width << 300;
        QTest::newRow(qPrintable(QStringLiteral("plain %1").arg(width))) << int(Plain) << width << 200;
    }
}

void TestTickSpacing::labelsStandApart()
{
    QFETCH(int, kind);
    QFETCH(int, width);
    QFETCH(int, crowdedWidth);
    QScopedPointer<QCustomPlot> crowded(makePlot(Kind(kind), crowdedWidth, false));
    QVERIFY2(!textfit::plotProblemsOf(crowded.data()).isEmpty(), "the unspaced plot should crowd its labels");

    QScopedPointer<QCustomPlot> plot(makePlot(Kind(kind), width, true));
    const QStringList problems = textfit::plotProblemsOf(plot.data());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // Fewer labels, never none; a wide plot keeps the ticker's own count.
    QVERIFY(labelsShown(plot->xAxis) >= 1);
    if (width >= 900)
        QVERIFY2(labelsShown(plot->xAxis) >= 4, qPrintable(QString::number(labelsShown(plot->xAxis))));
}

// A scrolling time axis keeps its width: the count found once holds, and the labels stay apart.
void TestTickSpacing::scrollingKeepsTheCount()
{
    QScopedPointer<QCustomPlot> plot(makePlot(Clock, 300, true));
    const int count = plot->xAxis->ticker()->tickCount();
    for (int s = 1; s < 20; ++s) {
        plot->xAxis->setRange(s * 0.37, s * 0.37 + 10);
        plot->replot();
        QCOMPARE(plot->xAxis->ticker()->tickCount(), count);
        QVERIFY(textfit::plotProblemsOf(plot.data()).isEmpty());
    }
}

QTEST_MAIN(TestTickSpacing)
#include "test_tickspacing.moc"
