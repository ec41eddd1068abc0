// Filter designs against reference tables made with scipy.signal (see make_reference.py),
// block-wise processing, and refusal of parameters that cannot make a filter.

#include "platform/dsp/Dsp.h"
#include "tests/dsp/DspReference.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Checks the filter designs by their frequency response, impulse response, carried state and
// refusal of bad parameters. Test rows name a family and a type as strings, createFilter turns
// them into a Dsp::Filter, and setParams must come before any use of it. Samples are filtered in
// place, so the tests copy their input first wherever they compare later. The filter keeps state
// between process calls until reset, and several tests rest on this by comparing a used filter
// with a fresh one bit for bit. Designs are built for one channel and orders up to 10.
template <template <int> class Design>
std::unique_ptr<Dsp::Filter> make()
{
    return std::make_unique<Dsp::FilterDesign<Design<10>, 1, Dsp::DirectFormII>>();
}

// Picks the design in two steps, family by name and type by position in the list. Each combination
// is a separate template instance, so the choice has to be spelled out case by case.
std::unique_ptr<Dsp::Filter> createFilter(const QString& family, const QString& type)
{
    using namespace Dsp;
    // An unknown type gives -1, which matches no case and so ends at the nullptr below; "BandPass"
    // gives 2.
    const int t = QStringList{"LowPass", "HighPass", "BandPass", "BandStop"}.indexOf(type);
    if (family == "Butterworth") {
        switch (t) {
        case 0: return make<Butterworth::Design::LowPass>();
        case 1: return make<Butterworth::Design::HighPass>();
        case 2: return make<Butterworth::Design::BandPass>();
        case 3: return make<Butterworth::Design::BandStop>();
        }
    } else if (family == "Bessel") {
        switch (t) {
        case 0: return make<Bessel::Design::LowPass>();
        case 1: return make<Bessel::Design::HighPass>();
        case 2: return make<Bessel::Design::BandPass>();
        case 3: return make<Bessel::Design::BandStop>();
        }
    } else if (family == "ChebyshevI") {
        switch (t) {
        case 0: return make<ChebyshevI::Design::LowPass>();
        case 1: return make<ChebyshevI::Design::HighPass>();
        case 2: return make<ChebyshevI::Design::BandPass>();
        case 3: return make<ChebyshevI::Design::BandStop>();
        }
    } else if (family == "ChebyshevII") {
        switch (t) {
        case 0: return make<ChebyshevII::Design::LowPass>();
        case 1: return make<ChebyshevII::Design::HighPass>();
        case 2: return make<ChebyshevII::Design::BandPass>();
        case 3: return make<ChebyshevII::Design::BandStop>();
        }
    }
    return nullptr;
}

// Copies all five slots: sampling rate, order, then frequency, with the meaning of the last two
// depending on the design. Band types hold the width in slot 3 and a ripple or attenuation in slot
// 4; the other types hold the ripple or attenuation in slot 3.
Dsp::Params paramsOf(const DspReference::ResponseCase& c)
{
    Dsp::Params p;
    for (int i = 0; i < 5; ++i)
        p[i] = c.values[i];
    return p;
}

// Fills the slots from the front and leaves the rest as Dsp::Params constructs them: {1000, 3,
// 100} sets rate, order and cut-off only. The list must not be longer than Params has slots.
Dsp::Params params(std::initializer_list<double> values)
{
    Dsp::Params p;
    int i = 0;
    for (double v : values)
        p[i++] = v;
    return p;
}

// Gaussian noise from a fixed seed, so a failing sample index comes up again on the next run.
// Different seeds give the channels and the warm-up different data.
std::vector<float> noise(int count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(count));
    for (float& x : v)
        x = normal(generator);
    return v;
}

// Wraps one buffer in the array of channel pointers that process expects. The output overwrites
// the samples, and the filter state carries on into the next call.
void processAll(Dsp::Filter& filter, float* samples, int count)
{
    float* channels[] = {samples};
    filter.process(count, channels);
}

// Works only while responseCases is a real array; for a pointer the division would not give the
// number of cases.
constexpr int caseCount = static_cast<int>(sizeof(DspReference::responseCases) / sizeof(DspReference::responseCases[0]));

