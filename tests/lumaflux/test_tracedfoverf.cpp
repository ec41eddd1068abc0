// ΔF/F0 of traces: the calculation against tables made with NumPy, SciPy and OpenCV's Python
// binding (make_trace_dfoverf_reference.py), the cut of the time range, the form and its defaults,
// the progress texts, refused traces, and batch files read back with the plain HDF5 API.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "pluginframework/OperationQueue.h"
#include "plugins/Lumaflux/dfoverf/TracesDfOverFOperation.h"
#include "tests/lumaflux/TraceDfOverFReference.h"
#include "tests/lumaflux/TraceLineReference.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/traceops/TraceFixtures.h"

namespace {
DataSeries series(const QString& header, const QVector<double>& times, const QVector<double>& values)
{
    DataSeries s;
    QVector<QPointF> points;
    for (int i = 0; i < times.size(); ++i)
        points << QPointF(times.at(i), values.at(i));
    s.setData(points);
    s.setHeader(header);
    s.setNames(header, header);
    s.setGroupName(QStringLiteral("Console"));
    s.setTimeAxisHeader(QStringLiteral("Time(s)"));
    return s;
}

DataSeries referenceTrace(bool gapped)
{
    QVector<double> t, v;
    for (int i = 0; i < dfoverfref::inputSize; ++i) {
        t << dfoverfref::times[i];
        v << (gapped ? dfoverfref::gappedValues[i] : dfoverfref::values[i]);
    }
    return series(QStringLiteral("A"), t, v);
}

QVector<double> keysOf(const QCPGraphDataContainer& c)
{
    QVector<double> k;
    for (auto it = c.constBegin(); it != c.constEnd(); ++it)
        k << it->key;
    return k;
}

void setMethod(TracesDfOverFOperation& op, const QString& method)
{
    auto* box = op.optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_f0_calc"));
    QVERIFY(box);
    box->setCurrentText(method);
    QCOMPARE(op.method(), method);
}

// Sets the form's range and selects the given rows of the offered headers.
void chooseInForm(TracesDfOverFOperation& op, const QStringList& rows, double lower, double upper)
{
    QWidget* form = op.optionsWidget();
    auto* min = form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_RangeMin"));
    // Times before 0 (a recording with a pre-trigger part) need a lower minimum.
    min->setMinimum(std::min(0.0, lower));
    min->setValue(lower);
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_RangeMax"))->setValue(upper);
    auto* list = form->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    list->clearSelection();
    for (const QString& row : rows)
        list->findItems(row, Qt::MatchExactly).first()->setSelected(true);
    op.readOptions();
}
} // namespace

class TestTraceDfOverF : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void formAndDefaults();
    void references_data();
    void references();
    void cutOfTenToTwentyKeepsTheNeighbours();
    void straightLineIsZeroWithTheLine();
    void lineReferences_data();
    void lineReferences();
    void lineDoesNotDependOnUnits();
    void longTraceWithAWholeWindow();
    void interactiveRunWithProgress();
    void refusals_data();
    void refusals();
    void reversedRangeIsRefused();
    void batchWritesDfFiles();
    void batchRefusalGoesToTheLog();

private:
    QScopedPointer<QTemporaryDir> mDir;
};

void TestTraceDfOverF::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

