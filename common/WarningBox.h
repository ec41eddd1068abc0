#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Beeps, then shows through the installed Prompt, over `parent`, a warning with its informative
// text under it, the given buttons and `defaultButton` the default; returns the answer.
QMessageBox::StandardButton beepAndAsk(QWidget* parent, const QString& title, const QString& text,
                                       const QString& informativeText, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton);

// Beeps, then shows through the installed Prompt a warning with its informative text under it
// and the one button OK, which is also the default, over the parent (none: a box of its own);
// returns the answer.
QMessageBox::StandardButton beepAndWarn(const QString& title, const QString& text, const QString& informativeText,
                                        QWidget* parent = nullptr);

// Beeps, then asks through the installed Prompt, as a warning with its informative text under
// it, Yes (green, the default) or No (red); returns the answer.
QMessageBox::StandardButton beepAndConfirm(const QString& title, const QString& text, const QString& informativeText);
