// The filter operation on the trace operation base: in memory through the operation queue,
// batches over analysis files (outputs read back with the plain HDF5 API), refused traces
// reported once per run (the error log in a batch, one message on the GUI thread
// otherwise), header checks and a two-step filter chain.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

#include "pluginframework/ErrorManager.h"
#include "pluginframework/OperationQueue.h"
#include "plugins/Wavenor/filter/DspFilterOperation.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/traceops/TraceFixtures.h"
#include "tests/wavenor/FilterFixtures.h"

namespace {
using fixtures::ErrorRecorder;

// Chooses traces, type and cut-offs in the operation's form as a user would.
void choose(DspFilterOperation& op, const QStringList& offered, const QStringList& chosen, const QString& type,
            double low, double high)
{
    // Headers go in before the form is used: the trace list is filled from them, so a name that
    // had not been offered yet would have no row to select.
    op.setHeaders(offered);
    QWidget* form = op.batchOptionsWidget();
    fixtures::selectTraces(form, chosen);
    form->findChild<QComboBox*>(QStringLiteral("cb_type"))->setCurrentText(type);
    // Both cut-offs are set whatever the type. A high-pass takes only the low one and a low-pass
    // only the high one, which is why the expected values in the tests pass 0.0 for the other.
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_low"))->setValue(low);
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_high"))->setValue(high);
}


// A scripted prompt that also notes the thread each message was asked on.
class ThreadNotingPrompt : public ScriptedPrompt
{
public:
    // The thread is noted before the call goes on to the base class, which still counts and
    // records the message, so count() and asked() work as with a plain ScriptedPrompt.
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        threads << QThread::currentThread();
        return ScriptedPrompt::message(parent, icon, title, text, buttons, defaultButton);
    }
    QList<QThread*> threads;
};

// Stamps start at 0 and step by 1 / rate seconds: times(500, 100.0) runs from 0 to 4.99 s. The
// rate is a double, so the division keeps its fraction.
QVector<double> times(int n, double rate)
{
    QVector<double> t;
    for (int i = 0; i < n; ++i)
        t << i / rate;
    return t;
}

// Values depend on the sample index and the phase, not on a rate. Traces with one phase therefore
// hold equal values at different sampling rates, and only their stamps decide whether a cut-off is
// accepted.
QVector<double> wave(int n, double phase)
{
    QVector<double> v;
    for (int i = 0; i < n; ++i)
        v << waveValue(i, phase);
    return v;
}

DataSeries series(const QVector<double>& t, const QVector<double>& v)
{
    DataSeries s;
    s.setData(t, v);
    return s;
}

} // namespace

class TestDspFilterOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void inMemoryThroughQueue();
    void refusedTraceInMemoryIsOneMessageOnTheGuiThread();
    void batchWritesResultFiles();
    void refusedTraceInBatchGoesToTheLog();
    void missingHeaderGoesToTheLog();
    void twoFilterStepsPassBothHeaderChecks();

private:
    QString path(const QString& name) const { return mDir->filePath(name); }
    QScopedPointer<QTemporaryDir> mDir;
};

