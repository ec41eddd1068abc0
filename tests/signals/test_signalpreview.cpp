/*
 * Checks the curves drawn for pulse, sine and continuous trains against points worked out by hand,
 * with settings in milliseconds and curve times in seconds. Short curves are compared point by
 * point; long or endless ones are checked by their point count and a few sampled points. Some
 * tests fill PulsePreviewParameters directly, others go through settings objects to see which form
 * is picked and when nothing is drawn. A curve holds one row of x and one of y, which a helper
 * turns into a point list before comparison.
 */
#include <QtTest>
#include <cmath>

#include "signals/AOutSettings.h"
#include "common/Constants.h"
#include "signals/SignalPreview.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "pulsesettings/ZEKASettings.h"

using namespace nsSignalPreview;

using Points = QVector<QPointF>;
// The list is used as a test column, and QTest stores column values through Qt's meta-type system.
Q_DECLARE_METATYPE(Points)

static Points points(const Curve& curve)
{
    // A curve without exactly two rows becomes an empty list, so "no preview" reads as zero points
    // instead of an index out of range.
    Points out;
    if (curve.size() != 2)
        return out;
    // The x row sets the count; the y row must be at least as long.
    for (int i = 0; i < curve[0].size(); ++i)
        out.append(QPointF(curve[0][i], curve[1][i]));
    return out;
}

// The tolerance of 1e-9 s absorbs rounding but still tells apart the points set 1e-6 s beside a
// step, such as 0.499999 and 0.5.
static bool samePoints(const Points& a, const Points& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].x() - b[i].x()) > 1e-9 || std::abs(a[i].y() - b[i].y()) > 1e-9)
            return false;
    }
    return true;
}

class TestSignalPreview : public QObject
{
    Q_OBJECT

private slots:
    void curves_data();
    void curves();
    void squareBlockForLongTrains();
    void hugeOrNegativeCountsDrawTheBlock_data();
    void hugeOrNegativeCountsDrawTheBlock();
    void endlessTrainsDrawTenThousandPulses();
    void sineSequencesWithGapAndClosingPoint();
    void endlessSineDrawsHundredCycles();
    void settingsPickTheForm_data();
    void settingsPickTheForm();
    void zekaLevels();
    void damagedValuesGiveNoPreview_data();
    void damagedValuesGiveNoPreview();
};

// Baseline train: three pulses, 20 ms high in a period of 100 ms. Period and frequency agree (1000
// / 100 = 10), so the train is the same whichever of them is read. It is returned by value, so a
// test can change its copy freely.
static PulsePreviewParameters square3x100()
{
    PulsePreviewParameters p;
    p.nbPulsePerSequence = 3;
    p.nbOfSequence = 1;
    p.periodInMs = 100;
    p.frequencyInHz = 10;
    p.timeOnInMs = 20;
    p.highLevel = 5;
    p.lowLevel = 0;
    return p;
}

void TestSignalPreview::curves_data()
{
    QTest::addColumn<Curve>("curve");
    QTest::addColumn<Points>("expected");

    // An on-time of 0 stands for an endless level, drawn up to 3600 s.
    QTest::newRow("CW endless") << generateCwPreview(0, 0, 4.75, 0) << Points{{0, 4.75}, {3600, 4.75}};
    // The 500 ms delay and 200 ms on-time put the high part from 0.5 to 0.7 s. A low point 1e-6 s
    // outside either end makes the steps look vertical.
    QTest::newRow("CW with delay and on-time")
        << generateCwPreview(500, 200, 5, 0) << Points{{0, 0}, {0.499999, 0}, {0.5, 5}, {0.7, 5}, {0.700001, 0}};

    // One opening point, then four for a pulse: rise, end of the high part, fall, end of the
    // period. Three pulses give 1 + 4 * 3 = 13 points; for k = 1 they lie at 0.1, 0.12, 0.12 and
    // 0.2 s.
    Points square{{0, 0}};
    for (int k = 0; k < 3; ++k) {
        const double t = k * 0.1;
        square << QPointF(t, 5) << QPointF(t + 0.02, 5) << QPointF(t + 0.02, 0) << QPointF(t + 0.1, 0);
    }
    QTest::newRow("square 3 pulses") << generateSquarePreview(square3x100()) << square;

    // Both ramps lie inside the 20 ms on-time: up from 1 to 1.005 s, down from 1.02 - 0.003 =
    // 1.017 s. The top therefore lasts 12 ms, not 20.
    PulsePreviewParameters edges = square3x100();
    edges.nbPulsePerSequence = 1;
    edges.risingEdgeOrPhase = 5;
    edges.fallingEdge = 3;
    edges.startingDelayInMs = 1000;
    QTest::newRow("square with ramps")
        << generateSquarePreview(edges) << Points{{1, 0}, {1.005, 5}, {1.017, 5}, {1.02, 0}, {1.1, 0}};

    // The gap adds two low points, at 0.1 s and 0.1 + 1 = 1.1 s. The first repeats the end of the
    // pulse before it, so (0.1, 0) is expected twice.
    PulsePreviewParameters seqs = square3x100();
    seqs.nbPulsePerSequence = 1;
    seqs.nbOfSequence = 2;
    seqs.delayBetweenSequenceInMs = 1000;
    QTest::newRow("square gap between sequences")
        << generateSquarePreview(seqs)
        << Points{{0, 0}, {0, 5}, {0.02, 5}, {0.02, 0}, {0.1, 0}, {0.1, 0}, {1.1, 0},
                  {1.1, 5}, {1.12, 5}, {1.12, 0}, {1.2, 0}};

    // High from 10 to 10 + 20 = 30 ms, then low for 50 % of the 100 ms period, so the pulse ends
    // at 80 ms rather than 110. The end point appears twice.
    PulsePreviewParameters zeka = square3x100();
    zeka.nbPulsePerSequence = 1;
    zeka.highLevel = 1;
    zeka.lowLevel = 0;
    zeka.startingDelayInMs = 10;
    zeka.isTimeOn = false;
    zeka.dutyCycle = 50; // the off time follows the duty cycle, the on part the on-time field
    QTest::newRow("pulse generator train")
        << generateZEKAPulsePreview(zeka) << Points{{0, 0}, {0.01, 0}, {0.01, 1}, {0.03, 1}, {0.03, 0}, {0.08, 0}, {0.08, 0}};
}

