// The filter factory of the digital filter plug-in: the sixteen designs against responses
// made with SciPy, forward-backward filtering against an independent sosfiltfilt (odd
// padding, steady-state starts; make_filtfilt_reference.py), the designs' sections and
// forward-backward outputs against scipy's own (make_sos_reference.py), the measured
// sampling rate and the refusals.

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/dsp/Dsp.h"
#include "plugins/Wavenor/filter/DspFilterFactory.h"
#include "tests/wavenor/FilterReference.h"
#include "tests/wavenor/FiltfiltReference.h"
#include "tests/wavenor/SosReference.h"

namespace {
using Param = DspFilterFactory::DspFilterParam;
using Refusal = DspFilterFactory::Refusal;

Param param(const QString& family, const QString& type, double low, double high, double rate, int order = 10)
{
    Param p;
    p.family = family;
    p.type = type;
    p.lowCutoff = low;
    p.highCutoff = high;
    p.samplingRate = rate;
    p.order = order;
    p.passBandRipple = 1.0;
    p.stopBandRipple = 30.0;
    return p;
}

// A trace of n points every 1 / rate seconds starting at start, values from f(i).
template <typename F>
DataSeries trace(int n, double rate, F f, double start = 0.0)
{
    QVector<QPointF> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points << QPointF(start + i / rate, f(i));
    DataSeries series;
    series.setData(points);
    return series;
}

QVector<double> keys(const DataSeries& s)
{
    QVector<double> k;
    for (auto it = s.getData()->constBegin(); it != s.getData()->constEnd(); ++it)
        k << it->key;
    return k;
}

QVector<double> values(const DataSeries& s)
{
    QVector<double> v;
    for (auto it = s.getData()->constBegin(); it != s.getData()->constEnd(); ++it)
        v << it->value;
    return v;
}

// Filters input both ways with p and compares with the reference output: within
// outputShare of the output's largest value plus inputShare of the input's. Empty when it
// holds, else what differs.
QString offReference(const Param& p, const QVector<float>& input, const double* reference, double outputShare,
                     double inputShare)
{
    const QVector<float> out = DspFilterFactory::filterValues(p, input);
    if (out.size() != input.size())
        return QStringLiteral("%1 samples out of %2").arg(out.size()).arg(input.size());
    double scale = 0.0;
    double level = 0.0;
    for (int i = 0; i < input.size(); ++i) {
        scale = std::max(scale, std::fabs(reference[i]));
        level = std::max(level, std::fabs(double(input.at(i))));
    }
    if (!(scale > 0.005))
        return QStringLiteral("a reference output of %1 at most tells nothing").arg(scale);
    const double tolerance = outputShare * scale + inputShare * level;
    for (int i = 0; i < input.size(); ++i) {
        if (!(std::fabs(out.at(i) - reference[i]) <= tolerance))
            return QStringLiteral("sample %1: %2, reference %3").arg(i).arg(out.at(i)).arg(reference[i]);
    }
    return QString();
}

// One row per design of SosReference.h.
void addSosRows()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof SosReference::cases / sizeof SosReference::cases[0]); ++i) {
        const SosReference::Case& c = SosReference::cases[i];
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 order %3 at %4 Hz").arg(c.family, c.type).arg(c.order).arg(c.rate)))
            << i;
    }
}

Param sosParam(const SosReference::Case& c)
{
    Param p = param(c.family, c.type, c.low, c.high, c.rate, c.order);
    p.passBandRipple = c.ripple;
    p.stopBandRipple = c.ripple;
    return p;
}