void TestDspFilterOperation::init()
{
    // Qt Test calls init() before every test function. Replacing the object deletes the former
    // directory with its files, so output left by one test, such as mouse1_HighPass.orvex, cannot
    // make another pass.
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

void TestDspFilterOperation::inMemoryThroughQueue()
{
    auto op = QSharedPointer<DspFilterOperation>::create();
    op->setAvailableHeaders({"A", "B"}, 1);
    QWidget* form = op->optionsWidget();
    form->findChild<QListWidget*>(QStringLiteral("list_Frames"))->selectAll();
    form->findChild<QComboBox*>(QStringLiteral("cb_type"))->setCurrentText(QStringLiteral("HighPass"));
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_low"))->setValue(20.0);
    op->readOptions();

    const QVector<double> t = times(1000, 1000.0);
    DataSeries a = series(t, wave(1000, 0.0));
    DataSeries b = series(t, wave(1000, 1.0));
    // The map holds pointers and data points to the map, so a, b and map have to outlive
    // applyOperations().
    DataSeries::DataMap map{{QStringLiteral("A"), &a}, {QStringLiteral("B"), &b}};
    operationData data;
    data.dataMap = &map;

    OperationQueue queue;
    // The spy is connected before the run because the signal is sent while applyOperations() is
    // working; the count is checked straight after it returns, with no event loop in between.
    QSignalSpy finished(&queue, &OperationQueue::finishedOperationProcess);
    queue.setOperations({op});
    queue.applyOperations(data);
    QCOMPARE(finished.count(), 1);
    const operationData out = finished.first().first().value<operationData>();
    QCOMPARE(out.suffix, QStringLiteral("HighPass"));
    // In memory the names stay as they were and the suffix travels beside them; a batch file joins
    // the two to "A HighPass".
    QCOMPARE(out.headers, (QStringList{"A", "B"}));
    QCOMPARE(out.series.size(), 2);
    // The second series is checked because its phase of 1.0 differs from A's 0.0, so results in
    // the wrong order or the first trace returned twice would show.
    QVector<double> got;
    for (auto it = out.series.at(1).getData()->constBegin(); it != out.series.at(1).getData()->constEnd(); ++it)
        got << it->value;
    QCOMPARE(got, factoryFiltered(wave(1000, 1.0), 1000.0, QStringLiteral("HighPass"), 20.0, 0.0));
    QVERIFY(QDir(mDir->path()).entryList(QDir::Files).isEmpty()); // nothing written in memory
}

void TestDspFilterOperation::refusedTraceInMemoryIsOneMessageOnTheGuiThread()
{
    ThreadNotingPrompt prompt;
    auto op = QSharedPointer<DspFilterOperation>::create();
    op->setAvailableHeaders({"fast", "slow", "slower"}, 1);
    QWidget* form = op->optionsWidget();
    form->findChild<QListWidget*>(QStringLiteral("list_Frames"))->selectAll();
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_high"))->setValue(60.0); // low-pass 60 Hz
    op->readOptions();

    DataSeries fast = series(times(500, 1000.0), wave(500, 0.0));
    DataSeries slow = series(times(500, 100.0), wave(500, 0.0));  // half of the rate: 50 Hz
    DataSeries slower = series(times(500, 110.0), wave(500, 0.0)); // 55 Hz: refused too
    DataSeries::DataMap map{{"fast", &fast}, {"slow", &slow}, {"slower", &slower}};
    operationData data;
    data.dataMap = &map;
    OperationQueue queue;
    QSignalSpy finished(&queue, &OperationQueue::finishedOperationProcess);
    queue.setOperations({op});
    queue.applyOperations(data);
    QCOMPARE(finished.count(), 1);
    const operationData out = finished.first().first().value<operationData>();
    // A refused trace keeps its place as an empty series, so index i of the results still belongs
    // to header i.
    QCOMPARE(out.series.size(), 3);
    QCOMPARE(out.series.at(0).size(), 500);
    QCOMPARE(out.series.at(1).size(), 0); // no result, not the unfiltered trace
    QCOMPARE(out.series.at(2).size(), 0);

    // One message for the run, shown by the GUI thread's event loop.
    QTRY_COMPARE(prompt.count(QStringLiteral("message")), 1);
    // QTRY_COMPARE stops as soon as the first message is counted. The extra 50 ms of event loop
    // gives a second one, for the other refused trace, time to arrive and be counted.
    QTest::qWait(50);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.threads.first(), QCoreApplication::instance()->thread());
    const ScriptedPrompt::Asked asked = prompt.asked().first();
    QCOMPARE(asked.title, QStringLiteral("Error"));
    QVERIFY(asked.text.startsWith(QStringLiteral("<b>Cutoff Frequency Too High</b>")));
    // "slower:" does not contain "slow:", because an e follows the w, so the two checks cannot be
    // met by one name.
    QVERIFY(asked.text.contains(QStringLiteral("slow:")));
    QVERIFY(asked.text.contains(QStringLiteral("slower:")));
    QVERIFY(!asked.text.contains(QStringLiteral("fast:")));
}

