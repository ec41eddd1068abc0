// Spike finding and the filter plug-in's worker: window lengths, detection and its dead
// time, windows clamped at the start and zero-filled past the end, re-centring on the
// maximum, feature rows, the refusals and messages of the worker, a synthetic trace with two
// planted spike shapes sorted apart (adjusted Rand index), and queued invocation on a thread.

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <random>

#include "pluginframework/DataSeries.h"
#include "pluginframework/QColorFlat.h"
#include "plugins/Wavenor/dsp/DspProcessor.h"
#include "plugins/Wavenor/dsp/SpikeFinder.h"
#include "common/HandOver.h"

namespace {
constexpr double kDt = 1e-4; // 0.1 ms

SpikeFinderSettings settings(double before, double after, double dead, int clusters, double factor = 4.0)
{
    SpikeFinderSettings s;
    s.discriminationFactor = factor;
    s.windowBefore = before;
    s.windowAfter = after;
    s.minInterval = dead;
    s.clusterCount = clusters;
    return s;
}

cv::Mat timesOf(int n, double start = 0.0)
{
    cv::Mat t(1, n, CV_64F);
    for (int i = 0; i < n; ++i)
        t.at<double>(0, i) = start + i * kDt;
    return t;
}

// A 2 × N trace for the worker.
cv::Mat traceMat(const cv::Mat& times, const cv::Mat& values)
{
    // Row 0 holds the times and row 1 the values. vconcat needs the same number of columns and the
    // same element type in both, so the values must be CV_64F like the stamps.
    cv::Mat m;
    cv::vconcat(times, values, m);
    return m;
}

// An 8-bit mask set at the given samples.
cv::Mat maskAt(int n, const QVector<int>& set)
{
    // A 1 marks a sample as part of an excursion. The mask is made by hand, so tests that pass it
    // to extractSpikes() do not depend on how the worker finds such samples.
    cv::Mat m = cv::Mat::zeros(1, n, CV_8U);
    for (int i : set)
        m.at<uchar>(0, i) = 1;
    return m;
}

// Zeros with a triangle of height peak whose top is at top.
cv::Mat bumpAt(int n, int top, double peak)
{
    // With a peak of 8 the values are 8 at the top, then 6, 4 and 2 on each side and 0 from the
    // fourth sample on. A negative peak gives a trough, and sums of bumps make up larger shapes.
    cv::Mat v = cv::Mat::zeros(1, n, CV_64F);
    for (int k = -3; k <= 3; ++k) {
        if (top + k >= 0 && top + k < n)
            v.at<double>(0, top + k) = peak * (1.0 - std::abs(k) / 4.0);
    }
    return v;
}

// Adjusted Rand index of two labelings.
double adjustedRandIndex(const QVector<int>& a, const QVector<int>& b)
{
    QMap<QPair<int, int>, int> table;
    QMap<int, int> rows, cols;
    for (int i = 0; i < a.size(); ++i) {
        ++table[qMakePair(a.at(i), b.at(i))];
        ++rows[a.at(i)];
        ++cols[b.at(i)];
    }
    const auto pairs = [](double x) { return x * (x - 1.0) / 2.0; };
    double index = 0.0, sumRows = 0.0, sumCols = 0.0;
    for (int v : table)
        index += pairs(v);
    for (int v : rows)
        sumRows += pairs(v);
    for (int v : cols)
        sumCols += pairs(v);
    // This is the agreement that chance alone would give. For {0,0,1,1} against {1,1,0,0} the sums
    // are 2 and 2 over 6 pairs: expected 0.67, index 2, maximum 2, so the result is 1 although the
    // label numbers are swapped.
    const double expected = sumRows * sumCols / pairs(a.size());
    const double maximum = (sumRows + sumCols) / 2.0;
    return (index - expected) / (maximum - expected);
}

// Runs the worker directly on this thread, so both signals are in the spies once findSpikes()
// returns. The spies are new for each call and count only this run.
QString messageOf(DspProcessor& worker, const cv::Mat& mat)
{
    QSignalSpy messages(&worker, &DspProcessor::finishProcessWithMessage);
    QSignalSpy found(&worker, &DspProcessor::finishedFindingSpikes);
    worker.findSpikes(mat, QStringLiteral("AIN01"));
    if (!found.isEmpty())
        return QStringLiteral("<spikes>");
    return messages.size() == 1 ? messages.first().first().toString() : QStringLiteral("<%1 messages>").arg(messages.size());
}
} // namespace

