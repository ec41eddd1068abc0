/*
 * Runs an OperationQueue on a thread of its own and checks what it processes, which signals it
 * sends and in what order, for batches, direct runs and canceled runs. A test hands the operations
 * and the run to the queue in one posted call, then calls settle(), which waits for a marker
 * posted behind that call and delivers the signals still pending. After that it reads the
 * harness's events and records and what the RecordingOperation objects noted. Canceling is
 * different: it is called straight from the test thread while the queue's thread may be busy.
 * Tests that cancel in the middle of a run first wait on a semaphore or a counter, so that the run
 * has surely begun.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include "common/HandOver.h"
#include "tests/pluginframework/FakeOperations.h"
#include "pluginframework/ErrorManager.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/PluginFramework.h"

using OpPtr = QSharedPointer<RecordingOperation>;

// The queue as an analyzer runs it: in a thread of its own, reached by name.
class QueueHarness : public QObject
{
    Q_OBJECT

public:
    QueueHarness()
    {
        // The types are registered before a connection is made, since a queued signal can carry an
        // operationData to another thread only if its type is known to the meta-type system.
        registerPluginFrameworkMetaTypes();
        // Created without a parent, because Qt refuses to move an object that has one to another
        // thread. It is deleted by the finished/deleteLater connection and not by the harness.
        queue = new OperationQueue;
        queue->moveToThread(&thread);
        connect(&thread, &QThread::finished, queue, &QObject::deleteLater);
        thread.start(QThread::InheritPriority);
        // setPriority() has an effect only on a running thread, so it has to follow start().
        thread.setPriority(QThread::TimeCriticalPriority);
        // Everything the queue says, in the order the GUI thread sees it.
        connect(queue, &OperationQueue::globalProgressCount, this, [this] { events << QStringLiteral("global"); });
        // The harness is the context object of these connections, so a signal emitted on the
        // queue's thread is queued and handled on the test thread. That keeps events and records
        // free of locks, but it also means nothing is recorded until the test thread processes its
        // events.
        connect(queue, &OperationQueue::clearProgress, this, [this] { events << QStringLiteral("clear"); });
        connect(queue, &OperationQueue::finishBatchWithMsg, this, [this] { events << QStringLiteral("finished"); });
        connect(queue, &OperationQueue::batchStarted, this, [this] { events << QStringLiteral("started"); });
        // The message and percentage are joined into one entry: a message "Done" with 100 becomes
        // "Done 100", the form the tests compare with.
        connect(queue, &OperationQueue::reportProgress, this,
                [this](const QString& msg, int p) { events << QStringLiteral("%1 %2").arg(msg).arg(p); });
        connect(queue, &OperationQueue::finishedOperationProcess, this, [this](const operationData& d) {
            events << QStringLiteral("record");
            records << d;
        });
    }
    ~QueueHarness() override
    {
        // quit() takes effect only when the thread is back in its event loop, so wait() lasts as
        // long as a run still in progress. It can't be left out: destroying a QThread that is
        // still running aborts the program.
        thread.quit();
        thread.wait();
    }

    // The operations are set on the queue's thread, as an analyzer sets them, in the same
    // posted call as the run.
    void batch(const QList<QSharedPointer<Operation>>& ops, const QStringList& files)
    {
        // Counts distinct names, to agree with the queue processing a repeated file once: B, A, B
        // gives 2, not 3.
        const int count = QSet<QString>(files.begin(), files.end()).size();
        // A copy of the pointer, so that the posted call captures the queue and its own copies of
        // the arguments, and neither the harness nor the caller's locals.
        OperationQueue* q = queue;
        QVERIFY(QMetaObject::invokeMethod(queue, handOver::posted([q, ops, count, files] {
            q->setOperations(ops);
            q->setFileCount(count);
            q->startBatchForFilenames(files);
        }), Qt::QueuedConnection));
    }
    void direct(const QList<QSharedPointer<Operation>>& ops, const operationData& data)
    {
        // No file count is set here, unlike in batch(). A single record is handed over, and
        // directRunCopiesRecordBack() expects the operation to see it as a single data set.
        OperationQueue* q = queue;
        QVERIFY(QMetaObject::invokeMethod(queue, handOver::posted([q, ops, data] {
            q->setOperations(ops);
            q->applyOperations(data);
        }), Qt::QueuedConnection));
    }
    // A direct call, which runs on the caller's thread at once. A queued one would line up behind
    // the very run it is meant to stop.
    void cancel() { QVERIFY(QMetaObject::invokeMethod(queue, "cancel", Qt::DirectConnection)); }
    // Waits until the queue's thread has handled everything queued so far.
    bool settle()
    {
        // Shared with the posted call because that call may still run after the wait below has
        // timed out and this function has returned.
        auto reached = std::make_shared<std::atomic_bool>(false);
        // Events posted to one object are delivered in the order of posting, so this marker comes
        // after the batches and direct runs posted earlier.
        QMetaObject::invokeMethod(queue, handOver::posted([reached] { reached->store(true); }), Qt::QueuedConnection);
        const bool ok = QTest::qWaitFor([reached] { return reached->load(); }, 20000);
        // Signals emitted before the marker may still be waiting in this thread's event queue;
        // they have to be delivered before a test compares events. The second pass takes what was
        // posted during the first.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return ok;
    }

    QThread thread;
    OperationQueue* queue = nullptr;
    QStringList events;
    QList<operationData> records;
};

// Each test builds its own harness and operations. What the tests do share is the global thread
// pool, so a test that changes its size must put it back.
class TestOperationQueue : public QObject
{
    Q_OBJECT

private slots:
    void batchOrderAndOnce_data();
    void batchOrderAndOnce();
    void singleDataSetFollowsFileCount_data();
    void singleDataSetFollowsFileCount();
    void workflowChainsProducts();
    void concurrentWhenAllowed();
    void sequentialWhenPoolIsFull();
    void cancelDuringSecondOfThree();
    void cancelWhileIdleThenBatchRuns();
    void cancelWhileIdleThenDirectRunOfSeveral();
    void directRunCopiesRecordBack();
    void directRunWithoutFileGetsNoFileMap();
    void directRunAfterCanceledRun();
    void canceledBatchReportsDoNotJoinTheNext();
    void repeatedCanceledConcurrentBatches();
};

void TestOperationQueue::batchOrderAndOnce_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("processed");
    // The duplicate is dropped and the rest is sorted, so three names given become two processed.
    QTest::newRow("B, A, B") << QStringList({"/d/B.tif", "/d/A.tif", "/d/B.tif"})
                             << QStringList({"/d/A.tif", "/d/B.tif"});
    QTest::newRow("already sorted") << QStringList({"/d/a", "/d/b", "/d/c"}) << QStringList({"/d/a", "/d/b", "/d/c"});
    // Compared as text, "/d/10" comes before "/d/9" because '1' sorts before '9'.
    QTest::newRow("text order, not number order") << QStringList({"/d/10", "/d/9"}) << QStringList({"/d/10", "/d/9"});
}

void TestOperationQueue::batchOrderAndOnce()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, processed);
    QueueHarness h;
    auto op = OpPtr::create();
    // With concurrency off the files are processed one after another; otherwise the order compared
    // below would depend on the pool's threads.
    op->setConcurrent(false);
    h.batch({op}, given);
    QVERIFY(h.settle());
    QCOMPARE(op->processed(), processed);
    // One operation gives one pair of "global" and "clear", however many files there are.
    // workflowChainsProducts() has two operations and gets two pairs.
    QCOMPARE(h.events, QStringList({"started", "global", "clear", "Done 100", "finished"}));
}

void TestOperationQueue::singleDataSetFollowsFileCount_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("single");
    QTest::newRow("one file") << QStringList({"/d/a"}) << true;
    QTest::newRow("two files") << QStringList({"/d/a", "/d/b"}) << false;
}

void TestOperationQueue::singleDataSetFollowsFileCount()
{
    QFETCH(QStringList, files);
    QFETCH(bool, single);
    QueueHarness h;
    auto op = OpPtr::create();
    h.batch({op}, files);
    QVERIFY(h.settle());
    QCOMPARE(op->singleSeen().size(), files.size());
    // The flag depends on the number of files in the batch, so it must be the same for each file;
    // the order in which concurrent files finish doesn't matter here.
    for (bool seen : op->singleSeen())
        QCOMPARE(seen, single);
}

// The second operation gets the products of the first: /d/a becomes /d/a_1, then /d/a_1_2. The
// file map keeps the original input as its key and ends with the last product as the value. The
// files may run concurrently, so the second operation's inputs are compared as a set.
void TestOperationQueue::workflowChainsProducts()
{
    QueueHarness h;
    auto first = OpPtr::create(QStringLiteral("_1"));
    auto second = OpPtr::create(QStringLiteral("_2"));
    // Steps arrive from pool threads: counted on this thread, as an analyzer does.
    int steps = 0;
    // Only the first operation is connected, so two files make two steps although two operations
    // run.
    connect(first.data(), &Operation::concurrentProgress, &h, [&steps] { ++steps; });
    h.batch({first, second}, {QStringLiteral("/d/a"), QStringLiteral("/d/b")});
    QVERIFY(h.settle());
    { const QStringList p = second->processed(); QCOMPARE(QSet<QString>(p.begin(), p.end()), QSet<QString>({"/d/a_1", "/d/b_1"})); }
    QCOMPARE(steps, 2); // one step per file
    QCOMPARE(h.events, QStringList({"started", "global", "clear", "global", "clear", "Done 100", "finished"}));
    // Every step got the same map, and the next run starts with a new one.
    QVERIFY(first->fileMap() == second->fileMap());
    QCOMPARE(first->fileMap()->value(QStringLiteral("/d/a")), QStringLiteral("/d/a_1_2"));
}

void TestOperationQueue::concurrentWhenAllowed()
{
    if (QThreadPool::globalInstance()->maxThreadCount() < 2)
        QSKIP("needs a pool of at least two threads");
    QueueHarness h;
    auto op = OpPtr::create();
    // Each file takes long enough for the next one to start beside it. With steps of no length the
    // files could finish one by one and the peak would stay at 1.
    op->setStepMs(50);
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << QStringLiteral("/d/f%1").arg(i);
    h.batch({op}, files);
    QVERIFY(h.settle());
    QCOMPARE(op->processed().size(), 4);
    // Only a lower bound, since how many files overlap depends on the size of the pool and the
    // load of the machine.
    QVERIFY2(op->peakConcurrency() >= 2, qPrintable(QString::number(op->peakConcurrency())));
}

// Shrinks the global pool to two threads and blocks both, then checks that a batch still
// completes, one file at a time and in sorted order, rather than waiting for a pool thread.
void TestOperationQueue::sequentialWhenPoolIsFull()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int previousMax = pool->maxThreadCount();
    pool->setMaxThreadCount(2);
    // Fill the pool so that no thread is free when the batch looks.
    QSemaphore release;
    QSemaphore started;
    // Started as plain functions: the pool's own task object, made inside Qt, is handed to its
    // thread under Qt's mutex, which a thread-sanitizer build cannot see.
    for (int i = 0; i < 2; ++i)
        pool->start(std::function<void()>([&release, &started] {
            started.release();
            release.acquire();
        }));
    // Waits until both blocking tasks are really running; before that the batch could still find a
    // free thread.
    started.acquire(2);
    {
        QueueHarness h;
        auto op = OpPtr::create();
        op->setStepMs(20);
        h.batch({op}, {QStringLiteral("/d/a"), QStringLiteral("/d/b"), QStringLiteral("/d/c")});
        QVERIFY(h.settle());
        QCOMPARE(op->processed(), QStringList({"/d/a", "/d/b", "/d/c"}));
        QCOMPARE(op->peakConcurrency(), 1);
    }
    release.release(2);
    // The tasks use the two semaphores on this stack, so they have to be over before the function
    // returns. The old size is restored afterwards for the tests that follow.
    pool->waitForDone();
    pool->setMaxThreadCount(previousMax);
}

void TestOperationQueue::cancelDuringSecondOfThree()
{
    QueueHarness h;
    auto first = OpPtr::create(QStringLiteral("_1"));
    auto second = OpPtr::create(QStringLiteral("_2"));
    auto third = OpPtr::create(QStringLiteral("_3"));
    second->setConcurrent(false);
    // The step would take 2000 ms, and the check below allows less than 1500 ms from cancel to
    // settled. The test can pass only if the operation breaks off its step.
    second->setStepMs(2000);
    QSemaphore secondStarted;
    second->setProcessHook([&secondStarted](const QString&) { secondStarted.release(); });
    // If this hook's header stayed in the third operation's data, the check near the end would
    // find it.
    third->setRunHook([](operationData& d) { d.headers << QStringLiteral("left"); });
    h.batch({first, second, third}, {QStringLiteral("/d/a"), QStringLiteral("/d/b"), QStringLiteral("/d/c")});
    QVERIFY(secondStarted.tryAcquire(1, 10000));
    QElapsedTimer timer;
    timer.start();
    h.cancel();
    QVERIFY(h.settle());
    QVERIFY2(timer.elapsed() < 1500, "the second operation did not stop on its flag");
    // Cancel comes once the second operation has begun, so the first has already finished its
    // three files.
    QCOMPARE(first->processed().size(), 3);
    QCOMPARE(second->processed().size(), 1); // stopped on its flag; the other files skipped
    QCOMPARE(second->canceledCount(), 1);
    QVERIFY(third->processed().isEmpty());
    QCOMPARE(h.events.count(QStringLiteral("global")), 3); // the third is still counted
    QVERIFY(h.events.contains(QStringLiteral("Canceling... -1")));
    QVERIFY(!h.events.contains(QStringLiteral("Done 100")));
    QVERIFY(!h.events.contains(QStringLiteral("finished")));
    QCOMPARE(h.events.last(), QStringLiteral("global")); // nothing after the third is counted
    QVERIFY(third->data().headers.isEmpty());
    // A canceled batch sends no finished signal, yet its state still ends as Finished. Code that
    // waits for the signal alone would not notice the end of a canceled run.
    QCOMPARE(h.queue->state(), int(OperationQueue::Finished));
}

// A cancel with nothing running must not be remembered, or the next batch would stop before its
// first file.
void TestOperationQueue::cancelWhileIdleThenBatchRuns()
{
    QueueHarness h;
    h.cancel(); // nothing runs: dropped
    QVERIFY(h.settle());
    QVERIFY(h.events.isEmpty());
    auto op = OpPtr::create();
    h.batch({op}, {QStringLiteral("/d/a"), QStringLiteral("/d/b")});
    QVERIFY(h.settle());
    QCOMPARE(op->processed().size(), 2);
    QVERIFY(h.events.contains(QStringLiteral("finished")));
}

void TestOperationQueue::cancelWhileIdleThenDirectRunOfSeveral()
{
    QueueHarness h;
    // No settle() is needed before the run is posted, as cancel() has already returned on this
    // thread.
    h.cancel();
    auto first = OpPtr::create(QStringLiteral("_1"));
    auto second = OpPtr::create(QStringLiteral("_2"));
    operationData data;
    data.filePath = QStringLiteral("/d/stack.tif");
    h.direct({first, second}, data);
    QVERIFY(h.settle());
    QCOMPARE(first->processed(), QStringList({"/d/stack.tif"}));
    QCOMPARE(second->processed(), QStringList({"/d/stack.tif_1"}));
    QCOMPARE(h.records.size(), 1);
    // The record passes through both operations and comes back once, with the path grown from
    // /d/stack.tif to /d/stack.tif_1 and then /d/stack.tif_1_2.
    QCOMPARE(h.records.at(0).filePath, QStringLiteral("/d/stack.tif_1_2"));
    QCOMPARE(second->runSuffixes(), QStringList({"_2"}));
}

// Sends frames without a file path. What the operation adds to its data must come back in the
// record, together with the operation's own suffix.
void TestOperationQueue::directRunCopiesRecordBack()
{
    QueueHarness h;
    auto op = OpPtr::create(QStringLiteral("_Cells"));
    op->setRunHook([](operationData& d) {
        d.headers << QStringLiteral("ROI 1");
        d.contours << Contour();
    });
    operationData data;
    data.frames << Image();
    h.direct({op}, data);
    QVERIFY(h.settle());
    // A direct run has no "started", "global", "clear" or "finished", and its progress reaches 100
    // before the record arrives.
    QCOMPARE(h.events, QStringList({"Done 100", "record"}));
    QCOMPARE(h.records.size(), 1);
    QCOMPARE(h.records.at(0).headers, QStringList({"ROI 1"}));
    QCOMPARE(h.records.at(0).contours.size(), 1);
    QCOMPARE(h.records.at(0).suffix, QStringLiteral("_Cells"));
    QCOMPARE(op->singleSeen(), QList<bool>({true}));
    QVERIFY(op->runThreads().at(0) != &h.thread); // on the pool, never on the queue's thread
    QVERIFY(op->data().headers.isEmpty());       // cleared after the run
}

void TestOperationQueue::directRunWithoutFileGetsNoFileMap()
{
    QueueHarness h;
    auto op = OpPtr::create();
    op->setRunHook([](operationData&) {});
    operationData data;
    data.frames << Image();
    h.direct({op}, data);
    QVERIFY(h.settle());
    // One entry for one run: without a file path there is no input to map, so the operation gets
    // no file map.
    QCOMPARE(op->fileMapSeen(), QList<bool>({false}));
}

void TestOperationQueue::directRunAfterCanceledRun()
{
    QueueHarness h;
    auto slow = OpPtr::create();
    slow->setStepMs(3000);
    QSemaphore started;
    slow->setProcessHook([&started](const QString&) { started.release(); });
    operationData data;
    data.filePath = QStringLiteral("/d/a.tif");
    h.direct({slow}, data);
    QVERIFY(started.tryAcquire(1, 10000));
    h.cancel();
    QVERIFY(h.settle());
    QVERIFY(h.records.isEmpty());
    // A canceled direct run reports neither "Done 100" nor a record. A caller that waits for the
    // record must also reckon with it never coming.
    QCOMPARE(h.events, QStringList({"Canceling... -1"}));

    auto next = OpPtr::create();
    // The same data can be used again because the posted call works on its own copy. The path ends
    // in "_op", the suffix of an operation created without one.
    h.direct({next}, data);
    QVERIFY(h.settle());
    QCOMPARE(h.records.size(), 1);
    QCOMPARE(h.records.at(0).filePath, QStringLiteral("/d/a.tif_op"));
}

void TestOperationQueue::canceledBatchReportsDoNotJoinTheNext()
{
    QueueHarness h;
    ErrorManager errors;
    // The reports and this clear go to the same receiver, so they are handled in the order they
    // were posted: late reports of the old batch first, then the clear, then the reports of the
    // new batch.
    QObject::connect(h.queue, &OperationQueue::batchStarted, &errors, &ErrorManager::clear);
    auto failing = OpPtr::create();
    failing->setConcurrent(false);
    failing->setStepMs(2000);
    QSemaphore started;
    // The report is emitted before the semaphore is released, so it is on its way when the test
    // cancels. The operation is captured as a plain pointer, since a shared one inside its own
    // hook would keep the operation alive for good.
    failing->setProcessHook([&started, op = failing.data()](const QString& file) {
        emit op->sendErrorFile(file, QStringLiteral("big"));
        started.release();
    });
    QObject::connect(failing.data(), &Operation::sendErrorFile, &errors, &ErrorManager::addError);
    h.batch({failing}, {QStringLiteral("/d/old1"), QStringLiteral("/d/old2")});
    QVERIFY(started.tryAcquire(1, 10000));
    h.cancel();
    QVERIFY(h.settle());
    // Only /d/old1 was reported; the cancel came before /d/old2 was begun.
    QCOMPARE(errors.count(), 1);

    auto quick = OpPtr::create();
    quick->setProcessHook([op = quick.data()](const QString& file) { emit op->sendErrorFile(file, QStringLiteral("Cell")); });
    QObject::connect(quick.data(), &Operation::sendErrorFile, &errors, &ErrorManager::addError);
    h.batch({quick}, {QStringLiteral("/d/new")});
    QVERIFY(h.settle());
    QCOMPARE(errors.errors().keys(), QStringList({"/d/new"}));
}

// Many files written and deleted by concurrent tasks, canceled mid-batch, several times:
// the queue's map, flags and signals must stay consistent (run under the thread sanitizer).
void TestOperationQueue::repeatedCanceledConcurrentBatches()
{
    // Declared before the harness and so destroyed after it: the queue's thread has ended by the
    // time the folder is removed.
    QTemporaryDir dir;
    QueueHarness h;
    // Rounds 0 and 2 are canceled, rounds 1 and 3 run to the end, so each full round follows a
    // canceled one on the same queue.
    for (int round = 0; round < 4; ++round) {
        QStringList files;
        for (int i = 0; i < 50; ++i) {
            const QString path = dir.filePath(QStringLiteral("r%1_f%2.dat").arg(round).arg(i, 2, 10, QLatin1Char('0')));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("input");
            files << path;
        }
        auto writer = OpPtr::create(QStringLiteral(".w"));
        auto remover = OpPtr::create(QStringLiteral(".x"));
        QAtomicInt processedFiles;
        // Makes the hook for either operation. For r1_f00.dat the writer makes r1_f00.dat.w; the
        // remover gets that file, makes r1_f00.dat.w.x and then has the .w file removed.
        const auto writeProduct = [&processedFiles](Operation* op, const QString& suffix) {
            return [&processedFiles, op, suffix](const QString& file) {
                QFile out(file + suffix);
                if (out.open(QIODevice::WriteOnly))
                    out.write("product");
                out.close();
                op->removeIntermediateFile(file); // inputs stay, products of earlier steps go
                processedFiles.ref();
                QThread::msleep(2);
            };
        };
        writer->setProcessHook(writeProduct(writer.data(), QStringLiteral(".w")));
        remover->setProcessHook(writeProduct(remover.data(), QStringLiteral(".x")));
        // The harness serves four rounds; a "finished" left from a full round would make the next
        // canceled round fail.
        h.events.clear();
        h.batch({writer, remover}, files);
        if (round % 2 == 0) {
            // 20 of the 100 steps are enough to show that the batch is under way, with plenty left
            // for the cancel to interrupt.
            QVERIFY(QTest::qWaitFor([&processedFiles] { return processedFiles.loadAcquire() >= 20; }, 20000));
            h.cancel();
        }
        QVERIFY(h.settle());
        for (const QString& input : qAsConst(files))
            QVERIFY2(QFile::exists(input), qPrintable(input)); // inputs are never deleted
        if (round % 2 == 1) {
            QVERIFY(h.events.contains(QStringLiteral("finished")));
            // 50 files through two operations make 100 steps.
            QCOMPARE(processedFiles.loadAcquire(), 100);
            // The intermediate products of the first step are gone; the last step's stay.
            QVERIFY(!QFile::exists(files.first() + QStringLiteral(".w")));
            QVERIFY(QFile::exists(files.first() + QStringLiteral(".w.x")));
        } else {
            QVERIFY(!h.events.contains(QStringLiteral("finished")));
        }
    }
}

// The tests run without a running event loop of their own, so queued signals are delivered only
// while settle() or another wait processes events. The moc output is included below because the
// Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestOperationQueue)
#include "test_operationqueue.moc"
