#pragma once

// A caller that starts a worker thread and needs what the thread sets up first has no event
// loop to wait in: it polls, every millisecond, until `done` holds or `ms` have passed (false).

#include <QElapsedTimer>
#include <QThread>

template <class Done>
bool pollUntil(Done done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        if (done())
            return true;
        QThread::msleep(1);
    }
    return false;
}
