#pragma once

// The event tag lives with the plots, which show its label; the photometry driver includes it
// from here as well.
#include "plots/CmosRyzTraceTag.h"
