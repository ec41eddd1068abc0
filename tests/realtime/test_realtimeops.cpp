// Sequential product, interleaved means, display filter and LED artifact blanking on
// hand-made point series.

#include "realtime/ArtifactFilterOperation.h"
#include "realtime/DspFilter.h"
#include "realtime/InterleavedOperation.h"
#include "realtime/SequentialOperation.h"
#include "platform/dsp/Dsp.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

using Points = QVector<QPointF>;

// Everything an operation emits, call by call.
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

Points series(const QVector<double> &values, double t0 = 1.0, double dt = 0.001)
{
    Points p;
    for (int i = 0; i < values.size(); ++i)
        p.append(QPointF(t0 + i * dt, values.at(i)));
    return p;
}

Points sine(int n, double rate, double frequency, double amplitude = 1.0, double t0 = 0.0)
{
    Points p;
    for (int i = 0; i < n; ++i) {
        const double t = t0 + i / rate;
        p.append(QPointF(t, amplitude * std::sin(2 * M_PI * frequency * t)));
    }
    return p;
}

DspFilterParams lowPass(double cutoff, int order = 4)
{
    DspFilterParams p;
    p.filterFamily = "Butterworth";
    p.filterType = "LowPass";
    p.lowCutoff = 5;
    p.highCutoff = cutoff;
    p.samplingRate = 1000;
    p.order = order;
    return p;
}

double peak(const Points &p, int from)
{
    double m = 0;
    for (int i = from; i < p.size(); ++i)
        m = std::max(m, std::abs(p.at(i).y()));
    return m;
}

} // namespace

class TestRealTimeOps : public QObject
{
    Q_OBJECT

private slots:
    void sequentialProduct();
    void interleavedSegments();
    void interleavedCarriesOverBlocks();
    void interleavedSegmentFromTheFirstSample();
    void interleavedStaysBounded();
    void filterBuffersShortBlocks();
    void filterRateEstimate_data();
    void filterRateEstimate();
    void filterDesignSlots_data();
    void filterDesignSlots();
    void filterLowPassFollowsItsResponse();
    void filterBlocksEqualOneBlock();
    void filterRefusedDesignShowsNothing();
    void artifactEdges_data();
    void artifactEdges();
    void artifactBlanking();
    void artifactWindowAcrossBlocks();
};

void TestRealTimeOps::sequentialProduct()
{
    SequentialOperation op;
    Collector out(&op);
    const Points channel = series({2, 3, 4, 5});
    op.addReferenceData(channel);
    Points reference = series({1, 0, -2, 3});
    reference[3].setX(9.0); // no input sample at this time
    op.processData(reference);
    QCOMPARE(out.calls.size(), 1);
    const Points r = out.calls.at(0);
    QCOMPARE(r.size(), 4);
    QCOMPARE(r.at(0), QPointF(channel.at(0).x(), 2.0));
    QCOMPARE(r.at(1).y(), 0.0);
    QCOMPARE(r.at(2).y(), -8.0);
    QCOMPARE(r.at(3).x(), 9.0);
    QVERIFY(std::isnan(r.at(3).y())); // a gap, not a made-up value

    // An empty reference block emits an empty vector and forgets the channel samples.
    op.addReferenceData(channel);
    op.processData({});
    QCOMPARE(out.calls.size(), 2);
    QVERIFY(out.calls.at(1).isEmpty());
    op.processData(series({1}));
    QVERIFY(std::isnan(out.calls.at(2).at(0).y()));
}

void TestRealTimeOps::interleavedSegments()
{
    InterleavedOperation op;
    Collector out(&op);
    // On for t1..t5, off, then a short segment of two samples merged into the next one.
    const Points channel = series({7, 1, 2, 6, 9, 9, 10, 20, 0, 30, 40, 50, 0});
    const Points reference = series({0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 2, 1, 0, 0});
    op.addReferenceData(channel);
    op.processData(reference.mid(0, channel.size()));
    QCOMPARE(out.calls.size(), 1);
    const Points r = out.calls.at(0);
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.at(0).x(), (channel.at(1).x() + channel.at(5).x()) / 2);
    QCOMPARE(r.at(0).y(), (2.0 + 6.0 + 9.0) / 3);
    // Merged segment: 20, 0 (t7, t8), then 40, 50 (t10, t11); the first and last dropped.
    QCOMPARE(r.at(1).x(), (channel.at(7).x() + channel.at(11).x()) / 2);
    QCOMPARE(r.at(1).y(), (0.0 + 40.0) / 2);
}

