#include "signals/SineSignalWidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "widgets/ComboBoxUtils.h"
#include "signals/SignalEditorFields.h"
#include "signals/SignalEditorLogic.h"

using namespace SignalEditorFields;
using namespace SignalEditorLogic;

SineSignalWidget::SineSignalWidget(QWidget* parent) : AbstractSignalWidget(parent), mUi(new Ui)
{
    setObjectName(QStringLiteral("SineSignalWidget"));
    setWindowTitle(tr("Form"));
    resize(272, 378);

    auto* outer = new QVBoxLayout(this);
    auto* wave = new QFormLayout();
    wave->setSpacing(0);
    mUi->dsb_startDelay = timeField(this, QStringLiteral("dsb_startDelay"));
    wave->addRow(label(this, QStringLiteral("lb_startDelayTTL_2"), tr("Starting Delay : (hh:mm:ss:zzz)")),
                 mUi->dsb_startDelay);

    mUi->dsb_freq = errorSpin(this, QStringLiteral("dsb_freq"), {0.001, 50000, 3, " Hz.", 10, true});
    mUi->dsb_period = errorSpin(this, QStringLiteral("dsb_period"), {0.02, 100000, 2, " ms.", 100, true});
    selectorRow(wave, this, &mUi->cb_freqPeriod, QStringLiteral("cb_freqPeriod"), {tr("Frequency"), tr("Period")},
                &mUi->sw_freqPeriod, QStringLiteral("sw_freqPeriod"), {mUi->dsb_freq, mUi->dsb_period});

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
    outer->addWidget(line(this, QStringLiteral("line")));

    auto* sequences = new QFormLayout();
    sequences->setSpacing(0);
    mUi->dsb_nbPulse = plainSpin(this, QStringLiteral("dsb_nbPulse"), {0, 999999, 0, "", 0, false});
    mUi->dsb_nbSeq = plainSpin(this, QStringLiteral("dsb_nbSeq"), {1, 999999, 0, "", 1, true});
    mUi->dsb_delayBetSeq = timeField(this, QStringLiteral("dsb_delayBetSeq"));
    sequences->addRow(label(this, QStringLiteral("lb_nbPulseAO"), tr("Pulse(s) per Sequence : ")), mUi->dsb_nbPulse);
    sequences->addRow(label(this, QStringLiteral("lb_nbSeqAO"), tr("Number of Sequence(s) : ")), mUi->dsb_nbSeq);
    sequences->addRow(label(this, QStringLiteral("lb_delayBetSeqTTL_2"), tr("Delay Between Sequences : (d:hh:mm:ss:zzz)")),
                      mUi->dsb_delayBetSeq);
    outer->addLayout(sequences);
    outer->addWidget(line(this, QStringLiteral("line_2")));

    auto* total = new QFormLayout();
    mUi->le_duration = totalField(this, QStringLiteral("le_duration"));
    total->addRow(label(this, QStringLiteral("lb_duration"), tr("Total Duration : (d:hh:mm:ss:zzz)")),
                  mUi->le_duration);
    outer->addLayout(total);

    createSignal();
    setupConnections();
    updateView();
    centerAllComboBoxes(this);
    keepLabelsWhole(this);
    boundTimeFields({mUi->dsb_startDelay, mUi->dsb_delayBetSeq});
}

SineSignalWidget::~SineSignalWidget()
{
    delete mUi;
}

void SineSignalWidget::createSignal()
{
    mLastFrequencyInHz = mUi->dsb_freq->value();
    mLastPeriodInMs = mUi->dsb_period->value();
    mSignal = QSharedPointer<SineSignal>(new SineSignal(this));
    mTimeOnEditors = {mUi->dsb_freq, mUi->dsb_period};
    mVoltageEditors = {mUi->dsb_max, mUi->dsb_min};
    mUi->dsb_nbSeq->setEnabled(false);
    mUi->dsb_delayBetSeq->setEnabled(false);
}

void SineSignalWidget::setupConnections()
{
    auto* signal = mSignal.data();
    using ValueChanged = void (QDoubleSpinBox::*)(double);
    const ValueChanged valueChanged = &QDoubleSpinBox::valueChanged;
    connect(signal, &AbstractSignal::configurationChanged, this, &SineSignalWidget::onConfigurationChanged);
    connectPulseTrain(this, signal,
                      {mUi->dsb_startDelay, mUi->dsb_nbPulse, mUi->dsb_nbSeq, mUi->dsb_delayBetSeq, mUi->cb_freqPeriod,
                       mUi->sw_freqPeriod});
    connect(mUi->dsb_max, valueChanged, this, &SineSignalWidget::setMaximumVoltage);
    connect(mUi->dsb_min, valueChanged, this, &SineSignalWidget::setMinimumVoltage);
    connect(mUi->dsb_period, &QDoubleSpinBox::editingFinished, this, &SineSignalWidget::setPeriod);
    connect(mUi->dsb_period, valueChanged, this, &SineSignalWidget::setPeriodDebounced);
    connect(mUi->dsb_freq, &QDoubleSpinBox::editingFinished, this, &SineSignalWidget::setFrequency);
    connect(mUi->dsb_freq, valueChanged, this, &SineSignalWidget::setFrequencyDebounced);
    connect(mUi->sb_phase, QOverload<int>::of(&QSpinBox::valueChanged), signal, &AbstractModulationSignal::setPhase);
}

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

