// The trace operation base through its first concrete operation, the decimation: the
// thinning itself, a direct run through the operation queue, batches over analysis files
// (outputs read back with the plain HDF5 API), header checks, refused loads, cancel, and a
// batch that must end while the GUI thread is blocked.

#include <QDir>
#include <QListWidget>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "pluginframework/ErrorManager.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/OperationQueue.h"
#include "plugins/Sumvane/decimation/DecimationOperation.h"
#include "tests/support/AwkwardNames.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/traceops/TraceFixtures.h"

namespace {
using fixtures::ErrorRecorder;

// A loader that can be held busy, as it is while it serves another request.
class HoldableProcessor : public MultitraceProcessor
{
public:
    // Sets the busy state by hand, so a test needs no second request really in flight to get a
    // load refused.
    void hold(bool busy) { setBusy(busy); }
};

// A decimation whose loader is busy while it is asked for one chosen file.
class BusyLoaderDecimation : public DecimationOperation
{
public:
    // The file is matched later by plain string comparison, so busyFile must be spelled exactly as
    // the path given to the batch.
    explicit BusyLoaderDecimation(const QString& busyFile) : mBusyFile(busyFile)
    {
        // The loader held so far is deleted before its pointer is overwritten, or it would leak.
        // Its signal connections go with it, so connectLoader has to run after the new loader is
        // in place.
        delete mProcessor;
        mProcessor = new HoldableProcessor;
        connectLoader(false);
    }

    // Wraps the normal processing of one file: the flag is set before the base class asks the
    // loader for the file and cleared afterwards, so just the chosen file meets a busy loader.
    void process(QString& path) override
    {
        // The cast holds because the constructor put a HoldableProcessor into mProcessor and
        // nothing in this class replaces it.
        auto* loader = static_cast<HoldableProcessor*>(mProcessor);
        const bool busy = path == mBusyFile;
        loader->hold(busy);
        DecimationOperation::process(path);
        loader->hold(false);
    }

private:
    QString mBusyFile;
};

// An operation that returns one result more than it has headers for.
class SurplusOperation : public TracesOperation
{
public:
    SurplusOperation()
    {
        // The suffix ends up in both names of a result: header "A" of rec.orvex becomes "A
        // Surplus" in rec_Surplus.orvex.
        mSuffix = QStringLiteral("Surplus");
        mRunsConcurrently = false;
        connectLoader(false);
    }
    void process(QString& path) override { standardProcess(path); }
    void run(operationData& data) override { standardRun(data); }
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }
    // Both lists get the same headers, so compute works on the same selection whether the traces
    // come from a file or from memory.
    void setHeaders(QStringList headers) override
    {
        mSelectedHeaders = headers;
        mTracesToProcess = headers;
    }
    // Copies each selected trace unchanged and then adds the first one once more. With the single
    // header "A" this leaves two series for one header, the mismatch the surplus test is about.
    void compute(DataSeries::DataMapPtr traces) override
    {
        mData.headers = mIsFromFile ? mSelectedHeaders : mTracesToProcess;
        // This check must come before the loop: value() yields a null pointer for a header that is
        // not in the map, and the loop dereferences it.
        if (!checkSelectedHeaders(traces))
            return;
        // The series are appended below, so results left from an earlier call would be counted
        // with the new ones. The surplus test does use one object twice, for a file and then in
        // memory.
        mData.series.clear();
        for (const QString& header : qAsConst(mData.headers))
            mData.series << *traces->value(header);
        // first() needs a non-empty list, so at least one header must have been set before the
        // operation runs.
        mData.series << *traces->value(mData.headers.first());
        mData.suffix = mSuffix;
        // Only traces that came from a file are written out; for a run in memory the results just
        // stay in mData.
        if (mIsFromFile)
            saveResults();
    }
};

// Chooses headers in the operation's form as a user would, and the factor.
void choose(DecimationOperation& op, const QStringList& offered, const QStringList& chosen, int factor)
{
    // The headers come first because they fill the list that selectTraces then picks from. The
    // values go into the widgets only; a test that calls run directly calls readOptions before it.
    op.setHeaders(offered);
    QWidget* form = op.batchOptionsWidget();
    fixtures::selectTraces(form, chosen);
    form->findChild<QSpinBox*>(QStringLiteral("sb_decimation"))->setValue(factor);
}

} // namespace

