#pragma once

// The unit axis rects of the channel plots, one header for the family.
#include "IntanAxisRect.h"
#include "LedAxisRect.h"
#include "ProbeAxisRect.h"
#include "StateAxisRect.h"
#include "VoltAxisRect.h"