void TestSignalPreview::curves()
{
    QFETCH(Curve, curve);
    QFETCH(Points, expected);
    // The curve is printed before the check because QVERIFY reports just the expression, not the
    // points.
    const Points got = points(curve);
    if (!samePoints(got, expected))
        qWarning() << got;
    QVERIFY(samePoints(got, expected));
}

void TestSignalPreview::squareBlockForLongTrains()
{
    // Too many pulses to draw singly, so five points stand for the train. The first two coincide
    // at the 0.25 s delay.
    PulsePreviewParameters p = square3x100();
    p.nbOfSequence = 5;
    p.nbPulsePerSequence = 2500; // 12 500 pulses
    p.startingDelayInMs = 250;
    // total = 2500 * 100 * 5 + 250 = 1 250 250 ms: block to 1250 s
    QVERIFY(samePoints(points(generateSquarePreview(p)),
                       Points{{0.25, 0}, {0.25, 0}, {0.25, 5}, {1250, 5}, {1250, 0}}));
}

// Sequences x pulses beyond 32 bits, or negative counts from a damaged file: the block form,
// at once (no wrapped count drawn pulse by pulse, no count wrapped to nothing).
void TestSignalPreview::hugeOrNegativeCountsDrawTheBlock_data()
{
    QTest::addColumn<int>("sequences");
    QTest::addColumn<int>("pulses");
    QTest::addColumn<double>("sequenceDelay");
    // 2^24 * 2^8 = 2^32, whose low 32 bits are all zero.
    QTest::newRow("2^24 x 256 (wraps to 0)") << (1 << 24) << 256 << 0.0;
    QTest::newRow("2^30 x 4 (wraps to 0)") << (1 << 30) << 4 << 0.0;
    QTest::newRow("2^30 x 4 with a sequence delay") << (1 << 30) << 4 << 10.0;
    // 65537 * 65537 = 4 295 098 369 = 2^32 + 131 073, so a wrapped product would look like a valid
    // count.
    QTest::newRow("65537 x 65537 (wraps to 131073)") << 65537 << 65537 << 0.0;
    QTest::newRow("negative sequences") << -3 << 5 << 0.0;
    QTest::newRow("negative pulses") << 3 << -5 << 10.0;
    // The product is +10 000, so the sign of the product alone does not reveal the negative
    // counts.
    QTest::newRow("both negative") << -100 << -100 << 0.0;
}

