// The trace conversion between CSV recordings and data files, in batches as the photometry
// analyzer runs them, and the Linemold plug-in that offers it.

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "pluginframework/ErrorManager.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Linemold/convert/ConvertTracesOperation.h"
#include "plugins/Sumvane/decimation/DecimationOperation.h"
#include "tests/support/BuiltPlugins.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/traceops/TraceFixtures.h"

class TestConvert : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void csvToDataFile_data();
    void csvToDataFile();
    void roundTripKeepsEveryPoint();
    void emptyCellsKeepEveryTime();
    void dataFileInputPassesThrough();
    void existingDataFileIsByteIdenticalAfterBatch();
    void finalCsvNeverRewritesAnInput();
    void folderNamedLikeACsvKeepsItsResults();
    void unwritableConversionIsReported();
    void inputsWithoutATraceAreReported();
    void linemoldPlugin();

private:
    QString path(const QString& name) const { return mDir->filePath(name); }
    static QSharedPointer<ConvertTracesOperation> conversion(const QStringList& headers, const QString& destination)
    {
        auto op = QSharedPointer<ConvertTracesOperation>::create();
        op->setAvailableHeaders(headers, 0);
        op->setDestination(destination);
        return op;
    }
    QScopedPointer<QTemporaryDir> mDir;
};

void TestConvert::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

void TestConvert::csvToDataFile_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("traces");       // the stored traces, in chosen-file order
    QTest::addColumn<QList<QVector<double>>>("values"); // their values
    QTest::addColumn<QVector<double>>("times");

    QTest::newRow("time(s): one header line, any case")
        << QByteArray("time(s),A,B\n0,1,2\n0.5,3,4\n") << QStringList{"A", "B"} << QStringList{"A", "B"}
        << QList<QVector<double>>{{1, 3}, {2, 4}} << QVector<double>{0, 0.5};
    QTest::newRow("time axis: two header lines (case kept)")
        << QByteArray("time axis,A,B\ns,V,mV\n0,1,2\n1,3,4\n") << QStringList{"B mV"} << QStringList{"B mV"}
        << QList<QVector<double>>{{2, 4}} << QVector<double>{0, 1};
    QTest::newRow("names over units")
        << QByteArray("AIN01,AIN01,AIN02\nTime(s),Demodulated,Raw\n0,1,2\n1,3,4\n")
        << QStringList{"AIN01 Demodulated", "AIN02 Raw"} << QStringList{"AIN01 Demodulated", "AIN02 Raw"}
        << QList<QVector<double>>{{1, 3}, {2, 4}} << QVector<double>{0, 1};
    QTest::newRow("selection in another order than the file")
        << QByteArray("Time(s),A,B,C\n0,1,2,3\n1,4,5,6\n") << QStringList{"C", "A"} << QStringList{"A", "C"}
        << QList<QVector<double>>{{1, 4}, {3, 6}} << QVector<double>{0, 1};
    QTest::newRow("an empty column name keeps the columns in place")
        << QByteArray("Time(s),,B\n0,9,2\n1,9,4\n") << QStringList{"B"} << QStringList{"B"}
        << QList<QVector<double>>{{2, 4}} << QVector<double>{0, 1};
    // The analyzer hands over every header of the file, the time column's too: that column is
    // the time base, loaded once, never also a trace.
    QTest::newRow("the time header among the chosen ones")
        << QByteArray("Time(s),A,B\n0,1,2\n1,3,4\n") << QStringList{"Time(s)", "A"} << QStringList{"A"}
        << QList<QVector<double>>{{1, 3}} << QVector<double>{0, 1};
}