// Forward-backward as the filter kit's own blocks run it, sample after sample through each
// section in turn: front padding, samples and back padding forward, then back padding and
// samples reversed.
QVector<float> kitForwardBackward(const Param& p, QVector<float> samples)
{
    const std::unique_ptr<Dsp::Filter> filter(DspFilterFactory::createFilter(p));
    const int count = samples.size();
    const int pad = std::min(DspFilterFactory::edgePadding(filter->cascade()), count - 1);
    std::vector<double> front(static_cast<size_t>(pad));
    std::vector<double> back(static_cast<size_t>(pad));
    for (int i = 0; i < pad; ++i) {
        front[size_t(i)] = 2.0 * double(samples[0]) - samples[pad - i];
        back[size_t(i)] = 2.0 * double(samples[count - 1]) - samples[count - 2 - i];
    }
    double* frontChannel[] = {front.data()};
    double* backChannel[] = {back.data()};
    float* channels[] = {samples.data()};
    filter->setSteadyState(pad > 0 ? front.front() : double(samples[0]));
    filter->process(pad, frontChannel);
    filter->process(count, channels);
    filter->process(pad, backChannel);
    filter->setSteadyState(pad > 0 ? back.back() : double(samples[count - 1]));
    std::reverse(back.begin(), back.end());
    filter->process(pad, backChannel);
    std::reverse(samples.begin(), samples.end());
    filter->process(count, channels);
    std::reverse(samples.begin(), samples.end());
    return samples;
}

QVector<float> referenceInput()
{
    return QVector<float>(FilterReference::filterInput, FilterReference::filterInput + FilterReference::filterCount);
}
} // namespace

Q_DECLARE_METATYPE(DspFilterFactory::Refusal)

class TestDspFilterFactory : public QObject
{
    Q_OBJECT

private slots:
    void namesAndOrder();
    void responsesMatchReference();
    void filterValuesMatchesReference_data();
    void filterValuesMatchesReference();
    void sectionsMatchScipy_data() { addSosRows(); }
    void sectionsMatchScipy();
    void forwardBackwardMatchesScipy_data() { addSosRows(); }
    void forwardBackwardMatchesScipy();
    void forwardBackwardAsTheKitRunsIt_data();
    void forwardBackwardAsTheKitRunsIt();
    void highPassOfARecordingHasNoEdgeTransient();
    void samplingRate_data();
    void samplingRate();
    void processUsesTheMeasuredRate();
    void refusals_data();
    void refusals();
    void nanPointsLeftOut();
    void rippleOfTheOtherFamilyIsIgnored();
    void missingHeaderGivesNoEntry();
    void resultTexts();
};

void TestDspFilterFactory::namesAndOrder()
{
    QCOMPARE(DspFilterFactory::familyNames(), (QStringList{"Butterworth", "Bessel", "ChebyshevI", "ChebyshevII"}));
    QCOMPARE(DspFilterFactory::typeNames(), (QStringList{"BandPass", "BandStop", "LowPass", "HighPass"}));
    Param p = param("Butterworth", "Notch", 10, 20, 1000);
    QVERIFY(!std::unique_ptr<Dsp::Filter>(DspFilterFactory::createFilter(p)));
    p.type = "LowPass";
    p.family = "Elliptic";
    QVERIFY(!std::unique_ptr<Dsp::Filter>(DspFilterFactory::createFilter(p)));
}

void TestDspFilterFactory::responsesMatchReference()
{
    // Every family and type at orders 1, 2, 5 and 10, at 1000 and 12166 Hz: 0.01 dB in the
    // pass band, 0.5 dB elsewhere down to -80 dB.
    int checked = 0;
    for (const FilterReference::ResponseCase& c : FilterReference::responseCases) {
        Param p = param(c.family, c.type, c.low, c.high, c.rate, c.order);
        // The ripple of the other Chebyshev family is nonsense: it must not be read.
        p.passBandRipple = QLatin1String(c.family) == QLatin1String("ChebyshevI") ? c.ripple : -7.0;
        p.stopBandRipple = QLatin1String(c.family) == QLatin1String("ChebyshevII") ? c.ripple : -7.0;
        const QString name = QStringLiteral("%1 %2 order %3 at %4 Hz").arg(c.family, c.type).arg(c.order).arg(c.rate);
        const std::unique_ptr<Dsp::Filter> filter(DspFilterFactory::createFilter(p));
        QVERIFY2(filter && filter->isValid(), qPrintable(name));
        QVERIFY2(DspFilterFactory::isCutoffValid(p), qPrintable(name));
        for (int i = 0; i < c.points; ++i) {
            const double db = 20.0 * std::log10(std::abs(filter->response(c.hertz[i] / c.rate)));
            const double tolerance = c.passBand[i] ? 0.01 : 0.5;
            if (!c.passBand[i] && c.decibels[i] < -80.0) {
                QVERIFY2(db < -70.0, qPrintable(QStringLiteral("%1 at %2 Hz: %3 dB").arg(name).arg(c.hertz[i]).arg(db)));
                continue;
            }
            QVERIFY2(std::fabs(db - c.decibels[i]) <= tolerance,
                     qPrintable(QStringLiteral("%1 at %2 Hz: %3 dB, reference %4 dB")
                                    .arg(name)
                                    .arg(c.hertz[i])
                                    .arg(db)
                                    .arg(c.decibels[i])));
            ++checked;
        }
    }
    QVERIFY(checked > 5000);
}

