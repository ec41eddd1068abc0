#include "common/WarningBox.h"

#include <QApplication>

#include "common/Prompt.h"

QMessageBox::StandardButton beepAndAsk(QWidget* parent, const QString& title, const QString& text,
                                       const QString& informativeText, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = title;
    box.text = text;
    box.informativeText = informativeText;
    box.buttons = buttons;
    box.defaultButton = defaultButton;
    return Prompt::instance().box(parent, box);
}

QMessageBox::StandardButton beepAndWarn(const QString& title, const QString& text, const QString& informativeText)
{
    return beepAndAsk(nullptr, title, text, informativeText, QMessageBox::Ok, QMessageBox::Ok);
}
