/*
 * Builds the in-cell editors of the complex-sequence table and carries values between them and the
 * model. A change in an editor reaches its delegate, which emits commitData first, on which the
 * view calls setModelData, and then relays the change as its own signal, so listeners find the new
 * value in the model. The last editor created is held in a mutable guarded pointer, since
 * createEditor is const and the view may delete the editor.
 */
#include "lightsource/ComplexCellDelegates.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QTableWidget>
#include <QTimeEdit>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "widgets/QDoubleSpinBoxWithError.h"

namespace {
// A row's current cell: a number typed above the limit is taken whole and becomes the limit,
// where a plain box would refuse the last digit and keep a tenth of it.
class CurrentCellBox : public QDoubleSpinBoxWithError
{
public:
    using QDoubleSpinBoxWithError::QDoubleSpinBoxWithError;

protected:
    // With a maximum of 1000, a typed 1500 that the base calls Invalid is passed as Acceptable, so
    // the last digit stays in the box.
    QValidator::State validate(QString& input, int& pos) const override
    {
        const QValidator::State state = QDoubleSpinBoxWithError::validate(input, pos);
        bool ok = false;
        const double number = typed(input, &ok);
        if (state == QValidator::Invalid && ok && number > maximum())
            return QValidator::Acceptable;
        return state;
    }
    // Must cut what validate() let through: 1500 against a maximum of 1000 is read as 1000.
    double valueFromText(const QString& text) const override
    {
        bool ok = false;
        const double number = typed(text, &ok);
        if (ok && number > maximum())
            return maximum();
        return QDoubleSpinBoxWithError::valueFromText(text);
    }

private:
    // Sets ok to false and returns 0 for empty text, a sign, a decimal separator or more than nine
    // characters.
    double typed(QString text, bool* ok) const
    {
        if (!suffix().isEmpty() && text.endsWith(suffix()))
            text.chop(suffix().size());
        text = text.trimmed();
        // Whole numbers of a few digits only: anything else is the plain box's to judge.
        *ok = !text.isEmpty() && text.size() <= 9;
        for (const QChar c : qAsConst(text))
            *ok = *ok && c.isDigit();
        return *ok ? text.toDouble() : 0.0;
    }
};
} // namespace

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
    auto* box = mName == nsLightSources::complexCellNames::currentSpinBox ? new CurrentCellBox(parent)
                                                                         : new QDoubleSpinBoxWithError(parent);
    box->setFrame(false);
    box->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    box->setAlignment(Qt::AlignCenter);
    applyComplexEditorFont(box);
    // Connected before the range is set: a minimum above 0 lifts the new box's value and so
    // already passes through onValueChanged, while mEditor still names the previous editor.
    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SpinBoxComplex::onValueChanged,
            Qt::UniqueConnection);
    box->setDecimals(mDecimals);
    box->setMinimum(mMinimum);
    // Read at creation, so the delegate's setMaximum() reaches editors created later, not the open
    // one.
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

// The box clamps and rounds what the cell holds; if its value changes by this, onValueChanged
// commits the result back to the model.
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
    // Takes in text still being typed, so that value() below is what the box shows.
    box->interpretText();
    model->setData(index, box->value(), Qt::EditRole);
    box->setStyleSheet(QString());
}

// The guarded pointer is null once the view has deleted the editor. A real change of value is
// committed as if typed.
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
    // Connected after the limits, so lifting the editor's initial midnight to the minimum is not
    // taken for a user's change.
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

// A cell that gives no valid time leaves the editor as it is, since QTimeEdit ignores an invalid
// QTime.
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
    // Item data is attached when both lists have the same length; otherwise the items carry none,
    // so no text gets another item's data.
    const bool withData = !mItems.isEmpty() && mItems.size() == mItemData.size();
    for (int i = 0; i < mItems.size(); ++i)
        box->addItem(mItems.at(i), withData ? mItemData.at(i) : QVariant());
    // Connected after filling, because the first addItem moves the index from -1 to 0 and would be
    // committed as a choice.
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

// findText gives -1 for a text that is not an item, case included, and the box then shows no
// selection.
void ComboBoxComplex::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentIndex(box->findText(index.model()->data(index, Qt::EditRole).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// The model holds the visible text, not the index or the item data; setEditorData finds the item
// again by it.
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