void TestTraceDfOverF::formAndDefaults()
{
    TracesDfOverFOperation op;
    QCOMPARE(op.suffix(), QStringLiteral("Df"));
    QVERIFY(op.isUsableInBatch());
    QVERIFY(!op.mayRunFilesConcurrently());
    // A new operation computes with what its form shows.
    QCOMPARE(op.method(), QStringLiteral("Running average"));
    op.setAvailableHeaders({"A", "", "\n", "B"}, 42);
    QWidget* form = op.optionsWidget();
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(form->maximumHeight(), 150);
    QCOMPARE(form->findChild<QGroupBox*>(QStringLiteral("groupBox"))->title(), QStringLiteral("DF/F0  Options"));
    auto* box = form->findChild<QComboBox*>(QStringLiteral("cb_f0_calc"));
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("Running average"));
    QCOMPARE(box->itemText(1), QStringLiteral("Least mean squares"));
    QCOMPARE(box->currentText(), op.method());
    auto* list = form->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), QStringLiteral("B"));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    auto* max = form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_RangeMax"));
    auto* min = form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_RangeMin"));
    QCOMPARE(max->maximum(), 100000.0);
    QCOMPARE(min->maximum(), 100000.0);
    // The upper bound starts at the longest trace's end.
    QCOMPARE(max->value(), 42.0);
    QCOMPARE(op.timeRangeMax(), 42.0);
    min->setValue(3.5);
    QCOMPARE(op.timeRangeMin(), 3.5);
    box->setCurrentIndex(1);
    QCOMPARE(op.method(), QStringLiteral("Least mean squares"));
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("labelrange"))->text(), QStringLiteral("Time range (s)"));

    // The batch form has no time range, and announces "<header> Df" for the chosen traces.
    QSignalSpy announced(&op, &TracesOperation::resultHeadersChanged);
    op.setHeaders({"A", "B"});
    QWidget* batch = op.batchOptionsWidget();
    QVERIFY(max->isHidden() && min->isHidden());
    QVERIFY(batch->findChild<QLabel*>(QStringLiteral("labelrange"))->isHidden());
    batch->findChild<QListWidget*>(QStringLiteral("list_Frames"))->selectAll();
    QCOMPARE(op.selectedHeaders(), (QStringList{"A", "B"}));
    QCOMPARE(op.resultHeaders(), (QStringList{"A Df", "B Df"}));
    QVERIFY(!announced.isEmpty());
}

void TestTraceDfOverF::references_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof(dfoverfref::cases) / sizeof(dfoverfref::cases[0])); ++i)
        QTest::newRow(dfoverfref::cases[i].name) << i;
}

void TestTraceDfOverF::references()
{
    QFETCH(int, index);
    const dfoverfref::Case& c = dfoverfref::cases[index];
    TracesDfOverFOperation op;
    setMethod(op, QString::fromLatin1(c.method));
    const DataSeries trace = referenceTrace(c.gapped);
    const QSharedPointer<QCPGraphDataContainer> cut = TracesDfOverFOperation::cut(trace, c.lower, c.upper);
    QCOMPARE(cut->size(), c.size);
    if (c.windowSamples > 0) {
        const double dt = (cut->constBegin() + 2)->key - (cut->constBegin() + 1)->key;
        QCOMPARE(TracesDfOverFOperation::windowSamples(c.window, dt, cut->size()), c.windowSamples);
    }
    QVERIFY(op.refusalReason(*cut, c.window).isEmpty());
    const cv::Mat f0 = op.computeF0(*cut, c.window);
    QCOMPARE(f0.rows, c.size);
    const QVector<QCPGraphData> points = op.dfOverFPoints(*cut, f0);
    QCOMPARE(points.size(), c.size);
    for (int i = 0; i < c.size; ++i) {
        QCOMPARE(points.at(i).key, c.times[i]);
        QVERIFY(!std::isnan(points.at(i).value));
        const double tolerance = 1e-9 * std::max(1.0, std::abs(c.df[i]));
        QVERIFY2(std::abs(points.at(i).value - c.df[i]) <= tolerance,
                 qPrintable(QStringLiteral("point %1: %2 against %3").arg(i).arg(points.at(i).value, 0, 'g', 17).arg(c.df[i], 0, 'g', 17)));
    }
}

void TestTraceDfOverF::cutOfTenToTwentyKeepsTheNeighbours()
{
    const DataSeries trace = referenceTrace(true);
    const QVector<double> keys = keysOf(*TracesDfOverFOperation::cut(trace, 10.0, 20.0));
    QCOMPARE(keys.first(), dfoverfref::times[99]);   // 9.9 s
    QCOMPARE(keys.last(), dfoverfref::times[201]);   // 20.1 s
    // NaN samples (35.0 s, 35.1 s, 50.0 s) are left out.
    const QVector<double> gaps = keysOf(*TracesDfOverFOperation::cut(trace, 30.0, 60.0));
    QCOMPARE(gaps.size(), 303 - 3);
    QVERIFY(!gaps.contains(dfoverfref::times[350]) && !gaps.contains(dfoverfref::times[351]));
    QVERIFY(!gaps.contains(dfoverfref::times[500]));
    // Bounds outside the trace keep it whole; a range between two samples keeps both.
    QCOMPARE(TracesDfOverFOperation::cut(trace, -5.0, 500.0)->size(), dfoverfref::inputSize - 4);
    QCOMPARE(keysOf(*TracesDfOverFOperation::cut(trace, 10.04, 10.06)),
             (QVector<double>{dfoverfref::times[100], dfoverfref::times[101]}));
    QCOMPARE(TracesDfOverFOperation::cut(DataSeries(), 0.0, 1.0)->size(), 0);
}

