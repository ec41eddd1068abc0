#pragma once

#include <QDoubleSpinBox>
#include <QLabel>
#include <QString>
#include <QTimeEdit>

#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/QLineEditWithError.h"

class QComboBox;
class QFormLayout;
class QFrame;
class QStackedWidget;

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

// The field's time for a duration in ms (whole ms).
QTime timeFromMs(double ms);

} // namespace SignalEditorFields
