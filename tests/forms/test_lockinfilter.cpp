#include <QDoubleSpinBox>
#include <QtTest>

#include "consolewidgets/HdmiLockInFilterSettingWidget.h"
#include "consolewidgets/LockInFilterDesign.h"
#include "plots/ChannelPlot.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/ConsoleGlobalSettings.h"

// Reference attenuations of the 1001-tap Hamming-windowed sinc (window denominator N, unit gain
// at 0 Hz), computed once term by term in double precision with an independent script.
class TestLockInFilter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void design();
    void response_data();
    void response();
    void pointCounts_data();
    void pointCounts();
    void tableEqualsDirectSum_data();
    void tableEqualsDirectSum();
    void formDrawsRecordCutoff();
    void formEditRedraws();
    void formRateBelowTwo();

private:
    // The acquisition records of the console each case builds its forms for (new in every case).
    ConsoleGlobalSettings mGlobals;
};

void TestLockInFilter::init()
{
    mGlobals = ConsoleGlobalSettings();
    mGlobals.hdmi()->setAcquisitionRate(12166);
}

void TestLockInFilter::cleanupTestCase()
{
    mGlobals.hdmi()->setAcquisitionRate(12166);
}

void TestLockInFilter::design()
{
    const QVector<double> c = nsLockInFilter::designLowPass(12, 12166, 1001);
    QCOMPARE(c.size(), 1001);
    double sum = 0;
    for (double v : c)
        sum += v;
    QVERIFY(qAbs(sum - 1.0) < 1e-12);
    // Symmetric about the middle tap except for the window's N denominator: the largest is 500.
    QVERIFY(std::max_element(c.begin(), c.end()) - c.begin() == 500);
    QVERIFY(nsLockInFilter::designLowPass(12, 0, 1001).isEmpty());
    QVERIFY(nsLockInFilter::designLowPass(12, 12166, 0).isEmpty());
}

void TestLockInFilter::response_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<double>("db");
    QTest::newRow("0 Hz") << 0 << 0.0;
    QTest::newRow("12 Hz") << 12 << -4.455995;
    QTest::newRow("24 Hz") << 24 << -20.221540;
    QTest::newRow("100 Hz") << 100 << -79.209882;
}

void TestLockInFilter::response()
{
    QFETCH(int, frequency);
    QFETCH(double, db);
    const QVector<double> response =
        nsLockInFilter::responseDb(nsLockInFilter::designLowPass(12, 12166, 1001), 12166);
    QVERIFY(frequency < response.size());
    QVERIFY2(qAbs(response[frequency] - db) < 1e-4, qPrintable(QString::number(response[frequency], 'f', 6)));
}

void TestLockInFilter::pointCounts_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("points");
    QTest::newRow("12166") << 12166 << 6083;
    QTest::newRow("6041") << 6041 << 3020;
    QTest::newRow("372") << 372 << 186;
    QTest::newRow("3") << 3 << 1;
    QTest::newRow("2") << 2 << 1;
    QTest::newRow("1") << 1 << 0;
    QTest::newRow("0") << 0 << 0;
}

void TestLockInFilter::pointCounts()
{
    QFETCH(int, rate);
    QFETCH(int, points);
    const QVector<double> c = nsLockInFilter::designLowPass(12, rate, 1001);
    QCOMPARE(nsLockInFilter::responseDb(c, rate).size(), points);
}

void TestLockInFilter::tableEqualsDirectSum_data()
{
    // Which way responseDb takes depends on the rate: the split transform at 12166
    // (2·7·11·79), the table at a prime rate. Each way is also checked alone at the default
    // rate.
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("way");
    QTest::newRow("12166, as chosen (transform)") << 12166 << 0;
    QTest::newRow("12163 (prime), as chosen (table)") << 12163 << 0;
    QTest::newRow("12166 by the table") << 12166 << 1;
    QTest::newRow("12166 by the transform") << 12166 << 2;
}