void TestDspFilterOperation::batchWritesResultFiles()
{
    QStringList inputs;
    for (const QString& name : {QStringLiteral("mouse1"), QStringLiteral("mouse2")}) {
        const QString file = path(name + QStringLiteral(".orvex"));
        fixtures::writeAnalysisFile(file, times(800, 1000.0), {{"A", wave(800, 0.0)}, {"B", wave(800, 2.0)}, {"C", wave(800, 3.0)}});
        inputs << file;
    }
    // The hash of the first input is taken before the run and compared at the end: it is not
    // enough that the file exists, its bytes must be unchanged.
    const QByteArray before = fixtures::sha256(inputs.first());

    auto op = QSharedPointer<DspFilterOperation>::create();
    choose(*op, {"A", "B", "C"}, {"A", "B"}, QStringLiteral("HighPass"), 5.0, 10.0);
    // The announced names follow the form at once, before readOptions() has been called. A
    // following step depends on that to offer them in its own list.
    QCOMPARE(op->resultHeaders(), (QStringList{"A HighPass", "B HighPass"}));
    op->readOptions();
    ErrorRecorder errors;
    errors.attach(*op);
    OperationQueue queue;
    QSignalSpy done(&queue, &OperationQueue::finishBatchWithMsg);
    queue.setOperations({op});
    queue.setFileCount(inputs.size());
    queue.startBatchForFilenames(inputs);
    QCOMPARE(done.count(), 1);
    QVERIFY(errors.reports.isEmpty());

    for (const QString& name : {QStringLiteral("mouse1"), QStringLiteral("mouse2")}) {
        const QString out = path(name + QStringLiteral("_HighPass.orvex"));
        QVERIFY2(QFileInfo::exists(out), qPrintable(out));
        QCOMPARE(fixtures::readStringAttribute(out, QStringLiteral("/"), "FileType"), QStringLiteral("Analysis"));
        QStringList groups = fixtures::memberNames(out, QStringLiteral("/Traces"));
        // The time axes sit in their own group beside the traces, so it is taken out before the
        // trace names are compared.
        groups.removeAll(QStringLiteral("Time(s)"));
        QCOMPARE(groups, (QStringList{"A HighPass", "B HighPass"}));
        QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/A HighPass/A HighPass")),
                 factoryFiltered(wave(800, 0.0), 1000.0, QStringLiteral("HighPass"), 5.0, 0.0));
        QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/B HighPass/B HighPass")),
                 factoryFiltered(wave(800, 2.0), 1000.0, QStringLiteral("HighPass"), 5.0, 0.0));
        // A trace group does not hold its stamps: it names the axis in an attribute, and the
        // stamps are read from the dataset of that name under Time(s).
        const QString axis = fixtures::readStringAttribute(out, QStringLiteral("/Traces/A HighPass"), "Time Axis Header");
        QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/Time(s)/") + axis), times(800, 1000.0));
    }
    for (const QString& input : qAsConst(inputs))
        QVERIFY(QFileInfo::exists(input));
    QCOMPARE(fixtures::sha256(inputs.first()), before);
}

