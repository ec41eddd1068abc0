#pragma once

// Small helpers of the tests that drive real windows: finding a child widget by name,
// answering the next modal dialog, finding tool buttons by text, a combo box's item texts,
// counting the process's threads by name.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

// The child of parent of type T and the given object name. A missing one ends the test run
// with its name at once: a null pointer would only crash later without saying which widget
// the window lacked, and a warning would scroll by before the crash.
template <typename T>
T* child(const QObject* parent, const QString& name)
{
    T* found = parent->findChild<T*>(name);
    if (!found)
        qFatal("no child %s of type %s", qPrintable(name), T::staticMetaObject.className());
    return found;
}

template <typename T>
T* child(const QObject& parent, const QString& name)
{
    return child<T>(&parent, name);
}

// The texts of a combo box's items, in their order.
inline QStringList comboTexts(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// Runs answer on the next modal widget as soon as it is shown (polled from the event loop).
// A progress dialog is never the dialog awaited.
inline void whenModal(std::function<void(QWidget*)> answer)
{
    // Owned by the application: a watcher whose dialog never came goes with it, not leaked.
    auto* timer = new QTimer(QCoreApplication::instance());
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

// Calls `answer` with the first modal widget of the given object name that shows up within
// the timeout (polled, so it also finds dialogs opened inside nested event loops). The watcher
// deletes itself when done; a test that expects no dialog waits for that before going on.
inline QPointer<QTimer> whenModal(const QString& objectName, std::function<void(QWidget*)> answer,
                                  int timeoutMs = 30000)
{
    auto* timer = new QTimer(QCoreApplication::instance());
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
