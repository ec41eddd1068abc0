#include "signals/SquareSignalWidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "widgets/ComboBoxUtils.h"
#include "signals/SignalEditorFields.h"
#include "signals/SignalEditorLogic.h"

using namespace SignalEditorFields;
using namespace SignalEditorLogic;

SquareSignalWidget::SquareSignalWidget(QWidget* parent) : AbstractSignalWidget(parent), mUi(new Ui)
{
    setObjectName(QStringLiteral("SquareSignalWidget"));
    setWindowTitle(tr("Form"));
    resize(274, 378);

    auto* outer = new QVBoxLayout(this);
    auto* timing = new QFormLayout();
    mUi->dsb_startingDelay = timeField(this, QStringLiteral("dsb_startingDelay"));
    timing->addRow(label(this, QStringLiteral("lb_startDelayTTL_2"), tr("Starting Delay : (hh:mm:ss:zzz)")),
                   mUi->dsb_startingDelay);

    mUi->dsb_freq = errorSpin(this, QStringLiteral("dsb_freq"), {0.01, 50000, 3, " Hz", 10, false});
    mUi->dsb_period = errorSpin(this, QStringLiteral("dsb_period"), {0.02, 100000, 3, " ms", 100, true});
    selectorRow(timing, this, &mUi->cb_freqPeriod, QStringLiteral("cb_freqPeriod"), {tr("Frequency"), tr("Period")},
                &mUi->sw_freqPeriod, QStringLiteral("sw_freqPeriod"), {mUi->dsb_freq, mUi->dsb_period});

    mUi->dsb_timeOn = errorSpin(this, QStringLiteral("dsb_timeOn"), {0, 999999, 2, " ms", 50, true});
    mUi->dsb_dutyCycle = errorSpin(this, QStringLiteral("dsb_dutyCycle"), {0, 100, 2, " %", 50, true});
    selectorRow(timing, this, &mUi->cb_timeDuty, QStringLiteral("cb_timeDuty"), {tr("Time ON"), tr("Duty Cycle")},
                &mUi->sw_timeDuty, QStringLiteral("sw_timeDuty"), {mUi->dsb_timeOn, mUi->dsb_dutyCycle});

    mUi->dsb_max = errorSpin(this, QStringLiteral("dsb_max"), {-4.75, 4.75, 2, " V", 4.75, true});
    mUi->dsb_min = errorSpin(this, QStringLiteral("dsb_min"), {-4.75, 4.75, 2, " V", 0, true});
    timing->addRow(label(this, QStringLiteral("label"), tr("Maximum Voltage (V+) :")), mUi->dsb_max);
    timing->addRow(label(this, QStringLiteral("label_2"), tr("Minimum Voltage (V-) :")), mUi->dsb_min);
    outer->addLayout(timing);
    outer->addWidget(line(this, QStringLiteral("line")));

    auto* sequences = new QFormLayout();
    mUi->sb_nbPulse = plainSpin(this, QStringLiteral("sb_nbPulse"), {0, 999999, 0, "", 0, true});
    mUi->sb_nbSeq = plainSpin(this, QStringLiteral("sb_nbSeq"), {1, 999999, 0, "", 1, false});
    mUi->dsb_delayBetSeq = timeField(this, QStringLiteral("dsb_delayBetSeq"));
    sequences->addRow(label(this, QStringLiteral("lb_nbPulseTTL"), tr("Pulse(s) per Sequence : ")), mUi->sb_nbPulse);
    sequences->addRow(label(this, QStringLiteral("lb_nbSeqTTL"), tr("Number of Sequence(s) : ")), mUi->sb_nbSeq);
    sequences->addRow(label(this, QStringLiteral("lb_delayBetSeqTTL_2"), tr("Delay Between Sequences : (d:hh:mm:ss:zzz)")),
                      mUi->dsb_delayBetSeq);
    outer->addLayout(sequences);
    outer->addWidget(line(this, QStringLiteral("line_2")));

    auto* total = new QFormLayout();
    mUi->le_time = totalField(this, QStringLiteral("le_time"));
    total->addRow(label(this, QStringLiteral("lb_durationTTL"), tr("Total Duration : (d:hh:mm:ss:zzz)")), mUi->le_time);
    outer->addLayout(total);

    mLastFrequencyInHz = mUi->dsb_freq->value();
    mLastPeriodInMs = mUi->dsb_period->value();
    mSignal = QSharedPointer<SquareSignal>(new SquareSignal(this));
    mTimeOnEditors = {mUi->dsb_freq, mUi->dsb_period, mUi->dsb_dutyCycle, mUi->dsb_timeOn};
    mVoltageEditors = {mUi->dsb_max, mUi->dsb_min};
    mUi->sb_nbSeq->setEnabled(false);
    mUi->dsb_delayBetSeq->setEnabled(false);

    auto* signal = mSignal.data();
    using ValueChanged = void (QDoubleSpinBox::*)(double);
    const ValueChanged valueChanged = &QDoubleSpinBox::valueChanged;
    connect(signal, &AbstractSignal::configurationChanged, this, &SquareSignalWidget::onConfigurationChanged);
    connectPulseTrain(this, signal,
                      {mUi->dsb_startingDelay, mUi->sb_nbPulse, mUi->sb_nbSeq, mUi->dsb_delayBetSeq, mUi->cb_freqPeriod,
                       mUi->sw_freqPeriod, mUi->cb_timeDuty, mUi->sw_timeDuty});
    connect(mUi->dsb_timeOn, valueChanged, this, &SquareSignalWidget::setTimeON);
    connect(mUi->dsb_max, valueChanged, this, &SquareSignalWidget::setMaximumVoltage);
    connect(mUi->dsb_min, valueChanged, this, &SquareSignalWidget::setMinimumVoltage);
    connect(mUi->dsb_period, &QDoubleSpinBox::editingFinished, this, &SquareSignalWidget::setPeriod);
    connect(mUi->dsb_period, valueChanged, this, &SquareSignalWidget::setPeriodDebounced);
    connect(mUi->dsb_freq, &QDoubleSpinBox::editingFinished, this, &SquareSignalWidget::setFrequency);
    connect(mUi->dsb_freq, valueChanged, this, &SquareSignalWidget::setFrequencyDebounced);
    connect(mUi->dsb_dutyCycle, valueChanged, this, &SquareSignalWidget::setDutyCycle);

    updateView();
    centerAllComboBoxes(this);
    keepLabelsWhole(this);
    boundTimeFields({mUi->dsb_startingDelay, mUi->dsb_delayBetSeq});
}

