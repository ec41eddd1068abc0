/*
 * Checks how a DataModel keeps time/value points in order, trims them by time, shares them with
 * its copies and passes new blocks through an attached operation. The tests write through the
 * model's public calls and read the points back from its container, often next to a plain vector
 * that is kept up to date by the same rules. A recording operation that doubles values stands in
 * for real processing, so a stored value shows whether its point went through an operation.
 * Ownership is followed with guarded pointers that turn null when an operation is deleted.
 */
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "realtime/ArtifactFilterOperation.h"
#include "usb/DataModel.h"
#include "realtime/RealTimeOperation.h"
#include "common/TraceKinds.h"

namespace {

// Records what the model hands it and emits every point with its value doubled.
class RecordingOperation : public RealTimeOperation
{
public:
    // Call names in the order they arrive, so a test can compare both which calls were made and
    // their sequence.
    QStringList calls;
    QVector<QPointF> lastReference;

    void reset() override { calls << "reset"; }
    void flush() override { calls << "flush"; }
    void addReferenceData(QVector<QPointF> points) override
    {
        calls << "reference";
        lastReference = points;
    }
    // The points come by value, so doubling them leaves the caller's block alone. The factor also
    // exposes double handling: a 1 is stored as 2 after one pass and would be 4 after two.
    void processData(QVector<QPointF> points) override
    {
        calls << "process";
        for (QPointF &p : points)
            p.setY(p.y() * 2);
        emit sendProcessedData(points);
    }
};

// Walks the container from begin to end without sorting, so comparing the result also checks the
// stored order.
QVector<QPointF> pointsOf(const DataModel &model)
{
    QVector<QPointF> result;
    const auto data = model.getData();
    for (auto it = data->constBegin(); it != data->constEnd(); ++it)
        result << QPointF(it->key, it->value);
    return result;
}

QVector<double> keysOf(const DataModel &model)
{
    QVector<double> keys;
    for (const QPointF &p : pointsOf(model))
        keys << p.x();
    return keys;
}

} // namespace

class TestDataModel : public QObject
{
    Q_OBJECT

private slots:
    void newModelIsEmpty();
    // Qt Test runs a function ending in _data first and then calls the test of the same name once
    // per row.
    void addedPointsStaySorted_data();
    void addedPointsStaySorted();
    void removeDataBefore_data();
    void removeDataBefore();
    void removalBlocksAreContinuous();
    void largeStoreKeepsEveryPoint_data();
    void largeStoreKeepsEveryPoint();
    void copySharesPointsAndOperation();
    void operationReceivesPoints();
    void operationReplacement();
    void artifactFilterSwitch();
};

void TestDataModel::newModelIsEmpty()
{
    DataModel model;
    QCOMPARE(model.getNewPointCount(), 0);
    // An index of -1 goes with hasDataIndex() being false; index 0 is a usable value elsewhere in
    // these tests.
    QCOMPARE(model.getDataIndex(), -1);
    QVERIFY(!model.hasDataIndex());
    QCOMPARE(model.getGraph(), nullptr);
    QVERIFY(model.getData()->autoSqueeze());
    // An empty block must be accepted and leave the count at 0.
    model.addProcessedPoints({});
    QCOMPARE(model.getNewPointCount(), 0);
}

