#pragma once

// What feeds a console trace's points: the kind a trace's display record names and its point
// buffer keeps. The codes are stored (a graph record's "graphType" in configuration and data
// files), so they never change.
namespace nsTraceKinds
{
enum TraceKind : int
{
    Invalid = 0,
    Physical = 1,   // one decoded series as it arrives
    Sequential = 2, // an output times the analog input it drives
    Arithmetic = 3,
    Mean = 4,       // an input's mean over each "on" segment of the output interleaved with it
    Input = 5,
    Filtered = 6,   // a display filter's output; never recorded
    Lockin = 7      // an input's amplitude at the frequency of its carrier output
};

// Sequential and interleaved traces also read the series of the output they pair with.
inline bool takesReference(int kind)
{
    return kind == Sequential || kind == Mean;
}
} // namespace nsTraceKinds
