#pragma once

#include <benchmark/benchmark.h>

#include <QFile>
#include <QList>

#include <fstream>
#include <string>

#include <time.h>
#include <unistd.h>

// The process's resident memory now, in MiB (0 when /proc cannot be read).
inline double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The bytes this process has read through read calls so far (the "rchar" of /proc/self/io:
// from files, whether the kernel had them cached or not; -1 when it cannot be read).
inline qint64 processReadBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The CPU time the calling thread has spent so far, in milliseconds.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The process's peak resident memory (VmHWM) in KiB, -1 when it cannot be read.
inline long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Times run() over frames in memory and gives its peak resident memory per frame in MiB, the
// frames (count of side x side 16-bit pixels) counted in: they are part of what an operation
// asks the memory check for. Called and left with the timing paused; the peak is reset first
// (writing 5 to clear_refs).
template <typename Run>
double peakMiBPerFrame(benchmark::State& state, int count, int side, Run&& run)
{
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = peakResidentKiB();
    state.ResumeTiming();
    run();
    state.PauseTiming();
    const long after = peakResidentKiB();
    const double framesMiB = double(count) * side * side * 2 / 1048576.0;
    return ((after - before) / 1024.0 + framesMiB) / count;
}
