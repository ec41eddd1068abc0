#pragma once

#include <QDoubleSpinBox>
#include <QLabel>
#include <QString>
#include <QTimeEdit>

#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/QLineEditWithError.h"
#include "signals/SignalEditorLogic.h"

class QComboBox;
class QFormLayout;
class QFrame;
class QStackedWidget;
class QVBoxLayout;

// The field kinds the signal editors' forms are made of.
namespace SignalEditorFields {

QLabel* label(QWidget* parent, const QString& objectName, const QString& text);
// Every form layout of the editor keeps its labels whole: where a label and its field do not fit
// side by side, the field goes under its label.
void keepLabelsWhole(QWidget* editor);
// A delay or duration field: "hh:mm:ss:zzz", 00:00:00.000 to 23:59:59.999, hour section current.
QTimeEdit* timeField(QWidget* parent, const QString& objectName);
// The read-only total-duration field.
QLineEditWithError* totalField(QWidget* parent, const QString& objectName);

struct Range
{
    double minimum;
    double maximum;
    int decimals;
    const char* suffix;
    double initial;
    bool groupSeparator;
};

QDoubleSpinBoxWithError* errorSpin(QWidget* parent, const QString& objectName, const Range& range);
QDoubleSpinBox* plainSpin(QWidget* parent, const QString& objectName, const Range& range);

QFrame* line(QWidget* parent, const QString& objectName);

// A selector in the label column whose index picks the page of a stack in the field column;
// the row is added to `form`. The selector's signals are left to the caller to connect.
void selectorRow(QFormLayout* form, QWidget* parent, QComboBox** selector, const QString& selectorName,
                 const QStringList& choices, QStackedWidget** stack, const QString& stackName,
                 const QList<QWidget*>& pages);

// The starting delay, then the frequency-or-period choice, that every timed editor begins with.
struct StartAndFrequency
{
    QTimeEdit** start;
    QString startName;
    QString startLabelName;
    QComboBox** choice;
    QStackedWidget** pages;
    QDoubleSpinBoxWithError** frequency;
    Range frequencyRange;
    QDoubleSpinBoxWithError** period;
    Range periodRange;
};
void addStartAndFrequency(QFormLayout* form, QWidget* editor, const StartAndFrequency& rows);

// Below a line: pulses per sequence, the number of sequences and the delay between them (both
// locked until a pulse count unlocks them); below another line, the total duration.
struct SequencesAndTotal
{
    QDoubleSpinBox** pulses;
    QString pulsesName;
    QString pulsesLabelName;
    bool pulsesGrouped;
    QDoubleSpinBox** sequences;
    QString sequencesName;
    QString sequencesLabelName;
    bool sequencesGrouped;
    QTimeEdit** delay;
    QString delayLabelName;
    QString delayText;
    QLineEditWithError** total;
    QString totalName;
    QString totalLabelName;
    // Spacing of the sequence rows; below 0 the style's.
    int spacing;
};
void addSequencesAndTotal(QVBoxLayout* outer, QWidget* editor, const SequencesAndTotal& rows);

// The fields of a pulse train that the square and TTL editors share.
struct PulseTrainUi
{
    QTimeEdit* dsb_startingDelay = nullptr;
    QComboBox* cb_freqPeriod = nullptr;
    QStackedWidget* sw_freqPeriod = nullptr;
    QDoubleSpinBoxWithError* dsb_freq = nullptr;
    QDoubleSpinBoxWithError* dsb_period = nullptr;
    QComboBox* cb_timeDuty = nullptr;
    QStackedWidget* sw_timeDuty = nullptr;
    QDoubleSpinBoxWithError* dsb_timeOn = nullptr;
    QDoubleSpinBoxWithError* dsb_dutyCycle = nullptr;
    QDoubleSpinBox* sb_nbPulse = nullptr;
    QDoubleSpinBox* sb_nbSeq = nullptr;
    QTimeEdit* dsb_delayBetSeq = nullptr;
    QLineEditWithError* le_time = nullptr;
};
// The timing rows of a pulse train (starting delay, frequency or period, on-time or duty cycle).
void addPulseTiming(QFormLayout* form, QWidget* editor, PulseTrainUi& ui, const QString& startLabelName,
                    const Range& frequency, const Range& period, const Range& timeOn);
// Its sequence rows and total, as addSequencesAndTotal; the delay's label differs per editor.
void addPulseSequences(QVBoxLayout* outer, QWidget* editor, PulseTrainUi& ui, const QString& delayLabelName,
                       const QString& delayText, int spacing);
// The fields connectPulseTrain keeps in step with the signal.
SignalEditorLogic::PulseTrainEditors pulseTrainEditors(const PulseTrainUi& ui);

// The last touches of an editor's form: centred choices and whole labels.
void finishForm(QWidget* editor);

// The field's time for a duration in ms (whole ms).
QTime timeFromMs(double ms);

} // namespace SignalEditorFields
