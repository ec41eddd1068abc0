/*
 * Holds shared helpers for the pulse generator's windows: which channels of a box kind can trigger
 * or be inputs, message boxes, and switching single combo box rows on and off. The two channel
 * tables describe the same split of channels but count differently, so they have to change
 * together. The row helpers reach an item through the combo box's model and tolerate a row that is
 * not there.
 */
#include "pulsegen/ZEKATexts.h"

#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>

#include "common/HasAccessToQtAwesome.h"
#include "common/Prompt.h"
#include "common/WarningBox.h"
#include "platform/qtawesome/QtAwesome.h"
#include "pulsegen/ZEKADeviceDescription.h"

namespace nsZEKA
{
QList<int> triggerSourceChannels(int deviceKind)
{
    switch (deviceKind) {
    case ZEKA4Firmware3:
    case ZEKA4Firmware4:
        return {1, 2, 3, 4};
    case ZEKA4Old:
        return {3, 4};
    default:
        return {5, 6, 7, 8};
    }
}

bool channelCanBeInput(int deviceKind, int channelIndex)
{
    switch (deviceKind) {
    case ZEKA4Firmware3:
    case ZEKA4Firmware4:
        return true;
    case ZEKA4Old:
        // Zero-based: 2 and 3 here are the channels 3 and 4 listed by triggerSourceChannels.
        return channelIndex == 2 || channelIndex == 3;
    default:
        return channelIndex >= 4;
    }
}

QString channelTitle(int channelIndex)
{
    return zekaTexts::channelTitlePattern.arg(channelIndex + 1);
}

bool confirm(const QString& title, const QString& text, const QString& informativeText)
{
    return beepAndConfirm(title, text, informativeText) == QMessageBox::Yes;
}

void tell(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& informativeText)
{
    QApplication::beep();
    Prompt::Box box;
    box.icon = icon;
    box.title = title;
    box.text = text;
    box.informativeText = informativeText;
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    Prompt::instance().box(nullptr, box);
}

void disableItem(QComboBox* box, int row)
{
    // The cast gives null for any other kind of model, and item() gives null for a row out of
    // range; in both cases nothing changes.
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    if (model && model->item(row))
        model->item(row)->setFlags(Qt::ItemFlags());
}

void enableItem(QComboBox* box, int row)
{
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    if (model && model->item(row))
        model->item(row)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

bool isItemEnabled(const QComboBox* box, int row)
{
    // A row that cannot be looked up counts as disabled.
    const auto* model = qobject_cast<const QStandardItemModel*>(box->model());
    return model && model->item(row) && model->item(row)->flags().testFlag(Qt::ItemIsEnabled);
}
} // namespace nsZEKA
