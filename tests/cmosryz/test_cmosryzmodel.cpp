// The photometry model: presets to output channels, video channels and camera settings; user
// edits of single outputs and their trigger inputs; recorded traces and chunks of packages.
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "cmosryz/CmosRyzModel.h"

namespace {
// Hands out two camera serials even for a one-camera record, so a test can see whether the model
// picks by camera count: with one camera the video channels are expected to carry "101" alone.
// Format, bin factor and trigger stay as CmosRyzSettings constructs them; a test that needs other
// values sets them before translateSettings().
QSharedPointer<CmosRyzSettings> record(int cameras, int excitations, int cycles, int rate = 20)
{
    QSharedPointer<CmosRyzSettings> s(new CmosRyzSettings(cameras, excitations, cycles));
    s->setSamplingRate(rate);
    s->setCameraSerials({QStringLiteral("101"), QStringLiteral("202")});
    return s;
}

// Absolute comparison with a strict limit. The default 5e-4 is half a unit of the third decimal,
// so an expected 16.667 accepts 16.66667 but not 16.67. A NaN on either side compares false and
// fails the check.
bool near(double a, double b, double tolerance = 5e-4)
{
    return std::abs(a - b) < tolerance;
}

// The pairs are time, then value. QCPGraphDataContainer keeps its points sorted by key, so the
// order written in the initializer list does not decide the order of the samples.
QCPGraphDataContainer samples(std::initializer_list<std::pair<double, double>> points)
{
    QCPGraphDataContainer c;
    for (const auto& p : points)
        c.add(QCPGraphData(p.first, p.second));
    return c;
}

// The caller keeps the pointer and may flip flags after setSavingProperties(): tests below rely on
// the model looking at this same object, not at a copy made when it was handed over.
QSharedPointer<SavingProperties> recordEverything()
{
    QSharedPointer<SavingProperties> p(new SavingProperties());
    p->saveDriverIoA = true;
    p->saveDriverIoB = true;
    p->saveEvents = true;
    return p;
}
} // namespace

// Each test builds its own model on the stack, so no slot depends on another. Spies are attached
// before the call under test, because a QSignalSpy counts what is emitted after its construction.
// A slot ending in _data fills the rows for the slot named without that ending.
class TestCmosRyzModel : public QObject
{
    Q_OBJECT

private slots:
    void threeCyclesOneCamera();
    void twoCamerasTwoCycles();
    void presetVideoChannels_data();
    void presetVideoChannels();
    void previewSendsNothingToTheBox();
    void refusedRecordChangesNothing();
    void triggerInputOfAFullApply();
    void triggerInputCreatedAndReleased();
    void editOutsideTheOutputsRefused();
    void chunksPerVideoChannel_data();
    void chunksPerVideoChannel();
    void chunksEndBetweenInstants();
    void emptyFlushEmitsNothing();
    void ioTracesAlignedByTime();
    void recordingChannelsFollowTheFlags();
    void tagsKeptOnlyWhenEventsAreSaved();
};

