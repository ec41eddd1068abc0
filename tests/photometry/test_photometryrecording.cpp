// The photometry console from end to end on the program's threads: the window's record button
// starts the box (outputs and the analog-input block), a scripted box streams a four-channel
// ramp at 12166 Hz through the console's stream hand-off, the analog inputs' receiver thread,
// the data models of the window's docks (one input interleaved with its two reference lines,
// whose docks the console built) and the saver on its saving thread; the record button stops
// the box, the stream ends, the receivers flush and the recording is finished. The file is read
// back through the plain HDF5 API or as CSV text: every sample once and in order.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <cmath>

#include "consoledevices/StreamingDevices.h"
#include "realtime/RealTimeOperation.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "datafile/SavingMenu.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "signals/AInGlobalSettings.h"
#include "tests/acq/AcqPacketBuilder.h"
#include "tests/ctrl/fakes/FakeBoxCommunicator.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/photometry/PhotometryFixtures.h"
#include "tests/support/ConsoleRamp.h"
#include "tests/support/ConsoleChecks.h"
#include "tests/support/ScriptedPrompt.h"
#include "console/ConsoleWindowTexts.h"
#include <QToolButton>

namespace
{
using namespace consoleRamp;
} // namespace

class TestPhotometryRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordRamp_data();
    void recordRamp();
};

void TestPhotometryRecording::initTestCase()
{
    DataAsyncSaver::registerMetaTypes();
}

void TestPhotometryRecording::recordRamp_data()
{
    QTest::addColumn<int>("extension");
    QTest::addColumn<int>("seconds");
    // Beyond the 60 s the traces keep, so blocks leave while recording.
    QTest::newRow("data file") << 0 << 70;
    QTest::newRow("CSV") << 1 << 70;
}

