// Preview curves of pulse blocks, against points worked out by hand from the shapes' rules.
#include <QElapsedTimer>
#include <QtTest>

#include "lightsource/LightSourcePlotGenerator.h"
#include "tests/lightsource/LightSourceRecords.h"

using nsLightSources::PulseSettings;
using Points = QVector<QPointF>; // (time in ms, level)


namespace {
// Converts the generator's two parallel arrays, times in seconds and levels, into points in
// milliseconds, so the tables below can use the same unit as the pulse settings.
Points pointsOf(const LightSourcePlotGenerator::Curve& curve)
{
    Points points;
    // A curve without exactly two arrays of equal length becomes the single point (-1, -1). No
    // expected list contains it, so a malformed curve fails the comparison instead of being read
    // out of bounds.
    if (curve.size() != 2 || curve.at(0).size() != curve.at(1).size())
        return {QPointF(-1, -1)};
    for (int i = 0; i < curve.at(0).size(); ++i)
        points.append(QPointF(curve.at(0).at(i) * 1000.0, curve.at(1).at(i)));
    return points;
}

// Taking pairs of plain doubles lets each table row write its points as bare {time, level} braces.
Points pts(std::initializer_list<std::pair<double, double>> list)
{
    Points points;
    for (const auto& p : list)
        points.append(QPointF(p.first, p.second));
    return points;
}
} // namespace

// Qt Test runs each private slot as a test, except the _data slots, which fill the table for the
// slot of the same name. That test then runs once per row.
class TestLightSourcePlotGenerator : public QObject
{
    Q_OBJECT

private slots:
    void curves_data();
    void curves();
    void longTrainsAreOneBlock_data();
    void longTrainsAreOneBlock();
    void squareWithoutPulseCountDrawsTenThousand();
    void hugeRowsReturnAtOnce();
    void edgePreview();
    void timesAreSeconds();
};

