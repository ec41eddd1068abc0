/*
 * Decides who answers the program's message boxes and file dialogs, then passes each request on.
 * The static short forms and other callers go through instance(), which picks the prompt installed
 * in this copy, else the one published on the application object, else real Qt dialogs. install()
 * writes both places that instance() reads. The base class builds its richer requests out of the
 * simpler virtual ones, so a replacement prompt need not implement them, while DialogPrompt
 * overrides them to use what the real dialogs offer.
 */
#include "common/Prompt.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariant>

namespace {
// Not owned: whoever installs a prompt must keep it alive until another one, or nullptr, is
// installed.
Prompt* gInstalled = nullptr;
// Each plug-in carries its own copy of this file. The prompt installed by the program is
// published on the application object, so that every copy answers through it.
const char kPublishedPromptProperty[] = "orvexPrompt";

Prompt* publishedPrompt()
{
    if (!QCoreApplication::instance())
        return nullptr;
    // A property that was never set, or was set to nullptr, reads back as a null pointer, which
    // sends instance() on to the dialogs. The cast relies on install() having stored a Prompt* and
    // no other type.
    return static_cast<Prompt*>(
        QCoreApplication::instance()->property(kPublishedPromptProperty).value<void*>());
}
} // namespace

Prompt::~Prompt() = default;

Prompt& Prompt::instance()
{
    static DialogPrompt dialogs;
    // The prompt is looked up afresh on every call, so an install takes effect from the next
    // request on. This copy's own prompt comes before the published one.
    if (gInstalled)
        return *gInstalled;
    if (Prompt* published = publishedPrompt())
        return *published;
    return dialogs;
}

void Prompt::install(Prompt* prompt)
{
    gInstalled = prompt;
    // Without an application object there is nowhere to publish, so a prompt installed that early
    // answers in this copy only.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->setProperty(kPublishedPromptProperty, QVariant::fromValue<void*>(prompt));
}

QString Prompt::saveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter)
{
    const QString name = saveFileName(parent, caption, dir, filter);
    if (selectedFilter) {
        // Cleared first, so that a cancelled dialog leaves an empty entry and not the caller's old
        // value.
        selectedFilter->clear();
        if (!name.isEmpty()) {
            const QStringList entries = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
            const QString suffix = QFileInfo(name).suffix();
            static const QRegularExpression patterns(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
            // The first entry with a matching pattern wins, whatever the case. For "scan.TIFF" and
            // "PNG (*.png);;Images (*.tif *.tiff)" the suffix "TIFF" fails against "png" and
            // "tif", then matches "tiff", which selects the Images entry.
            for (const QString& entry : entries) {
                bool matches = false;
                for (auto it = patterns.globalMatch(entry); it.hasNext() && !matches && !suffix.isEmpty();)
                    matches = it.next().captured(1).compare(suffix, Qt::CaseInsensitive) == 0;
                if (matches) {
                    *selectedFilter = entry;
                    break;
                }
            }
            // Reached with nothing selected when the name has no suffix or one that no entry
            // lists.
            if (selectedFilter->isEmpty() && !entries.isEmpty())
                *selectedFilter = entries.first();
        }
    }
    return name;
}

QString Prompt::filterExtension(const QString& filterEntry)
{
    // The captured group includes the dot. An entry such as "All files (*)" has no extension after
    // its star and gives an empty string.
    static const QRegularExpression pattern(QStringLiteral("\\*(\\.[A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = pattern.match(filterEntry);
    return match.hasMatch() ? match.captured(1) : QString();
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

QMessageBox::StandardButton Prompt::box(QWidget* parent, const Box& box)
{
    // message() takes a single text, so "Saved" and "2 files" become "Saved<br>2 files". The
    // button texts and style sheets have no place in that call and are dropped here.
    const QString text = box.informativeText.isEmpty() ? box.text : box.text + QStringLiteral("<br>") + box.informativeText;
    return message(parent, box.icon, box.title, text, box.buttons, box.defaultButton);
}

QMessageBox::StandardButton DialogPrompt::box(QWidget* parent, const Box& box)
{
    QMessageBox dialog(box.icon, box.title, box.text, box.buttons, parent);
    dialog.setInformativeText(box.informativeText);
    // With NoButton the choice of default is left to Qt.
    if (box.defaultButton != QMessageBox::NoButton)
        dialog.setDefaultButton(box.defaultButton);
    for (auto it = box.buttonStyleSheets.cbegin(); it != box.buttonStyleSheets.cend(); ++it) {
        // button() returns null for a standard button the box does not show, so map entries for
        // absent buttons are skipped.
        if (QAbstractButton* button = dialog.button(static_cast<QMessageBox::StandardButton>(it.key())))
            button->setStyleSheet(it.value());
    }
    for (auto it = box.buttonTexts.cbegin(); it != box.buttonTexts.cend(); ++it) {
        if (QAbstractButton* button = dialog.button(static_cast<QMessageBox::StandardButton>(it.key())))
            button->setText(it.value());
    }
    // No takes precedence over Cancel: a box with Yes, No and Cancel answers No when it is closed
    // with Esc. With neither of them, Qt's own rule for the escape button applies.
    if (box.buttons.testFlag(QMessageBox::No))
        dialog.setEscapeButton(QMessageBox::No);
    else if (box.buttons.testFlag(QMessageBox::Cancel))
        dialog.setEscapeButton(QMessageBox::Cancel);
    const int answer = dialog.exec();
    // -1 stands for no standard button and must not be cast to one.
    return answer == -1 ? QMessageBox::NoButton : static_cast<QMessageBox::StandardButton>(answer);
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

QString DialogPrompt::saveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& dir,
                                           const QString& filter, QString* selectedFilter)
{
    QString chosen;
    // The dialog reports the entry the user picked, so nothing is derived from the suffix: "shot"
    // typed under the second entry returns the second, where the base version would fall back to
    // the first.
    const QString name = QFileDialog::getSaveFileName(parent, caption, dir, filter, &chosen);
    if (selectedFilter)
        *selectedFilter = name.isEmpty() ? QString() : chosen;
    return name;
}

QString DialogPrompt::existingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}