void TestPhotometryRecording::recordRamp()
{
    QFETCH(int, extension);
    QFETCH(int, seconds);
    QTemporaryDir dir;
    ScriptedPrompt prompt;

    QThread savingThread;
    PhotometryConsole console;
    console.setSavingThread(QSharedPointer<QThread>(&savingThread, [](QThread*) {}));
    console.initSaver();
    savingThread.start();
    FakeBoxCommunicator box;
    connect(&box, &UsbCommunicator::newStreamDataReceived, &console,
            QOverload<UsbCommFrame, uchar>::of(&AbstractConsole::handleDataStream), Qt::QueuedConnection);
    VORuzurozView* view = console.view();
    setRecordingTarget(view, dir.path(), QStringLiteral("ramp"), extension);

    // AIn-2 interleaved at 100 Hz on digital lines 1 and 2; the others linear.
    for (int c = 0; c < channels; ++c)
        console.onNewSignalSettingsReceived(c == 1 ? makeInterleaved(c, 4, 0, 1) : makeAnalogIn(c));
    QCOMPARE(view->getChannelWidgets().size(), channels + 2);

    QMap<QString, qint64> produced;
    countProcessedPoints(view->getChannelWidgets(), this, produced);

    console.log.clear();
    view->form().tb_record->click();
    QCOMPARE(view->form().tb_record->text(), consoleWindowTexts::stopButtonText);
    QVERIFY(console.isRecording());
    QVERIFY(prompt.asked().isEmpty());
    // The reference lines are armed before the block starts the clock.
    QVERIFY(console.log.size() >= 3);
    QCOMPARE(int(console.log.first().value(0)), 0x84);
    QCOMPARE(int(console.log.last().value(0)), 0x82);
    QSignalSpy status(&console, &AbstractChannelController::statusChanged);

    const auto plain = [&]() { return console.model()->getDataModelsForDevice(nsConsoleDevices::AnalogIn).first(); };
    qint64 sample = 0;
    const qint64 total = rampSamples(seconds);
    while (sample < total) {
        for (int f = 0; f < framesPerSecond && sample < total; ++f)
            emit box.newStreamDataReceived(rampFrame(sample), 0);
        const double sent = double(sample - 1) / rate;
        QTRY_VERIFY_WITH_TIMEOUT(plain()->getData()->size() > 0
                                     && (plain()->getData()->constEnd() - 1)->key > sent - 0.05,
                                 30000);
    }

    // The user stops; the box's last transfer ends on a packet that is not data, the
    // receivers flush and the recording is finished.
    view->form().tb_record->click();
    QCOMPARE(view->form().tb_record->text(), consoleWindowTexts::recordText);
    QCOMPARE(int(console.log.last().value(0)), 0x47);
    emit box.newStreamDataReceived(makeFrame({nonDataPacket()}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(savingDone(status), 120000);
    // The window unlocks once the last data are handled.
    QTRY_VERIFY_WITH_TIMEOUT(view->form().tb_live->isEnabled(), 30000);
    savingThread.quit();
    savingThread.wait();

    const QString file = dir.filePath(extension == 0 ? QStringLiteral("ramp_0000.orvex") : QStringLiteral("ramp_0000.csv"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(", ")));
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("temp*")}).isEmpty());

    const QStringList plainNames{"AIn-1", "AIn-2", "AIn-3", "AIn-4"};
    const QStringList means{"AIn-2 - DI/O-1 (Deinterleaved)", "AIn-2 - DI/O-2 (Deinterleaved)"};
    QMap<QString, QVector<double>> columns;
    // The times of the de-interleaved traces' points.
    QMap<QString, QVector<double>> meanTimes;
    QVector<double> time;
    if (extension == 0) {
        const hid_t h = raw::open(file);
        QVERIFY(h >= 0);
        QCOMPARE(raw::stringAttribute(h, "/", "Device"), QStringLiteral("VORuzuroz"));
        QVERIFY(raw::exists(h, "/Configurations"));
        const QStringList paths = raw::datasetsUnder(h, "/Traces");
        for (const QString& name : plainNames + means) {
            const QString path = traceDataset(paths, name);
            QVERIFY2(!path.isEmpty(), qPrintable(name + ": " + paths.join(", ")));
            columns[name] = raw::doubles(h, path);
            if (means.contains(name)) {
                // /Traces/<source>/<label>/<name>: its times are <source>_<label>_time(s) in
                // the source's time group.
                const QString source = path.section(QLatin1Char('/'), 2, 2);
                const QString timePath = QStringLiteral("/Traces/%1/Time(s)/%1_%2_time(s)")
                                             .arg(source, path.section(QLatin1Char('/'), -2, -2));
                QVERIFY2(raw::exists(h, timePath), qPrintable(timePath + ": " + paths.join(", ")));
                meanTimes[name] = raw::doubles(h, timePath);
            }
        }
        time = raw::doubles(h, "/Traces/Console/Time(s)/Console_time(s)");
        H5Fclose(h);
    } else {
        CsvRecording csv;
        readConsoleCsv(file, csv);
        if (QTest::currentTestFailed())
            return;
        columns = csv.columns;
        for (const QString& name : means)
            meanTimes[name] = csv.times.value(name);
        time = csv.times.value(QStringLiteral("AIn-1"));
    }

    // Every input sample once, in order.
    verifyRampColumns(time, columns, plainNames, total, 1);
    if (QTest::currentTestFailed())
        return;
    // Every de-interleaved mean the operation produced, once.
    for (const QString& name : means) {
        QVERIFY(produced.value(name) > 0);
        QCOMPARE(qint64(columns.value(name).size()), produced.value(name));
    }
    // Each is the mean of AIn-2 over one "on" run of its line (50 samples; the first and the
    // last left out), at the run's middle time: computed here from the file's own AIn-2 and
    // time columns. Line 1 is on from sample 0 on every 100 samples, line 2 from sample 50.
    // The CSV file gives times to the microsecond and values to 9 significant digits.
    const QVector<double> input = columns.value(plainNames.at(1));
    const double tolerance = extension == 0 ? 1e-9 : 1.01e-6;
    for (int m = 0; m < means.size(); ++m) {
        const QVector<double> values = columns.value(means.at(m));
        const QVector<double> times = meanTimes.value(means.at(m));
        QCOMPARE(times.size(), values.size());
        for (int k = 0; k < values.size(); ++k) {
            const int first = 100 * k + 50 * m;
            const int last = first + 49;
            QVERIFY(last < time.size());
            double sum = 0.0;
            for (int s = first + 1; s < last; ++s)
                sum += input.at(s);
            const double mean = sum / (last - first - 1);
            const double middle = (time.at(first) + time.at(last)) / 2.0;
            if (std::abs(values.at(k) - mean) > 1e-6 || std::abs(times.at(k) - middle) > tolerance)
                QFAIL(qPrintable(QStringLiteral("%1, point %2: (%3, %4), expected (%5, %6)")
                                     .arg(means.at(m)).arg(k).arg(times.at(k), 0, 'f', 7).arg(values.at(k), 0, 'g', 9)
                                     .arg(middle, 0, 'f', 7).arg(mean, 0, 'g', 9)));
        }
    }
}

QTEST_MAIN(TestPhotometryRecording)
#include "test_photometryrecording.moc"