// Each test works in a temporary folder of its own and builds its operation, queue and input files
// itself, so the tests do not depend on the order in which they run.
class TestDecimation : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void decimate_data();
    void decimate();
    void inMemoryThroughQueue();
    void batchWritesResultFiles();
    void missingHeaderGoesToTheLog();
    void twoStepChainPassesBothHeaderChecks();
    void refusedLoadsEndTheirFilesWhileGuiIsBlocked();
    void cancelEndsTheFileAtOnce();
    void existingResultIsNeverReplaced_data();
    void existingResultIsNeverReplaced();
    void resultNamesAndAnnouncedHeaders();
    void resultsBeyondTheHeadersAreDropped();
    void unwritableResultIsReported();

private:
    // Valid only after init has created the folder. It merely joins the names and creates nothing.
    QString path(const QString& name) const { return mDir->filePath(name); }
    QScopedPointer<QTemporaryDir> mDir;
};

// Qt Test calls this before each test function and again for each data row. Resetting the pointer
// deletes the previous QTemporaryDir and its folder with it, so fixed names such as
// ErrorLogFile_0.txt start out free each time.
void TestDecimation::init()
{
    mDir.reset(new QTemporaryDir);
    // A failed check in init makes Qt Test skip the test function, so no test goes on with an
    // invalid folder.
    QVERIFY(mDir->isValid());
}

void TestDecimation::decimate_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("factor");
    QTest::addColumn<QVector<double>>("keptTimes");
    // Hand-derived: the points whose index is a multiple of the factor, first one always.
    QTest::newRow("2 on 0..4 s") << 5 << 2 << QVector<double>{0, 2, 4};
    // Five points have the indexes 0 to 4; of these 0 and 3 are multiples of 3. Times equal
    // indexes in this test, so the kept times can be written down directly.
    QTest::newRow("3 on 0..4 s") << 5 << 3 << QVector<double>{0, 3};
    QTest::newRow("factor = count") << 5 << 5 << QVector<double>{0};
    // With factor 7 the next multiple lies beyond index 4, so a short trace shrinks to its first
    // point but does not become empty.
    QTest::newRow("factor above count") << 5 << 7 << QVector<double>{0};
    // The count of 2001 makes index 2000 the very last point, which shows that the end of the
    // trace is still reached.
    QTest::newRow("1000 on 2001 points") << 2001 << 1000 << QVector<double>{0, 1000, 2000};
    // Without points there is no first one to keep, so the result has to be empty as well.
    QTest::newRow("empty trace") << 0 << 2 << QVector<double>{};
}

// Runs the operation directly, without queue or files. Point i lies at time i with the value 10 *
// i + 0.5, so the expected value follows from the kept time alone: time 3 must carry 30.5.
void TestDecimation::decimate()
{
    QFETCH(int, points);
    QFETCH(int, factor);
    QFETCH(QVector<double>, keptTimes);

    DecimationOperation op;
    choose(op, {QStringLiteral("A")}, {QStringLiteral("A")}, factor);
    op.readOptions();
    // A QSpinBox silently clamps a value outside its range. Without this check a row such as
    // factor 1000 could run with another factor and fail in a confusing way.
    QCOMPARE(op.decimationFactor(), factor);

    DataSeries a;
    QVector<QPointF> input;
    for (int i = 0; i < points; ++i)
        input << QPointF(i, 10.0 * i + 0.5);
    a.setData(input);
    // The map holds only a pointer to the trace, so both must stay alive until run has returned.
    DataSeries::DataMap map{{QStringLiteral("A"), &a}};

    operationData data;
    data.dataMap = &map;
    // run takes the traces from data.dataMap and puts headers and series back into the same
    // structure.
    op.run(data);
    QCOMPARE(data.headers, QStringList{QStringLiteral("A")});
    QCOMPARE(data.series.size(), 1);
    const DataSeries& result = data.series.first();
    // The sizes are compared first because a failed QCOMPARE leaves the function; the loop can
    // then index keptTimes with k without running past its end.
    QCOMPARE(result.size(), keptTimes.size());
    int k = 0;
    for (auto it = result.getData()->constBegin(); it != result.getData()->constEnd(); ++it, ++k) {
        QCOMPARE(it->key, keptTimes.at(k));
        QCOMPARE(it->value, 10.0 * keptTimes.at(k) + 0.5); // the kept points are unchanged
    }
    QCOMPARE(a.size(), points); // the input is left alone
}

