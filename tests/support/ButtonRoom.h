#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <QtTest>

// A row button of a window's control tabs: its height is the row's, its width at least `size`'s
// and never narrower than its icon and text (a fixed width elided "Add Channel" to "Add …nnel").
// The size hint keeps a space's width of room on either side of the text.
inline void verifyRowButtonRoom(QWidget* widget, const QSize& size)
{
    QCOMPARE(widget->minimumHeight(), size.height());
    QCOMPARE(widget->maximumHeight(), size.height());
    QVERIFY(widget->minimumWidth() >= size.width());
    const int room = widget->minimumWidth() + 2 * widget->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    QVERIFY2(room >= widget->sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(room).arg(widget->sizeHint().width())));
}
