// Recording and export of the electrophysiology console: its four streams (console channels,
// antenna 1, antenna 2, Intan headstage on the HDMI port), each on its own clock, cut at one
// time per save and handed to a saver on its own thread.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <hdf5.h>
#include <limits>
#include <mutex>

#include "common/constants/ConsoleConstants.h"
#include "console/AbstractConsoleView.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozRecorder.h"
#include "console/DAReruzozModel.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/SavingBacklog.h"
#include "datafile/SavingMenu.h"
#include "plots/ChannelGraph.h"
#include "signals/AInSettings.h"
#include "signals/TavoSettings.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ScriptedPrompt.h"
#include "usb/DataPingPong.h"
#include "common/HandOver.h"
#include "common/TraceKinds.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "tests/support/ConsoleReplies.h"
#include "console/ConsoleWindowConstants.h"

using Models = QList<QSharedPointer<DataModel>>;
using nsConsoleDevices::ConsoleDeviceIdentifier;

namespace
{
QSharedPointer<DataModel> trace(int device, int channel, int dataIndex, const QString& name)
{
    auto m = QSharedPointer<DataModel>::create();
    m->setDeviceIdentifier(device);
    m->setGraphType(nsTraceKinds::Physical);
    m->setChannelIndex(channel);
    m->setDataIndex(dataIndex);
    m->setName(name);
    return m;
}

// What the saver was handed, in the order it received it.
struct SaverCall
{
    enum Kind
    {
        Overflowed,
        Csv,
        DataFile
    };
    Kind kind = Overflowed;
    cv::Mat data;
    DataAsyncSaver::savingHeaders headers;
    QString temporaryName;
    // The record the saver read, as it was when the saver received it.
    SavingProperties properties;
    const SavingProperties* record = nullptr;
    bool last = false;
    QString consoleType;
    bool onSaverThread = false;
};

// A saver on a thread of its own that only records what reaches it.
class FakeSaver : public QObject
{
    Q_OBJECT

public:
    QList<SaverCall> calls() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }

public slots:
    void saveDataOverflowed(cv::Mat data, DataAsyncSaver::savingHeaders headers, QString tempfilename,
                            QString consoleType)
    {
        SaverCall call;
        call.kind = SaverCall::Overflowed;
        call.data = data;
        call.headers = headers;
        call.temporaryName = tempfilename;
        call.consoleType = consoleType;
        record(call);
    }
    void saveData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                  QSharedPointer<SavingProperties> properties)
    {
        SaverCall call;
        call.kind = SaverCall::Csv;
        call.data = data;
        call.headers = headers;
        call.temporaryName = tempfilename;
        call.properties = *properties;
        call.record = properties.data();
        record(call);
    }
    void saveOrvexData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                       QSharedPointer<SavingProperties> properties, bool last, QString consoleType)
    {
        SaverCall call;
        call.kind = SaverCall::DataFile;
        call.data = data;
        call.headers = headers;
        call.temporaryName = tempfilename;
        call.properties = *properties;
        call.record = properties.data();
        call.last = last;
        call.consoleType = consoleType;
        record(call);
    }

private:
    void record(SaverCall call)
    {
        call.onSaverThread = QThread::currentThread() == thread();
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.append(call);
    }

    // A standard mutex: the sanitizer sees its hand-over (Qt's own is not built with it).
    mutable std::mutex mMutex;
    QList<SaverCall> mCalls;
};

using RecordingConsole = DAReruzozController;

// One sampled stream: model m's sample i is at offset + i / rate s and holds
// base + 100000 m + i.
struct Stream
{
    double rate = 0.0;
    double offset = 0.0;
    double base = 0.0;
    Models models;
    int produced = 0;

    double time(int i) const { return offset + double(i) / rate; }
    double value(int m, int i) const { return base + 100000.0 * m + i; }
    // Samples up to time t.
    void produceUntil(double t) { produceCount(int(std::floor((t - offset) * rate)) + 1); }
    // Samples up to number until (excluded).
    void produceCount(int until)
    {
        for (int m = 0; m < models.size(); ++m) {
            QVector<QPointF> points;
            for (int i = produced; i < until; ++i)
                points << QPointF(time(i), value(m, i));
            models.at(m)->addProcessedPoints(points);
        }
        produced = std::max(produced, until);
    }
};

