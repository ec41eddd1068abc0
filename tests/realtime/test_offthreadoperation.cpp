// The lock-in run beside the GUI thread: the same values as the lock-in computes in the
// thread that feeds it (and as it computed before it moved: the table), never computed on the
// feeding thread, handed over a block later, everything in hand at flush (the recording's end
// is saved from the model right after it), nothing of before a reset, and a worker that falls
// behind holds the feeder up instead of queueing without bound.

#include "realtime/LockinOperation.h"
#include "realtime/OffThreadOperation.h"
#include "usb/DataModel.h"

#include <QtTest>

#include <QSemaphore>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using Points = QVector<QPointF>;

constexpr double rate = 12166.0;
constexpr int blockPoints = 122; // a 10 ms display tick at 12166 Hz
constexpr int droppedSample = 20000;

// Four seconds of a carrier whose amplitude moves slowly, as a fluorescence signal does, with
// one sample missing from the stream (the receiver stamps by count: the later times close up),
// so that the lock-in's repair runs too.
Points input()
{
    Points p;
    const int n = int(rate) * 4;
    p.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (i == droppedSample)
            continue;
        const int stamp = i < droppedSample ? i : i - 1;
        const double t = i / rate;
        const double level = 1.0 + 0.3 * std::sin(2 * M_PI * 0.7 * t);
        p.append(QPointF(stamp / rate, level * std::sin(2 * M_PI * 208.616 * t) + 0.02 * std::sin(2 * M_PI * 2999 * t)));
    }
    return p;
}

QVector<Points> blocks()
{
    const Points all = input();
    QVector<Points> out;
    for (int b = 0; b < all.size(); b += blockPoints)
        out.append(all.mid(b, blockPoints));
    return out;
}

struct Collector
{
    explicit Collector(RealTimeOperation *op)
    {
        QObject::connect(op, &RealTimeOperation::sendProcessedData, [this](const Points &p) { calls.append(p); });
    }
    int points() const
    {
        int n = 0;
        for (const Points &p : calls)
            n += p.size();
        return n;
    }
    QVector<Points> calls;
};

// What the lock-in released for this input before it ran on a worker thread (computed in the
// thread that fed it, blocks of 122 points, then flushed): every release's size, and a sample
// of the points (release, index in it, time, value).
// The ninth release holds the sample put back; the last is the flush's.
const QVector<int> releaseSizes{2024, 2074, 2074, 2074, 2074, 2074, 2074, 2074, 2075, 2074, 2074, 2074,
                                2074, 2074, 2074, 2074, 2074, 2074, 2074, 2074, 2074, 2074, 2084};
struct Sample
{
    int release;
    int index;
    double time;
    double value;
};
const QVector<Sample> reference{
    {0, 0, 0.082278481012658222, 1.1060634580943516},
    {0, 1, 0.082360677297386164, 1.1061667692077093},
    {0, 777, 0.14614499424626007, 1.1795360253958695},
    {0, 2023, 0.24856156501726123, 1.2660040169500191},
    {7, 0, 1.2714943284563538, 0.80919310353560958},
    {7, 1500, 1.3947887555482492, 0.95568414006258884},
    {7, 2073, 1.4418872266973533, 1.0175694089717684},
    {8, 0, 1.4419694229820812, 1.0176761305266313},
    {8, 777, 1.505835936215683, 1.0998581878909832},
    {8, 2074, 1.6124445175078086, 1.2167733218388153},
    {9, 0, 1.6125267137925365, 1.2168473580465846},
    {9, 1500, 1.735821140884432, 1.292318060933459},
    {22, 0, 3.8287029426269932, 0.72893011814072217},
    {22, 777, 3.892569455860595, 0.70424172612486213},
    {22, 2083, 3.9999178037152721, 0.72051455270688425},
};

QVector<Points> lockinInThisThread()
{
    LockinOperation op{LockinParameters{}};
    Collector out(&op);
    for (const Points &b : blocks())
        op.processData(b);
    op.flush();
    return out.calls;
}

// Blocks the worker until released, for the bound.
class GatedOperation : public RealTimeOperation
{
public:
    explicit GatedOperation(QSemaphore *gate)
        : mGate(gate)
    {
    }
    void reset() override {}
    void processData(Points points) override
    {
        mGate->acquire();
        emit sendProcessedData(points);
    }
    void flush() override {}

private:
    QSemaphore *mGate;
};

} // namespace

class TestOffThreadOperation : public QObject
{
    Q_OBJECT

private slots:
    void lockinValuesUnchanged();
    void lockinRunsOffTheFeedingThread();
    void flushLeavesTheLastWindowInTheModel();
    void resetDropsWhatTheWorkerHasInHand();
    void boundedWhenTheWorkerFallsBehind();
};

void TestOffThreadOperation::lockinValuesUnchanged()
{
    const QVector<Points> here = lockinInThisThread();
    OffThreadOperation op(new LockinOperation(LockinParameters{}));
    Collector out(&op);
    for (const Points &b : blocks())
        op.processData(b);
    op.flush();

    // Bit for bit what the lock-in gives in the feeding thread, release by release.
    QCOMPARE(out.calls.size(), here.size());
    for (int r = 0; r < here.size(); ++r) {
        QCOMPARE(out.calls.at(r).size(), here.at(r).size());
        for (int i = 0; i < here.at(r).size(); ++i)
            if (out.calls.at(r).at(i) != here.at(r).at(i))
                QFAIL(qPrintable(QString("release %1, point %2: %3, %4 against %5, %6")
                                     .arg(r)
                                     .arg(i)
                                     .arg(out.calls.at(r).at(i).x(), 0, 'g', 17)
                                     .arg(out.calls.at(r).at(i).y(), 0, 'g', 17)
                                     .arg(here.at(r).at(i).x(), 0, 'g', 17)
                                     .arg(here.at(r).at(i).y(), 0, 'g', 17)));
    }
    // And what it gave before it moved: the same releases, the same times, the same values (to
    // rounding of the transforms, which may take other instructions on another processor).
    QVector<int> sizes;
    for (const Points &p : out.calls)
        sizes << p.size();
    QCOMPARE(sizes, releaseSizes);
    for (const Sample &s : reference) {
        const QPointF p = out.calls.at(s.release).at(s.index);
        QCOMPARE(p.x(), s.time);
        QVERIFY2(std::abs(p.y() - s.value) <= 1e-12 * std::max(1.0, std::abs(s.value)),
                 qPrintable(QString("release %1, point %2: %3 against %4")
                                .arg(s.release)
                                .arg(s.index)
                                .arg(p.y(), 0, 'g', 17)
                                .arg(s.value, 0, 'g', 17)));
    }
}