SquareSignalWidget::~SquareSignalWidget()
{
    delete mUi;
}

void SquareSignalWidget::setSignal(SquareSignal s)
{
    copyPulseTiming(*mSignal, s);
    mSignal->setMaxVoltage(s.getMaxVoltage());
    mSignal->setMinVoltage(s.getMinVoltage());
    updateView();
}

void SquareSignalWidget::updateConfiguration(QString modeName)
{
    if (!modeName.contains(QStringLiteral("Square")))
        return;
    updateTotalTime();
    emit configurationChanged(*mSignal);
}

void SquareSignalWidget::setIsGated(bool isGated, nsConsoleDevices::ChannelModes mode)
{
    if (mode == nsConsoleDevices::SquareMode)
        gatePulseCount(mUi->sb_nbPulse, isGated);
}

void SquareSignalWidget::onConfigurationChanged()
{
    updateTotalTime();
    emit configurationChanged(*mSignal);
}

void SquareSignalWidget::setFrequency()
{
    const double entered = mUi->dsb_freq->value();
    const double f = adjustFrequencyToSampling(entered);
    mSignal->setFrequencyInHz(f);
    if (f != entered)
        setSilently(mUi->dsb_freq, f);
    disconnect(mDebounceTimer.data(), &QTimer::timeout, this, &SquareSignalWidget::setFrequency);
    mLastFrequencyInHz = f;
    const double p = 1.0 / f * 1000.0;
    if (!areEqual(p, mUi->dsb_period->value())) {
        mSignal->setPeriodInMs(p);
        setSilently(mUi->dsb_period, p);
    }
    updatePartner();
    validateTimeOn();
}