// A console with two analog inputs, both antennas (five traces each) and a four-electrode
// Intan headstage, recording into a fake saver on its own thread.
struct Rig
{
    explicit Rig(int extension, int decimation = 1, bool realSaver = false)
    {
        console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
        console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1));
        console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1));
        console.onAddConsoleDevice(blockReply(AbstractConsoleModel::IntanBlock, 16));
        auto properties = console.getConsoleView()->getSavingProperties();
        properties->folder = dir.path();
        properties->fileName = QStringLiteral("mouse1");
        properties->fileIndex = 3;
        properties->extension = extension;
        properties->decimationEnabled = decimation > 1;
        properties->decimationFactor = decimation;
        // The devices keep no history of their own unless a case sets one: the display lets
        // whatever a request asks for go.
        for (const auto& device : console.getModel()->getConsoleDevices())
            if (const auto streaming = qSharedPointerDynamicCast<StreamingConsoleDevice>(device))
                streaming->getDataPingPong()->setPointsToKeep(0);
        console.AbstractConsole::onStartStopReceived(true, nsConsoleDevices::RecordStart);
        console.prepareAcquisition(true);
        if (realSaver) {
            // The program's saver, on the controller's thread.
            console.initAsyncSaver();
            return;
        }

        saver = new FakeSaver;
        handOver::finishedWith(&thread);
        handOver::moveToThread(saver, &thread);
        QObject::connect(&thread, &QThread::finished, saver, &QObject::deleteLater);
        thread.start();
        QObject::connect(&console.recorder(), &ConsoleRecorder::sendSaveDataOverflowed, saver, &FakeSaver::saveDataOverflowed,
                         Qt::QueuedConnection);
        // As the program's saver, every block taken is given back to the console's backlog.
        QObject::connect(
            &console.recorder(), &ConsoleRecorder::sendSaveDataOverflowed, saver,
            [backlog = &console.recorder().getSavingBacklog()](cv::Mat data) {
                backlog->release(qint64(data.total()), DataAsyncSaver::backlogBytesOf(data));
            },
            Qt::QueuedConnection);
        QObject::connect(&console.recorder(), &ConsoleRecorder::saveData, saver, &FakeSaver::saveData, Qt::QueuedConnection);
        QObject::connect(&console.recorder(), &ConsoleRecorder::saveOrvexData, saver, &FakeSaver::saveOrvexData,
                         Qt::QueuedConnection);
    }
    ~Rig()
    {
        if (thread.isRunning()) {
            thread.quit();
            thread.wait();
            // The saver's end on its thread (it lets go of its connections to the console).
            handOver::joined(&thread);
        } else {
            delete saver;
        }
    }

    DAReruzozModel* model() const { return qobject_cast<DAReruzozModel*>(console.getModel().data()); }

    // Channels as their docks would give them to the devices.
    void addConsoleInputs(int count)
    {
        for (int c = 0; c < count; ++c) {
            const auto m = named(trace(nsConsoleDevices::AnalogIn, c, c + 8, QStringLiteral("AIn-%1").arg(c + 1)));
            console.getModel()->getAnalogInDevice()->addDataModel(m);
            consoleStream.models << m;
        }
    }
    void addAntenna(int position, int traces)
    {
        const auto id = position == 0 ? nsConsoleDevices::Antenna1 : nsConsoleDevices::Antenna2;
        Stream& stream = antennas[position];
        // The LED trace (data index 0) first, as the dock adds it; it is saved last.
        for (int d = 0; d < traces; ++d) {
            const auto m = named(trace(id, position, d, QStringLiteral("Antenna%1 E%2").arg(position + 1).arg(d)));
            console.getModel()->getAntennaDevices().value(position)->addDataModel(m);
            stream.models << m;
        }
        // Saving order: electrodes 1..4, then the LED.
        stream.models = DAReruzozModel::orderDataModels(stream.models, id);
    }
    void addIntan(int electrodes)
    {
        for (int e = 0; e < electrodes; ++e) {
            const auto m = named(trace(nsConsoleDevices::Hdmi, e, e, QStringLiteral("Intan E%1").arg(e + 1)));
            console.getModel()->getIntanDevice()->addDataModel(m);
            hdmi.models << m;
        }
    }

    // With named graphs, every trace gets a graph named after it, as a dock's plot gives it
    // (before the device takes its copy of the model).
    QSharedPointer<DataModel> named(QSharedPointer<DataModel> m)
    {
        if (namedGraphs) {
            auto* graph = new ChannelGraph(plot.xAxis, plot.yAxis);
            graph->setName(m->getName() + QStringLiteral(" trace"));
            m->setGraph(graph);
        }
        return m;
    }

    // Waits until the saver has taken everything sent so far.
    QList<SaverCall> savedCalls()
    {
        handOver::callBlocking(saver, [] {});
        return saver->calls();
    }

    QTemporaryDir dir;
    QCustomPlot plot;
    bool namedGraphs = false;
    RecordingConsole console;
    QThread thread;
    FakeSaver* saver = nullptr;
    Stream consoleStream;
    Stream antennas[2];
    Stream hdmi;
};

QString streamOf(const SaverCall& call, bool dataFile)
{
    if (dataFile)
        return call.headers.sourceRow.value(0);
    const QString name = QFileInfo(call.temporaryName).fileName();
    if (name.startsWith(QStringLiteral("tempAntenna1_")))
        return QStringLiteral("Antenna 1");
    if (name.startsWith(QStringLiteral("tempAntenna2_")))
        return QStringLiteral("Antenna 2");
    if (name.startsWith(QStringLiteral("tempHDMI_")))
        return QStringLiteral("HDMI");
    return QStringLiteral("Console");
}

// The rows of every call of one stream, in the order the saver received them.
cv::Mat rowsOfStream(const QList<SaverCall>& calls, const QString& stream, bool dataFile)
{
    cv::Mat all;
    for (const SaverCall& call : calls) {
        if (streamOf(call, dataFile) != stream || call.data.rows == 0)
            continue;
        if (all.empty())
            all = call.data.clone();
        else
            cv::vconcat(all, call.data, all);
    }
    return all;
}

// Every expected sample of the stream once, in time order, in its model's column; with
// decimation, exactly the samples 0, f, 2f, ... of the first ⌊N/f⌋ · f.
void checkStream(const cv::Mat& rows, const Stream& stream, int decimation, const char* what)
{
    QVERIFY2(!rows.empty(), what);
    QCOMPARE(rows.cols, stream.models.size() + 1);
    for (int r = 1; r < rows.rows; ++r)
        QVERIFY2(rows.at<double>(r, 0) > rows.at<double>(r - 1, 0), what);
    const int expected = decimation > 1 ? stream.produced / decimation : stream.produced;
    QCOMPARE(rows.rows, expected);
    for (int m = 0; m < stream.models.size(); ++m) {
        for (int r = 0; r < rows.rows; ++r) {
            const int i = r * decimation;
            if (!qFuzzyCompare(rows.at<double>(r, m + 1), stream.value(m, i))
                || !qFuzzyCompare(1.0 + rows.at<double>(r, 0), 1.0 + stream.time(i))) {
                QFAIL(qPrintable(QStringLiteral("%1: model %2 row %3 holds %4 at %5, expected %6 at %7")
                                     .arg(what)
                                     .arg(m)
                                     .arg(r)
                                     .arg(rows.at<double>(r, m + 1))
                                     .arg(rows.at<double>(r, 0))
                                     .arg(stream.value(m, i))
                                     .arg(stream.time(i))));
            }
        }
    }
}

QStringList repeated(const QString& text, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}
} // namespace

class TestEphysRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cutTime_data();
    void cutTime();
    void modelsHoldingExactlyNAreSavedWhole();
    void decimationCarriesTheRest();
    void stopKeepsSaving();
    void fourStreams_data();
    void fourStreams();
    void everyTraceKeepsItsWindow_data();
    void everyTraceKeepsItsWindow();
    void dataFileExportOrder_data();
    void dataFileExportOrder();
    void csvExportNames();
    void emptyExportUnblocks_data();
    void emptyExportUnblocks();
    void recordingEndFinishesItsFile();
    void existingTargetIsKept();
    void recordingFilesOfTheSaver_data();
    void recordingFilesOfTheSaver();
    void configurationOfEveryDock();
};

void TestEphysRecording::initTestCase()
{
    DataAsyncSaver::registerMetaTypes();
}

// getSaveCutTime: the n-th point (from 1) of every model that holds at least n, the earliest.
void TestEphysRecording::cutTime_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("expected");
    // Console 10 points at 0.00, 0.01, ...; antenna 1 six at 0.005, 0.020, ...
    QTest::newRow("both hold more: the earlier") << 4 << 0.03;
    QTest::newRow("antenna holds exactly n") << 6 << 0.05;
    QTest::newRow("n of 1: the first points") << 1 << 0.0;
    QTest::newRow("only the console holds n") << 8 << 0.07;
    QTest::newRow("console holds exactly n") << 10 << 0.09;
    QTest::newRow("no model holds n") << 11 << -1.0;
    QTest::newRow("n below 1") << 0 << -1.0;
}

void TestEphysRecording::cutTime()
{
    QFETCH(int, n);
    QFETCH(double, expected);
    Rig rig(1);
    rig.addConsoleInputs(1);
    rig.addAntenna(0, 1);
    rig.consoleStream.rate = 100.0;
    rig.consoleStream.produceUntil(0.095);
    rig.antennas[0].rate = 1.0 / 0.015;
    rig.antennas[0].offset = 0.005;
    rig.antennas[0].produceCount(6);
    QVERIFY(std::abs(rig.console.getDAReruzozRecorder().getSaveCutTime(n) - expected) < 1e-9);
}

// Every model holds exactly n points: all of them are saved and leave their models; none is
// dropped unsaved.
void TestEphysRecording::modelsHoldingExactlyNAreSavedWhole()
{
    Rig rig(1);
    rig.addConsoleInputs(2);
    rig.addAntenna(0, 5);
    rig.addIntan(2);
    // The streams' 25th samples fall together, so the one cut takes all of them.
    rig.consoleStream.rate = 100.0;
    rig.antennas[0].rate = 100.0;
    rig.antennas[0].base = 1e6;
    rig.hdmi.rate = 100.0;
    rig.hdmi.base = 2e6;
    for (Stream* s : {&rig.consoleStream, &rig.antennas[0], &rig.hdmi})
        s->produceUntil(0.245);
    QCOMPARE(rig.consoleStream.produced, 25);
    QCOMPARE(rig.hdmi.produced, 25);

    rig.console.recorder().removeData(25);
    for (const auto& m : rig.model()->getDataModels())
        QCOMPARE(m->getData()->size(), 0);
    const QList<SaverCall> calls = rig.savedCalls();
    checkStream(rowsOfStream(calls, QStringLiteral("Console"), false), rig.consoleStream, 1, "console");
    checkStream(rowsOfStream(calls, QStringLiteral("Antenna 1"), false), rig.antennas[0], 1, "antenna 1");
    checkStream(rowsOfStream(calls, QStringLiteral("HDMI"), false), rig.hdmi, 1, "HDMI");

    // More than any model holds: nothing is saved and nothing removed.
    for (Stream* s : {&rig.consoleStream, &rig.antennas[0], &rig.hdmi})
        s->produceUntil(0.295);
    const int before = calls.size();
    rig.console.recorder().removeData(6);
    QCOMPARE(rig.savedCalls().size(), before);
    for (const auto& m : rig.model()->getDataModels())
        QCOMPARE(m->getData()->size(), 5);
}

// Decimation 10 with 25 new console rows: 20 are decimated to 2 and saved, the other 5 wait and
// lead the next block.
void TestEphysRecording::decimationCarriesTheRest()
{
    Rig rig(1, 10);
    rig.addConsoleInputs(2);
    rig.consoleStream.rate = 1000.0;
    rig.consoleStream.produceUntil(0.0245);
    QCOMPARE(rig.consoleStream.produced, 25);
    rig.console.recorder().removeData(25);
    QList<SaverCall> calls = rig.savedCalls();
    cv::Mat rows = rowsOfStream(calls, QStringLiteral("Console"), false);
    QCOMPARE(rows.rows, 2);
    QCOMPARE(rows.at<double>(1, 1), rig.consoleStream.value(0, 10));
    QCOMPARE(rig.consoleStream.models.first()->getData()->size(), 5);
    QCOMPARE(rig.consoleStream.models.first()->getData()->constBegin()->value, rig.consoleStream.value(0, 20));

    rig.consoleStream.produceUntil(0.0395);
    rig.console.recorder().removeData(20);
    rows = rowsOfStream(rig.savedCalls(), QStringLiteral("Console"), false);
    QCOMPARE(rows.rows, 4);
    QCOMPARE(rows.at<double>(2, 1), rig.consoleStream.value(0, 20));
    QCOMPARE(rows.at<double>(3, 2), rig.consoleStream.value(1, 30));
}

// A stop, whatever start method it names, keeps the recording's saving: the last batches that
// arrive after it are saved, never trimmed away.
void TestEphysRecording::stopKeepsSaving()
{
    Rig rig(1);
    rig.addConsoleInputs(1);
    rig.consoleStream.rate = 100.0;
    rig.consoleStream.produceUntil(0.495);
    rig.console.AbstractConsole::onStartStopReceived(false, nsConsoleDevices::LiveStart);
    // Every sample that arrived goes, whatever the display lets go of.
    rig.console.recorder().removeData(30);
    QCOMPARE(rowsOfStream(rig.savedCalls(), QStringLiteral("Console"), false).rows, 50);

    // A live run started afterwards is not saved.
    rig.console.AbstractConsole::onStartStopReceived(true, nsConsoleDevices::LiveStart);
    rig.console.recorder().removeData(10);
    QCOMPARE(rowsOfStream(rig.savedCalls(), QStringLiteral("Console"), false).rows, 50);
}

