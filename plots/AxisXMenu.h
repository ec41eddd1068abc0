#pragma once

#include <QDialog>
#include <QTime>
#include "plots/PlotMetaTypes.h"

namespace Ui {
class AxisXMenu;
}

// Modal dialog in which the user types the visible range of a time axis as two clock times.
// A minimum that is not strictly below the maximum is refused.
class AxisXMenu : public QDialog
{
    Q_OBJECT

public:
    explicit AxisXMenu(const QCPRange& range, QWidget* parent = nullptr);
    ~AxisXMenu() override;

    bool isInvalid() const { return mIsInvalid; }

signals:
    void rangeChanged(QCPRange range);

public slots:
    void onAcceptedClicked(bool invalidClick);
    void onCancelClicked(bool invalidClick);

private slots:
    void onTimeChanged(QTime time);

private:
    void showRange();

    Ui::AxisXMenu* ui;
    QCPRange mRange;
    bool mIsInvalid = false;
};

// Shows the refusal of a minimum not below its maximum.
void showAxisRangeError();
