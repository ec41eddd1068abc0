#include "lightsource/ComplexCellDelegates.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QTableWidget>
#include <QTimeEdit>

#include "widgets/QDoubleSpinBoxWithError.h"

void applyComplexEditorFont(QWidget* editor)
{
    static const bool hasLato = QFontDatabase().families().contains(QStringLiteral("Lato"));
    if (hasLato)
        editor->setFont(QFont(QStringLiteral("Lato"), 10, QFont::Normal));
}

// ---------------------------------------------------------------------------------------------

SpinBoxComplex::SpinBoxComplex(double minimum, double maximum, int decimals, const QString& name, QObject* parent)
    : QStyledItemDelegate(parent), mMinimum(minimum), mMaximum(maximum), mDecimals(decimals), mName(name)
{
    setObjectName(name);
}

QWidget* SpinBoxComplex::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    auto* box = new QDoubleSpinBoxWithError(parent);
    box->setFrame(false);
    box->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    box->setAlignment(Qt::AlignCenter);
    applyComplexEditorFont(box);
    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SpinBoxComplex::onValueChanged,
            Qt::UniqueConnection);
    box->setDecimals(mDecimals);
    box->setMinimum(mMinimum);
    box->setMaximum(mMaximum);
    box->setObjectName(mName);
    box->setValue(0);
    mEditor = box;
    return box;
}

void SpinBoxComplex::onValueChanged(double value)
{
    if (auto* box = qobject_cast<QDoubleSpinBoxWithError*>(sender()))
        emit commitData(box);
    emit valueChanged(value);
}

void SpinBoxComplex::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QDoubleSpinBoxWithError*>(editor))
        box->setValue(index.model()->data(index, Qt::EditRole).toDouble());
}

void SpinBoxComplex::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = qobject_cast<QDoubleSpinBoxWithError*>(editor);
    if (!box)
        return;
    box->interpretText();
    model->setData(index, box->value(), Qt::EditRole);
    box->setStyleSheet(QString());
}

void SpinBoxComplex::resetToMinimum()
{
    if (mEditor)
        mEditor->setValue(mMinimum);
}

// ---------------------------------------------------------------------------------------------

TimeEditComplex::TimeEditComplex(const QString& name, QObject* parent, const QTime& minimum)
    : QStyledItemDelegate(parent), mMinimum(minimum)
{
    setObjectName(name);
}

QWidget* TimeEditComplex::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    auto* edit = new QTimeEdit(parent);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    edit->setDisplayFormat(QStringLiteral("hh:mm:ss:zzz"));
    edit->setMinimumWidth(110);
    edit->setMinimumTime(mMinimum);
    edit->setMaximumTime(QTime(23, 59, 59, 999));
    edit->setObjectName(objectName());
    applyComplexEditorFont(edit);
    connect(edit, &QTimeEdit::timeChanged, this, &TimeEditComplex::onTimeChanged);
    mEditor = edit;
    return edit;
}

void TimeEditComplex::onTimeChanged(QTime time)
{
    if (auto* edit = qobject_cast<QWidget*>(sender()))
        emit commitData(edit);
    emit timeChanged(time);
}

void TimeEditComplex::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QTimeEdit*>(editor))
        edit->setTime(index.model()->data(index, Qt::EditRole).toTime());
}

void TimeEditComplex::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QTimeEdit*>(editor);
    if (!edit)
        return;
    edit->interpretText();
    model->setData(index, edit->time(), Qt::EditRole);
}

// ---------------------------------------------------------------------------------------------

ComboBoxComplex::ComboBoxComplex(const QStringList& items, const QList<QVariant>& itemData, QTableWidget* table)
    : QStyledItemDelegate(nullptr), mItems(items), mItemData(itemData), mTable(table)
{
}

QWidget* ComboBoxComplex::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    auto* box = new QComboBox(parent);
    applyComplexEditorFont(box);
    const bool withData = !mItems.isEmpty() && mItems.size() == mItemData.size();
    for (int i = 0; i < mItems.size(); ++i)
        box->addItem(mItems.at(i), withData ? mItemData.at(i) : QVariant());
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ComboBoxComplex::onCurrentIndexChanged);
    mEditor = box;
    return box;
}

void ComboBoxComplex::onCurrentIndexChanged(int index)
{
    if (auto* box = qobject_cast<QWidget*>(sender())) {
        emit commitData(box);
        emit widgetChanged(box);
    }
    emit currentIndexChanged(index);
}

void ComboBoxComplex::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentIndex(box->findText(index.model()->data(index, Qt::EditRole).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void ComboBoxComplex::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        model->setData(index, box->currentText(), Qt::EditRole);
}

void ComboBoxComplex::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}
