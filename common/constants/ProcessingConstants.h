/*
 * Builds a button text that begins with the Greek capital delta.
 */
#pragma once

#include <QChar>
#include <QString>

inline const QString dfOverFButtonText = QStringLiteral("%1F/F0").arg(QChar(0x0394), 0, QChar(' '));
