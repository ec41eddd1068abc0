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
    void formCurveAsBefore_data();
    void formCurveAsBefore();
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

namespace
{
// The ways of summing the response a case takes.
enum Way
{
    asChosen,
    byTable,
    byTransform,
    byDft
};

QVector<double> responseBy(int way, const QVector<double>& c, int rate)
{
    switch (way) {
    case byTable:
        return nsLockInFilter::responseDbByTable(c, rate);
    case byTransform:
        return nsLockInFilter::responseDbByTransform(c, rate);
    case byDft:
        return nsLockInFilter::responseDbByDft(c, rate);
    default:
        return nsLockInFilter::responseDb(c, rate);
    }
}

// |H| from its value in dB.
double magnitude(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The rounding of the library's transform, against the unit gain at 0 Hz (its largest errors at
// the instruments' rates are below 1e-13): far below what the plot can show.
constexpr double transformRounding = 1e-12;
} // namespace

void TestLockInFilter::tableEqualsDirectSum_data()
{
    // Which way responseDb takes depends on the rate: the library's transform at every rate the
    // instruments offer, the table at a prime rate. Each way is also checked alone at the
    // default rate. The table and the split transform, every sine and cosine exact, are held to
    // the exact sums in dB down to -150 dB; the library's transform to them within its rounding.
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("way");
    QTest::addColumn<bool>("exactTerms");
    QTest::newRow("12166, as chosen (DFT)") << 12166 << int(asChosen) << false;
    QTest::newRow("6041, as chosen (DFT)") << 6041 << int(asChosen) << false;
    QTest::newRow("2534, as chosen (DFT)") << 2534 << int(asChosen) << false;
    QTest::newRow("1008, as chosen (DFT)") << 1008 << int(asChosen) << false;
    QTest::newRow("372, as chosen (DFT)") << 372 << int(asChosen) << false;
    QTest::newRow("12163 (prime), as chosen (table)") << 12163 << int(asChosen) << true;
    QTest::newRow("12166 by the table") << 12166 << int(byTable) << true;
    QTest::newRow("12166 by the transform") << 12166 << int(byTransform) << true;
    QTest::newRow("12166 by the DFT") << 12166 << int(byDft) << false;
}

void TestLockInFilter::tableEqualsDirectSum()
{
    // Reference: the same sums in extended precision, with exact arguments (f·n reduced modulo fs
    // before the angle is formed). The direct double sum forms angles up to about 3000 rad and
    // carries their rounding; the folded table and transform do not.
    QFETCH(int, rate);
    QFETCH(int, way);
    QFETCH(bool, exactTerms);
    const QVector<double> c = nsLockInFilter::designLowPass(12, rate, 1001);
    const QVector<double> fast = responseBy(way, c, rate);
    const QVector<double> direct = nsLockInFilter::responseDbDirect(c, rate);
    QCOMPARE(fast.size(), direct.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    double tableWorst = 0, tableWorstPassband = 0, directVsTablePassband = 0, magnitudeWorst = 0;
    for (int f = 0; f < fast.size(); ++f) {
        long double re = 0, im = 0;
        int k = 0;
        for (int n = 0; n < c.size(); ++n) {
            const long double angle = 2 * pi * k / rate;
            re += c[n] * cosl(angle);
            im += c[n] * sinl(angle);
            k = (k + f) % rate;
        }
        const long double exact = sqrtl(re * re + im * im);
        const double reference = double(20 * log10l(exact));
        magnitudeWorst = std::max(magnitudeWorst, double(fabsl(magnitude(fast[f]) - exact)));
        if (reference > -150)
            tableWorst = std::max(tableWorst, qAbs(fast[f] - reference));
        if (reference > -100) {
            tableWorstPassband = std::max(tableWorstPassband, qAbs(fast[f] - reference));
            directVsTablePassband = std::max(directVsTablePassband, qAbs(fast[f] - direct[f]));
        }
    }
    QVERIFY2(magnitudeWorst < transformRounding, qPrintable(QString::number(magnitudeWorst)));
    if (exactTerms) {
        QVERIFY2(tableWorst < 1e-7, qPrintable(QString::number(tableWorst)));
        QVERIFY2(tableWorstPassband < 1e-9, qPrintable(QString::number(tableWorstPassband)));
        QVERIFY2(directVsTablePassband < 1e-8, qPrintable(QString::number(directVsTablePassband)));
    } else {
        QVERIFY2(tableWorstPassband < 1e-7, qPrintable(QString::number(tableWorstPassband)));
        QVERIFY2(directVsTablePassband < 1e-7, qPrintable(QString::number(directVsTablePassband)));
    }
}

void TestLockInFilter::formCurveAsBefore_data()
{
    QTest::addColumn<int>("rate");
    // Every rate the form can be drawn at.
    const auto choices = HdmiGlobalSettings::acquisitionRateChoices();
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        QTest::newRow(qPrintable(it.value())) << int(it.key().first);
}

void TestLockInFilter::formCurveAsBefore()
{
    // The form draws what the library's transform gives, and that is the curve the split
    // transform drew before, point for point within the transform's rounding.
    QFETCH(int, rate);
    mGlobals.hdmi()->setAcquisitionRate(rate);
    HdmiLockInFilterSettingWidget form(2, mGlobals.hdmi());
    form.setSettings(QSharedPointer<HdmiSettings>::create());
    auto* box = form.findChild<QDoubleSpinBox*>(QStringLiteral("dsb_cutoffFreq"));
    box->setValue(30);

    const QVector<double> before = nsLockInFilter::responseDbByTransform(form.getCoefficients(), rate);
    const QVector<double> now = nsLockInFilter::responseDbByDft(form.getCoefficients(), rate);
    const QCPGraphDataContainer& drawn = *form.responsePlot()->graph(0)->data();
    QCOMPARE(drawn.size(), before.size());
    double worst = 0, worstPassbandDb = 0;
    for (int f = 0; f < before.size(); ++f) {
        const QCPGraphData& point = *(drawn.constBegin() + f);
        QCOMPARE(point.key, double(f));
        QCOMPARE(point.value, now[f]);
        worst = std::max(worst, qAbs(magnitude(point.value) - magnitude(before[f])));
        if (before[f] > -100)
            worstPassbandDb = std::max(worstPassbandDb, qAbs(point.value - before[f]));
    }
    QVERIFY2(worst < transformRounding, qPrintable(QString::number(worst)));
    QVERIFY2(worstPassbandDb < 1e-7, qPrintable(QString::number(worstPassbandDb)));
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