void TestEphysRecording::fourStreams_data()
{
    QTest::addColumn<int>("extension");
    QTest::addColumn<int>("decimation");
    // The saver stalled for all but the first and last eighth of a second.
    QTest::addColumn<bool>("stalled");
    QTest::newRow("data file, decimation 10") << 0 << 10 << false;
    QTest::newRow("CSV, decimation 10") << 1 << 10 << false;
    QTest::newRow("CSV") << 1 << 1 << false;
    QTest::newRow("data file, saver stalled") << 0 << 10 << true;
    QTest::newRow("CSV, saver stalled") << 1 << 1 << true;
}

// Four streams at their own rates and offsets, saved many times as their devices ask (some
// requests of exactly what a model holds), then the end of the recording: every sample once,
// in time order, in its own stream, with its header rows.
void TestEphysRecording::fourStreams()
{
    QFETCH(int, extension);
    QFETCH(int, decimation);
    QFETCH(bool, stalled);
    const bool dataFile = extension == 0;
    Rig rig(extension, decimation);
    SavingBacklog& backlog = rig.console.recorder().getSavingBacklog();
    if (stalled)
        backlog.setFixedMaxItems(2000);
    QSemaphore stall;
    bool stalling = false;
    const auto unstall = qScopeGuard([&] {
        if (stalling)
            stall.release();
    });
    qint64 peak = 0;
    qint64 largestBeforeRelease = 0;
    rig.addConsoleInputs(2);
    rig.addAntenna(0, 5);
    rig.addAntenna(1, 5);
    rig.addIntan(4);
    rig.consoleStream.rate = 2433.2;
    rig.consoleStream.base = 1e6;
    rig.antennas[0].rate = 2800.0;
    rig.antennas[0].offset = 0.0131;
    rig.antennas[0].base = 2e6;
    rig.antennas[1].rate = 2790.0;
    rig.antennas[1].offset = 0.0517;
    rig.antennas[1].base = 3e6;
    rig.hdmi.rate = 2000.0;
    rig.hdmi.offset = 0.0023;
    rig.hdmi.base = 4e6;

    // As the devices ask: the first model's count less the points kept for display, once
    // that is more than their minimum.
    const int keep = 150;
    const int minimum = 200;
    Stream* streams[] = {&rig.consoleStream, &rig.antennas[0], &rig.antennas[1], &rig.hdmi};
    int requests = 0;
    int exactRequests = 0;
    for (int tick = 1; tick <= 120; ++tick) {
        const double t = tick * 0.025;
        if (stalled && tick == 5) {
            QMetaObject::invokeMethod(rig.saver, handOver::posted([&stall] { stall.acquire(); }), Qt::QueuedConnection);
            stalling = true;
        } else if (stalling && tick == 115) {
            largestBeforeRelease = backlog.largestItems();
            stall.release();
            stalling = false;
        }
        if (stalling)
            peak = std::max(peak, backlog.queuedItems());
        for (Stream* s : streams)
            s->produceUntil(t);
        if (tick % 9 == 0) {
            rig.console.recorder().removeData(rig.consoleStream.models.first()->getData()->size());
            ++exactRequests;
            continue;
        }
        for (Stream* s : streams) {
            const int n = s->models.first()->getData()->size() - keep;
            if (n > minimum) {
                rig.console.recorder().removeData(n);
                ++requests;
            }
        }
    }
    QVERIFY(requests > 20);
    QVERIFY(exactRequests > 10);
    if (stalled) {
        // While the saver stood still, the console kept its samples: the queue held its bound
        // and one hand-over at most (a block of each of the four streams).
        QVERIFY2(peak <= backlog.maxItems() + 4 * largestBeforeRelease,
                 qPrintable(QStringLiteral("%1 values waited, bound %2 + 4 x %3, %4 held back")
                                .arg(peak)
                                .arg(backlog.maxItems())
                                .arg(largestBeforeRelease)
                                .arg(backlog.heldBack())));
        QVERIFY2(backlog.heldBack() > 0, qPrintable(QStringLiteral("%1 values waited at most, bound %2")
                                                         .arg(peak)
                                                         .arg(backlog.maxItems())));
    }
    const int recorded = rig.savedCalls().size();
    QVERIFY(recorded > (stalled ? 0 : 40));

    rig.console.recorder().exportData(QString());
    const QList<SaverCall> calls = rig.savedCalls();
    QVERIFY(calls.size() > recorded);
    for (const SaverCall& call : calls) {
        QVERIFY(call.onSaverThread);
        if (call.kind != SaverCall::Overflowed)
            QVERIFY(call.record != rig.console.getConsoleView()->getSavingProperties().data());
    }

    checkStream(rowsOfStream(calls, QStringLiteral("Console"), dataFile), rig.consoleStream, decimation, "console");
    checkStream(rowsOfStream(calls, QStringLiteral("Antenna 1"), dataFile), rig.antennas[0], 1, "antenna 1");
    checkStream(rowsOfStream(calls, QStringLiteral("Antenna 2"), dataFile), rig.antennas[1], 1, "antenna 2");
    checkStream(rowsOfStream(calls, QStringLiteral("HDMI"), dataFile), rig.hdmi, 1, "HDMI");

    // Header rows of each stream.
    const QStringList noGraphNames = repeated(QString(), 5);
    const QStringList antennaNames{QStringLiteral("---"), QStringLiteral("Antenna1 E1"), QStringLiteral("Antenna1 E2"),
                                   QStringLiteral("Antenna1 E3"), QStringLiteral("Antenna1 E4"),
                                   QStringLiteral("Antenna1 E0")};
    for (const SaverCall& call : calls) {
        const QString stream = streamOf(call, dataFile);
        if (stream == QStringLiteral("Antenna 1")) {
            QCOMPARE(call.headers.labelRow, antennaNames);
            QCOMPARE(call.headers.nameRow, QStringList{QStringLiteral("Time(s)")} + noGraphNames);
            QCOMPARE(call.headers.sourceRow, repeated(QStringLiteral("Antenna 1"), 5));
        } else if (stream == QStringLiteral("Antenna 2")) {
            QCOMPARE(call.headers.sourceRow, repeated(QStringLiteral("Antenna 2"), 5));
        } else if (stream == QStringLiteral("HDMI")) {
            if (dataFile) {
                QCOMPARE(call.headers.labelRow, QStringList{QStringLiteral("Time(s)")} + repeated(QString(), 4));
                QCOMPARE(call.headers.nameRow, call.headers.labelRow);
                QCOMPARE(call.headers.sourceRow, QStringList{QStringLiteral("HDMI")});
            } else {
                QCOMPARE(call.headers.sourceRow, repeated(QStringLiteral("Console"), 4));
            }
        } else if (dataFile) {
            QCOMPARE(call.headers.labelRow,
                     (QStringList{QStringLiteral("---"), QStringLiteral("AIn-1"), QStringLiteral("AIn-2")}));
            QCOMPARE(call.headers.sourceRow, repeated(QStringLiteral("Console"), 2));
        } else {
            QCOMPARE(call.headers.labelRow, (QStringList{QStringLiteral("---"), QStringLiteral("Analog In. | Ch.1"),
                                                         QStringLiteral("Analog In. | Ch.2")}));
            QVERIFY(call.headers.sourceRow.isEmpty());
        }
        if (dataFile && call.kind != SaverCall::Csv)
            QCOMPARE(call.temporaryName, rig.console.recorder().getTempFilename());
    }

    // The end: data file, one finishing block (the last); CSV, one finished file per stream,
    // each with the recording's name and index.
    QList<SaverCall> closing;
    for (const SaverCall& call : calls)
        if (call.kind != SaverCall::Overflowed)
            closing << call;
    if (dataFile) {
        // The streams that still hold samples, one block each.
        QVERIFY(!closing.isEmpty() && closing.size() <= 4);
        for (int i = 0; i < closing.size(); ++i)
            QCOMPARE(closing.at(i).last, i == closing.size() - 1);
        QCOMPARE(closing.last().properties.fileName, QStringLiteral("mouse1"));
        QCOMPARE(closing.last().properties.fileIndex, 3);
    } else {
        QCOMPARE(closing.size(), 4);
        QStringList names;
        for (const SaverCall& call : closing) {
            names << call.properties.fileName;
            QCOMPARE(call.properties.fileIndex, 3);
        }
        QCOMPARE(names, (QStringList{QStringLiteral("mouse1_Antenna1"), QStringLiteral("mouse1_Antenna2"),
                                     QStringLiteral("mouse1_HDMI"), QStringLiteral("mouse1")}));
    }
}

