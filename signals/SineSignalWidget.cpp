/*
 * Builds the sine form and keeps it in step with one SineSignal object. An edit goes from a field
 * into that object, whose configurationChanged then refreshes the total time and sends a copy of
 * the sine to the outside. Frequency and period take a longer way, through a delayed commit that
 * handles both fields together. In the other direction, setSignal writes a given sine into the
 * object and updateView shows the result.
 */
#include "signals/SineSignalWidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "signals/SignalEditorFields.h"
#include "signals/SignalEditorLogic.h"

using namespace SignalEditorFields;
using namespace SignalEditorLogic;

SineSignalWidget::SineSignalWidget(QWidget* parent)
    : SignalEditor(parent, QStringLiteral("Sine"), nsConsoleDevices::SineMode)
{
    setObjectName(QStringLiteral("SineSignalWidget"));
    setWindowTitle(tr("Form"));
    resize(272, 378);

    auto* outer = new QVBoxLayout(this);
    auto* wave = new QFormLayout();
    wave->setSpacing(0);
    // The two starting values describe the same wave: 10 Hz has a period of 1000 / 10 = 100 ms.
    addStartAndFrequency(wave, this,
                         {&mUi->dsb_startDelay, QStringLiteral("dsb_startDelay"), QStringLiteral("lb_startDelayTTL_2"),
                          &mUi->cb_freqPeriod, &mUi->sw_freqPeriod, &mUi->dsb_freq,
                          {0.001, 50000, 3, " Hz.", 10, true}, &mUi->dsb_period, {0.02, 100000, 2, " ms.", 100, true}});

    mUi->sb_phase = new QSpinBox(this);
    mUi->sb_phase->setObjectName(QStringLiteral("sb_phase"));
    mUi->sb_phase->setRange(-180, 180);
    mUi->sb_phase->setSuffix(QStringLiteral(" °"));
    mUi->sb_phase->setPrefix(QString());
    mUi->sb_phase->setGroupSeparatorShown(true);
    mUi->sb_phase->setAlignment(Qt::AlignCenter);
    mUi->sb_phase->setMinimumHeight(20);
    wave->addRow(label(this, QStringLiteral("lb_phase"), tr("Phase : ")), mUi->sb_phase);

    mUi->dsb_max = errorSpin(this, QStringLiteral("dsb_max"), {-4.75, 4.75, 2, " V.", 4.75, false});
    mUi->dsb_min = errorSpin(this, QStringLiteral("dsb_min"), {-4.75, 4.75, 2, " V.", 0, false});
    wave->addRow(label(this, QStringLiteral("lb_max"), tr("Maximum Voltage (V+) :")), mUi->dsb_max);
    wave->addRow(label(this, QStringLiteral("lb_min"), tr("Minimum Voltage (V-) :")), mUi->dsb_min);
    outer->addLayout(wave);
    addSequencesAndTotal(outer, this,
                         {&mUi->dsb_nbPulse, QStringLiteral("dsb_nbPulse"), QStringLiteral("lb_nbPulseAO"), false,
                          &mUi->dsb_nbSeq, QStringLiteral("dsb_nbSeq"), QStringLiteral("lb_nbSeqAO"), true,
                          &mUi->dsb_delayBetSeq, QStringLiteral("lb_delayBetSeqTTL_2"),
                          tr("Delay Between Sequences : (d:hh:mm:ss:zzz)"), &mUi->le_duration,
                          QStringLiteral("le_duration"), QStringLiteral("lb_duration"), 0});

    // The order matters: createSignal reads fields built above, setupConnections needs the signal
    // object, and updateView then replaces the fields' starting values with those of the signal.
    createSignal();
    setupConnections();
    updateView();
    finishForm(this);
    boundTimeFields({mUi->dsb_startDelay, mUi->dsb_delayBetSeq});
}

void SineSignalWidget::createSignal()
{
    mLastFrequencyInHz = mUi->dsb_freq->value();
    mLastPeriodInMs = mUi->dsb_period->value();
    // The object has a QObject parent and a shared pointer. Members are destroyed before ~QObject
    // deletes the children, so the pointer frees it first, provided that no copy of the pointer
    // outlives the widget.
    mSignal = QSharedPointer<SineSignal>(new SineSignal(this));
    mTimeOnEditors = {mUi->dsb_freq, mUi->dsb_period};
    mVoltageEditors = {mUi->dsb_max, mUi->dsb_min};
}

void SineSignalWidget::setupConnections()
{
    auto* signal = mSignal.data();
    // In Qt 5 valueChanged also has a QString overload, so the double one has to be picked by
    // name.
    const auto valueChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    connect(signal, &AbstractSignal::configurationChanged, this, &SineSignalWidget::onConfigurationChanged);
    connectPulseTrain(this, signal,
                      {mUi->dsb_startDelay, mUi->dsb_nbPulse, mUi->dsb_nbSeq, mUi->dsb_delayBetSeq, mUi->cb_freqPeriod,
                       mUi->sw_freqPeriod});
    connect(mUi->dsb_max, valueChanged, this, &SineSignalWidget::setMaximumVoltage);
    connect(mUi->dsb_min, valueChanged, this, &SineSignalWidget::setMinimumVoltage);
    // Frequency and period do not pass their value to the slot: the slot works from the fields
    // themselves when the commit is due. The levels above are stored at every change.
    commitOnPause(this, mUi->dsb_period, &SineSignalWidget::setPeriod);
    commitOnPause(this, mUi->dsb_freq, &SineSignalWidget::setFrequency);
    // The phase needs no check against another field, so it goes straight to the signal object.
    connect(mUi->sb_phase, QOverload<int>::of(&QSpinBox::valueChanged), signal, &AbstractModulationSignal::setPhase);
}

