// Software lock-in: window bookkeeping, the demodulated amplitude of a synthetic carrier, the
// filtered products against a direct sum, and the missing-sample repair.

#include "realtime/LockinOperation.h"

#include <QtTest>

#include <cmath>

namespace {

using Points = QVector<QPointF>;

constexpr double rate = 12166.0;
constexpr double carrier = 208.616;

Points carrierSine(int n, double amplitude, double phase, int first = 0)
{
    Points p;
    p.reserve(n);
    for (int i = first; i < first + n; ++i) {
        const double t = i / rate;
        p.append(QPointF(t, amplitude * std::sin(2 * M_PI * carrier * t + phase)));
    }
    return p;
}

struct Collector
{
    explicit Collector(RealTimeOperation *op)
    {
        QObject::connect(op, &RealTimeOperation::sendProcessedData, [this](const Points &p) { calls.append(p); });
    }
    Points all() const
    {
        Points out;
        for (const Points &p : calls)
            out += p;
        return out;
    }
    QVector<Points> calls;
};

// Correlation of x with kernel k anchored at column a, reflect-101 border, written out.
double correlate(const std::vector<double> &x, const std::vector<double> &k, int a, int i)
{
    const int n = static_cast<int>(x.size());
    double sum = 0;
    for (int j = 0; j < static_cast<int>(k.size()); ++j) {
        int idx = i + j - a;
        while (idx < 0 || idx >= n)
            idx = idx < 0 ? -idx : 2 * (n - 1) - idx;
        sum += k[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(idx)];
    }
    return sum;
}

LockinParameters defaults()
{
    LockinParameters p;
    p.cutoffFrequency = 12.0;
    p.samplingRate = 12166;
    p.referenceFrequency = carrier;
    return p;
}

} // namespace

class TestLockin : public QObject
{
    Q_OBJECT

private slots:
    void phaseStep_data();
    void phaseStep();
    void kernels();
    void windows();
    void flushCounts_data();
    void flushCounts();
    void amplitudeOfACarrier_data();
    void amplitudeOfACarrier();
    void matchesADirectSum();
    void phaseJumpDecisions_data();
    void phaseJumpDecisions();
    void missingSampleRepaired();
};

void TestLockin::phaseStep_data()
{
    QTest::addColumn<int>("samplingRate");
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("step");
    QTest::newRow("defaults") << 12166 << 208.616 << 0.10;
    QTest::newRow("1 kHz, 50 Hz") << 1000 << 50.0 << 0.31;
    QTest::newRow("exact hundredth") << 1000 << 100.0 / (2 * M_PI) * 0.5 << 0.05;
}

void TestLockin::phaseStep()
{
    QFETCH(int, samplingRate);
    QFETCH(double, reference);
    QFETCH(double, step);
    LockinParameters p = defaults();
    p.samplingRate = static_cast<quint16>(samplingRate);
    p.referenceFrequency = reference;
    LockinOperation op(p);
    QVERIFY2(std::abs(op.phaseStep() - step) < 1e-12, qPrintable(QString::number(op.phaseStep(), 'g', 17)));
}

void TestLockin::kernels()
{
    // Taps sum to 1: the DC gain is 1; the pass band is flat and the double-carrier term
    // of the products is far below it.
    LockinOperation op(defaults());
    for (const std::vector<double> *k : {&op.outputKernel(), &op.checkKernel()}) {
        QCOMPARE(int(k->size()), LockinOperation::kernelLength);
        double sum = 0;
        for (double v : *k)
            sum += v;
        QVERIFY(std::abs(sum - 1) < 1e-12);
    }
    auto gainAt = [](const std::vector<double> &k, double f) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < k.size(); ++i) {
            re += k[i] * std::cos(2 * M_PI * f / rate * i);
            im += k[i] * std::sin(2 * M_PI * f / rate * i);
        }
        return std::hypot(re, im);
    };
    QVERIFY(gainAt(op.outputKernel(), 1) > 0.99);
    QVERIFY(gainAt(op.outputKernel(), 2 * carrier) < 1e-3);
    QVERIFY(gainAt(op.checkKernel(), carrier / 4) > 0.99);
    QVERIFY(gainAt(op.checkKernel(), 2 * carrier) < 1e-3);
}