void TestDspFilterFactory::filterValuesMatchesReference_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof FiltfiltReference::cases / sizeof FiltfiltReference::cases[0]); ++i) {
        const auto& c = FiltfiltReference::cases[i];
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 order %3 %4")
                                     .arg(c.family, c.type)
                                     .arg(c.order)
                                     .arg(c.photometry ? "photometry trace" : "test trace")))
            << i;
    }
}

void TestDspFilterFactory::filterValuesMatchesReference()
{
    QFETCH(int, index);
    const FiltfiltReference::Case& c = FiltfiltReference::cases[index];
    const QVector<float> input = c.photometry ? QVector<float>(FiltfiltReference::photometryInput,
                                                               FiltfiltReference::photometryInput + FiltfiltReference::photometryCount)
                                              : referenceInput();
    Param p = param(c.family, c.type, c.low, c.high, c.photometry ? FiltfiltReference::photometryRate : FilterReference::filterRate,
                    c.order);
    p.passBandRipple = c.ripple;
    p.stopBandRipple = c.ripple;
    const std::unique_ptr<Dsp::Filter> design(DspFilterFactory::createFilter(p));
    QVERIFY(design && design->isValid());
    QCOMPARE(DspFilterFactory::edgePadding(design->cascade()), c.padding);

    // Single-precision samples between the passes: a millionth of the input's level.
    const QString off = offReference(p, input, c.output, 1e-5, 1e-6);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void TestDspFilterFactory::sectionsMatchScipy()
{
    // The same poles in the same sections and order as scipy's, and the same numerator with the
    // same gain: each section's denominator to 1e-9, the product of the numerators (the overall
    // gain folded in) to 1e-9 of its largest coefficient. The numerators are compared as one
    // product because an odd order's single zero sits in another section than scipy puts it
    // (with the real pole, where scipy's zpk2sos gives it to the last section): the same
    // transfer function, paired otherwise.
    QFETCH(int, index);
    const SosReference::Case& c = SosReference::cases[index];
    const std::unique_ptr<Dsp::Filter> design(DspFilterFactory::createFilter(sosParam(c)));
    QVERIFY(design && design->isValid());
    const Dsp::Cascade& cascade = design->cascade();
    QCOMPARE(cascade.sectionCount(), c.sections);
    const auto times = [](const std::vector<double>& p, double q0, double q1, double q2) {
        std::vector<double> r(p.size() + 2, 0.0);
        for (size_t i = 0; i < p.size(); ++i) {
            r[i] += p[i] * q0;
            r[i + 1] += p[i] * q1;
            r[i + 2] += p[i] * q2;
        }
        return r;
    };
    std::vector<double> numerator{cascade.gain()};
    std::vector<double> scipyNumerator{1.0};
    for (int s = 0; s < c.sections; ++s) {
        const Dsp::Biquad& q = cascade.section(s);
        const double* want = c.sos + 6 * s;
        QCOMPARE(want[3], 1.0);
        QVERIFY2(std::fabs(q.a1 - want[4]) <= 1e-9 && std::fabs(q.a2 - want[5]) <= 1e-9,
                 qPrintable(QStringLiteral("section %1: a1 %2 a2 %3, scipy %4 %5")
                                .arg(s)
                                .arg(q.a1, 0, 'g', 17)
                                .arg(q.a2, 0, 'g', 17)
                                .arg(want[4], 0, 'g', 17)
                                .arg(want[5], 0, 'g', 17)));
        numerator = times(numerator, q.b0, q.b1, q.b2);
        scipyNumerator = times(scipyNumerator, want[0], want[1], want[2]);
    }
    double largest = 0.0;
    for (double v : scipyNumerator)
        largest = std::max(largest, std::fabs(v));
    QVERIFY(largest > 0.0);
    for (size_t k = 0; k < numerator.size(); ++k) {
        QVERIFY2(std::fabs(numerator[k] - scipyNumerator[k]) <= 1e-9 * largest,
                 qPrintable(QStringLiteral("numerator z^-%1: %2, scipy %3")
                                .arg(k)
                                .arg(numerator[k], 0, 'g', 17)
                                .arg(scipyNumerator[k], 0, 'g', 17)));
    }
}

void TestDspFilterFactory::forwardBackwardMatchesScipy()
{
    QFETCH(int, index);
    const SosReference::Case& c = SosReference::cases[index];
    const Param p = sosParam(c);
    const std::unique_ptr<Dsp::Filter> design(DspFilterFactory::createFilter(p));
    QVERIFY(design && design->isValid());
    QCOMPARE(DspFilterFactory::edgePadding(design->cascade()), c.padding);
    const QVector<float> input(SosReference::input, SosReference::input + SosReference::inputCount);
    // scipy filters in double; the plug-in keeps the forward pass's output in the trace's
    // single-precision samples (6e-8 of the output's largest value at most here): 5e-7 of the
    // output's largest value and of the input's.
    const QString off = offReference(p, input, c.output, 5e-7, 5e-7);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void TestDspFilterFactory::forwardBackwardAsTheKitRunsIt_data()
{
    // Every section count (band designs of orders 1 ... 10, odd and even low-pass orders) and
    // traces shorter than the sections' pipeline, shorter than the padding, and long.
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("count");
    for (int order = 1; order <= 10; ++order)
        for (int count : {2, 5, 11, 1200})
            QTest::newRow(qPrintable(QStringLiteral("band-pass order %1, %2 samples").arg(order).arg(count)))
                << QStringLiteral("BandPass") << order << count;
    for (int order : {1, 3, 4, 9})
        QTest::newRow(qPrintable(QStringLiteral("low-pass order %1, 1200 samples").arg(order)))
            << QStringLiteral("LowPass") << order << 1200;
}

void TestDspFilterFactory::forwardBackwardAsTheKitRunsIt()
{
    // The plug-in's passes run the sections as a pipeline: the same samples, to the last bit.
    QFETCH(QString, type);
    QFETCH(int, order);
    QFETCH(int, count);
    const Param p = param("Butterworth", type, 50, 150, FilterReference::filterRate, order);
    const QVector<float> input = referenceInput().mid(0, count);
    const QVector<float> expected = kitForwardBackward(p, input);
    const QVector<float> out = DspFilterFactory::filterValues(p, input);
    QCOMPARE(out.size(), count);
    for (int i = 0; i < count; ++i) {
        QVERIFY2(out.at(i) == expected.at(i) && std::isfinite(out.at(i)),
                 qPrintable(QStringLiteral("sample %1: %2, kit %3").arg(i).arg(out.at(i), 0, 'g', 9).arg(expected.at(i), 0, 'g', 9)));
    }
}

void TestDspFilterFactory::highPassOfARecordingHasNoEdgeTransient()
{
    // A photometry trace sits at 1.2 V with 2 mV of noise: a slow high-pass must start and
    // end near 0, not with the step response of a filter started from rest.
    const QVector<float> input(FiltfiltReference::photometryInput,
                               FiltfiltReference::photometryInput + FiltfiltReference::photometryCount);
    for (double cutoff : {0.5, 0.2}) {
        const Param p = param("Butterworth", "HighPass", cutoff, 0, FiltfiltReference::photometryRate, 2);
        const QVector<float> out = DspFilterFactory::filterValues(p, input);
        QCOMPARE(out.size(), input.size());
        double worstEdge = 0.0;
        for (int i = 0; i < 200; ++i)
            worstEdge = std::max({worstEdge, std::fabs(double(out.at(i))), std::fabs(double(out.at(out.size() - 1 - i)))});
        QVERIFY2(worstEdge < 0.02, qPrintable(QStringLiteral("%1 Hz: %2 V within 2 s of an end").arg(cutoff).arg(worstEdge)));
    }
    // A constant trace passes a low-pass unchanged from its first sample to its last, and
    // a high-pass gives zeros.
    const QVector<float> flat(500, 3.25f);
    for (float v : DspFilterFactory::filterValues(param("ChebyshevI", "LowPass", 0, 20, 1000, 5), flat))
        QVERIFY(std::fabs(v - 3.25f) < 1e-5f); // odd order: unit gain at 0 Hz
    for (float v : DspFilterFactory::filterValues(param("Bessel", "HighPass", 20, 0, 1000, 4), flat))
        QVERIFY(std::fabs(v) < 1e-5f);
    // Traces shorter than the padding are mirrored as far as they reach; one sample is kept.
    for (int n : {1, 2, 5})
        for (float v : DspFilterFactory::filterValues(param("Butterworth", "LowPass", 0, 20, 1000, 10), QVector<float>(n, 2.0f)))
            QVERIFY(std::fabs(v - 2.0f) < 1e-5f);
}

void TestDspFilterFactory::samplingRate_data()
{
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<double>("rate");
    QVector<double> regular;
    for (int i = 0; i < 50; ++i)
        regular << 3.0 + i * 0.001;
    QTest::newRow("1 kHz, first ten intervals regular") << regular << 1000.0;
    // Mean of the inverses over the first ten intervals (0.5 ms once, 1 ms nine times), not
    // the inverse of the mean interval; later intervals do not count.
    QVector<double> uneven{0.0, 0.0005};
    for (int i = 1; i < 40; ++i)
        uneven << 0.0005 + i * (i < 10 ? 0.001 : 0.1);
    QTest::newRow("mean of 1/dt") << uneven << (2000.0 + 9 * 1000.0) / 10.0;
    QTest::newRow("three points") << QVector<double>{0, 0.5, 1.0} << 2.0;
    QTest::newRow("two points: refused") << QVector<double>{0, 0.001} << 0.0;
    QTest::newRow("one point") << QVector<double>{1.0} << 0.0;
    QTest::newRow("no point") << QVector<double>{} << 0.0;
    QTest::newRow("equal stamps among the first intervals") << QVector<double>{0, 0.001, 0.001, 0.002, 0.003} << 0.0;
    QTest::newRow("equal stamps after the first ten intervals count not")
        << QVector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10} << 1.0;
}

void TestDspFilterFactory::samplingRate()
{
    QFETCH(QVector<double>, times);
    QFETCH(double, rate);
    QCOMPARE(DspFilterFactory::estimateSamplingRate(times), rate);
    // The same through a trace's points, which are kept in time order.
    QCPGraphDataContainer points;
    for (double t : times)
        points.add(QCPGraphData(t, 1.0));
    if (times.size() >= 3 && std::adjacent_find(times.cbegin(), times.cend()) == times.cend())
        QCOMPARE(DspFilterFactory::estimateSamplingRate(points), rate);
    else if (rate == 0.0)
        QCOMPARE(DspFilterFactory::estimateSamplingRate(points), 0.0);
}

void TestDspFilterFactory::processUsesTheMeasuredRate()
{
    // A 1 kHz trace filtered with the form's 12166 Hz: the result is that of a 1000 Hz design.
    DataSeries a = trace(FilterReference::filterCount, 1000.0, [](int i) { return FilterReference::filterInput[i]; }, 2.5);
    a.setGroupName(QStringLiteral("Antenna 1"));
    a.setNames(QStringLiteral("rec A"), QStringLiteral("A"));
    a.setTimeAxisHeader(QStringLiteral("Time(s)"));
    DataSeries::DataMap map{{QStringLiteral("A"), &a}};
    const FiltfiltReference::Case& c = FiltfiltReference::cases[0];
    Param p = param(c.family, c.type, c.low, c.high, 12166.0, c.order);
    QList<DspFilterFactory::RefusedTrace> refused;
    const QVector<DataSeries> out = DspFilterFactory::process(p, &map, {QStringLiteral("A")}, &refused);
    QVERIFY(refused.isEmpty());
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().size(), a.size());
    QCOMPARE(keys(out.first()), keys(a));
    p.samplingRate = 1000.0;
    const QVector<float> expected = DspFilterFactory::filterValues(p, referenceInput());
    const QVector<double> got = values(out.first());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(got.at(i), double(expected.at(i)));
    // The texts: header, stored group and trace name are the header; the device and the
    // time axis are kept.
    QCOMPARE(out.first().getHeader(), QStringLiteral("A"));
    QCOMPARE(out.first().getSourceName(), QStringLiteral("A"));
    QCOMPARE(out.first().getName(), QStringLiteral("A"));
    QCOMPARE(out.first().getGroupName(), QStringLiteral("Antenna 1"));
    QCOMPARE(out.first().getTimeAxisHeader(), QStringLiteral("Time(s)"));
}