void TestSignalPreview::hugeOrNegativeCountsDrawTheBlock()
{
    QFETCH(int, sequences);
    QFETCH(int, pulses);
    QFETCH(double, sequenceDelay);
    PulsePreviewParameters p = square3x100();
    p.nbOfSequence = sequences;
    p.nbPulsePerSequence = pulses;
    p.delayBetweenSequenceInMs = sequenceDelay;
    // The time limit is part of the check: drawing billions of pulses would miss it even if the
    // result were then reduced. It covers the three generators together.
    QElapsedTimer timer;
    timer.start();
    for (const Curve& curve : {generateSquarePreview(p), generateZEKAPulsePreview(p), generateSinePreview(p)}) {
        const Points got = points(curve);
        QVERIFY2(got.size() >= 4 && got.size() <= 8, qPrintable(QString::number(got.size())));
        // The block: a high stretch between the start and the end of the train.
        bool high = false;
        // An exact comparison is enough, since the block must reach the high level itself.
        for (const QPointF& pt : got)
            high = high || pt.y() == p.highLevel;
        QVERIFY(high);
    }
    QVERIFY(timer.elapsed() < 500);
}

void TestSignalPreview::endlessTrainsDrawTenThousandPulses()
{
    // A pulse count of 0 makes the train endless, and the 7 sequences then do not multiply the 10
    // 000 pulses drawn.
    PulsePreviewParameters p = square3x100();
    p.nbPulsePerSequence = 0;
    p.nbOfSequence = 7;
    const Points square = points(generateSquarePreview(p));
    QCOMPARE(square.size(), 1 + 4 * 10000);
    QCOMPARE(square.last().x(), 10000 * 0.1);
    const Points zeka = points(generateZEKAPulsePreview(p));
    // This form ends with one more point than the square one, like the repeated end point of the
    // short train above.
    QCOMPARE(zeka.size(), 1 + 4 * 10000 + 1);
}

void TestSignalPreview::sineSequencesWithGapAndClosingPoint()
{
    // At 50 Hz a cycle lasts 20 ms, so 100 samples are 0.0002 s apart. The phase of 90 degrees
    // starts the sine at its peak, 1.
    PulsePreviewParameters p;
    p.frequencyInHz = 50;
    p.nbPulsePerSequence = 2;
    p.nbOfSequence = 2;
    p.delayBetweenSequenceInMs = 1000;
    p.highLevel = 1;
    p.lowLevel = -1;
    p.risingEdgeOrPhase = 90;
    const Points got = points(generateSinePreview(p));
    // 2 x 2 cycles of 100 samples, two gap points, one closing point.
    QCOMPARE(got.size(), 400 + 2 + 1);
    QVERIFY(std::abs(got[0].x()) < 1e-12 && std::abs(got[0].y() - 1) < 1e-12);
    QVERIFY(std::abs(got[1].x() - 0.0002) < 1e-12);
    // Index 199 is the last of the first sequence's 2 * 100 samples, at 0.0398 s. The delay counts
    // from there, so the second sequence starts at 1.0398 s and not at 1.04.
    const double lastOfFirst = got[199].x();
    QVERIFY(std::abs(lastOfFirst - 199 * 0.0002) < 1e-9);
    // The gap lies at 0 from just after the first sequence to just before the second.
    QVERIFY(std::abs(got[200].x() - (lastOfFirst + 1e-6)) < 1e-9 && got[200].y() == 0);
    QVERIFY(std::abs(got[201].x() - (1.0 + lastOfFirst - 1e-6)) < 1e-9 && got[201].y() == 0);
    QVERIFY(std::abs(got[202].x() - (1.0 + lastOfFirst)) < 1e-9);
    QVERIFY(std::abs(got[202].y() - 1) < 1e-9);
    // Closing point one step after the last sample, back at the start value.
    QVERIFY(std::abs(got.last().x() - (got[got.size() - 2].x() + 0.0002)) < 1e-9);
    QVERIFY(std::abs(got.last().y() - 1) < 1e-9);

    p.nbOfSequence = 1; // one sequence: no closing point
    QCOMPARE(points(generateSinePreview(p)).size(), 200);
}

void TestSignalPreview::endlessSineDrawsHundredCycles()
{
    // No pulse or sequence count is set, so the defaults must lead to the endless form. Its points
    // are two for the delay, 100 * 100 samples and one closing point.
    PulsePreviewParameters p;
    p.frequencyInHz = 1000;
    p.highLevel = 2;
    p.lowLevel = 0;
    p.startingDelayInMs = 5;
    const Points got = points(generateSinePreview(p));
    QCOMPARE(got.size(), 2 + 100 * 100 + 1);
    QVERIFY(std::abs(got[1].x() - (0.005 - 1e-6)) < 1e-12);
    // The sine starts midway between its levels: (2 + 0) / 2 = 1.
    QVERIFY(std::abs(got[2].x() - 0.005) < 1e-12 && std::abs(got[2].y() - 1) < 1e-12);
}

