#pragma once

// The unit axis rects of the channel plots, one header for the family.
#include "plots/IntanAxisRect.h"
#include "plots/LedAxisRect.h"
#include "plots/ProbeAxisRect.h"
#include "plots/StateAxisRect.h"
#include "plots/VoltAxisRect.h"
