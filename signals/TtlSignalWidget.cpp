#include "signals/TtlSignalWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "widgets/ComboBoxUtils.h"
#include "signals/SignalEditorFields.h"
#include "signals/SignalEditorLogic.h"

using namespace SignalEditorFields;
using namespace SignalEditorLogic;

TtlSignalWidget::TtlSignalWidget(QWidget* parent) : AbstractSignalWidget(parent), mUi(new Ui)
{
    setObjectName(QStringLiteral("TtlSignalWidget"));
    setWindowTitle(tr("Form"));
    resize(270, 377);

    auto* outer = new QVBoxLayout(this);
    auto* timing = new QFormLayout();
    timing->setSpacing(0);
    mUi->dsb_startingDelay = timeField(this, QStringLiteral("dsb_startingDelay"));
    timing->addRow(label(this, QStringLiteral("lb_startDelayTTL"), tr("Starting Delay : (hh:mm:ss:zzz)")),
                   mUi->dsb_startingDelay);

    mUi->dsb_freq = errorSpin(this, QStringLiteral("dsb_freq"), {0.001, 40000, 3, " Hz", 10, false});
    mUi->dsb_period = errorSpin(this, QStringLiteral("dsb_period"), {0.02, 42949700, 3, " ms", 100, true});
    selectorRow(timing, this, &mUi->cb_freqPeriod, QStringLiteral("cb_freqPeriod"), {tr("Frequency"), tr("Period")},
                &mUi->sw_freqPeriod, QStringLiteral("sw_freqPeriod"), {mUi->dsb_freq, mUi->dsb_period});

    mUi->dsb_timeOn = errorSpin(this, QStringLiteral("dsb_timeOn"), {0, 42949700, 2, " ms", 50, true});
    mUi->dsb_dutyCycle = errorSpin(this, QStringLiteral("dsb_dutyCycle"), {0, 100, 2, " %", 50, true});
    selectorRow(timing, this, &mUi->cb_timeDuty, QStringLiteral("cb_timeDuty"), {tr("Time ON"), tr("Duty Cycle")},
                &mUi->sw_timeDuty, QStringLiteral("sw_timeDuty"), {mUi->dsb_timeOn, mUi->dsb_dutyCycle});

    mUi->cb_smoothing = new QCheckBox(tr("Smoothing* :"), this);
    mUi->cb_smoothing->setObjectName(QStringLiteral("cb_smoothing"));
    mUi->pb_edges = new QPushButton(tr("Edit Edge(s)"), this);
    mUi->pb_edges->setObjectName(QStringLiteral("pb_edges"));
    mUi->pb_edges->setEnabled(false);
    timing->addRow(mUi->cb_smoothing, mUi->pb_edges);
    outer->addLayout(timing);
    outer->addWidget(line(this, QStringLiteral("line")));

    auto* sequences = new QFormLayout();
    sequences->setSpacing(0);
    mUi->sb_nbPulse = plainSpin(this, QStringLiteral("sb_nbPulse"), {0, 999999, 0, "", 0, true});
    mUi->sb_nbSeq = plainSpin(this, QStringLiteral("sb_nbSeq"), {1, 999999, 0, "", 1, false});
    mUi->dsb_delayBetSeq = timeField(this, QStringLiteral("dsb_delayBetSeq"));
    sequences->addRow(label(this, QStringLiteral("lb_nbPulseTTL"), tr("Pulse(s) per Sequence : ")), mUi->sb_nbPulse);
    sequences->addRow(label(this, QStringLiteral("lb_nbSeqTTL"), tr("Number of Sequence(s) : ")), mUi->sb_nbSeq);
    sequences->addRow(label(this, QStringLiteral("lb_delayBetSeqTTL"), tr("Delay Between Sequences :(d:hh:mm:ss:zzz) ")),
                      mUi->dsb_delayBetSeq);
    outer->addLayout(sequences);
    outer->addWidget(line(this, QStringLiteral("line_2")));

    auto* total = new QFormLayout();
    mUi->le_time = totalField(this, QStringLiteral("le_time"));
    total->addRow(label(this, QStringLiteral("lb_durationTTL"), tr("Total Duration : (d:hh:mm:ss:zzz)")), mUi->le_time);
    outer->addLayout(total);

    mSignal = QSharedPointer<TtlSignal>(new TtlSignal());
    mTimeOnEditors = {mUi->dsb_freq, mUi->dsb_period, mUi->dsb_dutyCycle, mUi->dsb_timeOn};
    mUi->sb_nbSeq->setEnabled(false);
    mUi->dsb_delayBetSeq->setEnabled(false);
    mUi->cb_smoothing->setVisible(false);
    mUi->pb_edges->setVisible(false);

    updateView();
    setupConnections();
    centerAllComboBoxes(this);
    keepLabelsWhole(this);
    boundTimeFields({mUi->dsb_startingDelay, mUi->dsb_delayBetSeq});
}

TtlSignalWidget::~TtlSignalWidget()
{
    delete mUi;
}

