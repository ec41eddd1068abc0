/*
 * Edits a square pulse train through two linked pairs of fields: frequency with period, and time
 * on with duty cycle. An edit goes into mSignal, and the partner field is then recomputed from it.
 * Frequency and period write each other silently, while time on and duty cycle write each other
 * through setValue and so run the partner's slot as well. When the signal reports a change, the
 * total time is refreshed and a copy is sent out. Fields and signal must both exist before
 * setupConnections, which uses them.
 */
#include "signals/TtlSignalWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "signals/SignalEditorFields.h"
#include "signals/SignalEditorLogic.h"

using namespace SignalEditorFields;
using namespace SignalEditorLogic;

TtlSignalWidget::TtlSignalWidget(QWidget* parent)
    : SignalEditor(parent, QStringLiteral("Square"), nsConsoleDevices::SquareMode)
{
    setObjectName(QStringLiteral("TtlSignalWidget"));
    setWindowTitle(tr("Form"));
    resize(270, 377);

    auto* outer = new QVBoxLayout(this);
    auto* timing = new QFormLayout();
    timing->setSpacing(0);
    // The ranges of the pair do not match exactly: 40000 Hz is a period of 0.025 ms, yet the
    // period field goes down to 0.02 ms. keepReciprocal settles the periods in between.
    addPulseTiming(timing, this, *mUi, QStringLiteral("lb_startDelayTTL"), {0.001, 40000, 3, " Hz", 10, false},
                   {0.02, 42949700, 3, " ms", 100, true}, {0, 42949700, 2, " ms", 50, true});
    mUi->cb_smoothing = new QCheckBox(tr("Smoothing* :"), this);
    mUi->cb_smoothing->setObjectName(QStringLiteral("cb_smoothing"));
    mUi->pb_edges = new QPushButton(tr("Edit Edge(s)"), this);
    mUi->pb_edges->setObjectName(QStringLiteral("pb_edges"));
    // Matches the unchecked box. toggled fires only on a change, so onSmoothingEdgesChecked does
    // not run for the starting state.
    mUi->pb_edges->setEnabled(false);
    timing->addRow(mUi->cb_smoothing, mUi->pb_edges);
    outer->addLayout(timing);
    addPulseSequences(outer, this, *mUi, QStringLiteral("lb_delayBetSeqTTL"),
                      tr("Delay Between Sequences :(d:hh:mm:ss:zzz) "), 0);

    mSignal = QSharedPointer<TtlSignal>(new TtlSignal());
    mTimeOnEditors = {mUi->dsb_freq, mUi->dsb_period, mUi->dsb_dutyCycle, mUi->dsb_timeOn};
    // Hidden until an owner asks for them with setSmoothingEdgesVisible.
    mUi->cb_smoothing->setVisible(false);
    mUi->pb_edges->setVisible(false);

    // Filled before the connections are made, so that these first setValue calls do not run the
    // slots below.
    updateView();
    setupConnections();
    finishForm(this);
    boundTimeFields({mUi->dsb_startingDelay, mUi->dsb_delayBetSeq});
}

void TtlSignalWidget::setupConnections()
{
    auto* signal = mSignal.data();
    // valueChanged is overloaded in Qt 5, so the double version has to be picked explicitly.
    const auto valueChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    connect(signal, &AbstractSignal::configurationChanged, this, &TtlSignalWidget::onConfigurationChanged);
    connectPulseTrain(this, signal, pulseTrainEditors(*mUi));
    connect(mUi->dsb_timeOn, valueChanged, this, &TtlSignalWidget::setTimeOnAndUpdateDutyCycle);
    // Frequency and period are committed through commitOnPause, and their slots take no argument
    // but read the field themselves. Time on and duty cycle act on each valueChanged directly.
    commitOnPause(this, mUi->dsb_freq, &TtlSignalWidget::setFrequencyAndUpdatePeriod);
    commitOnPause(this, mUi->dsb_period, &TtlSignalWidget::setPeriodAndUpdateFrequency);
    connect(mUi->dsb_dutyCycle, valueChanged, this, &TtlSignalWidget::setDutyCycleAndUpdateTimeOn);
    connect(mUi->cb_smoothing, &QCheckBox::toggled, this, &TtlSignalWidget::onSmoothingEdgesChecked);
    connect(mUi->pb_edges, &QPushButton::clicked, this, &TtlSignalWidget::onSmoothingEdgesClicked);
}

void TtlSignalWidget::setSnapToTenMicroseconds(bool snap)
{
    mSignal->setSnapToTenMicroseconds(snap);
}

