#pragma once

// The number of cores this process may run on: the processor mask it was started with
// (taskset, a container's or a batch system's cpuset), never more than the machine has and
// at least 1. Every thread count the program chooses by itself comes from here, so that a
// program pinned to two cores does not start fifteen busy threads that take turns on them.
// Read once; the mask is not expected to change while the program runs.
int usableCores();

// Limits Qt's global thread pool (QtConcurrent, the analysis operation queue) to the usable
// cores; Qt sizes it by every core of the machine.
void limitGlobalThreadPoolToUsableCores();
