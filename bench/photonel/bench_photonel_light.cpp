// The live Kubelka-Munk estimate of the probe editor: one view of 200 × 200 points for 1, 4
// and 16 fibers, against the views' redraw tick of 5 ms.
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"

#include <benchmark/benchmark.h>

using namespace Photonel::Model;

namespace {

void BM_KubelkaMunkView(benchmark::State& state)
{
    const int fibers = int(state.range(0));
    SimulatorModel model;
    for (int f = 0; f < fibers; ++f) {
        auto* fiber = new OpticalFiber(model.opticalFibersRoot()->nextOpticalFiberName());
        // A row of fibers 250 µm apart across the view, tips staggered in depth.
        fiber->setPositionX(-1500 + 3000.0 * (f + 0.5) / fibers);
        fiber->setPositionZ(200.0 * (f % 4));
        model.opticalFibersRoot()->appendRow(fiber);
    }
    // The side view (XZ plane) of 3000 µm that the views lay over the probe.
    const int samples = model.kubelkaMunkModel()->samplesPerAxis(3000);
    QVector<double> x, y, z;
    for (int i = 0; i < samples; ++i) {
        for (int k = 0; k < samples; ++k) {
            x.append(-1500 + 3000.0 * i / samples);
            y.append(0);
            z.append(-500 + 3000.0 * k / samples);
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(model.kubelkaMunkModel()->computeIntensity(x, y, z));
    state.SetItemsProcessed(state.iterations() * x.size() * fibers);
    state.counters["points"] = x.size();
}
BENCHMARK(BM_KubelkaMunkView)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