void TtlSignalWidget::setSmoothingEdgesVisible(bool visible)
{
    mUi->cb_smoothing->setVisible(visible);
    mUi->pb_edges->setVisible(visible);
}

// Copies the values into the existing mSignal instead of replacing the object, because the
// connections made in the constructor are bound to that object. The smoothing box is not touched
// here; its state arrives through onUpdateSmoothingEdgesReceived.
void TtlSignalWidget::setSignal(TtlSignal s)
{
    copyPulseTiming(*mSignal, s);
    mSignal->setTimeOnMode(s.getTimeOnMode());
    mSignal->setRisingEdgeMs(s.getRisingEdgeMs());
    mSignal->setFallingEdgeMs(s.getFallingEdgeMs());
    updateView();
}

void TtlSignalWidget::gate(bool isGated)
{
    gatePulseCount(mUi->sb_nbPulse, isGated);
}

void TtlSignalWidget::setIsZEKAGated(bool isGated, nsZEKA::Mode mode)
{
    // Gating in another mode leaves the pulse count field as it is.
    if (mode == nsZEKA::Square)
        gate(isGated);
}

void TtlSignalWidget::onUpdateSmoothingEdgesReceived(bool enable)
{
    // A change of the box emits sendSmoothingEnabled, so an equal state is skipped to keep the
    // message from going back and forth with its sender.
    if (mUi->cb_smoothing->isChecked() != enable)
        mUi->cb_smoothing->setChecked(enable);
}

// Writes the partner field through setSilently so that its own slot does not recompute the field
// the user has just edited. Returns false if the field already shows the value to within 1e-6.
bool TtlSignalWidget::setReciprocalValue(QDoubleSpinBox* field, double value)
{
    if (std::abs(value - field->value()) < 1e-6)
        return false;
    setSilently(field, value);
    return true;
}

// A field clamps what it cannot show (a 0.02 ms period asks for 50 kHz, beyond the
// frequency field): the signal then takes the pair that the fields can hold, so that its
// frequency and period stay each other's reciprocal.
void TtlSignalWidget::keepReciprocal(bool frequencyWasCommitted)
{
    const double f = mSignal->getFrequencyInHz();
    const double p = mSignal->getPeriodInMs();
    // Written as a negated comparison so that NaN is caught too; f <= 0 would let it through.
    if (!(f > 0) || !(p > 0))
        return;
    // The fields keep 3 decimals; anything beyond that rounding is a clamp.
    const double tolerance = 0.0005 + 1e-9;
    if (frequencyWasCommitted) {
        // Example: 3 Hz asks for 333.3333 ms and the field holds 333.333. The gap of 0.0003 is
        // below the tolerance, so the pair stays.
        if (std::abs(1000.0 / f - p) <= tolerance)
            return;
        const double freq = 1000.0 / p;
        setSilently(mUi->dsb_freq, freq);
        mSignal->setFrequencyInHz(mUi->dsb_freq->value());
    } else {
        // Example: a committed 0.02 ms asks for 50000 Hz, but the field stops at 40000. The gap
        // exceeds the tolerance, so the period becomes 1000 / 40000 = 0.025 ms in both field and
        // signal.
        if (std::abs(1000.0 / p - f) <= tolerance)
            return;
        setSilently(mUi->dsb_period, 1000.0 / f);
        mSignal->setPeriodInMs(mUi->dsb_period->value());
    }
}

void TtlSignalWidget::setFrequencyAndUpdatePeriod()
{
    double f = mUi->dsb_freq->value();
    if (mSignal->isSnappedToTenMicroseconds()) {
        f = TtlSignal::snapFrequencyToTenMicroseconds(f);
        mUi->dsb_freq->setValue(f);
    }
    mSignal->setFrequencyInHz(f);
    setReciprocalValue(mUi->dsb_period, 1.0 / f * 1000.0);
    // Read back from the field, not taken from the quotient, so that the signal holds the rounded
    // or clamped period on display.
    mSignal->setPeriodInMs(mUi->dsb_period->value());
    keepReciprocal(true);
    // Kept after the field writes, since the setValue of a snapped frequency raises valueChanged
    // again.
    endDebounce(this, &TtlSignalWidget::setFrequencyAndUpdatePeriod);
    updateTimeOnOrDutyCycle();
    validateTimeOn();
}

void TtlSignalWidget::setPeriodAndUpdateFrequency()
{
    const double p = mUi->dsb_period->value();
    mSignal->setPeriodInMs(p);
    // The field's lower limit of 0.02 ms keeps the divisor above zero.
    setReciprocalValue(mUi->dsb_freq, 1000.0 / p);
    mSignal->setFrequencyInHz(mUi->dsb_freq->value());
    keepReciprocal(false);
    endDebounce(this, &TtlSignalWidget::setPeriodAndUpdateFrequency);
    updateTimeOnOrDutyCycle();
    validateTimeOn();
}

