#include "consolewidgets/NoteViewer.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QTime>
#include <QVBoxLayout>

#include "common/constants/ConsoleConstants.h"
#include "plots/base/QCPPointMarker.h"

namespace
{
const QString zeroTime = QStringLiteral("00:00:00");
}

NoteViewer::NoteViewer(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(noteViewerTitle);
    auto* layout = new QVBoxLayout(this);
    mList = new QListWidget(this);
    mList->setObjectName(QStringLiteral("lw_notes"));
    mTime = new QLabel(zeroTime, this);
    mTime->setObjectName(QStringLiteral("lb_time"));
    mDetail = new QLabel(this);
    mDetail->setObjectName(QStringLiteral("lb_detail"));
    mDetail->setWordWrap(true);
    layout->addWidget(mList, 1);
    layout->addWidget(mTime);
    layout->addWidget(mDetail);
    connect(mList, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto notes = getNotes();
        if (row < 0 || row >= notes.size()) {
            mDetail->clear();
            return;
        }
        QCPPointMarker* note = notes.at(row);
        mTime->setText(QTime(0, 0).addMSecs(qint64(note->position->key() * 1000.0)).toString(QStringLiteral("hh:mm:ss.zzz")));
        mDetail->setText(note->getText());
    });
    resize(360, 300);
}

QList<QCPPointMarker*> NoteViewer::getNotes() const
{
    QList<QCPPointMarker*> notes;
    for (const auto& note : mNotes)
        if (note)
            notes.append(note.data());
    return notes;
}

QString NoteViewer::timeText() const
{
    return mTime->text();
}

void NoteViewer::clearNotes()
{
    mNotes.clear();
    mList->clear();
    mDetail->clear();
    mTime->setText(zeroTime);
}

void NoteViewer::addNote(QCPPointMarker* note)
{
    if (!note || getNotes().contains(note))
        return;
    mNotes.append(note);
    refreshList();
}

void NoteViewer::removeNote(QCPPointMarker* note)
{
    mNotes.removeAll(QPointer<QCPPointMarker>(note));
    refreshList();
}

void NoteViewer::refreshList()
{
    mList->clear();
    for (QCPPointMarker* note : getNotes())
        mList->addItem(note->getTitle());
}

void NoteViewer::closeEvent(QCloseEvent* event)
{
    emit sendCloseNoteViewer();
    QDialog::closeEvent(event);
}
