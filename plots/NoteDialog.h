#pragma once

#include <QDialog>
#include <QString>
#include <QTime>

#include "plotbase/NoteRecord.h"

class QCPPointMarker;

namespace Ui {
class NoteDialog;
}


// The small modal form in which the user writes or edits a note: title, time and text.
class NoteDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NoteDialog(QWidget* parent = nullptr);
    ~NoteDialog() override;

    void reset();
    void prepareNewNote(const QTime& time);
    void setNote(QCPPointMarker* marker);
    NoteRecord getNote() const;
    int getNoteCounter() const { return mNoteCounter; }

private slots:
    void onAcceptClicked(bool invalidClick);
    void onCancelClicked(bool invalidClick);

private:
    Ui::NoteDialog* ui;
    int mNoteCounter = 1;
    NoteRecord mNote;
};

// The marker label of a note: the title in bold between dashes, the text on the next line.
QString buildNoteLabel(const QString& title, const QString& text);
