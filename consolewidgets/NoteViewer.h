#pragma once

#include <QDialog>
#include <QList>
#include <QMap>

class QCPPointMarker;
class QCloseEvent;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The list of the notes pinned on a console's plots, where the user edits a note's title,
// time and text or deletes it. The notes live in the plots; the viewer keeps one row per
// marker and drops the row as soon as its marker is deleted (a marker deletes itself when its
// data is gone or its plot is cleared), so it never holds a dangling marker.
class NoteViewer : public QDialog
{
    Q_OBJECT

public:
    explicit NoteViewer(QWidget* parent = nullptr);
    ~NoteViewer() override;

    // Shows the first note (in the viewer's order) before opening.
    void open() override;
    // Empties the list and the fields; the time goes back to 00:00:00.000.
    void clearNotes();
    // The notes listed, all of them alive.
    QList<QCPPointMarker*> getNotes() const;

    QTreeWidget* tree() const { return treeWidget; }

public slots:
    void onAddNoteReceived(QCPPointMarker* note);
    void onRemoveNoteReceived(QCPPointMarker* note);
    // Short names kept for the console window.
    void addNote(QCPPointMarker* note) { onAddNoteReceived(note); }
    void removeNote(QCPPointMarker* note) { onRemoveNoteReceived(note); }

signals:
    void sendCloseNoteViewer();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onApplyClicked(bool clicked = false);
    void onDeleteClicked(bool clicked = false);
    void onCurrentNoteChanged(QTreeWidgetItem* currentItem, QTreeWidgetItem* previousItem);
    void onMarkerDestroyed(QObject* object);

private:
    void buildForm();
    void createNoteItem(QCPPointMarker* marker);
    void updateNoteItem(QTreeWidgetItem* item, QCPPointMarker* marker);
    void fillItem(QTreeWidgetItem* item, QCPPointMarker* marker);
    void showNote(QCPPointMarker* marker);
    void showEditingError();
    void clearFields();
    QCPPointMarker* markerOf(QTreeWidgetItem* item) const;
    void forgetMarker(QCPPointMarker* marker);

    QMap<QCPPointMarker*, QTreeWidgetItem*> mNotes;

    QTreeWidget* treeWidget = nullptr;
    QPushButton* pb_delete = nullptr;
    QLineEdit* le_title = nullptr;
    QTimeEdit* te_timestamp = nullptr;
    QTextEdit* te_note = nullptr;
    QPushButton* pb_apply = nullptr;
};
