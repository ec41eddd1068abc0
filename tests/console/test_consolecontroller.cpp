// The console controller base: wiring, devices, removal requests and what they save, the
// saving order and matrices, temporary names, export, the saver reset, configuration load.
#include <QEvent>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

#include "common/constants/ConsoleConstants.h"
#include "console/VORuzurozController.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/NoteViewer.h"
#include "datafile/SavingMenu.h"
#include "plotbase/QCPPointMarker.h"
#include "signals/AInSettings.h"
#include "signals/TTLSettings.h"
#include "tests/console/ConsoleFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/EnableDiagnostics.h"
#include "usb/DataPingPong.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "tests/support/ConsoleReplies.h"

using Models = QList<QSharedPointer<DataModel>>;


namespace
{
// A trace of analog input `channel`, as a channel plot makes it.
QSharedPointer<DataModel> trace(int type, int channel = 0, int reference = -1, const QString& name = QString())
{
    auto m = QSharedPointer<DataModel>::create();
    m->setDeviceIdentifier(nsConsoleDevices::AnalogIn);
    m->setGraphType(type);
    m->setChannelIndex(channel);
    m->setDataIndex(channel + 8);
    m->setReferenceIndex(reference);
    m->setName(name.isEmpty() ? QStringLiteral("t%1c%2r%3").arg(type).arg(channel).arg(reference) : name);
    return m;
}

// Points i = first .. first + count - 1 at i / 100 s, value i + offset.
void fill(const QSharedPointer<DataModel>& m, int first, int count, double offset = 0.0, int step = 1)
{
    QVector<QPointF> points;
    for (int i = first; i < first + count; i += step)
        points << QPointF(i / 100.0, i + offset);
    m->addProcessedPoints(points);
}

int points(const QSharedPointer<DataModel>& m)
{
    return m->getData()->size();
}

// A console with an analog-input block, recording to `folder`.
struct Rig
{
    explicit Rig(const QString& folder, int extension = 0)
    {
        console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
        // The cases ask for n by hand: the device keeps no history of its own, so all of n may go.
        input()->getDataPingPong()->setPointsToKeep(0);
        auto properties = console.view()->getSavingProperties();
        properties->folder = folder;
        properties->fileName = QStringLiteral("mouse1");
        properties->extension = extension;
        console.onStartStopReceived(true, nsConsoleDevices::RecordStart);
    }
    QSharedPointer<AnalogInDevice> input() const { return console.model()->getAnalogInDevice(); }
    void add(const QSharedPointer<DataModel>& m) { input()->addDataModel(m); }

    TestConsole console;
};
} // namespace

class TestConsoleController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectionsNeedTheirParts();
    void removalConnectedOnceForEveryDevice();
    void removalRequestsHandledOncePerInterval();
    void framesGoToTheReceiverOfTheirIndex();
    void decimatedRequests_data();
    void decimatedRequests();
    void everySavedSampleLeavesItsTraceOnly();
    void liveRemovalByTime();
    void savingOrder_data();
    void savingOrder();
    void csvMatrixWithDeinterleavedBlock();
    void temporaryNames();
    void triggerAssociationsAndStop();
    void saverResetIsQueued();
    void exportWritesTheChosenFileOnly();
    void finalSaveOfDataFileRecording();
    void nothingToExport();
    void saveDoneReports();
    void notesOfClearedPlotsNeverReachASave();
    void configurationLoadedTwiceAndForeignChannels();
};

void TestConsoleController::initTestCase()
{
    qRegisterMetaType<DataAsyncSaver::savingHeaders>("DataAsyncSaver::savingHeaders");
}

// The console the program builds has its window, model, encoder and recorder wired from the
// start: the box's identification makes its connectors, the window's requests reach the model
// and the recorder.
void TestConsoleController::connectionsNeedTheirParts()
{
    VORuzurozController console;
    console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
    QCOMPARE(console.getConnectors().size(), 1);
    QCOMPARE(console.getChannelCount(), 0);
    QVERIFY(console.getModel()->getAnalogInDevice());

    QSignalSpy invalidated(console.getModel().data(), &AbstractConsoleModel::sendInvalidataSetting);
    emit console.getConsoleView()->sendInvalidateSetting(1, nsConsoleDevices::AnalogIn);
    QCOMPARE(invalidated.count(), 1);
    QTemporaryDir dir;
    console.getConsoleView()->getSavingProperties()->folder = dir.path();
    emit console.getConsoleView()->verifyTempFile();
    QVERIFY(console.recorder().getTempFilename().startsWith(dir.path() + QStringLiteral("/temp_")));
}