QString caseName(const DspReference::ResponseCase& c)
{
    // The first arg call fills %1 and %2 together, and each later one fills the lowest number
    // left, so the order must be passed before the rate. Values {1000, 4, 50, 4} end in "order 4
    // at 1000 Hz [50, 4]".
    return QStringLiteral("%1 %2 order %3 at %4 Hz [%5, %6]")
        .arg(c.family, c.type)
        .arg(c.values[1])
        .arg(c.values[0])
        .arg(c.values[2])
        .arg(c.values[3]);
}

} // namespace

// Lets Params travel through addColumn and QFETCH, and has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Dsp::Params)

class TestDsp : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first and then calls the test of the same name once for
    // each row it added.
    void responseMatchesReference_data();
    void responseMatchesReference();
    void impulseMatchesReference_data();
    void impulseMatchesReference();
    void blockByBlockEqualsOneGo_data();
    void blockByBlockEqualsOneGo();
    void resetForgetsThePast();
    void channelsAreFilteredApart();
    void nonFiniteSampleDoesNotPoisonLaterBlocks();
    void refusesImpossibleDesigns_data();
    void refusesImpossibleDesigns();
};

void TestDsp::responseMatchesReference_data()
{
    // Only the index goes into the row; the test looks the case up in the table again.
    QTest::addColumn<int>("index");
    for (int i = 0; i < caseCount; ++i)
        QTest::newRow(qPrintable(caseName(DspReference::responseCases[i]))) << i;
}

// Compares the response with the reference at each tabulated frequency, with a tolerance that
// depends on the band, and reports the largest differences at the end.
void TestDsp::responseMatchesReference()
{
    QFETCH(int, index);
    const DspReference::ResponseCase& c = DspReference::responseCases[index];
    std::unique_ptr<Dsp::Filter> filter = createFilter(c.family, c.type);
    QVERIFY(filter);
    filter->setParams(paramsOf(c));
    QVERIFY(filter->isValid());

    double worstPass = 0.0;
    double worstElsewhere = 0.0;
    for (int i = 0; i < c.points; ++i) {
        const double magnitude = std::abs(filter->response(c.frequency[i]));
        // A magnitude of 0 has no logarithm, so it takes the floor value, and results below the
        // floor are raised to it. A magnitude of 0.001 is -60 dB.
        const double db = magnitude > 0.0 ? std::max(20.0 * std::log10(magnitude), DspReference::floorDb) : DspReference::floorDb;
        const double reference = c.decibels[i];
        // Tabulated frequencies are fractions of the sampling rate, so 0.1 at a rate of 1000 shows
        // as 100 Hz.
        const QByteArray where = QByteArray::number(c.frequency[i] * c.values[0]) + " Hz: " + QByteArray::number(db)
            + " dB against " + QByteArray::number(reference) + " dB";
        if (c.passBand[i]) {
            QVERIFY2(std::fabs(db - reference) <= 0.01, where.constData());
            worstPass = std::max(worstPass, std::fabs(db - reference));
        } else if (reference > -120.0) {
            // Stop and transition bands: close down to where rounding decides the figures.
            QVERIFY2(std::fabs(db - reference) <= 0.05, where.constData());
            worstElsewhere = std::max(worstElsewhere, std::fabs(db - reference));
        } else {
            // Down here only the depth counts: against a reference of -150 dB, a result of -112 dB
            // still passes.
            QVERIFY2(db < -110.0, where.constData());
        }
    }
    qDebug("largest difference: %.2g dB in the pass band, %.2g dB elsewhere", worstPass, worstElsewhere);
}

// Cases without an impulse table are left out, because the test reads c.impulse without checking
// it.
void TestDsp::impulseMatchesReference_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < caseCount; ++i)
        if (DspReference::responseCases[i].impulse)
            QTest::newRow(qPrintable(caseName(DspReference::responseCases[i]))) << i;
}

