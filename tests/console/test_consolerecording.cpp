// A console recording from end to end on the program's threads: a scripted box streams a
// four-channel ramp at 12166 Hz through the transport's signal, the console's stream hand-off,
// the analog inputs' receiver thread and the data models (plain, filtered, sequential,
// de-interleaved and lock-in traces with their real operations), the removal requests and the
// saver on its saving thread; then the stream ends, the receivers flush, the recording is
// finished. The file is read back through the plain HDF5 API or as CSV text: every sample
// exactly once and in order.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cmath>

#include "consoledevices/StreamingDevices.h"
#include "realtime/DspFilter.h"
#include "realtime/OffThreadOperation.h"
#include "realtime/RealTimeOperation.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/NoteViewer.h"
#include "datafile/SavingBacklog.h"
#include "datafile/SavingMenu.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "plotbase/QCPPointMarker.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/LockinSettings.h"
#include "tests/acq/AcqPacketBuilder.h"
#include "tests/support/ConsoleRamp.h"
#include "tests/console/ConsoleFixtures.h"
#include "tests/ctrl/fakes/FakeBoxCommunicator.h"
#include "tests/datafile/RawHdf5.h"
#include "common/HandOver.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "tests/support/ConsoleReplies.h"
#include "tests/support/ConsoleChecks.h"

namespace
{
using namespace consoleRamp;

// The display filter the tests set on an input: a fourth-order Butterworth low pass at 500 Hz.
DspFilterParams displayLowPass()
{
    DspFilterParams filter;
    filter.filterFamily = QStringLiteral("Butterworth");
    filter.filterType = QStringLiteral("LowPass");
    filter.highCutoff = filter.lowCutoff = 500;
    filter.order = 4;
    filter.isActivated = true;
    return filter;
}

// An input demodulated in software against AOut 1's carrier.
void makeSoftwareLockin(AInSettings& s)
{
    s.setAcquisitionMode(2);
    s.setIsLockinSoftware(true);
    auto lockin = QSharedPointer<LockinSettings>::create();
    lockin->setCarrierChannel(0);
    lockin->setReferenceFrequency(208.616);
    s.setLockinSettings({lockin});
}

// A console with its saver on a thread of its own, and a scripted box whose frames reach it as
// the box's device controller connects them (stream 0: the analog inputs). The saving thread
// is stopped before anything else goes, also when a check fails.
struct RampRig
{
    QThread savingThread;
    TestConsole console;
    FakeBoxCommunicator box;

    RampRig()
    {
        console.setSavingThread(QSharedPointer<QThread>(&savingThread, [](QThread*) {}));
        console.initSaver();
        savingThread.start();
        QObject::connect(&box, &UsbCommunicator::newStreamDataReceived, &console,
                         QOverload<UsbCommFrame, uchar>::of(&AbstractConsole::handleDataStream), Qt::QueuedConnection);
        console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
        console.onAddConsoleDevice(blockReply(AbstractConsoleModel::DigitalIOBlock, 4));
        console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogOutBlock, 4));
    }
    ~RampRig()
    {
        savingThread.quit();
        savingThread.wait();
    }

    // Recordings go to `folder` as `name`_0000 with `extension` (0: data file, 1: CSV).
    QSharedPointer<SavingProperties> saveTo(const QString& folder, const QString& name, int extension)
    {
        return setRecordingTarget(console.view(), folder, name, extension);
    }
};

} // namespace

class TestConsoleRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordRamp_data();
    void recordRamp();
    void everyTraceKeepsItsWindowAfterAStall_data();
    void everyTraceKeepsItsWindowAfterAStall();
    void displayFilterRunsBesideTheGuiThread();
};

void TestConsoleRecording::initTestCase()
{
    DataAsyncSaver::registerMetaTypes();
}