void TestLightSourcePlotGenerator::curves_data()
{
    QTest::addColumn<PulseSettings>("pulse");
    QTest::addColumn<Points>("expected");

    // One point opens the curve at the start time, then each pulse adds four: top of the rise, end
    // of the on-time, foot of the fall, end of the period. Two pulses give 1 + 4 × 2 = 9 points.
    QTest::newRow("square, two pulses") << pulseRow(0, 100, 50, 100, 1, 2)
                                        << pts({{0, 0}, {0, 100}, {50, 100}, {50, 0}, {100, 0},
                                                {100, 100}, {150, 100}, {150, 0}, {200, 0}});
    // Both edges lie inside the 50 ms on-time: the rise ends at 10, and the fall starts at 50 - 20
    // = 30 and reaches zero at 50.
    PulseSettings edges = pulseRow(0, 100, 50, 100, 1, 1);
    edges.risingTimeInMs = 10;
    edges.fallingTimeInMs = 20;
    QTest::newRow("square with edges") << edges << pts({{0, 0}, {10, 100}, {30, 100}, {50, 0}, {100, 0}});
    // Fractions of a millisecond are dropped: 50.2 becomes 50 and the period 100.7 becomes 100.
    QTest::newRow("square, truncated off time")
        << pulseRow(0, 5, 50.2, 100.7, 1, 1) << pts({{0, 0}, {0, 5}, {50, 5}, {50, 0}, {100, 0}});
    // The pause is drawn once, between the two sequences.
    QTest::newRow("square, delay between sequences")
        << pulseRow(0, 10, 10, 20, 2, 1, 500, 30)
        << pts({{30, 0}, {30, 10}, {40, 10}, {40, 0}, {50, 0}, {50, 0}, {550, 0},
                {550, 10}, {560, 10}, {560, 0}, {570, 0}});
    // With zero sequences the opening point remains, so the curve is never empty.
    QTest::newRow("square, no sequence draws nothing") << pulseRow(0, 10, 10, 20, 0, 3) << pts({{0, 0}});
    QTest::newRow("unknown type is a square") << pulseRow(9, 10, 10, 20, 1, 1)
                                              << pts({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {20, 0}});

    // Triangles and ramps pause after every sequence, the last included.
    QTest::newRow("triangle, delay after each sequence")
        << pulseRow(1, 10, 10, 20, 2, 1, 500)
        << pts({{0, 0}, {0, 0}, {5, 10}, {10, 0}, {20, 0}, {520, 0},
                {520, 0}, {525, 10}, {530, 0}, {540, 0}, {1040, 0}});
    // Half of 5 ms truncates to 2, so the peak is at 2 and the foot at 2 + 2 = 4. The off-time of
    // 10 - 5 = 5 follows, and the period ends at 9 rather than 10.
    QTest::newRow("triangle, odd on-time truncated twice")
        << pulseRow(1, 10, 5, 10, 1, 1) << pts({{0, 0}, {0, 0}, {2, 10}, {4, 0}, {9, 0}});
    // A ramp up climbs over the on-time and drops vertically at its end. The start of 100 shifts
    // every point, and the second pulse begins at 100 + 50 = 150.
    QTest::newRow("ramp up") << pulseRow(2, 40, 30, 50, 1, 2, 0, 100)
                             << pts({{100, 0}, {100, 0}, {130, 40}, {130, 0}, {150, 0},
                                     {150, 0}, {180, 40}, {180, 0}, {200, 0}});
    QTest::newRow("ramp down with delay") << pulseRow(3, 40, 30, 50, 2, 1, 100)
                                          << pts({{0, 0}, {0, 0}, {0, 40}, {30, 0}, {50, 0}, {150, 0},
                                                  {150, 0}, {150, 40}, {180, 0}, {200, 0}, {300, 0}});
    // Three pauses of 100 ms are joined into one segment from 0 to 300.
    QTest::newRow("ramp without pulses draws the pauses")
        << pulseRow(2, 40, 30, 50, 3, 0, 100) << pts({{0, 0}, {300, 0}});
    // A delay row is drawn at level zero although its level is set to 40, and it lasts for its
    // on-time, cut from 250.9 to 250.
    QTest::newRow("delay row") << pulseRow(4, 40, 250.9, 500, 1, 1, 0, 1000) << pts({{1000, 0}, {1250, 0}});
    QTest::newRow("CW row") << pulseRow(5, 70, 2000, 0, 1, 1, 0, 1000) << pts({{1000, 70}, {3000, 70}});
    // An on-time of zero means no end is given, so the line runs for 24 × 3600 × 1000 = 86400000
    // ms.
    QTest::newRow("CW preview to one day") << pulseRow(5, 70, 0, 0, 1, 1) << pts({{0, 70}, {86400000, 70}});
}

void TestLightSourcePlotGenerator::curves()
{
    QFETCH(PulseSettings, pulse);
    QFETCH(Points, expected);
    LightSourcePlotGenerator generator;
    QCOMPARE(pointsOf(generator.generateCurve(pulse)), expected);
}

void TestLightSourcePlotGenerator::longTrainsAreOneBlock_data()
{
    QTest::addColumn<PulseSettings>("pulse");
    QTest::addColumn<Points>("expected");

    // 400 × 300 = 120000 pulses is above the limit of 100000, so a single solid block replaces
    // them. Without a total duration it ends after one day.
    QTest::newRow("square 400 x 300, endless")
        << pulseRow(0, 100, 50, 100, 400, 300)
        << pts({{0, 0}, {0, 0}, {0, 100}, {86400000, 100}, {86400000, 0}});
    // The total duration is taken as the end time, not added to the start: 120000 pulses × 100 ms
    // + 20 = 12000020.
    PulseSettings known = pulseRow(0, 100, 50, 100, 400, 300, 0, 20);
    known.totalDurationInMs = 12000020;
    QTest::newRow("square with a known duration")
        << known << pts({{20, 0}, {20, 0}, {20, 100}, {12000020, 100}, {12000020, 0}});
    // nSeq × nPulse overflows an int: counted in 64 bits it is a long train.
    QTest::newRow("square whose count overflows an int")
        << pulseRow(0, 100, 50, 100, 2147480000, 65535)
        << pts({{0, 0}, {0, 0}, {0, 100}, {86400000, 100}, {86400000, 0}});
    // One pulse above the limit is enough, and a triangle turns into the same rectangular block as
    // a square.
    QTest::newRow("triangle 100001") << pulseRow(1, 30, 50, 100, 1, 100001)
                                     << pts({{0, 0}, {0, 0}, {0, 30}, {86400000, 30}, {86400000, 0}});
    // The curve is too long to list, so an empty expected list tells the test to check its size
    // and last point instead.
    QTest::newRow("exactly 100000 is drawn") << pulseRow(0, 1, 1, 2, 1, 100000) << Points();
}