void TtlSignalWidget::setTimeOnAndUpdateDutyCycle(double value)
{
    mSignal->setTimeOnInMs(value);
    updateTimeOnOrDutyCycle();
    validateTimeOn();
}

void TtlSignalWidget::setDutyCycleAndUpdateTimeOn(double value)
{
    mSignal->setDutyCycle(value);
    updateTimeOnOrDutyCycle();
    validateTimeOn();
}

// The mode says which value the user fixed: 0 keeps the time on, 1 keeps the duty cycle, and
// anything else recomputes nothing. With 20 ms on in a 100 ms period, a change to 50 ms gives a
// duty cycle of 40 % in mode 0, or a time on of 10 ms in mode 1.
void TtlSignalWidget::updateTimeOnOrDutyCycle()
{
    if (mSignal->getTimeOnMode() == 1)
        updateTimeOn();
    else if (mSignal->getTimeOnMode() == 0)
        updateDutyCycle();
}

void TtlSignalWidget::updateDutyCycle()
{
    const double d = mSignal->getTimeOnInMs() / mSignal->getPeriodInMs() * 100.0;
    // setValue runs setDutyCycleAndUpdateTimeOn, which comes back here. The loop ends because a
    // spin box raises valueChanged only if its rounded value changes; updateTimeOn relies on the
    // same.
    if (std::abs(d - mUi->dsb_dutyCycle->value()) >= 1e-6)
        mUi->dsb_dutyCycle->setValue(d);
}

void TtlSignalWidget::updateTimeOn()
{
    const double t = mSignal->getPeriodInMs() * (mSignal->getDutyCycle() / 100.0);
    if (std::abs(t - mUi->dsb_timeOn->value()) >= 1e-6)
        mUi->dsb_timeOn->setValue(t);
}

void TtlSignalWidget::onConfigurationChanged()
{
    updateTotalTime();
    emit configurationChanged(*mSignal);
}

void TtlSignalWidget::onSmoothingEdgesChecked(bool isChecked)
{
    mUi->pb_edges->setEnabled(isChecked);
    // Disabling stops the user only: updateTimeOn and updateDutyCycle can still write to these
    // fields, so a new period keeps them up to date.
    mUi->dsb_timeOn->setEnabled(!isChecked);
    mUi->dsb_dutyCycle->setEnabled(!isChecked);
    emit sendSmoothingEnabled(isChecked);
}

void TtlSignalWidget::onSmoothingEdgesClicked(bool)
{
    emit sendOpenSmoothingEdgesDialog();
}

void TtlSignalWidget::validateTimeOn()
{
    // Marks all four fields, as a time on that does not fit can be cured by changing any of them.
    markEditors(mTimeOnEditors, mSignal->isTimeOnValid());
}

void TtlSignalWidget::updateTotalTime()
{
    if (mSignal->isTimeOnValid())
        mUi->le_time->setText(formatTotalTime(mSignal->getTotalTime()));
    else
        mUi->le_time->setText(QStringLiteral("N / A"));
}

// Loads only the leading value of each pair: frequency or time on for mode 0, otherwise period or
// duty cycle. The combo box is set to the same choice.
void TtlSignalWidget::updateView()
{
    if (mSignal->getFrequencyMode() == 0) {
        mUi->dsb_freq->setValue(mSignal->getFrequencyInHz());
        mUi->cb_freqPeriod->setCurrentIndex(0);
    } else {
        mUi->dsb_period->setValue(mSignal->getPeriodInMs());
        mUi->cb_freqPeriod->setCurrentIndex(1);
    }
    if (mSignal->getTimeOnMode() == 0) {
        mUi->dsb_timeOn->setValue(mSignal->getTimeOnInMs());
        mUi->cb_timeDuty->setCurrentIndex(0);
    } else {
        mUi->dsb_dutyCycle->setValue(mSignal->getDutyCycle());
        mUi->cb_timeDuty->setCurrentIndex(1);
    }
    mUi->dsb_delayBetSeq->setTime(delayToTime(mSignal->getDelayBetweenSequenceInMs()));
    mUi->dsb_startingDelay->setTime(delayToTime(mSignal->getStartingDelayInMs()));
    mUi->sb_nbSeq->setValue(mSignal->getNbOfSequence());
    mUi->sb_nbPulse->setValue(mSignal->getNbPulsePerSequence());
    updateTotalTime();
}
