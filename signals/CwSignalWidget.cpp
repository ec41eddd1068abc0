/*
 * Builds the two continuous-wave editors and keeps their fields and a private CwSignal in step. An
 * edited field writes to the signal through its timeChanged or valueChanged connection; when the
 * signal reports a change, the editor refreshes the total and emits configurationChanged with the
 * whole signal. Values from outside arrive through setSignal, which fills the signal and then the
 * fields. The second editor adds a voltage level and can be reset by mode name, while the first
 * can also be gated by a ZEKA mode.
 */
#include "signals/CwSignalWidget.h"

#include <QFormLayout>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "signals/SignalEditorFields.h"

using namespace SignalEditorFields;

namespace {

// The rows both CW forms share: starting delay and on-time, then (in a second form
// layout below) the total duration.
void buildTimeRows(QWidget* form, CwSignalFields* ui, QFormLayout* editing)
{
    // The field pointers in ui are null until these rows are built, so this must run before
    // boundTimeFields, updateView or gate use them.
    ui->dsb_startingDelay = timeField(form, QStringLiteral("dsb_startingDelay"));
    ui->dsb_timeOn = timeField(form, QStringLiteral("dsb_timeOn"));
    editing->addRow(label(form, QStringLiteral("lb_startDelayTTL_2"), QObject::tr("Starting Delay : (hh:mm:ss:zzz)")),
                    ui->dsb_startingDelay);
    editing->addRow(label(form, QStringLiteral("lb_timeOn"), QObject::tr("Time ON : (hh:mm:ss:zzz)")), ui->dsb_timeOn);
}

void buildTotalRow(QWidget* form, CwSignalFields* ui, QVBoxLayout* outer)
{
    auto* totalLayout = new QFormLayout();
    ui->le_time = totalField(form, QStringLiteral("le_time"));
    totalLayout->addRow(label(form, QStringLiteral("label"), QObject::tr("Total Duration : (hh:mm:ss:zzz)")),
                        ui->le_time);
    outer->addLayout(totalLayout);
}

// Gating a CW output ends it with the trigger: the on-time becomes 0 and is locked.
void gateOnTime(QTimeEdit* timeOn, bool isGated)
{
    // Once the editor is connected, setting the field also sets the signal's on-time to 0, so the
    // lock must not be applied without it. The old value is not kept: an on-time of 500 ms that is
    // gated and then released stays 0 until someone enters a new one.
    if (isGated)
        timeOn->setTime(QTime(0, 0));
    timeOn->setEnabled(!isGated);
}

} // namespace

CwSignalWidget::CwSignalWidget(QWidget* parent)
    : SignalEditor(parent, QStringLiteral("CW"), nsConsoleDevices::ContinuousWaveMode)
{
    setObjectName(QStringLiteral("CwSignalWidget"));
    setWindowTitle(tr("Form"));
    resize(208, 130);
    auto* outer = new QVBoxLayout(this);
    auto* editing = new QFormLayout();
    buildTimeRows(this, mUi, editing);
    outer->addLayout(editing);
    buildTotalRow(this, mUi, outer);
    keepLabelsWhole(this);
    boundTimeFields({mUi->dsb_startingDelay, mUi->dsb_timeOn});

    // The connections below are tied to this object, so later code changes its values and does not
    // replace it.
    mSignal = QSharedPointer<CwSignal>(new CwSignal());
    mSignal->setTimeOnInMs(0);
    // Filled before the connections exist, so showing the initial values neither writes to the
    // signal nor emits configurationChanged.
    updateView();

    connect(mSignal.data(), &AbstractSignal::configurationChanged, this, &CwSignalWidget::onConfigurationChanged);
    connect(mUi->dsb_startingDelay, &QTimeEdit::timeChanged, mSignal.data(),
            &AbstractModulationSignal::setStartingDelayInMsFromQTime);
    connect(mUi->dsb_timeOn, &QTimeEdit::timeChanged, mSignal.data(), &CwSignal::setTimeOnInMsFromQTime);
}

void CwSignalWidget::onConfigurationChanged()
{
    // Total is delay plus on-time, except that an on-time of 0 gives 0: 2000 ms and 500 ms show
    // 2500 ms, 2000 ms and 0 show 0.
    mUi->le_time->setText(formatTotalTime(mSignal->getTotalTime()));
    emit configurationChanged(*mSignal);
}

void CwSignalWidget::setSignal(CwSignal signal)
{
    // Copies only the on-time and the delay; a level in the given signal is ignored here.
    mSignal->setTimeOnInMs(signal.getTimeOnInMs());
    mSignal->setStartingDelayInMs(signal.getStartingDelayInMs());
    updateView();
}