void TestDecimation::inMemoryThroughQueue()
{
    auto op = QSharedPointer<DecimationOperation>::create();
    op->setAvailableHeaders({QStringLiteral("A"), QStringLiteral("B"), QString(), QStringLiteral("\n")}, 4);
    // Uses the form for traces in memory, where the other tests take batchOptionsWidget.
    QWidget* form = op->optionsWidget();
    auto* list = form->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    QCOMPARE(list->count(), 2); // empty entries and "\n" are not offered
    list->selectAll();
    form->findChild<QSpinBox*>(QStringLiteral("sb_decimation"))->setValue(2);
    op->readOptions();
    QCOMPARE(op->tracesToProcess(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // The blank entries come last in the offered headers, so A and B have the same positions in
    // the form as in the full list.
    QCOMPARE(op->selectedIndexes(), (QList<int>{0, 1}));

    // The traces differ in length on purpose. Factor 2 keeps the indexes 0, 2 and 4 of A but only
    // 0 and 2 of B, hence the sizes 3 and 2 below.
    DataSeries a, b;
    a.setData(QVector<QPointF>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
    b.setData(QVector<QPointF>{{0, -1}, {1, -2}, {2, -3}});
    DataSeries::DataMap map{{QStringLiteral("A"), &a}, {QStringLiteral("B"), &b}};
    operationData data;
    data.dataMap = &map;

    OperationQueue queue;
    // The spy has to exist before the operations are applied. The count is read right afterwards
    // with no event loop in between, so the queue must deliver its result before applyOperations
    // returns.
    QSignalSpy finished(&queue, &OperationQueue::finishedOperationProcess);
    queue.setOperations({op});
    queue.applyOperations(data);
    QCOMPARE(finished.count(), 1);
    const operationData out = finished.first().first().value<operationData>();
    QCOMPARE(out.suffix, QStringLiteral("Decimation"));
    QCOMPARE(out.headers, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(out.series.size(), 2);
    QCOMPARE(out.series.at(0).size(), 3);
    QCOMPARE(out.series.at(1).size(), 2);
    QVERIFY(QDir(mDir->path()).entryList(QDir::Files).isEmpty()); // nothing written in memory
}

void TestDecimation::batchWritesResultFiles()
{
    // A folder whose own name holds ".orvex": results stay inside it.
    QVERIFY(QDir(mDir->path()).mkpath(QStringLiteral("x.orvex_data")));
    const QString folder = path(QStringLiteral("x.orvex_data"));
    QStringList inputs;
    for (const QString& name : {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}) {
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".orvex");
        fixtures::writeAnalysisFile(file, fixtures::seconds(5),
                                    {{QStringLiteral("A"), {1, 2, 3, 4, 5}}, {QStringLiteral("B"), {6, 7, 8, 9, 10}}});
        inputs << file;
    }
    // The digest is taken before the batch and compared at the end, since a check for existence
    // would not notice an input rewritten in place.
    const QByteArray before = fixtures::sha256(inputs.first());

    auto op = QSharedPointer<DecimationOperation>::create();
    // B is offered but not chosen, so its absence from the result shows that the selection is
    // respected.
    choose(*op, {QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("A")}, 2);
    ErrorRecorder errors;
    errors.attach(*op);
    OperationQueue queue;
    QSignalSpy done(&queue, &OperationQueue::finishBatchWithMsg);
    queue.setOperations({op});
    queue.setFileCount(inputs.size());
    queue.startBatchForFilenames(inputs);
    // Here the queue lives in the test's own thread, and the batch must be finished by the time
    // startBatchForFilenames returns.
    QCOMPARE(done.count(), 1);
    QVERIFY(errors.reports.isEmpty());

    for (const QString& name : {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}) {
        const QString out = folder + QLatin1Char('/') + name + QStringLiteral("_Decimation.orvex");
        QVERIFY2(QFileInfo::exists(out), qPrintable(out));
        QCOMPARE(fixtures::readStringAttribute(out, QStringLiteral("/"), "FileType"), QStringLiteral("Analysis"));
        // Only the result is stored, under "<header> Decimation".
        const QStringList groups = fixtures::memberNames(out, QStringLiteral("/Traces"));
        QVERIFY(groups.contains(QStringLiteral("A Decimation")));
        QVERIFY(!groups.contains(QStringLiteral("A")));
        QVERIFY(!groups.contains(QStringLiteral("B")));
        // The group and the dataset inside it share one name, so it appears twice in the path.
        // Factor 2 keeps the indexes 0, 2 and 4 of the values 1 to 5, which gives 1, 3 and 5.
        QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/A Decimation/A Decimation")),
                 (QVector<double>{1, 3, 5}));
        const QString axis =
            fixtures::readStringAttribute(out, QStringLiteral("/Traces/A Decimation"), "Time Axis Header");
        QVERIFY(axis.contains(QStringLiteral("Time")));
        // The name of the time axis comes from the attribute of the trace, so this also proves
        // that the link leads to an existing axis, thinned in step with the values.
        QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/Time(s)/") + axis), (QVector<double>{0, 2, 4}));
    }
    // Inputs of the batch are never deleted or changed.
    for (const QString& input : qAsConst(inputs))
        QVERIFY(QFileInfo::exists(input));
    QCOMPARE(fixtures::sha256(inputs.first()), before);
}

void TestDecimation::missingHeaderGoesToTheLog()
{
    const QString good = path(QStringLiteral("good.orvex"));
    const QString lacking = path(QStringLiteral("lacking.orvex"));
    fixtures::writeAnalysisFile(good, fixtures::seconds(3), {{QStringLiteral("A"), {1, 2, 3}}});
    fixtures::writeAnalysisFile(lacking, fixtures::seconds(3), {{QStringLiteral("B"), {1, 2, 3}}});

    auto op = QSharedPointer<DecimationOperation>::create();
    choose(*op, {QStringLiteral("A")}, {QStringLiteral("A")}, 2);
    ErrorManager log;
    // Connected before the batch starts, because an error sent earlier would not be in the log.
    connect(op.data(), &Operation::sendErrorFile, &log, &ErrorManager::addError);
    OperationQueue queue;
    queue.setOperations({op});
    queue.setFileCount(2);
    queue.startBatchForFilenames({good, lacking});

    QVERIFY(QFileInfo::exists(path(QStringLiteral("good_Decimation.orvex"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("lacking_Decimation.orvex"))));
    // One entry for two files: the good file adds none, and the file without header A does not
    // stop the batch or spoil the other's result.
    QCOMPARE(log.count(), 1);
    QVERIFY(log.writeLogFile());
    const QByteArray text = fixtures::readText(path(QStringLiteral("ErrorLogFile_0.txt")));
    // Compared byte for byte, with the full path, the reason and the line end, so a change to the
    // wording of the log fails here.
    QCOMPARE(text, (lacking + QStringLiteral(" - Could not find selected header(s) in file\n")).toUtf8());
}

void TestDecimation::twoStepChainPassesBothHeaderChecks()
{
    const QString input = path(QStringLiteral("rec.orvex"));
    fixtures::writeAnalysisFile(input, fixtures::seconds(9), {{QStringLiteral("A"), {0, 1, 2, 3, 4, 5, 6, 7, 8}}});

    auto first = QSharedPointer<DecimationOperation>::create();
    auto second = QSharedPointer<DecimationOperation>::create();
    // As the batch dialog chains them: the second offers what the first announces.
    connect(first.data(), &TracesOperation::resultHeadersChanged, second.data(), &TracesOperation::setHeaders);
    // The connection above must already stand, because the headers announced during this call are
    // what fills the second form.
    choose(*first, {QStringLiteral("A")}, {QStringLiteral("A")}, 2);
    QCOMPARE(first->resultHeaders(), QStringList{QStringLiteral("A Decimation")});
    QWidget* form = second->batchOptionsWidget();
    auto* list = form->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("A Decimation"));
    // Only the trace is selected; the second factor stays at the form's initial value. The result
    // shows that it is 2: the first step leaves 0, 2, 4, 6, 8 and the second keeps 0, 4, 8.
    list->item(0)->setSelected(true);

    ErrorRecorder errors;
    errors.attach(*first);
    errors.attach(*second);
    OperationQueue queue;
    queue.setOperations({first, second});
    queue.setFileCount(1);
    queue.startBatchForFilenames({input});
    QVERIFY(errors.reports.isEmpty());

    // Each step appends its suffix to the file name and to the header, so two steps leave it twice
    // in both.
    const QString out = path(QStringLiteral("rec_Decimation_Decimation.orvex"));
    QVERIFY(QFileInfo::exists(out));
    QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/A Decimation Decimation/A Decimation Decimation")),
             (QVector<double>{0, 4, 8}));
    // The intermediate file went, the input stayed.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("rec_Decimation.orvex"))));
    QVERIFY(QFileInfo::exists(input));
}

void TestDecimation::refusedLoadsEndTheirFilesWhileGuiIsBlocked()
{
    ScriptedPrompt prompt;
    const QString good = path(QStringLiteral("a_good.orvex"));
    const QString busy = path(QStringLiteral("b_busy.orvex"));
    const QString unreadable = path(QStringLiteral("c_unreadable.orvex"));
    fixtures::writeAnalysisFile(good, fixtures::seconds(4), {{QStringLiteral("A"), {1, 2, 3, 4}}});
    fixtures::writeAnalysisFile(busy, fixtures::seconds(4), {{QStringLiteral("A"), {1, 2, 3, 4}}});
    fixtures::writeText(unreadable, QByteArray("not a data file at all"));

    // The same string goes to the queue below, which is what makes the comparison in process
    // match.
    auto op = QSharedPointer<BusyLoaderDecimation>::create(busy);
    choose(*op, {QStringLiteral("A")}, {QStringLiteral("A")}, 2);
    ErrorRecorder errors;
    errors.attach(*op);

    QThread thread;
    // Created without a parent, as moveToThread requires. No owner is left in this function; the
    // connection to QThread::finished deletes the queue.
    auto* queue = new OperationQueue;
    queue->moveToThread(&thread);
    connect(&thread, &QThread::finished, queue, &QObject::deleteLater);
    QSemaphore finished;
    // The direct connection runs the lambda in the emitting thread, so the semaphore is released
    // even though this thread handles no events. It captures the semaphore by reference, which is
    // why the thread must have ended before the function returns.
    connect(queue, &OperationQueue::finishBatchWithMsg, queue, [&finished] { finished.release(); },
            Qt::DirectConnection);
    queue->setOperations({op});
    queue->setFileCount(3);
    thread.start();
    // The queued call is carried out by the event loop of the queue's thread. A plain call would
    // run the batch here and prove nothing about a blocked GUI.
    QMetaObject::invokeMethod(queue, "startBatchForFilenames", Qt::QueuedConnection,
                              Q_ARG(QStringList, (QStringList{good, busy, unreadable})));
    // The GUI thread waits without handling a single event: the batch must not need it.
    const bool ended = finished.tryAcquire(1, 20000);
    // The thread is stopped before the first check, because a failed QVERIFY returns at once and
    // would destroy a QThread that is still running.
    thread.quit();
    thread.wait();
    QVERIFY(ended);

    QVERIFY(QFileInfo::exists(path(QStringLiteral("a_good_Decimation.orvex"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("b_busy_Decimation.orvex"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("c_unreadable_Decimation.orvex"))));
    QMutexLocker lock(&errors.mutex);
    // Two reports for three files: the good one adds none, while the busy loader and the
    // unreadable file both end under the same code, "header".
    QCOMPARE(errors.reports.size(), 2);
    QVERIFY(errors.reports.contains({busy, QStringLiteral("header")}));
    QVERIFY(errors.reports.contains({unreadable, QStringLiteral("header")}));
}

void TestDecimation::cancelEndsTheFileAtOnce()
{
    const QString input = path(QStringLiteral("rec.orvex"));
    fixtures::writeAnalysisFile(input, fixtures::seconds(4), {{QStringLiteral("A"), {1, 2, 3, 4}}});
    DecimationOperation op;
    choose(op, {QStringLiteral("A")}, {QStringLiteral("A")}, 2);
    // Invoked by name with a direct connection, so the cancel has taken effect before the next
    // line and process starts on an operation already canceled.
    QMetaObject::invokeMethod(&op, "cancel", Qt::DirectConnection);
    QVERIFY(op.isCanceled());
    QString file = input;
    op.process(file);
    // process takes the path by reference and sets it to the result file on success. An unchanged
    // path therefore means that no result was produced.
    QCOMPARE(file, input);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("rec_Decimation.orvex"))));
}

