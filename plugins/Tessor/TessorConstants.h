#pragma once

// Settings only this plug-in uses.

#include "common/constants/ProcessingConstants.h"

// Button texts (which are also the operations' keys) and output suffixes of the image
// processing plug-in. The two texts with a line break hold a blank, a line feed and a blank,
// so that the button shows two lines; a key is compared as a whole, so the text without the
// line break names nothing.
inline const QString alignButtonText = QStringLiteral("Align");
inline const QString removeBackgroundButtonText = QStringLiteral("Remove \n background");
inline const QString findCellsButtonText = QStringLiteral("Find Cells");
inline const QString stackProjectionButtonText = QStringLiteral("Stack \n Projection");

inline const QString alignedSuffix = QStringLiteral("_Aligned");
inline const QString removeBackgroundSuffix = QStringLiteral("_RemoveBgd");
inline const QString dfOverFSuffix = QStringLiteral("_DF");
inline const QString cellsSuffix = QStringLiteral("_Cells");
inline const QString stackSuffix = QStringLiteral("_Stack");
