#pragma once

// Mouse gestures on a video view, named by the scene pixels they touch, and modal dialogs
// answered from a timer.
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

// Calls `answer` with the first modal widget of the given object name that shows up within
// the timeout (polled, so it also finds dialogs opened inside nested event loops). The watcher
// deletes itself when done; a test that expects no dialog waits for that before going on.
inline QPointer<QTimer> whenModal(const QString& objectName, std::function<void(QWidget*)> answer,
                                  int timeoutMs = 30000)
{
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [=]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != objectName) {
            modal = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->isModal() && w->objectName() == objectName)
                    modal = w;
        }
        if (modal || clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            if (modal)
                answer(modal);
        }
    });
    timer->start();
    return timer;
}
} // namespace pathlotest