void TestRealTimeOps::interleavedCarriesOverBlocks()
{
    InterleavedOperation op;
    Collector out(&op);
    const Points channel = series({1, 2, 3, 4, 5, 6, 7, 8});
    const Points reference = series({1, 1, 1, 1, 1, 1, 0, 0});
    op.addReferenceData(channel.mid(0, 3));
    op.processData(reference.mid(0, 3));
    op.addReferenceData(channel.mid(3, 3));
    op.processData(reference.mid(3, 3));
    QVERIFY(out.all().isEmpty()); // still on
    op.addReferenceData(channel.mid(6));
    op.processData(reference.mid(6));
    const Points r = out.all();
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.at(0).x(), (channel.at(0).x() + channel.at(5).x()) / 2);
    QCOMPARE(r.at(0).y(), (2.0 + 3 + 4 + 5) / 4);

    // After a reset nothing of the old segment is left.
    op.addReferenceData(channel.mid(0, 2));
    op.processData(reference.mid(0, 2));
    op.reset();
    QCOMPARE(op.bufferedPoints(), 0);
    op.addReferenceData(channel.mid(0, 8));
    op.processData(series({0, 0, 1, 1, 1, 1, 0, 0}));
    QCOMPARE(out.all().size(), 2);
    QCOMPARE(out.all().at(1).y(), (4.0 + 5) / 2);
}

// An acquisition's first sample is at time 0; a segment that opens there starts there.
void TestRealTimeOps::interleavedSegmentFromTheFirstSample()
{
    InterleavedOperation op;
    Collector out(&op);
    const Points channel = series({1, 2, 3, 4, 5, 6}, 0.0);
    op.addReferenceData(channel);
    op.processData(series({1, 1, 1, 1, 1, 0}, 0.0));
    QCOMPARE(out.all().size(), 1);
    QCOMPARE(out.all().at(0).x(), (0.0 + channel.at(4).x()) / 2);
    QCOMPARE(out.all().at(0).y(), (2.0 + 3 + 4) / 3);
}

void TestRealTimeOps::interleavedStaysBounded()
{
    // An hour of blocks of 121 at 12166 Hz whose reference never turns on.
    InterleavedOperation op;
    Collector out(&op);
    const int block = 121;
    Points channel(block), reference(block);
    const qint64 blocks = 12166LL * 3600 / block;
    for (qint64 b = 0; b < blocks; ++b) {
        for (int i = 0; i < block; ++i) {
            const double t = (b * block + i) / 12166.0;
            channel[i] = QPointF(t, 1.0);
            reference[i] = QPointF(t, 0.0);
        }
        op.addReferenceData(channel);
        op.processData(reference);
        if (op.bufferedPoints() != 0)
            QFAIL("points pile up in the buffers");
    }
    QVERIFY(out.all().isEmpty());
}

void TestRealTimeOps::filterBuffersShortBlocks()
{
    DspFilter filter(lowPass(100));
    Collector out(&filter);
    const Points p = sine(19, 1000, 10);
    filter.processData(p.mid(0, 9));
    QCOMPARE(out.calls.size(), 1);
    QVERIFY(out.calls.at(0).isEmpty());
    filter.processData(p.mid(9));
    QCOMPARE(out.calls.at(1).size(), 19);
    QCOMPARE(out.calls.at(1).at(0).x(), p.at(0).x());
}

void TestRealTimeOps::filterRateEstimate_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<double>("rate");
    QTest::newRow("ten points 1 ms apart") << sine(10, 1000, 10) << 1000.0;
    QTest::newRow("only the first ten intervals") << (sine(11, 1000, 1) + Points{QPointF(5, 0)}) << 1000.0;
    Points repeated = sine(10, 1000, 10);
    repeated[3].setX(repeated[2].x());
    // The interval 2 -> 3 is empty and left out; 3 -> 4 is two periods long.
    QTest::newRow("equal times left out") << repeated << (7 * 1000.0 + 500.0) / 8;
    QTest::newRow("all equal times") << Points(10, QPointF(1, 1)) << 0.0;
}

