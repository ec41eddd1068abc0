#pragma once

#include <benchmark/benchmark.h>

#include "pluginframework/DataSeries.h"

// The baseline a trace operation is timed against: one plain pass over the points of the
// trace (a sum of the values) an iteration, in points per second.
inline void plainPass(benchmark::State& state, const DataSeries& trace, int64_t points)
{
    for (auto _ : state) {
        // The container is taken once: a shared pointer copied per point would time the
        // copies, not the pass.
        const QSharedPointer<QCPGraphDataContainer> data = trace.getData();
        double sum = 0.0;
        for (auto it = data->constBegin(), end = data->constEnd(); it != end; ++it)
            sum += it->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * points);
}
