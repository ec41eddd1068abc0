/*
 * Builds the pulse-train form and keeps its input boxes and the pulse block mPulse in step. An
 * edited value enters through its slot, which works out the linked value (frequency against
 * period, time ON against duty cycle) and ends in updateFromInputs; that reads the boxes back into
 * mPulse, checks it, computes the total and signals the host. For what they show, the boxes
 * therefore win over mPulse, while edge times, current and pulse type live in mPulse alone. Code
 * that sets a box must decide whether the box's slot should run: setBlocked keeps it silent, a
 * plain setter does not.
 */
#include "lightsource/ModulationTLLWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "widgets/ComboBoxUtils.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/QLineEditWithError.h"
#include "lightsource/LightSourceDurations.h"
#include "lightsource/SmoothingEdgeDialog.h"

namespace {
// Smallest difference that counts as a new value when a linked box is about to be rewritten;
// anything closer leaves the box alone.
constexpr double kTolerance = 1e-6;
const QString kTotalStyle = QStringLiteral("color : #3d8ec9;");
const QString kTotalErrorStyle = QStringLiteral("color : red;");

// The latest time, 23:59:59:999, is 86,399,999 ms, so it fits the int that updateFromInputs casts
// it to.
QTimeEdit* timeEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QTimeEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(QStringLiteral("hh:mm:ss:zzz"));
    edit->setMinimumTime(QTime(0, 0));
    edit->setMaximumTime(QTime(23, 59, 59, 999));
    edit->setTime(QTime(0, 0));
    edit->setCurrentSection(QDateTimeEdit::HourSection);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

// The order of the setters matters. The box rounds what it is given to the decimals in force, so
// these come first; the range comes before the value because a fresh box ends at 99.99 and would
// cut the period's starting 100 ms down to that.
template<typename Box>
Box* spinBox(QWidget* parent, const QString& name, double minimum, double maximum, int decimals, double value,
             const QString& suffix, bool groupSeparator)
{
    auto* box = new Box(parent);
    box->setObjectName(name);
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    box->setGroupSeparatorShown(groupSeparator);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

QLabel* rowLabel(QWidget* parent, const QString& name, const QString& text, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(wrap);
    return label;
}

QFrame* line(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// A page's index follows from the order of the calls, and the choice boxes hand their own index
// straight to the stack. Pages must therefore be added in the order of the choice box's items.
QWidget* pageOf(QStackedWidget* stack, QWidget* content)
{
    auto* page = new QWidget(stack);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(page);
    layout->addWidget(content);
    stack->addWidget(page);
    return page;
}

// Changes the box without running the slots connected to it; the blocker restores the former
// signal state when it leaves scope.
void setBlocked(QDoubleSpinBox* box, double value)
{
    const QSignalBlocker blocker(box);
    box->setValue(value);
}

void setBlocked(QTimeEdit* edit, const QTime& time)
{
    const QSignalBlocker blocker(edit);
    edit->setTime(time);
}
} // namespace

// The order is part of the design: the defaults go in before connectInputs, so no slot runs on a
// half-built form, and mErrorInputs is filled before updateFromInputs, whose validation walks that
// list. The first refresh also gives the total field its text.
ModulationTLLWidget::ModulationTLLWidget(bool isSmoothingAvailable, QWidget* parent)
    : QWidget(parent), mIsSmoothingAvailable(isSmoothingAvailable)
{
    buildForm();
    setDefaults();
    mErrorInputs = {mFreq, mPeriod, mTimeOn, mDutyCycle};
    centerAllComboBoxes(this);
    // Created without a parent because the shared pointer owns it; a parent widget would delete it
    // a second time.
    mSmoothingDialog = QSharedPointer<SmoothingEdgeDialog>(new SmoothingEdgeDialog(nullptr));
    connectInputs();
    updateFromInputs();
    if (!mIsSmoothingAvailable) {
        mSmoothing->setChecked(false);
        mSmoothing->hide();
        mEditEdges->hide();
    }
}

ModulationTLLWidget::~ModulationTLLWidget() = default;

void ModulationTLLWidget::buildForm()
{
    setWindowTitle(QStringLiteral("Form"));
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    mStartingDelay = timeEdit(this, QStringLiteral("te_startingDelay"));
    form->addRow(rowLabel(this, QStringLiteral("lb_startDelayTTL"), QStringLiteral("Starting Delay : (hh:mm:ss:zzz)")),
                 mStartingDelay);

    mFreqPeriod = new QComboBox(this);
    mFreqPeriod->setObjectName(QStringLiteral("cb_freqPeriod"));
    mFreqPeriod->addItems({QStringLiteral("Frequency"), QStringLiteral("Period")});
    mFreqPeriodStack = new QStackedWidget(this);
    mFreqPeriodStack->setObjectName(QStringLiteral("sw_freqPeriod"));
    // The two ranges mirror each other, so that a converted value fits the other box: 0.01 Hz is
    // 100000 ms and 50000 Hz is 0.02 ms.
    mFreq = spinBox<QDoubleSpinBoxWithError>(this, QStringLiteral("dsb_freq"), 0.01, 50000, 2, 10,
                                             QStringLiteral(" Hz"), false);
    mPeriod = spinBox<QDoubleSpinBoxWithError>(this, QStringLiteral("dsb_period"), 0.02, 100000, 2, 100,
                                               QStringLiteral(" ms"), true);
    pageOf(mFreqPeriodStack, mFreq);
    pageOf(mFreqPeriodStack, mPeriod);
    form->addRow(mFreqPeriod, mFreqPeriodStack);

    mTimeDuty = new QComboBox(this);
    mTimeDuty->setObjectName(QStringLiteral("cb_timeDuty"));
    mTimeDuty->addItems({QStringLiteral("Time ON"), QStringLiteral("Duty Cycle")});
    mTimeDutyStack = new QStackedWidget(this);
    mTimeDutyStack->setObjectName(QStringLiteral("sw_timeDuty"));
    mTimeOn = spinBox<QDoubleSpinBoxWithError>(this, QStringLiteral("dsb_timeOn"), 0.005, 100000, 3, 50,
                                               QStringLiteral(" ms"), true);
    mDutyCycle = spinBox<QDoubleSpinBoxWithError>(this, QStringLiteral("dsb_dutyCycle"), 0, 100, 2, 50,
                                                  QStringLiteral(" %"), true);
    pageOf(mTimeDutyStack, mTimeOn);
    pageOf(mTimeDutyStack, mDutyCycle);
    form->addRow(mTimeDuty, mTimeDutyStack);

    mSmoothing = new QCheckBox(QStringLiteral("Smoothing"), this);
    mSmoothing->setObjectName(QStringLiteral("cb_smoothing"));
    mEditEdges = new QPushButton(QStringLiteral("Edit Edge(s)"), this);
    mEditEdges->setObjectName(QStringLiteral("pb_editEdges"));
    mEditEdges->setEnabled(false);
    form->addRow(mSmoothing, mEditEdges);
    form->addRow(line(this));

    mNbPulse = spinBox<QDoubleSpinBox>(this, QStringLiteral("dsb_nbPulse"), 0, 16680000, 0, 0, QString(), true);
    form->addRow(rowLabel(this, QStringLiteral("lb_nbPulseTTL"), QStringLiteral("Pulse(s) per Sequence : ")), mNbPulse);
    // The limit stays below 2,147,483,647, the largest int, because the value is cast to int when
    // it is read back.
    mNbSeq = spinBox<QDoubleSpinBox>(this, QStringLiteral("dsb_nbSeq"), 1, 2147480000, 0, 1, QString(), false);
    mNbSeq->setEnabled(false);
    form->addRow(rowLabel(this, QStringLiteral("lb_nbSeqTTL"), QStringLiteral("Number of Sequence(s) : ")), mNbSeq);
    mDelayBetSeq = timeEdit(this, QStringLiteral("te_delayBetSeq"));
    mDelayBetSeq->setEnabled(false);
    form->addRow(rowLabel(this, QStringLiteral("lb_delayBetSeqTTL"),
                          QStringLiteral("Delay Between Sequences :(hh:mm:ss:zzz) "), true),
                 mDelayBetSeq);
    form->addRow(line(this));

    mTotal = new QLineEditWithError(this);
    mTotal->setObjectName(QStringLiteral("le_time"));
    mTotal->setReadOnly(true);
    mTotal->setEnabled(false);
    mTotal->setAlignment(Qt::AlignCenter);
    mTotal->setStyleSheet(QStringLiteral("color: #3d8ec9;"));
    form->addRow(rowLabel(this, QStringLiteral("lb_durationTTL"), QStringLiteral("Total Duration : (hh:mm:ss:zzz)"),
                          true),
                 mTotal);
}

// Runs before the inputs are connected, so a change of a choice box cannot switch its stack yet;
// the stacks are set to page 0 by hand to match.
void ModulationTLLWidget::setDefaults()
{
    mPulse = nsLightSources::PulseSettings();
    const QSignalBlocker b1(mFreq), b2(mPeriod), b3(mTimeOn), b4(mDutyCycle), b5(mNbPulse), b6(mNbSeq);
    mFreq->setValue(10);
    mPeriod->setValue(100);
    mTimeOn->setValue(50);
    mDutyCycle->setValue(50);
    mNbPulse->setValue(0);
    mNbSeq->setValue(1);
    setBlocked(mStartingDelay, QTime(0, 0));
    setBlocked(mDelayBetSeq, QTime(0, 0));
    mFreqPeriod->setCurrentIndex(0);
    mTimeDuty->setCurrentIndex(0);
    mFreqPeriodStack->setCurrentIndex(0);
    mTimeDutyStack->setCurrentIndex(0);
}

void ModulationTLLWidget::connectInputs()
{
    connect(mNbSeq, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ModulationTLLWidget::onNumberOfSequenceChanged);
    connect(mDelayBetSeq, &QTimeEdit::timeChanged, this, &ModulationTLLWidget::onDelayBetweenSequenceChanged);
    connect(mNbPulse, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ModulationTLLWidget::onNumberOfPulsePerSequenceChanged);
    connect(mStartingDelay, &QTimeEdit::timeChanged, this, &ModulationTLLWidget::onStartingDelayChanged);
    connect(mTimeOn, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ModulationTLLWidget::onTimeONChanged);
    connect(mFreq, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ModulationTLLWidget::onFrequencyChanged);
    connect(mPeriod, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ModulationTLLWidget::onPeriodChanged);
    connect(mDutyCycle, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ModulationTLLWidget::onDutyCyleChanged);
    connect(mFreqPeriod, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ModulationTLLWidget::onFrequencyPeriodChoiceChanged);
    connect(mTimeDuty, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ModulationTLLWidget::onTimeONDutyCycleChoiceChanged);
    connect(mSmoothing, &QCheckBox::toggled, this, &ModulationTLLWidget::onSmoothingToggled);
    connect(mEditEdges, &QPushButton::clicked, this, &ModulationTLLWidget::onEditEdgesClicked);
}

// Single refresh that the value slots end in. It overwrites in mPulse whatever has a box, so a
// value written only to mPulse is lost here unless its box was set first. Fields without a box,
// such as the edge times, pass through unchanged.
void ModulationTLLWidget::updateFromInputs()
{
    mPulse.nbOfSequence = int(mNbSeq->value());
    mPulse.delayBetweenSequenceInMs = int(nsLightSources::msFromTime(mDelayBetSeq->time()));
    mPulse.nbPulsePerSequence = int(mNbPulse->value());
    mPulse.startingDelayInMs = int(nsLightSources::msFromTime(mStartingDelay->time()));
    mPulse.frequencyInHz = mFreq->value();
    mPulse.periodInMs = mPeriod->value();
    mPulse.timeOnInMs = mTimeOn->value();
    mPulse.dutyCycle = mDutyCycle->value();
    // Repeated here although the pulse count's own slot does the same, because setPulse loads the
    // count with signals blocked and that slot does not run.
    const bool finite = mPulse.nbPulsePerSequence != 0;
    mNbSeq->setEnabled(finite);
    mDelayBetSeq->setEnabled(finite);
    validatePulse();
    updateTotalDuration();
    // Comes last, so a host that answers by calling getPulse receives the checked pulse with its
    // new total.
    emit requestForPreviewUpdate();
}

// The period is 1000 / Hz, written with signals blocked. For 700 Hz it is 1.42857 ms, which the
// box rounds to 1.43; a live change would run onPeriodChanged, and 1000 / 1.43 would turn the
// typed 700 into 699.30. mPulse then takes the period from the box, so what is derived next rests
// on the rounded figure on screen.
void ModulationTLLWidget::onFrequencyChanged(double value)
{
    mPulse.frequencyInHz = value;
    if (value > 0.0) {
        const double period = 1000.0 / value;
        if (std::fabs(period - mPeriod->value()) >= kTolerance)
            setBlocked(mPeriod, period);
    }
    mPulse.periodInMs = mPeriod->value();
    deriveFromPage();
    updateFromInputs();
}

// Mirror of onFrequencyChanged: a typed 3 ms stays, and the frequency box receives 333.33 Hz
// without running its slot.
void ModulationTLLWidget::onPeriodChanged(double value)
{
    mPulse.periodInMs = value;
    if (value > 0.0) {
        const double frequency = 1000.0 / value;
        if (std::fabs(frequency - mFreq->value()) >= kTolerance)
            setBlocked(mFreq, frequency);
    }
    mPulse.frequencyInHz = mFreq->value();
    deriveFromPage();
    updateFromInputs();
}

void ModulationTLLWidget::onTimeONChanged(double value)
{
    mPulse.timeOnInMs = value;
    deriveFromPage();
    updateFromInputs();
}

void ModulationTLLWidget::onDutyCyleChanged(double value)
{
    mPulse.dutyCycle = value;
    deriveFromPage();
    updateFromInputs();
}

// The visible page decides which value is the user's and which one follows. Page 0 shows the time
// ON, so the duty cycle is derived from it; on page 1 the duty cycle is kept, and a new period
// changes the time ON.
void ModulationTLLWidget::deriveFromPage()
{
    if (mTimeDutyStack->currentIndex() == 0)
        deriveDutyCycle();
    else
        deriveTimeOn();
}

// With 10 ms on in a period of 30 ms the result is 33.3333 %, which the box keeps as 33.33. Its
// slot comes back here, finds a difference above the tolerance and sets 33.3333 again; that rounds
// to the same 33.33, no signal follows and the exchange ends. An on-time longer than the period
// gives more than 100 %, which the box holds at its maximum.
void ModulationTLLWidget::deriveDutyCycle()
{
    if (!(mPulse.periodInMs > 0.0))
        return;
    const double duty = mPulse.timeOnInMs / mPulse.periodInMs * 100.0;
    // Live: the duty cycle's own slot runs once more; the boxes' rounding ends the exchange.
    if (std::fabs(duty - mDutyCycle->value()) >= kTolerance)
        mDutyCycle->setValue(duty);
}

// 25 % of a 100 ms period gives 25 ms. A duty cycle of 0 gives 0, which the box raises to its
// minimum of 0.005 ms. The time ON slot then returns here and ends the same way as in
// deriveDutyCycle.
void ModulationTLLWidget::deriveTimeOn()
{
    const double timeOn = mPulse.dutyCycle / 100.0 * mPulse.periodInMs;
    if (std::fabs(timeOn - mTimeOn->value()) >= kTolerance)
        mTimeOn->setValue(timeOn);
}

// The comparison is strict: an on-time equal to the period, or a duty cycle of 100 %, counts as an
// error. It uses the times and not the duty cycle, because the duty cycle's box stops at its
// maximum and would hide an on-time that is too long. The four linked inputs are marked together.
void ModulationTLLWidget::validatePulse()
{
    const bool valid = mPulse.periodInMs > mPulse.timeOnInMs;
    for (QDoubleSpinBoxWithError* box : mErrorInputs)
        box->setIsError(!valid);
    mPulse.isValid = valid;
}

// Example: a starting delay of 500 ms, 5 pulses of 100 ms, 2 sequences and 1000 ms between them
// give 500 + 5 * 100 * 2 + 1 * 1000 = 2500 ms. The delay counts once less than the sequences. With
// zero pulses the train has no end, and the total stays 0. The sum is done in double, so large
// counts do not overflow an int on the way.
void ModulationTLLWidget::updateTotalDuration()
{
    double total = 0.0;
    if (mPulse.nbPulsePerSequence != 0) {
        total = double(mPulse.startingDelayInMs)
                + double(mPulse.nbPulsePerSequence) * mPulse.periodInMs * double(mPulse.nbOfSequence)
                + double(mPulse.nbOfSequence - 1) * double(mPulse.delayBetweenSequenceInMs);
    }
    // Long trains exceed the 32-bit field; it holds the largest value instead of wrapping.
    mPulse.totalDurationInMs = nsLightSources::saturatedDurationMs(total);
    if (mPulse.periodInMs > mPulse.timeOnInMs) {
        mTotal->setStyleSheet(kTotalStyle);
        // The text is made from the full sum, not from the limited value stored in mPulse.
        mTotal->setText(nsLightSources::formatDuration(total));
    } else {
        mTotal->setStyleSheet(kTotalErrorStyle);
        mTotal->setText(lightSourceFormTexts::durationError);
    }
}

void ModulationTLLWidget::onNumberOfSequenceChanged(double value)
{
    mPulse.nbOfSequence = int(value);
    updateFromInputs();
}

void ModulationTLLWidget::onDelayBetweenSequenceChanged(QTime delay)
{
    mPulse.delayBetweenSequenceInMs = int(nsLightSources::msFromTime(delay));
    updateFromInputs();
}

// Zero pulses means an endless train. The sequence and delay setters here are live, so their slots
// may refresh the form before the last call does; the preview signal can thus be sent more than
// once for one edit.
void ModulationTLLWidget::onNumberOfPulsePerSequenceChanged(double value)
{
    mPulse.nbPulsePerSequence = int(value);
    if (value == 0.0) {
        // An endless train: one sequence, no delay between sequences.
        mNbSeq->setValue(1);
        mNbSeq->setEnabled(false);
        mDelayBetSeq->setEnabled(false);
        mDelayBetSeq->setTime(QTime(0, 0));
    } else {
        mNbSeq->setEnabled(true);
        mDelayBetSeq->setEnabled(true);
    }
    updateFromInputs();
}

void ModulationTLLWidget::onStartingDelayChanged(QTime delay)
{
    mPulse.startingDelayInMs = int(nsLightSources::msFromTime(delay));
    updateFromInputs();
}

// Switches the visible box only. The hidden one was kept up to date by the slots, so there is
// nothing to compute and no preview to ask for.
void ModulationTLLWidget::onFrequencyPeriodChoiceChanged(int index)
{
    mFreqPeriodStack->setCurrentIndex(index);
}

void ModulationTLLWidget::onTimeONDutyCycleChoiceChanged(int index)
{
    mTimeDutyStack->setCurrentIndex(index);
}

// Switching smoothing off also clears both edge times, so mPulse holds no edges for an unsmoothed
// train. The edge times have no box, so the refresh that follows leaves the zeros in place.
void ModulationTLLWidget::onSmoothingToggled(bool isChecked)
{
    mPulse.isSmoothed = isChecked;
    mEditEdges->setEnabled(isChecked);
    // While smoothing is on, the on-time is set through the edge dialog only.
    mTimeOn->setEnabled(!isChecked);
    mDutyCycle->setEnabled(!isChecked);
    if (!isChecked) {
        mPulse.risingTimeInMs = 0;
        mPulse.fallingTimeInMs = 0;
    }
    updateFromInputs();
}

// On acceptance the dialog's whole pulse replaces mPulse, but the refresh then reads the boxes
// again. The on-time is put in its box first, since the old figure would otherwise overwrite it.
// The final refresh is needed even so: setValue sends no signal when the on-time is unchanged.
void ModulationTLLWidget::onEditEdgesClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    mSmoothingDialog->setPulse(mPulse);
    if (mSmoothingDialog->exec() == QDialog::Accepted) {
        mPulse = mSmoothingDialog->getPulse();
        mTimeOn->setValue(mPulse.timeOnInMs);
    }
    updateFromInputs();
}

// The current has no input on this form; the host delivers it here, and the refresh passes it on
// through the preview signal.
void ModulationTLLWidget::onCurrentChanged(int value)
{
    mPulse.current = value;
    updateFromInputs();
}

// Lowering the maximum below the present value makes the box clamp it and run its slot. On the
// Duty Cycle page, 80 % of a 100 ms period becomes 50 %, and the time ON follows from 80 to 50 ms.
void ModulationTLLWidget::setOverdriveLimit(bool isOverdrive)
{
    mDutyCycle->setMaximum(isOverdrive ? 50.0 : 100.0);
}

// Does nothing when the gate is switched off: earlier counts and delays are not brought back. The
// sequence and delay setters are not redundant, because a pulse count that is already 0 sends no
// signal and its slot would not reset them.
void ModulationTLLWidget::applyGatedTrigger(bool isGated)
{
    if (!isGated)
        return;
    mNbPulse->setValue(0);
    mNbSeq->setValue(1);
    mDelayBetSeq->setTime(QTime(0, 0));
    mStartingDelay->setTime(QTime(0, 0));
}

// Works from a local copy because the smoothing toggle rewrites mPulse halfway through. The
// toggle's slot clears the edge times when it switches off, and its refresh reads frequency,
// period and on-time boxes that still show the former pulse.
void ModulationTLLWidget::setPulse(const nsLightSources::PulseSettings& pulse)
{
    // Loading runs no derivation: the stored values are shown as they are.
    const nsLightSources::PulseSettings loaded = pulse;
    mPulse = loaded;
    setBlocked(mNbSeq, loaded.nbOfSequence);
    setBlocked(mDelayBetSeq, nsLightSources::timeFromMs(loaded.delayBetweenSequenceInMs));
    setBlocked(mNbPulse, loaded.nbPulsePerSequence);
    setBlocked(mStartingDelay, nsLightSources::timeFromMs(loaded.startingDelayInMs));
    if (mIsSmoothingAvailable) {
        // Live, so that the on-time inputs follow the loaded smoothing state.
        mSmoothing->setChecked(loaded.isSmoothed);
        mEditEdges->setEnabled(loaded.isSmoothed);
    } else {
        const QSignalBlocker blocker(mSmoothing);
        mSmoothing->setChecked(false);
        mSmoothing->hide();
        mEditEdges->hide();
    }
    // The toggle above refreshed from inputs not loaded yet: take the block again.
    mPulse = loaded;
    setBlocked(mFreq, loaded.frequencyInHz);
    setBlocked(mPeriod, loaded.periodInMs);
    setBlocked(mTimeOn, loaded.timeOnInMs);
    setBlocked(mDutyCycle, loaded.dutyCycle);
    // Recomputes validity and total duration instead of taking the stored ones. It also reads the
    // boxes back, so a loaded number outside a box's range or decimals ends up in mPulse as the
    // box holds it.
    updateFromInputs();
}