void TestConvert::csvToDataFile()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, traces);
    QFETCH(QList<QVector<double>>, values);
    QFETCH(QVector<double>, times);

    const QString input = path(QStringLiteral("mouse1.csv"));
    fixtures::writeText(input, csv);
    auto op = conversion(chosen, QStringLiteral(".orvex"));
    QString file = input;
    op->process(file);
    QCOMPARE(file, path(QStringLiteral("mouse1.orvex")));
    QCOMPARE(fixtures::readStringAttribute(file, QStringLiteral("/"), "FileType"), QStringLiteral("Analysis"));
    for (int i = 0; i < traces.size(); ++i) {
        const QString dataset = QStringLiteral("/Traces/%1/%1").arg(traces.at(i));
        QCOMPARE(fixtures::readDoubles(file, dataset), values.at(i));
        const QString axis = fixtures::readStringAttribute(file, QStringLiteral("/Traces/") + traces.at(i),
                                                           "Time Axis Header");
        QCOMPARE(fixtures::readDoubles(file, QStringLiteral("/Traces/Time(s)/") + axis), times);
    }
    // Nothing but the traces and their time base; the time group holds the times alone.
    QStringList stored = traces;
    stored << QStringLiteral("Time(s)");
    stored.sort();
    QCOMPARE(fixtures::memberNames(file, QStringLiteral("/Traces")), stored);
    QCOMPARE(fixtures::memberNames(file, QStringLiteral("/Traces/Time(s)")), QStringList{"Time(s)"});
    QCOMPARE(fixtures::readStringAttribute(file, QStringLiteral("/Traces/Time(s)"), "Time Axis Header"), QString());
    QVERIFY(op->keepsIntermediateFiles());
}