void TestTraceDfOverF::straightLineIsZeroWithTheLine()
{
    QVector<double> t, v;
    for (int i = 0; i < 2000; ++i) {
        t << i * 0.05;
        v << 3.0 + 0.25 * t.last();
    }
    TracesDfOverFOperation op;
    setMethod(op, QStringLiteral("Least mean squares"));
    const QSharedPointer<QCPGraphDataContainer> cut = TracesDfOverFOperation::cut(series("L", t, v), 0.0, 100.0);
    const QVector<QCPGraphData> points = op.dfOverFPoints(*cut, op.computeF0(*cut, 100.0));
    QCOMPARE(points.size(), 2000);
    for (const QCPGraphData& p : points)
        QVERIFY2(std::abs(p.value) < 1e-3, qPrintable(QString::number(p.value)));
}

void TestTraceDfOverF::lineReferences_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof(linefitref::cases) / sizeof(linefitref::cases[0])); ++i)
        QTest::newRow(linefitref::cases[i].name) << i;
}

void TestTraceDfOverF::lineReferences()
{
    // The line is the ordinary least-squares fit of F on t in double precision (plain
    // Python with correctly rounded sums): also for raw counts an hour into a recording.
    QFETCH(int, index);
    const linefitref::Case& c = linefitref::cases[index];
    DataSeries trace;
    if (c.input == 2) {
        QVector<double> t(linefitref::lateTimes, linefitref::lateTimes + linefitref::lateSize);
        QVector<double> v(linefitref::lateCounts, linefitref::lateCounts + linefitref::lateSize);
        trace = series(QStringLiteral("C"), t, v);
    } else {
        trace = referenceTrace(c.input == 1);
    }
    TracesDfOverFOperation op;
    setMethod(op, QStringLiteral("Least mean squares"));
    const QSharedPointer<QCPGraphDataContainer> cut = TracesDfOverFOperation::cut(trace, c.lower, c.upper);
    QCOMPARE(cut->size(), c.size);
    QVERIFY(op.refusalReason(*cut, 0.0).isEmpty());
    const QVector<QCPGraphData> points = op.dfOverFPoints(*cut, op.computeF0(*cut, 0.0));
    QCOMPARE(points.size(), c.size);
    for (int i = 0; i < c.size; ++i) {
        QCOMPARE(points.at(i).key, c.times[i]);
        const double tolerance = 1e-9 * std::max(1.0, std::abs(c.df[i]));
        QVERIFY2(std::abs(points.at(i).value - c.df[i]) <= tolerance,
                 qPrintable(QStringLiteral("point %1: %2 against %3").arg(i).arg(points.at(i).value, 0, 'g', 17).arg(c.df[i], 0, 'g', 17)));
    }
}

void TestTraceDfOverF::lineDoesNotDependOnUnits()
{
    // One trace in camera counts and in volts (counts / 10^4), and a straight line starting
    // at 3600 s: the same ΔF/F0, and 0 on the line, to double precision. A perpendicular fit
    // tilted the counts' baseline by more than a percent at the ends.
    QVector<double> t(linefitref::lateTimes, linefitref::lateTimes + linefitref::lateSize);
    QVector<double> counts(linefitref::lateCounts, linefitref::lateCounts + linefitref::lateSize);
    QVector<double> volts, straight;
    for (int i = 0; i < t.size(); ++i) {
        volts << counts.at(i) * 1e-4;
        straight << 0.8 + 0.002 * (t.at(i) - 3600.0);
    }
    TracesDfOverFOperation op;
    setMethod(op, QStringLiteral("Least mean squares"));
    const auto inCounts = TracesDfOverFOperation::cut(series(QStringLiteral("C"), t, counts), 3600.0, 3900.0);
    const auto inVolts = TracesDfOverFOperation::cut(series(QStringLiteral("V"), t, volts), 3600.0, 3900.0);
    const auto onLine = TracesDfOverFOperation::cut(series(QStringLiteral("L"), t, straight), 3600.0, 3900.0);
    const QVector<QCPGraphData> a = op.dfOverFPoints(*inCounts, op.computeF0(*inCounts, 0.0));
    const QVector<QCPGraphData> b = op.dfOverFPoints(*inVolts, op.computeF0(*inVolts, 0.0));
    const QVector<QCPGraphData> line = op.dfOverFPoints(*onLine, op.computeF0(*onLine, 0.0));
    QCOMPARE(a.size(), t.size());
    QCOMPARE(b.size(), t.size());
    QCOMPARE(line.size(), t.size());
    for (int i = 0; i < t.size(); ++i) {
        QVERIFY2(std::abs(a.at(i).value - b.at(i).value) <= 1e-9 * std::max(1.0, std::abs(a.at(i).value)),
                 qPrintable(QStringLiteral("point %1: %2 in counts, %3 in volts").arg(i).arg(a.at(i).value).arg(b.at(i).value)));
        QVERIFY2(std::abs(line.at(i).value) < 1e-9, qPrintable(QStringLiteral("point %1: %2").arg(i).arg(line.at(i).value)));
    }
}