void TestDsp::impulseMatchesReference()
{
    QFETCH(int, index);
    const DspReference::ResponseCase& c = DspReference::responseCases[index];
    const int n = DspReference::impulseLength;
    // The tolerances scale with the largest reference sample: with a peak of 0.2, double samples
    // may differ by 2e-10.
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(c.impulse[i]));

    // Double samples: as exact as the arithmetic allows.
    std::unique_ptr<Dsp::Filter> filter = createFilter(c.family, c.type);
    filter->setParams(paramsOf(c));
    std::vector<double> impulse(static_cast<std::size_t>(n), 0.0);
    // A single 1 followed by zeros turns the output, written over the same buffer, into the
    // impulse response.
    impulse[0] = 1.0;
    double* channels[] = {impulse.data()};
    filter->process(n, channels);
    for (int i = 0; i < n; ++i)
        QVERIFY2(std::fabs(impulse[static_cast<std::size_t>(i)] - c.impulse[i]) <= 1e-9 * peak,
            qPrintable(QStringLiteral("sample %1: %2 against %3").arg(i).arg(impulse[static_cast<std::size_t>(i)], 0, 'g', 12).arg(c.impulse[i], 0, 'g', 12)));

    // Single-precision samples, as the traces are filtered: rounded output, same filter.
    filter->reset();
    std::vector<float> single(static_cast<std::size_t>(n), 0.0f);
    single[0] = 1.0f;
    // A float holds about seven digits, hence a limit a thousand times wider than for doubles. The
    // reset before this removes what the double run left in the state.
    processAll(*filter, single.data(), n);
    for (int i = 0; i < n; ++i)
        QVERIFY2(std::fabs(single[static_cast<std::size_t>(i)] - c.impulse[i]) <= 1e-6 * peak, qPrintable(QString::number(i)));
}

void TestDsp::blockByBlockEqualsOneGo_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("type");
    QTest::addColumn<Dsp::Params>("params");
    // The values are rate, order, centre frequency and band width.
    QTest::newRow("Butterworth band-pass order 10") << "Butterworth" << "BandPass" << params({12166, 10, 1650, 2700});
    QTest::newRow("Bessel low-pass order 3") << "Bessel" << "LowPass" << params({1000, 3, 100});
    QTest::newRow("ChebyshevI high-pass order 9") << "ChebyshevI" << "HighPass" << params({30000, 9, 300, 0.5});
    QTest::newRow("ChebyshevII band-stop order 5") << "ChebyshevII" << "BandStop" << params({1000, 5, 50, 10, 40});
}

// Filters the same noise once in a single call and once in pieces through a second filter. Any
// state lost or altered between calls would show as a difference.
void TestDsp::blockByBlockEqualsOneGo()
{
    QFETCH(QString, family);
    QFETCH(QString, type);
    QFETCH(Dsp::Params, params);
    const int total = 200000;
    const std::vector<float> input = noise(total, 7);

    std::unique_ptr<Dsp::Filter> whole = createFilter(family, type);
    whole->setParams(params);
    QVERIFY(whole->isValid());
    std::vector<float> once = input;
    processAll(*whole, once.data(), total);

    // Blocks of every size from empty and single samples to thousands, as batches arrive.
    std::unique_ptr<Dsp::Filter> blockwise = createFilter(family, type);
    blockwise->setParams(params);
    std::vector<float> blocks = input;
    std::mt19937 generator(11);
    std::uniform_int_distribution<int> size(0, 3000);
    int done = 0;
    int calls = 0;
    while (done < total) {
        // The first five calls take 0, 1, 0, 1 and 0 samples, and later ones a random size up to
        // 3000. The empty calls do not advance done but do advance calls, so the loop still ends,
        // and std::min cuts the last block to what is left.
        const int n = std::min(calls < 5 ? calls % 2 : size(generator), total - done);
        processAll(*blockwise, blocks.data() + done, n);
        done += n;
        ++calls;
    }
    // Equality is exact on purpose: the same operations on the same state must give the same bits
    // wherever the blocks are cut.
    for (int i = 0; i < total; ++i)
        QVERIFY2(blocks[static_cast<std::size_t>(i)] == once[static_cast<std::size_t>(i)], qPrintable(QString::number(i)));
    // The filter really did something.
    QVERIFY(once != input);
}