void TestConvert::roundTripKeepsEveryPoint()
{
    // Values with 9 significant digits, as the CSV writer puts them.
    QByteArray csv("Time(s),A,B\n");
    for (int i = 0; i < 200; ++i) {
        const double t = i * 0.001953125;
        const double a = std::sin(i * 0.37) * 1234.56789;
        const double b = std::exp(-i * 0.05) * 1e-7 + i;
        csv += QStringLiteral("%1,%2,%3\n")
                   .arg(QString::number(t, 'g', 9), QString::number(a, 'g', 9), QString::number(b, 'g', 9))
                   .toUtf8();
    }
    const QString input = path(QStringLiteral("rec.csv"));
    fixtures::writeText(input, csv);

    auto toData = conversion({QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral(".orvex"));
    auto toCsv = conversion({}, QStringLiteral(".csv"));
    ErrorManager log;
    connect(toCsv.data(), &Operation::sendErrorFile, &log, &ErrorManager::addError);
    QString file = input;
    toData->process(file);
    QCOMPARE(file, path(QStringLiteral("rec.orvex")));
    toCsv->process(file);
    // rec.csv is taken (the recording itself): the result gets a free name, said in the log.
    QCOMPARE(file, path(QStringLiteral("rec_1.csv")));
    QCOMPARE(log.errors().value(path(QStringLiteral("rec.orvex"))), QStringLiteral("renamed"));
    QCOMPARE(fixtures::readText(file), csv);
    QCOMPARE(fixtures::readText(input), csv);
}

// The program's own merged CSV form leaves cells empty where a trace has no sample: every
// value saved keeps its own time, read back through the raw HDF5 API and through the
// program's loaders (the conversion back to CSV reads the data file).
void TestConvert::emptyCellsKeepEveryTime()
{
    const QByteArray csv("Time(s),A,B,C,\n0,10,10,5,\n1,11,11,,\n2,12,12,6,\n3,13,,,\n4,14,14,7,\n");
    const QString input = path(QStringLiteral("gaps.csv"));
    fixtures::writeText(input, csv);
    auto toData = conversion({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, QStringLiteral(".orvex"));
    QString file = input;
    toData->process(file);
    QCOMPARE(file, path(QStringLiteral("gaps.orvex")));

    // A trace's times: the dataset named by its group's "Time Axis Header" in the time group
    // of that name, else in /Traces/Time(s).
    const auto timesOf = [&file](const QString& trace) {
        const QString axis = fixtures::readStringAttribute(file, QStringLiteral("/Traces/") + trace, "Time Axis Header");
        const QStringList members = fixtures::memberNames(file, QStringLiteral("/Traces"));
        const QString group = members.contains(axis) ? axis : QStringLiteral("Time(s)");
        return fixtures::readDoubles(file, QStringLiteral("/Traces/%1/%2").arg(group, axis));
    };
    QCOMPARE(timesOf(QStringLiteral("A")), (QVector<double>{0, 1, 2, 3, 4}));
    QCOMPARE(fixtures::readDoubles(file, QStringLiteral("/Traces/A/A")), (QVector<double>{10, 11, 12, 13, 14}));
    QCOMPARE(timesOf(QStringLiteral("B")), (QVector<double>{0, 1, 2, 4}));
    QCOMPARE(fixtures::readDoubles(file, QStringLiteral("/Traces/B/B")), (QVector<double>{10, 11, 12, 14}));
    QCOMPARE(timesOf(QStringLiteral("C")), (QVector<double>{0, 2, 4}));
    QCOMPARE(fixtures::readDoubles(file, QStringLiteral("/Traces/C/C")), (QVector<double>{5, 6, 7}));
    // Readers that take the first dataset of /Traces/Time(s) still find the shared axis.
    QCOMPARE(fixtures::memberNames(file, QStringLiteral("/Traces/Time(s)")), QStringList{"Time(s)"});
    // A time group of its own holds its axis alone.
    const QString axisB = fixtures::readStringAttribute(file, QStringLiteral("/Traces/B"), "Time Axis Header");
    QVERIFY(axisB.contains(QStringLiteral("time(s)"), Qt::CaseInsensitive));
    QCOMPARE(fixtures::memberNames(file, QStringLiteral("/Traces/") + axisB), QStringList{axisB});

    // Back to CSV through the program's loader: the same merged table.
    auto toCsv = conversion({}, QStringLiteral(".csv"));
    toCsv->process(file);
    QCOMPARE(file, path(QStringLiteral("gaps_1.csv")));
    QCOMPARE(fixtures::readText(file), csv);
}

void TestConvert::dataFileInputPassesThrough()
{
    const QString input = path(QStringLiteral("rec.orvex"));
    fixtures::writeAnalysisFile(input, fixtures::seconds(2), {{QStringLiteral("A"), {1, 2}}});
    const QByteArray before = fixtures::sha256(input);
    auto op = conversion({QStringLiteral("A")}, QStringLiteral(".orvex"));
    QString file = input;
    op->process(file);
    QCOMPARE(file, input);
    QCOMPARE(fixtures::sha256(input), before);
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files).size(), 1);

    // A CSV file given to a conversion to CSV passes through as well.
    const QString csv = path(QStringLiteral("other.csv"));
    fixtures::writeText(csv, "Time(s),A\n0,1\n");
    auto toCsv = conversion({}, QStringLiteral(".csv"));
    file = csv;
    toCsv->process(file);
    QCOMPARE(file, csv);

    // No chosen header in the file: reported, nothing written.
    auto none = conversion({QStringLiteral("Z")}, QStringLiteral(".orvex"));
    QSignalSpy errors(none.data(), &Operation::sendErrorFile);
    file = csv;
    none->process(file);
    QCOMPARE(file, csv);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(1).toString(), QStringLiteral("header"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("other.orvex"))));
}