void TestSignalPreview::settingsPickTheForm_data()
{
    // The rows convert their pointers to this base type because QTest wants the exact type of the
    // column.
    QTest::addColumn<QSharedPointer<SignalSettings>>("settings");
    QTest::addColumn<int>("points");

    auto ttl = QSharedPointer<TTLSettings>::create();
    ttl->setModeName(cwModeName);
    ttl->setStartingDelayInMs(0);
    ttl->setTimeOnInMs(0);
    QTest::newRow("TTL CW") << QSharedPointer<SignalSettings>(ttl) << 2;

    auto ttlSine = QSharedPointer<TTLSettings>::create();
    ttlSine->setModeName(sineModeName);
    QTest::newRow("TTL has no sine") << QSharedPointer<SignalSettings>(ttlSine) << 0;

    auto aout = QSharedPointer<AOutSettings>::create();
    aout->setModeName(sineModeName);
    aout->setNbPulsePerSequence(1);
    aout->setNbOfSequence(1);
    QTest::newRow("AOut sine one cycle") << QSharedPointer<SignalSettings>(aout) << 100;

    auto input = QSharedPointer<AOutSettings>::create();
    input->setModeName(inputModeName);
    QTest::newRow("input draws nothing") << QSharedPointer<SignalSettings>(input) << 0;

    // Two pulses in one sequence: 1 + 4 * 2 = 9 points.
    auto tavo = QSharedPointer<TavoSettings>::create();
    tavo->setModeName(squareModeName);
    tavo->setNbPulsePerSequence(2);
    tavo->setNbOfSequence(1);
    QTest::newRow("headstage square") << QSharedPointer<SignalSettings>(tavo) << 9;
}

void TestSignalPreview::settingsPickTheForm()
{
    QFETCH(QSharedPointer<SignalSettings>, settings);
    // This local name hides the function points(), so the count is read from the curve's x row. An
    // empty curve has no such row and counts as 0.
    QFETCH(int, points);
    const Curve curve = generateSignalPreview(settings);
    QCOMPARE(curve.isEmpty() ? 0 : curve[0].size(), points);
}

void TestSignalPreview::zekaLevels()
{
    // Inversion swaps the levels: the line rests at 1 and drops to 0 during the on-time, from 0.1
    // to 0.15 s.
    auto channel = QSharedPointer<ZEKASettings>::create();
    channel->setMode(nsZEKA::CW);
    channel->setStartingDelayInMs(100);
    channel->setTimeOnInMs(50);
    channel->setIsInverted(true);
    const Points inverted = points(generateZEKASignalPreview(channel));
    QVERIFY(samePoints(inverted, Points{{0, 1}, {0.099999, 1}, {0.1, 0}, {0.15, 0}, {0.150001, 1}}));
    channel->setMode(nsZEKA::Input);
    QVERIFY(generateZEKASignalPreview(channel).isEmpty());
}

void TestSignalPreview::damagedValuesGiveNoPreview_data()
{
    // The flag tells which of the two fields is in force, so the damaged value is the one the
    // preview has to use.
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("isFrequency");
    QTest::newRow("zero frequency") << "frequency" << 0.0 << true;
    QTest::newRow("negative frequency") << "frequency" << -10.0 << true;
    QTest::newRow("zero period") << "period" << 0.0 << false;
    QTest::newRow("negative period") << "period" << -100.0 << false;
    // NaN fails every ordered comparison and infinity is greater than zero, so a test for values
    // at or below zero catches neither.
    QTest::newRow("nan frequency") << "frequency" << qQNaN() << true;
    QTest::newRow("infinite period") << "period" << qInf() << false;
}

void TestSignalPreview::damagedValuesGiveNoPreview()
{
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(bool, isFrequency);
    for (const QString& mode : {squareModeName, sineModeName}) {
        auto aout = QSharedPointer<AOutSettings>::create();
        aout->setModeName(mode);
        aout->setNbPulsePerSequence(3);
        aout->setIsFrequency(isFrequency);
        if (field == QLatin1String("frequency"))
            aout->setFrequencyInHz(value);
        else
            aout->setPeriodInMs(value);
        QVERIFY2(generateSignalPreview(aout).isEmpty(), qPrintable(mode));
    }
    // The same damaged value goes through the channel settings, which have their own generator.
    auto channel = QSharedPointer<ZEKASettings>::create();
    channel->setMode(nsZEKA::Square);
    channel->setNbPulsePerSequence(3);
    channel->setIsFrequency(isFrequency);
    if (field == QLatin1String("frequency"))
        channel->setFrequencyInHz(value);
    else
        channel->setPeriodInMs(value);
    QVERIFY(generateZEKASignalPreview(channel).isEmpty());
}

// The class with Q_OBJECT is defined in this source file, so its moc output is included below it.
QTEST_MAIN(TestSignalPreview)
#include "test_signalpreview.moc"
