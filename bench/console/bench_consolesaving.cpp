// The GUI thread's share of a recording: one removal request of one second (12166 samples) of
// 13 traces (plain, filtered, sequential, de-interleaved and demodulated, as four analog inputs
// make them) buffered behind 60 s of history already saved, turned into blocks, handed to a
// saver thread and taken out of the traces. The time per request, against the second it
// covers, is the share of the GUI thread that saving costs (it should stay far below 5 %);
// values_per_request counts the values each request handed over, rss_MiB the process's
// resident memory at the end.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>

#include "bench/BenchSmoke.h"
#include "bench/console/SavingSink.h"

#include "consoledevices/StreamingDevices.h"
#include "tests/console/ConsoleFixtures.h"

namespace
{
constexpr int rate = 12166;
// A minute, as the display keeps (a few seconds in the suite's brief run).
const int history = benchSmoke::size(60, 2) * rate;

struct Trace
{
    int type;
    int channel;
    int reference;
};

// 13 traces: AIn-1 with its filter, AIn-2 interleaved (two sequential, two means), AIn-3 with
// three demodulations, AIn-4 with its filter.
const Trace traces[] = {{1, 0, -1}, {6, 0, -1}, {1, 1, -1}, {2, 1, 0}, {2, 1, 1}, {4, 1, 0}, {4, 1, 1},
                        {1, 2, -1}, {7, 2, 0},  {7, 2, 1},  {7, 2, 3}, {1, 3, -1}, {6, 3, -1}};

// Samples first .. first + count - 1 of a trace (means: one per 100 samples).
void append(DataModel& model, int type, qint64 first, int count)
{
    QVector<QPointF> points;
    points.reserve(count);
    for (qint64 i = first; i < first + count; ++i)
        if (type != 4 || i % 100 == 50)
            points << QPointF(double(i) / rate, double(i % 1000) / 1000.0);
    model.addProcessedPoints(points);
}

void saveOneSecond(benchmark::State& state)
{
    const bool csv = state.range(0) == 1;
    {
        TestConsole console;
        console.onAddConsoleDevice({0x13, 0x00, 11, 4});
        auto properties = console.view()->getSavingProperties();
        properties->folder = QStringLiteral("/tmp");
        properties->fileName = QStringLiteral("bench");
        properties->extension = csv ? 1 : 0;
        console.onStartStopReceived(true, nsConsoleDevices::RecordStart);
        console.recorder().initTemporaryFilename();

        SavingRun saving(console.recorder());

        const auto input = console.model()->getAnalogInDevice();
        QList<QSharedPointer<DataModel>> models;
        for (const Trace& t : traces) {
            auto m = QSharedPointer<DataModel>::create();
            m->setDeviceIdentifier(nsConsoleDevices::AnalogIn);
            m->setGraphType(t.type);
            m->setChannelIndex(t.channel);
            m->setDataIndex(t.channel + 8);
            m->setReferenceIndex(t.reference);
            m->setName(QStringLiteral("trace %1").arg(models.size()));
            append(*m, t.type, 0, history + rate);
            input->addDataModel(m);
            models << m;
        }
        // The history is saved before timing starts, as a running recording has saved it: each
        // timed request then takes the one second that arrived since the last.
        console.testRecorder().saveDataAndRemove(rate);
        saving.settle();
        qint64 next = history + rate;
        for (auto _ : state) {
            state.PauseTiming();
            for (int i = 0; i < models.size(); ++i)
                append(*models.at(i), traces[i].type, next, rate);
            next += rate;
            if (!saving.timed(state, [&console] { console.testRecorder().saveDataAndRemove(rate); }))
                break;
        }
        saving.report(state, csv ? "CSV" : "data file");
    }
    deleteLeftParts();
}
} // namespace

BENCHMARK(saveOneSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

CONSOLE_BENCHMARK_MAIN()