void TestConvert::existingDataFileIsByteIdenticalAfterBatch()
{
    const QString csv = path(QStringLiteral("mouse1.csv"));
    const QString existing = path(QStringLiteral("mouse1.orvex"));
    fixtures::writeText(csv, "Time(s),A\n0,1\n1,2\n2,3\n3,4\n");
    fixtures::writeAnalysisFile(existing, fixtures::seconds(4), {{QStringLiteral("A"), {10, 20, 30, 40}}});
    const QByteArray before = fixtures::sha256(existing);

    // The photometry analyzer's batch: conversion to data files, then the workflow.
    auto convert = conversion({QStringLiteral("A")}, QStringLiteral(".orvex"));
    auto decimate = QSharedPointer<DecimationOperation>::create();
    decimate->setHeaders({QStringLiteral("A")});
    decimate->batchOptionsWidget(); // row 0, "A", is chosen
    QCOMPARE(decimate->selectedHeaders(), QStringList{QStringLiteral("A")});
    decimate->setSaveIntermediateFiles(QStringLiteral("No"));
    ErrorManager log;
    connect(convert.data(), &Operation::sendErrorFile, &log, &ErrorManager::addError);
    connect(decimate.data(), &Operation::sendErrorFile, &log, &ErrorManager::addError);

    OperationQueue queue;
    queue.setOperations({convert, decimate});
    queue.setFileCount(2);
    queue.startBatchForFilenames({csv, existing});

    QCOMPARE(fixtures::sha256(existing), before);
    QVERIFY(QFileInfo::exists(csv));
    // The recording went to a free name, which the decimation consumed as an intermediate.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("mouse1_1.orvex"))));
    QCOMPARE(fixtures::readDoubles(path(QStringLiteral("mouse1_1_Decimation.orvex")),
                                   QStringLiteral("/Traces/A Decimation/A Decimation")),
             (QVector<double>{1, 3}));
    QCOMPARE(fixtures::readDoubles(path(QStringLiteral("mouse1_Decimation.orvex")),
                                   QStringLiteral("/Traces/A Decimation/A Decimation")),
             (QVector<double>{10, 30}));
    QCOMPARE(log.errors(), (QMap<QString, QString>{{csv, QStringLiteral("renamed")}}));
}

void TestConvert::finalCsvNeverRewritesAnInput()
{
    const QString csv = path(QStringLiteral("mouse1.csv"));
    const QByteArray text("Time(s),A,B\n0,1,5\n1,2,6\n2,3,7\n");
    fixtures::writeText(csv, text);

    auto first = conversion({QStringLiteral("A")}, QStringLiteral(".orvex"));
    auto last = conversion({}, QStringLiteral(".csv"));
    OperationQueue queue;
    queue.setOperations({first, last});
    queue.setFileCount(1);
    queue.startBatchForFilenames({csv});

    QCOMPARE(fixtures::readText(csv), text);
    QCOMPARE(fixtures::readText(path(QStringLiteral("mouse1_1.csv"))), QByteArray("Time(s),A\n0,1\n1,2\n2,3\n"));
}

void TestConvert::folderNamedLikeACsvKeepsItsResults()
{
    QVERIFY(QDir(mDir->path()).mkpath(QStringLiteral("day1.csv_exports")));
    const QString input = path(QStringLiteral("day1.csv_exports/m.csv"));
    fixtures::writeText(input, "Time(s),A\n0,1\n");
    auto op = conversion({QStringLiteral("A")}, QStringLiteral(".orvex"));
    QString file = input;
    op->process(file);
    QCOMPARE(file, path(QStringLiteral("day1.csv_exports/m.orvex")));
    QVERIFY(QFileInfo::exists(file));
}

void TestConvert::unwritableConversionIsReported()
{
    // The recording's name fits the file system; with ".orvex" in place of ".csv" it does not.
    const QString input = path(QString(250, QLatin1Char('m')) + QStringLiteral(".csv"));
    fixtures::writeText(input, "Time(s),A\n0,1\n");
    QVERIFY(QFileInfo::exists(input));
    ScriptedPrompt prompt;
    auto op = conversion({QStringLiteral("A")}, QStringLiteral(".orvex"));
    QSignalSpy errors(op.data(), &Operation::sendErrorFile);
    QString file = input;
    op->process(file);
    QCOMPARE(file, input);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first(), (QList<QVariant>{input, QStringLiteral("unsaved")}));
}