void CwSignalWidget::gate(bool isGated)
{
    gateOnTime(mUi->dsb_timeOn, isGated);
}

void CwSignalWidget::setIsZEKAGated(bool isGated, nsZEKA::Mode mode)
{
    // For another mode nothing happens, so a lock already set is neither applied again nor
    // released.
    if (mode == nsZEKA::CW)
        gate(isGated);
}

void CwSignalWidget::updateView()
{
    // Once connected, a field whose time changes here writes that time back to the signal. The
    // total is therefore read last, after both times have settled.
    mUi->dsb_startingDelay->setTime(delayToTime(mSignal->getStartingDelayInMs()));
    mUi->dsb_timeOn->setTime(delayToTime(mSignal->getTimeOnInMs()));
    mUi->le_time->setText(formatTotalTime(mSignal->getTotalTime()));
}

CWAdvancedSignalWidget::CWAdvancedSignalWidget(QWidget* parent)
    : SignalEditor(parent, QStringLiteral("CW"), nsConsoleDevices::ContinuousWaveMode)
{
    setObjectName(QStringLiteral("CWAdvancedSignalWidget"));
    setWindowTitle(tr("Form"));
    resize(208, 174);
    auto* outer = new QVBoxLayout(this);
    auto* editing = new QFormLayout();
    buildTimeRows(this, mUi, editing);
    mUi->dsb_volt = plainSpin(this, QStringLiteral("dsb_volt"), {-4.75, 4.75, 2, " V.", 4.75, false});
    editing->addRow(label(this, QStringLiteral("lb_voltage"), tr("Voltage (V) :")), mUi->dsb_volt);
    outer->addLayout(editing);
    buildTotalRow(this, mUi, outer);
    keepLabelsWhole(this);
    boundTimeFields({mUi->dsb_startingDelay, mUi->dsb_timeOn});

    mSignal = QSharedPointer<CwSignal>(new CwSignal());
    // A new CwSignal keeps its default on-time here, whereas CwSignalWidget starts from 0.
    updateView();

    connect(mSignal.data(), &AbstractSignal::configurationChanged, this,
            &CWAdvancedSignalWidget::onConfigurationChanged);
    connect(mUi->dsb_startingDelay, &QTimeEdit::timeChanged, mSignal.data(),
            &AbstractModulationSignal::setStartingDelayInMsFromQTime);
    connect(mUi->dsb_timeOn, &QTimeEdit::timeChanged, mSignal.data(), &CwSignal::setTimeOnInMsFromQTime);
    connect(mUi->dsb_volt, QOverload<double>::of(&QDoubleSpinBox::valueChanged), mSignal.data(),
            &CwSignal::setMaxVoltage);
}

void CWAdvancedSignalWidget::setSignal(CwSignal signal)
{
    mSignal->setTimeOnInMs(signal.getTimeOnInMs());
    mSignal->setStartingDelayInMs(signal.getStartingDelayInMs());
    // The level is part of this editor's signal, so it is copied along with the times.
    mSignal->setMaxVoltage(signal.getMaxVoltage());
    updateView();
}

void CWAdvancedSignalWidget::updateConfiguration(QString modeName)
{
    // A case-sensitive substring test: a longer name that contains CW also resets the editor, and
    // other names leave it as it is.
    if (!modeName.contains(QStringLiteral("CW")))
        return;
    // The delay and level come from a new signal's defaults; only the on-time is set explicitly,
    // to 0 for endless output.
    CwSignal reset;
    reset.setTimeOnInMs(0);
    setSignal(reset);
    updateView();
    // Emitted explicitly so that listeners receive the reset even when the values were already the
    // same and no field changed.
    emit configurationChanged(*mSignal);
}

void CWAdvancedSignalWidget::gate(bool isGated)
{
    gateOnTime(mUi->dsb_timeOn, isGated);
}

void CWAdvancedSignalWidget::onConfigurationChanged()
{
    mUi->le_time->setText(formatTotalTime(mSignal->getTotalTime()));
    emit configurationChanged(*mSignal);
}

void CWAdvancedSignalWidget::updateView()
{
    mUi->dsb_startingDelay->setTime(delayToTime(mSignal->getStartingDelayInMs()));
    mUi->dsb_timeOn->setTime(delayToTime(mSignal->getTimeOnInMs()));
    mUi->dsb_volt->setValue(mSignal->getMaxVoltage());
    mUi->le_time->setText(formatTotalTime(mSignal->getTotalTime()));
}
