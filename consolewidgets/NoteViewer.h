#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

class QCPPointMarker;
class QLabel;
class QListWidget;

// The list of the notes of a recording (the notes placed on the channel plots).
class NoteViewer : public QDialog
{
    Q_OBJECT

public:
    explicit NoteViewer(QWidget* parent = nullptr);

    // The notes still alive, in the order they were added.
    QList<QCPPointMarker*> getNotes() const;
    // Removes every note from the list, empties the detail fields and sets the time to 00:00:00.
    void clearNotes();
    QString timeText() const;

public slots:
    void addNote(QCPPointMarker* note);
    void removeNote(QCPPointMarker* note);

signals:
    void sendCloseNoteViewer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshList();

    QList<QPointer<QCPPointMarker>> mNotes;
    QListWidget* mList = nullptr;
    QLabel* mTime = nullptr;
    QLabel* mDetail = nullptr;
};
