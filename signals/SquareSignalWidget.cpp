/*
 * Builds the square form and ties its fields to one SquareSignal object. Each edit is stored there
 * first; a timing edit then recomputes its dependent field, on-time or duty cycle, before the
 * fields are validated. The object's configurationChanged refreshes the total time and sends a
 * copy out. A signal given to setSignal takes the opposite way, through the object into the
 * fields.
 */
#include "signals/SquareSignalWidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "signals/SignalEditorFields.h"
#include "signals/SignalEditorLogic.h"

using namespace SignalEditorFields;
using namespace SignalEditorLogic;

SquareSignalWidget::SquareSignalWidget(QWidget* parent)
    : SignalEditor(parent, QStringLiteral("Square"), nsConsoleDevices::SquareMode)
{
    setObjectName(QStringLiteral("SquareSignalWidget"));
    setWindowTitle(tr("Form"));
    resize(274, 378);

    auto* outer = new QVBoxLayout(this);
    auto* timing = new QFormLayout();
    addPulseTiming(timing, this, *mUi, QStringLiteral("lb_startDelayTTL_2"), {0.01, 50000, 3, " Hz", 10, false},
                   {0.02, 100000, 3, " ms", 100, true}, {0, 999999, 2, " ms", 50, true});
    mUi->dsb_max = errorSpin(this, QStringLiteral("dsb_max"), {-4.75, 4.75, 2, " V", 4.75, true});
    mUi->dsb_min = errorSpin(this, QStringLiteral("dsb_min"), {-4.75, 4.75, 2, " V", 0, true});
    timing->addRow(label(this, QStringLiteral("label"), tr("Maximum Voltage (V+) :")), mUi->dsb_max);
    timing->addRow(label(this, QStringLiteral("label_2"), tr("Minimum Voltage (V-) :")), mUi->dsb_min);
    outer->addLayout(timing);
    addPulseSequences(outer, this, *mUi, QStringLiteral("lb_delayBetSeqTTL_2"),
                      tr("Delay Between Sequences : (d:hh:mm:ss:zzz)"), -1);

    // From here on the order matters: the fields must exist before they are read or listed, and
    // the signal object before it is connected.
    mLastFrequencyInHz = mUi->dsb_freq->value();
    mLastPeriodInMs = mUi->dsb_period->value();
    mSignal = QSharedPointer<SquareSignal>(new SquareSignal(this));
    mTimeOnEditors = {mUi->dsb_freq, mUi->dsb_period, mUi->dsb_dutyCycle, mUi->dsb_timeOn};
    mVoltageEditors = {mUi->dsb_max, mUi->dsb_min};

    auto* signal = mSignal.data();
    const auto valueChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    // Connected before updateView runs, so a value that changes while the form is first filled
    // already passes through the slots.
    connect(signal, &AbstractSignal::configurationChanged, this, &SquareSignalWidget::onConfigurationChanged);
    connectPulseTrain(this, signal, pulseTrainEditors(*mUi));
    connect(mUi->dsb_timeOn, valueChanged, this, &SquareSignalWidget::setTimeON);
    connect(mUi->dsb_max, valueChanged, this, &SquareSignalWidget::setMaximumVoltage);
    connect(mUi->dsb_min, valueChanged, this, &SquareSignalWidget::setMinimumVoltage);
    // Their slots take no argument: they commit from the two fields after a pause, while on-time,
    // duty cycle and levels are stored at once.
    commitOnPause(this, mUi->dsb_period, &SquareSignalWidget::setPeriod);
    commitOnPause(this, mUi->dsb_freq, &SquareSignalWidget::setFrequency);
    connect(mUi->dsb_dutyCycle, valueChanged, this, &SquareSignalWidget::setDutyCycle);

    updateView();
    finishForm(this);
    boundTimeFields({mUi->dsb_startingDelay, mUi->dsb_delayBetSeq});
}

void SquareSignalWidget::setSignal(SquareSignal s)
{
    // Fills the existing object, so its connections stay in place. The shared helper covers the
    // timing; the levels are particular to this form and follow by hand.
    copyPulseTiming(*mSignal, s);
    mSignal->setMaxVoltage(s.getMaxVoltage());
    mSignal->setMinVoltage(s.getMinVoltage());
    updateView();
}

void SquareSignalWidget::gate(bool isGated)
{
    gatePulseCount(mUi->sb_nbPulse, isGated);
}

void SquareSignalWidget::onConfigurationChanged()
{
    updateTotalTime();
    emit configurationChanged(*mSignal);
}