void TestDataModel::addedPointsStaySorted_data()
{
    QTest::addColumn<QVector<QVector<QPointF>>>("blocks");
    QTest::addColumn<QVector<QPointF>>("expected");

    QTest::newRow("in order, one block")
        << QVector<QVector<QPointF>>{{{0, 1}, {1, 2}, {2, 3}}}
        << QVector<QPointF>{{0, 1}, {1, 2}, {2, 3}};
    QTest::newRow("blocks in order")
        << QVector<QVector<QPointF>>{{{0, 1}, {1, 2}}, {{2, 3}, {3, 4}}}
        << QVector<QPointF>{{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    QTest::newRow("later block goes in front")
        << QVector<QVector<QPointF>>{{{5, 1}, {6, 2}}, {{1, 3}, {2, 4}}}
        << QVector<QPointF>{{1, 3}, {2, 4}, {5, 1}, {6, 2}};
    QTest::newRow("out of order inside a block")
        << QVector<QVector<QPointF>>{{{3, 1}, {1, 2}, {2, 3}, {0, 4}}}
        << QVector<QPointF>{{0, 4}, {1, 2}, {2, 3}, {3, 1}};
    QTest::newRow("inserted in the middle")
        << QVector<QVector<QPointF>>{{{0, 1}, {4, 2}}, {{2, 3}}}
        << QVector<QPointF>{{0, 1}, {2, 3}, {4, 2}};
    QTest::newRow("equal times keep arrival order at the end")
        << QVector<QVector<QPointF>>{{{0, 1}, {1, 2}}, {{1, 3}, {1, 4}}}
        << QVector<QPointF>{{0, 1}, {1, 2}, {1, 3}, {1, 4}};
    // The new point at time 1 goes behind both stored points of that time but before the one at 5,
    // giving values 1, 2, 3, 4, 9.
    QTest::newRow("equal times keep arrival order in the middle")
        << QVector<QVector<QPointF>>{{{0, 1}, {1, 2}, {1, 3}, {5, 9}}, {{1, 4}}}
        << QVector<QPointF>{{0, 1}, {1, 2}, {1, 3}, {1, 4}, {5, 9}};
    QTest::newRow("equal to the first time")
        << QVector<QVector<QPointF>>{{{1, 1}, {2, 2}}, {{1, 3}}}
        << QVector<QPointF>{{1, 1}, {1, 3}, {2, 2}};
}

void TestDataModel::addedPointsStaySorted()
{
    QFETCH(QVector<QVector<QPointF>>, blocks);
    QFETCH(QVector<QPointF>, expected);

    DataModel model;
    for (const auto &block : blocks)
        model.addDataPoints(block);
    QCOMPARE(pointsOf(model), expected);
    // Despite its name the count covers all stored points, not just those of the last block: two
    // blocks of two give 4.
    QCOMPARE(model.getNewPointCount(), expected.size());
}

// The rule in these rows: points with 0 <= key <= t leave, the one exactly at t included, and
// points with negative times stay whatever t is. For t = 0.2 the keys 0.0, 0.1 and 0.2 go, while
// -0.5, -0.25 and 0.3 remain.
void TestDataModel::removeDataBefore_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<QVector<double>>("kept");

    const QVector<double> all{-0.5, -0.25, 0.0, 0.1, 0.2, 0.3};
    QTest::newRow("negative time") << -0.1 << all;
    QTest::newRow("time 0 takes the point at 0") << 0.0 << QVector<double>{-0.5, -0.25, 0.1, 0.2, 0.3};
    QTest::newRow("up to and with a point") << 0.2 << QVector<double>{-0.5, -0.25, 0.3};
    QTest::newRow("between points") << 0.15 << QVector<double>{-0.5, -0.25, 0.2, 0.3};
    QTest::newRow("past the last point") << 7.0 << QVector<double>{-0.5, -0.25};
}

void TestDataModel::removeDataBefore()
{
    QFETCH(double, t);
    QFETCH(QVector<double>, kept);

    DataModel model;
    model.addDataPoints({{-0.5, 1}, {-0.25, 1}, {0.0, 1}, {0.1, 1}, {0.2, 1}, {0.3, 1}});
    model.removeDataBefore(t);
    QCOMPARE(keysOf(model), kept);

    // Without negative times (the common case, served from the front of the container).
    DataModel positive;
    positive.addDataPoints({{0.0, 1}, {0.1, 1}, {0.2, 1}, {0.3, 1}});
    positive.removeDataBefore(t);
    QVector<double> keptPositive;
    // The expected keys follow from the same row by leaving out the negative ones, as this model
    // never held them.
    for (double k : kept) {
        if (k >= 0.0)
            keptPositive << k;
    }
    QCOMPARE(keysOf(positive), keptPositive);
}

// A console saves the oldest points of its traces block after block and then drops them up to
// the time of the last saved point. Whatever the block sizes, every sample must be saved exactly
// once, in order.
void TestDataModel::removalBlocksAreContinuous()
{
    const double rate = 12166.0;
    const int pointsToKeep = 2000;
    // int(364.98) gives 364 and the batch below is int(121.66) = 121. The first save comes after
    // 20 batches, when 2420 points are held and 420 are in excess; later ones come every 4 batches
    // with 484 points, since 3 batches bring just 363.
    const int minPointsToSave = int(rate * 0.03);
    const int batch = int(rate / 100);

    DataModel analog;
    DataModel digital;
    QVector<QPointF> savedAnalog;
    QVector<QPointF> savedDigital;
    qint64 sample = 0;
    int blocks = 0;
    for (int b = 0; b < 3000; ++b) {
        QVector<QPointF> a;
        QVector<QPointF> d;
        for (int i = 0; i < batch; ++i, ++sample) {
            const double t = double(sample) / rate;
            // The value is the sample number, so a lost, repeated or swapped point shows up as a
            // mismatch with its index at the end.
            a << QPointF(t, double(sample));
            d << QPointF(t, double(sample % 2));
        }
        analog.addDataPoints(a);
        digital.addDataPoints(d);

        // The analog count alone decides when to save. Both models get the same times in the same
        // batches, so one cut-off time must fit both.
        const int excess = analog.getNewPointCount() - pointsToKeep;
        if (excess < minPointsToSave)
            continue;
        ++blocks;
        const auto data = analog.getData();
        for (int i = 0; i < excess; ++i)
            savedAnalog << QPointF(data->at(i)->key, data->at(i)->value);
        const double lastSaved = savedAnalog.last().x();
        const auto dData = digital.getData();
        // Analog points are picked by count, digital ones by time up to and including lastSaved.
        // That matches removeDataBefore, which also takes the point at the given time; if either
        // side left it out, that sample would be saved twice or lost.
        for (auto it = dData->constBegin(); it != dData->constEnd() && it->key <= lastSaved; ++it)
            savedDigital << QPointF(it->key, it->value);
        // Dropping comes after both traces have been copied out, because the points are gone from
        // the models from here on.
        analog.removeDataBefore(lastSaved);
        digital.removeDataBefore(lastSaved);
        QCOMPARE(analog.getNewPointCount(), pointsToKeep);
        QCOMPARE(digital.getNewPointCount(), pointsToKeep);
    }
    // Makes sure the loop really saved and trimmed many times; without this, a run that never
    // reached the threshold would pass too.
    QVERIFY(blocks > 100);

    // What was saved followed by what is still held must be the whole stream, with no seam between
    // the two.
    const QVector<QPointF> allAnalog = savedAnalog + pointsOf(analog);
    const QVector<QPointF> allDigital = savedDigital + pointsOf(digital);
    QCOMPARE(allAnalog.size(), int(sample));
    QCOMPARE(allDigital.size(), int(sample));
    for (int i = 0; i < allAnalog.size(); ++i) {
        if (allAnalog[i].y() != double(i) || allAnalog[i].x() != double(i) / rate)
            QFAIL(qPrintable(QString("analog sample %1 holds %2").arg(i).arg(allAnalog[i].y())));
        if (allDigital[i].x() != allAnalog[i].x() || allDigital[i].y() != double(i % 2))
            QFAIL(qPrintable(QString("digital sample %1 is out of step").arg(i)));
    }
}

void TestDataModel::largeStoreKeepsEveryPoint_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("event");
    // Windows far above the size from which the model moves its storage itself, trimmed tick
    // by tick as a console does, through several moves to new storage; and what may happen in
    // the middle of a move.
    QTest::newRow("steady window") << 400000 << QString();
    // A kept value of 0 switches trimming off, so this row grows to 10000 * 122 = 1220000 points.
    QTest::newRow("growing, never trimmed") << 0 << QString();
    QTest::newRow("late points") << 150000 << QStringLiteral("late");
    QTest::newRow("negative times in front") << 150000 << QStringLiteral("negative");
    QTest::newRow("cleared") << 150000 << QStringLiteral("clear");
    QTest::newRow("read through a copy of the model") << 150000 << QStringLiteral("copy");
}