// One camera, three excitations and three cycles at 20 Hz: a full round lasts 1000 / 20 = 50 ms
// and is split into three slots of 16.667 ms. Channel 0 runs once per slot, channels 1 to 3 once
// per round, each shifted by one more slot.
void TestCmosRyzModel::threeCyclesOneCamera()
{
    CmosRyzModel model;
    QSignalSpy toBox(&model, &CmosRyzModel::sendNewSettingsToEncoder);
    QSignalSpy ready(&model, &CmosRyzModel::translatedSettingsReady);
    QVERIFY(model.translateSettings(record(1, 3, 3), true));
    QCOMPARE(ready.count(), 1);
    // One send for each of the four active outputs, 0 to 3.
    QCOMPARE(toBox.count(), 4);

    // The frequency is pinned apart from the period: 100000 / 1667 = 59.988 equals 1000 / 16.67,
    // while 1000 / 16.667 would give 59.999 and miss the tolerance. The 50 ms channels follow the
    // same value: 59.988 / 3 = 19.996, not 20.
    QVERIFY(near(model.getCameraFrameRate(), 100000.0 / 1667));
    QVERIFY(near(model.getCameraFrameRate(), 59.988));
    const auto channels = model.getZEKAChannels();
    QCOMPARE(channels.size(), 8);
    const auto& camera = channels[0];
    QVERIFY(camera->isActive());
    QCOMPARE(camera->getMode(), nsZEKA::Square);
    QVERIFY(near(camera->getPeriodInMs(), 16.667));
    QVERIFY(near(camera->getFrequencyInHz(), 59.988));
    // Taking a pulse as starting delay plus time on, channel 0 is on from 1 to 13.667 ms and
    // channel 1 from 0 to 14.667 ms, so the first lies inside the second with 1 ms to spare at
    // both ends. Changing one of these numbers alone breaks that nesting.
    QVERIFY(near(camera->getTimeOnInMs(), 12.667));
    QCOMPARE(camera->getStartingDelayInMs(), 1.0);
    // Channel i starts at (i - 1) * 50 / 3 ms. The array is read one lower than the channel index
    // because channel 0 is checked separately above.
    const double delays[] = {0.0, 16.667, 33.333};
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(channels[i]->getChannelIndex(), i);
        QVERIFY(near(channels[i]->getPeriodInMs(), 50.0));
        QVERIFY(near(channels[i]->getFrequencyInHz(), 19.996));
        QVERIFY(near(channels[i]->getTimeOnInMs(), 14.667));
        QVERIFY2(near(channels[i]->getStartingDelayInMs(), delays[i - 1]),
                 qPrintable(QString::number(channels[i]->getStartingDelayInMs())));
    }
    for (int i = 4; i < 8; ++i)
        QVERIFY(!channels[i]->isActive());
    QVERIFY(model.getCameraSettings());
    // record() names no format, so this is what an untouched CmosRyzSettings leads to. Both
    // serials are passed on although this preset uses one camera.
    QCOMPARE(model.getCameraSettings()->getFormat(), QStringLiteral("Y16 (1024x1024)"));
    QCOMPARE(model.getCameraSettings()->getSerials(), (QStringList{"101", "202"}));
}

// Two cycles at 20 Hz cut the 50 ms round into halves. Channels 2 and 3 share the second half from
// 25 ms, channel 4 starts 1 ms later at 26 ms, and the same 26 must be announced through
// sendStartingDelayToCamera.
void TestCmosRyzModel::twoCamerasTwoCycles()
{
    CmosRyzModel model;
    QSignalSpy delay(&model, &CmosRyzModel::sendStartingDelayToCamera);
    QSignalSpy cameraTwo(&model, &CmosRyzModel::enableCameraTwoSettings);
    QSignalSpy toView(&model, &CmosRyzModel::sendApplySettingsToView);
    auto s = record(2, 3, 2);
    // Set before the apply, so the closing loop can show that the factor reached the whole list of
    // video channels and not just the first.
    s->setBinFactor(2);
    QVERIFY(model.translateSettings(s, true));
    const auto channels = model.getZEKAChannels();
    const double t = 50.0;
    QCOMPARE(channels[2]->getStartingDelayInMs(), t / 2);
    QCOMPARE(channels[3]->getStartingDelayInMs(), channels[2]->getStartingDelayInMs());
    QCOMPARE(channels[4]->getStartingDelayInMs(), 1 + t / 2);
    QCOMPARE(channels[4]->getPeriodInMs(), t);
    QCOMPARE(delay.count(), 1);
    QCOMPARE(delay.first().first().toDouble(), 1 + t / 2);
    QCOMPARE(cameraTwo.count(), 1);
    QCOMPARE(cameraTwo.first().first().toBool(), true);
    // Published in the order 0, 4, 1, 2, 3, each with its preview container.
    QList<int> order;
    for (const auto& args : toView) {
        const auto channel = args.at(0).value<QSharedPointer<ZEKASettings>>();
        order << channel->getChannelIndex();
        QVERIFY(args.at(1).value<QSharedPointer<QCPGraphDataContainer>>());
    }
    QCOMPARE(order, (QList<int>{0, 4, 1, 2, 3}));
    for (const auto& video : model.getVideoChannels())
        QCOMPARE(video->binFactor, 2);
}

