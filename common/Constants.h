#pragma once

// The shared constants of the whole suite. Each area keeps its share in its own header
// under constants/; every deliverable includes only this one.
#include "constants/ShellConstants.h"
#include "constants/DataFileConstants.h"
#include "constants/UsbConstants.h"
#include "constants/SignalConstants.h"
#include "constants/ImageConstants.h"
#include "constants/DeviceConstants.h"
#include "constants/PlotConstants.h"
#include "constants/LightSourceConstants.h"
