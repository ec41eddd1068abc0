#include "common/WarningBox.h"

#include <QApplication>

#include "common/Prompt.h"

QMessageBox::StandardButton beepAndWarn(const QString& title, const QString& text, const QString& informativeText,
                                        QWidget* parent)
{
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = title;
    box.text = text;
    box.informativeText = informativeText;
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    return Prompt::instance().box(parent, box);
}
