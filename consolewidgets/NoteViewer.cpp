/*
 * Keeps a table of the notes on the plots and writes the user's edits back to their markers.
 * mNotes ties each marker to its row and is the shared state: adding, updating, removing and
 * deleting pass through it, and markerOf searches it backwards from a row. The current row decides
 * what the fields show, while Apply and Delete act on the single selected row. Each listed
 * marker's destroyed signal is connected, so a marker deleted elsewhere takes its row along; that
 * connection is cut before the viewer itself forgets a marker.
 */
#include "consolewidgets/NoteViewer.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/WarningBox.h"
#include "common/constants/ConsoleConstants.h"
#include "plotbase/QCPPointMarker.h"
#include "consolewidgets/ConsoleFormConstants.h"
#include "widgets/FormWidgets.h"

NoteViewer::NoteViewer(QWidget* parent) : QDialog(parent)
{
    // Has to come first, since the lines below use the tree and the buttons it creates.
    buildForm();
    setWindowTitle(noteViewerTitle);
    setWindowState(Qt::WindowNoState);
    // Rows move when their title changes, so they are identified by item pointer and not by
    // position.
    treeWidget->setSortingEnabled(true);
    treeWidget->sortByColumn(0, Qt::AscendingOrder);
    connect(pb_apply, &QPushButton::clicked, this, &NoteViewer::onApplyClicked);
    connect(pb_delete, &QPushButton::clicked, this, &NoteViewer::onDeleteClicked);
    connect(treeWidget, &QTreeWidget::currentItemChanged, this, &NoteViewer::onCurrentNoteChanged);
}

NoteViewer::~NoteViewer()
{
    accept();
    // The markers belong to their plots and may outlive the viewer, so they are only disconnected
    // here, not deleted.
    for (auto it = mNotes.cbegin(); it != mNotes.cend(); ++it)
        disconnect(it.key(), &QObject::destroyed, this, &NoteViewer::onMarkerDestroyed);
    mNotes.clear();
}

void NoteViewer::buildForm()
{
    setObjectName(QStringLiteral("NoteViewer"));
    resize(668, 395);
    // Child widgets inherit the font of their group box, so the fields and buttons are each given
    // their own font below instead of the title's.
    QFont boxFont = formWidgets::titleFont(font());
    boxFont.setItalic(false);
    QFont innerBoxFont = boxFont;
    innerBoxFont.setUnderline(false);
    QFont buttonFont = innerBoxFont;
    const QFont plainFont = formWidgets::plainFont(font());

    auto* horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout_2"));

    auto* listBox = new QGroupBox(tr("Note(s) List"), this);
    listBox->setObjectName(QStringLiteral("groupBox"));
    listBox->setFont(boxFont);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setObjectName(QStringLiteral("verticalLayout_5"));
    treeWidget = new QTreeWidget(listBox);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setFont(plainFont);
    treeWidget->setColumnCount(3);
    treeWidget->setHeaderLabels({tr("Title"), tr("Time"), tr("Graph")});
    listLayout->addWidget(treeWidget);
    pb_delete = new QPushButton(tr("Delete"), listBox);
    pb_delete->setObjectName(QStringLiteral("pb_delete"));
    pb_delete->setFont(buttonFont);
    listLayout->addWidget(pb_delete);
    horizontalLayout->addWidget(listBox);

    auto* notesBox = new QGroupBox(tr("Note Information"), this);
    notesBox->setObjectName(QStringLiteral("gb_notes"));
    notesBox->setFont(boxFont);
    auto* notesLayout = new QVBoxLayout(notesBox);
    notesLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Returns a titled box that already has a vertical layout; the callers add their field through
    // box->layout(), which would be null without it.
    const auto innerBox = [&](const QString& name, const QString& title, const QString& layoutName) {
        auto* box = new QGroupBox(title, notesBox);
        box->setObjectName(name);
        box->setFont(innerBoxFont);
        auto* layout = new QVBoxLayout(box);
        layout->setObjectName(layoutName);
        notesLayout->addWidget(box);
        return box;
    };
    QGroupBox* titleBox = innerBox(QStringLiteral("gb_title"), tr("Title"), QStringLiteral("verticalLayout_2"));
    le_title = new QLineEdit(titleBox);
    le_title->setObjectName(QStringLiteral("le_title"));
    le_title->setFont(plainFont);
    le_title->setAlignment(Qt::AlignCenter);
    titleBox->layout()->addWidget(le_title);
    QGroupBox* timeBox =
        innerBox(QStringLiteral("gb_time"), tr("Time (hh:mm:ss:zzz)"), QStringLiteral("verticalLayout_4"));
    te_timestamp = new QTimeEdit(timeBox);
    te_timestamp->setObjectName(QStringLiteral("te_timestamp"));
    te_timestamp->setFont(plainFont);
    te_timestamp->setDisplayFormat(noteTimeFormat);
    te_timestamp->setAlignment(Qt::AlignCenter);
    te_timestamp->setButtonSymbols(QAbstractSpinBox::NoButtons);
    te_timestamp->setProperty("showGroupSeparator", false);
    timeBox->layout()->addWidget(te_timestamp);
    QGroupBox* noteBox = innerBox(QStringLiteral("gb_note"), tr("Note Text"), QStringLiteral("verticalLayout_3"));
    te_note = new QTextEdit(noteBox);
    te_note->setObjectName(QStringLiteral("te_note"));
    te_note->setFont(plainFont);
    noteBox->layout()->addWidget(te_note);
    pb_apply = new QPushButton(tr("Apply"), notesBox);
    pb_apply->setObjectName(QStringLiteral("pb_apply"));
    pb_apply->setFont(buttonFont);
    notesLayout->addWidget(pb_apply);
    horizontalLayout->addWidget(notesBox);
}

