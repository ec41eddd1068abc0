// The GUI thread's share of an electrophysiology recording: one second of all four streams
// (4 analog inputs at 12166 Hz, two antennas of five series at 14 kHz, 16 Intan electrodes at
// 10 kHz) cut at one time, built into blocks, sorted, merged (CSV) and handed to a saver
// thread, then taken out of the traces. The time per second of signal is the share of the GUI
// thread that saving costs (aim: below 10 %); values_per_request counts the values each
// second handed over, rss_MiB the process's resident memory at the end (the traces keep their
// display's history only).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>

#include "bench/BenchSmoke.h"
#include "bench/console/SavingSink.h"

#include "console/AbstractConsoleView.h"
#include "console/DAReruzozController.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "common/TraceKinds.h"

namespace
{
struct Stream
{
    int device;
    int traces;
    double rate;
    double offset;
    QList<QSharedPointer<DataModel>> models;
};

// Samples first .. first + count - 1 of a trace.
void append(DataModel& model, const Stream& stream, qint64 first, qint64 count)
{
    QVector<QPointF> points;
    points.reserve(int(count));
    for (qint64 i = first; i < first + count; ++i)
        points << QPointF(stream.offset + double(i) / stream.rate, double(i % 1000) / 1000.0);
    model.addProcessedPoints(points);
}

void saveOneSecond(benchmark::State& state)
{
    const bool csv = state.range(0) == 1;
    {
        DAReruzozController console;
        console.onAddConsoleDevice({0x13, 0x00, 11, 4});
        console.onAddConsoleDevice({0x13, 0x01, 10, 1});
        console.onAddConsoleDevice({0x13, 0x02, 10, 1});
        console.onAddConsoleDevice({0x13, 0x03, 17, 16});
        auto properties = console.getConsoleView()->getSavingProperties();
        properties->folder = QStringLiteral("/tmp");
        properties->fileName = QStringLiteral("bench");
        properties->extension = csv ? 1 : 0;
        console.AbstractConsole::onStartStopReceived(true, nsConsoleDevices::RecordStart);
        console.prepareAcquisition(true);
        console.recorder().initTemporaryFilename();

        SavingRun saving(console.recorder());

        const auto model = console.getModel();
        Stream streams[] = {{nsConsoleDevices::AnalogIn, 4, 12166.0, 0.0, {}},
                            {nsConsoleDevices::Antenna1, 5, 14000.0, 0.00003, {}},
                            {nsConsoleDevices::Antenna2, 5, 14000.0, 0.00005, {}},
                            {nsConsoleDevices::Hdmi, 16, 10000.0, 0.00002, {}}};
        for (Stream& stream : streams) {
            for (int t = 0; t < stream.traces; ++t) {
                auto m = QSharedPointer<DataModel>::create();
                m->setDeviceIdentifier(stream.device);
                m->setGraphType(nsTraceKinds::Physical);
                m->setChannelIndex(stream.device == nsConsoleDevices::AnalogIn ? t : 0);
                m->setDataIndex(stream.device == nsConsoleDevices::AnalogIn ? t + 8 : t);
                m->setName(QStringLiteral("trace %1 of %2").arg(t).arg(stream.device));
                switch (stream.device) {
                case nsConsoleDevices::AnalogIn:
                    model->getAnalogInDevice()->addDataModel(m);
                    break;
                case nsConsoleDevices::Hdmi:
                    model->getIntanDevice()->addDataModel(m);
                    break;
                default:
                    model->getAntennaDevices().value(stream.device - nsConsoleDevices::Antenna1)->addDataModel(m);
                }
                stream.models << m;
            }
        }
        // A minute of history already saved, as a running recording has it (each display keeps
        // its device's last minute): each timed second is then one of a steady recording.
        const qint64 historySeconds = benchSmoke::size(60, 2);
        for (const Stream& stream : streams)
            for (const auto& m : stream.models)
                append(*m, stream, 0, qint64((historySeconds + 1) * stream.rate));
        console.recorder().removeData(14000);
        saving.settle();
        qint64 second = historySeconds + 1;
        for (auto _ : state) {
            state.PauseTiming();
            for (const Stream& stream : streams)
                for (const auto& m : stream.models)
                    append(*m, stream, qint64(second * stream.rate), qint64(stream.rate));
            ++second;
            // As an antenna asks for its second: its count cuts every stream at the second's end.
            if (!saving.timed(state, [&console] { console.recorder().removeData(14000); }))
                break;
        }
        saving.report(state, csv ? "CSV" : "data file");
    }
    deleteLeftParts();
}
} // namespace

BENCHMARK(saveOneSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

CONSOLE_BENCHMARK_MAIN()
