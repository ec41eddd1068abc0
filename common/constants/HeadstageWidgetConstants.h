#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Texts and lists of the wireless-headstage and Intan setting pages. Included by those pages
// directly, not through common/Constants.h.

namespace consoleStyleSheets {
} // namespace consoleStyleSheets

inline const QString invalidPreviewText = QStringLiteral("INVALID PREVIEW !");