// Copies value by value into the existing object instead of replacing it, because the connections
// made in setupConnections belong to that object.
void SineSignalWidget::setSignal(SineSignal s)
{
    mSignal->setDelayBetweenSequenceInMs(s.getDelayBetweenSequenceInMs());
    mSignal->setDutyCycle(s.getDutyCycle());
    mSignal->setSineFrequencyInHz(s.getFrequencyInHz());
    mSignal->setFrequencyMode(s.getFrequencyMode());
    mSignal->setNbOfSequence(s.getNbOfSequence());
    mSignal->setNbPulsePerSequence(s.getNbPulsePerSequence());
    mSignal->setPeriodInMs(s.getPeriodInMs());
    mSignal->setStartingDelayInMs(s.getStartingDelayInMs());
    mSignal->setMaxVoltage(s.getMaxVoltage());
    mSignal->setMinVoltage(s.getMinVoltage());
    mSignal->setPhase(s.getPhase());
    updateView();
}

void SineSignalWidget::gate(bool isGated)
{
    // Of all the fields, only the number of periods per sequence depends on gating.
    gatePulseCount(mUi->dsb_nbPulse, isGated);
}

// Refreshes the total before emitting, so a receiver finds the form up to date. There is no
// validity check here: an invalid sine shows in the marked fields and the total time.
void SineSignalWidget::onConfigurationChanged()
{
    updateTotalTime();
    emit configurationChanged(*mSignal);
}

void SineSignalWidget::setMaximumVoltage(double value)
{
    // Stored before it is checked, because the check asks the signal object about both levels.
    mSignal->setMaxVoltage(value);
    validateVoltageRange();
}

void SineSignalWidget::setMinimumVoltage(double value)
{
    mSignal->setMinVoltage(value);
    validateVoltageRange();
}

// Commits with the frequency as the edited side; setPeriod passes false to make it the period.
// Both end in the same setter, which takes Hz, so a period reaches the signal as a frequency.
void SineSignalWidget::setFrequency()
{
    endDebounce(this, &SineSignalWidget::setFrequency);
    // Both fields are handed over because a commit concerns the pair, not only the field that was
    // edited.
    commitOnGrid(true, *mSignal, [this](double f) { mSignal->setSineFrequencyInHz(f); }, mUi->dsb_freq, mUi->dsb_period);
    validateTimeOn();
}

void SineSignalWidget::setPeriod()
{
    endDebounce(this, &SineSignalWidget::setPeriod);
    commitOnGrid(false, *mSignal, [this](double f) { mSignal->setSineFrequencyInHz(f); }, mUi->dsb_freq, mUi->dsb_period);
    validateTimeOn();
}

void SineSignalWidget::validateTimeOn()
{
    // Frequency and period are marked together, since they are two views of one value.
    markEditors(mTimeOnEditors, mSignal->isTimeOnValid());
}

void SineSignalWidget::validateVoltageRange()
{
    markEditors(mVoltageEditors, mSignal->isVoltageRangeValid());
}

// A duration is shown only if timing and levels are both valid; one failed check is enough for "N
// / A".
void SineSignalWidget::updateTotalTime()
{
    if (mSignal->isTimeOnValid() && mSignal->isVoltageRangeValid())
        mUi->le_duration->setText(formatTotalTime(mSignal->getTotalTime()));
    else
        mUi->le_duration->setText(QStringLiteral("N / A"));
}

void SineSignalWidget::updateView()
{
    // Written silently so that showing a value does not count as an edit and start another commit.
    // The fields below use plain setters; Qt emits their change signals only when the value
    // differs, so showing an equal value ends there.
    setSilently(mUi->dsb_freq, mSignal->getFrequencyInHz());
    setSilently(mUi->dsb_period, mSignal->getPeriodInMs());
    // The signal keeps delays in milliseconds while the editor holds a QTime, hence the
    // conversion.
    mUi->dsb_delayBetSeq->setTime(delayToTime(mSignal->getDelayBetweenSequenceInMs()));
    mUi->dsb_startDelay->setTime(delayToTime(mSignal->getStartingDelayInMs()));
    mUi->dsb_nbSeq->setValue(mSignal->getNbOfSequence());
    mUi->dsb_nbPulse->setValue(mSignal->getNbPulsePerSequence());
    mUi->dsb_max->setValue(mSignal->getMaxVoltage());
    mUi->dsb_min->setValue(mSignal->getMinVoltage());
    mUi->sb_phase->setValue(mSignal->getPhase());
    updateTotalTime();
}