class TestSpikeFinder : public QObject
{
    Q_OBJECT

private slots:
    void windowLengths_data();
    void windowLengths();
    void deadTime_data();
    void deadTime();
    void windowClampedAtTheStart();
    void windowPastTheEndIsZero();
    void maximumSitsInTheMiddle();
    void scalingLeavesFlatColumns();
    void fewSpikesStillCluster();
    void messages_data();
    void messages();
    void plantedShapesAreSortedApart();
    void queuedOnAThread();
    void applyFilters();
};

void TestSpikeFinder::windowLengths_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    QTest::addColumn<int>("length");
    QTest::newRow("1 ms and 2 ms") << 1.0 << 2.0 << 30;
    // Before and after are cut to whole samples separately: 0.25 ms gives 2 and 0.55 ms gives 5, 7
    // together, where cutting the sum of 0.8 ms would give 8.
    QTest::newRow("0.25 ms and 0.5 ms (truncated)") << 0.25 << 0.55 << 7;
}

void TestSpikeFinder::windowLengths()
{
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(int, length);
    SpikeFinder finder(settings(before, after, 0.0, 1));
    QCOMPARE(finder.windowSamples(kDt).length(), length);
    const int n = 400;
    cv::Mat values = bumpAt(n, 200, 10.0);
    const QVector<Spike> spikes = finder.extractSpikes(timesOf(n), values, maskAt(n, {199}), kDt);
    QCOMPARE(spikes.size(), 1);
    QCOMPARE(spikes.first().waveform.cols, length);
    QCOMPARE(SpikeFinder::featureVector(spikes.first()).cols, length + 3);
}

void TestSpikeFinder::deadTime_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("spikes");
    // First spike found at 100 with its top at 103: window from 90, re-centred from
    // 103 - 15 = 88; the next may start at 88 - 90 + 100 + 20 + 10 = 128.
    QTest::newRow("inside the dead time") << 127 << 1;
    QTest::newRow("just after it") << 128 << 2;
}

void TestSpikeFinder::deadTime()
{
    QFETCH(int, second);
    QFETCH(int, spikes);
    SpikeFinder finder(settings(1.0, 2.0, 1.0, 1));
    const int n = 400;
    cv::Mat values = bumpAt(n, 103, 10.0) + bumpAt(n, second + 2, 6.0);
    const QVector<Spike> found = finder.extractSpikes(timesOf(n), values, maskAt(n, {100, 101, second}), kDt);
    QCOMPARE(found.size(), spikes);
    QCOMPARE(found.first().maxCoordinate, QPointF(103 * kDt, 10.0));
}

void TestSpikeFinder::windowClampedAtTheStart()
{
    SpikeFinder finder(settings(1.0, 2.0, 0.0, 1));
    const int n = 200;
    // The sample found is 3, so a window with 10 samples before it would start at -7, and centring
    // the top at 5 would start it at -10. Both are held at 0.
    const QVector<Spike> found = finder.extractSpikes(timesOf(n), bumpAt(n, 5, 8.0), maskAt(n, {3}), kDt);
    QCOMPARE(found.size(), 1);
    const cv::Mat& w = found.first().waveform;
    QCOMPARE(w.at<double>(0, 0), 0.0);
    // Clamped at sample 0: the top stays at its own column.
    QCOMPARE(w.at<double>(1, 5), 8.0);
    // The duration runs from the first marked sample of the excursion to the last one; a single
    // marked sample gives 0, and four in a row give three intervals.
    QCOMPARE(found.first().duration, 0.0);
}