void TestTraceDfOverF::longTraceWithAWholeWindow()
{
    // A million points averaged over all of them, as a batch does: the time must not grow
    // with the window (it took minutes this way before and crashed at 10^7).
    const int n = 1000000;
    QVector<QCPGraphData> data(n);
    for (int i = 0; i < n; ++i)
        data[i] = QCPGraphData(i * 1e-3, 3.0 + std::sin(i * 1e-4) + 1e-6 * i);
    DataSeries trace;
    trace.getData()->set(data, true);
    TracesDfOverFOperation op;
    QElapsedTimer timer;
    timer.start();
    const QSharedPointer<QCPGraphDataContainer> cut = TracesDfOverFOperation::cut(trace, -qInf(), qInf());
    const cv::Mat f0 = op.computeF0(*cut, qInf());
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(f0.rows, n);
    // The mirrored whole-trace mean from prefix sums over the mirrored samples.
    QVector<double> prefix(2 * n + 1, 0.0);
    for (int j = 0; j < 2 * n; ++j) {
        int r = j - n / 2;
        while (r < 0 || r >= n)
            r = r < 0 ? -r : 2 * (n - 1) - r;
        prefix[j + 1] = prefix[j] + data.at(r).value;
    }
    for (int i : {0, 1, 17, n / 3, n / 2, n - 2, n - 1}) {
        const double expected = (prefix[i + n] - prefix[i]) / n;
        QVERIFY2(std::abs(f0.at<double>(i, 0) - expected) < 1e-9 * std::abs(expected),
                 qPrintable(QStringLiteral("%1: %2 against %3").arg(i).arg(f0.at<double>(i, 0), 0, 'g', 17).arg(expected, 0, 'g', 17)));
    }
}

void TestTraceDfOverF::interactiveRunWithProgress()
{
    const DataSeries a = referenceTrace(false);
    DataSeries b = referenceTrace(true);
    b.setHeader(QStringLiteral("B"));
    DataSeries::DataMap map{{"A", const_cast<DataSeries*>(&a)}, {"B", &b}};
    TracesDfOverFOperation op;
    op.setAvailableHeaders({"A", "B"}, 100);
    chooseInForm(op, {"A", "B"}, 10.0, 20.0);
    QSignalSpy progress(&op, &Operation::reportProgress);
    operationData data;
    data.dataMap = &map;
    op.run(data);
    QStringList texts;
    for (const QList<QVariant>& args : qAsConst(progress))
        texts << QStringLiteral("%1|%2").arg(args.at(0).toString()).arg(args.at(1).toInt());
    const QString preparing = QStringLiteral("Preparing for %1F/F0").arg(QChar(0x0394));
    QCOMPARE(texts, (QStringList{preparing + "|0", preparing + "|-1", "Calculating F0 for trace 1 of 2...|-1",
                                 "Calculating F0 for trace 2 of 2...|-1", "Finalizing...|100"}));
    QCOMPARE(data.suffix, QStringLiteral("Df"));
    QCOMPARE(data.headers, (QStringList{"A", "B"}));
    QCOMPARE(data.series.size(), 2);
    // The window is the upper bound (20 s): longer than the cut, so it averages all of it.
    const dfoverfref::Case& ref = dfoverfref::cases[0];
    QCOMPARE(data.series.at(0).size(), ref.size);
    auto it = data.series.at(0).getData()->constBegin();
    for (int i = 0; i < ref.size; ++i, ++it)
        QVERIFY(std::abs(it->value - ref.df[i]) <= 1e-9 * std::max(1.0, std::abs(ref.df[i])));
    // A result on a part of its input's times has a time axis of its own; it keeps its device.
    QCOMPARE(data.series.at(0).getTimeAxisHeader(), QStringLiteral("Time(s) A Df"));
    QCOMPARE(data.series.at(0).getGroupName(), QStringLiteral("Console"));
    QCOMPARE(data.series.at(1).getHeader(), QStringLiteral("B"));
    QVERIFY(!op.isBusy());
}