void TestLightSourcePlotGenerator::longTrainsAreOneBlock()
{
    QFETCH(PulseSettings, pulse);
    QFETCH(Points, expected);
    LightSourcePlotGenerator generator;
    const Points got = pointsOf(generator.generateCurve(pulse));
    if (expected.isEmpty()) {
        // The opening point plus four per pulse; with a 2 ms period the last of the 100000 pulses
        // ends at 200000 ms.
        QCOMPARE(got.size(), 1 + 4 * 100000);
        QCOMPARE(got.last(), QPointF(200000, 0));
    } else {
        QCOMPARE(got, expected);
    }
}

void TestLightSourcePlotGenerator::squareWithoutPulseCountDrawsTenThousand()
{
    LightSourcePlotGenerator generator;
    // Zero pulses per sequence draws 10000 pulses of 3 ms, which end at 30000. Neither the 5
    // sequences nor the 1000 ms delay adds to that.
    const Points got = pointsOf(generator.generateCurve(pulseRow(0, 10, 1, 3, 5, 0, 1000)));
    QCOMPARE(got.size(), 1 + 4 * 10000);
    // One sequence: no pause is drawn.
    QCOMPARE(got.last(), QPointF(30000, 0));
}

// Checks the cost of drawing: 65535 × 65535 is over four billion pulses, so building them one by
// one could not finish within the time limit below.
void TestLightSourcePlotGenerator::hugeRowsReturnAtOnce()
{
    LightSourcePlotGenerator generator;
    QElapsedTimer timer;
    timer.start();
    for (int type : {1, 2, 3}) {
        PulseSettings p = pulseRow(type, 30, 50, 100, 65535, 65535, 10);
        // Five points is the size of the solid block.
        QCOMPARE(pointsOf(generator.generateCurve(p)).size(), 5);
        // A row of many sequences without pulses is not walked sequence by sequence.
        p.nbPulsePerSequence = 0;
        // The pauses alone add up to 2147480000 × 10 ms, more than a 32-bit int holds. Just the
        // number of points is checked here, not the end time.
        p.nbOfSequence = 2147480000;
        QCOMPARE(pointsOf(generator.generateCurve(p)).size(), 2);
    }
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
}

// The edge preview covers one period on a scale of 0 to 1, whatever the level of 100. The rise
// ends at 5 ms, the fall runs from 50 - 10 = 40 to 50, and the period closes at 100.
void TestLightSourcePlotGenerator::edgePreview()
{
    PulseSettings p = pulseRow(0, 100, 50, 100, 1, 1);
    p.risingTimeInMs = 5;
    p.fallingTimeInMs = 10;
    LightSourcePlotGenerator generator;
    const auto curve = generator.generateEdgePreview(p);
    QCOMPARE(curve.size(), 2);
    QCOMPARE(curve.at(0), (QVector<double>{0.0, 0.005, 0.040, 0.050, 0.100}));
    QCOMPARE(curve.at(1), (QVector<double>{0, 1, 1, 0, 0}));
}

// Reads the arrays directly, because pointsOf would hide the unit by scaling the times.
void TestLightSourcePlotGenerator::timesAreSeconds()
{
    LightSourcePlotGenerator generator;
    const auto curve = generator.generateCurve(pulseRow(0, 100, 50, 100, 1, 2));
    QCOMPARE(curve.at(0), (QVector<double>{0.0, 0.0, 0.05, 0.05, 0.1, 0.1, 0.15, 0.15, 0.2}));
    QCOMPARE(curve.at(1), (QVector<double>{0, 100, 100, 0, 0, 100, 100, 0, 0}));
}

QTEST_MAIN(TestLightSourcePlotGenerator)
#include "test_lightsourceplotgenerator.moc"
