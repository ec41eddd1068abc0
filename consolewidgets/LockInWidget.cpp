/*
 * Lets the user claim a lock-in carrier for the current input channel and edit its frequency and
 * voltage range. Accepted edits go into a private copy of the record, which the owner reads back.
 * Loading the boxes passes through the same change slots as typing, so the voltage check also runs
 * on values set by code. Ticking or unticking updates the carrier's owner in the record, and that
 * owner decides whether the three boxes are open.
 */
#include "consolewidgets/LockInWidget.h"

#include <cmath>

#include "common/Constants.h"
#include "consolewidgets/WidgetTexts.h"
#include "signals/LockinSettings.h"

#include "ui_LockInWidget.h"

LockInWidget::LockInWidget(QSharedPointer<LockinSettings> settings, QWidget* parent)
    : QWidget(parent), mUi(new Ui::LockInWidget)
{
    mUi->setupUi(this);
    mEnabled = false;
    mSettings = QSharedPointer<LockinSettings>(settings ? new LockinSettings(*settings) : new LockinSettings());

    mDebounceTimer = QSharedPointer<QTimer>::create();
    mDebounceTimer->setSingleShot(true);
    mDebounceTimer->setTimerType(Qt::PreciseTimer);
    mDebounceTimer->setInterval(1);

    mUi->dsb_freqRef->setEnabled(false);
    mUi->dsb_maxVolt->setEnabled(false);
    mUi->dsb_minVolt->setEnabled(false);
    mCurrentChannelIndex = 0;

    mUi->lb_title->setText(lockInCarrierTitlePattern.arg(mSettings->getCarrierChannel() + 1));

    connect(mUi->cb_enabled, &QCheckBox::toggled, this, &LockInWidget::onEnabledToggled);
    connect(mUi->dsb_freqRef, &QDoubleSpinBox::editingFinished, this, &LockInWidget::setLockInFrequency);
    connect(mUi->dsb_freqRef, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &LockInWidget::setLockInFrequencyDebounced);
    connect(mUi->dsb_minVolt, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &LockInWidget::onMinVoltageChanged);
    connect(mUi->dsb_maxVolt, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &LockInWidget::onMaxVoltageChanged);

    // Comes after the connections so that the first load already runs the voltage check; the slots
    // write to mSettings, which must exist by now.
    loadBoxes();
}

LockInWidget::~LockInWidget()
{
    // A focused box finishes its editing while the children are deleted; this object is gone by then.
    for (QObject* box : {static_cast<QObject*>(mUi->dsb_freqRef), static_cast<QObject*>(mUi->dsb_maxVolt),
                         static_cast<QObject*>(mUi->dsb_minVolt), static_cast<QObject*>(mUi->cb_enabled)})
        box->disconnect(this);
}

// A setValue that changes a box runs its slot. If the new maximum is briefly below the old
// minimum, nothing is written at that step and the second line repeats the check with the final
// pair.
void LockInWidget::loadBoxes()
{
    mUi->dsb_freqRef->setValue(mSettings->getReferenceFrequency());
    mUi->dsb_maxVolt->setValue(mSettings->getMaximumVoltage());
    mUi->dsb_minVolt->setValue(mSettings->getMinimumVoltage());
}

void LockInWidget::setLockInEnabled(bool enabled)
{
    // The check box emits toggled only on a real change; onEnabledToggled then does the rest.
    mUi->cb_enabled->setChecked(enabled);
}

void LockInWidget::setCurrentChannelIndex(int index)
{
    mCurrentChannelIndex = index;
    applyEnablingRule();
}

void LockInWidget::setLockInSettings(QSharedPointer<LockinSettings> settings)
{
    // The record is replaced before the boxes load, because their slots write into whichever
    // record mSettings holds. A null argument gives a default record.
    mSettings = QSharedPointer<LockinSettings>(settings ? new LockinSettings(*settings) : new LockinSettings());
    loadBoxes();
    applyEnablingRule();
}

void LockInWidget::applyEnablingRule()
{
    const int master = mSettings->getMasterChannel();
    // Master -1 means that no input owns the carrier. With master 2 and current index 0 the boxes
    // stay locked even when the carrier is ticked.
    const bool editable = mEnabled && (master == -1 || master == mCurrentChannelIndex);
    mUi->dsb_freqRef->setEnabled(editable);
    mUi->dsb_maxVolt->setEnabled(editable);
    mUi->dsb_minVolt->setEnabled(editable);
}

void LockInWidget::onEnabledToggled(bool checked)
{
    mEnabled = checked;
    const int master = mSettings->getMasterChannel();
    if (checked) {
        if (master == -1 && mCurrentChannelIndex != -1)
            mSettings->setMasterChannel(mCurrentChannelIndex);
    } else if (master == -1 || master == mCurrentChannelIndex) {
        // A carrier owned by another input keeps its owner.
        mSettings->setMasterChannel(-1);
    }
    applyEnablingRule();
}

double LockInWidget::nearestGridFrequency(double value)
{
    // The step is about 5.9605 Hz. For 10 Hz, down is 5.9605 and up is 11.9209; the distances are
    // 4.04 and 1.92, so the result is 11.9209.
    const double up = std::ceil(value / lockInFrequencyStep) * lockInFrequencyStep;
    const double down = std::floor(value / lockInFrequencyStep) * lockInFrequencyStep;
    return (value - down < up - value) ? down : up;
}

void LockInWidget::setLockInFrequency()
{
    const double value = mUi->dsb_freqRef->value();
    const double result = nearestGridFrequency(value);
    {
        // Keeps the corrected value from emitting valueChanged, which would restart the debounce
        // timer.
        const QSignalBlocker blocker(mUi->dsb_freqRef);
        mUi->dsb_freqRef->setValue(result);
    }
    if (std::abs(result - value) > 0.001) {
        mUi->dsb_freqRef->setStyleSheet(adjustedInputStyle);
        QTimer::singleShot(adjustedInputHighlightMs, this, &LockInWidget::resetStyleSheet);
    }
    // The record takes the computed grid value itself, not the box's value, which is rounded to
    // the decimals it shows.
    mSettings->setReferenceFrequency(result);
    mDebounceTimer->stop();
}

void LockInWidget::setLockInFrequencyDebounced(double)
{
    // Typing only restarts the timer; the record changes when editing finishes.
    mDebounceTimer->start();
}

void LockInWidget::resetStyleSheet()
{
    mUi->dsb_freqRef->setStyleSheet(QString());
}

bool LockInWidget::validateVoltages()
{
    // Equal voltages are an error too: 2 V and 2 V fail the check.
    const bool ok = mUi->dsb_maxVolt->value() > mUi->dsb_minVolt->value();
    mIsError = !ok;
    mUi->dsb_maxVolt->setIsError(mIsError);
    mUi->dsb_minVolt->setIsError(mIsError);
    mSettings->setIsValid(ok);
    emit updateIsError(mIsError);
    return ok;
}

void LockInWidget::onMaxVoltageChanged(double)
{
    if (validateVoltages())
        mSettings->setMaximumVoltage(mUi->dsb_maxVolt->value());
}

void LockInWidget::onMinVoltageChanged(double)
{
    if (validateVoltages())
        mSettings->setMinimumVoltage(mUi->dsb_minVolt->value());
}