// Fills the state with 500 samples of noise, resets, and then expects the same output as from a
// filter that has never run.
void TestDsp::resetForgetsThePast()
{
    std::unique_ptr<Dsp::Filter> used = createFilter("ChebyshevI", "LowPass");
    used->setParams(params({1000, 6, 50, 1}));
    std::vector<float> warmUp = noise(500, 3);
    processAll(*used, warmUp.data(), 500);
    used->reset();

    std::unique_ptr<Dsp::Filter> fresh = createFilter("ChebyshevI", "LowPass");
    fresh->setParams(params({1000, 6, 50, 1}));
    std::vector<float> a = noise(1000, 5);
    std::vector<float> b = a;
    processAll(*used, a.data(), 1000);
    processAll(*fresh, b.data(), 1000);
    // QCOMPARE on a std::vector uses its operator==, so this is an exact comparison and not Qt's
    // fuzzy one for single floats.
    QCOMPARE(a, b);
}

// Runs two different noise signals through one two-channel filter and compares each with a
// one-channel run. State shared between the channels would change at least one of them.
void TestDsp::channelsAreFilteredApart()
{
    Dsp::FilterDesign<Dsp::Butterworth::Design::BandStop<10>, 2, Dsp::DirectFormII> stereo;
    const Dsp::Params p = params({1000, 4, 50, 4});
    stereo.setParams(p);
    std::vector<float> left = noise(4000, 1);
    std::vector<float> right = noise(4000, 2);
    // Copies are taken now because the stereo run overwrites left and right.
    std::vector<float> leftAlone = left;
    std::vector<float> rightAlone = right;
    float* channels[] = {left.data(), right.data()};
    stereo.process(4000, channels);

    std::unique_ptr<Dsp::Filter> mono = createFilter("Butterworth", "BandStop");
    mono->setParams(p);
    processAll(*mono, leftAlone.data(), 4000);
    // Without this the right channel would start from the state the left one left behind, while in
    // the stereo filter it started fresh.
    mono->reset();
    processAll(*mono, rightAlone.data(), 4000);
    QCOMPARE(left, leftAlone);
    QCOMPARE(right, rightAlone);
}

void TestDsp::nonFiniteSampleDoesNotPoisonLaterBlocks()
{
    std::unique_ptr<Dsp::Filter> filter = createFilter("Butterworth", "LowPass");
    filter->setParams(params({1000, 4, 100}));
    std::vector<float> block(100, 1.0f);
    block[50] = std::numeric_limits<float>::quiet_NaN();
    processAll(*filter, block.data(), 100);
    // The output feeds back into a recursive filter, so the NaN put in at sample 50 must last to
    // the end of its own block. This also shows that the state was really spoiled before the next
    // block.
    QVERIFY(std::isnan(block[99]));

    // The next batch starts from a clean state: its output is that of a fresh filter.
    std::vector<float> next = noise(100, 9);
    std::vector<float> expected = next;
    processAll(*filter, next.data(), 100);
    std::unique_ptr<Dsp::Filter> fresh = createFilter("Butterworth", "LowPass");
    fresh->setParams(params({1000, 4, 100}));
    processAll(*fresh, expected.data(), 100);
    QCOMPARE(next, expected);
}