void NoteViewer::open()
{
    if (!mNotes.isEmpty()) {
        // The map is ordered by marker address, so this need not be the top row of the sorted
        // tree.
        QTreeWidgetItem* first = mNotes.first();
        if (first) {
            // Made current as well: the tree would otherwise make its top row current when it
            // takes the focus, and the fields would show another note than the one selected,
            // which "Apply" would then write into the selected marker.
            treeWidget->setCurrentItem(first);
            first->setSelected(true);
            // Called directly because currentItemChanged is not emitted when the row was already
            // current, and the fields could then show old text.
            onCurrentNoteChanged(first, nullptr);
        }
    }
    QDialog::open();
}

void NoteViewer::closeEvent(QCloseEvent* event)
{
    emit sendCloseNoteViewer();
    QDialog::closeEvent(event);
}

void NoteViewer::fillItem(QTreeWidgetItem* item, QCPPointMarker* marker)
{
    item->setText(0, marker->getTitle());
    item->setText(1, marker->getTime().toString(noteTimeFormat));
    // A marker without a graph gets an empty third column.
    item->setText(2, marker->graph() ? marker->graph()->name() : QString());
}

void NoteViewer::createNoteItem(QCPPointMarker* marker)
{
    auto* item = new QTreeWidgetItem;
    fillItem(item, marker);
    // The tree owns the row from here on; mNotes only points to it.
    treeWidget->addTopLevelItem(item);
    mNotes.insert(marker, item);
    connect(marker, &QObject::destroyed, this, &NoteViewer::onMarkerDestroyed, Qt::UniqueConnection);
}

void NoteViewer::updateNoteItem(QTreeWidgetItem* item, QCPPointMarker* marker)
{
    fillItem(item, marker);
    // The fields are refreshed only for the selected row, so an update of another note does not
    // disturb them. Text typed for this note but not yet applied is replaced.
    if (treeWidget->selectedItems().contains(item))
        showNote(marker);
}

void NoteViewer::showNote(QCPPointMarker* marker)
{
    le_title->setText(marker->getTitle());
    te_timestamp->setTime(marker->getTime());
    te_note->setPlainText(marker->getText());
}

void NoteViewer::clearFields()
{
    le_title->clear();
    te_timestamp->setTime(QTime(0, 0, 0, 0));
    te_note->clear();
}

void NoteViewer::onAddNoteReceived(QCPPointMarker* note)
{
    if (!note)
        return;
    // An unknown marker gives a null row, so the same call serves for new and for changed notes.
    if (QTreeWidgetItem* item = mNotes.value(note))
        updateNoteItem(item, note);
    else
        createNoteItem(note);
}

// Uses the marker only as a key and never dereferences it, so onMarkerDestroyed can call it for an
// object that is already being destroyed.
void NoteViewer::forgetMarker(QCPPointMarker* marker)
{
    // The entry leaves the map before the row is deleted: removing the current row can make
    // another one current, and the slot that follows must not find the dying row.
    QTreeWidgetItem* item = mNotes.take(marker);
    if (item) {
        const int index = treeWidget->indexOfTopLevelItem(item);
        if (index >= 0)
            delete treeWidget->takeTopLevelItem(index);
    }
}

void NoteViewer::onRemoveNoteReceived(QCPPointMarker* note)
{
    if (!note || !mNotes.contains(note))
        return;
    // The marker itself stays alive; without this its later destruction would still be reported
    // here.
    disconnect(note, &QObject::destroyed, this, &NoteViewer::onMarkerDestroyed);
    forgetMarker(note);
}

