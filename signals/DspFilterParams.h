#pragma once

// The display filter record sits with the real-time operations, which design from it; the
// channel settings keep their list of it.
#include "consoledevices/realtime/DspFilterParams.h"
