// The live Kubelka-Munk estimate of the probe editor: one view of 200 × 200 points for 1, 4
// and 16 fibers, against the views' redraw tick of 5 ms: redrawn unchanged, while one fiber
// moves, after a change of every fiber's light, and while the slice moves.
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"

#include <benchmark/benchmark.h>

using namespace Photonel::Model;

namespace {

// A row of fibers 250 µm apart across the side view (XZ plane) of 3000 µm that the views lay
// over the probe, tips staggered in depth, and the view's points.
struct ViewRig
{
    SimulatorModel model;
    std::vector<OpticalFiber*> fibers;
    QVector<double> x, y, z;

    explicit ViewRig(int count)
    {
        for (int f = 0; f < count; ++f) {
            auto* fiber = new OpticalFiber(model.opticalFibersRoot()->nextOpticalFiberName());
            fiber->setPositionX(-1500 + 3000.0 * (f + 0.5) / count);
            fiber->setPositionZ(200.0 * (f % 4));
            model.opticalFibersRoot()->appendRow(fiber);
            fibers.push_back(fiber);
        }
        const int samples = model.kubelkaMunkModel()->samplesPerAxis(3000);
        for (int i = 0; i < samples; ++i) {
            for (int k = 0; k < samples; ++k) {
                x.append(-1500 + 3000.0 * i / samples);
                y.append(0);
                z.append(-500 + 3000.0 * k / samples);
            }
        }
    }
};

// The view redrawn with nothing changed since the last tick: the fibers' light per point is kept
// between calls, so this adds up the kept tables.
void BM_KubelkaMunkView(benchmark::State& state)
{
    ViewRig rig(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.model.kubelkaMunkModel()->computeIntensity(rig.x, rig.y, rig.z));
    state.SetItemsProcessed(state.iterations() * rig.x.size() * int64_t(rig.fibers.size()));
    state.counters["points"] = rig.x.size();
}
BENCHMARK(BM_KubelkaMunkView)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The view redrawn while one fiber is dragged: it moves 1 µm a tick, the others stay.
void BM_KubelkaMunkViewFiberMoving(benchmark::State& state)
{
    ViewRig rig(int(state.range(0)));
    OpticalFiber* moving = rig.fibers.front();
    int tick = 0;
    for (auto _ : state) {
        moving->setPositionX(-1400 + (tick++ % 200));
        benchmark::DoNotOptimize(rig.model.kubelkaMunkModel()->computeIntensity(rig.x, rig.y, rig.z));
    }
    state.SetItemsProcessed(state.iterations() * rig.x.size() * int64_t(rig.fibers.size()));
}
BENCHMARK(BM_KubelkaMunkViewFiberMoving)->Arg(16)->Unit(benchmark::kMillisecond);

// The view redrawn after a change every fiber's light depends on (the scattering coefficient):
// every fiber is computed again at every tick.
void BM_KubelkaMunkViewAllChanged(benchmark::State& state)
{
    ViewRig rig(int(state.range(0)));
    KubelkaMunkModel* light = rig.model.kubelkaMunkModel();
    const double scattering = light->scatteringCoefficient();
    int tick = 0;
    for (auto _ : state) {
        light->setScatteringCoefficient(scattering * (1 + 1e-6 * (tick++ % 2)));
        benchmark::DoNotOptimize(light->computeIntensity(rig.x, rig.y, rig.z));
    }
    state.SetItemsProcessed(state.iterations() * rig.x.size() * int64_t(rig.fibers.size()));
}
BENCHMARK(BM_KubelkaMunkViewAllChanged)->Arg(16)->Unit(benchmark::kMillisecond);

// The view redrawn while its slice is dragged: new points at every tick (the slice moves 1 µm
// across the fibers), none of them kept from before.
void BM_KubelkaMunkViewSliceMoving(benchmark::State& state)
{
    ViewRig rig(int(state.range(0)));
    KubelkaMunkModel* light = rig.model.kubelkaMunkModel();
    int tick = 0;
    for (auto _ : state) {
        rig.y.fill(-100 + (tick++ % 200)); // 0.01 ms, as the view fills its points
        benchmark::DoNotOptimize(light->computeIntensity(rig.x, rig.y, rig.z));
    }
    state.SetItemsProcessed(state.iterations() * rig.x.size() * int64_t(rig.fibers.size()));
}
BENCHMARK(BM_KubelkaMunkViewSliceMoving)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
