#!/usr/bin/python3
"""The baseline of bench_wavenor's BM_ForwardBackwardOneHour: scipy.signal.sosfiltfilt on the
same samples with the same design (Butterworth band-pass, order 10, 300-3000 Hz at 12166 Hz).
Not run by the suite. Pin it to the same cores as the benchmark:

    ORVEX_WAVENOR_INPUT=/tmp/hour.f32 build/bin/bench_wavenor --benchmark_filter=ForwardBackward
    taskset -c 4 /usr/bin/python3 bench/wavenor/time_sosfiltfilt.py /tmp/hour.f32 [runs]

The samples are read as 32-bit floats, as the plug-in holds them; scipy filters in double.
"""
import sys
import time

import numpy as np
from scipy import signal


def main():
    x = np.fromfile(sys.argv[1], dtype=np.float32)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    sos = signal.butter(10, [300.0, 3000.0], "bandpass", fs=12166.0, output="sos")
    wall = []
    cpu = []
    for _ in range(runs):
        start = time.perf_counter()
        start_cpu = time.process_time()
        y = signal.sosfiltfilt(sos, x)
        cpu.append(time.process_time() - start_cpu)
        wall.append(time.perf_counter() - start)
        del y
    print("sosfiltfilt %d samples: wall %s ms, CPU %s ms" % (len(x), " ".join("%.0f" % (t * 1000) for t in wall),
                                                          " ".join("%.0f" % (t * 1000) for t in cpu)))


if __name__ == "__main__":
    main()
