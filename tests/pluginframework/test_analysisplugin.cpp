/*
 * Checks how the analysis plug-in base class runs a worker in a thread of its own: jobs posted as
 * queued calls, progress shown in one reused dialog, cancel from the GUI thread, and a quick end
 * when the plug-in is deleted during a job. The fake worker counts its calls in atomics, because
 * the test reads them in the GUI thread while the job runs in the other. Waits go through
 * qWaitFor, which keeps the GUI event loop turning so that queued reports reach the dialog.
 */
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "platform/qtawesome/QtAwesome.h"
#include "pluginframework/AbstractAnalysisPlugin.h"
#include "pluginframework/AbstractProcessor.h"

// A worker with one job that runs until canceled or until its time is up.
class FakeWorker : public AbstractProcessor
{
    Q_OBJECT

public:
    std::atomic_int cancelCalls{0};
    std::atomic<QThread*> cancelThread{nullptr};
    std::atomic_int jobsDone{0};
    std::atomic_int jobsCanceled{0};

    Q_INVOKABLE void cancel()
    {
        // job() occupies the worker's event loop, so a queued cancel would run only after the job.
        // This is therefore called directly from another thread, and job() sees the request by
        // polling isCanceled().
        ++cancelCalls;
        cancelThread = QThread::currentThread();
        AbstractProcessor::cancel();
    }

public slots:
    void job(int ms)
    {
        if (isBusy())
            return;
        reportStarted(QStringLiteral("Working..."));
        // Each pass sleeps for at least 1 ms, so ms is the shortest run time, and a cancel is
        // noticed at the next pass.
        for (int t = 0; t < ms; ++t) {
            if (isCanceled()) {
                reportCanceled();
                ++jobsCanceled;
                return;
            }
            QThread::msleep(1);
        }
        emit result();
        reportFinished(QStringLiteral("Working..."));
        // Counted last, so a test that sees the new value knows that the result and the final
        // report were already emitted.
        ++jobsDone;
    }
    void report(QString msg, int progress) { emit reportProgress(msg, progress); }

signals:
    void result();
};

// The using declarations let the tests call these base class members directly. initProcessor does
// nothing, so each test decides whether there is a worker.
class FakeAnalysisPlugin : public AbstractAnalysisPlugin
{
    Q_OBJECT

public:
    using AbstractAnalysisPlugin::handleProgress;
    using AbstractAnalysisPlugin::processor;
    using AbstractAnalysisPlugin::processorThread;
    using AbstractAnalysisPlugin::setProcessor;
    void initProcessor() override {}
    QProgressDialog* dialog() const { return findChild<QProgressDialog*>(); }
};

// Gives the first progress dialog among the top-level windows, or null. The test class has a slot
// of the same name, so its methods must write ::progressDialog() to reach this function.
static QProgressDialog* progressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w))
            return d;
    return nullptr;
}

class TestAnalysisPlugin : public QObject
{
    Q_OBJECT

private slots:
    void iconFontIsSetUp();
    void progressDialog();
    void cancelReachesWorkerOnceOnGuiThread();
    void cancelWhileIdleDoesNotCancelNextJob();
    void secondProcessorIgnored();
    void destructionMidJobReturnsQuickly();
    void withoutWorkerNoThreadNoDialog();
};

void TestAnalysisPlugin::iconFontIsSetUp()
{
    FakeAnalysisPlugin plugin;
    QtAwesome* awesome = HasAccessToQtAwesome::getQtAwesome();
    QVERIFY(awesome);
    QCOMPARE(awesome->parent(), &plugin);
    QVERIFY(plugin.inherits("HasAccessToQtAwesome") || plugin.qt_metacast("HasAccessToQtAwesome"));
    QVERIFY(plugin.inherits("AbstractAnalysisPlugin"));
}

void TestAnalysisPlugin::progressDialog()
{
    FakeAnalysisPlugin plugin;
    QVERIFY(!::progressDialog());
    plugin.handleProgress(QStringLiteral("Loading..."), -1);
    QProgressDialog* dialog = ::progressDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Progress"));
    QCOMPARE(dialog->labelText(), QStringLiteral("Loading..."));
    QCOMPARE(dialog->maximum(), 0); // busy indicator
    QVERIFY(dialog->isVisible());

    plugin.handleProgress(QStringLiteral("Loading 40"), 40);
    QCOMPARE(dialog->minimum(), 0);
    QCOMPARE(dialog->maximum(), 100);
    QCOMPARE(dialog->value(), 40);
    QCOMPARE(dialog->labelText(), QStringLiteral("Loading 40"));

    plugin.handleProgress(QStringLiteral("Done"), 100);
    // A value of 100 hides the dialog but keeps it, which the pointer comparison below relies on.
    QVERIFY(!dialog->isVisible());

    plugin.handleProgress(QStringLiteral("Next job"), 0);
    QCOMPARE(::progressDialog(), dialog); // one dialog, reused
    int dialogs = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        dialogs += qobject_cast<QProgressDialog*>(w) ? 1 : 0;
    QCOMPARE(dialogs, 1);
}

