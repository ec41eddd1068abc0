/*
 * Edits a light channel's pulse program as a table with one pulse setting per row. mRows holds the
 * values and mCells the delegates that own each row's editors; both lists and the table rows share
 * one index and must change together. An edit reaches a handler through the cell's own delegate,
 * the handler finds its row with rowOfSender, stores the value, adjusts the linked cells, and ends
 * in finishChange, which recomputes durations and asks for a new preview. Writing a linked editor
 * can run that editor's handler in turn, so handlers nest and the row is read again after such a
 * write. Frequency, period, time ON and duty cycle are tied together only for pulse trains, not
 * for delay or CW rows.
 */
#include "lightsource/ModulationComplexWidget.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "lightsource/ComplexCellDelegates.h"
#include "lightsource/LightSourceDurations.h"
#include "platform/qtawesome/QtAwesome.h"

namespace {
const QString kRowErrorStyle = QStringLiteral("background-color : red");
// The table never lets a period reach 0: a frequency is 1000 / period.
const QTime kShortestPeriod(0, 0, 0, 1);
// QTime stops just short of a day, so a time cell holds at most 86 399 999 ms.
const QTime kLongestTime(23, 59, 59, 999);
// Follows from kShortestPeriod: 1000 / 1 ms = 1000 Hz. The two have to change together.
constexpr double kHighestFrequency = 1000.0;

// Headers are assigned by position, so their order must match the column enumerators.
const QStringList kHeaders = {QStringLiteral("Current\n(mA)"),         QStringLiteral("Number of\nsequence(s)"),
                              QStringLiteral("Delay betw.\nsequences"), QStringLiteral("Pulse(s) per\nsequences"),
                              QStringLiteral("Frequency\n(Hz)"),        QStringLiteral("Period"),
                              QStringLiteral("Time ON"),                QStringLiteral("Duty Cycle\n(%)"),
                              QStringLiteral("Type of\npulse(s)")};

// A new row starts with one pulse per sequence, which is also the lowest value its pulses cell
// accepts.
nsLightSources::PulseSettings newRow()
{
    nsLightSources::PulseSettings row;
    row.nbPulsePerSequence = 1;
    return row;
}

// Writes a value into an open editor as if it had been typed. Qt signals a change only when the
// value really differs, and that is what ends the back-and-forth between linked cells. A null
// editor is skipped.
void setLive(QDoubleSpinBox* box, double value)
{
    if (box)
        box->setValue(value);
}

void setLive(QTimeEdit* edit, double ms)
{
    if (edit)
        edit->setTime(nsLightSources::timeFromMs(ms));
}

// The return type follows the delegate's own editor(), so one helper serves the spin box, time and
// combo cells. The result is null while the delegate or its editor does not exist, which happens
// for the columns to the right while a row is still being built.
template<typename D>
auto editorOf(D* delegate) -> decltype(delegate->editor())
{
    return delegate ? delegate->editor() : nullptr;
}
} // namespace

// Gives the cell's delegate as the common base type, so loops over the columns can compare it with
// sender(), install it or delete it. A new column needs an entry here as well as in cellEditor,
// createCellDelegate, writeCell and addTableRow.
QStyledItemDelegate* ModulationComplexWidget::RowCells::at(int column) const
{
    switch (column) {
    case CurrentColumn: return current;
    case SequencesColumn: return sequences;
    case DelayColumn: return delay;
    case PulsesColumn: return pulses;
    case FrequencyColumn: return frequency;
    case PeriodColumn: return period;
    case TimeOnColumn: return timeOn;
    case DutyColumn: return duty;
    case TypeColumn: return type;
    default: return nullptr;
    }
}

ModulationComplexWidget::ModulationComplexWidget(QWidget* parent) : QWidget(parent)
{
    // The form comes first because the lines below use its table, buttons and label.
    buildForm();
    mMaxDutyCycle = 99.9;
    mIsOverdrive = false;
    mTable->setContextMenuPolicy(Qt::NoContextMenu);
    // Without the icon font the buttons keep their "..." text.
    if (QtAwesome* awesome = getQtAwesome()) {
        mAdd->setIcon(awesome->icon(0xf0fe));
        mRemove->setIcon(awesome->icon(0xf146));
    }
    mCurrentMaximum = 2000;
    mCurrentLimitLabel->setText(QStringLiteral("Current: limit %1 mA").arg(mCurrentMaximum));
    // The first row is added only after the current and duty limits are set, because
    // createCellDelegate copies them into the new cells' ranges.
    onAddSequenceClicked(false);
    connect(mAdd, &QToolButton::clicked, this, &ModulationComplexWidget::onAddSequenceClicked);
    connect(mRemove, &QToolButton::clicked, this, &ModulationComplexWidget::onRemoveSequenceClicked);
    connect(mStartDelay, &QTimeEdit::timeChanged, this, &ModulationComplexWidget::onStartingDelayChanged);
}

