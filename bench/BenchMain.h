#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <functional>
#include <type_traits>

// The main of a benchmark executable: the Qt application the measured code needs (a widget
// application draws offscreen unless a platform is named), the executable's own set-up once
// that application stands, the benchmarks the command line names, and what must go before the
// application does. A misspelt option fails rather than silently timing everything.
template <typename Application = QCoreApplication>
int runBenchmarks(int& argc, char** argv, const std::function<void()>& setUp = {},
                  const std::function<void()>& tearDown = {})
{
    if constexpr (!std::is_same<Application, QCoreApplication>::value) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application app(argc, argv);
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tearDown)
        tearDown();
    return 0;
}