void TestAnalysisPlugin::cancelReachesWorkerOnceOnGuiThread()
{
    FakeAnalysisPlugin plugin;
    auto* worker = new FakeWorker;
    QSignalSpy results(worker, &FakeWorker::result);
    plugin.setProcessor(worker);
    // The job would take at least ten seconds, so the click below falls in the middle of it.
    QVERIFY(QMetaObject::invokeMethod(worker, "job", Qt::QueuedConnection, Q_ARG(int, 10000)));
    QVERIFY(QTest::qWaitFor([worker] { return worker->isBusy(); }, 5000));
    QVERIFY(QTest::qWaitFor([] { return ::progressDialog() != nullptr; }, 5000));
    QProgressDialog* dialog = ::progressDialog();
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    // Checked without waiting: the click must have called cancel() before it returned.
    QCOMPARE(worker->cancelCalls.load(), 1);
    QCOMPARE(worker->cancelThread.load(), QThread::currentThread());
    QVERIFY(QTest::qWaitFor([worker] { return worker->jobsCanceled.load() == 1; }, 5000));
    // The label is changed by a report from the worker's thread, so it can arrive after the job
    // has already ended.
    QVERIFY(QTest::qWaitFor([dialog] { return dialog->labelText() == QStringLiteral("Canceling..."); }, 5000));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(results.count(), 0);

    // A new job can start at once and runs to its end.
    QVERIFY(QMetaObject::invokeMethod(worker, "job", Qt::QueuedConnection, Q_ARG(int, 5)));
    QVERIFY(QTest::qWaitFor([worker] { return worker->jobsDone.load() == 1; }, 5000));
    QCOMPARE(worker->cancelCalls.load(), 1);
}

void TestAnalysisPlugin::cancelWhileIdleDoesNotCancelNextJob()
{
    FakeAnalysisPlugin plugin;
    auto* worker = new FakeWorker;
    plugin.setProcessor(worker);
    QVERIFY(QMetaObject::invokeMethod(worker, "cancel", Qt::DirectConnection));
    QVERIFY(QMetaObject::invokeMethod(worker, "job", Qt::QueuedConnection, Q_ARG(int, 20)));
    QVERIFY(QTest::qWaitFor([worker] { return worker->jobsDone.load() == 1; }, 5000));
    QCOMPARE(worker->jobsCanceled.load(), 0);
}

void TestAnalysisPlugin::secondProcessorIgnored()
{
    FakeAnalysisPlugin plugin;
    auto* first = new FakeWorker;
    // This worker is on the stack, which works only because the plug-in refuses it and so never
    // deletes it.
    FakeWorker second;
    plugin.setProcessor(first);
    QThread* thread = plugin.processorThread();
    plugin.setProcessor(&second);
    QCOMPARE(plugin.processorThread(), thread);
    QCOMPARE(plugin.processor(), first);
    QCOMPARE(second.thread(), QThread::currentThread()); // the refused worker stays the caller's
    QCOMPARE(first->thread(), thread);
    QCOMPARE(thread->priority(), QThread::TimeCriticalPriority);
    QCOMPARE(plugin.findChildren<QThread*>().size(), 1);
}

void TestAnalysisPlugin::destructionMidJobReturnsQuickly()
{
    auto* plugin = new FakeAnalysisPlugin;
    QPointer<FakeWorker> worker = new FakeWorker;
    plugin->setProcessor(worker);
    // The job would last a minute, so deletion within 1000 ms shows that it was cut short and not
    // waited out.
    QVERIFY(QMetaObject::invokeMethod(worker, "job", Qt::QueuedConnection, Q_ARG(int, 60000)));
    QVERIFY(QTest::qWaitFor([&worker] { return worker->isBusy(); }, 5000));
    QElapsedTimer timer;
    timer.start();
    delete plugin;
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(worker.isNull()); // deleted when its thread finished
}

void TestAnalysisPlugin::withoutWorkerNoThreadNoDialog()
{
    FakeAnalysisPlugin plugin;
    QVERIFY(plugin.findChildren<QThread*>().isEmpty());
    QVERIFY(QMetaObject::invokeMethod(&plugin, "cancelProcess", Qt::DirectConnection)); // nothing to cancel
    QVERIFY(!::progressDialog());
}

QTEST_MAIN(TestAnalysisPlugin)
#include "test_analysisplugin.moc"