void TestRealTimeOps::filterRateEstimate()
{
    QFETCH(Points, points);
    QFETCH(double, rate);
    const double estimate = DspFilter::estimateSamplingRate(points);
    QVERIFY(std::isfinite(estimate));
    QVERIFY2(std::abs(estimate - rate) < 1e-6, qPrintable(QString::number(estimate)));
}

void TestRealTimeOps::filterDesignSlots_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVector<double>>("expected");
    QTest::newRow("butterworth low") << "Butterworth" << "LowPass" << QVector<double>{1000, 4, 300, 0, 0};
    QTest::newRow("bessel high") << "Bessel" << "HighPass" << QVector<double>{1000, 4, 100, 0, 0};
    QTest::newRow("band centre and width") << "Butterworth" << "BandPass" << QVector<double>{1000, 4, 200, 200, 0};
    QTest::newRow("chebyshev I ripple") << "ChebyshevI" << "LowPass" << QVector<double>{1000, 4, 300, 0.5, 0};
    QTest::newRow("chebyshev II stop band") << "ChebyshevII" << "BandStop" << QVector<double>{1000, 4, 200, 200, 40};
    QTest::newRow("unknown family") << "Elliptic" << "LowPass" << QVector<double>{};
    QTest::newRow("unknown type") << "Butterworth" << "None" << QVector<double>{};
}

void TestRealTimeOps::filterDesignSlots()
{
    QFETCH(QString, family);
    QFETCH(QString, type);
    QFETCH(QVector<double>, expected);
    DspFilterParams p = lowPass(300);
    p.filterFamily = family;
    p.filterType = type;
    p.lowCutoff = 100;
    p.passBandRipple = 0.5;
    p.stopBandRipple = 40;
    std::unique_ptr<Dsp::Filter> design(DspFilter::createDesign(p));
    if (expected.isEmpty()) {
        QVERIFY(!design);
        return;
    }
    QVERIFY(design);
    QVERIFY(design->isValid());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(design->getParam(i), expected.at(i));
}

void TestRealTimeOps::filterLowPassFollowsItsResponse()
{
    // Order 4 Butterworth at 100 Hz, rate 1000: after the transient each sine comes out with
    // the gain the design's own response gives at its frequency.
    for (double f : {10.0, 400.0}) {
        DspFilter filter(lowPass(100));
        Collector out(&filter);
        const Points in = sine(2000, 1000, f);
        for (int b = 0; b < in.size(); b += 100)
            filter.processData(in.mid(b, 100));
        const Points y = out.all();
        QCOMPARE(y.size(), in.size());
        const double gain = std::abs(filter.design()->response(f / 1000.0));
        QVERIFY2(std::abs(peak(y, 1000) - gain) < 0.01 * std::max(gain, 0.01),
                 qPrintable(QString("%1 Hz: %2 against %3").arg(f).arg(peak(y, 1000)).arg(gain)));
        if (f == 10.0)
            QVERIFY(gain > 0.99);
        else
            QVERIFY(gain < 1e-3);
    }
}

void TestRealTimeOps::filterBlocksEqualOneBlock()
{
    DspFilterParams p = lowPass(50, 10);
    const Points in = sine(500, 1000, 30) + sine(500, 1000, 120, 0.5, 0.5);
    DspFilter whole(p), split(p);
    Collector a(&whole), b(&split);
    whole.processData(in);
    split.processData(in.mid(0, 137));
    split.processData(in.mid(137));
    QCOMPARE(b.all(), a.all());

    // After a reset the state starts again.
    split.reset();
    split.processData(in);
    QCOMPARE(b.calls.last(), a.all());
}

void TestRealTimeOps::filterRefusedDesignShowsNothing()
{
    // A 600 Hz cut-off at 1000 Hz is beyond half the rate: the layer refuses the design and
    // the trace shows nothing, rather than raw points under the name of filtered ones.
    DspFilter filter(lowPass(600));
    Collector out(&filter);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be designed"));
    filter.processData(sine(20, 1000, 10));
    filter.processData(sine(20, 1000, 10, 1, 0.02)); // logged once only
    QCOMPARE(out.calls.size(), 2);
    QVERIFY(out.calls.at(0).isEmpty());
    QVERIFY(out.calls.at(1).isEmpty());

    // Equal times do not divide by zero: no rate, no design, nothing shown.
    DspFilter still(lowPass(100));
    Collector out2(&still);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be designed"));
    still.processData(Points(12, QPointF(3, 1)));
    QVERIFY(out2.all().isEmpty());
}

