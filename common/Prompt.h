#pragma once

#include <QMap>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// Every message box and file dialog of the program goes through the installed Prompt,
// so that tests can answer them instead of blocking on a modal window.
//
// The default prompt shows real Qt dialogs. A test installs its own (Prompt::install)
// and restores the default by installing nullptr. The installed prompt is also published
// on the application object: the copies of this class inside plug-ins answer through it
// (a virtual call, the one kind of call that crosses copies), unless they installed their own.
class Prompt
{
public:
    virtual ~Prompt();

    static Prompt& instance();
    // Takes no ownership; nullptr restores the dialogs.
    static void install(Prompt* prompt);

    // A modal message box. An empty title leaves the window title empty.
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;

    // File dialogs; an empty result means the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;
    // A save dialog that also tells which entry of the filter ("Images (*.tif)") the user chose,
    // for a name typed without an extension. The base asks saveFileName() and takes the entry
    // whose pattern matches the name's suffix, else the first entry.
    virtual QString saveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& dir,
                                          const QString& filter, QString* selectedFilter);
    // The first extension of a filter entry: "Images (*.tif *.tiff)" → ".tif"; empty when none.
    static QString filterExtension(const QString& filterEntry);

    // A message box with an informative text and styled buttons.
    struct Box
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QString informativeText;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // Style sheet per standard button.
        QMap<int, QString> buttonStyleSheets;
        // A text of its own per standard button ("Change name" on the Apply button).
        QMap<int, QString> buttonTexts;
    };
    // The base shows it through message(), with the informative text below the text.
    virtual QMessageBox::StandardButton box(QWidget* parent, const Box& box);

    // Short forms of message().
    static QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};

// The real dialogs.
class DialogPrompt : public Prompt
{
public:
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
    // A real box; closing it (Esc, title bar) answers its No or Cancel button.
    QMessageBox::StandardButton box(QWidget* parent, const Box& box) override;
};