ModulationComplexWidget::~ModulationComplexWidget()
{
    // The combo-box delegates have no parent; the others go with the table.
    for (const RowCells& cells : qAsConst(mCells))
        delete cells.type;
}

void ModulationComplexWidget::buildForm()
{
    setWindowTitle(QStringLiteral("Form"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    mStartDelayLabel = new QLabel(QStringLiteral("Starting Delay :"), this);
    mStartDelayLabel->setObjectName(QStringLiteral("lb_startDelay"));
    mStartDelay = new QTimeEdit(this);
    mStartDelay->setObjectName(QStringLiteral("te_startDelay"));
    mStartDelay->setDisplayFormat(QStringLiteral("hh:mm:ss:zzz"));
    mStartDelay->setAlignment(Qt::AlignCenter);
    mStartDelay->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    mStartDelay->setGroupSeparatorShown(false);
    mStartDelay->setMinimumTime(QTime(0, 0));
    mStartDelay->setMaximumTime(kLongestTime);
    mStartDelay->setTime(QTime(0, 0));
    top->addWidget(mStartDelayLabel);
    top->addWidget(mStartDelay);
    top->addStretch(1);
    mCurrentLimitLabel = new QLabel(this);
    mCurrentLimitLabel->setObjectName(QStringLiteral("lb_rowCurrentLimit"));
    top->addWidget(mCurrentLimitLabel);
    layout->addLayout(top);

    mTable = new QTableWidget(0, ColumnCount, this);
    mTable->setObjectName(QStringLiteral("tableWidget"));
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
    mTable->setAlternatingRowColors(false);
    mTable->setTextElideMode(Qt::ElideMiddle);
    mTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mTable->setHorizontalHeaderLabels(kHeaders);
    QFont bold = mTable->horizontalHeader()->font();
    bold.setBold(true);
    mTable->horizontalHeader()->setFont(bold);
    mTable->horizontalHeader()->setDefaultSectionSize(80);
    mTable->horizontalHeader()->setMinimumSectionSize(80);
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->verticalHeader()->setDefaultSectionSize(29);
    mTable->verticalHeader()->setMinimumSectionSize(25);
    layout->addWidget(mTable, 1);

    auto* bottom = new QHBoxLayout;
    mAdd = new QToolButton(this);
    mAdd->setObjectName(QStringLiteral("addSequence"));
    mAdd->setText(QStringLiteral("..."));
    mRemove = new QToolButton(this);
    mRemove->setObjectName(QStringLiteral("removeSequence"));
    mRemove->setText(QStringLiteral("..."));
    auto* totalLabel = new QLabel(QStringLiteral("Total Duration :"), this);
    totalLabel->setObjectName(QStringLiteral("lb_totalDuration"));
    mTotal = new QLineEdit(this);
    mTotal->setObjectName(QStringLiteral("le_totalDuration"));
    mTotal->setReadOnly(true);
    mTotal->setEnabled(false);
    mTotal->setAlignment(Qt::AlignCenter);
    bottom->addWidget(mAdd);
    bottom->addWidget(mRemove);
    bottom->addStretch(1);
    bottom->addWidget(totalLabel);
    bottom->addWidget(mTotal);
    layout->addLayout(bottom);
}

// Looks the editor up through the row's own delegate, not through the column's installed one,
// which belongs to another row when several exist. Null for an index out of range or a cell whose
// editor is not there yet.
QWidget* ModulationComplexWidget::cellEditor(int row, int column) const
{
    if (row < 0 || row >= mCells.size())
        return nullptr;
    const RowCells& cells = mCells.at(row);
    switch (column) {
    case CurrentColumn: return editorOf(cells.current);
    case SequencesColumn: return editorOf(cells.sequences);
    case DelayColumn: return editorOf(cells.delay);
    case PulsesColumn: return editorOf(cells.pulses);
    case FrequencyColumn: return editorOf(cells.frequency);
    case PeriodColumn: return editorOf(cells.period);
    case TimeOnColumn: return editorOf(cells.timeOn);
    case DutyColumn: return editorOf(cells.duty);
    case TypeColumn: return editorOf(cells.type);
    default: return nullptr;
    }
}

// Makes a fresh delegate for one cell rather than one per column, because handlers recognise the
// row by which delegate sent the signal. The current and duty ranges are taken from the members at
// the time of the call.
QStyledItemDelegate* ModulationComplexWidget::createCellDelegate(int column)
{
    switch (column) {
    case CurrentColumn: {
        auto* d = new SpinBoxComplex(0, mCurrentMaximum, 0, nsLightSources::complexCellNames::currentSpinBox, mTable);
        connect(d, &SpinBoxComplex::valueChanged, this, &ModulationComplexWidget::onCurrentChanged);
        return d;
    }
    case SequencesColumn: {
        auto* d = new SpinBoxComplex(1, 65535, 0, QStringLiteral("SequencesSpinBox"), mTable);
        connect(d, &SpinBoxComplex::valueChanged, this, &ModulationComplexWidget::onNumberOfSequenceChanged);
        return d;
    }
    case DelayColumn: {
        auto* d = new TimeEditComplex(QStringLiteral("DelayTimeEdit"), mTable);
        connect(d, &TimeEditComplex::timeChanged, this, &ModulationComplexWidget::onDelayBetweenSequenceChanged);
        return d;
    }
    case PulsesColumn: {
        auto* d = new SpinBoxComplex(1, 65535, 0, QStringLiteral("PulsesSpinBox"), mTable);
        connect(d, &SpinBoxComplex::valueChanged, this, &ModulationComplexWidget::onNumberOfPulsePerSequenceChanged);
        return d;
    }
    case FrequencyColumn: {
        // The box accepts more than a pulse train can use; onFrequencyChanged brings a train's
        // value back to 1000 Hz.
        auto* d = new SpinBoxComplex(0.001, 65535, 3, nsLightSources::complexCellNames::frequencySpinBox, mTable);
        connect(d, &SpinBoxComplex::valueChanged, this, &ModulationComplexWidget::onFrequencyChanged);
        return d;
    }
    case PeriodColumn: {
        auto* d = new TimeEditComplex(QStringLiteral("PeriodTimeEdit"), mTable, kShortestPeriod);
        connect(d, &TimeEditComplex::timeChanged, this, &ModulationComplexWidget::onPeriodChanged);
        return d;
    }
    case TimeOnColumn: {
        auto* d = new TimeEditComplex(nsLightSources::complexCellNames::timeOn, mTable);
        connect(d, &TimeEditComplex::timeChanged, this, &ModulationComplexWidget::onTimeONChanged);
        return d;
    }
    case DutyColumn: {
        auto* d = new SpinBoxComplex(0, mMaxDutyCycle, 2, nsLightSources::complexCellNames::dutySpinBox, mTable);
        connect(d, &SpinBoxComplex::valueChanged, this, &ModulationComplexWidget::onDutyCycleChanged);
        return d;
    }
    case TypeColumn: {
        auto* d = new ComboBoxComplex(nsLightSources::pulseTypeNames, {}, mTable);
        connect(d, &ComboBoxComplex::currentIndexChanged, this, &ModulationComplexWidget::onTypeOfPulseChanged);
        return d;
    }
    default:
        return nullptr;
    }
}

// Copies one field of mRows into the table model; times go in as QTime and the pulse type goes
// through pulseTypeCodes.
void ModulationComplexWidget::writeCell(int row, int column)
{
    const nsLightSources::PulseSettings& r = mRows.at(row);
    QVariant value;
    switch (column) {
    case CurrentColumn: value = r.current; break;
    case SequencesColumn: value = r.nbOfSequence; break;
    case DelayColumn: value = nsLightSources::timeFromMs(r.delayBetweenSequenceInMs); break;
    case PulsesColumn: value = r.nbPulsePerSequence; break;
    case FrequencyColumn: value = r.frequencyInHz; break;
    case PeriodColumn: value = nsLightSources::timeFromMs(r.periodInMs); break;
    case TimeOnColumn: value = nsLightSources::timeFromMs(r.timeOnInMs); break;
    case DutyColumn: value = r.dutyCycle; break;
    case TypeColumn: value = nsLightSources::pulseTypeCodes.value(r.pulseType); break;
    default: return;
    }
    // QTableWidget's model creates the missing item when it receives a valid value, and
    // addTableRow needs that item to open the editor.
    mTable->model()->setData(mTable->model()->index(row, column), value, Qt::EditRole);
}

// Builds the table row for the last entry of mRows, so the caller must append that entry first.
// Until then mCells is one shorter than mRows; the append below makes the indexes match again.
void ModulationComplexWidget::addTableRow()
{
    const int row = mRows.size() - 1;
    if (row < 0)
        return;
    // A stored row without a usable period takes it from its frequency, else the shortest.
    nsLightSources::PulseSettings& added = mRows[row];
    // The negated comparison also catches a NaN period, which a plain "less than 1" would let
    // through.
    if (!(added.periodInMs >= 1.0)) {
        if (added.frequencyInHz > 0.0 && added.frequencyInHz <= kHighestFrequency) {
            // 30 Hz gives floor(33.33) = 33 ms. The 1000 Hz bound in the condition keeps the
            // result at 1 ms or more.
            added.periodInMs = std::floor(1000.0 / added.frequencyInHz);
        } else {
            added.periodInMs = 1.0;
            added.frequencyInHz = kHighestFrequency;
        }
    }
    mTable->setRowCount(row + 1);
    mCells.append(RowCells());
    for (int column = 0; column < ColumnCount; ++column) {
        QStyledItemDelegate* delegate = createCellDelegate(column);
        // The view commits only through the column's newest delegate; every cell's own
        // delegate writes its editor's value back itself.
        connect(delegate, &QAbstractItemDelegate::commitData, this, &ModulationComplexWidget::onCommitData);
        // The newest row's delegates serve the columns; every cell keeps the editor its own
        // delegate made, and the delegate tells the table which row changed.
        mTable->setItemDelegateForColumn(column, delegate);
        // The cell is written before its editor opens, since the editor takes its first value from
        // the cell and openPersistentEditor needs an existing item.
        writeCell(row, column);
        RowCells& cells = mCells[row];
        // The delegate is recorded before the editor opens. Filling the editor already runs the
        // column's handler, and rowOfSender would return -1 for a delegate it cannot find in
        // mCells.
        switch (column) {
        case CurrentColumn: cells.current = static_cast<SpinBoxComplex*>(delegate); break;
        case SequencesColumn: cells.sequences = static_cast<SpinBoxComplex*>(delegate); break;
        case DelayColumn: cells.delay = static_cast<TimeEditComplex*>(delegate); break;
        case PulsesColumn: cells.pulses = static_cast<SpinBoxComplex*>(delegate); break;
        case FrequencyColumn: cells.frequency = static_cast<SpinBoxComplex*>(delegate); break;
        case PeriodColumn: cells.period = static_cast<TimeEditComplex*>(delegate); break;
        case TimeOnColumn: cells.timeOn = static_cast<TimeEditComplex*>(delegate); break;
        case DutyColumn: cells.duty = static_cast<SpinBoxComplex*>(delegate); break;
        case TypeColumn: cells.type = static_cast<ComboBoxComplex*>(delegate); break;
        default: break;
        }
        // Filling the new editor from the cell runs the column's handler as an edit would.
        mTable->openPersistentEditor(mTable->item(row, column));
    }
    mTable->setColumnWidth(DelayColumn, 100);
    mTable->setColumnWidth(PeriodColumn, 100);
    mTable->setColumnWidth(TimeOnColumn, 100);
    for (QDoubleSpinBox* box : mTable->findChildren<QDoubleSpinBox*>()) {
        box->clearFocus();
        if (QLineEdit* edit = box->findChild<QLineEdit*>())
            edit->deselect();
    }
}

// Makes the given row's delegates the column delegates. This is needed after a removal, because
// the deleted row may have supplied the installed ones and the view does not own them. An index of
// -1 or past the end does nothing.
void ModulationComplexWidget::installColumnDelegates(int row)
{
    if (row < 0 || row >= mCells.size())
        return;
    for (int column = 0; column < ColumnCount; ++column)
        mTable->setItemDelegateForColumn(column, mCells.at(row).at(column));
}

// Finds the cell by searching mCells for the sending delegate, then has that delegate write the
// editor's value into the model at that position. A sender that is not in mCells writes nothing.
void ModulationComplexWidget::onCommitData(QWidget* editor)
{
    auto* delegate = qobject_cast<QStyledItemDelegate*>(sender());
    if (!delegate || !editor)
        return;
    for (int row = 0; row < mCells.size(); ++row) {
        for (int column = 0; column < ColumnCount; ++column) {
            if (mCells.at(row).at(column) == delegate) {
                // Only an editor the table shows: one still being set up has nothing to write.
                const QModelIndex index = mTable->model()->index(row, column);
                if (mTable->indexWidget(index) == editor)
                    delegate->setModelData(editor, mTable->model(), index);
                return;
            }
        }
    }
}

// Works only while a slot called by a cell delegate is running, since it depends on sender().
// Otherwise it returns -1, and the handlers then leave mRows alone. It also selects the row found,
// so the remove button acts on the row last edited.
int ModulationComplexWidget::rowOfSender()
{
    auto* delegate = qobject_cast<QStyledItemDelegate*>(sender());
    if (!delegate)
        return -1;
    int found = -1;
    for (int row = 0; row < mCells.size() && found < 0; ++row) {
        for (int column = 0; column < ColumnCount; ++column) {
            if (mCells.at(row).at(column) == delegate) {
                found = row;
                break;
            }
        }
    }
    if (found >= 0 && found < mTable->rowCount() && mTable->selectionModel()) {
        // Selected without moving the current cell, so the editor being typed in keeps the focus.
        const QModelIndex first = mTable->model()->index(found, 0);
        if (!mTable->selectionModel()->isRowSelected(found, QModelIndex()))
            mTable->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    return found;
}

// The range test relies on the pulse-train types being consecutive values from SquarePulse to
// RampDownPulse.
bool ModulationComplexWidget::isPulseTrainRow(int row) const
{
    const int type = mRows.at(row).pulseType;
    return type >= nsLightSources::SquarePulse && type <= nsLightSources::RampDownPulse;
}

// With overdrive on and a maximum of 2000 mA, 1001 mA counts as overdriven and exactly 1000 mA
// does not.
bool ModulationComplexWidget::isRowOverdriven(int row) const
{
    const nsLightSources::PulseSettings& r = mRows.at(row);
    return mIsOverdrive && r.current > r.maxCurrent / 2;
}

// Sets the duty and time ON ranges from the row's period, so it must run again when the period or
// the overdrive state changes. Qt clamps a value left outside the new range, and that clamp can
// run the cell's own handler.
void ModulationComplexWidget::applyRowLimits(int row, bool overdriven)
{
    const double period = mRows.at(row).periodInMs;
    if (QDoubleSpinBox* duty = editorOf(mCells.at(row).duty)) {
        // Overdrive allows light for at most half the period: with 100 ms, time ON below stops at
        // 50 ms.
        duty->setMaximum(overdriven ? 50.0 : 99.9);
        // A time ON of at least 1 ms.
        if (period > 0.0)
            duty->setMinimum(100.0 / period);
    }
    if (QTimeEdit* timeOn = editorOf(mCells.at(row).timeOn)) {
        timeOn->setMinimumTime(QTime(0, 0, 0, 1));
        timeOn->setMaximumTime(nsLightSources::timeFromMs(overdriven ? period * 0.5 : period));
    }
}

// Whole ms of a duty cycle, which is held to 2 decimals: its rounding is not taken off
// (33.33 % of 3 ms gives 1 ms, not 0).
static double wholeTimeOn(double dutyCycle, double periodMs)
{
    // The second term is half of the last duty decimal, 0.005 %, scaled by the period; 1e-9
    // absorbs floating-point error. For 33.33 % of 3 ms, 0.9999 + 0.00015 passes 1 and floors to
    // 1.
    return std::floor(dutyCycle / 100.0 * periodMs + 0.005 * periodMs / 100.0 + 1e-9);
}

// Recomputes time ON from the duty cycle and period the row holds at this moment. The field is set
// before the editor, so it is right even when the editor is missing or already shows that time and
// signals nothing.
void ModulationComplexWidget::deriveRowTimeOn(int row)
{
    const double timeOn = wholeTimeOn(mRows.at(row).dutyCycle, mRows.at(row).periodInMs);
    mRows[row].timeOnInMs = timeOn;
    setLive(editorOf(mCells.at(row).timeOn), timeOn);
}

// Sets isValid for a pulse train and colours its four linked cells red when time ON does not fit
// the duty cycle. A delay row only loses red left over from an earlier type.
void ModulationComplexWidget::validateRow(int row)
{
    const nsLightSources::PulseSettings& r = mRows.at(row);
    const int type = r.pulseType;
    if (type == nsLightSources::CwPulse)
        return;
    const RowCells& cells = mCells.at(row);
    const QList<QWidget*> linked = {editorOf(cells.timeOn), editorOf(cells.period), editorOf(cells.duty),
                                    editorOf(cells.frequency)};
    if (type == nsLightSources::DelayPulse) {
        for (QWidget* cell : linked) {
            if (cell)
                cell->setStyleSheet(QString());
        }
        return;
    }
    if (!isPulseTrainRow(row))
        return;
    // The duty cycle is held to 2 decimals: its rounding alone never makes a row impossible
    // (1 ms on 3 ms shows 33.33 %, which is 0.9999 ms).
    const double roundingSlack = 0.005 * r.periodInMs / 100.0 + 1e-9;
    // With a 100 ms period and 20 %, a time ON of 30 ms fails because 20.005 is below 30, while 20
    // ms passes. A time ON of 0 fails too.
    const bool valid = r.timeOnInMs > 0.0 && r.dutyCycle * r.periodInMs / 100.0 + roundingSlack >= r.timeOnInMs;
    mRows[row].isValid = valid;
    for (QWidget* cell : linked) {
        if (cell)
            cell->setStyleSheet(valid ? QString() : kRowErrorStyle);
    }
}

// Pauses lie only between sequences, hence one fewer than the sequences: 5 pulses of 100 ms, 3
// sequences and 200 ms between them give 1500 + 400 = 1900 ms. Delay and CW rows last as long as
// their time ON. The first row also includes the starting delay.
double ModulationComplexWidget::rowDuration(int row) const
{
    const nsLightSources::PulseSettings& r = mRows.at(row);
    double duration;
    if (r.pulseType == nsLightSources::DelayPulse || r.pulseType == nsLightSources::CwPulse)
        duration = r.timeOnInMs;
    else
        duration = double(r.nbPulsePerSequence) * r.periodInMs * double(r.nbOfSequence)
                   + double(r.nbOfSequence - 1) * double(r.delayBetweenSequenceInMs);
    if (row == 0)
        duration += double(r.startingDelayInMs);
    return duration;
}

// Chains the rows in time: each row after the first starts where the ones before it end. With a
// starting delay of 500 ms and a first row of 1900 ms, that row totals 2400 ms and the second
// starts at 2400. The sum stays a double, so the displayed total is not held to the range of the
// row fields.
void ModulationComplexWidget::updateDurations()
{
    double sum = 0.0;
    for (int row = 0; row < mRows.size(); ++row) {
        // The first row takes its start from the editor on every pass, so a value put directly
        // into that field does not last.
        if (row == 0)
            mRows[row].startingDelayInMs = int(nsLightSources::msFromTime(mStartDelay->time()));
        else
            mRows[row].startingDelayInMs = nsLightSources::saturatedDurationMs(sum);
        const double duration = rowDuration(row);
        // Whole ms, held to the 32-bit field rather than wrapped.
        mRows[row].totalDurationInMs = nsLightSources::saturatedDurationMs(duration);
        sum += duration;
    }
    mTotal->setText(nsLightSources::formatDuration(sum));
}

// The lower and upper row counts are kept by disabling the buttons: one remaining row cannot be
// removed by a click.
void ModulationComplexWidget::updateSequenceButtons()
{
    mAdd->setEnabled(mRows.size() < maxRowCount);
    mRemove->setEnabled(mRows.size() > 1);
}

// Durations are refreshed before the signal, so a listener that reads the rows gets current
// totals. Nested handlers each end here, so a single edit may emit more than once.
void ModulationComplexWidget::finishChange()
{
    updateDurations();
    emit requestForPreviewUpdate();
}

// ---------------------------------------------------------------------------------------------
// Cell handlers

void ModulationComplexWidget::onCurrentChanged(double value)
{
    const int row = rowOfSender();
    if (row >= 0) {
        mRows[row].current = int(value);
        if (isPulseTrainRow(row)) {
            // Crossing half of the maximum current switches the overdrive limits, so the ranges
            // are set again before the row is checked.
            applyRowLimits(row, isRowOverdriven(row));
            validateRow(row);
        }
    }
    finishChange();
}

void ModulationComplexWidget::onNumberOfSequenceChanged(double value)
{
    const int row = rowOfSender();
    if (row >= 0)
        mRows[row].nbOfSequence = int(value);
    finishChange();
}

void ModulationComplexWidget::onDelayBetweenSequenceChanged(QTime delay)
{
    const int row = rowOfSender();
    if (row >= 0)
        mRows[row].delayBetweenSequenceInMs = int(nsLightSources::msFromTime(delay));
    finishChange();
}

void ModulationComplexWidget::onNumberOfPulsePerSequenceChanged(double value)
{
    const int row = rowOfSender();
    if (row >= 0)
        mRows[row].nbPulsePerSequence = int(value);
    finishChange();
}

// For a pulse train the frequency decides the period, and time ON then follows from the period.
// Other row types just store the value.
void ModulationComplexWidget::onFrequencyChanged(double value)
{
    const int row = rowOfSender();
    if (row >= 0 && isPulseTrainRow(row) && value > kHighestFrequency) {
        // Periods are whole milliseconds of at least 1 ms: 1000 Hz is the fastest train.
        if (QDoubleSpinBox* frequency = editorOf(mCells.at(row).frequency)) {
            // Changing the box runs this handler again with 1000 Hz. That inner run stores the
            // value and finishes the change, so this one returns.
            frequency->setValue(kHighestFrequency);
            return;
        }
        value = kHighestFrequency;
    }
    if (row >= 0) {
        mRows[row].frequencyInHz = value;
        if (isPulseTrainRow(row) && value > 0.0) {
            mRows[row].periodInMs = 1000.0 / value;
            // While a row is being built the frequency cell opens before the period cell, so there
            // is no period editor yet and the derived values are left to the period's own handler.
            if (QTimeEdit* period = editorOf(mCells.at(row).period)) {
                setLive(period, mRows.at(row).periodInMs);
                // Comes after the period write because the period editor holds whole milliseconds
                // and its handler may have changed the row's period.
                deriveRowTimeOn(row);
                validateRow(row);
            }
        }
    }
    finishChange();
}

// The counterpart of onFrequencyChanged: a period of 40 ms gives 25 Hz. Both end by deriving time
// ON and checking the row.
void ModulationComplexWidget::onPeriodChanged(QTime delay)
{
    const int row = rowOfSender();
    if (row >= 0) {
        // The editor's minimum is 1 ms; a period of 0 from elsewhere is taken as 1 ms.
        const double period = qMax<double>(1.0, double(nsLightSources::msFromTime(delay)));
        mRows[row].periodInMs = period;
        if (isPulseTrainRow(row)) {
            mRows[row].frequencyInHz = 1000.0 / period;
            // The ranges depend on the period: going from 200 ms to 50 ms raises the lowest duty
            // cycle from 0.5 % to 2 %. They are moved before the linked cells are written.
            applyRowLimits(row, isRowOverdriven(row));
            if (QDoubleSpinBox* frequency = editorOf(mCells.at(row).frequency)) {
                setLive(frequency, 1000.0 / mRows.at(row).periodInMs);
                deriveRowTimeOn(row);
            }
            validateRow(row);
        }
    }
    finishChange();
}

// For a pulse train, time ON sets the duty cycle: 25 ms of 200 ms gives 12.5 %. With 1 ms of 3 ms
// the duty cell shows 33.33 %, which its handler turns back into 1 ms, so the exchange stops
// there.
void ModulationComplexWidget::onTimeONChanged(QTime delay)
{
    const int row = rowOfSender();
    if (row >= 0) {
        mRows[row].timeOnInMs = double(nsLightSources::msFromTime(delay));
        if (isPulseTrainRow(row)) {
            const double period = mRows.at(row).periodInMs;
            if (period > 0.0)
                setLive(editorOf(mCells.at(row).duty), mRows.at(row).timeOnInMs / period * 100.0);
            validateRow(row);
        }
    }
    finishChange();
}

// Time ON is cut to whole milliseconds, so 12.5 % of 100 ms gives 12 ms.
void ModulationComplexWidget::onDutyCycleChanged(double value)
{
    const int row = rowOfSender();
    if (row >= 0) {
        mRows[row].dutyCycle = value;
        if (isPulseTrainRow(row)) {
            const double timeOn = wholeTimeOn(value, mRows.at(row).periodInMs);
            mRows[row].timeOnInMs = timeOn;
            if (QTimeEdit* edit = editorOf(mCells.at(row).timeOn)) {
                setLive(edit, timeOn);
                validateRow(row);
            }
        }
    }
    finishChange();
}

// Switches which cells of the row can be edited and resets those that have no meaning for the new
// type. Pulse trains open all the cells; a delay row keeps only time ON, and a CW row keeps time
// ON and the current.
void ModulationComplexWidget::onTypeOfPulseChanged(int index)
{
    const int row = rowOfSender();
    if (row >= 0) {
        const int previous = mRows.at(row).pulseType;
        // The combo index is stored as the type itself, so the list of names must follow the
        // enum's order. It is stored before any editor is touched because the nested handlers test
        // it: when the duty cycle goes to 0 for a delay row, time ON is left alone.
        mRows[row].pulseType = index;
        const RowCells cells = mCells.at(row);
        const QList<SpinBoxComplex*> spins = {cells.current, cells.sequences, cells.pulses, cells.frequency,
                                              cells.duty};
        const QList<TimeEditComplex*> times = {cells.delay, cells.period, cells.timeOn};
        if (index >= nsLightSources::SquarePulse && index <= nsLightSources::RampDownPulse) {
            for (SpinBoxComplex* spin : spins) {
                if (QWidget* editor = editorOf(spin))
                    editor->setEnabled(true);
            }
            for (TimeEditComplex* time : times) {
                if (QWidget* editor = editorOf(time))
                    editor->setEnabled(true);
            }
            // Only a row coming back from delay or CW gets new values; switching between pulse
            // trains, or loading a stored train, keeps its own.
            if (previous == nsLightSources::DelayPulse || previous == nsLightSources::CwPulse) {
                // The frequency goes first: 10 Hz makes the period 100 ms and restores the train's
                // limits, and 50 % of that then gives a time ON of 50 ms.
                setLive(editorOf(cells.frequency), 10.0);
                setLive(editorOf(cells.duty), 50.0);
            }
        } else if (index == nsLightSources::DelayPulse || index == nsLightSources::CwPulse) {
            for (SpinBoxComplex* spin : spins) {
                if (QWidget* editor = editorOf(spin))
                    editor->setEnabled(false);
            }
            if (QDoubleSpinBox* duty = editorOf(cells.duty)) {
                // The limits of a pulse train do not hold for a pause or a level.
                duty->setMinimum(0.0);
                duty->setValue(0.0);
            }
            // The loop above disabled the current along with the other spin boxes. A CW row gets
            // it back, while a delay row has it set to 0.
            if (index == nsLightSources::CwPulse) {
                if (QWidget* current = editorOf(cells.current))
                    current->setEnabled(true);
            } else {
                setLive(editorOf(cells.current), 0.0);
            }
            for (SpinBoxComplex* spin : {cells.sequences, cells.pulses, cells.frequency}) {
                if (spin)
                    spin->resetToMinimum();
            }
            for (TimeEditComplex* time : times) {
                QTimeEdit* editor = editorOf(time);
                if (!editor)
                    continue;
                if (time == cells.timeOn) {
                    // Time ON stays editable: it is the length of the row, up to a day.
                    editor->setMinimumTime(QTime(0, 0, 0, 1));
                    editor->setMaximumTime(kLongestTime);
                } else {
                    editor->setEnabled(false);
                }
            }
        }
    }
    finishChange();
}

void ModulationComplexWidget::onStartingDelayChanged(QTime delay)
{
    if (!mRows.isEmpty())
        mRows[0].startingDelayInMs = int(nsLightSources::msFromTime(delay));
    finishChange();
}

// ---------------------------------------------------------------------------------------------

QList<nsLightSources::PulseSettings> ModulationComplexWidget::getSequences()
{
    // Validity and the current limit are refreshed at the moment of reading, so the returned copy
    // carries both for each row.
    for (int row = 0; row < mRows.size(); ++row) {
        validateRow(row);
        mRows[row].maxCurrent = mCurrentMaximum;
    }
    return mRows;
}

void ModulationComplexWidget::setMaxCurrent(int maximum)
{
    // A negative maximum is taken as 0, which leaves 0 mA as the only current a row can have.
    mCurrentMaximum = qMax(0, maximum);
    mCurrentLimitLabel->setText(QStringLiteral("Current: limit %1 mA").arg(mCurrentMaximum));
    for (const RowCells& cells : qAsConst(mCells)) {
        if (cells.current)
            cells.current->setMaximum(mCurrentMaximum);
    }
    // A current above the new maximum is clamped by its box, which runs the current handler.
    for (QDoubleSpinBoxWithError* box : mTable->findChildren<QDoubleSpinBoxWithError*>()) {
        if (box->objectName() == nsLightSources::complexCellNames::currentSpinBox)
            box->setMaximum(mCurrentMaximum);
    }
}

// Deletion waits for the event loop, so a delegate that is still sending a signal or closing an
// editor stays alive until then. Callers must also drop these cells from mCells, or the destructor
// would delete the combo-box delegate a second time.
void ModulationComplexWidget::deleteRowDelegates(const RowCells& cells)
{
    for (int column = 0; column < ColumnCount; ++column) {
        if (QStyledItemDelegate* delegate = cells.at(column))
            delegate->deleteLater();
    }
}

// Replaces the whole program. The table rows go first, then the delegates behind them, then both
// lists, so no handler meets a half-removed row. An empty list leaves an empty table with a total
// of zero.
void ModulationComplexWidget::setSequences(const QList<nsLightSources::PulseSettings>& sequences)
{
    mTable->setRowCount(0);
    for (const RowCells& cells : qAsConst(mCells))
        deleteRowDelegates(cells);
    mCells.clear();
    mRows.clear();
    updateSequenceButtons();
    finishChange();
    for (int i = 0; i < sequences.size(); ++i) {
        mRows.append(sequences.at(i));
        addTableRow();
        // The delay is read from the argument and not from mRows, because adding the row has
        // already run updateDurations, which replaced the stored value with the editor's old time.
        if (i == 0)
            mStartDelay->setTime(nsLightSources::timeFromMs(sequences.at(0).startingDelayInMs));
    }
    updateSequenceButtons();
    finishChange();
}

void ModulationComplexWidget::onAddSequenceClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    mRows.append(newRow());
    mRows[0].maxCurrent = mCurrentMaximum;
    mRows[0].startingDelayInMs = 0;
    updateSequenceButtons();
    finishChange();
    // Runs last because it builds the table row from the entry just appended and its handlers
    // refresh the durations again.
    addTableRow();
}

// Removes the selected row, which is usually the one last edited because rowOfSender selects it.
// With nothing selected the rows stay as they are and only the preview is requested.
void ModulationComplexWidget::onRemoveSequenceClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    int row = -1;
    if (QItemSelectionModel* selection = mTable->selectionModel()) {
        const QModelIndexList selected = selection->selectedIndexes();
        if (!selected.isEmpty())
            row = selected.first().row();
    }
    if (row >= 0 && row < mRows.size()) {
        // A copy is needed: the entry leaves mCells before its delegates are deleted.
        const RowCells cells = mCells.at(row);
        mTable->removeRow(row);
        mCells.removeAt(row);
        mRows.removeAt(row);
        deleteRowDelegates(cells);
        // The last remaining row takes over as the source of the column delegates, as if it had
        // just been added.
        installColumnDelegates(mCells.size() - 1);
        updateSequenceButtons();
        // The rows that followed the removed one move earlier in time, and a new first row takes
        // over the starting delay.
        updateDurations();
    }
    emit requestForPreviewUpdate();
}