// In these rows a cycle index of -1 goes with a camera that has a single video channel: the one of
// preset 0 and the second camera's in presets 3 and 4. The three-cycle flag is expected for cycle
// indices 0 and 1 of a three-cycle preset; index 2 in preset 2 goes without it.
void TestCmosRyzModel::presetVideoChannels_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("excitations");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QList<int>>("cycleIndices");
    QTest::addColumn<QList<bool>>("threeCycles");
    QTest::addColumn<QStringList>("serials");
    QTest::newRow("preset 0") << 1 << 1 << 1 << QList<int>{-1} << QList<bool>{false} << QStringList{"101"};
    QTest::newRow("preset 1") << 1 << 2 << 2 << QList<int>{0, 1} << QList<bool>{false, false} << QStringList{"101", "101"};
    QTest::newRow("preset 2") << 1 << 3 << 3 << QList<int>{0, 1, 2} << QList<bool>{true, true, false}
                              << QStringList{"101", "101", "101"};
    QTest::newRow("preset 3") << 2 << 3 << 2 << QList<int>{0, 1, -1} << QList<bool>{false, false, false}
                              << QStringList{"101", "101", "202"};
    QTest::newRow("preset 4") << 2 << 3 << 3 << QList<int>{0, 1, -1} << QList<bool>{true, true, false}
                              << QStringList{"101", "101", "202"};
}

void TestCmosRyzModel::presetVideoChannels()
{
    QFETCH(int, cameras);
    QFETCH(int, excitations);
    QFETCH(int, cycles);
    QFETCH(QList<int>, cycleIndices);
    QFETCH(QList<bool>, threeCycles);
    QFETCH(QStringList, serials);
    CmosRyzModel model;
    // Rates every preset is offered at 640x640.
    auto s = record(cameras, excitations, cycles, 10);
    QVERIFY(model.translateSettings(s, true));
    const auto videos = model.getVideoChannels();
    // Compared first because QCOMPARE leaves the function on a mismatch, so the loop cannot read
    // past the end of the expected lists.
    QCOMPARE(videos.size(), cycleIndices.size());
    for (int i = 0; i < videos.size(); ++i) {
        QCOMPARE(videos[i]->index, i);
        QCOMPARE(videos[i]->cycleIndex, cycleIndices[i]);
        QCOMPARE(videos[i]->threeCycles, threeCycles[i]);
        QCOMPARE(videos[i]->cameraSerial, serials[i]);
    }
    // The data rows have no column for outputs, so the smallest preset is checked here: it drives
    // outputs 0 and 1, and output 2 has to stay idle.
    if (cameras == 1 && excitations == 1) {
        QVERIFY(model.getZEKAChannels()[0]->isActive());
        QVERIFY(model.getZEKAChannels()[1]->isActive());
        QVERIFY(!model.getZEKAChannels()[2]->isActive());
    }
}

// With false as second argument translateSettings() is a dry run: the view still gets the four
// channels, but with a null preview container, and the model keeps the state of a fresh one,
// without video channels, camera settings or active outputs.
void TestCmosRyzModel::previewSendsNothingToTheBox()
{
    CmosRyzModel model;
    QSignalSpy toBox(&model, &CmosRyzModel::sendNewSettingsToEncoder);
    QSignalSpy toView(&model, &CmosRyzModel::sendApplySettingsToView);
    QSignalSpy ready(&model, &CmosRyzModel::translatedSettingsReady);
    QVERIFY(model.translateSettings(record(1, 3, 3), false));
    QCOMPARE(toView.count(), 4);
    for (const auto& args : toView)
        QVERIFY(!args.at(1).value<QSharedPointer<QCPGraphDataContainer>>());
    QCOMPARE(toBox.count(), 0);
    QCOMPARE(ready.count(), 0);
    QVERIFY(model.getVideoChannels().isEmpty());
    QVERIFY(!model.getCameraSettings());
    for (const auto& channel : model.getZEKAChannels())
        QVERIFY(!channel->isActive());
}