void TestConvert::inputsWithoutATraceAreReported()
{
    // A batch of three recordings: one whole, one with its header lines only, one with two
    // header lines and no data line. Each input is accounted for: a result or a log line.
    const QString whole = path(QStringLiteral("a.csv"));
    const QString headerOnly = path(QStringLiteral("b.csv"));
    const QString twoLines = path(QStringLiteral("c.csv"));
    fixtures::writeText(whole, "Time(s),A\n0,1\n1,2\n");
    fixtures::writeText(headerOnly, "Time(s),A\n");
    fixtures::writeText(twoLines, "AIN01,A\nTime(s),V\n");

    auto convert = conversion({QStringLiteral("A"), QStringLiteral("A V")}, QStringLiteral(".orvex"));
    ErrorManager log;
    connect(convert.data(), &Operation::sendErrorFile, &log, &ErrorManager::addError);
    OperationQueue queue;
    queue.setOperations({convert});
    queue.setFileCount(3);
    queue.startBatchForFilenames({whole, headerOnly, twoLines});

    QCOMPARE(fixtures::readDoubles(path(QStringLiteral("a.orvex")), QStringLiteral("/Traces/A/A")),
             (QVector<double>{1, 2}));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("b.orvex"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("c.orvex"))));
    QCOMPARE(log.errors(), (QMap<QString, QString>{{headerOnly, QStringLiteral("notrace")},
                                                   {twoLines, QStringLiteral("notrace")}}));
    QVERIFY(!ErrorManager::reasonText(QStringLiteral("notrace")).isEmpty());

    // The way back: an analysis file whose trace has no value gives no CSV, and says so.
    const QString empty = path(QStringLiteral("e.orvex"));
    fixtures::writeAnalysisFile(empty, {}, {{QStringLiteral("A"), {}}});
    auto toCsv = conversion({}, QStringLiteral(".csv"));
    QSignalSpy errors(toCsv.data(), &Operation::sendErrorFile);
    QString file = empty;
    {
        // Outside a batch the loader also says which trace held nothing.
        ScriptedPrompt prompt;
        toCsv->process(file);
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("A/A: it holds no points")),
                 qPrintable(prompt.asked().last().text));
    }
    QCOMPARE(file, empty);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("e.csv"))));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(1).toString(), QStringLiteral("notrace"));
}

void TestConvert::linemoldPlugin()
{
    QPluginLoader loader(builtPluginFile(QStringLiteral("Linemold")));
    verifyPluginMetaData(loader, QStringLiteral("Linemold"), QJsonObject{{QStringLiteral("Keys"), QJsonArray()}});

    QObject* instance = loader.instance();
    QVERIFY2(instance, qPrintable(loader.errorString()));
    QVERIFY(instance->qt_metacast("com.orvexoptics.TraceManipulationInterface"));
    QVERIFY(instance->qt_metacast("TraceManipulationInterface"));
    QVERIFY(!instance->qt_metacast("com.orvexoptics.DspFilterInterface"));
    auto* plugin = qobject_cast<ProcessingPluginInterface*>(instance);
    QVERIFY(plugin);
    verifyOneProcessingButton(instance, QStringLiteral("Convert"));
    const QList<QToolButton*> buttons = plugin->buttons();
    QCOMPARE(buttons.first()->actions().first()->text(), QStringLiteral("Convert"));
    qDeleteAll(buttons);

    const QSharedPointer<Operation> op = plugin->createOperation(QStringLiteral("Convert"));
    QVERIFY(op);
    QVERIFY(op->inherits("ConvertTracesOperation"));
    QVERIFY(op->endsWorkflow());
    QVERIFY(!op->mayRunFilesConcurrently());
    QVERIFY(op->isUsableInBatch());
    QVERIFY(!op->optionsWidget());
    QVERIFY(!plugin->createOperation(QStringLiteral("convert")));
}

QTEST_MAIN(TestConvert)
#include "test_convert.moc"
