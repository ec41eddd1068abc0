/*
 * Builds warning boxes and shows them through the Prompt instance after a beep. warningBox fills
 * the fields that the three public functions share; beepAndWarn is beepAndAsk with OK alone, while
 * beepAndConfirm builds its own box to colour the buttons. The answer is whatever Prompt returns.
 */
#include "common/WarningBox.h"

#include <QApplication>

#include "common/Prompt.h"
#include "common/constants/WidgetConstants.h"

namespace
{
Prompt::Box warningBox(const QString& title, const QString& text, const QString& informativeText,
                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = title;
    box.text = text;
    box.informativeText = informativeText;
    box.buttons = buttons;
    box.defaultButton = defaultButton;
    return box;
}
} // namespace

QMessageBox::StandardButton beepAndAsk(QWidget* parent, const QString& title, const QString& text,
                                       const QString& informativeText, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    // The beep comes first because box() returns only with the answer.
    QApplication::beep();
    return Prompt::instance().box(parent, warningBox(title, text, informativeText, buttons, defaultButton));
}

QMessageBox::StandardButton beepAndWarn(const QString& title, const QString& text, const QString& informativeText,
                                        QWidget* parent)
{
    return beepAndAsk(parent, title, text, informativeText, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton beepAndConfirm(const QString& title, const QString& text, const QString& informativeText)
{
    QApplication::beep();
    // Not passed through beepAndAsk, which has no parameter for the style sheets of single
    // buttons.
    Prompt::Box box = warningBox(title, text, informativeText, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    box.buttonStyleSheets.insert(QMessageBox::Yes, confirmButtonStyle);
    box.buttonStyleSheets.insert(QMessageBox::No, cancelButtonStyle);
    // There is no parent parameter here, so the box belongs to no window.
    return Prompt::instance().box(nullptr, box);
}