void TestLockin::windows()
{
    LockinOperation op(defaults());
    Collector out(&op);
    const Points in = carrierSine(4004, 1, 0);
    op.processData(in.mid(0, 4003));
    QVERIFY(out.calls.isEmpty());
    op.processData(in.mid(4003));
    QCOMPARE(out.calls.size(), 1);
    QCOMPARE(out.calls.at(0).size(), 2002);
    QCOMPARE(op.bufferedPoints(), 2002);
    // The first output belongs to input point 1001; the window's outputs are consecutive.
    QCOMPARE(out.calls.at(0).first().x(), in.at(1001).x());
    QCOMPARE(out.calls.at(0).last().x(), in.at(3002).x());
    // The next window continues directly.
    op.processData(carrierSine(2002, 1, 0, 4004));
    QCOMPARE(out.calls.size(), 2);
    QCOMPARE(out.calls.at(1).first().x(), in.at(3003).x());
}

void TestLockin::flushCounts_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("emitted");
    QTest::newRow("1500") << 1500 << 499;
    // At the end of the stream the whole window goes out, its last 1001 points included.
    QTest::newRow("3000") << 3000 << 1999;
    QTest::newRow("2002") << 2002 << 1001;
    QTest::newRow("1000") << 1000 << 0;
}

void TestLockin::flushCounts()
{
    QFETCH(int, points);
    QFETCH(int, emitted);
    LockinOperation op(defaults());
    Collector out(&op);
    const Points in = carrierSine(points, 1, 0);
    op.processData(in);
    QVERIFY(out.calls.isEmpty());
    op.flush();
    QCOMPARE(out.calls.size(), 1);
    QCOMPARE(out.calls.at(0).size(), emitted);
    if (emitted) {
        QCOMPARE(out.calls.at(0).first().x(), in.at(1001).x());
        QCOMPARE(out.calls.at(0).last().x(), in.last().x());
    }
    QCOMPARE(op.bufferedPoints(), 0);
    QCOMPARE(op.timeOffset(), 0.0);
    op.flush(); // nothing held: nothing emitted
    QCOMPARE(out.calls.size(), 1);
}

void TestLockin::amplitudeOfACarrier_data()
{
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("phase");
    QTest::newRow("1 V") << 1.0 << 0.0;
    QTest::newRow("0.25 V, 1.2 rad") << 0.25 << 1.2;
    QTest::newRow("3 V, -2 rad") << 3.0 << -2.0;
}

void TestLockin::amplitudeOfACarrier()
{
    QFETCH(double, amplitude);
    QFETCH(double, phase);
    LockinOperation op(defaults());
    Collector out(&op);
    const Points in = carrierSine(12166 * 2, amplitude, phase);
    for (int b = 0; b < in.size(); b += 121)
        op.processData(in.mid(b, 121));
    const Points y = out.all();
    QVERIFY(y.size() > 15000);
    for (const QPointF &p : y)
        if (std::abs(p.y() - amplitude) > 0.01 * amplitude)
            QFAIL(qPrintable(QString("%1 at %2 s").arg(p.y()).arg(p.x())));
}

void TestLockin::matchesADirectSum()
{
    // The emitted magnitude against the products correlated tap by tap, with the centred
    // anchor and the reflected border, over a flush that reaches both ends of the window.
    LockinParameters p = defaults();
    p.cutoffFrequency = 40;
    LockinOperation op(p);
    Collector out(&op);
    Points in = carrierSine(1700, 1.0, 0.4);
    for (int i = 0; i < in.size(); ++i)
        in[i].ry() += 0.3 * std::sin(0.0137 * i * i / 100.0) + 0.1; // not a pure carrier
    op.processData(in);
    op.flush();
    const Points y = out.all();
    QCOMPARE(y.size(), 1700 - 1001);

    const int n = in.size();
    std::vector<double> ps(n), pc(n);
    const double T = (in.last().x() - in.first().x()) / (n - 1);
    double t = in.first().x();
    for (int i = 0; i < n; ++i) {
        if (i)
            t += T;
        ps[i] = in.at(i).y() * std::sin(2 * M_PI * carrier * t);
        pc[i] = in.at(i).y() * std::cos(2 * M_PI * carrier * t);
    }
    for (int i = 1001; i < n; ++i) {
        const double q = correlate(ps, op.outputKernel(), 500, i);
        const double c = correlate(pc, op.outputKernel(), 500, i);
        const double expected = 2 * std::hypot(q, c);
        if (std::abs(y.at(i - 1001).y() - expected) > 1e-9)
            QFAIL(qPrintable(QString("point %1: %2 against %3").arg(i).arg(y.at(i - 1001).y()).arg(expected)));
    }
}