void TestCmosRyzModel::refusedRecordChangesNothing()
{
    CmosRyzModel model;
    QVERIFY(model.translateSettings(record(1, 2, 2), true));
    // The list holds shared pointers, so the comparison at the end is by identity: a refusal that
    // rebuilt equal channels would fail as well.
    const auto before = model.getZEKAChannels();
    const auto applied = model.getCmosSettings();
    // Attached after the successful apply, so the zero counts below speak for the three refused
    // records alone.
    QSignalSpy refused(&model, &CmosRyzModel::settingsRefused);
    QSignalSpy toBox(&model, &CmosRyzModel::sendNewSettingsToEncoder);
    QSignalSpy toView(&model, &CmosRyzModel::sendApplySettingsToView);
    // A record of no preset would divide by its cycles and leave the tab count undefined.
    for (auto bad : {record(2, 2, 2), record(1, 1, 0)}) {
        QVERIFY(!model.translateSettings(bad, true));
    }
    auto outside = record(1, 1, 1);
    // Trigger sources count from 1, with 0 for none. With eight outputs, 9 is the first value past
    // the end.
    outside->setTriggerSource(9);
    QVERIFY(!model.translateSettings(outside, true));
    QCOMPARE(refused.count(), 3);
    QCOMPARE(toBox.count(), 0);
    QCOMPARE(toView.count(), 0);
    QCOMPARE(model.getZEKAChannels(), before);
    QCOMPARE(model.getCmosSettings(), applied);
    QCOMPARE(model.getVideoChannels().size(), 2);
}

// A trigger source set on the whole record turns the line it names into an input: source 7 is
// channel 6, one less because sources count from 1. The outputs take over the source and mode, and
// the new input gets a preview container too.
void TestCmosRyzModel::triggerInputOfAFullApply()
{
    CmosRyzModel model;
    auto s = record(1, 1, 1);
    s->setTriggerSource(7);
    s->setTriggerMode(1);
    QVERIFY(model.translateSettings(s, true));
    const auto channels = model.getZEKAChannels();
    QCOMPARE(channels[6]->getMode(), nsZEKA::Input);
    QVERIFY(channels[6]->isActive());
    QCOMPARE(channels[0]->getTriggerSource(), 7);
    QCOMPARE(channels[1]->getTriggerMode(), 1);
    QVERIFY(model.getPreviewContainer(6));
}

// Follows a trigger input from its creation by an edit to its release. The model keeps the very
// object handed in: deleting the input later resets the trigger fields of edited, and edited
// itself goes to the box. A caller has to expect its settings object to change after handing it
// over.
void TestCmosRyzModel::triggerInputCreatedAndReleased()
{
    CmosRyzModel model;
    QVERIFY(model.translateSettings(record(1, 2, 2), true));
    QSignalSpy newToView(&model, &CmosRyzModel::sendNewSettingsToView);
    QSignalSpy toBox(&model, &CmosRyzModel::sendNewSettingsToEncoder);
    QSignalSpy updated(&model, &CmosRyzModel::sendUptdatedZEKAsetting);

    QSharedPointer<ZEKASettings> edited(new ZEKASettings());
    edited->setChannelIndex(1);
    edited->setMode(nsZEKA::Square);
    edited->setTriggerSource(6);
    model.onApplySettingsReceived(edited);
    QCOMPARE(newToView.count(), 1);
    const auto input = newToView.first().first().value<QSharedPointer<ZEKASettings>>();
    QCOMPARE(input->getChannelIndex(), 5);
    QCOMPARE(input->getMode(), nsZEKA::Input);
    QCOMPARE(model.getZEKAChannels()[5], input);
    QCOMPARE(toBox.count(), 2); // the edited channel, then its trigger input
    QCOMPARE(updated.count(), 1);

    // An input already there is not created again.
    model.onEditedSettingsReceived(edited, true);
    QCOMPARE(newToView.count(), 1);

    // The repeated edit above may have been sent to the box too; clearing makes the count of 2
    // cover the deletion alone.
    toBox.clear();
    model.onDeleteSettingsReceived(5);
    QCOMPARE(edited->getTriggerSource(), 0);
    QCOMPARE(edited->getTriggerMode(), 0);
    QCOMPARE(toBox.count(), 2); // the released channel, then the fresh channel 5
    // The order is part of the check: the channel that used the input lets go of it first, then
    // channel 5 goes out in its idle state.
    QCOMPARE(toBox.first().first().value<QSharedPointer<ZEKASettings>>(), edited);
    const auto fresh = model.getZEKAChannels()[5];
    QVERIFY(!fresh->isActive());
    QCOMPARE(fresh->getChannelIndex(), 5);
    QVERIFY(!model.getPreviewContainer(5));
}