void TestDecimation::existingResultIsNeverReplaced_data()
{
    // This call also declares the folder and stem columns, so it has to come before the row added
    // below.
    awkwardNames::addRows();
    QTest::newRow("the test's folder") << QString() << QStringLiteral("rec");
}

// A file of the result's name stays; the result takes the first free name in the same folder,
// and the batch log goes there too, whatever the folder and the file are called.
void TestDecimation::existingResultIsNeverReplaced()
{
    QFETCH(QString, folder);
    QFETCH(QString, stem);
    const QString dir = awkwardNames::makeFolder(mDir->path(), folder) + QLatin1Char('/');
    const QString input = dir + stem + QStringLiteral(".orvex");
    fixtures::writeAnalysisFile(input, fixtures::seconds(4), {{QStringLiteral("A"), {1, 2, 3, 4}}});
    const QString taken = dir + stem + QStringLiteral("_Decimation.orvex");
    // The content is plain text and not an analysis file, so replacing or extending it would show
    // in the comparison after the run.
    fixtures::writeText(taken, QByteArray("a file of the user's"));

    ScriptedPrompt prompt;
    DecimationOperation op;
    choose(op, {QStringLiteral("A")}, {QStringLiteral("A")}, 2);
    ErrorManager log;
    connect(&op, &Operation::sendErrorFile, &log, &ErrorManager::addError);
    QString file = input;
    op.process(file);
    // The free name must be chosen without asking, since a batch may have nobody there to answer.
    QCOMPARE(prompt.asked().size(), 0);
    // The path passed by reference now names the file really written, so a following step or check
    // finds it under its numbered name.
    QCOMPARE(file, dir + stem + QStringLiteral("_Decimation_1.orvex"));
    QCOMPARE(fixtures::readText(taken), QByteArray("a file of the user's"));
    QCOMPARE(fixtures::readDoubles(file, QStringLiteral("/Traces/A Decimation/A Decimation")),
             (QVector<double>{1, 3}));
    // Said in the batch log, and not as a failure.
    QCOMPARE(log.errors().value(input), QStringLiteral("renamed"));
    QVERIFY(log.writeLogFile());
    QVERIFY(fixtures::readText(dir + QStringLiteral("ErrorLogFile_0.txt"))
                .startsWith((input + QStringLiteral(" - Result written under a free name")).toUtf8()));
    QVERIFY(!log.completionMessage().contains(QStringLiteral("Could not process")));
}

