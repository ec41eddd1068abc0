#include "Prompt.h"

#include <QFileDialog>

namespace {
Prompt* gInstalled = nullptr;
}

Prompt::~Prompt() = default;

Prompt& Prompt::instance()
{
    static DialogPrompt dialogs;
    return gInstalled ? *gInstalled : dialogs;
}

void Prompt::install(Prompt* prompt)
{
    gInstalled = prompt;
}

QMessageBox::StandardButton Prompt::information(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons)
{
    return instance().message(parent, QMessageBox::Information, title, text, buttons);
}

QMessageBox::StandardButton Prompt::warning(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons)
{
    return instance().message(parent, QMessageBox::Warning, title, text, buttons);
}

QMessageBox::StandardButton Prompt::critical(QWidget* parent, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons)
{
    return instance().message(parent, QMessageBox::Critical, title, text, buttons);
}

QMessageBox::StandardButton Prompt::question(QWidget* parent, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return instance().message(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton DialogPrompt::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString DialogPrompt::openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList DialogPrompt::openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString DialogPrompt::saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString DialogPrompt::existingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}
