/*
 * Checks the point buffers that lie between acquisition and plots. DataPingPong is tested for
 * keeping its two lists of models in step, through additions, removals and swaps, and for leaving
 * each graph on the model in use. USBDataBuffer is tested for its flush threshold, for the batch
 * it emits on each flush and for discarding stale points. Each function ending in _data supplies
 * the rows for the test of the same name.
 */
#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

#include "plots/ChannelGraph.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"
#include "usb/USBDataBuffer.h"

using Batch = QVector<QVector<QPointF>>;
// Lets a QVariant carry a Batch, which is how QSignalSpy stores signal arguments and how
// value<Batch>() gets them back.
Q_DECLARE_METATYPE(Batch)

class TestAcqBuffers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pingPongLists();
    void pingPongResetKeepsGraphsOnCurrentModels();
    void flushSize_data();
    void flushSize();
    void needToFlush_data();
    void needToFlush();
    void flushAdvancesRing();
    void channelCountAndCleaning();
};

void TestAcqBuffers::initTestCase()
{
    // QSignalSpy finds an argument's type by the name in the signal's signature, where the local
    // alias Batch is unknown, so the full spelling is registered.
    qRegisterMetaType<Batch>("QVector<QVector<QPointF> >");
}

void TestAcqBuffers::pingPongLists()
{
    DataPingPong pingPong;
    QCOMPARE(pingPong.getMinPointsToSave(), 300);
    QCOMPARE(pingPong.getPointsToKeep(), 700000);

    QSharedPointer<DataModel> a(new DataModel);
    QSharedPointer<DataModel> b(new DataModel);
    pingPong.addDataModel(a);
    pingPong.addDataModel(b);
    QCOMPARE(pingPong.getDataModels(), (QList<QSharedPointer<DataModel>>{a, b}));

    // The copy made for the second list shares the points: clearing the second list empties
    // the first.
    a->addDataPoints({{0, 1}, {1, 2}});
    pingPong.clear();
    QCOMPARE(a->getNewPointCount(), 0);

    // A model that was never added must be ignored, leaving both entries in place.
    QSharedPointer<DataModel> stranger(new DataModel);
    pingPong.removeDataModel(stranger);
    QCOMPARE(pingPong.getDataModels().size(), 2);
    pingPong.removeDataModel(a);
    QCOMPARE(pingPong.getDataModels(), (QList<QSharedPointer<DataModel>>{b}));
    // Looks at the other list: with b removed here it must be empty, so the earlier removal of a
    // has to have reached it too. The next swap shows the same for b in the first list.
    pingPong.swap();
    pingPong.removeDataModel(b);
    QVERIFY(pingPong.getDataModels().isEmpty());
    pingPong.swap();
    QVERIFY(pingPong.getDataModels().isEmpty());
}

// A device reset runs swap, clear and clear on every current model; afterwards each graph must
// draw the container of the model the device feeds.
void TestAcqBuffers::pingPongResetKeepsGraphsOnCurrentModels()
{
    QCustomPlot plot;
    // The plot takes ownership of the graph on construction, so the test never deletes it.
    auto *graph = new ChannelGraph(plot.xAxis, plot.yAxis);
    QSharedPointer<DataModel> model(new DataModel);
    // The link is set in both directions: the model has to know its graph for a swap to redirect
    // it, and the graph has to know the model it draws.
    model->setGraph(graph);
    graph->setDataModel(model);

    DataPingPong pingPong;
    pingPong.addDataModel(model);
    model->addDataPoints({{0, 1}, {1, 2}});

    // Three rounds use both lists: the first and third end on the second list, the second on the
    // original one.
    for (int reset = 0; reset < 3; ++reset) {
        pingPong.swap();
        pingPong.clear();
        for (const auto &current : pingPong.getDataModels())
            current->clear();

        // value(0) yields a null pointer for an empty list, so the check below fails cleanly where
        // at(0) would assert.
        const auto current = pingPong.getDataModels().value(0);
        QVERIFY(current);
        QCOMPARE(current->getNewPointCount(), 0);
        QCOMPARE(graph->getDataModel(), current);
        QCOMPARE(graph->data(), current->getData());

        current->addDataPoints({{0, 5}});
        // Exactly one point means that the previous round's points are gone and that the graph
        // sees the new one without another call.
        QCOMPARE(graph->data()->size(), 1);
    }

    // A graph that is gone is skipped.
    QVERIFY(plot.removePlottable(graph));
    // Removing the plottable deletes the graph, so the model must have dropped its pointer; the
    // swap that follows would otherwise reach a deleted object.
    QCOMPARE(model->getGraph(), nullptr);
    pingPong.swap();
}

// The flush size is a hundredth of the rate, about 10 ms of points, cut to a whole number: 1999 /
// 100 gives 19. At 50 Hz the result would be 0 and is raised to 1. Until a rate is given it is
// 500.
void TestAcqBuffers::flushSize_data()
{
    QTest::addColumn<QVector<double>>("rates");
    QTest::addColumn<int>("flushSize");
    QTest::newRow("before any rate") << QVector<double>{} << 500;
    QTest::newRow("12166 Hz") << QVector<double>{12166.0} << 121;
    QTest::newRow("1000 Hz") << QVector<double>{1000.0} << 10;
    QTest::newRow("truncated") << QVector<double>{1999.0} << 19;
    QTest::newRow("below 100 Hz keeps one point") << QVector<double>{50.0} << 1;
    QTest::newRow("invalid rates ignored") << QVector<double>{1000.0, 0.0, -5.0, qQNaN()} << 10;
}