void TestDecimation::resultNamesAndAnnouncedHeaders()
{
    DecimationOperation op;
    QSignalSpy announced(&op, &TracesOperation::resultHeadersChanged);
    // The traces are chosen in the order B, A while the form offers A first. The order of the
    // announcement is not part of the check, so the list is sorted before it is compared.
    choose(op, {QStringLiteral("A"), QStringLiteral("B"), QString()}, {QStringLiteral("B"), QStringLiteral("A")}, 3);
    QVERIFY(announced.count() > 0);
    QStringList expected{QStringLiteral("A Decimation"), QStringLiteral("B Decimation")};
    // Headers may be announced several times while the form is being filled, and an earlier list
    // may reflect a partial selection, so only the last one counts.
    QStringList got = announced.last().first().toStringList();
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
    // The name is built from the argument alone; "x" was never offered or selected.
    QCOMPARE(op.resultHeaderFor(QStringLiteral("x")), QStringLiteral("x Decimation"));
    // setHeaders shows every entry, empty ones included.
    QCOMPARE(op.batchOptionsWidget()->findChild<QListWidget*>(QStringLiteral("list_Frames"))->count(), 2);
    op.setHeaders({QStringLiteral("A"), QString()});
    QCOMPARE(op.tracesToProcess(), (QStringList{QStringLiteral("A"), QString()}));

    // Only the last suffix of the file name may go. The dot in the folder name stays here, and in
    // the next case, where the file has no suffix, the path comes back unchanged.
    QCOMPARE(TracesOperation::withoutLastSuffix(QStringLiteral("/d/x.orvex_data/m.orvex")),
             QStringLiteral("/d/x.orvex_data/m"));
    QCOMPARE(TracesOperation::withoutLastSuffix(QStringLiteral("/d/x.csv.d/m")), QStringLiteral("/d/x.csv.d/m"));
    QCOMPARE(TracesOperation::withoutLastSuffix(QStringLiteral("m.a.csv")), QStringLiteral("m.a"));
}

