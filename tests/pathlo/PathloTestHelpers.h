#pragma once

// Mouse gestures on a video view, named by the scene pixels they touch (modal dialogs are
// answered by the shared whenModal).
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>

#include "tests/support/WindowHelpers.h"

namespace pathlotest
{
// The first viewport pixel whose top-left corner lies in the scene pixel. Below 100 % a screen
// pixel covers several frame pixels: only every second one is reachable at 50 %.
inline QPoint viewPos(QGraphicsView* view, QPoint scene)
{
    const QPointF p = view->viewportTransform().map(QPointF(scene));
    return QPoint(int(std::ceil(p.x() - 1e-6)), int(std::ceil(p.y() - 1e-6)));
}

inline void clickScene(QGraphicsView* view, QPoint scene)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, viewPos(view, scene));
}

inline void dragScene(QGraphicsView* view, QPoint from, QPoint to)
{
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, viewPos(view, from));
    // QTest::mouseMove sends no button state; a plain move event is what the view reads.
    QMouseEvent move(QEvent::MouseMove, viewPos(view, to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, viewPos(view, to));
}
} // namespace pathlotest
