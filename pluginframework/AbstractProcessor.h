#pragma once

#include <QObject>
#include <QString>

#include <atomic>

// Base of the workers that run long jobs in a thread of their own (operation queue,
// trace loader and saver, image reader). Other threads reach a worker only by name:
// job methods are invoked queued, cancel directly from the GUI thread, isBusy directly.
//
// Job contract: a job method returns at once when busy; otherwise reportStarted, poll
// isCanceled in its loops (reportCanceled and return without a result when set), report
// rising percentages, then emit its result and reportFinished.
class AbstractProcessor : public QObject
{
    Q_OBJECT

public:
    explicit AbstractProcessor(QObject* parent = nullptr);
    ~AbstractProcessor() override;

    // Requests cancellation of the running job; safe from any thread.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE bool isBusy() const { return mBusy.load(); }

signals:
    // progress: 0 at the start of a job, a percentage, 100 at its end; -1 when no
    // percentage can be given.
    void reportProgress(QString msg, int progress);
    void memoryUnavailable(bool askForPartitionLoad);

protected:
    // The flags change before the signal is emitted.
    void reportStarted(const QString& msg);  // busy, not canceled, (msg, 0)
    void reportFinished(const QString& msg); // idle, not canceled, (msg, 100)
    void reportCanceled();                   // idle, not canceled, ("Canceling...", 100)
    bool isCanceled() const { return mCanceled.load(); }
    void setCanceled(bool canceled) { mCanceled.store(canceled); }
    void setBusy(bool busy) { mBusy.store(busy); }

private:
    std::atomic_bool mBusy{false};
    std::atomic_bool mCanceled{false};
};