void TestDspFilterFactory::refusals_data()
{
    QTest::addColumn<Param>("p");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Refusal>("reason");
    const auto ok = Refusal::InvalidFilter; // not read when accepted
    QTest::newRow("low-pass at exactly half the rate") << param("Butterworth", "LowPass", 0, 500, 0) << 100 << 1000.0
                                                       << false << Refusal::CutoffTooHigh;
    QTest::newRow("low-pass just below half") << param("Butterworth", "LowPass", 0, 499.0, 0) << 100 << 1000.0 << true << ok;
    QTest::newRow("high-pass at half") << param("Bessel", "HighPass", 500, 0, 0) << 100 << 1000.0 << false
                                       << Refusal::CutoffTooHigh;
    QTest::newRow("high-pass just below half") << param("Bessel", "HighPass", 490, 0, 0, 2) << 100 << 1000.0 << true << ok;
    QTest::newRow("band-pass edge above half") << param("Butterworth", "BandPass", 100, 600, 0) << 100 << 1000.0 << false
                                               << Refusal::CutoffTooHigh;
    QTest::newRow("band-stop edge at half") << param("ChebyshevI", "BandStop", 100, 500, 0) << 100 << 1000.0 << false
                                            << Refusal::CutoffTooHigh;
    QTest::newRow("band edges out of order") << param("Butterworth", "BandPass", 200, 100, 0) << 100 << 1000.0 << false
                                             << Refusal::InvalidFilter;
    QTest::newRow("band of zero width") << param("Butterworth", "BandStop", 100, 100, 0) << 100 << 1000.0 << false
                                        << Refusal::InvalidFilter;
    QTest::newRow("cut-off 0 Hz") << param("Butterworth", "HighPass", 0, 0, 0) << 100 << 1000.0 << false
                                  << Refusal::InvalidFilter;
    QTest::newRow("unknown family") << param("Elliptic", "LowPass", 0, 10, 0) << 100 << 1000.0 << false
                                    << Refusal::InvalidFilter;
    QTest::newRow("unknown type") << param("Butterworth", "Comb", 0, 10, 0) << 100 << 1000.0 << false
                                  << Refusal::InvalidFilter;
    QTest::newRow("order 11") << param("Butterworth", "LowPass", 0, 10, 0, 11) << 100 << 1000.0 << false
                              << Refusal::InvalidFilter;
    QTest::newRow("order 0") << param("Butterworth", "LowPass", 0, 10, 0, 0) << 100 << 1000.0 << false
                             << Refusal::InvalidFilter;
    Param noRipple = param("ChebyshevI", "LowPass", 0, 10, 0);
    noRipple.passBandRipple = 0.0;
    QTest::newRow("Chebyshev I without ripple") << noRipple << 100 << 1000.0 << false << Refusal::InvalidFilter;
    // The kit cannot realise a band this near 0 Hz at this rate: refused, not run wrong.
    QTest::newRow("band the kit refuses") << param("Bessel", "BandPass", 0.001, 0.0015, 0) << 100 << 1.0e6 << false
                                          << Refusal::InvalidFilter;
    QTest::newRow("two points") << param("Butterworth", "LowPass", 0, 10, 0) << 2 << 1000.0 << false
                                << Refusal::BadTimeBase;
}