void TestEphysRecording::everyTraceKeepsItsWindow_data()
{
    QTest::addColumn<int>("extension");
    // The stream whose times trail the others' by lag s: it started that much later and counts
    // from its own first sample, or its samples reach the console that much late.
    QTest::addColumn<int>("trailing");
    QTest::addColumn<double>("lag");
    // The program's saver writes the file, read back with the HDF5 C API.
    QTest::addColumn<bool>("file");
    QTest::newRow("data file") << 0 << -1 << 0.0 << false;
    QTest::newRow("CSV") << 1 << -1 << 0.0 << false;
    QTest::newRow("data file, HDMI 1.2 s behind") << 0 << 3 << 1.2 << false;
    QTest::newRow("CSV, HDMI 1.2 s behind") << 1 << 3 << 1.2 << false;
    QTest::newRow("data file, antenna 2 0.7 s behind") << 0 << 2 << 0.7 << false;
    QTest::newRow("data file, console channels 2.5 s behind") << 0 << 0 << 2.5 << false;
    QTest::newRow("written file") << 0 << -1 << 0.0 << true;
    QTest::newRow("written file, HDMI 1.2 s behind") << 0 << 3 << 1.2 << true;
    QTest::newRow("written file, antenna 1 0.4 s behind") << 0 << 1 << 0.4 << true;
}

