#pragma once

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QStandardItemModel>
#include <QtTest>
#include "tests/support/WindowHelpers.h"

// What a user does with the setting forms' controls.
namespace FormTest
{
// Types a value into a spin box as a user would, and confirms it with Enter.
inline void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
}

inline bool isItemEnabled(const QComboBox* box, int row)
{
    const auto* model = qobject_cast<const QStandardItemModel*>(box->model());
    return model && model->item(row) && model->item(row)->isEnabled();
}

// Picks the item of that text in a combo box (as chosen from its list).
inline bool choose(QComboBox* box, const QString& text)
{
    const int row = box->findText(text);
    if (row < 0 || !isItemEnabled(box, row))
        return false;
    box->setCurrentIndex(row);
    return true;
}

inline QList<int> enabledRows(const QComboBox* box)
{
    QList<int> rows;
    for (int i = 0; i < box->count(); ++i)
        if (isItemEnabled(box, i))
            rows << i;
    return rows;
}
} // namespace FormTest