void TestLockInFilter::tableEqualsDirectSum()
{
    // Reference: the same sums in extended precision, with exact arguments (f·n reduced modulo fs
    // before the angle is formed). The direct double sum forms angles up to about 3000 rad and
    // carries their rounding; the folded table and transform do not.
    QFETCH(int, rate);
    QFETCH(int, way);
    const QVector<double> c = nsLockInFilter::designLowPass(12, rate, 1001);
    const QVector<double> fast = way == 1 ? nsLockInFilter::responseDbByTable(c, rate)
                                 : way == 2 ? nsLockInFilter::responseDbByTransform(c, rate)
                                            : nsLockInFilter::responseDb(c, rate);
    const QVector<double> direct = nsLockInFilter::responseDbDirect(c, rate);
    QCOMPARE(fast.size(), direct.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    double tableWorst = 0, tableWorstPassband = 0, directVsTablePassband = 0;
    for (int f = 0; f < fast.size(); ++f) {
        long double re = 0, im = 0;
        int k = 0;
        for (int n = 0; n < c.size(); ++n) {
            const long double angle = 2 * pi * k / rate;
            re += c[n] * cosl(angle);
            im += c[n] * sinl(angle);
            k = (k + f) % rate;
        }
        const double reference = double(20 * log10l(sqrtl(re * re + im * im)));
        if (reference > -150)
            tableWorst = std::max(tableWorst, qAbs(fast[f] - reference));
        if (reference > -100) {
            tableWorstPassband = std::max(tableWorstPassband, qAbs(fast[f] - reference));
            directVsTablePassband = std::max(directVsTablePassband, qAbs(fast[f] - direct[f]));
        }
    }
    QVERIFY2(tableWorst < 1e-7, qPrintable(QString::number(tableWorst)));
    QVERIFY2(tableWorstPassband < 1e-9, qPrintable(QString::number(tableWorstPassband)));
    QVERIFY2(directVsTablePassband < 1e-8, qPrintable(QString::number(directVsTablePassband)));
}

void TestLockInFilter::formDrawsRecordCutoff()
{
    auto record = QSharedPointer<HdmiSettings>::create();
    record->setCutoffFrequency(24);
    HdmiLockInFilterSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(record);

    auto* box = form.findChild<QDoubleSpinBox*>(QStringLiteral("dsb_cutoffFreq"));
    QCOMPARE(box->value(), 24.0);
    QCOMPARE(form.getCoefficients().size(), 1001);

    ChannelPlot* plot = form.responsePlot();
    QCOMPARE(plot->graphCount(), 1);
    QCPGraph* graph = plot->graph(0);
    QCOMPARE(graph->data()->size(), 6083);
    QCOMPARE(graph->data()->at(0)->key, 0.0);
    QVERIFY(qAbs(graph->data()->at(0)->value) < 1e-9);
    QCOMPARE(graph->keyAxis()->range().upper, 6082.0);
    QCOMPARE(graph->keyAxis()->range().lower, 1.0);
    QCOMPARE(graph->keyAxis()->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(graph->keyAxis()->numberFormat(), QStringLiteral("eb"));
    QCOMPARE(graph->keyAxis()->label(), QStringLiteral("Frequency (Hz)"));
    QCOMPARE(graph->valueAxis()->label(), QStringLiteral("Attenuation (dB)"));
    // Cut-off 24 Hz: about -6 dB at the cut-off rather than -20 dB as with 12 Hz.
    QVERIFY(graph->data()->at(24)->value > -7);
}

void TestLockInFilter::formEditRedraws()
{
    HdmiLockInFilterSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(QSharedPointer<HdmiSettings>::create());
    ChannelPlot* plot = form.responsePlot();
    QVERIFY(qAbs(plot->graph(0)->data()->at(24)->value - (-20.221540)) < 1e-4);

    auto* box = form.findChild<QDoubleSpinBox*>(QStringLiteral("dsb_cutoffFreq"));
    box->setValue(48);
    QCOMPARE(form.getHdmiSettings()->getCutoffFrequency(), 48.0);
    QCOMPARE(plot->graphCount(), 1);
    QVERIFY(plot->graph(0)->data()->at(24)->value > -1);

    // The rate is read when drawing: a new rate gives a new point count.
    mGlobals.hdmi()->setAcquisitionRate(372);
    form.onUpdateResponseFilter();
    QCOMPARE(plot->graph(0)->data()->size(), 186);
    QCOMPARE(plot->graph(0)->keyAxis()->range().upper, 185.0);
}

void TestLockInFilter::formRateBelowTwo()
{
    mGlobals.hdmi()->setAcquisitionRate(1);
    HdmiLockInFilterSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(QSharedPointer<HdmiSettings>::create());
    ChannelPlot* plot = form.responsePlot();
    QCOMPARE(plot->graphCount(), 1);
    QCOMPARE(plot->graph(0)->data()->size(), 0);
    QCOMPARE(plot->graph(0)->keyAxis()->range(), QCPRange(1, 1000));

    mGlobals.hdmi()->setAcquisitionRate(0);
    form.onUpdateResponseFilter();
    QCOMPARE(plot->graph(0)->data()->size(), 0);
    QVERIFY(form.getCoefficients().isEmpty());
}

QTEST_MAIN(TestLockInFilter)
#include "test_lockinfilter.moc"