// The streams at a fifth of their real rates, each device asking, tick by tick, for the samples
// it holds beyond its display window once they exceed its minimum: every save cuts every
// stream at one time, so the console channels keep their window as the headstages keep theirs
// (not the oldest n console samples for an n counted at a headstage's rate), and the recording
// still holds every sample once.
void TestEphysRecording::everyTraceKeepsItsWindow()
{
    QFETCH(int, extension);
    QFETCH(int, trailing);
    QFETCH(double, lag);
    QFETCH(bool, file);
    Rig rig(extension, 1, file);
    rig.namedGraphs = file;
    rig.addConsoleInputs(2);
    rig.addAntenna(0, 5);
    rig.addAntenna(1, 5);
    rig.addIntan(4);
    rig.consoleStream.rate = 12166.0 / 5;
    rig.consoleStream.base = 1e6;
    rig.antennas[0].rate = 14222.0 / 5;
    rig.antennas[0].offset = 0.0131;
    rig.antennas[0].base = 2e6;
    rig.antennas[1].rate = 14222.0 / 5;
    rig.antennas[1].offset = 0.0097;
    rig.antennas[1].base = 3e6;
    rig.hdmi.rate = 20000.0 / 5;
    rig.hdmi.offset = 0.0023;
    rig.hdmi.base = 4e6;

    const double window = 1.0;
    Stream* streams[] = {&rig.consoleStream, &rig.antennas[0], &rig.antennas[1], &rig.hdmi};
    const char* names[] = {"console", "antenna 1", "antenna 2", "HDMI"};
    // Each device keeps its window of history, as the docks set it.
    const nsConsoleDevices::ConsoleDeviceIdentifier ids[] = {nsConsoleDevices::AnalogIn, nsConsoleDevices::Antenna1,
                                                            nsConsoleDevices::Antenna2, nsConsoleDevices::Hdmi};
    for (int k = 0; k < 4; ++k) {
        const auto device = qSharedPointerDynamicCast<StreamingConsoleDevice>(rig.console.getModel()->getConsoleDevice(ids[k]));
        QVERIFY(device);
        device->getDataPingPong()->setPointsToKeep(int(window * streams[k]->rate));
    }
    int requests = 0;
    for (int tick = 1; tick <= 600; ++tick) {
        const double t = tick * 0.01;
        for (int k = 0; k < 4; ++k) {
            Stream* s = streams[k];
            if (k == trailing && t <= lag)
                continue;
            s->produceUntil(k == trailing ? t - lag : t);
            const int n = s->models.first()->getData()->size() - int(window * s->rate);
            if (n >= int(0.03 * s->rate)) {
                rig.console.recorder().removeData(n);
                ++requests;
            }
        }
        if (t < window + lag + 0.1)
            continue;
        for (int k = 0; k < 4; ++k) {
            for (const auto& model : streams[k]->models) {
                const auto data = model->getData();
                const double held = data->isEmpty() ? 0.0 : (data->constEnd() - 1)->key - data->constBegin()->key;
                if (held < window - 0.01)
                    QFAIL(qPrintable(QStringLiteral("%1 holds %2 s at %3 s").arg(names[k]).arg(held).arg(t)));
            }
        }
    }
    QVERIFY2(requests > 100, qPrintable(QString::number(requests)));

    if (file) {
        QSignalSpy done(rig.console.recorder().getAsyncSaver(), &DataAsyncSaver::saveDone);
        QSignalSpy status(rig.console.recorder().getAsyncSaver(), &DataAsyncSaver::statusChanged);
        rig.console.recorder().exportData(QString());
        QTRY_VERIFY_WITH_TIMEOUT(done.size() >= 1 || !status.isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(done.size() >= 1, 30000);
        for (const auto& message : status)
            QVERIFY2(!message.at(0).toString().contains(QStringLiteral("error"), Qt::CaseInsensitive),
                     qPrintable(message.at(0).toString()));
        const QString path = QDir(rig.dir.path()).filePath(QStringLiteral("mouse1_0003.orvex"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path) && !QFileInfo::exists(path + QStringLiteral(".journal")),
                                 10000);
        const hid_t h5 = raw::open(path);
        QVERIFY(h5 >= 0);
        const auto closeFile = qScopeGuard([h5] { H5Fclose(h5); });
        // Every sample of every trace once, in order (each value is unique to its trace and
        // sample), and the console's and the HDMI port's times.
        const char* sources[] = {"Console", "Antenna 1", "Antenna 2", "HDMI"};
        for (int k = 0; k < 4; ++k) {
            const QString group = QStringLiteral("/Traces/%1").arg(QLatin1String(sources[k]));
            const QStringList datasets = raw::datasetsUnder(h5, group);
            for (int m = 0; m < streams[k]->models.size(); ++m) {
                const QString graph = streams[k]->models.at(m)->getName() + QStringLiteral(" trace");
                QString dataset;
                for (const QString& d : datasets)
                    if (d.endsWith(QLatin1Char('/') + graph))
                        dataset = d;
                QVERIFY2(!dataset.isEmpty(), qPrintable(datasets.join(QStringLiteral(", "))));
                const QVector<double> values = raw::doubles(h5, dataset);
                QVERIFY2(values.size() == streams[k]->produced,
                         qPrintable(QStringLiteral("%1: %2 of %3 samples in the file")
                                        .arg(dataset)
                                        .arg(values.size())
                                        .arg(streams[k]->produced)));
                for (int i = 0; i < values.size(); ++i)
                    if (values.at(i) != streams[k]->value(m, i))
                        QFAIL(qPrintable(QStringLiteral("%1: sample %2 holds %3").arg(dataset).arg(i).arg(values.at(i))));
            }
            if (k == 1 || k == 2)
                continue;
            const QString dataset = QStringLiteral("%1/Time(s)/%2_time(s)").arg(group, QLatin1String(sources[k]));
            const QVector<double> times = raw::doubles(h5, dataset);
            QCOMPARE(times.size(), streams[k]->produced);
            for (int i = 0; i < times.size(); ++i)
                if (std::abs(times.at(i) - streams[k]->time(i)) > 1e-9)
                    QFAIL(qPrintable(QStringLiteral("%1: sample %2 at %3 s").arg(dataset).arg(i).arg(times.at(i))));
        }
        return;
    }
    rig.console.recorder().exportData(QString());
    const QList<SaverCall> calls = rig.savedCalls();
    const bool dataFile = extension == 0;
    checkStream(rowsOfStream(calls, QStringLiteral("Console"), dataFile), rig.consoleStream, 1, "console");
    checkStream(rowsOfStream(calls, QStringLiteral("Antenna 1"), dataFile), rig.antennas[0], 1, "antenna 1");
    checkStream(rowsOfStream(calls, QStringLiteral("Antenna 2"), dataFile), rig.antennas[1], 1, "antenna 2");
    checkStream(rowsOfStream(calls, QStringLiteral("HDMI"), dataFile), rig.hdmi, 1, "HDMI");
}

void TestEphysRecording::dataFileExportOrder_data()
{
    QTest::addColumn<bool>("withConsole");
    QTest::addColumn<bool>("withHdmi");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("all four") << true << true
                              << QStringList{QStringLiteral("Antenna 1"), QStringLiteral("Antenna 2"),
                                             QStringLiteral("Console"), QStringLiteral("HDMI")};
    QTest::newRow("both antennas only") << false << false
                                        << QStringList{QStringLiteral("Antenna 1"), QStringLiteral("Antenna 2")};
}

// A data-file export: antenna 1, antenna 2, console, HDMI; only the final block is the last.
void TestEphysRecording::dataFileExportOrder()
{
    QFETCH(bool, withConsole);
    QFETCH(bool, withHdmi);
    QFETCH(QStringList, order);
    Rig rig(0);
    if (withConsole)
        rig.addConsoleInputs(1);
    rig.addAntenna(0, 2);
    rig.addAntenna(1, 2);
    if (withHdmi)
        rig.addIntan(1);
    for (Stream* s : {&rig.consoleStream, &rig.antennas[0], &rig.antennas[1], &rig.hdmi}) {
        s->rate = 100.0;
        s->produceUntil(0.1);
    }
    QSignalSpy blocked(rig.console.getConsoleView().data(), &AbstractConsoleView::blockForAcquisition);
    rig.console.recorder().exportData(QString());
    // The window stays locked until the saver has finished the file.
    QCOMPARE(blocked.size(), 1);
    QCOMPARE(blocked.first().at(0).toBool(), true);
    const QList<SaverCall> calls = rig.savedCalls();
    QStringList sources;
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i).kind, SaverCall::DataFile);
        QCOMPARE(calls.at(i).last, i == calls.size() - 1);
        QCOMPARE(calls.at(i).consoleType, QStringLiteral("DAReruzoz"));
        sources << calls.at(i).headers.sourceRow.value(0);
    }
    QCOMPARE(sources, order);
}