void TestDataModel::largeStoreKeepsEveryPoint()
{
    QFETCH(int, kept);
    QFETCH(QString, event);
    const double rate = 12166.0;
    const int batch = 122;
    // Three ticks bring 366 points, just over this minimum, so a full window is trimmed every
    // third tick.
    const int minimum = 365;
    DataModel model;
    // The copy is made while the model is still empty. Blocks go in through `fed` and are read
    // through `model`, so the "copy" row depends on both using one container.
    DataModel twin(model);
    DataModel &fed = event == QLatin1String("copy") ? twin : model;
    QVector<QPointF> expected;
    int first = 0; // first kept index of `expected` (trimmed lazily)
    if (event == QLatin1String("negative")) {
        QVector<QPointF> negative;
        // Keys run from -1.0 to about -0.901 in ascending order, all before the first sample at
        // time 0.
        for (int i = 0; i < 100; ++i)
            negative << QPointF(-1.0 + i * 0.001, -double(i));
        fed.addDataPoints(negative);
        expected = negative;
    }
    const int negatives = expected.size();
    qint64 sample = 0;
    for (int tick = 0; tick < 10000; ++tick) {
        QVector<QPointF> block;
        for (int i = 0; i < batch; ++i, ++sample)
            block << QPointF(double(sample) / rate, double(sample));
        fed.addDataPoints(block);
        expected += block;
        if (event == QLatin1String("late") && tick % 700 == 350) {
            // A point that arrives after later ones, put in its place.
            const double t = (double(sample) - 1000.5) / rate;
            fed.addDataPoints({QPointF(t, -7.0)});
            // upper_bound follows the model's own rule of placing a new point behind those of
            // equal time. The search begins at `first`, as earlier entries have already left the
            // model.
            const auto at = std::upper_bound(expected.begin() + first, expected.end(), t,
                                             [](double key, const QPointF &p) { return key < p.x(); });
            expected.insert(at, QPointF(t, -7.0));
        }
        // Sample numbers run on after the clearing, so the new points start at a late time rather
        // than at 0.
        if (event == QLatin1String("clear") && tick == 3333) {
            fed.clearPoints();
            expected.clear();
            first = 0;
        }
        const int held = model.getNewPointCount();
        // The negative points can't be trimmed by time, so they don't count towards the window;
        // otherwise they would use up part of `kept`.
        if (kept > 0 && held - negatives - kept >= minimum) {
            // This is the key of the newest point in excess. Removing up to and with it leaves
            // exactly `kept` points besides the negative ones.
            const double last = model.getData()->at(held - kept - 1)->key;
            fed.removeDataBefore(last);
            // The negative points stay in front; saved points 0 <= k <= last leave.
            QVector<QPointF> rest = expected.mid(0, negatives);
            int i = std::max(first, negatives);
            while (i < expected.size() && expected[i].x() <= last)
                ++i;
            // With negative points in front, the removed range lies in the middle of the vector
            // and has to be cut out. Without them, moving `first` is enough and saves copying the
            // vector at each trim.
            if (negatives > 0) {
                expected = rest + expected.mid(i);
                first = 0;
            } else {
                first = i;
            }
            if (first > 400000) {
                expected = expected.mid(first);
                first = 0;
            }
        }
        const auto data = model.getData();
        // The size is compared on every tick, the points themselves on every hundredth, because a
        // full pass covers up to a million points.
        QCOMPARE(data->size(), expected.size() - first);
        if (tick % 100 != 99)
            continue;
        int i = 0;
        for (auto it = data->constBegin(); it != data->constEnd(); ++it, ++i)
            if (it->key != expected[first + i].x() || it->value != expected[first + i].y())
                QFAIL(qPrintable(QString("tick %1: point %2 holds %3 at %4, expected %5 at %6")
                                     .arg(tick)
                                     .arg(i)
                                     .arg(it->value)
                                     .arg(it->key)
                                     .arg(expected[first + i].y())
                                     .arg(expected[first + i].x())));
    }
    // Whichever of the two was fed, both must show the same points at the end.
    QCOMPARE(pointsOf(twin), pointsOf(model));
}