void TestSpikeFinder::windowPastTheEndIsZero()
{
    SpikeFinder finder(settings(1.0, 2.0, 0.0, 1));
    const int n = 100;
    // The trace ends at 99; the re-centred window runs from 96 - 15 = 81 to 110.
    cv::Mat values = bumpAt(n, 96, 9.0);
    const cv::Mat times = timesOf(n);
    const QVector<Spike> found = finder.extractSpikes(times, values, maskAt(n, {94, 95, 96, 97}), kDt);
    QCOMPARE(found.size(), 1);
    const Spike& s = found.first();
    QCOMPARE(s.waveform.cols, 30);
    QCOMPARE(s.waveform.at<double>(0, 0), times.at<double>(0, 81));
    QCOMPARE(s.waveform.at<double>(1, 15), 9.0);
    for (int k = 19; k < 30; ++k) {
        QCOMPARE(s.waveform.at<double>(1, k), 0.0);
        // Times past the end continue the sampling interval.
        QVERIFY(std::abs(s.waveform.at<double>(0, k) - (times.at<double>(0, 99) + (81 + k - 99) * kDt)) < 1e-12);
    }
    QVERIFY(std::abs(s.duration - 3 * kDt) < 1e-12);
    QCOMPARE(s.amplitude, 9.0);
}

void TestSpikeFinder::maximumSitsInTheMiddle()
{
    SpikeFinder finder(settings(1.0, 2.0, 0.0, 1));
    const int n = 1000;
    cv::Mat values = bumpAt(n, 512, 7.0) - bumpAt(n, 505, 3.0);
    // The marked samples lie on the trough, yet the window is centred on the later maximum: it
    // starts at 512 - 15 = 497, so the trough at 505 is still inside.
    const QVector<Spike> found = finder.extractSpikes(timesOf(n), values, maskAt(n, {504, 505, 506}), kDt);
    QCOMPARE(found.size(), 1);
    const Spike& s = found.first();
    QCOMPARE(s.waveform.at<double>(1, 15), 7.0);
    QCOMPARE(s.waveform.at<double>(0, 15), 512 * kDt);
    QCOMPARE(s.minCoordinate, QPointF(505 * kDt, -3.0));
    QVERIFY(std::abs(s.peakToPeakInterval - 7 * kDt) < 1e-12);
    QCOMPARE(s.amplitude, 10.0);
}

void TestSpikeFinder::scalingLeavesFlatColumns()
{
    cv::Mat data = (cv::Mat_<double>(3, 2) << 1.0, 5.0, 2.0, 5.0, 3.0, 5.0);
    const cv::Mat scaled = SpikeFinder::scaleColumnsByStd(data);
    // The first column has mean 2 and squared deviations 1, 0, 1 over three samples, the
    // population form. Values are divided without subtracting the mean, so 3 becomes about 3.67;
    // dividing the second column by its deviation of 0 would give infinity.
    const double sd = std::sqrt(2.0 / 3.0);
    QVERIFY(std::abs(scaled.at<double>(2, 0) - 3.0 / sd) < 1e-12);
    QCOMPARE(scaled.at<double>(0, 1), 5.0);
    QVERIFY(cv::checkRange(scaled));
}