// A CSV export to a chosen file with console channels and antenna 2: the console file takes the
// file's whole base name ("a.b.csv" is "a.b"), the antenna's that name with "_Antenna2"; the
// saving dialog keeps the name and folder, without suffix.
void TestEphysRecording::csvExportNames()
{
    Rig rig(0);
    rig.addConsoleInputs(1);
    rig.addAntenna(1, 5);
    for (Stream* s : {&rig.consoleStream, &rig.antennas[1]}) {
        s->rate = 100.0;
        s->produceUntil(0.2);
    }
    QTemporaryDir target;
    const QString chosen = target.filePath(QStringLiteral("a.b.csv"));
    rig.console.recorder().exportData(chosen);
    const QList<SaverCall> calls = rig.savedCalls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).kind, SaverCall::Csv);
    QCOMPARE(calls.at(0).properties.fileName, QStringLiteral("a.b_Antenna2"));
    QVERIFY(QFileInfo(calls.at(0).temporaryName).fileName().startsWith(QStringLiteral("tempAntenna2_")));
    QCOMPARE(calls.at(1).properties.fileName, QStringLiteral("a.b"));
    for (const SaverCall& call : calls) {
        QCOMPARE(call.properties.folder, QFileInfo(chosen).absolutePath());
        QCOMPARE(call.properties.extension, 1);
        QCOMPARE(call.properties.fileIndex, -1);
        QCOMPARE(QFileInfo(call.temporaryName).absolutePath(), QFileInfo(chosen).absolutePath());
    }
    QVERIFY(calls.at(0).record != calls.at(1).record);
    checkStream(calls.at(0).data, rig.antennas[1], 1, "antenna 2");

    const auto properties = rig.console.getConsoleView()->getSavingProperties();
    QCOMPARE(properties->fileName, QStringLiteral("a.b"));
    QCOMPARE(properties->folder, QFileInfo(chosen).absolutePath());
    QCOMPARE(properties->extension, 0);
    QCOMPARE(rig.console.getConsoleView()->getSavingMenu()->getEditedProperties()->fileName, QStringLiteral("a.b"));
}

void TestEphysRecording::emptyExportUnblocks_data()
{
    QTest::addColumn<int>("extension");
    QTest::addColumn<bool>("withModels");
    QTest::newRow("no channel at all") << 1 << false;
    QTest::newRow("data file, channels without samples") << 0 << true;
    QTest::newRow("CSV, channels without samples") << 1 << true;
}

// Nothing to export: "No data to save", the window unblocked, nothing sent to the saver.
void TestEphysRecording::emptyExportUnblocks()
{
    QFETCH(int, extension);
    QFETCH(bool, withModels);
    Rig rig(extension);
    if (withModels) {
        rig.addConsoleInputs(1);
        rig.addAntenna(0, 5);
        rig.addIntan(2);
    }
    QSignalSpy status(&rig.console, &AbstractChannelController::statusChanged);
    QSignalSpy blocked(rig.console.getConsoleView().data(), &AbstractConsoleView::blockForAcquisition);
    rig.console.recorder().exportData(QString());
    // Locked for the export, unlocked again at once.
    QCOMPARE(blocked.size(), 2);
    QCOMPARE(blocked.at(0).at(0).toBool(), true);
    QCOMPARE(blocked.at(1).at(0).toBool(), false);
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().at(0).toString(), noDataToSaveText);
    QCOMPARE(status.last().at(1).toInt(), 0);
    QVERIFY(rig.savedCalls().isEmpty());
}

// A data-file recording whose samples all went out with its blocks is still finished by its
// end: one empty block marked last.
void TestEphysRecording::recordingEndFinishesItsFile()
{
    Rig rig(0);
    rig.addConsoleInputs(1);
    rig.addAntenna(0, 1);
    for (Stream* s : {&rig.consoleStream, &rig.antennas[0]}) {
        s->rate = 100.0;
        s->produceUntil(0.095);
    }
    rig.console.recorder().removeData(10);
    QCOMPARE(rig.savedCalls().size(), 2);
    rig.console.recorder().exportData(QString());
    const QList<SaverCall> calls = rig.savedCalls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.last().kind, SaverCall::DataFile);
    QVERIFY(calls.last().last);
    QCOMPARE(calls.last().data.rows, 0);
    QCOMPARE(calls.last().temporaryName, rig.console.recorder().getTempFilename());
}

