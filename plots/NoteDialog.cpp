/*
 * Fills the note form, reads it back and keeps the result as a record. The caller prepares the
 * form for a new note or loads a marker into it, and fetches the record once the dialog has
 * closed. Only accepting copies the fields into the record and builds its label.
 */
#include "plots/NoteDialog.h"

#include "common/Constants.h"
#include "plots/PlotTexts.h"
#include "plotbase/QCPPointMarker.h"
#include "ui_NoteDialog.h"

QString buildNoteLabel(const QString& title, const QString& text)
{
    // One pass over the format, so that a "%1" typed in a title is never taken for the
    // text's placeholder.
    return noteLabelFormat.arg(QStringLiteral("<b>%1</b>").arg(title), text);
}

NoteDialog::NoteDialog(QWidget* parent) : QDialog(parent), ui(new Ui::NoteDialog)
{
    ui->setupUi(this);
    mNote = NoteRecord();
    reset();
    setWindowTitle(QStringLiteral("Note(s)"));
    connect(ui->pb_ok, &QPushButton::clicked, this, &NoteDialog::onAcceptClicked);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &NoteDialog::onCancelClicked);
}

NoteDialog::~NoteDialog() { delete ui; }

void NoteDialog::reset()
{
    // With the counter at 1 the title becomes "Note_0001".
    mNoteCounter = 1;
    ui->te_timestamp->setTime(QTime(0, 0));
    ui->le_title->setText(noteTitleFormat.arg(mNoteCounter, 4, 10, QLatin1Char('0')));
    ui->te_note->clear();
}

void NoteDialog::prepareNewNote(const QTime& time)
{
    ui->te_timestamp->setTime(time);
    ui->le_title->setText(noteTitleFormat.arg(mNoteCounter));
    ui->te_note->clear();
}

void NoteDialog::setNote(QCPPointMarker* marker)
{
    // This also sets the counter back to 1. With a null marker the form stays blank and mNote
    // keeps its former content.
    reset();
    if (!marker)
        return;
    ui->te_timestamp->setTime(marker->getTime());
    ui->le_title->setText(marker->getTitle());
    ui->te_note->setPlainText(marker->getText());
    mNote.time = marker->getTime();
    mNote.title = marker->getTitle();
    mNote.text = marker->getText();
    mNote.label = marker->getLabel();
}

// After a cancel this is still the record from before, not what was typed.
NoteRecord NoteDialog::getNote() const { return mNote; }

void NoteDialog::onAcceptClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick);
    mNote.title = ui->le_title->text();
    mNote.time = ui->te_timestamp->time();
    mNote.text = ui->te_note->toPlainText();
    mNote.label = buildNoteLabel(mNote.title, mNote.text);
    // Counts accepted notes only, so a cancelled one leaves its number to the next.
    ++mNoteCounter;
    accept();
}

void NoteDialog::onCancelClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick);
    reject();
}
