#pragma once

// Texts and colours of the console windows and their dialogs. Included directly by the
// console code (not through Constants.h, which every file of the suite includes).
//
// The translated texts are built once, when the program starts: a translator installed later
// does not change them.

#include <QChar>
#include <QColor>
#include <QCoreApplication>
#include <QMap>
#include <QString>

#include "common/Constants.h"
#include "common/TraceKinds.h"

namespace consoleTexts
{
inline QString translated(const char* text)
{
    return QCoreApplication::translate("Console", text);
}
} // namespace consoleTexts

inline const QString electrodeShortTraceName = QStringLiteral("E%1");

// A receiver dropped damaged packets: device, count, why the first was dropped.
inline const QString streamPacketsDroppedText = QStringLiteral(
    "%1: %2 damaged packet(s) dropped (first: %3); the other samples keep their own times");

inline const QString stopText = consoleTexts::translated("Stop");
