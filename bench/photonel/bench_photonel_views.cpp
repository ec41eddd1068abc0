// One redraw of the three light views of a tab (3 × 40 000 Kubelka-Munk points, the probe
// objects and the plots' replot) for 1, 4 and 16 fibers with an electrode each, against the
// 100 ms a slider drag can afford per redraw.
#include "bench/BenchMain.h"
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "plugins/Photonel/view/GraphicsLight.h"
#include "plugins/Photonel/view/SimulationGraphicsView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace Photonel::Model;
using namespace Photonel::View;

namespace {

void BM_RedrawThreeViews(benchmark::State& state)
{
    const int fibers = int(state.range(0));
    SimulatorModel model;
    for (int f = 0; f < fibers; ++f) {
        auto* fiber = new OpticalFiber(model.opticalFibersRoot()->nextOpticalFiberName());
        fiber->setPositionX(-1500 + 3000.0 * (f + 0.5) / fibers);
        fiber->setPositionZ(200.0 * (f % 4));
        model.opticalFibersRoot()->appendRow(fiber);
        auto* electrode = new Electrode(QStringLiteral("Electrode %1").arg(f + 1));
        electrode->setPositionX(fiber->positionX() + 100);
        electrode->setPositionZ(500);
        electrode->setRadius(7.5);
        model.electrodesRoot()->appendRow(electrode);
    }
    SimulationGraphicsView tab(model.kubelkaMunkModel());
    tab.resize(1208, 904);
    tab.show();
    QApplication::processEvents();
    double dv = 0;
    for (auto _ : state) {
        dv = dv > 100 ? 0 : dv + 1;
        for (int o = Top; o <= Side; ++o)
            tab.view(o)->updateViewAroundPosition(QVector3D(0, 0, float(dv)));
    }
    // The time is that of one redraw of all three views, with this many fibers.
    state.counters["fibers"] = fibers;
    state.SetLabel("one redraw of the three views");
}
BENCHMARK(BM_RedrawThreeViews)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