void TestRealTimeOps::artifactEdges_data()
{
    QTest::addColumn<QVector<double>>("reference");
    QTest::addColumn<std::vector<int>>("edges");
    QTest::newRow("step up") << QVector<double>{0, 0, 0, 1, 1, 1} << std::vector<int>{2, 3};
    QTest::newRow("step of 0.4") << QVector<double>{0, 0, 0, 0.4, 0.4, 0.4} << std::vector<int>{};
    QTest::newRow("step at the first column") << QVector<double>{0, 1, 1, 1} << std::vector<int>{0 + 1};
    QTest::newRow("flat") << QVector<double>{1, 1, 1} << std::vector<int>{};
}

void TestRealTimeOps::artifactEdges()
{
    QFETCH(QVector<double>, reference);
    QFETCH(std::vector<int>, edges);
    ArtifactFilterOperation op(0.0002);
    op.addReferenceData(series(reference));
    QCOMPARE(op.edgeColumns(), edges);
}

void TestRealTimeOps::artifactBlanking()
{
    // 14000 samples/s, 0.2 ms: a step between columns k-1 and k zeroes k-1 ... k+3.
    const double dt = 1.0 / 14000;
    const int k = 10;
    QVector<double> ref(30, 0.0), values(30, 5.0);
    for (int i = k; i < 30; ++i)
        ref[i] = 1.0;
    ArtifactFilterOperation op(0.0002);
    Collector out(&op);
    op.addReferenceData(series(ref, 1.0, dt));
    op.processData(series(values, 1.0, dt));
    const Points r = out.all();
    QCOMPARE(r.size(), 30);
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(r.at(i).x(), 1.0 + i * dt);
        QCOMPARE(r.at(i).y(), (i >= k - 1 && i <= k + 3) ? 0.0 : 5.0);
    }

    // An edge list longer than the channel block (blocks of unequal length) blanks what exists.
    op.addReferenceData(series(ref, 2.0, dt));
    op.processData(series(QVector<double>(k, 5.0), 2.0, dt));
    QCOMPARE(out.calls.last().size(), k);
    QCOMPARE(out.calls.last().at(k - 1).y(), 0.0);
}

void TestRealTimeOps::artifactWindowAcrossBlocks()
{
    const double dt = 1.0 / 14000;
    ArtifactFilterOperation op(0.0002);
    Collector out(&op);
    // First block: no previous block, so no window between blocks; an edge two samples
    // before the end carries its window into the next block.
    op.addReferenceData(series({1, 1, 1, 1, 1, 1, 0, 0}, 1.0, dt));
    op.processData(series({5, 5, 5, 5, 5, 5, 5, 5}, 1.0, dt));
    QCOMPARE(out.calls.at(0).at(0).y(), 5.0);
    QCOMPARE(out.calls.at(0).at(4).y(), 5.0);
    QCOMPARE(out.calls.at(0).at(5).y(), 0.0);
    QCOMPARE(out.calls.at(0).at(7).y(), 0.0);
    op.addReferenceData(series({0, 0, 0, 0, 0, 0}, 1.0 + 8 * dt, dt));
    op.processData(series({5, 5, 5, 5, 5, 5}, 1.0 + 8 * dt, dt));
    const Points second = out.calls.at(1);
    // Window from column 6 of the first block (its second edge) to 0.2 ms later.
    int zeroed = 0;
    while (zeroed < second.size() && second.at(zeroed).y() == 0.0)
        ++zeroed;
    QVERIFY(zeroed >= 1 && zeroed <= 2);
    QCOMPARE(second.last().y(), 5.0);

    // A switch between two blocks blanks the start of the next block for the cut-off time.
    op.addReferenceData(series({1, 1, 1, 1, 1, 1, 1, 1}, 2.0, dt));
    op.processData(series({5, 5, 5, 5, 5, 5, 5, 5}, 2.0, dt));
    const Points third = out.calls.at(2);
    for (int i = 0; i <= 3; ++i)
        QCOMPARE(third.at(i).y(), 0.0);
    QCOMPARE(third.at(5).y(), 5.0);
}

QTEST_GUILESS_MAIN(TestRealTimeOps)
#include "test_realtimeops.moc"
