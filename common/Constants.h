#pragma once

// The shared constants of the whole suite. Each area keeps its share in its own header
// under constants/; every deliverable includes only this one.
#include "common/constants/ShellConstants.h"
#include "common/constants/DataFileConstants.h"
#include "common/constants/SignalConstants.h"
#include "common/constants/ImageConstants.h"
#include "common/constants/PlotConstants.h"
#include "common/constants/LightSourceConstants.h"