void TestConsoleController::removalConnectedOnceForEveryDevice()
{
    QTemporaryDir dir;
    Rig rig(dir.path());
    // Replies after the analog inputs' (no stream) used to add one connection each.
    rig.console.onAddConsoleDevice(blockReply(AbstractConsoleModel::DigitalIOBlock, 4));
    rig.console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogOutBlock, 4));
    rig.console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 1)); // HDMI port: trims itself, never connected
    QCOMPARE(rig.console.model()->getConsoleDevices().size(), 4);
    auto m = trace(1);
    rig.add(m);
    fill(m, 0, 10);
    emit rig.input()->removeData(4);
    QTRY_COMPARE(rig.console.testRecorder().savedRequests.size(), 1);
    QTest::qWait(20);
    QCOMPARE(rig.console.testRecorder().savedRequests, QList<int>{4});
    QCOMPARE(points(m), 6);
}

// The devices ask after every batch past their history; the console handles one request per
// interval, the requests of the interval after its end as one of their largest count, and
// drops a waiting request when a run starts or stops.
void TestConsoleController::removalRequestsHandledOncePerInterval()
{
    QTemporaryDir dir;
    Rig rig(dir.path());
    auto m = trace(1);
    rig.add(m);
    fill(m, 0, 100);
    QElapsedTimer clock;
    clock.start();
    emit rig.input()->removeData(4);
    emit rig.input()->removeData(9);
    emit rig.input()->removeData(6);
    QTRY_COMPARE(rig.console.testRecorder().savedRequests.size(), 1);
    const qint64 first = clock.elapsed();
    QCOMPARE(rig.console.testRecorder().savedRequests, QList<int>{4});
    QTRY_COMPARE(rig.console.testRecorder().savedRequests.size(), 2);
    QVERIFY2(clock.elapsed() - first >= 90, qPrintable(QString::number(clock.elapsed() - first)));
    QCOMPARE(rig.console.testRecorder().savedRequests, (QList<int>{4, 9}));
    // The trace let go of the samples of both requests.
    QCOMPARE(points(m), 100 - 4 - 9);

    // A request waiting when a run starts is not handled in it.
    QTest::qWait(150);
    emit rig.input()->removeData(3);
    emit rig.input()->removeData(5);
    QTRY_COMPARE(rig.console.testRecorder().savedRequests.size(), 3);
    rig.console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    QTest::qWait(250);
    QCOMPARE(rig.console.testRecorder().savedRequests, (QList<int>{4, 9, 3}));
    QCOMPARE(points(m), 100 - 4 - 9 - 3);
}

void TestConsoleController::framesGoToTheReceiverOfTheirIndex()
{
    TestConsole console;
    console.onAddConsoleDevice(blockReply(AbstractConsoleModel::DigitalIOBlock, 4));
    console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
    QSignalSpy frames(&console, &AbstractConsole::streamFrameReceived);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("is not ValidDevice at\\s+2"));
    console.handleDataStream(UsbCommFrame(), 2);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("isNull at\\s+0"));
    console.handleDataStream(UsbCommFrame(), 0);
    console.handleDataStream(UsbCommFrame(), 1); // the analog inputs' receiver: queued there
    QCOMPARE(frames.count(), 3);
}

void TestConsoleController::decimatedRequests_data()
{
    // A request saves every sample that arrived, in whole decimation blocks, and lets the
    // display drop its oldest `request` samples, never one not saved yet.
    QTest::addColumn<int>("filled");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("savedRows");
    QTest::addColumn<int>("left");
    QTest::newRow("1 at factor 2: nothing") << 10 << 1 << 0 << 10;
    QTest::newRow("5 at factor 2: all 10 saved, 5 dropped") << 10 << 5 << 5 << 5;
    QTest::newRow("6 at factor 2") << 10 << 6 << 5 << 4;
    QTest::newRow("9 of 9 at factor 2: the 9th stays, unsaved") << 9 << 9 << 4 << 1;
}