void SquareSignalWidget::setPeriod()
{
    const double entered = mUi->dsb_period->value();
    const double p = adjustPeriodToSampling(entered);
    mSignal->setPeriodInMs(p);
    if (p != entered)
        setSilently(mUi->dsb_period, p);
    disconnect(mDebounceTimer.data(), &QTimer::timeout, this, &SquareSignalWidget::setPeriod);
    mLastPeriodInMs = p;
    const double f = 1.0 / p * 1000.0;
    if (!areEqual(f, mUi->dsb_freq->value())) {
        mSignal->setFrequencyInHz(f);
        setSilently(mUi->dsb_freq, f);
    }
    updatePartner();
    validateTimeOn();
}

void SquareSignalWidget::updatePartner()
{
    if (mSignal->getTimeOnMode() == 0) {
        const double d = mSignal->getTimeOnInMs() / mSignal->getPeriodInMs() * 100.0;
        if (!areEqual(d, mUi->dsb_dutyCycle->value()))
            mUi->dsb_dutyCycle->setValue(d);
    } else if (mSignal->getTimeOnMode() == 1) {
        const double t = mSignal->getPeriodInMs() * (mSignal->getDutyCycle() / 100.0);
        if (!areEqual(t, mUi->dsb_timeOn->value()))
            mUi->dsb_timeOn->setValue(t);
    }
}

void SquareSignalWidget::setTimeON(double value)
{
    mSignal->setTimeOnInMs(value);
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
    validateVoltageRange();
}

void SquareSignalWidget::setMinimumVoltage(double value)
{
    mSignal->setMinVoltage(value);
    validateVoltageRange();
}

void SquareSignalWidget::setFrequencyDebounced(double)
{
    connect(mDebounceTimer.data(), &QTimer::timeout, this, &SquareSignalWidget::setFrequency, Qt::UniqueConnection);
    mDebounceTimer->start(1500);
}

void SquareSignalWidget::setPeriodDebounced(double)
{
    connect(mDebounceTimer.data(), &QTimer::timeout, this, &SquareSignalWidget::setPeriod, Qt::UniqueConnection);
    mDebounceTimer->start(1500);
}

void SquareSignalWidget::validateTimeOn()
{
    markEditors(mTimeOnEditors, mSignal->isTimeOnValid());
}

void SquareSignalWidget::validateVoltageRange()
{
    markEditors(mVoltageEditors, mSignal->isVoltageRangeValid());
}

void SquareSignalWidget::updateTotalTime()
{
    if (mSignal->isTimeOnValid() && mSignal->isVoltageRangeValid())
        mUi->le_time->setText(formatTotalTime(mSignal->getTotalTime()));
    else
        mUi->le_time->setText(QStringLiteral("N / A"));
}

void SquareSignalWidget::updateView()
{
    mUi->dsb_timeOn->setValue(mSignal->getTimeOnInMs());
    mUi->dsb_delayBetSeq->setTime(delayToTime(mSignal->getDelayBetweenSequenceInMs()));
    mUi->dsb_dutyCycle->setValue(mSignal->getDutyCycle());
    setSilently(mUi->dsb_freq, mSignal->getFrequencyInHz());
    setSilently(mUi->dsb_period, mSignal->getPeriodInMs());
    mUi->dsb_startingDelay->setTime(delayToTime(mSignal->getStartingDelayInMs()));
    mUi->sb_nbSeq->setValue(mSignal->getNbOfSequence());
    mUi->sb_nbPulse->setValue(mSignal->getNbPulsePerSequence());
    mUi->dsb_max->setValue(mSignal->getMaxVoltage());
    mUi->dsb_min->setValue(mSignal->getMinVoltage());
    updateTotalTime();
}
