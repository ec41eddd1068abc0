#pragma once

// Values only the image library uses.

#include "common/constants/ImageConstants.h"

// Description of every TIFF stack page. The image analyzer parses it back, so the text is a
// file format: %0 sensor id, %1 exposure, %2 gain, %3 timestamp text, %4 LED power,
// %5 system timestamp text.
inline const QString tiffPageDescriptionTemplate = QStringLiteral(
    "SensorId: %0, Exposure: %1 ms, Gain: %2, Timestamp: %3 ms, LedPower: %4 %, System timestamp: %5");

// Region outlines: blue when idle, orange when selected.
inline const QColor roiPenColor = QColor(52, 152, 219);
inline const QColor roiSelectedPenColor = QColor(230, 126, 34);
inline constexpr int roiPenWidth = 2;

// A drawn region is kept only when its area exceeds this many square pixels.
inline constexpr int minimumRoiArea = 100;