void NoteViewer::onMarkerDestroyed(QObject* object)
{
    // The marker is no longer a marker here: only its address is compared.
    for (auto it = mNotes.cbegin(); it != mNotes.cend(); ++it) {
        if (static_cast<QObject*>(it.key()) == object) {
            forgetMarker(it.key());
            // Leaves at once, because forgetMarker has changed the map and the iterator can no
            // longer be used.
            return;
        }
    }
}

// Searches the map linearly from row to marker; null when the row belongs to no listed marker.
QCPPointMarker* NoteViewer::markerOf(QTreeWidgetItem* item) const
{
    for (auto it = mNotes.cbegin(); it != mNotes.cend(); ++it)
        if (it.value() == item)
            return it.key();
    return nullptr;
}

void NoteViewer::onCurrentNoteChanged(QTreeWidgetItem* currentItem, QTreeWidgetItem*)
{
    // There is no current row once the last one is gone; the fields are then emptied.
    if (!currentItem) {
        clearFields();
        return;
    }
    if (QCPPointMarker* marker = markerOf(currentItem))
        showNote(marker);
}

void NoteViewer::onApplyClicked(bool)
{
    const QList<QTreeWidgetItem*> selected = treeWidget->selectedItems();
    if (selected.size() != 1) {
        showEditingError();
        return;
    }
    QTreeWidgetItem* item = selected.first();
    QCPPointMarker* marker = markerOf(item);
    if (!marker)
        return;
    item->setText(0, le_title->text());
    item->setText(1, te_timestamp->time().toString(noteTimeFormat));
    marker->setTitle(le_title->text());
    marker->setText(te_note->toPlainText());
    marker->setValid(true);

    // Seconds since midnight: 00:01:02.500 gives 62500 ms and a key of 62.5.
    double key = QTime(0, 0, 0, 0).msecsTo(te_timestamp->time()) / 1000.0;
    QCPGraph* graph = marker->graph();
    // Moves the key back to a data point below it: with points at 0, 0.5 and 1.0, a time of 0.7
    // becomes 0.5. A time before the first point, or a graph without data, leaves the key as
    // typed.
    if (graph && !graph->data()->isEmpty() && graph->dataMainKey(0) <= key)
        key = graph->dataMainKey(graph->findBegin(key, true));
    marker->setGraphKey(key);
    // Taken from the adjusted key so that the marker's time matches its place on the graph: 0.5
    // gives 500 ms.
    marker->setTime(QTime(0, 0, 0, 0).addMSecs(static_cast<int>(key * 1000.0)));
    // Both arguments are filled in by one arg call, so a percent sign and digit in the title are
    // not taken for the place of the note text.
    marker->setLabel(noteLabelFormat.arg(noteLabelTitleFormat.arg(le_title->text()), te_note->toPlainText()));
    if (graph && graph->parentPlot())
        graph->parentPlot()->replot(QCustomPlot::rpRefreshHint);
    else if (marker->parentPlot())
        marker->parentPlot()->replot(QCustomPlot::rpRefreshHint);
}

void NoteViewer::onDeleteClicked(bool)
{
    const QList<QTreeWidgetItem*> selected = treeWidget->selectedItems();
    if (selected.size() != 1) {
        showEditingError();
        return;
    }
    QCPPointMarker* marker = markerOf(selected.first());
    if (!marker)
        return;
    // Read before the removal, since removeItem deletes the marker and it must not be touched
    // afterwards.
    QCustomPlot* plot = marker->parentPlot();
    disconnect(marker, &QObject::destroyed, this, &NoteViewer::onMarkerDestroyed);
    forgetMarker(marker);
    if (plot) {
        plot->removeItem(marker);
        plot->replot(QCustomPlot::rpRefreshHint);
    }
}

void NoteViewer::showEditingError()
{
    beepAndWarn(noteEditingErrorTitle, noteEditingErrorText, noteEditingErrorInformativeText);
}

void NoteViewer::clearNotes()
{
    for (auto it = mNotes.cbegin(); it != mNotes.cend(); ++it)
        disconnect(it.key(), &QObject::destroyed, this, &NoteViewer::onMarkerDestroyed);
    // Emptied before the tree deletes its rows, so the map never holds pointers to deleted items.
    // The markers stay in their plots.
    mNotes.clear();
    treeWidget->clear();
    clearFields();
}

QList<QCPPointMarker*> NoteViewer::getNotes() const
{
    // In the order of the marker addresses, not in the order of the rows.
    return mNotes.keys();
}