void TestSpikeFinder::fewSpikesStillCluster()
{
    // Four spikes of two shapes: PCA keeps fewer than ten components.
    SpikeFinder finder(settings(1.0, 2.0, 0.0, 2));
    const int n = 1000;
    // In the second shape the two bumps overlap: at 503 they add up to -2 + 2 = 0, so the maximum
    // is 1.5 at 504. The pair near 700 behaves alike with its maximum at 704, so both windows line
    // up.
    cv::Mat values = bumpAt(n, 100, 9.0) + bumpAt(n, 300, 9.5) + bumpAt(n, 500, -8.0) + bumpAt(n, 503, 2.0)
                     + bumpAt(n, 700, -8.5) + bumpAt(n, 703, 2.2);
    SpikeResultsModel model;
    model.settings = finder.settings();
    model.spikes = finder.extractSpikes(timesOf(n), values, maskAt(n, {99, 299, 499, 699}), kDt);
    QCOMPARE(model.spikes.size(), 4);
    const SpikeResultsModel clustered = finder.clusterSpikes(model, SpikeFinder::maxComponents);
    QCOMPARE(clustered.spikes.size(), 4);
    QCOMPARE(clustered.spikes.at(0).group, clustered.spikes.at(1).group);
    QCOMPARE(clustered.spikes.at(2).group, clustered.spikes.at(3).group);
    QVERIFY(clustered.spikes.at(0).group != clustered.spikes.at(2).group);
    for (const Spike& s : clustered.spikes) {
        QVERIFY(s.group == 0 || s.group == 1);
        QVERIFY(std::isfinite(s.pcaCoordinate.x()) && std::isfinite(s.pcaCoordinate.y()));
        QCOMPARE(s.color.rgb(), QColor(QColorFlat::colorFromIndex(s.group)).rgb());
    }
}

void TestSpikeFinder::messages_data()
{
    QTest::addColumn<int>("clusters");
    QTest::addColumn<int>("shape"); // 0 one excursion, 1 constant, 2 one sample, 3 equal stamps, 4 three rows
    QTest::addColumn<double>("before");
    QTest::addColumn<QString>("message");
    // The cluster count is checked against the number of spikes before the lower limit: one spike
    // with two clusters meets both conditions and gives the second text, as does a constant trace,
    // where no spike is found.
    const QString tooFew = QStringLiteral("The number of samples found is <= 1");
    const QString tooMany = QStringLiteral("The number of Clusters must be <= number of samples");
    QTest::newRow("one excursion, one cluster") << 1 << 0 << 1.0 << tooFew;
    QTest::newRow("one excursion, two clusters") << 2 << 0 << 1.0 << tooMany;
    QTest::newRow("constant trace, one cluster") << 1 << 1 << 1.0 << tooMany;
    QTest::newRow("constant trace, three clusters") << 3 << 1 << 1.0 << tooMany;
    QTest::newRow("no cluster") << 0 << 0 << 1.0 << "The number of Clusters must be at least 1";
    QTest::newRow("one sample") << 1 << 2 << 1.0 << "The trace needs at least two samples";
    QTest::newRow("equal stamps") << 1 << 3 << 1.0 << "The first two samples of the trace are not at increasing times";
    QTest::newRow("three rows") << 1 << 4 << 1.0 << "The trace must be given as two rows: times and values";
    QTest::newRow("window of no sample") << 1 << 0 << 0.0 << "The spike window must hold at least one sample";
}

void TestSpikeFinder::messages()
{
    QFETCH(int, clusters);
    QFETCH(int, shape);
    QFETCH(double, before);
    QFETCH(QString, message);
    DspProcessor worker;
    // A before of 0.0 also sets the part after to 0.0, since 2 ms after the start would still make
    // a window of 20 samples.
    worker.setSpikeFinderSettings(settings(before, before == 0.0 ? 0.0 : 2.0, 0.0, clusters));
    const int n = 2000;
    cv::Mat mat;
    switch (shape) {
    case 0:
        mat = traceMat(timesOf(n), bumpAt(n, 1000, 50.0));
        break;
    case 1:
        mat = traceMat(timesOf(n), cv::Mat(1, n, CV_64F, cv::Scalar(3.0)));
        break;
    case 2:
        mat = traceMat(timesOf(1), cv::Mat(1, 1, CV_64F, cv::Scalar(3.0)));
        break;
    case 3:
        mat = traceMat(cv::Mat(1, n, CV_64F, cv::Scalar(1.0)), bumpAt(n, 1000, 50.0));
        break;
    default:
        mat = cv::Mat::zeros(3, n, CV_64F);
        break;
    }
    QCOMPARE(messageOf(worker, mat), message);
}