void TestDataModel::copySharesPointsAndOperation()
{
    // Created on the heap because the model takes ownership in setOperation; the guarded pointer
    // below tells when it is deleted.
    auto *operation = new RecordingOperation;
    QPointer<RealTimeOperation> watch(operation);
    {
        DataModel model;
        model.setDataIndex(3);
        model.setReferenceIndex(5);
        model.setGraphType(nsTraceKinds::Mean);
        model.setDeviceIdentifier(3);
        model.setName("AIn-1");
        model.setChannelIndex(0);
        model.setExtraIndex1(7);
        model.setExtraIndex2(8);
        model.setOperation(operation);
        {
            DataModel copy(model);
            QCOMPARE(copy.getDataIndex(), 3);
            QCOMPARE(copy.getReferenceIndex(), 5);
            QCOMPARE(copy.getGraphType(), int(nsTraceKinds::Mean));
            QCOMPARE(copy.getDeviceIdentifier(), 3);
            QCOMPARE(copy.getName(), QString("AIn-1"));
            QCOMPARE(copy.getChannelIndex(), 0);
            QCOMPARE(copy.getExtraIndex1(), 7);
            QCOMPARE(copy.getExtraIndex2(), 8);
            QCOMPARE(copy.getData(), model.getData());
            QCOMPARE(copy.getOperation(), model.getOperation());

            // Through the copy's operation the points reach the shared container once.
            copy.addDataPoints({{0, 1}, {1, 2}});
            QCOMPARE(pointsOf(model), (QVector<QPointF>{{0, 2}, {1, 4}}));
            // Clearing through the original must empty the copy as well, since they share the
            // container.
            model.clearPoints();
            QCOMPARE(copy.getNewPointCount(), 0);
        }
        // The copy left the operation to its owner.
        QVERIFY(watch);
        // Neither clearPoints() nor the end of the copy may reset the operation; clear(), tested
        // below, does.
        QVERIFY(!operation->calls.contains("reset"));
    }
    // The owner deletes it with itself.
    QVERIFY(!watch);
}

