/*
 * Shows a time range as two clock times, checks an edited field against its partner, and sends the
 * accepted pair out as seconds since midnight. An edit renews mIsInvalid, and OK reads that flag
 * to choose between the error box and rangeChanged followed by closing. The fields must be linked
 * to each other before the first edit, because the check finds the other bound through that link.
 */
#include "plots/AxisXMenu.h"

#include <QApplication>

#include "common/Constants.h"
#include "plots/PlotTexts.h"
#include "common/Prompt.h"
#include "plotbase/QCPPointMarker.h"
#include "ui_AxisXMenu.h"

void showAxisRangeError()
{
    QApplication::beep();
    Prompt::instance().message(nullptr, QMessageBox::NoIcon, axisErrorTitle,
                               axisErrorText + QStringLiteral("<br>") + axisErrorInformativeText);
}

AxisXMenu::AxisXMenu(const QCPRange& range, QWidget* parent)
    : QDialog(parent), ui(new Ui::AxisXMenu), mRange(range)
{
    ui->setupUi(this);
    setWindowTitle(axisRangeDialogTitle);
    ui->gb_axis->setTitle(axisXRangeTitle);
    ui->te_max->setIsMax(true);
    ui->te_min->setIsMax(false);
    ui->te_max->setAssociate(ui->te_min);
    ui->te_min->setAssociate(ui->te_max);
    // Filled before the signals are connected, so the opening values do not run onTimeChanged and
    // mIsInvalid stays false until an edit.
    showRange();
    connect(ui->te_min, &QTimeEdit::timeChanged, this, &AxisXMenu::onTimeChanged);
    connect(ui->te_max, &QTimeEdit::timeChanged, this, &AxisXMenu::onTimeChanged);
    connect(ui->pb_ok, &QPushButton::clicked, this, &AxisXMenu::onAcceptedClicked);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &AxisXMenu::onCancelClicked);
}

AxisXMenu::~AxisXMenu() { delete ui; }

void AxisXMenu::showRange()
{
    // Clock times wrap at 24 hours; a bound is truncated to whole milliseconds.
    ui->te_max->setTime(keyToTime(mRange.upper));
    ui->te_min->setTime(keyToTime(mRange.lower));
}

void AxisXMenu::onTimeChanged(QTime time)
{
    auto* sender = dynamic_cast<QTimeEditWithError*>(QObject::sender());
    if (!sender || !sender->getAssociate())
        return;
    const QTime other = sender->getAssociate()->time();
    // The test is strict: a maximum of 10:00:00 against a minimum of 10:00:00 is an error.
    const bool error = sender->isMax() ? !(time > other) : !(time < other);
    mIsInvalid = error;
    sender->setIsError(error);
}

void AxisXMenu::onAcceptedClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick);
    if (mIsInvalid) {
        showAxisRangeError();
        return;
    }
    // Dividing by 1000.0 keeps the milliseconds: 00:01:30.500 is 90500 ms and becomes 90.5.
    QCPRange range(QTime(0, 0).msecsTo(ui->te_min->time()) / 1000.0,
                   QTime(0, 0).msecsTo(ui->te_max->time()) / 1000.0);
    range.normalize();
    emit rangeChanged(range);
    accept();
}

void AxisXMenu::onCancelClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick);
    reject();
}