void TestSpikeFinder::plantedShapesAreSortedApart()
{
    // 20 s at 10 kHz of unit noise, with 80 spikes of two shapes at least 10 ms apart: a
    // narrow positive one, and a wider one with a trough before a smaller peak.
    const int n = 200000;
    // The fixed seed repeats the trace from run to run. The distributions are not specified
    // exactly by the C++ standard, so another standard library may give other samples from it.
    std::mt19937 random(20261217);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> jitter(0, 40);
    cv::Mat values(1, n, CV_32F);
    for (int i = 0; i < n; ++i)
        values.at<float>(0, i) = float(noise(random));
    QVector<int> planted, kinds;
    // Spikes follow each other by 1000 to 1040 samples, so the last lies at 82660 at most, well
    // inside the trace, and the rest is plain noise. The start at 500 leaves room for a whole
    // window.
    int at = 500;
    for (int s = 0; s < 80; ++s) {
        const int kind = (random() >> 7) % 2;
        for (int k = -12; k <= 12; ++k) {
            const double x = k;
            const double v = kind == 0 ? 14.0 * std::exp(-x * x / (2 * 1.5 * 1.5))
                                       : -12.0 * std::exp(-(x + 6) * (x + 6) / (2 * 2.0 * 2.0))
                                             + 8.0 * std::exp(-(x - 3) * (x - 3) / (2 * 2.5 * 2.5));
            values.at<float>(0, at + k) += float(v);
        }
        // The position of the maximum is noted, as that is what the spikes found are compared by:
        // the centre for the narrow shape, three samples later for the wide one, whose peak is at
        // x = 3.
        planted << at + (kind == 0 ? 0 : 3);
        kinds << kind;
        at += 1000 + jitter(random);
    }
    QVERIFY(kinds.count(0) > 20 && kinds.count(1) > 20);

    DspProcessor worker;
    worker.setSpikeFinderSettings(settings(1.0, 2.0, 1.0, 2, 5.0));
    QSignalSpy found(&worker, &DspProcessor::finishedFindingSpikes);
    QSignalSpy messages(&worker, &DspProcessor::finishProcessWithMessage);
    // Values of float depth, times of double depth: the worker converts them.
    cv::Mat values64;
    values.convertTo(values64, CV_64F);
    worker.findSpikes(traceMat(timesOf(n), values64), QStringLiteral("AIN01"));
    QVERIFY2(messages.isEmpty(), messages.isEmpty() ? "" : qPrintable(messages.first().first().toString()));
    QCOMPARE(found.size(), 1);
    const SpikeResultsModel model = found.first().at(0).value<SpikeResultsModel>();
    QCOMPARE(found.first().at(1).toString(), QStringLiteral("AIN01"));
    QCOMPARE(model.spikes.size(), planted.size());
    QVector<int> labels;
    // Spike i is compared with planted spike i, which works only because the counts match and the
    // spikes come in time order. The maximum may be up to 4 samples off, since noise can lift a
    // neighbour above it.
    for (int i = 0; i < planted.size(); ++i) {
        const Spike& s = model.spikes.at(i);
        QVERIFY2(std::abs(s.maxCoordinate.x() - planted.at(i) * kDt) <= 4 * kDt + 1e-12,
                 qPrintable(QStringLiteral("spike %1 at %2 s, planted at %3 s").arg(i).arg(s.maxCoordinate.x()).arg(planted.at(i) * kDt)));
        QCOMPARE(s.waveform.cols, 30);
        labels << s.group;
    }
    // With an even split of 40 and 40, one spike in the wrong group already brings the index down
    // to about 0.95.
    const double ari = adjustedRandIndex(kinds, labels);
    QVERIFY2(ari >= 0.95, qPrintable(QString::number(ari)));
    QCOMPARE(model.settings.clusterCount, 2);

    // The same trace sorts the same way again.
    worker.findSpikes(traceMat(timesOf(n), values64), QStringLiteral("AIN01"));
    // The spy keeps both runs, so the new result is the last entry. Group numbers are compared
    // directly here: not just the split but the numbering has to repeat.
    QCOMPARE(found.size(), 2);
    const SpikeResultsModel again = found.last().at(0).value<SpikeResultsModel>();
    for (int i = 0; i < again.spikes.size(); ++i)
        QCOMPARE(again.spikes.at(i).group, labels.at(i));
}