void TestConsoleController::decimatedRequests()
{
    QFETCH(int, filled);
    QFETCH(int, request);
    QFETCH(int, savedRows);
    QFETCH(int, left);
    QTemporaryDir dir;
    Rig rig(dir.path());
    auto properties = rig.console.view()->getSavingProperties();
    properties->decimationEnabled = true;
    properties->decimationFactor = 2;
    auto m = trace(1);
    rig.add(m);
    fill(m, 0, filled);
    QSignalSpy blocks(&rig.console.recorder(), &ConsoleRecorder::sendSaveDataOverflowed);
    rig.console.recorder().removeData(request);
    QCOMPARE(blocks.count(), savedRows > 0 ? 1 : 0);
    if (savedRows > 0) {
        const cv::Mat block = blocks.first().at(0).value<cv::Mat>();
        QCOMPARE(block.rows, savedRows);
        QCOMPARE(block.at<double>(0, 1), 0.0);
        QCOMPARE(block.at<double>(1, 1), 2.0);
    }
    QCOMPARE(points(m), left);
    // The next block starts where this one ended.
    if (savedRows > 0) {
        blocks.clear();
        fill(m, filled, 4);
        rig.console.recorder().removeData(2);
        QCOMPARE(blocks.first().at(0).value<cv::Mat>().at<double>(0, 1), double(2 * savedRows));
    }
}

void TestConsoleController::everySavedSampleLeavesItsTraceOnly()
{
    // Plain, sequential (same times), demodulated (starts later) and de-interleaved (sparse)
    // traces of one channel, and a filtered one that is never saved: each request saves every
    // sample that arrived, once, and the traces let only saved samples go.
    QTemporaryDir dir;
    Rig rig(dir.path());
    auto plain = trace(1);
    auto sequential = trace(2, 0, 0);
    auto lockin = trace(7, 0, 1);
    auto mean = trace(4, 0, 0);
    auto filtered = trace(6);
    for (const auto& m : {plain, sequential, lockin, mean, filtered})
        rig.add(m);
    QSignalSpy blocks(&rig.console.recorder(), &ConsoleRecorder::sendSaveDataOverflowed);

    QMap<QString, QList<double>> saved; // values by column name
    int next = 0;
    const auto feed = [&](int count) {
        fill(plain, next, count, 0.0);
        fill(sequential, next, count, 0.5);
        fill(filtered, next, count, 0.25);
        // The demodulation lags by 30 samples.
        if (next + count > 30)
            fill(lockin, std::max(next, 30), next + count - std::max(next, 30), 0.75);
        // One mean every 10 samples.
        for (int i = next; i < next + count; ++i)
            if (i % 10 == 5)
                fill(mean, i, 1, 0.125);
        next += count;
    };
    const auto collect = [&]() {
        for (const auto& args : blocks) {
            const cv::Mat block = args.at(0).value<cv::Mat>();
            const auto headers = args.at(1).value<DataAsyncSaver::savingHeaders>();
            for (int c = 1; c < block.cols; ++c)
                for (int r = 0; r < block.rows; ++r)
                    if (!std::isnan(block.at<double>(r, c)))
                        saved[headers.labelRow.value(c)] << block.at<double>(r, c);
        }
        blocks.clear();
    };
    for (int round = 0; round < 12; ++round) {
        feed(37);
        rig.console.recorder().removeData(25);
        collect();
    }
    QCOMPARE(points(filtered) > 0, true);
    QVERIFY(points(filtered) < next);
    // Nothing saved twice, nothing skipped: each saved column is a run of consecutive samples
    // from its first one, and what is left in the trace continues it.
    const auto check = [&](const QSharedPointer<DataModel>& m, double offset, int first, int step) {
        const QList<double> values = saved.value(m->getName());
        QVERIFY2(!values.isEmpty(), qPrintable(m->getName()));
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(values.at(i), first + i * step + offset);
        // The display let its oldest samples go, but none that was not saved: the trace still
        // holds the first unsaved sample (or, all saved, the last one).
        const double firstKept = m->getData()->constBegin()->value;
        QVERIFY2(firstKept > first + offset, qPrintable(m->getName()));
        QVERIFY2(firstKept <= first + values.size() * step + offset, qPrintable(m->getName()));
    };
    check(plain, 0.0, 0, 1);
    check(sequential, 0.5, 0, 1);
    check(lockin, 0.75, 30, 1);
    check(mean, 0.125, 5, 10);
    QVERIFY(!saved.contains(filtered->getName()));
}

