#pragma once

#include <QList>
#include <QPair>
#include <QTime>
#include <QWidget>

#include "common/HasAccessToQtAwesome.h"
#include "lightsource/LightSourceSettings.h"
#include "lightsource/LightSourceTexts.h"

class ComboBoxComplex;
class QLabel;
class QLineEdit;
class QStyledItemDelegate;
class QTableWidget;
class QTimeEdit;
class QToolButton;
class SpinBoxComplex;
class TimeEditComplex;

// The complex sequence of a light channel: rows played one after the other, each a pulse
// block of its own kind (square, triangle, ramps, a delay or a continuous stretch). Every
// cell is a live editor. The table computes each row's start and duration and the total,
// marks impossible rows, and asks its host for a new preview after every change.
class ModulationComplexWidget : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // Columns of the table.
    enum Column
    {
        CurrentColumn = 0,
        SequencesColumn,
        DelayColumn,
        PulsesColumn,
        FrequencyColumn,
        PeriodColumn,
        TimeOnColumn,
        DutyColumn,
        TypeColumn,
        ColumnCount
    };
    static constexpr int maxRowCount = 8;

    explicit ModulationComplexWidget(QWidget* parent = nullptr);
    ~ModulationComplexWidget() override;

    // The rows, each validated and given the table's current maximum.
    QList<nsLightSources::PulseSettings> getSequences();
    void setSequences(const QList<nsLightSources::PulseSettings>& sequences);
    // Takes effect at a row's next current or period change.
    void setOverdrive(bool isOverdrive) { mIsOverdrive = isOverdrive; }
    bool isOverdrive() const { return mIsOverdrive; }
    // A current above the new maximum is clamped.
    void setMaxCurrent(int maximum);
    int maxCurrent() const { return mCurrentMaximum; }
    // The rows' limit, said above the table.
    QLabel* currentLimitLabel() const { return mCurrentLimitLabel; }

    int rowCount() const { return mRows.size(); }
    // The rows as the table holds them, without validation.
    QList<nsLightSources::PulseSettings> rows() const { return mRows; }

    QTableWidget* table() const { return mTable; }
    QTimeEdit* startDelayEdit() const { return mStartDelay; }
    QToolButton* addButton() const { return mAdd; }
    QToolButton* removeButton() const { return mRemove; }
    QLineEdit* totalDurationField() const { return mTotal; }
    // The editor of a cell; null for a cell that has none.
    QWidget* cellEditor(int row, int column) const;

signals:
    void requestForPreviewUpdate();

public slots:
    void onAddSequenceClicked(bool isClicked = false);
    void onRemoveSequenceClicked(bool isClicked = false);
    void onCurrentChanged(double value);
    void onNumberOfSequenceChanged(double value);
    void onDelayBetweenSequenceChanged(QTime delay);
    void onNumberOfPulsePerSequenceChanged(double value);
    void onFrequencyChanged(double value);
    void onPeriodChanged(QTime delay);
    void onTimeONChanged(QTime delay);
    void onDutyCycleChanged(double value);
    void onTypeOfPulseChanged(int index);
    void onStartingDelayChanged(QTime delay);

private slots:
    void onCommitData(QWidget* editor);

private:
    struct RowCells
    {
        SpinBoxComplex* current = nullptr;
        SpinBoxComplex* sequences = nullptr;
        TimeEditComplex* delay = nullptr;
        SpinBoxComplex* pulses = nullptr;
        SpinBoxComplex* frequency = nullptr;
        TimeEditComplex* period = nullptr;
        TimeEditComplex* timeOn = nullptr;
        SpinBoxComplex* duty = nullptr;
        ComboBoxComplex* type = nullptr;
        QStyledItemDelegate* at(int column) const;
    };

    void buildForm();
    void addTableRow();
    void installColumnDelegates(int row);
    QStyledItemDelegate* createCellDelegate(int column);
    void writeCell(int row, int column);
    int rowOfSender();
    bool isPulseTrainRow(int row) const;
    bool isRowOverdriven(int row) const;
    void applyRowLimits(int row, bool overdriven);
    void deriveRowTimeOn(int row);
    void validateRow(int row);
    double rowDuration(int row) const;
    void updateDurations();
    void updateSequenceButtons();
    void finishChange();
    void deleteRowDelegates(const RowCells& cells);

    QList<nsLightSources::PulseSettings> mRows;
    QList<RowCells> mCells;
    int mCurrentMaximum = 2000;
    double mMaxDutyCycle = 99.9;
    bool mIsOverdrive = false;

    QLabel* mStartDelayLabel = nullptr;
    QLabel* mCurrentLimitLabel = nullptr;
    QTimeEdit* mStartDelay = nullptr;
    QTableWidget* mTable = nullptr;
    QToolButton* mAdd = nullptr;
    QToolButton* mRemove = nullptr;
    QLineEdit* mTotal = nullptr;
};
