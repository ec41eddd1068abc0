#pragma once

#include <QComboBox>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

class QWidget;

// Opens the popup of a centred combo box when its read-only text is pressed, and
// swallows the press so that no cursor or selection appears in the text.
class ComboboxMousePressEater : public QObject
{
public:
    explicit ComboboxMousePressEater(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The centred, read-only look of the setting forms' combo boxes.
void setComboBoxCentered(QComboBox* box);
void centerAllComboBoxes(QWidget* widget);

void disableComboBoxItem(QComboBox* box, int row);
void enableComboBoxItem(QComboBox* box, int row);

void fillComboBoxFromList(QComboBox* box, QList<QPair<int, QString>> items, QVariant current);
// Selects the row whose data equals `value`; a value without a row leaves the selection.
void selectComboBoxData(QComboBox* box, const QVariant& value);

namespace ComboBoxUtilsDetail {
template<typename K>
void fill(QComboBox* box, const QMap<K, QString>& items, const QVariant& current, bool padded)
{
    box->clear();
    int selected = 0;
    int position = 0;
    for (auto it = items.cbegin(); it != items.cend(); ++it, ++position) {
        const int key = static_cast<int>(it.key());
        const QString text = padded ? QStringLiteral("  ") + it.value() + QStringLiteral("  ") : it.value();
        box->addItem(text, QVariant(key));
        if (QVariant(key) == current)
            selected = position;
    }
    if (!items.isEmpty())
        box->setCurrentIndex(selected);
}
} // namespace ComboBoxUtilsDetail

// Fills the box from the map in ascending key order (data: the key as int) and selects
// the entry whose key equals `current`, else the first. Signals are not blocked.
template<typename K>
void fillComboBox(QComboBox* box, QMap<K, QString> items, QVariant current)
{
    ComboBoxUtilsDetail::fill(box, items, current, false);
}

// As fillComboBox, with two spaces on each side of every text.
template<typename K>
void fillComboBoxPadded(QComboBox* box, QMap<K, QString> items, QVariant current)
{
    ComboBoxUtilsDetail::fill(box, items, current, true);
}
