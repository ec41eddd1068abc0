/*
 * Styles and fills the combo boxes of the forms. Centring makes a box editable with a read-only
 * line edit, because that text can be aligned; an event filter on the line edit then reopens the
 * popup that a press on the text would no longer open. Rows are looked up by their stored data,
 * not by their text.
 */
#include "widgets/ComboBoxUtils.h"

#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>

bool ComboboxMousePressEater::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return QObject::eventFilter(watched, event);
    // The filter sits on the line edit, so its parent is the combo box to open.
    if (auto* box = qobject_cast<QComboBox*>(watched->parent())) {
        if (box->isEnabled())
            box->showPopup();
    }
    return true;
}

void setComboBoxCentered(QComboBox* box)
{
    if (!box)
        return;
    const int current = box->currentIndex();
    box->setEditable(true);
    box->lineEdit()->setReadOnly(true);
    box->lineEdit()->setAlignment(Qt::AlignHCenter);
    box->setView(new QListView());
    // Only rows present now get centred, so fill the box before calling this.
    for (int i = 0; i < box->count(); ++i)
        box->setItemData(i, int(Qt::AlignHCenter), Qt::TextAlignmentRole);
    if (current >= 0)
        box->setCurrentIndex(current);
    box->setStyleSheet(QStringLiteral("background-color: #201F1F;"));
    box->lineEdit()->installEventFilter(new ComboboxMousePressEater(box->lineEdit()));
}

void centerAllComboBoxes(QWidget* widget)
{
    if (!widget)
        return;
    const QList<QComboBox*> boxes = widget->findChildren<QComboBox*>();
    for (QComboBox* box : boxes)
        setComboBoxCentered(box);
}

// Gives null for a null box, another model type or a missing row, which turns enabling and
// disabling into no-ops.
static QStandardItem* standardItem(QComboBox* box, int row)
{
    auto* model = box ? qobject_cast<QStandardItemModel*>(box->model()) : nullptr;
    return model ? model->item(row, 0) : nullptr;
}

void disableComboBoxItem(QComboBox* box, int row)
{
    if (QStandardItem* item = standardItem(box, row))
        item->setEnabled(false);
}

void enableComboBoxItem(QComboBox* box, int row)
{
    if (QStandardItem* item = standardItem(box, row))
        item->setEnabled(true);
}

void selectComboBoxData(QComboBox* box, const QVariant& value)
{
    const int row = box->findData(value);
    if (row >= 0)
        box->setCurrentIndex(row);
}

void fillComboBoxFromList(QComboBox* box, QList<QPair<int, QString>> items, QVariant current)
{
    // Keeps listeners from seeing the transient selections while the rows are replaced.
    box->blockSignals(true);
    box->clear();
    // Row 0 is the fallback: with keys 5 and 7, a current of 7 selects row 1, and 9 selects row 0.
    int selected = 0;
    for (int i = 0; i < items.size(); ++i) {
        box->addItem(items[i].second, QVariant(items[i].first));
        if (QVariant(items[i].first) == current)
            selected = i;
    }
    if (!items.isEmpty())
        box->setCurrentIndex(selected);
    box->blockSignals(false);
}
