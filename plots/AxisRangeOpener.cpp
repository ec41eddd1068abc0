/*
 * Opens a modal range dialog on an axis's current range and passes each range the dialog reports
 * to the axis while it runs.
 */
#include "plots/AxisRangeOpener.h"

#include "plots/AxisXMenu.h"
#include "plots/AxisYMenu.h"

void openValueRangeDialog(QCPAxis* axis, const QString& unit, const QCPRange& limits)
{
    if (!axis)
        return;
    AxisYMenu menu(axis->range(), nullptr);
    menu.setUnit(unit);
    menu.setAllowedRange(limits);
    // With the axis as receiver, Qt drops the connection if the axis is destroyed while the dialog
    // is open.
    const QMetaObject::Connection connection =
        QObject::connect(&menu, &AxisYMenu::rangeChanged, axis, qOverload<const QCPRange&>(&QCPAxis::setRange));
    menu.exec();
    QObject::disconnect(connection);
}

void openTimeRangeDialog(QCPAxis* axis)
{
    if (!axis)
        return;
    AxisXMenu menu(axis->range(), nullptr);
    const QMetaObject::Connection connection =
        QObject::connect(&menu, &AxisXMenu::rangeChanged, axis, qOverload<const QCPRange&>(&QCPAxis::setRange));
    menu.exec();
    QObject::disconnect(connection);
}
