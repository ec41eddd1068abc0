/*
 * Stands in for the user at message boxes and file dialogs, so that a test can run code that asks
 * questions without a window opening. Each question is first appended to one shared list and then
 * answered from a queue, buttons and paths having queues of their own. Answers are matched to
 * questions by order alone, so a test queues them in the order the code will ask.
 */
#include "tests/support/ScriptedPrompt.h"

#include <QTextDocument>
#include <QTextDocumentFragment>

namespace
{
// A question as asked, the fields that only box() has left at their defaults.
ScriptedPrompt::Asked makeAsked(const QString& kind, QMessageBox::Icon icon, const QString& title, const QString& text,
                                const QString& dir)
{
    // Filled by position: the values must follow the order of the fields in Asked.
    return {kind, icon, title, text, dir, QString(), QMessageBox::NoButton, QMessageBox::NoButton, {}, {}};
}
} // namespace

ScriptedPrompt::ScriptedPrompt()
{
    Prompt::install(this);
}

ScriptedPrompt::~ScriptedPrompt()
{
    // Clears the installed prompt instead of putting back an earlier one, so the lifetimes of two
    // must not overlap.
    Prompt::install(nullptr);
}

// Counts since the last clear(); questions from message() and box() both count as "message".
int ScriptedPrompt::count(const QString& kind) const
{
    int n = 0;
    for (const Asked& a : mAsked)
        n += a.kind == kind ? 1 : 0;
    return n;
}

QMessageBox::StandardButton ScriptedPrompt::message(QWidget*, QMessageBox::Icon icon, const QString& title,
                                                    const QString& text, QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    Asked asked = makeAsked(QStringLiteral("message"), icon, title, text, QString());
    asked.buttons = buttons;
    asked.defaultButton = defaultButton;
    mAsked.append(asked);
    return answer(buttons, defaultButton);
}

QMessageBox::StandardButton ScriptedPrompt::box(QWidget*, const Box& box)
{
    Asked asked = makeAsked(QStringLiteral("message"), box.icon, box.title, box.text, QString());
    asked.informativeText = box.informativeText;
    asked.buttons = box.buttons;
    asked.defaultButton = box.defaultButton;
    asked.buttonStyleSheets = box.buttonStyleSheets;
    asked.buttonTexts = box.buttonTexts;
    mAsked.append(asked);
    return answer(box.buttons, box.defaultButton);
}

QMessageBox::StandardButton ScriptedPrompt::answer(QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    // A queued button is returned without a look at the buttons offered.
    if (!mButtons.isEmpty())
        return mButtons.dequeue();
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    // Each standard button is one bit, so the lowest offered bit wins: for Yes | No the loop
    // reaches Yes (0x4000) before No (0x10000).
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons & bit)
            return static_cast<QMessageBox::StandardButton>(bit);
    }
    return QMessageBox::NoButton;
}

QString ScriptedPrompt::nextPath()
{
    return mPaths.isEmpty() ? QString() : mPaths.dequeue();
}

QString ScriptedPrompt::openFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter)
{
    mAsked.append(makeAsked(QStringLiteral("open"), QMessageBox::NoIcon, caption, filter, dir));
    return nextPath();
}

QStringList ScriptedPrompt::openFileNames(QWidget*, const QString& caption, const QString& dir, const QString& filter)
{
    mAsked.append(makeAsked(QStringLiteral("openMany"), QMessageBox::NoIcon, caption, filter, dir));
    const QString paths = nextPath();
    // One queued entry answers the whole dialog, its paths separated by newlines: "a\nb" gives two
    // files. Splitting an empty string would give a list with one empty name, not the empty list
    // of a cancelled dialog.
    return paths.isEmpty() ? QStringList() : paths.split(QLatin1Char('\n'));
}

QString ScriptedPrompt::saveFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter)
{
    mAsked.append(makeAsked(QStringLiteral("save"), QMessageBox::NoIcon, caption, filter, dir));
    return nextPath();
}

QString ScriptedPrompt::saveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& dir,
                                             const QString& filter, QString* selectedFilter)
{
    // Recorded and answered as saveFileName(); the base picks the entry by suffix.
    const QString name = Prompt::saveFileNameAndFilter(parent, caption, dir, filter, selectedFilter);
    // Taken from the queue even when the dialog is cancelled or no filter is asked for, so each
    // call uses up one entry.
    const QString chosen = mFilters.isEmpty() ? QString() : mFilters.dequeue();
    if (selectedFilter && !name.isEmpty() && !chosen.isEmpty())
        *selectedFilter = chosen;
    return name;
}

QString ScriptedPrompt::existingDirectory(QWidget*, const QString& caption, const QString& dir)
{
    mAsked.append(makeAsked(QStringLiteral("directory"), QMessageBox::NoIcon, caption, QString(), dir));
    return nextPath();
}

QString ScriptedPrompt::shownText(const QString& text)
{
    // "<b>Stop</b> now" becomes "Stop now", so a test can compare the words without the markup.
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}
