/*
 * Builds the rows of the signal editors' forms from small field factories. The row builders create
 * the widgets under the editor, store them through the pointers they are handed and add them to a
 * layout, so the caller's struct fills up as the form grows. A pulse editor runs addPulseTiming
 * and addPulseSequences on one PulseTrainUi, then turns it into the set that connectPulseTrain
 * takes. finishForm comes after the layouts are attached to the editor.
 */
#include "signals/SignalEditorFields.h"

#include "widgets/ComboBoxUtils.h"
#include "widgets/QTimeEditWithError.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QStackedWidget>
#include <QVBoxLayout>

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
    // findChildren sees just the layouts already attached to the editor, so a form added later
    // keeps its own wrap policy.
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
    // One millisecond short of a day is the most a QTime can hold.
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
    // Decimals come before the range because the spin box rounds its limits to them: with the
    // default two decimals, a minimum of 0.001 would become 0. The value comes after the range, or
    // the default range would clamp it, 500 to 99.99 for example.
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
    // Pages go in in the order of the choices, so that a selector index is also a page index. The
    // stack becomes their parent.
    for (QWidget* page : pages)
        (*stack)->addWidget(page);
    form->addRow(*selector, *stack);
}

// Page 0 is the frequency and page 1 the period, in step with the two choices. The pointers in
// rows must lead to real storage, since they are written through without a null check.
void addStartAndFrequency(QFormLayout* form, QWidget* editor, const StartAndFrequency& rows)
{
    *rows.start = timeField(editor, rows.startName);
    form->addRow(label(editor, rows.startLabelName, QObject::tr("Starting Delay : (hh:mm:ss:zzz)")), *rows.start);
    *rows.frequency = errorSpin(editor, QStringLiteral("dsb_freq"), rows.frequencyRange);
    *rows.period = errorSpin(editor, QStringLiteral("dsb_period"), rows.periodRange);
    selectorRow(form, editor, rows.choice, QStringLiteral("cb_freqPeriod"), {QObject::tr("Frequency"), QObject::tr("Period")},
                rows.pages, QStringLiteral("sw_freqPeriod"), {*rows.frequency, *rows.period});
}

// The pulse count starts at 0, an endless train. Nothing has run applyPulseCount for that starting
// value, so the sequence count and the delay are locked here to match it.
void addSequencesAndTotal(QVBoxLayout* outer, QWidget* editor, const SequencesAndTotal& rows)
{
    outer->addWidget(line(editor, QStringLiteral("line")));
    // Created without a parent; outer takes ownership in addLayout, which also brings the form
    // within reach of keepLabelsWhole.
    auto* sequences = new QFormLayout();
    if (rows.spacing >= 0)
        sequences->setSpacing(rows.spacing);
    *rows.pulses = plainSpin(editor, rows.pulsesName, {0, 999999, 0, "", 0, rows.pulsesGrouped});
    *rows.sequences = plainSpin(editor, rows.sequencesName, {1, 999999, 0, "", 1, rows.sequencesGrouped});
    *rows.delay = timeField(editor, QStringLiteral("dsb_delayBetSeq"));
    sequences->addRow(label(editor, rows.pulsesLabelName, QObject::tr("Pulse(s) per Sequence : ")), *rows.pulses);
    sequences->addRow(label(editor, rows.sequencesLabelName, QObject::tr("Number of Sequence(s) : ")), *rows.sequences);
    sequences->addRow(label(editor, rows.delayLabelName, rows.delayText), *rows.delay);
    (*rows.sequences)->setEnabled(false);
    (*rows.delay)->setEnabled(false);
    outer->addLayout(sequences);
    outer->addWidget(line(editor, QStringLiteral("line_2")));

    auto* total = new QFormLayout();
    *rows.total = totalField(editor, rows.totalName);
    total->addRow(label(editor, rows.totalLabelName, QObject::tr("Total Duration : (d:hh:mm:ss:zzz)")), *rows.total);
    outer->addLayout(total);
}

void addPulseTiming(QFormLayout* form, QWidget* editor, PulseTrainUi& ui, const QString& startLabelName,
                    const Range& frequency, const Range& period, const Range& timeOn)
{
    // The braces fill StartAndFrequency by position, so their order has to follow the struct's
    // members. The addresses taken from ui are used during this call alone.
    addStartAndFrequency(form, editor,
                         {&ui.dsb_startingDelay, QStringLiteral("dsb_startingDelay"), startLabelName, &ui.cb_freqPeriod,
                          &ui.sw_freqPeriod, &ui.dsb_freq, frequency, &ui.dsb_period, period});
    ui.dsb_timeOn = errorSpin(editor, QStringLiteral("dsb_timeOn"), timeOn);
    ui.dsb_dutyCycle = errorSpin(editor, QStringLiteral("dsb_dutyCycle"), {0, 100, 2, " %", 50, true});
    // Index 0 shows the on-time, index 1 the duty cycle.
    selectorRow(form, editor, &ui.cb_timeDuty, QStringLiteral("cb_timeDuty"), {QObject::tr("Time ON"), QObject::tr("Duty Cycle")},
                &ui.sw_timeDuty, QStringLiteral("sw_timeDuty"), {ui.dsb_timeOn, ui.dsb_dutyCycle});
}

// Object names are the same for each editor built through here, apart from the delay's label.
void addPulseSequences(QVBoxLayout* outer, QWidget* editor, PulseTrainUi& ui, const QString& delayLabelName,
                       const QString& delayText, int spacing)
{
    addSequencesAndTotal(outer, editor,
                         {&ui.sb_nbPulse, QStringLiteral("sb_nbPulse"), QStringLiteral("lb_nbPulseTTL"), true,
                          &ui.sb_nbSeq, QStringLiteral("sb_nbSeq"), QStringLiteral("lb_nbSeqTTL"), false,
                          &ui.dsb_delayBetSeq, delayLabelName, delayText, &ui.le_time, QStringLiteral("le_time"),
                          QStringLiteral("lb_durationTTL"), spacing});
}

// Copies the pointers as they are now, so it has to run after addPulseTiming and
// addPulseSequences; before them the fields are null, and connectPulseTrain tests only the on-time
// choice for that.
SignalEditorLogic::PulseTrainEditors pulseTrainEditors(const PulseTrainUi& ui)
{
    return {ui.dsb_startingDelay, ui.sb_nbPulse,   ui.sb_nbSeq,     ui.dsb_delayBetSeq,
            ui.cb_freqPeriod,     ui.sw_freqPeriod, ui.cb_timeDuty, ui.sw_timeDuty};
}

void finishForm(QWidget* editor)
{
    centerAllComboBoxes(editor);
    keepLabelsWhole(editor);
}

// The fraction is cut off, not rounded: 1500.7 ms gives 00:00:01.500. The result stands for the
// duration from 0 to just below 24 hours, since QTime wraps at midnight.
QTime timeFromMs(double ms)
{
    return QTime(0, 0).addMSecs(static_cast<int>(ms));
}

} // namespace SignalEditorFields