void TestTraceDfOverF::refusals_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QString>("reason");
    const QString average = QStringLiteral("Running average");
    const QString line = QStringLiteral("Least mean squares");
    QTest::newRow("two points for the average") << average << QVector<double>{0.0, 0.1} << 0.0 << 5.0
                                                << "fewer than three points";
    QTest::newRow("equal stamps for the average") << average << QVector<double>{0.0, 1.0, 1.0, 1.0} << 0.0 << 5.0
                                                  << "samples at equal times";
    // The window is the upper bound: 0.05 s of samples 0.1 s apart is no sample at all.
    QTest::newRow("window below one sample") << average << QVector<double>{-1.0, -0.9, -0.8, -0.7} << -1.0 << 0.05
                                             << "shorter than one sample";
    QTest::newRow("one point for the line") << line << QVector<double>{7.0} << 0.0 << 10.0 << "fewer than two points";
    QTest::newRow("equal stamps for the line") << line << QVector<double>{2.0, 2.0, 2.0} << 0.0 << 10.0
                                               << "samples at equal times";
}

void TestTraceDfOverF::refusals()
{
    QFETCH(QString, method);
    QFETCH(QVector<double>, times);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QString, reason);
    QVector<double> values(times.size(), 2.0);
    DataSeries bad = series(QStringLiteral("bad"), times, values);
    // Sampled finely enough for every row's window.
    QVector<double> t, v;
    for (int i = -100; i <= 1000; ++i) {
        t << i * 0.01;
        v << 2.0 + std::sin(i * 0.01);
    }
    DataSeries good = series(QStringLiteral("A"), t, v);
    DataSeries::DataMap map{{"bad", &bad}, {"A", &good}};
    TracesDfOverFOperation op;
    setMethod(op, method);
    op.setAvailableHeaders({"bad", "A"}, 100);
    chooseInForm(op, {"bad", "A"}, lower, upper);
    ScriptedPrompt prompt;
    operationData data;
    data.dataMap = &map;
    op.run(data);
    // The refused trace has no result; the other one has, and the run still finishes.
    QCOMPARE(data.headers, (QStringList{"bad", "A"}));
    QCOMPARE(data.series.size(), 2);
    QCOMPARE(data.series.at(0).size(), 0);
    QVERIFY(data.series.at(1).size() > 0);
    QCOMPARE(data.suffix, QStringLiteral("Df"));
    QVERIFY(!op.isBusy());
    // One message, shown by the GUI thread.
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 10000);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Error"));
    QVERIFY2(prompt.asked().last().text.contains(reason), qPrintable(prompt.asked().last().text));
    QVERIFY(prompt.asked().last().text.contains(QStringLiteral("bad")));
}

void TestTraceDfOverF::reversedRangeIsRefused()
{
    const DataSeries a = referenceTrace(false);
    DataSeries::DataMap map{{"A", const_cast<DataSeries*>(&a)}};
    TracesDfOverFOperation op;
    op.setAvailableHeaders({"A"}, 100);
    chooseInForm(op, {"A"}, 30.0, 20.0);
    ScriptedPrompt prompt;
    QSignalSpy progress(&op, &Operation::reportProgress);
    operationData data;
    data.dataMap = &map;
    op.run(data);
    QVERIFY(data.series.isEmpty());
    QVERIFY(progress.isEmpty());
    QVERIFY(!op.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 10000);
    QVERIFY(prompt.asked().last().text.contains(QStringLiteral("above its upper bound")));
}