void SquareSignalWidget::setFrequency()
{
    endDebounce(this, &SquareSignalWidget::setFrequency);
    commitOnGrid(true, *mSignal, [this](double f) { mSignal->setFrequencyInHz(f); }, mUi->dsb_freq, mUi->dsb_period);
    // A new period shifts the relation between on-time and duty cycle, so the dependent one is
    // recomputed before validation.
    updatePartner();
    validateTimeOn();
}

void SquareSignalWidget::setPeriod()
{
    endDebounce(this, &SquareSignalWidget::setPeriod);
    // The argument false makes the period the edited side, but the setter still receives a
    // frequency in Hz.
    commitOnGrid(false, *mSignal, [this](double f) { mSignal->setFrequencyInHz(f); }, mUi->dsb_freq, mUi->dsb_period);
    updatePartner();
    validateTimeOn();
}

// Keeps on-time and duty cycle consistent with the period. The time-on mode decides which of them
// is kept and which is derived; in a mode other than 0 or 1 nothing changes.
void SquareSignalWidget::updatePartner()
{
    if (mSignal->getTimeOnMode() == 0) {
        // On-time kept: 25 ms in a period of 100 ms gives 25 / 100 * 100 = 25 %.
        const double d = mSignal->getTimeOnInMs() / mSignal->getPeriodInMs() * 100.0;
        // Setting the field runs setDutyCycle, which comes back here. The comparison ends that
        // round trip once the field shows the derived value; the branch below does the same
        // through setTimeON.
        if (!areEqual(d, mUi->dsb_dutyCycle->value()))
            mUi->dsb_dutyCycle->setValue(d);
    } else if (mSignal->getTimeOnMode() == 1) {
        // Duty cycle kept: 25 % of a period of 100 ms gives 100 * 0.25 = 25 ms.
        const double t = mSignal->getPeriodInMs() * (mSignal->getDutyCycle() / 100.0);
        if (!areEqual(t, mUi->dsb_timeOn->value()))
            mUi->dsb_timeOn->setValue(t);
    }
}

void SquareSignalWidget::setTimeON(double value)
{
    mSignal->setTimeOnInMs(value);
    // Must follow the store above, as it computes from the signal object and not from the fields.
    updatePartner();
    validateTimeOn();
}

void SquareSignalWidget::setDutyCycle(double value)
{
    mSignal->setDutyCycle(value);
    updatePartner();
    validateTimeOn();
}

void SquareSignalWidget::setMaximumVoltage(double value)
{
    mSignal->setMaxVoltage(value);
    // Runs after the store, so both level fields are judged by the new pair.
    validateVoltageRange();
}

void SquareSignalWidget::setMinimumVoltage(double value)
{
    mSignal->setMinVoltage(value);
    validateVoltageRange();
}

void SquareSignalWidget::validateTimeOn()
{
    // All four timing fields are marked, since each of them takes part in the relation between
    // on-time and period.
    markEditors(mTimeOnEditors, mSignal->isTimeOnValid());
}

void SquareSignalWidget::validateVoltageRange()
{
    markEditors(mVoltageEditors, mSignal->isVoltageRangeValid());
}

void SquareSignalWidget::updateTotalTime()
{
    // The total is asked for only when both checks pass.
    if (mSignal->isTimeOnValid() && mSignal->isVoltageRangeValid())
        mUi->le_time->setText(formatTotalTime(mSignal->getTotalTime()));
    else
        mUi->le_time->setText(QStringLiteral("N / A"));
}

void SquareSignalWidget::updateView()
{
    // A changed value here runs setTimeON and updatePartner. These take the period from the signal
    // object, so it does no harm that the period field is filled later.
    mUi->dsb_timeOn->setValue(mSignal->getTimeOnInMs());
    mUi->dsb_delayBetSeq->setTime(delayToTime(mSignal->getDelayBetweenSequenceInMs()));
    mUi->dsb_dutyCycle->setValue(mSignal->getDutyCycle());
    // Silent, because a plain setValue would start the delayed commit for a value that was not
    // entered.
    setSilently(mUi->dsb_freq, mSignal->getFrequencyInHz());
    setSilently(mUi->dsb_period, mSignal->getPeriodInMs());
    mUi->dsb_startingDelay->setTime(delayToTime(mSignal->getStartingDelayInMs()));
    mUi->sb_nbSeq->setValue(mSignal->getNbOfSequence());
    mUi->sb_nbPulse->setValue(mSignal->getNbPulsePerSequence());
    mUi->dsb_max->setValue(mSignal->getMaxVoltage());
    mUi->dsb_min->setValue(mSignal->getMinVoltage());
    updateTotalTime();
}
