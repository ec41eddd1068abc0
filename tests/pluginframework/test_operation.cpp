/*
 * Qt Test cases that check operation flags, progress signals, memory and file helpers, the batch
 * error log, and how point data is copied, moved and shared. A slot ending in _data fills a table,
 * and the slot of the same name without that ending runs once for each row. Test objects are local
 * to their slot, and files go into a temporary folder that is deleted with it. What outlives a
 * slot is the meminfo path, which cleanup resets after every run, and the Qt type registry, which
 * the last test fills. The DataSeries cases hold a shared pointer or a raw storage address from
 * before an action and compare it afterwards, which is how they tell a copy from a move.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

#include "tests/pluginframework/FakeOperations.h"
#include "tests/support/TestFiles.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/ErrorManager.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/SpikeRecords.h"
#include "common/SystemMemory.h"

// Operation flags and helpers, the batch error log, trace and spike records.
class TestOperation : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    // Qt Test matches a _data slot to its test by name and does not run it as a test of its own,
    // so the two must be renamed together.
    void progressStep_data();
    void progressStep();
    void startedFinishedCanceled();
    void memoryCheck_data();
    void memoryCheck();
    void intermediateFiles_data();
    void intermediateFiles();

    void reasonTexts_data();
    void reasonTexts();
    void errorListAndLog();
    void logNumbering_data();
    void logNumbering();
    void logThatCannotBeWrittenIsSaid();
    void summaryEscapesPaths();

    void dataSeriesDefaultsAndCopies();
    void dataSeriesMoves();
    void dataSeriesSetData_data();
    void dataSeriesSetData();
    void dataSeriesDestructionEmptiesSharedGraph();
    void spikeRecordDefaults();
    void metaTypesAreRegistered();

    // Qt Test calls this after every test function and every data row, also after a failed one.
    // The path is set through a static call, so without the reset later tests would still point
    // into a temporary folder that is already gone.
    void cleanup() { SystemMemory::setMeminfoPath(QString()); }
};

void TestOperation::defaults()
{
    RecordingOperation op;
    QVERIFY(!op.isCanceled());
    QVERIFY(!op.isSingleDataSet());
    QVERIFY(!op.isLastInWorkflow());
    QVERIFY(op.runsConcurrently());
    QVERIFY(!op.keepsIntermediateFiles());
    QVERIFY(op.isBatchCapable());
    QVERIFY(!op.isBusy());
    QVERIFY(op.fileMap().isNull());
    QVERIFY(op.data().dataMap == nullptr);
    QVERIFY(op.data().filePath.isEmpty());
    QCOMPARE(op.suffix(), QStringLiteral("_op"));
    // The other names of the same flags.
    QCOMPARE(op.isUsableInBatch(), op.isBatchCapable());
    QCOMPARE(op.mayRunFilesConcurrently(), op.runsConcurrently());
    QCOMPARE(op.endsWorkflow(), op.isLastInWorkflow());
    QCOMPARE(op.singleRun(), op.isSingleDataSet());

    // Calling by name works only while cancel is known to the meta-object system, as a slot or
    // invokable method. The direct connection runs it before invokeMethod returns, so the flag can
    // be checked on the next line.
    QVERIFY(QMetaObject::invokeMethod(&op, "cancel", Qt::DirectConnection));
    QVERIFY(op.isCanceled());
    op.clearCanceled();
    QVERIFY(!op.isCanceled());
}

void TestOperation::progressStep_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("emitted");
    // A step is signalled when it is a multiple of ten from 0 to 100. The rows -10 and 110 are
    // multiples of ten too, so they show that the range is checked separately from the
    // divisibility.
    QTest::newRow("0") << 0 << true;
    QTest::newRow("5") << 5 << false;
    QTest::newRow("10") << 10 << true;
    QTest::newRow("55") << 55 << false;
    QTest::newRow("100") << 100 << true;
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("-10") << -10 << false;
    QTest::newRow("110") << 110 << false;
}

void TestOperation::progressStep()
{
    QFETCH(int, progress);
    QFETCH(bool, emitted);
    RecordingOperation op;
    QSignalSpy spy(&op, &Operation::reportProgress);
    op.reportProgressStep(QStringLiteral("step"), progress);
    QCOMPARE(spy.count(), emitted ? 1 : 0);
    // The spy is empty for a suppressed step, so its first entry may be read only when a signal
    // was expected. Argument 1 is the progress value; argument 0 is the text.
    if (emitted)
        QCOMPARE(spy.at(0).at(1).toInt(), progress);
}

void TestOperation::startedFinishedCanceled()
{
    RecordingOperation op;
    QSignalSpy spy(&op, &Operation::reportProgress);
    // Canceling before the start leaves a stale flag behind. reportStarted has to clear it, or a
    // new run would count as canceled from its first step.
    op.cancel();
    op.reportStarted(QStringLiteral("Working..."));
    QVERIFY(op.isBusy());
    QVERIFY(!op.isCanceled());
    op.reportFinished(QStringLiteral("Finished"));
    QVERIFY(!op.isBusy());
    // A second start makes the operation busy again, so that reportCanceled has a run to end.
    // Unlike reportFinished, it leaves the canceled flag set.
    op.reportStarted(QStringLiteral("Again"));
    op.reportCanceled();
    QVERIFY(!op.isBusy());
    QVERIFY(op.isCanceled());
    // The four signals come from start, finish, second start and reportCanceled. The plain cancel
    // call at the top sends none, which is why entry 0 is already the first start. Canceling also
    // reports 100, so progress alone does not tell a finished run from a canceled one.
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.at(0), QList<QVariant>({QStringLiteral("Working..."), 0}));
    QCOMPARE(spy.at(1), QList<QVariant>({QStringLiteral("Finished"), 100}));
    QCOMPARE(spy.at(3), QList<QVariant>({QStringLiteral("Canceling..."), 100}));
}

void TestOperation::memoryCheck_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<double>("requiredMiB");
    QTest::addColumn<bool>("available");
    // 2097152 kB / 1024 = 2048 MiB. The MemTotal and MemFree lines carry very different amounts,
    // so a parser that picked the wrong line would fail the rows around 2048.
    const QByteArray twoGiB = "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    2097152 kB\n";
    QTest::newRow("below") << twoGiB << 2047.5 << true;
    // The comparison is strict: 2047.5 fits into 2048, but 2048 does not.
    QTest::newRow("equal is not enough") << twoGiB << 2048.0 << false;
    QTest::newRow("above") << twoGiB << 4096.0 << false;
    // Whole MiB: 1.5 MiB available counts as 1.
    QTest::newRow("whole MiB") << QByteArray("MemAvailable: 1536 kB\n") << 1.0 << false;
    // When the amount cannot be determined, the check answers that memory is available, so a
    // failed query does not block an operation. The requirement of 1e12 MiB is far beyond any real
    // machine, so true can come only from that fallback.
    QTest::newRow("no MemAvailable line: query failed") << QByteArray("MemTotal: 10 kB\n") << 1e12 << true;
    QTest::newRow("garbage number") << QByteArray("MemAvailable: lots kB\n") << 1e12 << true;
    QTest::newRow("unknown unit") << QByteArray("MemAvailable: 5 GB\n") << 1e12 << true;
    QTest::newRow("missing file") << QByteArray() << 1e12 << true;
}

void TestOperation::memoryCheck()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(double, requiredMiB);
    QFETCH(bool, available);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meminfo"));
    // An empty table entry means that no file is created, which gives the missing file row a path
    // that does not exist. The inner scope closes the file and so flushes it before
    // isMemoryAvailable reads it.
    if (!meminfo.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(meminfo);
    }
    SystemMemory::setMeminfoPath(path);
    QCOMPARE(Operation::isMemoryAvailable(requiredMiB), available);
}

void TestOperation::intermediateFiles_data()
{
    QTest::addColumn<bool>("withMap");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("inputRemoved");
    QTest::addColumn<bool>("productRemoved");
    QTest::newRow("no file map deletes nothing") << false << QString() << false << false;
    // A file is deleted only if it appears in the map as a product. The input is the key of the
    // same entry and must survive, since it is the user's own data.
    QTest::newRow("product deleted, input kept") << true << QStringLiteral("No") << false << true;
    QTest::newRow("Yes keeps products") << true << QStringLiteral("Yes") << false << false;
    // Only the exact text Yes keeps the products; any other spelling tried here counts as a no.
    QTest::newRow("yes differs in case: not kept") << true << QStringLiteral("yes") << false << true;
}

void TestOperation::intermediateFiles()
{
    QFETCH(bool, withMap);
    QFETCH(QString, choice);
    QFETCH(bool, inputRemoved);
    QFETCH(bool, productRemoved);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.tif"));
    const QString product = dir.filePath(QStringLiteral("in_Aligned.tif"));
    for (const QString& p : {input, product}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    RecordingOperation op;
    if (withMap) {
        // The map goes from input path to product path. Without one, as in the first row, the
        // operation cannot tell products from inputs and removes nothing.
        auto map = QSharedPointer<Operation::FileMap>::create();
        map->insert(input, product);
        op.setFileMap(map);
    }
    op.setSaveIntermediateFiles(choice);
    // The same call is made for input and product alike, so the decision which of them may go lies
    // wholly in removeIntermediateFile.
    op.removeIntermediateFile(input);
    op.removeIntermediateFile(product);
    op.removeIntermediateFile(dir.filePath(QStringLiteral("never-written.tif"))); // no error
    QCOMPARE(!QFile::exists(input), inputRemoved);
    QCOMPARE(!QFile::exists(product), productRemoved);
}

void TestOperation::reasonTexts_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("text");
    QTest::newRow("header") << "header" << " - Could not find selected header(s) in file";
    QTest::newRow("big") << "big" << " - Too big to load.";
    QTest::newRow("Df") << "Df" << " - Not same frame size as Dark Frame.";
    QTest::newRow("Align") << "Align" << " - Not same frame size as referenece image.";
    QTest::newRow("Cell") << "Cell" << " - Could not find any cells.";
    QTest::newRow("read") << "read" << " - Could not be read.";
    // Tags are matched with their case, and an unmatched tag gives an empty text instead of an
    // error. In the log such a file then appears as its bare path.
    QTest::newRow("case matters") << "cell" << "";
    QTest::newRow("unknown") << "other" << "";
}

void TestOperation::reasonTexts()
{
    QFETCH(QString, tag);
    QFETCH(QString, text);
    QCOMPARE(ErrorManager::reasonText(tag), text);
}

void TestOperation::errorListAndLog()
{
    QTemporaryDir dir;
    ErrorManager errors;
    QVERIFY(errors.summary().isEmpty());
    // With no errors recorded there is nothing to report, and the returned text is empty. A caller
    // can use that to tell a clean batch from one with failures.
    QCOMPARE(errors.writeLogAndSummary(), QString());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("ErrorLogFile_0.txt"))));

    const QString a = dir.filePath(QStringLiteral("a.tif"));
    const QString b = dir.filePath(QStringLiteral("b.tif"));
    const QString c = dir.filePath(QStringLiteral("c.tif"));
    // Files are added in the order b, b, a, c. Four calls leave three entries, because a path is
    // held once, and the summary and log below list them by path, not by time of adding.
    errors.addError(b, QStringLiteral("big"));
    errors.addError(b, QStringLiteral("Cell")); // the first reason wins
    errors.addError(a, QStringLiteral("Cell"));
    errors.addError(c, QStringLiteral("mystery"));
    QCOMPARE(errors.count(), 3);
    // The log goes into the folder of the failed files, so its path can be worked out only while
    // the list still has entries.
    QCOMPARE(errors.logFilePath(), dir.filePath(QStringLiteral("ErrorLogFile_0.txt")));
    QCOMPARE(errors.summary(),
             QStringLiteral("<b>All processes are completed.<br> Could not process following files: <br> </b> ") + a
                 + QStringLiteral("<br>  ") + b + QStringLiteral("<br>  ") + c
                 + QStringLiteral("<br> See Error log file for more details."));

    const QString text = errors.writeLogAndSummary();
    QVERIFY(text.endsWith(QStringLiteral("See Error log file for more details.")));
    // The line for c ends right after the path, because the tag mystery has no reason text.
    QCOMPARE(QString::fromUtf8(readAll(dir.filePath(QStringLiteral("ErrorLogFile_0.txt")))),
             a + " - Could not find any cells.\n" + b + " - Too big to load.\n" + c + "\n");
    // The list is empty again: the next batch starts clean.
    QCOMPARE(errors.count(), 0);

    // A path without a folder gives a log in the current folder.
    ErrorManager bare;
    // Only the path is computed here. Nothing is written, so the test leaves no log in the folder
    // it is started from.
    bare.addError(QStringLiteral("x.tif"), QStringLiteral("big"));
    QCOMPARE(bare.defaultLogFilePath(), QStringLiteral("ErrorLogFile_0.txt"));
}

void TestOperation::logNumbering_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << "plain" << QStringList() << "ErrorLogFile_0.txt";
    QTest::newRow("0 and 1 present") << "plain" << QStringList({"ErrorLogFile_0.txt", "ErrorLogFile_1.txt"})
                                     << "ErrorLogFile_2.txt";
    // The number must be changed in the file name only. Code that split the whole path at
    // underscores would damage a folder such as my_data_folder.
    QTest::newRow("underscores in folders kept")
        << "my_data_folder" << QStringList({"ErrorLogFile_0.txt"}) << "ErrorLogFile_1.txt";
    // With 0 and 2 present the result is 1: the search counts up from 0 and stops at the first
    // free name, it does not continue after the highest number.
    QTest::newRow("a gap is not filled past the first free")
        << "plain" << QStringList({"ErrorLogFile_0.txt", "ErrorLogFile_2.txt"}) << "ErrorLogFile_1.txt";
}

void TestOperation::logNumbering()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(folder));
    const QString base = dir.filePath(folder);
    for (const QString& name : existing) {
        QFile f(base + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    ErrorManager errors;
    // The data file itself ends in _1, which must not influence the log number.
    errors.addError(base + QStringLiteral("/stack_1.tif"), QStringLiteral("big"));
    QCOMPARE(errors.logFilePath(), base + QLatin1Char('/') + expected);
    QVERIFY(errors.writeLogFile());
    QCOMPARE(QString::fromUtf8(readAll(base + QLatin1Char('/') + expected)), base + "/stack_1.tif - Too big to load.\n");
    for (const QString& name : existing) // earlier logs are never overwritten
        QCOMPARE(QString::fromUtf8(readAll(base + QLatin1Char('/') + name)), QStringLiteral("earlier\n"));
}

void TestOperation::logThatCannotBeWrittenIsSaid()
{
    QTemporaryDir dir;
    // This folder is never created, so opening the log inside it fails without any need to change
    // permissions.
    const QString folder = dir.filePath(QStringLiteral("gone"));
    ErrorManager errors;
    errors.addError(folder + QStringLiteral("/a.tif"), QStringLiteral("big"));
    QVERIFY(!errors.writeLogFile());
    // The failed writeLogFile call must leave the list intact: with an empty list this text would
    // be empty and could not name the log file.
    const QString text = errors.writeLogAndSummary();
    QVERIFY2(text.contains(QStringLiteral("could not be written")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("ErrorLogFile_0.txt")));
    QVERIFY(!text.contains(QStringLiteral("See Error log file")));
}

void TestOperation::summaryEscapesPaths()
{
    ErrorManager errors;
    errors.addError(QStringLiteral("/data/<b>bold</b>&co/x.tif"), QStringLiteral("big"));
    const QString text = errors.completionMessage();
    // The message contains markup of its own, such as the bold heading, so it is shown as rich
    // text. Characters like < and & in a path have to be escaped, or part of the path would vanish
    // or change the formatting.
    QVERIFY(text.contains(QStringLiteral("/data/&lt;b&gt;bold&lt;/b&gt;&amp;co/x.tif")));
    QVERIFY(!text.contains(QStringLiteral("<b>bold")));
}

void TestOperation::dataSeriesDefaultsAndCopies()
{
    DataSeries fresh;
    QVERIFY(fresh.getProcessed());
    QVERIFY(!fresh.getShown());
    QCOMPARE(fresh.size(), 0);
    QCOMPARE(fresh.getMissingValue(), 123456);

    DataSeries a;
    a.setTimeAxisHeader(QStringLiteral("Time(s)"));
    a.setHeader(QStringLiteral("h"));
    a.setGroupName(QStringLiteral("Console"));
    a.setNames(QStringLiteral("Traces/ch1"), QStringLiteral("ch1"));
    a.setProcessed(false);
    a.setShown(true);
    // Set away from its default so that the copy below can show that this field is left behind:
    // the copy has 123456 again, not -1.
    a.missingValue = -1;
    a.setData(QVector<QPointF>{{0.0, 1.0}, {1.0, 2.0}});

    DataSeries copy(a);
    QCOMPARE(copy.getTimeAxisHeader(), QStringLiteral("Time(s)"));
    QCOMPARE(copy.getHeader(), QStringLiteral("h"));
    QCOMPARE(copy.getGroupName(), QStringLiteral("Console"));
    QCOMPARE(copy.getSourceName(), QStringLiteral("Traces/ch1"));
    QCOMPARE(copy.getName(), QStringLiteral("ch1"));
    QVERIFY(!copy.getProcessed());
    QVERIFY(copy.getShown());
    QCOMPARE(copy.getMissingValue(), 123456); // not copied
    QCOMPARE(copy.size(), 2);
    QVERIFY(copy.getData() != a.getData()); // deep copy
    // Changing the copy must not reach the original, which still has its two points.
    copy.setData(QVector<QPointF>{{5.0, 5.0}});
    QCOMPARE(a.size(), 2);

    DataSeries assigned;
    // Taken before the assignment. Assigning fills the existing container instead of swapping in
    // another one, so a plot that already holds this pointer does not go on showing old data.
    auto shownByPlot = assigned.getData();
    assigned = a;
    QCOMPARE(assigned.size(), 2);
    QVERIFY(assigned.getData() != a.getData());
    QCOMPARE(shownByPlot->size(), 2); // a plot sharing the container sees the new points

    QVector<DataSeries> vector;
    vector.append(a);
    vector.append(copy);
    vector.resize(10); // reallocation keeps every record's points
    QCOMPARE(vector.at(0).size(), 2);
    QCOMPARE(vector.at(1).size(), 1);

    // Large enough for a copy's storage to be made resident in one call: every point's bits.
    QVector<QPointF> many;
    for (int i = 0; i < 300001; ++i)
        many << QPointF(i / 1017.0, std::sin(i * 0.37));
    // 300001 points of two doubles each are about 4.8 MB. The bytes are compared instead of the
    // values, so even a difference in the last bit of a point would show.
    DataSeries big;
    big.setData(many);
    DataSeries bigCopy(big);
    DataSeries bigAssigned;
    bigAssigned = big;
    for (const DataSeries* s : {&bigCopy, &bigAssigned}) {
        QCOMPARE(s->size(), big.size());
        QVERIFY(s->getData() != big.getData());
        const size_t bytes = size_t(big.size()) * sizeof(QCPGraphData);
        QCOMPARE(std::memcmp(s->getData()->constBegin(), big.getData()->constBegin(), bytes), 0);
    }
}

void TestOperation::dataSeriesMoves()
{
    DataSeries a;
    a.setHeader(QStringLiteral("h"));
    a.setNames(QStringLiteral("Traces/ch1"), QStringLiteral("ch1"));
    a.setData(QVector<QPointF>{{0.0, 1.0}, {1.0, 2.0}, {2.0, 4.0}});
    // Holding this pointer keeps the container of a alive, so its state can still be inspected
    // after the move. The raw storage address is what later shows whether points were moved or
    // copied.
    const auto shownFromA = a.getData();
    const QCPGraphData* storage = a.getData()->constBegin();

    DataSeries moved(std::move(a));
    QCOMPARE(moved.size(), 3);
    QCOMPARE(moved.getHeader(), QStringLiteral("h"));
    QCOMPARE(moved.getName(), QStringLiteral("ch1"));
    QCOMPARE(moved.getData()->constBegin(), storage); // the points themselves, not a copy
    QVERIFY(moved.getData() != shownFromA);            // each record keeps its own container
    QCOMPARE(a.size(), 0);                             // the source is left empty, still usable
    QCOMPARE(shownFromA->size(), 0);
    // A moved-from record must accept new data, so its container has to remain valid and may not
    // be left null.
    a.setData(QVector<QPointF>{{0.0, 7.0}});
    QCOMPARE(a.size(), 1);

    DataSeries target;
    // Move assignment passes the points into the container the target already has. The container
    // pointer stays the same while the storage address becomes that of the source.
    const auto shownFromTarget = target.getData();
    target = std::move(moved);
    QCOMPARE(target.getData(), shownFromTarget); // a plot sharing the target sees the points
    QCOMPARE(shownFromTarget->size(), 3);
    QCOMPARE(target.getData()->constBegin(), storage);
    QCOMPARE(moved.size(), 0);

    // A growing list moves its records: the points stay where they are.
    QVector<DataSeries> vector;
    vector.append(std::move(target));
    // Forty appends force the vector to grow several times. If growing copied the records, the
    // first one would end up with storage at a different address and the last check would fail.
    for (int i = 0; i < 40; ++i)
        vector.append(DataSeries());
    QCOMPARE(vector.constFirst().size(), 3);
    QCOMPARE(vector.constFirst().getData()->constBegin(), storage);
}

void TestOperation::dataSeriesSetData_data()
{
    QTest::addColumn<QVector<double>>("keys");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<double>>("expectedKeys");
    // Keys and values are paired by index up to the shorter list, so 3 keys with 5 values give 3
    // points, and 5 keys with 2 values give 2.
    QTest::newRow("3 keys, 5 values") << QVector<double>{0, 1, 2} << QVector<double>{5, 6, 7, 8, 9}
                                      << QVector<double>{0, 1, 2};
    QTest::newRow("5 keys, 2 values") << QVector<double>{0, 1, 2, 3, 4} << QVector<double>{5, 6}
                                      << QVector<double>{0, 1};
    // A value equal to 123456 marks a missing sample, and its key is dropped with it: keys 0, 1, 2
    // become 0, 2.
    QTest::newRow("missing sample left out") << QVector<double>{0, 1, 2} << QVector<double>{1, 123456, 3}
                                             << QVector<double>{0, 2};
    // 123456.5 would be taken for missing if it were cut to an integer before the comparison. It
    // is exact in a float as well, so the row also holds for the float overload.
    QTest::newRow("near the missing value kept") << QVector<double>{0} << QVector<double>{123456.5}
                                                 << QVector<double>{0};
    QTest::newRow("empty") << QVector<double>{} << QVector<double>{1} << QVector<double>{};
}

void TestOperation::dataSeriesSetData()
{
    QFETCH(QVector<double>, keys);
    QFETCH(QVector<double>, values);
    QFETCH(QVector<double>, expectedKeys);
    DataSeries s;
    // If setData appended, the key 9 would turn up among the keys read back.
    s.setData(QVector<QPointF>{{9, 9}}); // replaced, not appended
    s.setData(keys, values);
    QVector<double> got;
    for (auto it = s.getData()->constBegin(); it != s.getData()->constEnd(); ++it)
        got << it->key;
    QCOMPARE(got, expectedKeys);

    QVector<float> floats;
    for (double v : values)
        floats << static_cast<float>(v);
    DataSeries f;
    f.setData(keys, floats);
    QCOMPARE(f.size(), expectedKeys.size());
}

void TestOperation::dataSeriesDestructionEmptiesSharedGraph()
{
    // Declared outside the block so that it outlives the record. Shared ownership alone would keep
    // both points alive; the size of 0 afterwards shows that the destructor clears the container,
    // so a plot still holding it draws nothing stale.
    QSharedPointer<QCPGraphDataContainer> graph;
    {
        DataSeries s;
        s.setData(QVector<QPointF>{{0, 1}, {1, 2}});
        graph = s.getData();
        QCOMPARE(graph->size(), 2);
    }
    QCOMPARE(graph->size(), 0);

    // setData from another container copies its points.
    DataSeries source;
    source.setData(QVector<QPointF>{{0, 1}, {1, 2}, {2, 3}});
    DataSeries target;
    target.setData(source.getData());
    QCOMPARE(target.size(), 3);
    QVERIFY(target.getData() != source.getData());
}

void TestOperation::spikeRecordDefaults()
{
    SpikeRecord spike;
    QCOMPARE(spike.group, -1);
    QCOMPARE(spike.maxCoordinate, QPointF(-1, -1));
    QCOMPARE(spike.minCoordinate, QPointF(0, 0));
    QCOMPARE(spike.pcaCoordinate, QPointF(0, 0));
    QCOMPARE(spike.color, QColor(Qt::black));
    QVERIFY(spike.waveform.empty());

    spike.waveform = cv::Mat(2, 3, CV_64F, cv::Scalar(1.0));
    // Copying a cv::Mat copies its header and shares the pixel buffer. Code that wants to change
    // the waveform of one record alone has to clone it first.
    SpikeRecord copy = spike;
    copy.waveform.at<double>(0, 0) = 7.0; // copies share the pixels
    QCOMPARE(spike.waveform.at<double>(0, 0), 7.0);

    SpikeResultsModel results;
    QVERIFY(results.flag);
    QVERIFY(results.spikes.isEmpty());
    QVERIFY(results.header.isEmpty() && results.note.isEmpty());
    results.note = QStringLiteral("kept");
    results.flag = false;
    results.spikes << spike;
    const SpikeResultsModel copied = results;
    QCOMPARE(copied.note, QStringLiteral("kept"));
    QVERIFY(!copied.flag);
    QCOMPARE(copied.spikes.size(), 1);

    // The stored layouts: five and seven fields with no padding surprises.
    QCOMPARE(sizeof(SpikeFinderSettings), size_t(4 * 8 + 8));
    QCOMPARE(offsetof(SpikeProperties, group), size_t(9 * 8));

    HeaderMap headers;
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("a"));
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("b"));
    // Values under one key come back with the latest added first, so callers that need the order
    // of adding must reverse the list.
    QCOMPARE(headerValues(headers, QStringLiteral("Traces")), QStringList({"b", "a"}));
}

void TestOperation::metaTypesAreRegistered()
{
    // Queued connections and lookups by name find a type only once it is registered, so this call
    // has to come before the loop.
    registerPluginFrameworkMetaTypes();
    for (const char* name :
         {"operationData", "QList<Image>", "QVector<Contour>", "Contour", "QList<QPointF*>", "HeaderMap",
          "QVector<DataSeries>", "DataSeries::DataMapPtr", "QSharedPointer<QCPGraphDataContainer>",
          "SpikeResultsModel", "QList<int>", "QVector<QVector<QPointF> >", "cv::Mat"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    // HeaderMap must be a second name for the plain string map, not a type with its own id.
    // Otherwise a value stored under one name would not be recognised under the other.
    const int mapType = qMetaTypeId<QMap<QString, QString>>();
    QCOMPARE(QMetaType::type("HeaderMap"), mapType);
}

// The macro supplies main with an application object and runs the slots. As the class with
// Q_OBJECT is defined in a .cpp file, the generated moc code must be included below, after the
// class is complete.
QTEST_MAIN(TestOperation)
#include "test_operation.moc"