void TestTraceDfOverF::batchWritesDfFiles()
{
    // mouse1: the reference trace as A and a constant B; mouse2: a trace ending at 100.7 s.
    QVector<double> t1, a1, b1;
    for (int i = 0; i < dfoverfref::inputSize; ++i) {
        t1 << dfoverfref::times[i];
        a1 << dfoverfref::values[i];
        b1 << 4.0;
    }
    const QString mouse1 = mDir->filePath(QStringLiteral("mouse1.orvex"));
    fixtures::writeAnalysisFile(mouse1, t1, {{"A", a1}, {"B", b1}});
    QVector<double> t2, a2, b2;
    for (int i = 0; i <= 1007; ++i) {
        t2 << i * 0.1;
        a2 << 2.0 + std::sin(i * 0.01);
        b2 << 1.0;
    }
    const QString mouse2 = mDir->filePath(QStringLiteral("mouse2.orvex"));
    fixtures::writeAnalysisFile(mouse2, t2, {{"A", a2}, {"B", b2}});
    const QByteArray before = fixtures::sha256(mouse1);

    auto op = QSharedPointer<TracesDfOverFOperation>::create();
    op->setHeaders({"A", "B"});
    op->batchOptionsWidget()->findChild<QListWidget*>(QStringLiteral("list_Frames"))->selectAll();
    QStringList reports;
    connect(op.data(), &Operation::sendErrorFile, op.data(), [&reports](QString f, QString t) { reports << f + "|" + t; },
            Qt::DirectConnection);
    OperationQueue queue;
    queue.setOperations({op});
    queue.setFileCount(2);
    queue.startBatchForFilenames({mouse1, mouse2});
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join(',')));
    QCOMPARE(fixtures::sha256(mouse1), before);

    const QString out1 = mDir->filePath(QStringLiteral("mouse1_Df.orvex"));
    QVERIFY(QFileInfo::exists(out1));
    QStringList groups = fixtures::memberNames(out1, QStringLiteral("/Traces"));
    groups.removeAll(QStringLiteral("Time(s)"));
    QCOMPARE(groups, (QStringList{"A Df", "B Df"}));
    // The whole trace, averaged over all of it (the reference's "wholeTrace").
    const dfoverfref::Case& whole = dfoverfref::cases[4];
    QCOMPARE(QByteArray(whole.name), QByteArray("wholeTrace"));
    const QVector<double> got = fixtures::readDoubles(out1, QStringLiteral("/Traces/A Df/A Df"));
    QCOMPARE(got.size(), whole.size);
    for (int i = 0; i < whole.size; ++i)
        QVERIFY(std::abs(got.at(i) - whole.df[i]) <= 1e-9 * std::max(1.0, std::abs(whole.df[i])));
    QCOMPARE(fixtures::readDoubles(out1, QStringLiteral("/Traces/B Df/B Df")), QVector<double>(whole.size, 0.0));

    // Every point, up to the last one at 100.7 s.
    const QString out2 = mDir->filePath(QStringLiteral("mouse2_Df.orvex"));
    QVERIFY(QFileInfo::exists(out2));
    const QString axis = fixtures::readStringAttribute(out2, QStringLiteral("/Traces/A Df"), "Time Axis Header");
    const QVector<double> times = fixtures::readDoubles(out2, QStringLiteral("/Traces/Time(s)/") + axis);
    QCOMPARE(times.size(), 1008);
    QCOMPARE(times.last(), t2.last());
}

void TestTraceDfOverF::batchRefusalGoesToTheLog()
{
    const QString input = mDir->filePath(QStringLiteral("short.orvex"));
    fixtures::writeAnalysisFile(input, {0.0, 0.1}, {{"A", {1.0, 2.0}}});
    auto op = QSharedPointer<TracesDfOverFOperation>::create();
    op->setHeaders({"A"});
    op->batchOptionsWidget()->findChild<QListWidget*>(QStringLiteral("list_Frames"))->selectAll();
    QStringList reports;
    connect(op.data(), &Operation::sendErrorFile, op.data(), [&reports](QString f, QString t) { reports << f + "|" + t; },
            Qt::DirectConnection);
    ScriptedPrompt prompt;
    OperationQueue queue;
    queue.setOperations({op});
    queue.setFileCount(1);
    queue.startBatchForFilenames({input});
    QCOMPARE(reports, QStringList{input + QStringLiteral("|dfoverf")});
    QVERIFY(!QFileInfo::exists(mDir->filePath(QStringLiteral("short_Df.orvex"))));
    QTest::qWait(50);
    QCOMPARE(prompt.asked().size(), 0);
}

QTEST_MAIN(TestTraceDfOverF)
#include "test_tracedfoverf.moc"