void TestDspFilterFactory::refusals()
{
    QFETCH(Param, p);
    QFETCH(int, points);
    QFETCH(double, rate);
    QFETCH(bool, accepted);
    QFETCH(Refusal, reason);
    // The form's rate (here 0) is never the one used.
    DataSeries a = trace(points, rate, [](int i) { return std::sin(i * 0.3) + 2.0; });
    DataSeries b = trace(200, rate, [](int i) { return double(i % 7); });
    DataSeries::DataMap map{{QStringLiteral("A"), &a}, {QStringLiteral("B"), &b}};
    QList<DspFilterFactory::RefusedTrace> refused;
    const QVector<DataSeries> out =
        DspFilterFactory::process(p, &map, {QStringLiteral("A"), QStringLiteral("B")}, &refused);
    QCOMPARE(out.size(), 2); // one entry per header, a refused trace's empty
    if (accepted) {
        QVERIFY(refused.isEmpty());
        QCOMPARE(out.at(0).size(), points);
        QCOMPARE(out.at(1).size(), 200);
        // Filtered, not the input handed back.
        QVERIFY(values(out.at(1)) != values(b));
        return;
    }
    QVERIFY(!refused.isEmpty());
    QCOMPARE(refused.first().header, QStringLiteral("A"));
    QCOMPARE(refused.first().reason, reason);
    // Never the unfiltered trace, never zeros: no points at all.
    QCOMPARE(out.at(0).size(), 0);
    if (reason != Refusal::BadTimeBase) {
        p.samplingRate = rate;
        QVERIFY(DspFilterFactory::filterValues(p, QVector<float>(10, 1.0f)).isEmpty());
        if (reason == Refusal::CutoffTooHigh)
            QVERIFY(!DspFilterFactory::isCutoffValid(p));
    }
}

