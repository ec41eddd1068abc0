/*
 * Centres combo box text by making the box editable, since the alignment belongs to its line edit.
 * That edit is read-only, so nothing can be typed, and an event filter on it turns presses into
 * opening the list.
 */
#include "plugins/Sumvane/arithmetic/PluginComboBox.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListView>

bool PluginsComboBoxMousePressEater::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (auto* box = qobject_cast<QComboBox*>(watched ? watched->parent() : nullptr)) {
            if (box->isEnabled())
                box->showPopup();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void centerPluginComboBox(QComboBox* box)
{
    if (!box)
        return;
    // Kept from before the box is changed and put back below; -1 means nothing was selected and is
    // not restored.
    const int index = box->currentIndex();
    box->setEditable(true);
    box->lineEdit()->setReadOnly(true);
    box->lineEdit()->setAlignment(Qt::AlignHCenter);
    box->setView(new QListView(box));
    // Alignment is stored per item, so items added after this call are not centred.
    for (int i = 0; i < box->count(); ++i)
        box->setItemData(i, int(Qt::AlignHCenter), Qt::TextAlignmentRole);
    if (index >= 0)
        box->setCurrentIndex(index);
    box->setStyleSheet(QStringLiteral("background-color: #201F1F;"));
    // Owned by the line edit, so it goes with the combo box.
    box->lineEdit()->installEventFilter(new PluginsComboBoxMousePressEater(box->lineEdit()));
}
