#pragma once

#include <QDialog>
#include "plots/PlotMetaTypes.h"

namespace Ui {
class AxisYMenu;
}

// Modal dialog in which the user types the visible range of a value axis. A minimum that is
// not strictly below the maximum is refused.
class AxisYMenu : public QDialog
{
    Q_OBJECT

public:
    explicit AxisYMenu(const QCPRange& range, QWidget* parent = nullptr);
    ~AxisYMenu() override;

    void setUnit(const QString& suffix);
    void setAllowedRange(const QCPRange& limits);
    bool isInvalid() const { return mIsInvalid; }

signals:
    void rangeChanged(QCPRange range);

public slots:
    void onAcceptedClicked(bool invalidClick);
    void onCancelClicked(bool invalidClick);

private slots:
    void onRangeChanged(double value);

private:
    void showRange();

    Ui::AxisYMenu* ui;
    QCPRange mRange;
    bool mIsInvalid = false;
};
