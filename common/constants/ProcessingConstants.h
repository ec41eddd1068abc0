#pragma once

#include <QChar>
#include <QString>

// Button texts (which are also the operations' keys) and output suffixes of the image
// processing plug-in. The two texts with a line break hold a blank, a line feed and a blank,
// so that the button shows two lines; a key is compared as a whole, so the text without the
// line break names nothing.
inline const QString alignButtonText = QStringLiteral("Align");
inline const QString removeBackgroundButtonText = QStringLiteral("Remove \n background");
inline const QString dfOverFButtonText = QStringLiteral("%1F/F0").arg(QChar(0x0394), 0, QChar(' '));
inline const QString findCellsButtonText = QStringLiteral("Find Cells");
inline const QString stackProjectionButtonText = QStringLiteral("Stack \n Projection");

inline const QString alignedSuffix = QStringLiteral("_Aligned");
inline const QString removeBackgroundSuffix = QStringLiteral("_RemoveBgd");
inline const QString dfOverFSuffix = QStringLiteral("_DF");
inline const QString cellsSuffix = QStringLiteral("_Cells");
inline const QString stackSuffix = QStringLiteral("_Stack");

// Button texts and output suffixes of the image-manipulation plug-in. The conversion's button
// carries the image analyzer's "Convert" (AnalyzerConstants.h).
inline const QString cropButtonText = QStringLiteral("Crop");
inline const QString binButtonText = QStringLiteral("Bin");
inline const QString discardFrameButtonText = QStringLiteral("Discard \n Frame");

inline const QString croppedSuffix = QStringLiteral("_Cropped");
inline const QString binnedSuffix = QStringLiteral("_Binned");
inline const QString reducedSuffix = QStringLiteral("_Reduced");