void TestSpikeFinder::queuedOnAThread()
{
    QThread thread;
    // The worker has no parent, because Qt does not move an object that has one to another thread;
    // deleteLater on finished frees it instead. Its settings are made before the move, while it
    // still belongs to this thread.
    auto* worker = new DspProcessor;
    worker->setSpikeFinderSettings(settings(1.0, 2.0, 0.0, 1));
    handOver::moveToThread(worker, &thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    // The messages are taken on this thread, as the analyzer takes them: a spy on the worker
    // would record them on the worker's thread while this one reads them.
    QObject relay;
    QStringList messages;
    connect(worker, &DspProcessor::finishProcessWithMessage, &relay,
            [&messages](const QString& message) { messages << message; }, Qt::QueuedConnection);
    thread.start();
    const int n = 2000;
    const cv::Mat mat = traceMat(timesOf(n), bumpAt(n, 1000, 50.0));
    // The call goes by name, so findSpikes has to be invokable and its argument types known to the
    // meta-type system; otherwise invokeMethod returns false. The copied cv::Mat shares its buffer
    // with mat, which must stay unchanged while the worker reads it.
    QVERIFY(QMetaObject::invokeMethod(worker, "findSpikes", Qt::QueuedConnection, Q_ARG(cv::Mat, mat),
                                      Q_ARG(QString, QStringLiteral("AIN01"))));
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 20000);
    QCOMPARE(messages.first(), QStringLiteral("The number of samples found is <= 1"));
    // wait() is needed because a QThread must not be destroyed while it is still running.
    thread.quit();
    thread.wait();
}

void TestSpikeFinder::applyFilters()
{
    DataSeries a;
    QVector<QPointF> points;
    for (int i = 0; i < 2000; ++i)
        points << QPointF(i / 1000.0, std::sin(i * 0.3) + 1.0);
    a.setData(points);
    DataSeries slow;
    // One sample per second leaves 0.5 Hz as the limit for this trace. The 1000 Hz in p does not
    // change that: the refusal follows the trace's own times.
    slow.setData(QVector<QPointF>{{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    DataSeries::DataMap map{{"A", &a}, {"S", &slow}};
    DspFilterFactory::DspFilterParam p;
    p.family = QStringLiteral("Butterworth");
    p.type = QStringLiteral("LowPass");
    p.order = 4;
    p.highCutoff = 10.0;
    p.samplingRate = 1000.0;
    DspProcessor worker;
    QSignalSpy done(&worker, &DspProcessor::finishedProcessing);
    QSignalSpy messages(&worker, &DspProcessor::finishProcessWithMessage);
    worker.applyFilters(p, &map, {"A", "S"});
    QCOMPARE(done.size(), 1);
    const QVector<DataSeries> result = done.first().at(0).value<QVector<DataSeries>>();
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).size(), 2000);
    QCOMPARE(result.at(1).size(), 0);
    QCOMPARE(done.first().at(1).toStringList(), (QStringList{"A", "S"}));
    QCOMPARE(done.first().at(2).toString(), QStringLiteral("LowPass"));
    // The trace sampled at 1 Hz cannot take a 10 Hz cut-off: named in one message.
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().first().toString().startsWith(QStringLiteral("S: ")));
}

QTEST_MAIN(TestSpikeFinder)
#include "test_spikefinder.moc"