void TestDecimation::resultsBeyondTheHeadersAreDropped()
{
    const QString input = path(QStringLiteral("rec.orvex"));
    fixtures::writeAnalysisFile(input, fixtures::seconds(3),
                                {{QStringLiteral("A"), {1, 2, 3}}, {QStringLiteral("B"), {4, 5, 6}}});
    SurplusOperation op;
    op.setHeaders({QStringLiteral("A")});
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = input;
    op.process(file);
    QCOMPARE(file, path(QStringLiteral("rec_Surplus.orvex")));
    // The whole list is compared, so neither a second copy of A nor the unselected B could slip
    // into the file unnoticed.
    QCOMPARE(fixtures::memberNames(file, QStringLiteral("/Traces")),
             (QStringList{QStringLiteral("A Surplus"), QStringLiteral("Time(s)")}));
    QCOMPARE(fixtures::readDoubles(file, QStringLiteral("/Traces/A Surplus/A Surplus")), (QVector<double>{1, 2, 3}));
    // Dropping the surplus series is reported once, yet the file still counts as processed: its
    // path was advanced to the result.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first(), (QList<QVariant>{input, QStringLiteral("unnamed")}));
    // The reason follows the file path directly in the log line, so it must bring its own
    // separator.
    QVERIFY(ErrorManager::reasonText(QStringLiteral("unnamed")).startsWith(QStringLiteral(" - ")));

    // In memory the surplus never reaches the analyzer.
    DataSeries a;
    a.setData(QVector<QPointF>{{0, 1}, {1, 2}});
    DataSeries::DataMap map{{QStringLiteral("A"), &a}};
    operationData data;
    data.dataMap = &map;
    // Uses the same object again after the file run, so it also has to switch back to the headers
    // and results of a run in memory.
    op.run(data);
    QCOMPARE(data.headers, QStringList{QStringLiteral("A")});
    QCOMPARE(data.series.size(), 1);
}

void TestDecimation::unwritableResultIsReported()
{
    // A name the folder takes, whose result name is too long for the file system.
    const QString input = path(QString(240, QLatin1Char('m')) + QStringLiteral(".orvex"));
    fixtures::writeAnalysisFile(input, fixtures::seconds(3), {{QStringLiteral("A"), {1, 2, 3}}});
    // Makes sure the input itself could be created, so the error below can only concern the
    // result.
    QVERIFY(QFileInfo::exists(input));
    ScriptedPrompt prompt;
    DecimationOperation op;
    choose(op, {QStringLiteral("A")}, {QStringLiteral("A")}, 2);
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = input;
    op.process(file);
    // The path stays on the input when saving fails, so it does not point to a file that was never
    // written.
    QCOMPARE(file, input);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first(), (QList<QVariant>{input, QStringLiteral("unsaved")}));
    QCOMPARE(ErrorManager::reasonText(QStringLiteral("unsaved")), QStringLiteral(" - Could not write the result file."));
}

// Supplies main with an application object, which the option forms need because they are widgets.
// The moc file is included below since the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestDecimation)
#include "test_decimation.moc"