void TestConsoleController::liveRemovalByTime()
{
    QTemporaryDir dir;
    Rig rig(dir.path());
    rig.console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    auto plain = trace(1);
    auto mean = trace(4, 0, 0);
    rig.add(plain);
    rig.add(mean);
    fill(plain, 0, 50);
    fill(mean, 5, 45, 0.0, 10);
    QSignalSpy blocks(&rig.console.recorder(), &ConsoleRecorder::sendSaveDataOverflowed);
    rig.console.recorder().removeData(20);
    QCOMPARE(blocks.count(), 0);
    QCOMPARE(points(plain), 30);
    QCOMPARE(mean->getData()->constBegin()->key, 0.25);
    QCOMPARE(rig.console.testRecorder().savedRequests.size(), 0);
}

void TestConsoleController::savingOrder_data()
{
    QTest::addColumn<QList<int>>("types");    // in insertion order
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<QList<int>>("references");
    QTest::addColumn<QList<int>>("expected"); // insertion positions, in saving order

    QTest::newRow("7, 3, 4, 2, 1 and newest first")
        << QList<int>{1, 2, 4, 7, 1, 3, 6} << QList<int>{0, 0, 0, 0, 0, 0, 0} << QList<int>{-1, 0, 0, 1, -1, 0, -1}
        << QList<int>{3, 5, 2, 1, 4, 0};
    QTest::newRow("same kind: smaller reference first")
        << QList<int>{2, 2, 4, 4} << QList<int>{0, 0, 0, 0} << QList<int>{5, 0, 5, 0} << QList<int>{3, 2, 1, 0};
    QTest::newRow("channels in order") << QList<int>{1, 1, 7} << QList<int>{2, 0, 2} << QList<int>{-1, -1, 0}
                                       << QList<int>{1, 2, 0};
    QTest::newRow("a kind outside the list first") << QList<int>{1, 5} << QList<int>{0, 0} << QList<int>{-1, -1}
                                                   << QList<int>{1, 0};
}

void TestConsoleController::savingOrder()
{
    QFETCH(QList<int>, types);
    QFETCH(QList<int>, channels);
    QFETCH(QList<int>, references);
    QFETCH(QList<int>, expected);
    Models models;
    for (int i = 0; i < types.size(); ++i)
        models << trace(types.at(i), channels.at(i), references.at(i), QString::number(i));
    QStringList order;
    for (const auto& m : ConsoleRecorder::sortDataModels(models))
        order << m->getName();
    QStringList wanted;
    for (int i : expected)
        wanted << QString::number(i);
    QCOMPARE(order, wanted);
}