void TestOffThreadOperation::lockinRunsOffTheFeedingThread()
{
    auto *lockin = new LockinOperation(LockinParameters{});
    OffThreadOperation op(lockin);
    Collector out(&op);
    std::atomic<int> releasedOnWorker{0};
    std::atomic<int> releasedHere{0};
    QThread *feeding = QThread::currentThread();
    connect(
        lockin, &RealTimeOperation::sendProcessedData, lockin,
        [&](const Points &) { ++(QThread::currentThread() == feeding ? releasedHere : releasedOnWorker); },
        Qt::DirectConnection);

    // The first window is due with the 33rd block (4004 points): the call that hands it over
    // returns before anything is released, and nothing is computed here.
    const QVector<Points> in = blocks();
    for (int b = 0; b < 33; ++b)
        op.processData(in.at(b));
    QCOMPARE(out.calls.size(), 0);
    QElapsedTimer waited;
    waited.start();
    while (releasedOnWorker.load() == 0 && waited.elapsed() < 10000)
        QThread::msleep(1);
    QCOMPARE(releasedOnWorker.load(), 1);
    QCOMPARE(out.calls.size(), 0);
    // The next block's call hands the finished window to the trace, without an event loop.
    op.processData(in.at(33));
    QCOMPARE(out.calls.size(), 1);
    QCOMPARE(out.calls.first().size(), releaseSizes.first());

    // And the event loop hands it over when no block comes.
    for (int b = 34; b < in.size(); ++b)
        op.processData(in.at(b));
    QTRY_COMPARE(out.calls.size(), releaseSizes.size() - 1);
    op.flush();
    QCOMPARE(out.calls.size(), releaseSizes.size());
    QCOMPARE(releasedHere.load(), 0);
    QCOMPARE(releasedOnWorker.load(), releaseSizes.size());
}

void TestOffThreadOperation::flushLeavesTheLastWindowInTheModel()
{
    // The console saves the recording's end from the models as soon as they are flushed.
    DataModel model;
    model.setOperation(new OffThreadOperation(new LockinOperation(LockinParameters{})));
    for (const Points &b : blocks())
        model.addDataPoints(b);
    model.flush();
    int expected = 0;
    for (int size : releaseSizes)
        expected += size;
    QCOMPARE(model.getNewPointCount(), expected);
}

void TestOffThreadOperation::resetDropsWhatTheWorkerHasInHand()
{
    OffThreadOperation op(new LockinOperation(LockinParameters{}));
    Collector out(&op);
    const QVector<Points> in = blocks();
    for (int b = 0; b < 33; ++b)
        op.processData(in.at(b));
    // The window is with the worker (or done, not yet handed over) when the model is cleared.
    op.reset();
    op.finishPending();
    QCOMPARE(out.calls.size(), 0);
    QCOMPARE(op.blocksInFlight(), 0);
    // Fed afresh, it starts from nothing: the first release is the first release.
    for (int b = 0; b < 34; ++b)
        op.processData(in.at(b));
    op.finishPending();
    QCOMPARE(out.calls.size(), 1);
    QCOMPARE(out.calls.first(), lockinInThisThread().first());
}

void TestOffThreadOperation::boundedWhenTheWorkerFallsBehind()
{
    QSemaphore gate;
    OffThreadOperation op(new GatedOperation(&gate));
    Collector out(&op);
    const Points block{QPointF(0, 1)};
    for (int b = 0; b < OffThreadOperation::maxBlocksInFlight; ++b)
        op.processData(block);
    QCOMPARE(op.blocksInFlight(), OffThreadOperation::maxBlocksInFlight);

    // One more waits until the worker has finished one.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate.release(1);
    });
    QElapsedTimer held;
    held.start();
    // The wait is told, once.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("64 blocks behind its input"));
    op.processData(block);
    const qint64 heldMs = held.elapsed();
    opener.join();
    QVERIFY2(heldMs >= 250, qPrintable(QString("held %1 ms").arg(heldMs)));
    QCOMPARE(op.blocksInFlight(), OffThreadOperation::maxBlocksInFlight);
    QCOMPARE(out.calls.size(), 1);
    QCOMPARE(op.timesHeldUp(), 1);

    // Held up again in the same acquisition: counted, not told again.
    std::thread again([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.release(1);
    });
    op.processData(block);
    again.join();
    QCOMPARE(op.timesHeldUp(), 2);

    gate.release(OffThreadOperation::maxBlocksInFlight);
    op.finishPending();
    QCOMPARE(out.calls.size(), OffThreadOperation::maxBlocksInFlight + 2);
    QCOMPARE(op.blocksInFlight(), 0);
}

QTEST_GUILESS_MAIN(TestOffThreadOperation)
#include "test_offthreadoperation.moc"