void TestAcqBuffers::flushSize()
{
    QFETCH(QVector<double>, rates);
    QFETCH(int, flushSize);
    USBDataBuffer buffer;
    // In the last row the unusable rates come after 1000 Hz, so a flush size overwritten by one of
    // them would show.
    for (double rate : rates)
        buffer.updateFlushSize(rate);
    QCOMPARE(buffer.getFlushSize(), flushSize);
}

// The test sets 1000 Hz, so a channel is full at 10 points: 10 is enough and 9 is not. One full
// channel suffices, whichever it is. With 16 channels the last index is 15, so points for channel
// 16 must not count.
void TestAcqBuffers::needToFlush_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("filledChannel");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("expected");
    QTest::newRow("only channel 3 full") << 16 << 3 << 10 << true;
    QTest::newRow("one point short") << 16 << 3 << 9 << false;
    QTest::newRow("last channel full") << 16 << 15 << 12 << true;
    QTest::newRow("outside the channels") << 16 << 16 << 50 << false;
    QTest::newRow("no channels") << 0 << 0 << 50 << false;
}

void TestAcqBuffers::needToFlush()
{
    QFETCH(int, channels);
    QFETCH(int, filledChannel);
    QFETCH(int, points);
    QFETCH(bool, expected);

    USBDataBuffer buffer;
    QCOMPARE(buffer.setChannelCount(channels), channels);
    buffer.updateFlushSize(1000.0);
    QVERIFY(!buffer.needToFlush());
    QVector<QPointF> block(points, QPointF(1, 1));
    buffer.appendToChannel(block, filledChannel);
    QCOMPARE(buffer.needToFlush(), expected);
}

void TestAcqBuffers::flushAdvancesRing()
{
    USBDataBuffer buffer;
    buffer.setChannelCount(16);
    QSignalSpy spy(&buffer, &USBDataBuffer::sendCurrentBuffer);

    // Empty flushes still emit, once per call.
    buffer.flush();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Batch>().size(), 16);

    // Round the ring several times: every batch holds exactly what was appended since the
    // previous flush, and earlier batches are not changed by later appends.
    QVector<Batch> batches;
    for (int round = 0; round < 7; ++round) {
        // The x value is the round number, so a point that lands in the wrong batch is recognised.
        // Channels 0 and 15 are the two ends of the range.
        buffer.appendToChannel({{double(round), 1.0}, {double(round), 2.0}}, 0);
        buffer.appendToChannel({{double(round), 3.0}}, 15);
        buffer.flush();
        batches << spy.last().at(0).value<Batch>();
    }
    // One empty flush and seven rounds.
    QCOMPARE(spy.count(), 8);
    for (int round = 0; round < 7; ++round) {
        const Batch &b = batches[round];
        QCOMPARE(b.size(), 16);
        QCOMPARE(b[0], (QVector<QPointF>{{double(round), 1.0}, {double(round), 2.0}}));
        QCOMPARE(b[15], (QVector<QPointF>{{double(round), 3.0}}));
        // The untouched channels must be present but empty, since a batch has an entry for each
        // channel whether or not it got points.
        for (int c = 1; c < 15; ++c)
            QVERIFY(b[c].isEmpty());
    }
}

void TestAcqBuffers::channelCountAndCleaning()
{
    USBDataBuffer buffer;
    QCOMPARE(buffer.setChannelCount(4), 4);
    // With 4 channels the valid indices are 0 to 3; -1 and 4 are the nearest ones outside and must
    // be dropped without harm.
    buffer.appendToChannel({{0, 1}}, -1);
    buffer.appendToChannel({{0, 1}}, 4);
    buffer.appendToChannel({{0, 1}, {1, 1}}, 2);
    buffer.flush(); // leaves the points in the batch, not in the ring
    // Left unflushed on purpose, so that there is something for the cleaning to remove.
    buffer.appendToChannel({{2, 1}}, 1);
    QCOMPARE(buffer.setChannelCount(6), 6);
    buffer.cleanAll();
    QCOMPARE(buffer.getChannelCount(), 6);

    QSignalSpy spy(&buffer, &USBDataBuffer::sendCurrentBuffer);
    // Flushes several times because each flush moves on in the ring; a single one would miss
    // points left in another buffer.
    for (int i = 0; i < 3; ++i) {
        buffer.flush();
        const Batch b = spy.last().at(0).value<Batch>();
        QCOMPARE(b.size(), 6);
        for (const auto &channel : b)
            QVERIFY(channel.isEmpty());
    }
    // A negative count is taken as 0, and the return value reports the count in effect.
    QCOMPARE(buffer.setChannelCount(-3), 0);
    QCOMPARE(buffer.getChannelCount(), 0);
}

// QCustomPlot is a widget, so this main creates a full QApplication.
QTEST_MAIN(TestAcqBuffers)
#include "test_acqbuffers.moc"