void TestConsoleRecording::recordRamp_data()
{
    QTest::addColumn<int>("extension");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("seconds");
    // The saving thread: 0 as it is; -1 stalled from the 10th second of samples for 15 s of
    // samples (and at least 3 s); above 0, this many ms of extra work per second of samples.
    QTest::addColumn<int>("saver");
    // ORVEX_RECORDING_SECONDS stretches the data-file run (several minutes by default).
    const int long_ = qEnvironmentVariableIsSet("ORVEX_RECORDING_SECONDS")
                          ? qEnvironmentVariableIntValue("ORVEX_RECORDING_SECONDS")
                          : 180;
    QTest::newRow("data file") << 0 << 1 << long_ << 0;
    QTest::newRow("data file, decimation 2") << 0 << 2 << 75 << 0;
    QTest::newRow("CSV") << 1 << 1 << 75 << 0;
    QTest::newRow("CSV, decimation 2") << 1 << 2 << 75 << 0;
    QTest::newRow("data file, saver stalled") << 0 << 1 << 40 << -1;
    QTest::newRow("data file, saver slowed") << 0 << 1 << 40 << 400;
    QTest::newRow("CSV, saver stalled") << 1 << 1 << 40 << -1;
}

void TestConsoleRecording::recordRamp()
{
    QFETCH(int, extension);
    QFETCH(int, factor);
    QFETCH(int, seconds);
    QFETCH(int, saver);
    QTemporaryDir dir;

    RampRig rig;
    QThread& savingThread = rig.savingThread;
    TestConsole& console = rig.console;
    FakeBoxCommunicator& box = rig.box;

    auto properties = rig.saveTo(dir.path(), QStringLiteral("ramp"), extension);
    properties->decimationEnabled = factor > 1;
    properties->decimationFactor = std::max(2, factor);
    console.globalSettings().analogIn()->setAcquisitionRate(quint16(rate));

    // AIn-1 linear with its display filter, AIn-2 interleaved with DI/O 1 and 2, AIn-3 software
    // lock-in on AOut 1, AIn-4 linear.
    for (int c = 0; c < channels; ++c) {
        auto s = QSharedPointer<AInSettings>::create();
        s->setChannelIndex(c);
        s->setIsValid(true);
        if (c == 0) {
            s->setFilters({displayLowPass()});
        } else if (c == 1) {
            s->setAcquisitionMode(1);
            s->setInterleavedChannel1(0);
            s->setInterleavedChannel2(1);
        } else if (c == 2) {
            makeSoftwareLockin(*s);
        }
        console.onNewSignalSettingsReceived(s);
    }
    const auto widgets = console.view()->getChannelWidgets();
    QCOMPARE(widgets.size(), channels);

    // Every point each operation hands to its trace.
    QMap<QString, qint64> produced;
    countProcessedPoints(widgets, this, produced);

    // A note on the first plot.
    const auto plot = widgets.first()->getPlot();
    auto* note = new QCPPointMarker(plot.data());
    note->setIsNote(true);
    note->setTitle(QStringLiteral("Note_1"));
    note->setText(QStringLiteral("stimulus"));
    note->position->setCoords(1.0, 0.0);
    console.view()->getNoteViewer()->addNote(note);

    // What the set-up will write, computed before any sample arrived.
    const qint64 computedBytesPerHour = console.recorder().estimatedRecordingBytesPerHour();
    QVERIFY(computedBytesPerHour > 0);

    console.onStartStopReceived(true, nsConsoleDevices::RecordStart);
    console.prepareAcquisition(true);
    QSignalSpy status(&console, &AbstractChannelController::statusChanged);

    // The blocks handed to the saver while recording, and the saving thread held up.
    SavingBacklog& backlog = console.recorder().getSavingBacklog();
    QSemaphore stall;
    bool stalled = false;
    QElapsedTimer stalledFor;
    qint64 stallEnd = 0;
    qint64 peakWhileStalled = 0;
    qint64 peakWhileRecording = 0;
    const auto unstall = qScopeGuard([&] {
        if (stalled)
            stall.release();
    });

    const auto plain = [&]() { return console.model()->getDataModelsForDevice(nsConsoleDevices::AnalogIn).first(); };
    qint64 sample = 0;
    const qint64 total = rampSamples(seconds);
    while (sample < total) {
        for (int f = 0; f < framesPerSecond && sample < total; ++f)
            emit box.newStreamDataReceived(rampFrame(sample), 0);
        const qint64 second = sample / qint64(rate);
        if (saver < 0 && !stalled && stallEnd == 0 && second >= 10) {
            QMetaObject::invokeMethod(console.recorder().getAsyncSaver(), handOver::posted([&stall] { stall.acquire(); }), Qt::QueuedConnection);
            stalled = true;
            stalledFor.start();
            stallEnd = second + 15;
        }
        if (stalled) {
            peakWhileStalled = std::max(peakWhileStalled, backlog.queuedItems());
            // The samples wait with the console; it goes on receiving. Stalled for 15 s of
            // samples and at least 3 s.
            if (second >= stallEnd) {
                QTest::qWait(int(std::max<qint64>(0, 3000 - stalledFor.elapsed())));
                peakWhileStalled = std::max(peakWhileStalled, backlog.queuedItems());
                stall.release();
                stalled = false;
            }
        }
        peakWhileRecording = std::max(peakWhileRecording, backlog.queuedItems());
        if (saver > 0)
            QMetaObject::invokeMethod(console.recorder().getAsyncSaver(), handOver::posted([saver] { QThread::msleep(ulong(saver)); }),
                                      Qt::QueuedConnection);
        // The box streams in real time; the test only waits for the console to keep up.
        const double sent = double(sample - 1) / rate;
        QTRY_VERIFY_WITH_TIMEOUT(plain()->getData()->size() > 0
                                     && (plain()->getData()->constEnd() - 1)->key > sent - 0.05,
                                 20000);
    }

    // What was saved while recording, before the box stops.
    const QList<int> savedWhileRecording = console.testRecorder().savedRequests;

    // The box stops: its last transfer ends on a packet that is not data. The receivers flush
    // one second later and the recording is finished.
    emit box.newStreamDataReceived(makeFrame({nonDataPacket()}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(savingDone(status), 120000);
    QVERIFY(!console.isRecording());
    if (saver != 0) {
        // The saver fell behind: the console kept its blocks instead of queueing them, and the
        // queue never held more than its bound and the block that reached it.
        // (The end hands over what is left whatever waits.)
        const qint64 bound = backlog.maxItems() + backlog.largestItems();
        QVERIFY2(peakWhileRecording <= bound, qPrintable(QStringLiteral("%1 values waited, bound %2 + %3")
                                                              .arg(peakWhileRecording)
                                                              .arg(backlog.maxItems())
                                                              .arg(backlog.largestItems())));
        QVERIFY(peakWhileStalled <= bound);
        QVERIFY2(backlog.heldBack() > 0, "the console held blocks back");
        qInfo("at most %lld values waited (%lld while stalled), bound %lld", peakWhileRecording, peakWhileStalled,
              backlog.maxItems());
    }
    QCOMPARE(backlog.queuedItems(), qint64(0));
    // Beyond the 60 s the traces keep, the oldest samples went out in blocks while recording.
    // The console handles at most one request to save and trim per interval, so how many
    // blocks follows the wall time the run took (the box here streams as fast as the console
    // keeps up), not the samples: more than one, asking together for most of what lay beyond.
    if (seconds > 62) {
        qint64 asked = 0;
        for (int n : savedWhileRecording)
            asked += n;
        qInfo("%d blocks saved while recording, for %lld samples", int(savedWhileRecording.size()), asked);
        QVERIFY(savedWhileRecording.size() > 1);
        QVERIFY2(asked > qint64((seconds - 60) * rate / 2), qPrintable(QString::number(asked)));
    }
    savingThread.quit();
    savingThread.wait();

    const qint64 n = total;
    const qint64 rows = n / factor;
    const QString file = dir.filePath(extension == 0 ? QStringLiteral("ramp_0000.orvex") : QStringLiteral("ramp_0000.csv"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(", ")));
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("temp*")}).isEmpty());

    const QStringList plainNames{"AIn-1", "AIn-2", "AIn-3 - Raw", "AIn-4"};
    const QStringList sequential{"AIn-2 x DI/O-1", "AIn-2 x DI/O-2"};
    const QStringList means{"AIn-2 - DI/O-1 (Deinterleaved)", "AIn-2 - DI/O-2 (Deinterleaved)"};
    const QString lockin = QStringLiteral("AIn-3 - Dem (AOut-1)");
    QMap<QString, QVector<double>> columns;
    QVector<double> time;

    // The set-up's computed rate is within a factor of two of what the recording wrote (a data
    // file's journal holds every block again while it records).
    const double measuredBytesPerHour = double(QFileInfo(file).size()) * (extension == 0 ? 2.0 : 1.0) * 3600.0
                                        / (double(total) / rate);
    QVERIFY2(computedBytesPerHour < 2.0 * measuredBytesPerHour && computedBytesPerHour > measuredBytesPerHour / 2.0,
             qPrintable(QStringLiteral("computed %1 B/h, written %2 B/h")
                            .arg(computedBytesPerHour)
                            .arg(measuredBytesPerHour, 0, 'f', 0)));
    qInfo("computed %lld B/h, written %.0f B/h", computedBytesPerHour, measuredBytesPerHour);

    if (extension == 0) {
        const hid_t h = raw::open(file);
        QVERIFY(h >= 0);
        QCOMPARE(raw::stringAttribute(h, "/", "FileType"), QStringLiteral("Data"));
        QCOMPARE(raw::stringAttribute(h, "/", "Device"), QStringLiteral("VORuzuroz"));
        QVERIFY(raw::exists(h, "/Configurations"));
        QVERIFY(raw::exists(h, "/Notes"));
        const QStringList paths = raw::datasetsUnder(h, "/Traces");
        for (const QString& path : paths)
            QVERIFY2(!path.contains(QStringLiteral("Filtered")), qPrintable(path));
        for (const QString& name : plainNames + sequential + means + QStringList{lockin}) {
            const QString path = traceDataset(paths, name);
            QVERIFY2(!path.isEmpty(), qPrintable(name + ": " + paths.join(", ")));
            columns[name] = raw::doubles(h, path);
        }
        time = raw::doubles(h, "/Traces/Console/Time(s)/Console_time(s)");
        // The de-interleaved traces keep their own time bases.
        for (const QString& name : means) {
            QString timePath;
            for (const QString& path : paths)
                if (path.contains(QStringLiteral("Time(s)")) && path.contains(traceGroupName(name)))
                    timePath = path;
            QVERIFY2(!timePath.isEmpty(), qPrintable(name));
            const QVector<double> own = raw::doubles(h, timePath);
            QCOMPARE(own.size(), columns.value(name).size());
            QVERIFY(strictlyIncreasing(own));
        }
        H5Fclose(h);
    } else {
        CsvRecording csv;
        readConsoleCsv(file, csv);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!csv.header.contains("Filtered"));
        columns = csv.columns;
        time = csv.times.value(QStringLiteral("AIn-1"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("ramp_0000_note.orvex"))));
    }

    // Every plain sample exactly once, in order (every factor-th one with decimation).
    verifyRampColumns(time, columns, plainNames, rows, factor);
    if (QTest::currentTestFailed())
        return;
    // The sequential traces: the input while its reference line is on, else 0.
    for (int k = 0; k < 2; ++k) {
        const QVector<double> values = columns.value(sequential.at(k));
        if (extension == 0)
            QCOMPARE(qint64(values.size()), rows);
        int checked = 0;
        for (int r = 0; r < values.size() && extension == 0; ++r) {
            const qint64 s = qint64(r) * factor;
            const double expected = lineOn(k + 1, s) ? volts(s, 1) : 0.0;
            if (std::abs(values.at(r) - expected) > 1e-9)
                QFAIL(qPrintable(QStringLiteral("%1 row %2: %3, expected %4").arg(sequential.at(k)).arg(r)
                                     .arg(values.at(r)).arg(expected)));
            ++checked;
        }
        if (extension == 0)
            QCOMPARE(qint64(checked), rows);
    }
    // De-interleaved means: every one the operation produced, never decimated.
    for (const QString& name : means) {
        QVERIFY(produced.value(name) > 0);
        QCOMPARE(qint64(columns.value(name).size()), produced.value(name));
    }
    // The demodulation: every sample after the lock-in's first window (1001 samples) has its
    // output, up to the last one of the recording, and each output is in the file once (every
    // factor-th one with decimation).
    QCOMPARE(produced.value(lockin), n - 1001);
    int demodulated = 0;
    for (double v : columns.value(lockin))
        demodulated += std::isnan(v) ? 0 : 1;
    QVERIFY2(std::abs(demodulated - produced.value(lockin) / factor) <= 1,
             qPrintable(QStringLiteral("%1 of %2").arg(demodulated).arg(produced.value(lockin))));
}

