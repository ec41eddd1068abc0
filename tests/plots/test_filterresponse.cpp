/*
 * Checks the rect that plots attenuation in dB against frequency in Hz: its defaults, the caps on
 * both axes and the double click that restores the defaults. Each test constructs the rect with a
 * ChannelPlot and reads the outcome from the plot's xAxis and yAxis, which are the rect's own
 * axes. The caps have to hold whether a range comes through the rect or is set on an axis.
 */
#include <QtTest>

#include "plots/ChannelPlot.h"
#include "plots/FilterResponseAxisRect.h"
#include "tests/plots/PlotTestUtils.h"

class TestFilterResponse : public QObject
{
    Q_OBJECT

private slots:
    void setup();
    void caps_data();
    void caps();
    void doubleClickRestoresDefaults();
};

void TestFilterResponse::setup()
{
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> rect(new FilterResponseAxisRect(&plot, true));
    QCOMPARE(rect->getAxisRectType(), 4);
    QCOMPARE(plot.axisRectCount(), 1);
    QCOMPARE(plot.xAxis, rect->axis(QCPAxis::atBottom));
    QCOMPARE(plot.graphCount(), 1);
    QCOMPARE(plot.graph(0)->pen().color(), QColor(Qt::blue));
    QCOMPARE(plot.xAxis->scaleType(), QCPAxis::stLogarithmic);
    // In QCustomPlot the scale type and the ticker are separate settings, so a logarithmic axis
    // needs both.
    QVERIFY(!plot.xAxis->ticker().dynamicCast<QCPAxisTickerLog>().isNull());
    // Starts at 1 because a logarithmic axis cannot show zero.
    QCOMPARE(plot.xAxis->range(), QCPRange(1, 13000));
    QCOMPARE(plot.yAxis->range(), QCPRange(-105, 10));
    QCOMPARE(plot.yAxis->label(), QString("Attenuation (dB)"));
    QCOMPARE(plot.xAxis->label(), QString("Frequency (Hz)"));
    QVERIFY(!rect->axis(QCPAxis::atTop)->visible());
    // At least 57 pixels, grown to the title and tick labels so the title is never cut.
    QVERIFY(rect->margins().left() >= 57);
    QVERIFY(rect->autoMargins() & QCP::msLeft);

    // Dragging the attenuation axis never goes past its caps.
    plot.yAxis->setRange(QCPRange(-300, 40));
    QCOMPARE(plot.yAxis->range(), QCPRange(-105, 10));
}

void TestFilterResponse::caps_data()
{
    QTest::addColumn<bool>("frequency");
    QTest::addColumn<QCPRange>("asked");
    QTest::addColumn<QCPRange>("shown");
    QTest::newRow("attenuation") << false << QCPRange(-200, 50) << QCPRange(-105, 10);
    QTest::newRow("attenuation inside") << false << QCPRange(-60, 0) << QCPRange(-60, 0);
    // Each end is capped on its own: 20000 comes down to 13000 while 10 stays.
    QTest::newRow("frequency") << true << QCPRange(10, 20000) << QCPRange(10, 13000);
    QTest::newRow("frequency inside") << true << QCPRange(2, 500) << QCPRange(2, 500);
}

void TestFilterResponse::caps()
{
    QFETCH(bool, frequency);
    QFETCH(QCPRange, asked);
    QFETCH(QCPRange, shown);
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> rect(new FilterResponseAxisRect(&plot, true));
    if (frequency) {
        rect->setRangeX(asked);
        QCOMPARE(plot.xAxis->range(), shown);
    } else {
        rect->setRangeY(asked);
        QCOMPARE(plot.yAxis->range(), shown);
    }
}

void TestFilterResponse::doubleClickRestoresDefaults()
{
    ChannelPlot plot;
    QSharedPointer<ChannelAxisRect> rect(new FilterResponseAxisRect(&plot, true));
    showPlot(&plot);
    plot.xAxis->setRange(QCPRange(1, 1000));  // as the lock-in settings narrow it
    plot.yAxis->setRange(QCPRange(-50, 0));
    // In place before the first double click, so that a dialog opened by either one is recorded.
    ModalWatcher watcher;
    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, rect->rect().center());
    QCOMPARE(plot.xAxis->range(), QCPRange(1, 13000));
    QCOMPARE(plot.yAxis->range(), QCPRange(-105, 10));
    // Also on an axis, and no range dialog opens.
    plot.xAxis->setRange(QCPRange(1, 1000));
    // Three pixels below the rect's bottom edge is on the bottom axis, outside the rect itself.
    const QPoint onAxis(rect->rect().center().x(), rect->rect().bottom() + 3);
    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, onAxis);
    QCOMPARE(plot.xAxis->range(), QCPRange(1, 13000));
    QVERIFY(watcher.opened.isEmpty());
}

QTEST_MAIN(TestFilterResponse)
#include "test_filterresponse.moc"