void TestDspFilterOperation::refusedTraceInBatchGoesToTheLog()
{
    ScriptedPrompt prompt;
    const QString fast = path(QStringLiteral("fast.orvex"));
    const QString slow = path(QStringLiteral("slow.orvex"));
    fixtures::writeAnalysisFile(fast, times(400, 1000.0), {{"A", wave(400, 0.0)}});
    // At 100 Hz half the rate is 50 Hz, below the 60 Hz cut-off, so this file's only trace is
    // refused. At 1000 Hz the limit is 500 Hz and the same options work.
    fixtures::writeAnalysisFile(slow, times(400, 100.0), {{"A", wave(400, 0.0)}});

    auto op = QSharedPointer<DspFilterOperation>::create();
    choose(*op, {"A"}, {"A"}, QStringLiteral("LowPass"), 244.0, 60.0);
    op->readOptions();
    ErrorManager log;
    connect(op.data(), &Operation::sendErrorFile, &log, &ErrorManager::addError);
    OperationQueue queue;
    queue.setOperations({op});
    queue.setFileCount(2);
    // The refused file goes first, so the result of the second shows that the batch carries on
    // after a refusal.
    queue.startBatchForFilenames({slow, fast});
    // This gives a queued message time to be delivered; without it the check for no message box
    // could pass too early.
    QTest::qWait(50);

    QVERIFY(QFileInfo::exists(path(QStringLiteral("fast_LowPass.orvex"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("slow_LowPass.orvex"))));
    QCOMPARE(log.count(), 1);
    QVERIFY(log.writeLogFile());
    const QByteArray text = fixtures::readText(path(QStringLiteral("ErrorLogFile_0.txt")));
    QVERIFY2(text.startsWith((slow + QStringLiteral(" - Trace(s) not filtered: cut-off")).toUtf8()), text.constData());
    // No message box in a batch, from any thread.
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

void TestDspFilterOperation::missingHeaderGoesToTheLog()
{
    const QString good = path(QStringLiteral("good.orvex"));
    const QString lacking = path(QStringLiteral("lacking.orvex"));
    fixtures::writeAnalysisFile(good, times(100, 1000.0), {{"A", wave(100, 0.0)}});
    fixtures::writeAnalysisFile(lacking, times(100, 1000.0), {{"B", wave(100, 0.0)}});
    auto op = QSharedPointer<DspFilterOperation>::create();
    choose(*op, {"A"}, {"A"}, QStringLiteral("LowPass"), 244.0, 100.0);
    op->readOptions();
    ErrorRecorder errors;
    errors.attach(*op);
    OperationQueue queue;
    queue.setOperations({op});
    queue.setFileCount(2);
    queue.startBatchForFilenames({lacking, good});
    // One report is expected, made of the file's path and the word "header"; a second entry for
    // the good file would fail the comparison too.
    QCOMPARE(errors.reports, (QList<QPair<QString, QString>>{{lacking, QStringLiteral("header")}}));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("good_LowPass.orvex"))));
    QVERIFY(!op->isBusy()); // a failed header check leaves the operation ready for the next file
}

void TestDspFilterOperation::twoFilterStepsPassBothHeaderChecks()
{
    const QString input = path(QStringLiteral("rec.orvex"));
    fixtures::writeAnalysisFile(input, times(1000, 1000.0), {{"A", wave(1000, 0.5)}});

    auto first = QSharedPointer<DspFilterOperation>::create();
    auto second = QSharedPointer<DspFilterOperation>::create();
    // As the batch dialog chains them: the second offers what the first announces.
    connect(first.data(), &TracesOperation::resultHeadersChanged, second.data(), &TracesOperation::setHeaders);
    // The connection has to exist before the first step's form is filled, because the change made
    // here is what sends the new name to the second step.
    choose(*first, {"A"}, {"A"}, QStringLiteral("HighPass"), 2.0, 10.0);
    QWidget* form = second->batchOptionsWidget();
    auto* list = form->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("A HighPass"));
    list->item(0)->setSelected(true);
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_high"))->setValue(100.0);
    first->readOptions();
    second->readOptions();

    ErrorRecorder errors;
    errors.attach(*first);
    errors.attach(*second);
    OperationQueue queue;
    queue.setOperations({first, second});
    queue.setFileCount(1);
    // Each step adds its suffix to the file name: rec becomes rec_HighPass, which is the input of
    // the second step, and then rec_HighPass_LowPass. The trace name grows the same way, with
    // spaces.
    queue.startBatchForFilenames({input});
    QVERIFY(errors.reports.isEmpty());

    const QString out = path(QStringLiteral("rec_HighPass_LowPass.orvex"));
    QVERIFY(QFileInfo::exists(out));
    QVector<double> expected = factoryFiltered(wave(1000, 0.5), 1000.0, QStringLiteral("HighPass"), 2.0, 0.0);
    expected = factoryFiltered(expected, 1000.0, QStringLiteral("LowPass"), 0.0, 100.0);
    QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/A HighPass LowPass/A HighPass LowPass")), expected);
    // The intermediate file of the first step is gone; the input stays.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("rec_HighPass.orvex"))));
    QVERIFY(QFileInfo::exists(input));
}

QTEST_MAIN(TestDspFilterOperation)
#include "test_dspfilteroperation.moc"