// Three kinds of out-of-range input, three outcomes: channel index 8 is refused with a signal,
// trigger source 12 lets the edit of channel 2 stand but creates no input, and deleting -1 or 8 is
// dropped without a signal.
void TestCmosRyzModel::editOutsideTheOutputsRefused()
{
    CmosRyzModel model;
    QSignalSpy toBox(&model, &CmosRyzModel::sendNewSettingsToEncoder);
    QSignalSpy refused(&model, &CmosRyzModel::settingsRefused);
    QSharedPointer<ZEKASettings> edited(new ZEKASettings());
    edited->setChannelIndex(8);
    model.onApplySettingsReceived(edited);
    // A trigger source past the eight outputs names no input to create.
    QSharedPointer<ZEKASettings> farTrigger(new ZEKASettings());
    farTrigger->setChannelIndex(2);
    farTrigger->setTriggerSource(12);
    model.onEditedSettingsReceived(farTrigger, false);
    model.onDeleteSettingsReceived(-1);
    model.onDeleteSettingsReceived(8);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(toBox.count(), 1); // only the channel 2 edit
    QCOMPARE(model.getZEKAChannels().size(), 8);
}

// A chunk holds 100 packages per video channel, so the second row expects 3 * 100 = 300.
void TestCmosRyzModel::chunksPerVideoChannel_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("excitations");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("chunk");
    QTest::newRow("one video channel") << 1 << 1 << 1 << 100;
    QTest::newRow("three video channels") << 2 << 3 << 2 << 300;
}

void TestCmosRyzModel::chunksPerVideoChannel()
{
    QFETCH(int, cameras);
    QFETCH(int, excitations);
    QFETCH(int, cycles);
    QFETCH(int, chunk);
    CmosRyzModel model;
    QVERIFY(model.translateSettings(record(cameras, excitations, cycles), true));
    QSignalSpy chunks(&model, &CmosRyzModel::saveDataChunk);
    // Stops one package short, so the next one has to complete the chunk; a limit off by one in
    // either direction fails one of the two counts.
    for (int i = 0; i < chunk - 1; ++i)
        model.addDataPackage(QSharedPointer<CmosRyzData>(new CmosRyzData()));
    QCOMPARE(chunks.count(), 0);
    model.addDataPackage(QSharedPointer<CmosRyzData>(new CmosRyzData()));
    QCOMPARE(chunks.count(), 1);
    QCOMPARE(chunks.first().first().value<QList<QSharedPointer<CmosRyzData>>>().size(), chunk);
    // The emitted packages must have left the buffer, otherwise the flush below would hand them
    // out a second time along with the one new package.
    QCOMPARE(model.pendingPackageCount(), 0);
    model.addDataPackage(QSharedPointer<CmosRyzData>(new CmosRyzData()));
    model.flushPendingData();
    QCOMPARE(chunks.count(), 2);
    QCOMPARE(chunks.last().first().value<QList<QSharedPointer<CmosRyzData>>>().size(), 1);
}