void SineSignalWidget::updateConfiguration(QString modeName)
{
    if (!modeName.contains(QStringLiteral("Sine")))
        return;
    updateTotalTime();
    emit configurationChanged(*mSignal);
}

void SineSignalWidget::setIsGated(bool isGated, nsConsoleDevices::ChannelModes mode)
{
    if (mode == nsConsoleDevices::SineMode)
        gatePulseCount(mUi->dsb_nbPulse, isGated);
}

void SineSignalWidget::onConfigurationChanged()
{
    updateTotalTime();
    emit configurationChanged(*mSignal);
}

void SineSignalWidget::setMaximumVoltage(double value)
{
    mSignal->setMaxVoltage(value);
    validateVoltageRange();
}

void SineSignalWidget::setMinimumVoltage(double value)
{
    mSignal->setMinVoltage(value);
    validateVoltageRange();
}

void SineSignalWidget::setFrequencyDebounced(double)
{
    connect(mDebounceTimer.data(), &QTimer::timeout, this, &SineSignalWidget::setFrequency, Qt::UniqueConnection);
    mDebounceTimer->start(1500);
}

void SineSignalWidget::setPeriodDebounced(double)
{
    connect(mDebounceTimer.data(), &QTimer::timeout, this, &SineSignalWidget::setPeriod, Qt::UniqueConnection);
    mDebounceTimer->start(1500);
}

void SineSignalWidget::setFrequency()
{
    const double entered = mUi->dsb_freq->value();
    const double f = adjustFrequencyToSampling(entered);
    mSignal->setSineFrequencyInHz(f);
    if (f != entered)
        setSilently(mUi->dsb_freq, f);
    mLastFrequencyInHz = f;
    disconnect(mDebounceTimer.data(), &QTimer::timeout, this, &SineSignalWidget::setFrequency);
    const double p = 1.0 / f * 1000.0;
    if (!areEqual(p, mUi->dsb_period->value())) {
        mSignal->setPeriodInMs(p);
        setSilently(mUi->dsb_period, p);
    }
    validateTimeOn();
}

void SineSignalWidget::setPeriod()
{
    const double entered = mUi->dsb_period->value();
    const double p = adjustPeriodToSampling(entered);
    mSignal->setPeriodInMs(p);
    if (p != entered)
        setSilently(mUi->dsb_period, p);
    mLastPeriodInMs = p;
    disconnect(mDebounceTimer.data(), &QTimer::timeout, this, &SineSignalWidget::setPeriod);
    const double f = 1.0 / p * 1000.0;
    if (!areEqual(f, mUi->dsb_freq->value())) {
        mSignal->setSineFrequencyInHz(f);
        setSilently(mUi->dsb_freq, f);
    }
    validateTimeOn();
}

void SineSignalWidget::validateTimeOn()
{
    markEditors(mTimeOnEditors, mSignal->isTimeOnValid());
}

void SineSignalWidget::validateVoltageRange()
{
    markEditors(mVoltageEditors, mSignal->isVoltageRangeValid());
}

void SineSignalWidget::updateTotalTime()
{
    if (mSignal->isTimeOnValid() && mSignal->isVoltageRangeValid())
        mUi->le_duration->setText(formatTotalTime(mSignal->getTotalTime()));
    else
        mUi->le_duration->setText(QStringLiteral("N / A"));
}

void SineSignalWidget::updateView()
{
    setSilently(mUi->dsb_freq, mSignal->getFrequencyInHz());
    setSilently(mUi->dsb_period, mSignal->getPeriodInMs());
    mUi->dsb_delayBetSeq->setTime(delayToTime(mSignal->getDelayBetweenSequenceInMs()));
    mUi->dsb_startDelay->setTime(delayToTime(mSignal->getStartingDelayInMs()));
    mUi->dsb_nbSeq->setValue(mSignal->getNbOfSequence());
    mUi->dsb_nbPulse->setValue(mSignal->getNbPulsePerSequence());
    mUi->dsb_max->setValue(mSignal->getMaxVoltage());
    mUi->dsb_min->setValue(mSignal->getMinVoltage());
    mUi->sb_phase->setValue(mSignal->getPhase());
    updateTotalTime();
}