void TestConsoleController::csvMatrixWithDeinterleavedBlock()
{
    // Saving list: sequential, de-interleaved, plain. The console block has the sequential
    // and plain columns; the de-interleaved block goes below it, in its own column.
    const Models models{trace(2, 0, 0), trace(4, 0, 0), trace(1)};
    QMap<int, cv::Mat> blocks;
    blocks.insert(-1, (cv::Mat_<double>(3, 3) << 0.0, 10, 20, 0.1, 11, 21, 0.2, 12, 22));
    blocks.insert(2, (cv::Mat_<double>(2, 2) << 0.05, 100, 0.15, 101));
    const cv::Mat m = ConsoleRecorder::buildSavingMatrix(blocks, models);
    QCOMPARE(m.rows, 5);
    QCOMPARE(m.cols, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double expected[5][4] = {{0.0, 10, nan, 20},  {0.1, 11, nan, 21},  {0.2, 12, nan, 22},
                                   {0.05, nan, 100, nan}, {0.15, nan, 101, nan}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) {
            const double got = m.at<double>(r, c);
            if (std::isnan(expected[r][c]))
                QVERIFY2(std::isnan(got), qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
            else
                QCOMPARE(got, expected[r][c]);
        }
}

void TestConsoleController::temporaryNames()
{
    SavingProperties properties;
    properties.folder = QStringLiteral("/data");
    properties.fileName = QStringLiteral("mouse1");
    properties.extension = 1;
    const QStringList names = ConsoleRecorder::makeTemporaryFilenames(properties, QTime(9, 5, 7, 42));
    QCOMPARE(names, (QStringList{"/data/temp_mouse1090507042.csv", "/data/tempHDMI_mouse1090507042.csv",
                                 "/data/tempAntenna1_mouse1090507042.csv", "/data/tempAntenna2_mouse1090507042.csv"}));

    // The console renews them whenever the saving dialog publishes.
    TestConsole console;
    console.view()->getSavingProperties()->folder = QStringLiteral("/data");
    console.view()->getSavingProperties()->fileName = QStringLiteral("mouse2");
    console.view()->getSavingProperties()->extension = 0;
    emit console.view()->verifyTempFile();
    QVERIFY(console.recorder().getTempFilename().startsWith(QStringLiteral("/data/temp_mouse2")));
    QVERIFY(console.recorder().getTempFilename().endsWith(QStringLiteral(".orvex")));
    console.prepareAcquisition(false);
    QVERIFY(console.recorder().getTempFilename().isEmpty());
}

void TestConsoleController::triggerAssociationsAndStop()
{
    TestConsole console;
    QList<QSharedPointer<AbstractChannelWidget>> widgets;
    for (int source : {1, 2, 1}) {
        auto s = QSharedPointer<TTLSettings>::create();
        s->setChannelIndex(widgets.size());
        auto w = console.view()->createChannel(s);
        w->setTriggerSource(source);
        w->setTriggerSourceName(QStringLiteral("DI/O %1").arg(source));
        widgets << w;
    }
    console.removeTriggerAssociated(0);
    // Digital lines and outputs name their manual trigger 9.
    QCOMPARE(widgets.at(0)->getTriggerSource(), 9);
    QCOMPARE(widgets.at(0)->getTriggerSourceName(), QStringLiteral("Manual"));
    QCOMPARE(widgets.at(1)->getTriggerSource(), 2);
    QCOMPARE(widgets.at(2)->getTriggerSource(), 9);

    console.stop(false);
    QCOMPARE(console.closeReleases, 0);
    QCOMPARE(console.view()->summaryStops, 1);
    console.stop(true);
    QCOMPARE(console.closeReleases, 1);
    QVERIFY(!console.isStarted());
    console.start(true);
    QCOMPARE(console.view()->summaryRecords, 1);
}

namespace
{
// Counts the queued calls an object receives.
class CallCounter : public QObject
{
public:
    QAtomicInt calls;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            calls.ref();
        return false;
    }
};
} // namespace

void TestConsoleController::saverResetIsQueued()
{
    // The saver's thread is not running yet: a direct call would run at once, a queued one
    // waits for the thread.
    QThread thread;
    TestConsole console;
    console.setSavingThread(QSharedPointer<QThread>(&thread, [](QThread*) {}));
    console.initSaver();
    DataAsyncSaver* saver = console.recorder().getAsyncSaver();
    QVERIFY(saver);
    QCOMPARE(saver->thread(), &thread);
    CallCounter counter;
    counter.moveToThread(&thread);
    saver->installEventFilter(&counter);
    console.prepareAcquisition(true);
    QVERIFY(console.isRecording());
    QCOMPARE(int(counter.calls), 0);
    thread.start();
    QTRY_COMPARE(int(counter.calls), 1);
    thread.quit();
    thread.wait();
}

void TestConsoleController::exportWritesTheChosenFileOnly()
{
    QTemporaryDir dir;
    Rig rig(dir.path(), 0);
    rig.console.initSaver();
    auto m = trace(1, 0, -1, QStringLiteral("AIn-1"));
    rig.add(m);
    fill(m, 0, 20);
    const QString target = dir.filePath(QStringLiteral("run7.csv"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents\n");
    old.close();
    const auto before = *rig.console.view()->getSavingProperties();

    QSignalSpy done(rig.console.recorder().getAsyncSaver(), &DataAsyncSaver::saveDone);
    rig.console.recorder().exportData(target);
    // The old file is whole until the new one is complete.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old contents\n"));
    old.close();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.first().at(2).toString(), target);
    QCOMPARE(done.first().at(3).toBool(), false); // an export never advances the file index
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = old.readAll().split('\n');
    QCOMPARE(lines.size(), 2 + 20 + 1);
    QVERIFY(lines.at(2).startsWith("0,0,"));
    // The recording settings are those of before.
    const auto after = rig.console.view()->getSavingProperties();
    QCOMPARE(after->folder, before.folder);
    QCOMPARE(after->fileName, before.fileName);
    QCOMPARE(after->extension, before.extension);
    QCOMPARE(after->fileIndex, before.fileIndex);
    QVERIFY(!after->replaceExisting);
    // The export takes nothing out of the traces.
    QCOMPARE(points(m), 20);
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("temp_*")}).isEmpty());
}