// Each row must leave the filter invalid. The values stand in the slot order of paramsOf, with
// band limits at the centre frequency plus and minus half the width.
void TestDsp::refusesImpossibleDesigns_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("type");
    QTest::addColumn<Dsp::Params>("params");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("no parameters set") << "Butterworth" << "LowPass" << Dsp::Params();
    QTest::newRow("sampling rate 0") << "Butterworth" << "LowPass" << params({0, 4, 100});
    QTest::newRow("negative sampling rate") << "Bessel" << "HighPass" << params({-1000, 4, 100});
    QTest::newRow("sampling rate NaN") << "Butterworth" << "LowPass" << params({nan, 4, 100});
    QTest::newRow("sampling rate infinite") << "Butterworth" << "LowPass" << params({inf, 4, 100});
    QTest::newRow("order 0") << "Butterworth" << "LowPass" << params({1000, 0, 100});
    // One above the 10 that make builds the designs for.
    QTest::newRow("order 11") << "Bessel" << "LowPass" << params({1000, 11, 100});
    QTest::newRow("order -3") << "ChebyshevI" << "BandPass" << params({1000, -3, 200, 100, 1});
    // The order is passed as a double, so fractions and NaN can get this far and have to be
    // refused.
    QTest::newRow("order 2.5") << "Butterworth" << "LowPass" << params({1000, 2.5, 100});
    QTest::newRow("order NaN") << "Butterworth" << "LowPass" << params({1000, nan, 100});
    QTest::newRow("low-pass cut-off at half the rate") << "Butterworth" << "LowPass" << params({1000, 4, 500});
    QTest::newRow("low-pass cut-off above half the rate") << "ChebyshevII" << "LowPass" << params({1000, 4, 700, 40});
    QTest::newRow("high-pass cut-off at half the rate") << "Bessel" << "HighPass" << params({1000, 4, 500});
    QTest::newRow("high-pass cut-off 0") << "Butterworth" << "HighPass" << params({1000, 4, 0});
    QTest::newRow("negative cut-off") << "Butterworth" << "LowPass" << params({1000, 4, -10});
    QTest::newRow("cut-off NaN") << "Butterworth" << "LowPass" << params({1000, 4, nan});
    QTest::newRow("band of zero width") << "Butterworth" << "BandPass" << params({1000, 4, 200, 0});
    QTest::newRow("band of negative width") << "Bessel" << "BandStop" << params({1000, 4, 200, -100});
    // 450 plus half of 100 is exactly 500, half the rate, so the limit itself is already refused.
    QTest::newRow("band reaching half the rate") << "Butterworth" << "BandPass" << params({1000, 4, 450, 100});
    QTest::newRow("band beyond half the rate") << "ChebyshevI" << "BandStop" << params({1000, 4, 600, 100, 1});
    // The lower edge is 50 minus half of 100, exactly 0 Hz.
    QTest::newRow("band reaching 0 Hz") << "Butterworth" << "BandStop" << params({1000, 4, 50, 100});
    QTest::newRow("band width NaN") << "Butterworth" << "BandPass" << params({1000, 4, 200, nan});
    QTest::newRow("pass-band ripple 0") << "ChebyshevI" << "LowPass" << params({1000, 4, 100, 0});
    QTest::newRow("negative pass-band ripple") << "ChebyshevI" << "BandPass" << params({1000, 4, 200, 100, -1});
    QTest::newRow("stop-band attenuation 0") << "ChebyshevII" << "HighPass" << params({1000, 4, 100, 0});
    QTest::newRow("stop-band attenuation NaN") << "ChebyshevII" << "BandStop" << params({1000, 4, 200, 100, nan});
    // The cut-off is positive and below half the rate, so the plain range rules allow it, but it
    // is only 1e-9 of the rate.
    QTest::newRow("cut-off too near 0 Hz to realise") << "Butterworth" << "HighPass" << params({1000, 10, 1e-6});
    QTest::newRow("band too near 0 Hz to realise") << "Bessel" << "BandPass" << params({1e9, 10, 1.5, 1});
    // 4000 dB is a power ratio of 10 to the 400th, beyond the largest double of about 1.8e308.
    QTest::newRow("ripple too large to compute") << "ChebyshevI" << "LowPass" << params({1000, 4, 100, 4000});
}

// Sets a good design, then the bad one on the same filter, and checks that nothing of the good one
// remains in the sections, the samples or the response.
void TestDsp::refusesImpossibleDesigns()
{
    QFETCH(QString, family);
    QFETCH(QString, type);
    QFETCH(Dsp::Params, params);
    std::unique_ptr<Dsp::Filter> filter = createFilter(family, type);
    QVERIFY(filter);
    // A working design first, so that a refusal must also drop it.
    const bool band = type.startsWith("Band");
    // The local params hides the helper function, hence the leading ::. The trailing 20 lands in
    // the ripple or attenuation slot, so the same values suit every family, and the band from 150
    // to 250 Hz lies well inside 0 to 500.
    filter->setParams(band ? ::params({1000, 4, 200, 100, 20}) : ::params({1000, 4, 100, 20}));
    QVERIFY(filter->isValid());

    filter->setParams(params);
    QVERIFY(!filter->isValid());
    // An invalid flag alone would not do: sections left over from the good design could still
    // filter the samples below.
    QCOMPARE(filter->cascade().sectionCount(), 0);
    // The trace goes through untouched: never NaN.
    const std::vector<float> input = noise(256, 4);
    std::vector<float> samples = input;
    processAll(*filter, samples.data(), 256);
    QCOMPARE(samples, input);
    // A response plot draws nothing for it.
    QVERIFY(std::isnan(std::abs(filter->response(0.1))));
}

// Runs the tests without creating an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestDsp)
#include "test_dsp.moc"
