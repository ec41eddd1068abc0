// The trace worker on large files.
//  - BM_CsvLoad vs BM_PlainLineRead: loading a 10^6-line CSV of a time column and three
//    traces into point lists, against reading the same file line by line and doing nothing
//    with the lines; the ratio is the loader's own cost over the file read.
//  - BM_MergedSave: saving two traces of one time base with 500 000 and 500 001 points (so
//    the merged form is taken) of 10^6 points together; the counter "progress" is the
//    number of progress signals per save (about one per percent is the aim).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cmath>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "bench/BenchMain.h"
#include "pluginframework/MultitraceProcessor.h"

namespace {
constexpr int kLines = 1000000;

const QString& csvPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("large.csv"));
        QFile file(p);
        file.open(QIODevice::WriteOnly);
        QTextStream out(&file);
        out << "Time(s),A,B,C\n";
        for (int i = 0; i < kLines; ++i) {
            const double t = i * 0.001;
            out << QString::number(t, 'g', 9) << ',' << QString::number(std::sin(t), 'g', 9) << ','
                << QString::number(std::cos(t), 'g', 9) << ',' << QString::number(i % 97, 'g', 9) << '\n';
        }
        return p;
    }();
    return path;
}

void BM_CsvLoad(benchmark::State& state)
{
    const QString path = csvPath();
    MultitraceProcessor worker;
    qint64 points = 0;
    QObject::connect(&worker, qOverload<QVector<QVector<QPointF>>>(&MultitraceProcessor::finishedLoading),
                     [&](const QVector<QVector<QPointF>>& data) {
                         for (const auto& list : data)
                             points += list.size();
                     });
    for (auto _ : state)
        worker.loadData(path, {0, 1, 2, 3});
    state.counters["points"] = benchmark::Counter(double(points) / double(state.iterations()));
}
BENCHMARK(BM_CsvLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainLineRead(benchmark::State& state)
{
    const QString path = csvPath();
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        qint64 lines = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            benchmark::DoNotOptimize(line.constData());
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_PlainLineRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MergedSave(benchmark::State& state)
{
    DataSeries a;
    DataSeries b;
    QVector<QPointF> pa;
    QVector<QPointF> pb;
    pa.reserve(500000);
    pb.reserve(500001);
    for (int i = 0; i < 500000; ++i)
        pa.append(QPointF(i * 0.002, i));
    for (int i = 0; i < 500001; ++i)
        pb.append(QPointF(i * 0.002 + 0.001, -i));
    a.setData(pa);
    b.setData(pb);
    for (DataSeries* s : {&a, &b})
        s->setTimeAxisHeader(QStringLiteral("Time(s)"));
    a.setNames(QStringLiteral("A"), QStringLiteral("A"));
    b.setNames(QStringLiteral("B"), QStringLiteral("B"));
    DataSeries::DataMap map{{QStringLiteral("A"), &a}, {QStringLiteral("B"), &b}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merged.csv"));
    MultitraceProcessor worker;
    qint64 reports = 0;
    QObject::connect(&worker, &AbstractProcessor::reportProgress, [&](const QString&, int) { ++reports; });
    for (auto _ : state)
        worker.saveData(path, &map, {QStringLiteral("A"), QStringLiteral("B")});
    state.counters["progress"] = benchmark::Counter(double(reports) / double(state.iterations()));
    state.counters["bytes"] = benchmark::Counter(double(QFile(path).size()));
}
BENCHMARK(BM_MergedSave)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
