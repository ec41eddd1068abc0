#pragma once

#include <QString>

// Analysis plug-ins: texts of the processing buttons that the analyzers treat specially.
// Plug-ins name their buttons with these, and the analyzers find them by the same text.

// The stack conversion, offered inside batch runs only, never as a button of its own.
inline const QString convertOperationName = QStringLiteral("Convert");