void TestConsoleController::finalSaveOfDataFileRecording()
{
    // CSV chosen after a data-file recording began: the final save is still a data file, under
    // the data file's extension.
    QTemporaryDir dir;
    Rig rig(dir.path(), 0);
    rig.console.prepareAcquisition(true);
    rig.console.recorder().initTemporaryFilename();
    rig.console.view()->getSavingProperties()->extension = 1;
    auto m = trace(1);
    rig.add(m);
    fill(m, 0, 7);
    QSignalSpy orvex(&rig.console.recorder(), &ConsoleRecorder::saveOrvexData);
    QSignalSpy csv(&rig.console.recorder(), &ConsoleRecorder::saveData);
    rig.console.view()->getSavingProperties()->decimationEnabled = true;
    rig.console.recorder().exportData(QString());
    QCOMPARE(csv.count(), 0);
    QCOMPARE(orvex.count(), 1);
    QVERIFY(orvex.first().at(4).toBool());
    // 7 rows at factor 2: the three whole blocks.
    QCOMPARE(orvex.first().at(0).value<cv::Mat>().rows, 3);
    const auto properties = orvex.first().at(3).value<QSharedPointer<SavingProperties>>();
    QCOMPARE(properties->extension, 0);
    QVERIFY(!rig.console.isRecording());
    QCOMPARE(rig.console.view()->blocked, QList<bool>{true});
}

void TestConsoleController::nothingToExport()
{
    QTemporaryDir dir;
    Rig rig(dir.path());
    QSignalSpy status(&rig.console, &AbstractChannelController::statusChanged);
    QSignalSpy orvex(&rig.console.recorder(), &ConsoleRecorder::saveOrvexData);
    rig.console.recorder().exportData(QString());
    QCOMPARE(orvex.count(), 0);
    QCOMPARE(status.last().first().toString(), QStringLiteral("No data to save"));
    QCOMPARE(rig.console.view()->blocked, (QList<bool>{true, false}));
}

void TestConsoleController::saveDoneReports()
{
    QTemporaryDir dir;
    TestConsole console;
    QSignalSpy status(&console, &AbstractChannelController::statusChanged);
    QSignalSpy advance(console.view(), &AbstractConsoleView::changeIdxForFileName);
    const QString name = dir.filePath(QStringLiteral("mouse1_0000.csv"));
    QMetaObject::invokeMethod(&console.recorder(), "saveDone", Q_ARG(QString, QStringLiteral("Saving done -> %1  |  %2 MB")),
                              Q_ARG(double, 1.23456), Q_ARG(QString, name), Q_ARG(bool, true));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Saving done -> %1  |  1.235 MB").arg(name));
    QCOMPARE(status.last().at(1).toInt(), 3000);
    QCOMPARE(advance.count(), 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0); // no notes: no note file
}

