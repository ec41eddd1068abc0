#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "widgets/StopWatchTimer.h"

// Timers wake late, never early, and a loaded machine adds tens of milliseconds: the checks
// compare with the wall-clock time the test itself measured around each run.

class TestStopWatch : public QObject
{
    Q_OBJECT

private slots:
    void neverStarted();
    void totalsAcrossPauses();
    void resetWhileRunning();
    void stopWhenStoppedKeepsTotal();
    void restartDropsTheRunningTime();
    void ticksWhileRunning();
};

void TestStopWatch::neverStarted()
{
    StopWatchTimer watch;
    QCOMPARE(watch.elapsed(), qint64(0));
    QVERIFY(!watch.isRunning());
    watch.reset();
    QCOMPARE(watch.elapsed(), qint64(0));
}

void TestStopWatch::totalsAcrossPauses()
{
    StopWatchTimer watch;
    QElapsedTimer wall;

    wall.start();
    watch.start();
    QVERIFY(watch.isRunning());
    QTest::qWait(300);
    watch.stop();
    const qint64 first = wall.elapsed();
    QVERIFY(!watch.isRunning());

    // The pause does not count.
    QTest::qWait(150);
    const qint64 stopped = watch.elapsed();
    QTest::qWait(50);
    QCOMPARE(watch.elapsed(), stopped);

    wall.restart();
    watch.start();
    QTest::qWait(200);
    watch.stop();
    const qint64 second = wall.elapsed();

    const qint64 total = watch.elapsed();
    // About 500 ms: never less (each run is read in whole milliseconds), never more than the
    // runs took by the wall clock.
    QVERIFY2(total >= 498 && total <= first + second + 2, qPrintable(QString::number(total)));

    watch.reset();
    QCOMPARE(watch.elapsed(), qint64(0));
    QVERIFY(!watch.isRunning());
}

void TestStopWatch::resetWhileRunning()
{
    StopWatchTimer watch;
    watch.start();
    QTest::qWait(200);
    QVERIFY(watch.elapsed() >= 199);

    QElapsedTimer wall;
    wall.start();
    watch.reset();
    QVERIFY(watch.isRunning());
    QVERIFY(watch.elapsed() <= wall.elapsed() + 1);

    QTest::qWait(100);
    const qint64 afterReset = watch.elapsed();
    QVERIFY2(afterReset >= 99 && afterReset <= wall.elapsed() + 1, qPrintable(QString::number(afterReset)));
    watch.stop();
}

void TestStopWatch::stopWhenStoppedKeepsTotal()
{
    StopWatchTimer watch;
    watch.start();
    QTest::qWait(100);
    watch.stop();
    const qint64 total = watch.elapsed();
    QVERIFY(total >= 99);

    watch.stop();
    QCOMPARE(watch.elapsed(), total);
    QTest::qWait(50);
    watch.stop();
    QCOMPARE(watch.elapsed(), total);
}

void TestStopWatch::restartDropsTheRunningTime()
{
    StopWatchTimer watch;
    watch.start();
    QTest::qWait(200);

    QElapsedTimer wall;
    wall.start();
    watch.start();
    QTest::qWait(100);
    watch.stop();
    const qint64 total = watch.elapsed();
    QVERIFY2(total >= 99 && total <= wall.elapsed() + 1, qPrintable(QString::number(total)));
}

void TestStopWatch::ticksWhileRunning()
{
    StopWatchTimer watch;
    QSignalSpy ticks(&watch, &StopWatchTimer::timeout);
    watch.start();
    QTest::qWait(330);
    // A 16 ms period gives about 20 ticks; a busy machine may drop some.
    QVERIFY2(ticks.count() >= 8 && ticks.count() <= 22, qPrintable(QString::number(ticks.count())));

    watch.stop();
    ticks.clear();
    QTest::qWait(100);
    QCOMPARE(ticks.count(), 0);
}

QTEST_MAIN(TestStopWatch)
#include "test_stopwatch.moc"
