#!/usr/bin/python3
"""The baselines of bench_lumaflux on the same samples: numpy's A - B of the two traces'
values, and running-average dF/F0 over the whole trace through scipy's uniform_filter1d (the
trace mirrored at its ends without repeating the end sample, mode "mirror", as the plug-in
does). The second A - B line also writes each point's time beside its value, as the
program's result does; the next two are the same in ordinary pages (see below). Not run by the suite. Pin it to the same cores as the benchmark:

    ORVEX_LUMAFLUX_INPUT=/tmp/traces.f64 build/bin/bench_lumaflux
    taskset -c 4,5 /usr/bin/python3 bench/lumaflux/time_traceops.py /tmp/traces.f64 [runs]

The file holds trace A's values, then trace B's, as 64-bit floats (the times are i / 1000 s).
"""
import sys
import time

import numpy as np
from scipy import ndimage


def timed(name, runs, work):
    wall = []
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        wall.append(time.perf_counter() - start)
        del result
    print("%s: wall %s ms" % (name, " ".join("%.0f" % (t * 1000) for t in wall)))


def main():
    both = np.fromfile(sys.argv[1], dtype=np.float64)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    n = len(both) // 2
    a = both[:n].copy()
    b = both[n:].copy()
    del both

    timed("A - B, %d values" % n, runs, lambda: a - b)

    # What the program's result holds: every point's time beside its value.
    t = np.arange(n) / 1000.0

    def with_times():
        out = np.empty((n, 2))
        out[:, 0] = t
        np.subtract(a, b, out=out[:, 1])
        return out

    timed("A - B with the times, %d points" % n, runs, with_times)

    # numpy asks the system for large pages for new arrays of 4 MiB or more (where it offers
    # them on request); the program's results are in ordinary pages. The same two lines with
    # that request off:
    multiarray = np.core.multiarray
    if hasattr(multiarray, "_set_madvise_hugepage"):
        asked = multiarray._set_madvise_hugepage(False)
        timed("A - B, ordinary pages", runs, lambda: a - b)
        timed("A - B with the times, ordinary pages", runs, with_times)
        multiarray._set_madvise_hugepage(asked)

    def df_over_f():
        f0 = ndimage.uniform_filter1d(a, size=n, mode="mirror")
        return (a - f0) * 100.0 / f0

    timed("running-average dF/F0, window %d" % n, runs, df_over_f)


if __name__ == "__main__":
    main()
