// Photon transport: interactions per second on one thread, the default five-million-packet
// run of one fiber kind on one thread, the wall time of whole model runs for 1, 2 and 4
// distinct fibers (their packets split over worker threads, one per usable core), the default
// single-fiber model run, and the GUI-thread time to place one fiber's light into the 15 µm grid.
#include "plugins/Photonel/model/Grid3D.h"
#include "plugins/Photonel/model/MonteCarloModel.h"
#include "plugins/Photonel/model/MonteCarloSolver.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

using namespace Photonel::Model;

namespace {

// The model's tissue (the Kubelka-Munk item's defaults) and the default fiber.
MonteCarloParameters defaultRun()
{
    MonteCarloParameters parameters(100, 0.22);
    parameters.setOptics(0.00037, 0.00737, 0.89);
    parameters.setDepthRange(-3200, 4000);
    parameters.seed = 20261217;
    return parameters;
}

void BM_Interactions(benchmark::State& state)
{
    MonteCarloParameters parameters = defaultRun();
    parameters.photonCount = benchSmoke::size(200000, 2000);
    quint64 interactions = 0;
    for (auto _ : state) {
        MonteCarloSolver solver(parameters);
        solver.run();
        interactions += solver.interactionCount();
    }
    state.counters["interactions/s"] = benchmark::Counter(double(interactions), benchmark::Counter::kIsRate);
    state.counters["per packet"] = double(interactions) / (double(state.iterations()) * parameters.photonCount);
}
BENCHMARK(BM_Interactions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DefaultRun(benchmark::State& state)
{
    MonteCarloParameters parameters = defaultRun(); // 5000000 packets
    parameters.photonCount = benchSmoke::size(parameters.photonCount, 2000);
    for (auto _ : state) {
        MonteCarloSolver solver(parameters);
        solver.run();
        benchmark::DoNotOptimize(solver.result());
    }
}
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(benchSmoke::iterations(3))->ReportAggregatesOnly(true)
    ->UseRealTime();

// A whole model run, from launch to the filled grid, with distinct fibers (one worker each).
void BM_ModelRun(benchmark::State& state)
{
    const int fibers = int(state.range(0));
    SimulatorModel tree;
    for (int f = 0; f < fibers; ++f) {
        auto* fiber = new OpticalFiber(tree.opticalFibersRoot()->nextOpticalFiberName());
        fiber->setPositionX(-600 + 400.0 * f);
        fiber->setPower(10 + f); // distinct kinds
        tree.opticalFibersRoot()->appendRow(fiber);
    }
    MonteCarloModel* model = tree.monteCarloModel();
    model->setPhotonCount(benchSmoke::size(int(state.range(1)), 2000));
    model->setSeed(7);
    for (auto _ : state) {
        model->prepareSimulation(15, tree.opticalFibersRoot()->opticalFibers(), {});
        QEventLoop loop;
        QObject::connect(model, &MonteCarloModel::simulationComplete, &loop, &QEventLoop::quit);
        model->launchSimulation(0.89);
        loop.exec();
    }
}
BENCHMARK(BM_ModelRun)->Args({1, 1000000})->Args({2, 1000000})->Args({4, 1000000})->Args({1, 5000000})
    ->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(benchSmoke::iterations(3))->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_PlaceOneFiber(benchmark::State& state)
{
    MonteCarloParameters parameters = defaultRun();
    parameters.photonCount = benchSmoke::size(50000, 2000);
    MonteCarloSolver solver(parameters);
    solver.run();
    const MonteCarloResult result = solver.result();
    OpticalFiber fiber("Optical fiber 1");
    const QList<QStandardItem*> fibers{&fiber};
    // The main widget's grid: 15 µm, 334 points per axis.
    Grid3D grid(15, -2500, 2500, -2500, 2500, -995, 4005);
    for (auto _ : state)
        MonteCarloModel::placeLight(grid, fibers, QVector3D(0, 0, 0), 10, result);
    state.counters["points"] = double(grid.nx()) * grid.ny() * grid.nz();
}
BENCHMARK(BM_PlaceOneFiber)->Unit(benchmark::kMillisecond)->Repetitions(benchSmoke::iterations(3))->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    });
}