void TestDataModel::operationReceivesPoints()
{
    DataModel plain;
    // Without an operation the reference block is not stored: (0, 9) is missing from the result
    // and the data values stay undoubled.
    plain.addDataPoints({{0, 9}}, {{0, 1}, {1, 2}});
    QCOMPARE(pointsOf(plain), (QVector<QPointF>{{0, 1}, {1, 2}}));

    DataModel model;
    auto *operation = new RecordingOperation;
    model.setOperation(operation);
    model.addDataPoints({{0, 9}}, {{0, 1}, {1, 2}});
    // The reference must reach the operation before the data that goes with it, so the order of
    // the two calls matters here.
    QCOMPARE(operation->calls, (QStringList{"reference", "process"}));
    QCOMPARE(operation->lastReference, (QVector<QPointF>{{0, 9}}));
    QCOMPARE(pointsOf(model), (QVector<QPointF>{{0, 2}, {1, 4}}));

    model.flush();
    // clear() both resets the operation and empties the points, and flush() is passed on as well.
    model.clear();
    QCOMPARE(operation->calls, (QStringList{"reference", "process", "flush", "reset"}));
    QCOMPARE(model.getNewPointCount(), 0);
}

void TestDataModel::operationReplacement()
{
    DataModel model;
    auto *first = new RecordingOperation;
    QPointer<RealTimeOperation> watchFirst(first);
    model.setOperation(first);
    DataModel copy(model);

    auto *second = new RecordingOperation;
    // Setting a new operation deletes the old one at once, while a copy that used it is still
    // alive.
    model.setOperation(second);
    QVERIFY(!watchFirst);
    // The copy no longer points at the deleted operation and stores points itself.
    QCOMPARE(copy.getOperation(), nullptr);
    // The value stays 1, which shows that the copy does not pick up the model's new operation
    // either.
    copy.addDataPoints({{0, 1}});
    QCOMPARE(pointsOf(model), (QVector<QPointF>{{0, 1}}));

    // The replaced operation no longer feeds the model.
    model.addDataPoints({{1, 1}});
    QCOMPARE(pointsOf(model), (QVector<QPointF>{{0, 1}, {1, 2}}));

    // Null detaches and leaves the model usable: the next point is stored with its value 5, not
    // 10.
    model.setOperation(nullptr);
    QCOMPARE(model.getOperation(), nullptr);
    model.addDataPoints({{2, 5}});
    QCOMPARE(pointsOf(model).last(), QPointF(2, 5));
}

void TestDataModel::artifactFilterSwitch()
{
    DataModel model;
    auto *lockin = new RecordingOperation;
    QPointer<RealTimeOperation> watch(lockin);
    model.setOperation(lockin);

    // Switching the filter off removes whatever operation is attached, even one that is not an
    // artifact filter. Repeating the call with none attached changes nothing.
    model.setArtifactFilter(false, 0.0002);
    QVERIFY(!watch);
    QCOMPARE(model.getOperation(), nullptr);
    model.setArtifactFilter(false, 0.0002);
    QCOMPARE(model.getOperation(), nullptr);

    model.setArtifactFilter(true, 0.0002);
    // The cast checks the kind of operation that was installed, and the cut-off time must come
    // back as it was given.
    auto *filter = dynamic_cast<ArtifactFilterOperation *>(model.getOperation());
    QVERIFY(filter);
    QCOMPARE(filter->getCutOffTime(), 0.0002);
    model.addDataPoints({{0, 1}, {1, 2}});
    // Checks that both points get through the filter when no reference data was given; their
    // values are not compared.
    QCOMPARE(model.getNewPointCount(), 2);
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDataModel)
#include "test_datamodel.moc"
