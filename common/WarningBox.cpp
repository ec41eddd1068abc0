#include "common/WarningBox.h"

#include <QApplication>

#include "common/Prompt.h"
#include "common/constants/WidgetConstants.h"

namespace
{
// Beeps, then shows the warning through the installed Prompt; a question of Yes and No shows
// Yes green and No red.
QMessageBox::StandardButton beepAndShow(const QString& title, const QString& text, const QString& informativeText,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton, QWidget* parent)
{
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = title;
    box.text = text;
    box.informativeText = informativeText;
    box.buttons = buttons;
    box.defaultButton = defaultButton;
    if (buttons == (QMessageBox::Yes | QMessageBox::No)) {
        box.buttonStyleSheets.insert(QMessageBox::Yes, confirmButtonStyle);
        box.buttonStyleSheets.insert(QMessageBox::No, cancelButtonStyle);
    }
    return Prompt::instance().box(parent, box);
}
} // namespace

QMessageBox::StandardButton beepAndWarn(const QString& title, const QString& text, const QString& informativeText,
                                        QWidget* parent)
{
    return beepAndShow(title, text, informativeText, QMessageBox::Ok, QMessageBox::Ok, parent);
}

QMessageBox::StandardButton beepAndAsk(const QString& title, const QString& text, const QString& informativeText)
{
    return beepAndShow(title, text, informativeText, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, nullptr);
}
