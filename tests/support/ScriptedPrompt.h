#pragma once

#include <QList>
#include <QQueue>
#include <QString>

#include "common/Prompt.h"

// A prompt that answers from a script and remembers what it was asked.
// Installed for its lifetime; the real dialogs come back when it is destroyed.
class ScriptedPrompt : public Prompt
{
public:
    struct Asked
    {
        QString kind; // "message", "open", "openMany", "save", "directory"
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text; // message text, or the dialog's filter
        QString dir;
        // The informative text, styles and button texts of boxes asked through box() only.
        QString informativeText;
        QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMap<int, QString> buttonStyleSheets;
        QMap<int, QString> buttonTexts;
    };

    ScriptedPrompt();
    ~ScriptedPrompt() override;

    // Answers are used in order; when none is left a message gets its default
    // (or first) button and a file dialog is cancelled.
    void queueButton(QMessageBox::StandardButton button) { mButtons.enqueue(button); }
    void queuePath(const QString& path) { mPaths.enqueue(path); }
    // The filter entry the "user" picks in the next save dialog that reports one; without it
    // the entry matching the answered name's suffix (else the first) is reported.
    void queueFilter(const QString& filterEntry) { mFilters.enqueue(filterEntry); }

    const QList<Asked>& asked() const { return mAsked; }
    // What a message box shows of a text: rich text (as the box tells it) rendered, plain text
    // as it is.
    static QString shownText(const QString& text);
    int count(const QString& kind) const;
    void clear() { mAsked.clear(); }

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    QString saveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter, QString* selectedFilter) override;
    // Recorded as a "message" with its informative text, buttons and styles.
    QMessageBox::StandardButton box(QWidget* parent, const Box& box) override;

private:
    QString nextPath();
    QMessageBox::StandardButton answer(QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);

    QQueue<QMessageBox::StandardButton> mButtons;
    QQueue<QString> mPaths;
    QQueue<QString> mFilters;
    QList<Asked> mAsked;
};