void TestLockin::phaseJumpDecisions_data()
{
    QTest::addColumn<double>("mean");
    QTest::addColumn<QVector<double>>("series");
    QTest::addColumn<bool>("located");
    QTest::addColumn<double>("meanAfter");

    QVector<double> flat(200, 1.0);
    QTest::newRow("no mean yet: mean of the series") << -1.0 << flat << false << 1.0;
    QTest::newRow("empty series keeps the mean") << 1.5 << QVector<double>{} << false << 1.5;

    QVector<double> abrupt = flat;
    for (int i = 100; i < abrupt.size(); ++i)
        abrupt[i] = 1.0 + 1.05 * 0.1;
    QTest::newRow("1.05 steps at once: reset, no repair") << 1.0 << abrupt << false << -1.0;

    // The causal check filter spreads a missing sample's phase advance over many points:
    // a gentle ramp of one step, with a kink where the sample went missing.
    QVector<double> ramp = flat;
    for (int i = 100; i < ramp.size(); ++i)
        ramp[i] = 1.0 - 0.1077 * std::min(1.0, (i - 99) / 60.0) * (i < 130 ? 0.5 : 1.0);
    QTest::newRow("ramp of one step: located") << 1.0 << ramp << true << 1.0;
}

void TestLockin::phaseJumpDecisions()
{
    QFETCH(double, mean);
    QFETCH(QVector<double>, series);
    QFETCH(bool, located);
    QFETCH(double, meanAfter);
    LockinOperation op(defaults());
    op.setMeanPhase(mean);
    const std::vector<double> p(series.begin(), series.end());
    const int index = op.findPhaseJump(p);
    QCOMPARE(index != -1, located);
    if (located)
        QVERIFY(index >= 1001 - 499 + 100 - 12 && index < 1001 - 499 + 200);
    QVERIFY(std::abs(op.meanPhase() - meanAfter) < 1e-12);
}

void TestLockin::missingSampleRepaired()
{
    // A carrier with one sample left out of the stream: the lock-in puts one point back and
    // moves the later times by one period, so the output stays continuous in time.
    LockinOperation op(defaults());
    Collector out(&op);
    Points in = carrierSine(12166 * 3, 1.0, 0.5);
    const int dropped = 15000;
    in.remove(dropped);
    for (int i = dropped; i < in.size(); ++i)
        in[i].rx() -= 1 / rate; // the receiver stamps samples by count: times close up
    for (int b = 0; b < in.size(); b += 121)
        op.processData(in.mid(b, 121));
    op.flush();
    const Points y = out.all();
    QVERIFY2(std::abs(op.timeOffset()) < 1e-15, "flush clears the offset");
    // One more output point than without a repair, uniformly spaced.
    LockinOperation plain(defaults());
    Collector plainOut(&plain);
    Points intact = carrierSine(12166 * 3 - 1, 1.0, 0.5);
    for (int b = 0; b < intact.size(); b += 121)
        plain.processData(intact.mid(b, 121));
    plain.flush();
    QCOMPARE(y.size(), plainOut.all().size() + 1);
    for (int i = 1; i < y.size(); ++i)
        if (std::abs(y.at(i).x() - y.at(i - 1).x() - 1 / rate) > 1e-9)
            QFAIL(qPrintable(QString("gap at output %1").arg(i)));
    for (const QPointF &p : y)
        if (std::abs(p.y() - 1.0) > 0.02)
            QFAIL(qPrintable(QString("amplitude %1 at %2 s").arg(p.y()).arg(p.x())));
}

QTEST_GUILESS_MAIN(TestLockin)
#include "test_lockin.moc"
