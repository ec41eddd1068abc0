#pragma once

#include <QColor>
#include <QString>

// Dark theme shared by every live plot of the program.
inline const QColor plotBackgroundColor = QColor(48, 47, 47);
inline const QColor plotForegroundColor = QColor(Qt::gray);
inline const QColor accentColor = QColor(QStringLiteral("#3d8ec9"));
// Pen and brush of notes; the console widgets use it for alerts too.
inline const QColor alertColor = QColor(231, 76, 60);

// Time axes run in seconds from the start of the acquisition.
inline const QString plotTimeFormat = QStringLiteral("%h:%m:%s:%z");

inline const QString noteLabelFormat = QStringLiteral("- %1 -<br>%2");