void TestDspFilterFactory::nanPointsLeftOut()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DataSeries a = trace(300, 1000.0, [nan](int i) { return (i % 50 == 7 || i == 0) ? nan : std::cos(i * 0.05); });
    DataSeries::DataMap map{{QStringLiteral("A"), &a}};
    const Param p = param("Butterworth", "LowPass", 0, 40, 12166.0, 4);
    const QVector<DataSeries> out = DspFilterFactory::process(p, &map, {QStringLiteral("A")});
    QCOMPARE(out.size(), 1);
    QVector<double> expectedKeys;
    QVector<float> kept;
    for (auto it = a.getData()->constBegin(); it != a.getData()->constEnd(); ++it) {
        if (!std::isnan(it->value)) {
            expectedKeys << it->key;
            kept << float(it->value);
        }
    }
    QCOMPARE(out.first().size(), 300 - 7);
    QCOMPARE(keys(out.first()), expectedKeys);
    // The rate comes from all points (NaN ones too): the first ten intervals are 1 ms.
    Param at1k = p;
    at1k.samplingRate = 1000.0;
    const QVector<float> expected = DspFilterFactory::filterValues(at1k, kept);
    const QVector<double> got = values(out.first());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(got.at(i), double(expected.at(i)));
    // Fewer points than the input's time base: the result's time axis is its own.
    QVERIFY(out.first().getTimeAxisHeader().startsWith(QStringLiteral("Time(s)")));
    QVERIFY(out.first().getTimeAxisHeader() != QStringLiteral("Time(s)"));

    // Only NaN values, or an infinite value that would make the output not finite: refused.
    DataSeries allNan = trace(20, 1000.0, [nan](int) { return nan; });
    DataSeries infinite = trace(20, 1000.0, [](int i) { return i == 5 ? std::numeric_limits<double>::infinity() : 1.0; });
    DataSeries::DataMap bad{{QStringLiteral("N"), &allNan}, {QStringLiteral("I"), &infinite}};
    QList<DspFilterFactory::RefusedTrace> refused;
    const QVector<DataSeries> none = DspFilterFactory::process(p, &bad, {QStringLiteral("N"), QStringLiteral("I")}, &refused);
    QCOMPARE(none.size(), 2);
    QCOMPARE(none.at(0).size(), 0);
    QCOMPARE(none.at(1).size(), 0);
    QCOMPARE(refused.size(), 2);
    QCOMPARE(refused.at(0).reason, Refusal::NoValues);
    QCOMPARE(refused.at(1).reason, Refusal::NotFinite);
}