void TtlSignalWidget::setupConnections()
{
    auto* signal = mSignal.data();
    using ValueChanged = void (QDoubleSpinBox::*)(double);
    const ValueChanged valueChanged = &QDoubleSpinBox::valueChanged;
    connect(signal, &AbstractSignal::configurationChanged, this, &TtlSignalWidget::onConfigurationChanged);
    connectPulseTrain(this, signal,
                      {mUi->dsb_startingDelay, mUi->sb_nbPulse, mUi->sb_nbSeq, mUi->dsb_delayBetSeq, mUi->cb_freqPeriod,
                       mUi->sw_freqPeriod, mUi->cb_timeDuty, mUi->sw_timeDuty});
    connect(mUi->dsb_timeOn, valueChanged, this, &TtlSignalWidget::setTimeOnAndUpdateDutyCycle);
    connect(mUi->dsb_freq, &QDoubleSpinBox::editingFinished, this, &TtlSignalWidget::setFrequencyAndUpdatePeriod);
    connect(mUi->dsb_freq, valueChanged, this, &TtlSignalWidget::setFrequencyDebounced);
    connect(mUi->dsb_period, &QDoubleSpinBox::editingFinished, this, &TtlSignalWidget::setPeriodAndUpdateFrequency);
    connect(mUi->dsb_period, valueChanged, this, &TtlSignalWidget::setPeriodDebounced);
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

void TtlSignalWidget::setSignal(TtlSignal s)
{
    copyPulseTiming(*mSignal, s);
    mSignal->setTimeOnMode(s.getTimeOnMode());
    mSignal->setRisingEdgeMs(s.getRisingEdgeMs());
    mSignal->setFallingEdgeMs(s.getFallingEdgeMs());
    updateView();
}

void TtlSignalWidget::updateConfiguration(QString modeName)
{
    if (!modeName.contains(QStringLiteral("Square")))
        return;
    updateTotalTime();
    emit configurationChanged(*mSignal);
}

void TtlSignalWidget::setIsGated(bool isGated, nsConsoleDevices::ChannelModes mode)
{
    if (mode == nsConsoleDevices::SquareMode)
        gatePulseCount(mUi->sb_nbPulse, isGated);
}

void TtlSignalWidget::setIsZEKAGated(bool isGated, nsZEKA::Mode mode)
{
    if (mode == nsZEKA::Square)
        gatePulseCount(mUi->sb_nbPulse, isGated);
}

void TtlSignalWidget::onUpdateSmoothingEdgesReceived(bool enable)
{
    if (mUi->cb_smoothing->isChecked() != enable)
        mUi->cb_smoothing->setChecked(enable);
}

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
    if (!(f > 0) || !(p > 0))
        return;
    // The fields keep 3 decimals; anything beyond that rounding is a clamp.
    const double tolerance = 0.0005 + 1e-9;
    if (frequencyWasCommitted) {
        if (std::abs(1000.0 / f - p) <= tolerance)
            return;
        const double freq = 1000.0 / p;
        setSilently(mUi->dsb_freq, freq);
        mSignal->setFrequencyInHz(mUi->dsb_freq->value());
    } else {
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
    mSignal->setPeriodInMs(mUi->dsb_period->value());
    keepReciprocal(true);
    disconnect(mDebounceTimer.data(), &QTimer::timeout, this, &TtlSignalWidget::setFrequencyAndUpdatePeriod);
    updateTimeOnOrDutyCycle();
    validateTimeOn();
}

void TtlSignalWidget::setPeriodAndUpdateFrequency()
{
    const double p = mUi->dsb_period->value();
    mSignal->setPeriodInMs(p);
    setReciprocalValue(mUi->dsb_freq, 1000.0 / p);
    mSignal->setFrequencyInHz(mUi->dsb_freq->value());
    keepReciprocal(false);
    disconnect(mDebounceTimer.data(), &QTimer::timeout, this, &TtlSignalWidget::setPeriodAndUpdateFrequency);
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

void TtlSignalWidget::setFrequencyDebounced(double)
{
    connect(mDebounceTimer.data(), &QTimer::timeout, this, &TtlSignalWidget::setFrequencyAndUpdatePeriod,
            Qt::UniqueConnection);
    mDebounceTimer->start(1500);
}

void TtlSignalWidget::setPeriodDebounced(double)
{
    connect(mDebounceTimer.data(), &QTimer::timeout, this, &TtlSignalWidget::setPeriodAndUpdateFrequency,
            Qt::UniqueConnection);
    mDebounceTimer->start(1500);
}

void TtlSignalWidget::onSmoothingEdgesChecked(bool isChecked)
{
    mUi->pb_edges->setEnabled(isChecked);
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
    markEditors(mTimeOnEditors, mSignal->isTimeOnValid());
}

void TtlSignalWidget::updateTotalTime()
{
    if (mSignal->isTimeOnValid())
        mUi->le_time->setText(formatTotalTime(mSignal->getTotalTime()));
    else
        mUi->le_time->setText(QStringLiteral("N / A"));
}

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