// Three video channels whose frames of one instant come one after another, the first instant
// with one frame only (a frame lost before): a full chunk never ends inside an instant, so no
// time of a chunk is at or before a time of the chunk before it.
void TestCmosRyzModel::chunksEndBetweenInstants()
{
    CmosRyzModel model;
    QVERIFY(model.translateSettings(record(2, 3, 2), true)); // three video channels, 300 a chunk
    QSignalSpy chunks(&model, &CmosRyzModel::saveDataChunk);
    const auto frame = [](double t, int video) {
        QSharedPointer<CmosRyzData> package(new CmosRyzData());
        package->setTimestamp(t);
        package->setVideoIndex(video);
        return package;
    };
    // The lone frame shifts the count against the instants: after instant 99 there are 1 + 3 * 99
    // = 298 packages, so package 300 is the second frame of instant 100. A cut made by count alone
    // would push that instant's third frame into the next chunk.
    model.addDataPackage(frame(0.0, 2));
    for (int instant = 1; instant <= 250; ++instant)
        for (int video = 0; video < 3; ++video)
            model.addDataPackage(frame(instant * 0.05, video));
    model.flushPendingData();
    // 751 packages at no more than 302 a chunk need at least three chunks.
    QVERIFY(chunks.count() >= 3);
    // Lies before the first timestamp, 0.0, so the first chunk passes the strict comparison.
    double lastOfBefore = -1.0;
    int packages = 0;
    for (const auto& emitted : qAsConst(chunks)) {
        const auto chunk = emitted.first().value<QList<QSharedPointer<CmosRyzData>>>();
        QVERIFY(!chunk.isEmpty());
        QVERIFY(chunk.size() <= 300 + 2);
        // The extremes are searched over the whole chunk instead of read from its ends, so the
        // check does not presume sorted packages.
        double first = chunk.first()->getTimestamp(), last = first;
        for (const auto& package : chunk) {
            first = std::min(first, package->getTimestamp());
            last = std::max(last, package->getTimestamp());
        }
        QVERIFY2(first > lastOfBefore, qPrintable(QStringLiteral("a chunk from %1 s after one up to %2 s")
                                                       .arg(first)
                                                       .arg(lastOfBefore)));
        lastOfBefore = last;
        packages += chunk.size();
    }
    QCOMPARE(packages, 1 + 250 * 3);
}

// An empty buffer yields no empty chunk. Afterwards 150 packages, more than the 100 that fill a
// chunk for one channel, stay pending because no record was applied.
void TestCmosRyzModel::emptyFlushEmitsNothing()
{
    CmosRyzModel model;
    QSignalSpy chunks(&model, &CmosRyzModel::saveDataChunk);
    model.flushPendingData();
    QCOMPARE(chunks.count(), 0);
    // Without video channels the count rule never fires; the flush hands the packages out.
    for (int i = 0; i < 150; ++i)
        model.addDataPackage(QSharedPointer<CmosRyzData>(new CmosRyzData()));
    QCOMPARE(chunks.count(), 0);
    model.flushPendingData();
    QCOMPARE(chunks.count(), 1);
}