void TestConsoleController::notesOfClearedPlotsNeverReachASave()
{
    // A plot's markers go when its data is cleared; the note list must not keep them, or a
    // recording saved afterwards would read freed markers.
    QTemporaryDir dir;
    TestConsole console;
    auto settings = QSharedPointer<AInSettings>::create();
    settings->setChannelIndex(0);
    const auto kept = console.view()->createChannel(settings);
    auto second = QSharedPointer<AInSettings>::create();
    second->setChannelIndex(1);
    const auto cleared = console.view()->createChannel(second);
    const auto noteOn = [](const QSharedPointer<AbstractChannelWidget>& widget, const QString& title) {
        auto* note = new QCPPointMarker(widget->getPlot().data());
        note->setIsNote(true);
        note->setTitle(title);
        note->position->setCoords(1.0, 0.0);
        return note;
    };
    auto* viewer = console.view()->getNoteViewer();
    QCPPointMarker* survivor = noteOn(kept, QStringLiteral("kept"));
    viewer->addNote(survivor);
    viewer->addNote(noteOn(cleared, QStringLiteral("gone")));
    cleared->getPlot()->clearAllData();
    QCOMPARE(viewer->getNotes(), QList<QCPPointMarker*>{survivor});

    const QString name = dir.filePath(QStringLiteral("mouse1_0000.csv"));
    QMetaObject::invokeMethod(&console.recorder(), "saveDone", Q_ARG(QString, QStringLiteral("Saving done -> %1  |  %2 MB")),
                              Q_ARG(double, 1.0), Q_ARG(QString, name), Q_ARG(bool, true));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // the note file, with the live note

    kept->getPlot()->clearAllData();
    QVERIFY(viewer->getNotes().isEmpty());
    QMetaObject::invokeMethod(&console.recorder(), "saveDone", Q_ARG(QString, QStringLiteral("Saving done -> %1  |  %2 MB")),
                              Q_ARG(double, 1.0), Q_ARG(QString, dir.filePath(QStringLiteral("mouse1_0001.csv"))),
                              Q_ARG(bool, true));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestConsoleController::configurationLoadedTwiceAndForeignChannels()
{
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    const QString file = dir.filePath(QStringLiteral("config.orvex"));
    {
        // Saved by a console with four analog inputs, channels 0 and 3 configured.
        TestConsole source;
        source.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
        for (int channel : {0, 3}) {
            auto s = QSharedPointer<AInSettings>::create();
            s->setChannelIndex(channel);
            s->setIsValid(true);
            source.onNewSignalSettingsReceived(s);
        }
        QCOMPARE(source.view()->getChannelWidgets().size(), 2);
        source.view()->getSavingProperties()->decimationEnabled = true;
        source.view()->getSavingProperties()->decimationFactor = 4;
        const auto map = source.buildConfigurationMap();
        QCOMPARE(map.size(), 2);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QVERIFY(it.key()->isUsingDecimation());
            QCOMPARE(it.key()->getDecimationFactor(), 4);
        }
        prompt.queuePath(file);
        source.saveHDF5Configuration();
    }
    QVERIFY(QFile::exists(file));

    // A box with two analog inputs: channel 3 is not there and is left out, with a message.
    TestConsole console;
    console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 2));
    QSignalSpy status(&console, &AbstractChannelController::statusChanged);
    QSignalSpy sent(&console, &AbstractOptogenChannelController::writeUsbSignal);
    console.loadHDF5ConfigurationFromFile(file);
    QCOMPARE(console.view()->getChannelWidgets().size(), 1);
    QCOMPARE(console.view()->getChannelWidgets().first()->getChannelIndex(), 0);
    QCOMPARE(status.count(), 1);
    QVERIFY(status.first().first().toString().contains(QStringLiteral("channel 4")));
    const int messages = sent.count();
    QCOMPARE(console.view()->restoredStates, 1);

    console.loadHDF5ConfigurationFromFile(file);
    QCOMPARE(console.view()->getChannelWidgets().size(), 1);
    QCOMPARE(console.view()->restoredStates, 2);
    QCOMPARE(sent.count(), messages);
}

QTEST_MAIN(TestConsoleController)
#include "test_consolecontroller.moc"