void TestDspFilterFactory::rippleOfTheOtherFamilyIsIgnored()
{
    const QVector<float> input = referenceInput();
    Param one = param("ChebyshevI", "LowPass", 0, 30, 1000, 4);
    Param other = one;
    other.stopBandRipple = 55.0;
    QCOMPARE(DspFilterFactory::filterValues(one, input), DspFilterFactory::filterValues(other, input));
    other.passBandRipple = 3.0;
    QVERIFY(DspFilterFactory::filterValues(one, input) != DspFilterFactory::filterValues(other, input));

    Param two = param("ChebyshevII", "HighPass", 60, 0, 1000, 4);
    other = two;
    other.passBandRipple = 9.0;
    QCOMPARE(DspFilterFactory::filterValues(two, input), DspFilterFactory::filterValues(other, input));
    other.stopBandRipple = 50.0;
    QVERIFY(DspFilterFactory::filterValues(two, input) != DspFilterFactory::filterValues(other, input));

    for (const QString& family : {QStringLiteral("Butterworth"), QStringLiteral("Bessel")}) {
        Param plain = param(family, "BandPass", 50, 150, 1000, 3);
        other = plain;
        other.passBandRipple = 5.0;
        other.stopBandRipple = 50.0;
        QCOMPARE(DspFilterFactory::filterValues(plain, input), DspFilterFactory::filterValues(other, input));
    }
}

void TestDspFilterFactory::missingHeaderGivesNoEntry()
{
    DataSeries b = trace(100, 1000.0, [](int i) { return double(i); });
    DataSeries::DataMap map{{QStringLiteral("B"), &b}};
    const QVector<DataSeries> out =
        DspFilterFactory::process(param("Butterworth", "LowPass", 0, 100, 1000), &map, {QStringLiteral("A"), QStringLiteral("B")});
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().getHeader(), QStringLiteral("B"));
    QCOMPARE(DspFilterFactory::process(param("Butterworth", "LowPass", 0, 100, 1000), nullptr, {QStringLiteral("B")}).size(), 0);
}

void TestDspFilterFactory::resultTexts()
{
    QCOMPARE(DspFilterFactory::refusalText(Refusal::CutoffTooHigh), QStringLiteral("Cutoff Frequency Too High"));
    for (Refusal r : {Refusal::InvalidFilter, Refusal::BadTimeBase, Refusal::NoValues, Refusal::NotFinite})
        QVERIFY(!DspFilterFactory::refusalText(r).isEmpty());
}

QTEST_GUILESS_MAIN(TestDspFilterFactory)
#include "test_dspfilterfactory.moc"
