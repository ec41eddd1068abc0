#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so that a session
// ended from outside (a terminal closed, a logout, kill) ends like a closed window: the
// instruments get their stop and shutdown commands, the savers write what they hold and
// the single-instance lock goes. The handlers only write the signal number to a pipe
// (the one thing safe there); a socket notifier reads it in the event loop.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up (the default actions stay).
    bool isActive() const { return mNotifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* mNotifier = nullptr;
};
