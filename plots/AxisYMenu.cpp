/*
 * Edits a value range in two linked spin boxes and holds it back while the last edit's comparison
 * failed. The constructor shows the range; setUnit and setAllowedRange then fit the boxes to the
 * quantity. setAllowedRange writes the opening values again, so it belongs before the user's first
 * edit.
 */
#include "plots/AxisYMenu.h"

#include "plots/AxisXMenu.h"
#include "common/Constants.h"
#include "plots/PlotTexts.h"
#include "ui_AxisYMenu.h"

AxisYMenu::AxisYMenu(const QCPRange& range, QWidget* parent)
    : QDialog(parent), ui(new Ui::AxisYMenu), mRange(range)
{
    ui->setupUi(this);
    setWindowTitle(axisRangeDialogTitle);
    ui->gb_axis->setTitle(axisYRangeTitle);
    ui->dsb_max->setIsMax(true);
    ui->dsb_min->setIsMax(false);
    ui->dsb_max->setAssociate(ui->dsb_min);
    ui->dsb_min->setAssociate(ui->dsb_max);
    showRange();
    connect(ui->dsb_min, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &AxisYMenu::onRangeChanged);
    connect(ui->dsb_max, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &AxisYMenu::onRangeChanged);
    connect(ui->pb_ok, &QPushButton::clicked, this, &AxisYMenu::onAcceptedClicked);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &AxisYMenu::onCancelClicked);
}

AxisYMenu::~AxisYMenu() { delete ui; }

void AxisYMenu::showRange()
{
    ui->dsb_max->setValue(mRange.upper);
    ui->dsb_min->setValue(mRange.lower);
}

void AxisYMenu::setUnit(const QString& suffix)
{
    ui->dsb_min->setSuffix(suffix);
    ui->dsb_max->setSuffix(suffix);
}

// A spin box cuts setValue to its current limits, so the constructor may have shown cut values;
// with the new limits in place the bounds are written again from mRange. Limits of -10 to 10 show
// a range of 0 to 50 as 0 and 10. The signals are connected by now, so value changes here run
// onRangeChanged.
void AxisYMenu::setAllowedRange(const QCPRange& limits)
{
    ui->dsb_max->setMaximum(limits.upper);
    ui->dsb_max->setMinimum(limits.lower);
    ui->dsb_min->setMaximum(limits.upper);
    ui->dsb_min->setMinimum(limits.lower);
    ui->dsb_max->setValue(mRange.upper);
    ui->dsb_min->setValue(mRange.lower);
}

void AxisYMenu::onRangeChanged(double value)
{
    auto* sender = qobject_cast<QDoubleSpinBoxWithError*>(QObject::sender());
    if (!sender || !sender->getAssociate())
        return;
    const double other = sender->getAssociate()->value();
    // The sender decides the direction of the test; equal values, such as 5 and 5, are an error.
    const bool error = sender->isMax() ? !(value > other) : !(value < other);
    mIsInvalid = error;
    sender->setIsError(error);
}

void AxisYMenu::onAcceptedClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick);
    if (mIsInvalid) {
        showAxisRangeError();
        return;
    }
    QCPRange range(ui->dsb_min->value(), ui->dsb_max->value());
    range.normalize();
    emit rangeChanged(range);
    accept();
}

void AxisYMenu::onCancelClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick);
    reject();
}