// The matrix has the time in column 0, then one column per recorded channel, here outputs 0 and 1
// in columns 1 and 2. Rows are joined by sample time, not by position in the containers.
void TestCmosRyzModel::ioTracesAlignedByTime()
{
    CmosRyzModel model;
    QVERIFY(model.translateSettings(record(1, 1, 1), true)); // outputs 0 and 1
    model.setSavingProperties(recordEverything());
    model.startRecordingContainers();
    QCOMPARE(model.getRecordingChannels(), (QList<int>{0, 1}));
    QVERIFY(model.takeIoTraces().rows == 0);

    // Same times: one row per sample.
    model.addSamples(samples({{0.001, 1}, {0.002, 0}}), 0);
    model.addSamples(samples({{0.001, 0}, {0.002, 1}}), 1);
    cv::Mat traces = model.takeIoTraces();
    QCOMPARE(traces.rows, 2);
    QCOMPARE(traces.cols, 3);
    // at<double>() does not convert, so the element type is settled before cells are read.
    QCOMPARE(traces.type(), CV_64FC1);
    QCOMPARE(traces.at<double>(1, 0), 0.002);
    QCOMPARE(traces.at<double>(1, 2), 1.0);
    QVERIFY(model.takeIoTraces().rows == 0); // emptied

    // Unequal containers: the shorter one is not read past its end.
    model.addSamples(samples({{0.010, 1}, {0.011, 1}, {0.012, 0}}), 0);
    // This sample belongs to 0.011 and has to land in row 1, with NaN in rows 0 and 2 of its
    // column. Joined by position it would have landed in row 0.
    model.addSamples(samples({{0.011, 1}}), 1);
    traces = model.takeIoTraces();
    QCOMPARE(traces.rows, 3);
    QCOMPARE(traces.at<double>(0, 0), 0.010);
    QVERIFY(std::isnan(traces.at<double>(0, 2)));
    QCOMPARE(traces.at<double>(1, 2), 1.0);
    QVERIFY(std::isnan(traces.at<double>(2, 2)));
    // Taking the traces empties the recording containers but not the preview, which holds 2 + 3 =
    // 5 samples by now.
    QCOMPARE(traces.at<double>(2, 1), 0.0);
    // The preview keeps every sample.
    QCOMPARE(model.getPreviewContainer(0)->size(), 5);
}

// saveDriverIoA governs outputs 0 and 1 here, saveDriverIoB the input on channel 5. The list is
// rebuilt by startRecordingContainers(), so the test calls it again after changing a flag.
void TestCmosRyzModel::recordingChannelsFollowTheFlags()
{
    CmosRyzModel model;
    auto s = record(1, 1, 1);
    s->setTriggerSource(6);
    QVERIFY(model.translateSettings(s, true)); // outputs 0, 1 and the input line 5
    model.startRecordingContainers();
    QVERIFY(model.getRecordingChannels().isEmpty()); // no saving properties yet

    auto props = recordEverything();
    props->saveDriverIoA = false;
    model.setSavingProperties(props);
    model.startRecordingContainers();
    QCOMPARE(model.getRecordingChannels(), (QList<int>{5}));
    // Channel 0 is not being recorded, so its sample adds no column: what remains is the time and
    // channel 5.
    model.addSamples(samples({{0.5, 1}}), 0);
    model.addSamples(samples({{0.5, 1}}), 5);
    QCOMPARE(model.takeIoTraces().cols, 2);

    props->saveDriverIoB = false;
    model.startRecordingContainers();
    QVERIFY(model.getRecordingChannels().isEmpty());
}

// addTag() goes by the saveEvents flag as it stands at the call. Without saving properties a tag
// is dropped; switching the flag off later blocks new tags but keeps those already stored.
void TestCmosRyzModel::tagsKeptOnlyWhenEventsAreSaved()
{
    CmosRyzModel model;
    QCustomPlot plot;
    // The empty deleter keeps the tag's lifetime out of the shared pointer's hands: dropping the
    // last reference does not delete it.
    QSharedPointer<CmosRyzTraceTag> tag(new CmosRyzTraceTag(&plot), [](CmosRyzTraceTag*) {});
    model.addTag(tag);
    QVERIFY(model.getTags().isEmpty());
    auto props = recordEverything();
    model.setSavingProperties(props);
    model.addTag(tag);
    QCOMPARE(model.getTags().size(), 1);
    props->saveEvents = false;
    model.addTag(tag);
    QCOMPARE(model.getTags().size(), 1);
    model.clearTags();
    QVERIFY(model.getTags().isEmpty());
}

// Supplies main(). The .moc include below is needed because a class with Q_OBJECT is defined in a
// .cpp file.
QTEST_MAIN(TestCmosRyzModel)
#include "test_cmosryzmodel.moc"
