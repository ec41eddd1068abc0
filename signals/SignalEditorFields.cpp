#include "signals/SignalEditorFields.h"

#include "widgets/QTimeEditWithError.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QStackedWidget>

namespace SignalEditorFields {

QLabel* label(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    // Long labels wrap; short ones stay on one line, since a form layout gives a wrapped
    // label too narrow a column and would cut its last words.
    l->setWordWrap(text.size() > 24);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    return l;
}

void keepLabelsWhole(QWidget* editor)
{
    for (QFormLayout* form : editor->findChildren<QFormLayout*>())
        form->setRowWrapPolicy(QFormLayout::WrapLongRows);
}

QTimeEdit* timeField(QWidget* parent, const QString& objectName)
{
    // Shown in error where the box cannot count its time (AbstractSignalWidget::setLongestTimeMs).
    auto* t = new QTimeEditWithError(parent);
    t->setObjectName(objectName);
    t->setDisplayFormat(QStringLiteral("hh:mm:ss:zzz"));
    t->setMinimumTime(QTime(0, 0));
    t->setMaximumTime(QTime(23, 59, 59, 999));
    t->setTime(QTime(0, 0));
    t->setCurrentSection(QDateTimeEdit::HourSection);
    t->setAlignment(Qt::AlignCenter);
    t->setMinimumHeight(20);
    return t;
}

QLineEditWithError* totalField(QWidget* parent, const QString& objectName)
{
    auto* e = new QLineEditWithError(parent);
    e->setObjectName(objectName);
    e->setEnabled(false);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    e->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    e->setMinimumHeight(20);
    return e;
}

template<typename Spin>
static void configure(Spin* s, const QString& objectName, const Range& range)
{
    s->setObjectName(objectName);
    s->setDecimals(range.decimals);
    s->setRange(range.minimum, range.maximum);
    s->setSuffix(QString::fromUtf8(range.suffix));
    s->setValue(range.initial);
    s->setGroupSeparatorShown(range.groupSeparator);
    s->setAlignment(Qt::AlignCenter);
    s->setMinimumHeight(20);
    s->setSingleStep(1);
}

QDoubleSpinBoxWithError* errorSpin(QWidget* parent, const QString& objectName, const Range& range)
{
    auto* s = new QDoubleSpinBoxWithError(parent);
    configure(s, objectName, range);
    return s;
}

QDoubleSpinBox* plainSpin(QWidget* parent, const QString& objectName, const Range& range)
{
    auto* s = new QDoubleSpinBox(parent);
    configure(s, objectName, range);
    return s;
}

QFrame* line(QWidget* parent, const QString& objectName)
{
    auto* f = new QFrame(parent);
    f->setObjectName(objectName);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

void selectorRow(QFormLayout* form, QWidget* parent, QComboBox** selector, const QString& selectorName,
                 const QStringList& choices, QStackedWidget** stack, const QString& stackName,
                 const QList<QWidget*>& pages)
{
    *selector = new QComboBox(parent);
    (*selector)->setObjectName(selectorName);
    (*selector)->addItems(choices);
    *stack = new QStackedWidget(parent);
    (*stack)->setObjectName(stackName);
    for (QWidget* page : pages)
        (*stack)->addWidget(page);
    form->addRow(*selector, *stack);
}

QTime timeFromMs(double ms)
{
    return QTime(0, 0).addMSecs(static_cast<int>(ms));
}

} // namespace SignalEditorFields