void TestConsoleRecording::everyTraceKeepsItsWindowAfterAStall_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<double>("stall");
    QTest::newRow("recording, 1 s stall") << int(nsConsoleDevices::RecordStart) << 1.0;
    QTest::newRow("recording, 3 s stall") << int(nsConsoleDevices::RecordStart) << 3.0;
    QTest::newRow("live, 3 s stall") << int(nsConsoleDevices::LiveStart) << 3.0;
}

// The GUI thread stalls while the box streams: the receiver's blocks wait in its queue, each
// followed by the removal request its device made as it took it in. The traces (plain inputs and
// a lock-in) keep their 2 s of history through it, and a recording still holds every sample once.
void TestConsoleRecording::everyTraceKeepsItsWindowAfterAStall()
{
    QFETCH(int, method);
    QFETCH(double, stall);
    constexpr double keep = 2.0;
    QTemporaryDir dir;
    RampRig rig;
    QThread& savingThread = rig.savingThread;
    TestConsole& console = rig.console;
    FakeBoxCommunicator& box = rig.box;
    rig.saveTo(dir.path(), QStringLiteral("stall"), 0);
    console.globalSettings().analogIn()->setAcquisitionRate(quint16(rate));
    // AIn-1, AIn-2 and AIn-4 plain, AIn-3 a software lock-in on AOut 1.
    for (int c = 0; c < channels; ++c) {
        auto s = QSharedPointer<AInSettings>::create();
        s->setChannelIndex(c);
        s->setIsValid(true);
        if (c == 2)
            makeSoftwareLockin(*s);
        console.onNewSignalSettingsReceived(s);
    }
    const auto input = console.model()->getAnalogInDevice();
    QVERIFY(input);
    input->getDataPingPong()->setPointsToKeep(int(keep * rate));
    const QList<QSharedPointer<DataModel>> traces = console.model()->getDataModelsForDevice(nsConsoleDevices::AnalogIn);
    QSharedPointer<DataModel> plain;
    QStringList names;
    for (const auto& model : traces) {
        names << model->getName();
        if (model->getName() == QStringLiteral("AIn-1"))
            plain = model;
    }
    QVERIFY2(plain && names.contains(QStringLiteral("AIn-3 - Dem (AOut-1)")), qPrintable(names.join(", ")));

    console.onStartStopReceived(true, nsConsoleDevices::StartingMethod(method));
    console.prepareAcquisition(method != nsConsoleDevices::LiveStart);
    QSignalSpy status(&console, &AbstractChannelController::statusChanged);

    qint64 sample = 0;
    const auto send = [&](double seconds) {
        for (int f = 0; f < int(seconds * framesPerSecond); ++f)
            emit box.newStreamDataReceived(rampFrame(sample), 0);
    };
    const auto keptUp = [&] {
        const double sent = double(sample - 1) / rate;
        return plain->getData()->size() > 0 && (plain->getData()->constEnd() - 1)->key > sent - 0.05;
    };
    // What every trace holds, against the history it keeps (a lock-in lags by up to 4 windows
    // of its kernel, 0.33 s, and a block).
    QStringList problems;
    const auto checkWindows = [&](const QString& when) {
        for (const auto& model : traces) {
            const auto data = model->getData();
            const double held = data->size() > 1 ? (data->constEnd() - 1)->key - data->constBegin()->key : 0.0;
            const double lag = model->getOperation() ? 0.4 : 0.0;
            if (held < keep - lag - 0.05)
                problems << QStringLiteral("%1: %2 holds %3 s").arg(when, model->getName()).arg(held);
        }
    };

    // Four seconds streamed as the box sends them, the console keeping up.
    for (int second = 0; second < 4; ++second) {
        send(1.0);
        QTRY_VERIFY_WITH_TIMEOUT(keptUp(), 20000);
    }
    checkWindows(QStringLiteral("before the stall"));

    // The stall: the frames reach the receiver, whose blocks then wait for the GUI thread.
    send(stall);
    QCoreApplication::sendPostedEvents(&console, QEvent::MetaCall);
    QThread::msleep(1000);
    QTRY_VERIFY_WITH_TIMEOUT(keptUp(), 20000);
    QTest::qWait(200);
    checkWindows(QStringLiteral("after the stall"));
    send(1.0);
    QTRY_VERIFY_WITH_TIMEOUT(keptUp(), 20000);
    QTest::qWait(200);
    checkWindows(QStringLiteral("a second later"));

    emit box.newStreamDataReceived(makeFrame({nonDataPacket()}), 0);
    if (method != nsConsoleDevices::LiveStart) {
        QTRY_VERIFY_WITH_TIMEOUT(savingDone(status), 60000);
    } else {
        console.onStartStopReceived(false, nsConsoleDevices::LiveStart);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    if (method == nsConsoleDevices::LiveStart)
        return;

    // Every sample once, in order, read back through the HDF5 C API.
    savingThread.quit();
    savingThread.wait();
    const hid_t h = raw::open(dir.filePath(QStringLiteral("stall_0000.orvex")));
    QVERIFY(h >= 0);
    const QStringList paths = raw::datasetsUnder(h, "/Traces");
    const QVector<double> time = raw::doubles(h, "/Traces/Console/Time(s)/Console_time(s)");
    const QVector<double> first = raw::doubles(h, traceDataset(paths, QStringLiteral("AIn-1")));
    H5Fclose(h);
    QCOMPARE(qint64(time.size()), sample);
    QCOMPARE(qint64(first.size()), sample);
    for (qint64 i = 0; i < sample; ++i)
        if (wordOf(first.at(int(i))) != word(i, 0))
            QFAIL(qPrintable(QStringLiteral("AIn-1 sample %1: word %2, %3 sent").arg(i).arg(wordOf(first.at(int(i)))).arg(word(i, 0))));
    QVERIFY(strictlyIncreasing(time));
}

// A display filter on a streaming input: the filter of the trace runs on one of the realtime
// operations' threads, never on the GUI thread, and the filtered trace holds exactly what the
// filter gives when run over the input's points in the thread that feeds it.
void TestConsoleRecording::displayFilterRunsBesideTheGuiThread()
{
    RampRig rig;
    TestConsole& console = rig.console;
    FakeBoxCommunicator& box = rig.box;
    console.globalSettings().analogIn()->setAcquisitionRate(quint16(rate));
    const DspFilterParams filter = displayLowPass();
    for (int c = 0; c < channels; ++c) {
        auto s = QSharedPointer<AInSettings>::create();
        s->setChannelIndex(c);
        s->setIsValid(true);
        if (c == 0)
            s->setFilters({filter});
        console.onNewSignalSettingsReceived(s);
    }
    QSharedPointer<DataModel> plain;
    QSharedPointer<DataModel> filtered;
    for (const auto& model : console.model()->getDataModelsForDevice(nsConsoleDevices::AnalogIn)) {
        if (model->getName() == QStringLiteral("AIn-1"))
            plain = model;
        auto* offThread = dynamic_cast<OffThreadOperation*>(model->getOperation());
        if (offThread && dynamic_cast<DspFilter*>(offThread->operation()))
            filtered = model;
    }
    QVERIFY(plain);
    QVERIFY2(filtered, "the filtered trace's filter runs on a worker thread");

    // Where the filter itself releases its blocks.
    QThread* gui = QThread::currentThread();
    std::atomic<int> onGui{0};
    std::atomic<int> onWorker{0};
    std::atomic<int> otherName{0};
    RealTimeOperation* inner = static_cast<OffThreadOperation*>(filtered->getOperation())->operation();
    connect(
        inner, &RealTimeOperation::sendProcessedData, inner,
        [&](const QVector<QPointF>&) {
            QThread* here = QThread::currentThread();
            if (here == gui) {
                ++onGui;
                return;
            }
            ++onWorker;
            if (!here->objectName().startsWith(QStringLiteral("realtime operations")))
                ++otherName;
        },
        Qt::DirectConnection);

    console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    console.prepareAcquisition(false);
    qint64 sample = 0;
    for (int second = 0; second < 3; ++second) {
        for (int f = 0; f < framesPerSecond; ++f)
            emit box.newStreamDataReceived(rampFrame(sample), 0);
        const double sent = double(sample - 1) / rate;
        QTRY_VERIFY_WITH_TIMEOUT(plain->getData()->size() > 0 && (plain->getData()->constEnd() - 1)->key > sent - 0.05,
                                 20000);
    }
    // The box stops; the receiver flushes what it holds a second later, and the filter's last
    // blocks come back from the worker through the event loop.
    emit box.newStreamDataReceived(makeFrame({nonDataPacket()}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(qint64(plain->getData()->size()), sample, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(filtered->getData()->size(), plain->getData()->size(), 20000);
    console.onStartStopReceived(false, nsConsoleDevices::LiveStart);

    QCOMPARE(onGui.load(), 0);
    QVERIFY(onWorker.load() > 0);
    QCOMPARE(otherName.load(), 0);

    // The same filter over the same points in this thread, at once.
    QVector<QPointF> input;
    for (auto it = plain->getData()->constBegin(); it != plain->getData()->constEnd(); ++it)
        input.append(QPointF(it->key, it->value));
    QCOMPARE(qint64(input.size()), sample);
    DspFilter here(filter);
    QVector<QPointF> expected;
    connect(&here, &RealTimeOperation::sendProcessedData, this, [&expected](const QVector<QPointF>& p) { expected += p; });
    here.processData(input);
    QCOMPARE(expected.size(), input.size());
    const auto data = filtered->getData();
    QCOMPARE(data->size(), expected.size());
    int i = 0;
    for (auto it = data->constBegin(); it != data->constEnd(); ++it, ++i)
        if (it->key != expected.at(i).x() || it->value != expected.at(i).y())
            QFAIL(qPrintable(QStringLiteral("point %1: %2, %3 against %4, %5")
                                 .arg(i)
                                 .arg(it->key, 0, 'g', 17)
                                 .arg(it->value, 0, 'g', 17)
                                 .arg(expected.at(i).x(), 0, 'g', 17)
                                 .arg(expected.at(i).y(), 0, 'g', 17)));
}

QTEST_MAIN(TestConsoleRecording)
#include "test_consolerecording.moc"