// Recording over an existing target the user confirmed: the controller never touches the file;
// the recording's end hands the saver a record of its own that says the finished file replaces
// it (the saver puts the complete file in its place in one step).
void TestEphysRecording::existingTargetIsKept()
{
    Rig rig(0);
    const QString target =
        DataAsyncSaver::finalPathFor(*rig.console.getConsoleView()->getSavingProperties(), QStringLiteral("mouse1"));
    QCOMPARE(QFileInfo(target).fileName(), QStringLiteral("mouse1_0003.orvex"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an earlier recording");
    }
    rig.console.getConsoleView()->getSavingProperties()->replaceExisting = true;
    rig.addConsoleInputs(1);
    rig.consoleStream.rate = 100.0;
    rig.consoleStream.produceUntil(0.5);
    rig.console.recorder().removeData(20);
    rig.console.recorder().exportData(QString());
    const QList<SaverCall> calls = rig.savedCalls();
    QVERIFY(calls.size() >= 2);
    QVERIFY(calls.last().properties.replaceExisting);
    QCOMPARE(calls.last().properties.fileName, QStringLiteral("mouse1"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("an earlier recording"));
}

void TestEphysRecording::recordingFilesOfTheSaver_data()
{
    QTest::addColumn<int>("extension");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("data file") << 0 << QStringList{QStringLiteral("mouse1_0003.orvex")};
    QTest::newRow("CSV") << 1
                         << QStringList{QStringLiteral("mouse1_0003.csv"), QStringLiteral("mouse1_Antenna1_0003.csv"),
                                        QStringLiteral("mouse1_HDMI_0003.csv")};
}

// A recording of the console, antenna 1 and the HDMI port through the program's saver: one data
// file, or one CSV file per stream, each finished under its name.
void TestEphysRecording::recordingFilesOfTheSaver()
{
    QFETCH(int, extension);
    QFETCH(QStringList, files);
    Rig rig(extension, 1, true);
    rig.namedGraphs = true;
    rig.addConsoleInputs(2);
    rig.addAntenna(0, 5);
    rig.addIntan(3);
    for (Stream* s : {&rig.consoleStream, &rig.antennas[0], &rig.hdmi}) {
        s->rate = 1000.0;
        s->offset = s == &rig.hdmi ? 0.0004 : 0.0;
    }
    rig.antennas[0].rate = 1400.0;
    QSignalSpy done(rig.console.recorder().getAsyncSaver(), &DataAsyncSaver::saveDone);
    QSignalSpy status(rig.console.recorder().getAsyncSaver(), &DataAsyncSaver::statusChanged);
    for (int tick = 1; tick <= 10; ++tick) {
        for (Stream* s : {&rig.consoleStream, &rig.antennas[0], &rig.hdmi})
            s->produceUntil(tick * 0.1);
        rig.console.recorder().removeData(80);
    }
    rig.console.recorder().exportData(QString());
    QTRY_VERIFY_WITH_TIMEOUT(done.size() >= files.size(), 30000);
    for (const auto& message : status)
        QVERIFY2(!message.at(0).toString().contains(QStringLiteral("error"), Qt::CaseInsensitive),
                 qPrintable(message.at(0).toString()));
    QCOMPARE(done.size(), files.size());
    // The journal of a data file goes once the report is out.
    files.sort();
    const QDir folder(rig.dir.path());
    QTRY_COMPARE_WITH_TIMEOUT(folder.entryList(QDir::Files, QDir::Name), files, 10000);
    if (extension == 0) {
        // One file, each stream under its own source.
        const hid_t file = H5Fopen(QFile::encodeName(folder.filePath(files.first())).constData(), H5F_ACC_RDONLY,
                                   H5P_DEFAULT);
        QVERIFY(file >= 0);
        for (const char* path : {"/Traces/Console", "/Traces/Antenna 1", "/Traces/HDMI"})
            QVERIFY2(H5Lexists(file, path, H5P_DEFAULT) > 0, path);
        H5Fclose(file);
    }
    if (extension == 1) {
        // Every sample of antenna 1 once: one line per sample after the header rows.
        QFile antenna(rig.dir.filePath(QStringLiteral("mouse1_Antenna1_0003.csv")));
        QVERIFY(antenna.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = antenna.readAll().split('\n');
        int samples = 0;
        for (const QByteArray& line : lines)
            samples += !line.isEmpty() && (line.at(0) >= '0' && line.at(0) <= '9') ? 1 : 0;
        QCOMPARE(samples, rig.antennas[0].produced);
    }
}

// The configuration holds every dock's record with its traces and the window's decimation; an
// antenna's record is its device's only one (index 0), whatever the dock's channel index.
void TestEphysRecording::configurationOfEveryDock()
{
    ScriptedPrompt prompt;
    Rig rig(0, 10);
    auto* view = rig.console.getConsoleView().data();
    const auto antenna2 = rig.console.getModel()->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::Antenna2, 0);
    const auto input = rig.console.getModel()->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::AnalogIn, 2);
    QVERIFY(antenna2 && input);
    auto dock = QSharedPointer<TavoSettings>::create();
    dock->setDeviceIdentifier(nsConsoleDevices::Antenna2);
    dock->setChannelIndex(1);
    dock->setIsValid(true);
    dock->setNeedToAddView(true);
    view->onNewSignalSettingsToCreateChannelViewReceived(dock);
    auto ain = QSharedPointer<AInSettings>::create();
    ain->setChannelIndex(2);
    ain->setIsValid(true);
    ain->setNeedToAddView(true);
    view->onNewSignalSettingsToCreateChannelViewReceived(ain);
    QCOMPARE(view->getChannelWidgets().size(), 2);

    const AbstractConsole::ChannelMap map = rig.console.buildConfigurationMap();
    QCOMPARE(map.size(), 2);
    QVERIFY(map.contains(antenna2));
    QVERIFY(map.contains(input));
    QVERIFY(!map.value(antenna2).isEmpty());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QVERIFY(it.key()->isUsingDecimation());
        QCOMPARE(it.key()->getDecimationFactor(), 10);
    }
}

QTEST_MAIN(TestEphysRecording)
#include "test_ephysrecording.moc"
