#pragma once

// Small helpers of the tests that drive real windows: answering the next modal dialog,
// finding tool buttons by text, counting the process's threads by name.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProgressDialog>
#include <QTimer>
#include <QToolButton>

#include <functional>

// Runs answer on the next modal widget as soon as it is shown (polled from the event loop).
// A progress dialog is never the dialog awaited.
inline void whenModal(std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !qobject_cast<QProgressDialog*>(modal)) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

inline QToolButton* toolButtonWithText(QWidget* parent, const QString& text)
{
    for (QToolButton* button : parent->findChildren<QToolButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The progress dialog shown now, if any (a window of its own, not necessarily modal).
inline QProgressDialog* visibleProgress()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<QProgressDialog*>(widget);
        if (progress && progress->isVisible())
            return progress;
    }
    return nullptr;
}

// The shown top-level window of class T (a dialog that exec runs), if any.
template <class T>
T* visibleWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<T*>(widget);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Threads of this process with the given name (as the system lists them).
inline int threadsNamed(const QString& name)
{
    int count = 0;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile comm(tasks.next() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ++count;
    }
    return count;
}
