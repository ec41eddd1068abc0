// The photometry analyzer module: CSV headers and columns, notes, saves, the plug-in scan,
// the road of a processing action and the lists of its batches.
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "datafile/HDF5ConsoleManager.h"
#include "plotbase/QCPPointMarker.h"
#include "pluginframework/BatchTracesProcessingView.h"
#include "pluginframework/FrameSelector.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/MultitraceAnalyzerView.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/QCPProcessing.h"
#include "pluginframework/ShowHideGraphDialog.h"
#include "plugins/Linemold/convert/ConvertTracesOperation.h"
#include "plugins/Lumetto/analyzer/Lumetto.h"
#include "tests/lumetto/LumettoFakes.h"
#include "tests/support/BuiltPlugins.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"

#include <hdf5.h>

#include <algorithm>
#include <cmath>

namespace {
// Truncate lets a test rewrite the same path, as jsonNotes does with its second document. The file
// closes when the local QFile goes out of scope, so the text is on disk before the caller hands
// the path on. A failed QVERIFY leaves only this helper, not the calling test.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Builds n evenly spaced points from time 0 to lastTime whose values are their own indexes. With
// lastTime 2.0 and n 10, the last point is (2.0, 9), which is where the 27.0 of the scaling test
// comes from. With n 0 the series has a header but no points.
DataSeries trace(const QString& header, double lastTime, int n = 10)
{
    DataSeries series;
    QVector<QPointF> points;
    // The product is taken first, in double, so no whole-number division cuts the times. qMax
    // keeps the divisor at 1 when n is 1, and that single point then lands at time 0.
    for (int i = 0; i < n; ++i)
        points << QPointF(lastTime * i / qMax(1, n - 1), i);
    series.setData(points);
    series.setHeader(header);
    series.setNames(QStringLiteral("Console"), header);
    return series;
}

} // namespace

// Qt Test calls the private slots in the order of their declaration and runs init() before each
// test and each data row. A slot ending in _data supplies the rows of the test it is named after.
// Helpers must stay out of the slots section, or they would be run as tests.
class TestLumetto : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void metadataAndName();
    void csvHeaders_data();
    void csvHeaders();
    void chosenColumnsSkipTheTimeColumn();
    void jsonNotes();
    void jsonOnlyByDropOrNotesButton();
    void noteFileThroughLoadDataFile();
    void saveNameWithOrvexUsesTheDataFileSaver();
    void headersRequestOnEmptyModelShowsNoDialog();

    void actionBeforeLoadDoesNothing();
    void actionWithoutOptionsRunsAndAddsResults();
    void cancelledOptionsQueueNothing();
    void emptyResultAddsNothing();
    void longestTraceTime_data();
    void longestTraceTime();
    void findSpikeCreationWins();

    void conversionsAtBothEnds_data();
    void conversionsAtBothEnds();
    void leadingUserConversionWritesCsvItself();
    void pathsInFolder();
    void pluginScan();

    void batchOverAFolder();
    void cancelledBatchDialogStartsNothing();
    void saveDuringClearAllStaysComplete();
    void screenshot();
    void stackedPlotsShareOneLeftEdge();

private:
    // Owns the scratch folder of the current test. Resetting it in init() deletes the previous
    // folder with its contents, so no path may be kept from one test to the next.
    QScopedPointer<QTemporaryDir> mDir;
    // Gives LumettoWindow a folder to scan that holds no plug-ins, so a test sees only the fakes
    // it brings itself. mkpath also succeeds when the folder is already there.
    QString emptyPluginFolder() { QDir(mDir->path()).mkpath("noplugins"); return mDir->filePath("noplugins"); }
};

// The run counter is a static shared by all ScaleOperation objects. Without the reset here, the
// counts that later tests compare would depend on which tests ran before them.
void TestLumetto::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
    ScaleOperation::runs = 0;
}

void TestLumetto::metadataAndName()
{
    Lumetto lumetto;
    QCOMPARE(lumetto.name(), QStringLiteral("Photometry Analyzer"));
    // qt_metacast may know the interface by its class name or by its interface identifier, and
    // either one is accepted. The qobject_cast below goes by the identifier.
    QVERIFY(lumetto.qt_metacast("AnalyzerInterface") || lumetto.qt_metacast(AnalyzerInterface_iid));
    QVERIFY(qobject_cast<AnalyzerInterface*>(&lumetto));
    QVERIFY(lumetto.destinationType().isEmpty());
}

void TestLumetto::csvHeaders_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("headers");
    QTest::newRow("time(s) in any case: one header line")
        << QByteArray("time(s),A,B\n0,1,2\n") << QStringList{"time(s)", "A", "B"};
    // The cells of a column are joined downwards with spaces: "AIN02", "mV" and "filt" become
    // "AIN02 mV filt". The time column is the exception: it keeps the plain "Time(s)" without
    // "Name" and "Unit".
    QTest::newRow("Time(s) on line 3: names joined from lines 1 to 3")
        << QByteArray("Name,AIN01,AIN02\nUnit,V,mV\nTime(s),raw,filt\n0,1,2\n")
        << QStringList{"Time(s)", "AIN01 V raw", "AIN02 mV filt"};
    // The header line has no third cell, so "AIN02" is joined with an empty text and keeps the
    // separating space at its end. The expected "AIN02 " is therefore not a typing slip.
    QTest::newRow("a shorter line counts its missing cells as empty")
        << QByteArray("Name,AIN01,AIN02\nTime(s),raw\n0,1,2\n") << QStringList{"Time(s)", "AIN01 raw", "AIN02 "};
}

// csvHeaders() both returns the list and leaves it in the model, and the two are checked
// separately. The analyzer is used here without a window, so initialize() is called by hand before
// the model is needed.
void TestLumetto::csvHeaders()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, headers);
    const QString path = mDir->filePath("rec.csv");
    writeText(path, text);
    Lumetto lumetto;
    lumetto.initialize();
    QCOMPARE(lumetto.csvHeaders(path), headers);
    QCOMPARE(lumetto.model()->headers(), headers);
}

// The dialog lists only A, B and C, so a row number is one less than the column number in the
// file. Rows 1 and 2 stand for columns 2 and 3, and column 0, the time, is put in front: 0, 2, 3.
// Rejecting the dialog gives an empty list, without even the time column.
void TestLumetto::chosenColumnsSkipTheTimeColumn()
{
    const QString path = mDir->filePath("rec.csv");
    writeText(path, "Time(s),A,B,C\n0,1,2,3\n0.1,1,2,3\n");
    LumettoWindow analyzer(emptyPluginFolder());
    // The answer has to be armed before the call that opens the dialog, because that call does not
    // return until the dialog is closed.
    whenModal([](QWidget* modal) {
        auto* selector = qobject_cast<FrameSelector*>(modal);
        QVERIFY(selector);
        QCOMPARE(selector->windowTitle(), QStringLiteral("Select which column(s) to import"));
        QCOMPARE(selector->findChild<QListWidget*>(QStringLiteral("list_Frames"))->count(), 3);
        selector->findChild<QListWidget*>(QStringLiteral("list_Frames"))->clearSelection(); // the first row comes selected as the current one
        selector->findChild<QListWidget*>(QStringLiteral("list_Frames"))->item(1)->setSelected(true);
        selector->findChild<QListWidget*>(QStringLiteral("list_Frames"))->item(2)->setSelected(true);
        static_cast<QDialog*>(selector)->accept();
    });
    QList<int> columns;
    // Calling by name goes through the meta-object, so the access level of the slot does not
    // matter. The direct connection makes the return value available as soon as the call ends.
    QMetaObject::invokeMethod(&analyzer.lumetto, "getColumnIdxToLoad", Qt::DirectConnection,
                              Q_RETURN_ARG(QList<int>, columns), Q_ARG(QString, path));
    QCOMPARE(columns, (QList<int>{0, 2, 3}));

    whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QMetaObject::invokeMethod(&analyzer.lumetto, "getColumnIdxToLoad", Qt::DirectConnection,
                              Q_RETURN_ARG(QList<int>, columns), Q_ARG(QString, path));
    // The list still held 0, 2, 3 from the first call, so finding it empty shows that the
    // cancelled call really returned an empty list.
    QVERIFY(columns.isEmpty());
}

// Times are given in seconds and become a QTime: 90.25 turns into 0:01:30.250. A note without a
// time is kept at zero, and it still uses up a number, so the note after it is "Note #3".
void TestLumetto::jsonNotes()
{
    const QString path = mDir->filePath("notes.json");
    writeText(path, R"({"Timestamps": [{"Note": "start", "Time": 1.5}, {"Note": "no time"},
                                       {"Note": "end", "Time": 90.25}]})");
    LumettoWindow analyzer(emptyPluginFolder());
    analyzer.lumetto.loadFromFile(path);
    const QList<NoteRecord> notes = analyzer.lumetto.model()->getNotes();
    QCOMPARE(notes.size(), 3);
    QCOMPARE(notes.at(0).title, QStringLiteral("Note #1"));
    QCOMPARE(notes.at(1).title, QStringLiteral("Note #2"));
    QCOMPARE(notes.at(2).title, QStringLiteral("Note #3"));
    QCOMPARE(notes.at(0).time, QTime(0, 0, 1, 500));
    QCOMPARE(notes.at(1).time, QTime(0, 0, 0, 0));
    QCOMPARE(notes.at(2).time, QTime(0, 1, 30, 250));
    QCOMPARE(notes.at(2).label, QStringLiteral("- <b>Note #3</b> -<br>end"));
    QCOMPARE(analyzer.lumetto.view()->form()->lb_file_notes->text(), path);

    // An unreadable document clears the strip and loads nothing.
    writeText(path, "{not json");
    analyzer.lumetto.loadFromFile(path);
    QCOMPARE(analyzer.lumetto.model()->getNotes().size(), 3); // the model keeps the last good notes
    QCOMPARE(analyzer.lumetto.view()->form()->qcp_notes->graph(0)->data()->size(), 0);
}

// The same JSON path is offered through both buttons. The general load button asks for a file but
// takes no notes from it, while the notes button loads the one note.
void TestLumetto::jsonOnlyByDropOrNotesButton()
{
    const QString path = mDir->filePath("notes.json");
    writeText(path, R"({"Timestamps": [{"Note": "a", "Time": 1}]})");
    LumettoWindow analyzer(emptyPluginFolder());
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    analyzer.lumetto.view()->form()->pb_load->click();
    // Shows that the file dialog was really asked. Without this, an empty note list could just as
    // well mean that the click did nothing.
    QCOMPARE(prompt.count(QStringLiteral("open")), 1);
    QVERIFY(analyzer.lumetto.model()->getNotes().isEmpty());

    // The path is queued again because the first dialog has used up the earlier answer.
    prompt.queuePath(path);
    analyzer.lumetto.view()->form()->pb_loadNotes->click();
    QCOMPARE(analyzer.lumetto.model()->getNotes().size(), 1);
    QCOMPARE(prompt.asked().last().text, QStringLiteral("Notes Files (*.orvex *.json)"));
}

void TestLumetto::noteFileThroughLoadDataFile()
{
    // A note file as the console writes it: markers of a plot saved as a Note-type file.
    const QString path = mDir->filePath("session.orvex");
    {
        // The inner scope destroys the writer and the plot before the file is probed and loaded
        // below.
        QCustomPlot plot;
        QList<QCPPointMarker*> markers;
        // The second title contains angle brackets on purpose: it must come back unchanged as a
        // title, yet escaped inside the label, which is itself HTML.
        const QList<QPair<QString, QTime>> entries = {{"Start", QTime(0, 0, 5, 0)},
                                                      {"Light <on>", QTime(0, 1, 30, 250)}};
        for (const auto& entry : entries) {
            auto* marker = new QCPPointMarker(&plot);
            marker->setIsNote(true);
            marker->setTitle(entry.first);
            marker->setText(entry.first + QStringLiteral(" text"));
            marker->setTime(entry.second);
            markers << marker;
        }
        HDF5ConsoleManager writer(nsHDF5::VORuzuroz);
        writer.writeNotesFile(path, markers);
    }
    // Checks the prepared file on its own first, so a failure here points to the writing side and
    // not to the analyzer.
    HDF5Manager probe;
    QVERIFY(probe.isNoteFile(path));

    LumettoWindow analyzer(emptyPluginFolder());
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    // This is the general load button, not the notes button: unlike JSON, a note file in this
    // format is recognised on the normal loading path.
    analyzer.lumetto.view()->form()->pb_load->click();
    QCOMPARE(prompt.count(QStringLiteral("open")), 1);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);

    const QList<NoteRecord> notes = analyzer.lumetto.model()->getNotes();
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.at(0).title, QStringLiteral("Start"));
    QCOMPARE(notes.at(0).time, QTime(0, 0, 5, 0));
    QCOMPARE(notes.at(1).title, QStringLiteral("Light <on>"));
    QCOMPARE(notes.at(1).time, QTime(0, 1, 30, 250));
    // Only the title and the text are escaped. The bold tags and the line break belong to the
    // label and stay as markup.
    QCOMPARE(notes.at(1).label, QStringLiteral("- <b>Light &lt;on&gt;</b> -<br>Light &lt;on&gt; text"));
    // Notes only: no trace is loaded, the notes strip shows both markers.
    QVERIFY(analyzer.lumetto.model()->getHeaders().isEmpty());
    QCOMPARE(analyzer.lumetto.view()->form()->lb_file_notes->text(), path);
    QCOMPARE(analyzer.lumetto.view()->form()->qcp_notes->graph(0)->data()->size(), 2);
}

// The name contains ".orvex" but ends in ".bak", so the saver cannot be chosen by the last suffix
// alone. The content is checked as well as the name: the result must be an HDF5 file.
void TestLumetto::saveNameWithOrvexUsesTheDataFileSaver()
{
    LumettoWindow analyzer(emptyPluginFolder());
    analyzer.lumetto.model()->addSeries(trace(QStringLiteral("A"), 2.0));
    const QString path = mDir->filePath("x.orvex.bak");
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    whenModal([](QWidget* modal) {
        auto* selector = qobject_cast<FrameSelector*>(modal);
        QVERIFY(selector);
        selector->findChild<QListWidget*>(QStringLiteral("list_Frames"))->item(0)->setSelected(true);
        static_cast<QDialog*>(selector)->accept();
    });
    analyzer.lumetto.view()->form()->pb_save->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
    // The file can exist before its content is complete, so this is polled separately. H5Fis_hdf5
    // returns a positive number for HDF5, zero for another format and a negative number on
    // failure, hence the strict comparison with zero.
    QTRY_VERIFY_WITH_TIMEOUT(H5Fis_hdf5(QFile::encodeName(path).constData()) > 0, 5000);
}

// No modal answer is armed here, because no dialog is expected. The view's own pointer and the
// children of the window are both checked, so a dialog kept in either place would be noticed.
void TestLumetto::headersRequestOnEmptyModelShowsNoDialog()
{
    LumettoWindow analyzer(emptyPluginFolder());
    QMetaObject::invokeMethod(&analyzer.lumetto, "onRequestHeaders", Qt::DirectConnection, Q_ARG(bool, true));
    QVERIFY(!analyzer.lumetto.view()->graphsDialog());
    QVERIFY(!analyzer.widget->findChild<ShowHideGraphDialog*>());
}

// The action with options is used because it would open a dialog if it got that far. With no trace
// loaded the road ends earlier still: the plug-in is not even asked to create an operation.
void TestLumetto::actionBeforeLoadDoesNothing()
{
    LumettoWindow analyzer(emptyPluginFolder());
    FakeArithmeticPlugin plugin;
    analyzer.lumetto.applyAction(plugin.action(QStringLiteral("Scale with options")));
    QCOMPARE(plugin.created, 0);
    QVERIFY(!QApplication::activeModalWidget());
}

// The plug-in is not registered with the analyzer here. The action is its child object, and that
// is enough for applyAction to end in an operation made by this plug-in.
void TestLumetto::actionWithoutOptionsRunsAndAddsResults()
{
    LumettoWindow analyzer(emptyPluginFolder());
    MultitraceAnalyzerModel* model = analyzer.lumetto.model();
    model->addSeries(trace(QStringLiteral("A"), 2.0));
    FakeArithmeticPlugin plugin;
    // The spy has to exist before the action starts, or an early finish would go uncounted.
    QSignalSpy finished(analyzer.lumetto.operationQueue(), &OperationQueue::finishedOperationProcess);
    analyzer.lumetto.applyAction(plugin.action(QStringLiteral("Scale")));
    QTRY_COMPARE(finished.count(), 1);
    QTRY_COMPARE(model->getHeaders(), (QStringList{"A", "A x3"}));
    // The last input value is 9, and ScaleOperation multiplies by 3, giving 27.
    QCOMPARE(model->getSeries(QStringLiteral("A x3"))->getData()->at(9)->value, 27.0);

    // A second action: its results are added once, so only one connection exists.
    analyzer.lumetto.applyAction(plugin.action(QStringLiteral("Scale")));
    QTRY_COMPARE(finished.count(), 2);
    // Gives a possible second delivery of the same results time to arrive before the headers are
    // counted. The second run takes both A and "A x3" as input and adds two results, so 2 headers
    // become 4.
    QTest::qWait(50);
    QCOMPARE(model->getHeaders().size(), 4);
    QCOMPARE(ScaleOperation::runs.load(), 2);
}

void TestLumetto::cancelledOptionsQueueNothing()
{
    LumettoWindow analyzer(emptyPluginFolder());
    analyzer.lumetto.model()->addSeries(trace(QStringLiteral("A"), 2.0));
    FakeArithmeticPlugin plugin;
    bool sawOptions = false;
    // The dialog is closed before applyAction returns, so capturing the local flag by reference is
    // valid. The label looked for is the one that ScaleOperation places on its options form.
    whenModal([&sawOptions](QWidget* modal) {
        sawOptions = modal->findChild<QLabel*>() != nullptr;
        qobject_cast<QDialog*>(modal)->reject();
    });
    analyzer.lumetto.applyAction(plugin.action(QStringLiteral("Scale with options")));
    QVERIFY(sawOptions);
    // A wrongly queued operation would start later and not within applyAction, so the test waits
    // before it checks that nothing ran.
    QTest::qWait(100);
    QCOMPARE(ScaleOperation::runs.load(), 0);
    QCOMPARE(analyzer.lumetto.model()->getHeaders().size(), 1);
}

// The "Nothing" operation does run, but it returns before it fills in any series. The queue must
// still report its end, and the model must stay at its single trace.
void TestLumetto::emptyResultAddsNothing()
{
    LumettoWindow analyzer(emptyPluginFolder());
    analyzer.lumetto.model()->addSeries(trace(QStringLiteral("A"), 2.0));
    FakeArithmeticPlugin plugin;
    QSignalSpy finished(analyzer.lumetto.operationQueue(), &OperationQueue::finishedOperationProcess);
    analyzer.lumetto.applyAction(plugin.action(QStringLiteral("Nothing")));
    QTRY_COMPARE(finished.count(), 1);
    QTest::qWait(50);
    QCOMPARE(analyzer.lumetto.model()->getHeaders().size(), 1);
    // The queue was reset: it holds no operation any more.
    QTRY_VERIFY(!analyzer.lumetto.operationQueue()->currentOperation()
                || analyzer.lumetto.operationQueue()->state() != OperationQueue::Running);
}

void TestLumetto::longestTraceTime_data()
{
    QTest::addColumn<QList<double>>("ends");
    QTest::addColumn<double>("longest");
    QTest::newRow("12.9 s and 30.2 s") << QList<double>{12.9, 30.2} << 30.2;
    // The end of the trace, not its whole seconds.
    QTest::newRow("33.85 s") << QList<double>{33.85} << 33.85;
    // An empty list does not mean an empty model: the test then adds one trace without points, and
    // the longest time has to come out as 0.
    QTest::newRow("no points") << QList<double>{} << 0.0;
}

// Fills the operation's input from the model without running it. The operation must receive the
// largest end time over all traces, and as many traces to process as the model has headers.
void TestLumetto::longestTraceTime()
{
    QFETCH(QList<double>, ends);
    QFETCH(double, longest);
    Lumetto lumetto;
    lumetto.initialize();
    int i = 0;
    for (double end : ends)
        lumetto.model()->addSeries(trace(QStringLiteral("T%1").arg(++i), end));
    if (ends.isEmpty())
        lumetto.model()->addSeries(trace(QStringLiteral("empty"), 0.0, 0));
    QSharedPointer<Operation> operation(new ScaleOperation(true));
    lumetto.setTraceOperationInput(operation);
    auto* traces = static_cast<TracesOperation*>(operation.data());
    QCOMPARE(traces->longestTraceTime(), longest);
    QCOMPARE(traces->tracesToProcess().size(), lumetto.model()->getHeaders().size());
}

// The fake offers both forms of createOperation and records them in separate lists. The form with
// the microscope flag must be called once, with false, and the plain one not at all. Both return
// null, so the lists are what tells them apart. Without a plug-in the result is null too.
void TestLumetto::findSpikeCreationWins()
{
    Lumetto lumetto;
    FakeSpikePlugin plugin;
    QVERIFY(lumetto.acceptPlugin(&plugin));
    lumetto.operationForAction(&plugin, QStringLiteral("Spikes"));
    QCOMPARE(plugin.spikeCalls.size(), 1);
    QCOMPARE(plugin.spikeCalls.first(), qMakePair(QStringLiteral("Spikes"), false));
    QVERIFY(plugin.plainCalls.isEmpty());
    QVERIFY(!lumetto.operationForAction(nullptr, QStringLiteral("Spikes")));
}

void TestLumetto::conversionsAtBothEnds_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QStringList>("classes");
    // For ".csv" the user's step is enclosed by two conversions, one into the working format and
    // one that writes the CSV. For ".orvex" the closing conversion is left out.
    QTest::newRow(".csv") << ".csv" << QStringList{"ConvertTracesOperation", "ScaleOperation", "ConvertTracesOperation"};
    QTest::newRow(".orvex") << ".orvex" << QStringList{"ConvertTracesOperation", "ScaleOperation"};
}

void TestLumetto::conversionsAtBothEnds()
{
    QFETCH(QString, destination);
    QFETCH(QStringList, classes);
    Lumetto lumetto;
    lumetto.setDestinationType(destination);
    const QList<QSharedPointer<Operation>> list =
        lumetto.addConversionOperations({QSharedPointer<Operation>(new ScaleOperation(false))}, {"Time(s)", "A"});
    QStringList found;
    for (const auto& op : list)
        found << op->metaObject()->className();
    QCOMPARE(found, classes);
    // The cast relies on the class names compared just above: a mismatch would already have ended
    // the test, so the list is not empty and starts with a conversion.
    auto* first = static_cast<ConvertTracesOperation*>(list.first().data());
    QVERIFY(!first->writesCsv());
    QCOMPARE(first->tracesToProcess(), (QStringList{"Time(s)", "A"}));
    if (list.size() == 3)
        QVERIFY(static_cast<ConvertTracesOperation*>(list.last().data())->writesCsv());
}

// When the user's own list begins with a conversion, no second one is put around it. The same
// object comes back as the only entry, switched to writing CSV itself.
void TestLumetto::leadingUserConversionWritesCsvItself()
{
    Lumetto lumetto;
    lumetto.setDestinationType(QStringLiteral(".csv"));
    QSharedPointer<Operation> user(new ConvertTracesOperation);
    const auto list = lumetto.addConversionOperations({user}, {"Time(s)", "A"});
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first(), user);
    QVERIFY(static_cast<ConvertTracesOperation*>(user.data())->writesCsv());
}

void TestLumetto::pathsInFolder()
{
    QCOMPARE(Lumetto::filePathsInFolder({"a", "b"}, QStringLiteral("folder")),
             (QStringList{"folder/a", "folder/b"}));
}

void TestLumetto::pluginScan()
{
    // The real trace conversion plug-in, the analyzer itself, a text file and a broken
    // plug-in (a cut copy) in one folder.
    const QString folder = mDir->filePath("plugins");
    QDir().mkpath(folder);
    const QString plugins = binDir() + QStringLiteral("/plugins");
    QVERIFY(QFile::copy(plugins + "/Linemold.so", folder + "/Linemold.so"));
    QVERIFY(QFile::copy(plugins + "/Lumetto.so", folder + "/Lumetto.so"));
    writeText(folder + "/readme.txt", "not a plug-in");
    QFile whole(plugins + "/Linemold.so");
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // The first 4096 bytes are too little for a library that can be loaded, but the file keeps the
    // .so name, so the scan has to cope with it.
    writeText(folder + "/Broken.so", whole.read(4096));

    LumettoWindow analyzer(folder);
    // Of the four files only Linemold counts: the analyzer does not take itself as a processing
    // plug-in, and the text file and the cut copy are passed over.
    QCOMPARE(analyzer.lumetto.plugins().size(), 1);
    const auto* form = analyzer.lumetto.view()->form();
    QLayout* layout = form->tab_processing->layout();
    QStringList texts;
    // Layout entries without a widget, such as spacers, give null here, and qobject_cast turns
    // that into null again, so they are skipped.
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget()))
            texts << button->text();
    }
    // "Convert" runs only in batches: only the batch button is shown.
    QCOMPARE(texts, QStringList{"Batch \n processing"});

    // createWidget scans once and returns the same window.
    QCOMPARE(analyzer.lumetto.createWidget(nullptr), analyzer.widget.data());
    QCOMPARE(analyzer.lumetto.plugins().size(), 1);
}

// Runs a whole batch from the dialog to the files on disk. Decimation is applied to trace A of
// each file in the folder: a.csv gives a result file, while b.csv has no A and must end up in the
// error log without stopping the batch.
void TestLumetto::batchOverAFolder()
{
    // a.csv holds the chosen trace, b.csv lacks it.
    const QString a = mDir->filePath("a.csv");
    const QString b = mDir->filePath("b.csv");
    const QByteArray textA("Time(s),A\n0,1\n1,2\n2,3\n3,4\n");
    const QByteArray textB("Time(s),B\n0,1\n1,2\n");
    writeText(a, textA);
    writeText(b, textB);

    LumettoWindow analyzer(emptyPluginFolder());
    DecimatingPlugin plugin;
    // Registering the plug-in is what makes its "Decimation" button appear in the batch dialog.
    analyzer.lumetto.addProcessingPlugin(&plugin);
    ScriptedPrompt prompt;
    prompt.queuePath(mDir->path());
    // A failed check inside the lambda leaves only the lambda. The flag is set on its last line,
    // so it tells the test function that each step of the dialog was reached.
    bool answered = false;
    whenModal([&answered](QWidget* modal) {
        auto* dialog = qobject_cast<BatchTracesProcessingView*>(modal);
        QVERIFY(dialog);
        auto* destination = dialog->findChild<QComboBox*>(QStringLiteral("cb_destinationType"));
        QCOMPARE(destination->count(), 2);
        QCOMPARE(destination->itemText(0), QStringLiteral(".orvex"));
        QCOMPARE(destination->itemText(1), QStringLiteral(".csv"));
        destination->setCurrentIndex(1);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        QToolButton* decimation = nullptr;
        for (QToolButton* button : dialog->findChildren<QToolButton*>()) {
            if (button->text() == QLatin1String("Decimation"))
                decimation = button;
        }
        QVERIFY(decimation);
        decimation->click();
        QCOMPARE(dialog->workflowCount(), 1);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
        answered = true;
    });
    QSignalSpy batches(analyzer.lumetto.operationQueue(), &OperationQueue::finishBatchWithMsg);
    // The click returns once the dialog is closed. The batch goes on after that, so its end is
    // awaited through the spy, with a generous limit.
    analyzer.lumetto.view()->form()->tb_batchProcessing->click();
    QVERIFY(answered);
    QCOMPARE(analyzer.lumetto.destinationType(), QStringLiteral(".csv"));
    QTRY_COMPARE_WITH_TIMEOUT(batches.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 5000);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Finished"));

    // Of the samples at 0, 1, 2 and 3 s, every second one is kept: time 0 with value 1 and time 2
    // with value 3. The name of the step is added to both the file name and the trace header.
    QCOMPARE(readAll(mDir->filePath("a_Decimation.csv")), QByteArray("Time(s),A Decimation\n0,1\n2,3\n"));
    const QByteArray log = readAll(mDir->filePath("ErrorLogFile_0.txt"));
    QVERIFY2(log.contains(b.toUtf8()), log.constData());
    QVERIFY(!log.contains(a.toUtf8()));
    QCOMPARE(readAll(a), textA);
    QCOMPARE(readAll(b), textB);
    // Intermediate data files are gone; only the inputs, the result and the log are left.
    QStringList left = QDir(mDir->path()).entryList(QDir::Files, QDir::Name);
    // Only files are listed, so the empty plug-in folder does not show up. The name order is
    // case-sensitive: "E" comes before "a", and "a.csv" before "a_Decimation.csv", because a dot
    // sorts before an underscore.
    QCOMPARE(left, (QStringList{"ErrorLogFile_0.txt", "a.csv", "a_Decimation.csv", "b.csv"}));
}

// The destination type is still empty afterwards, so a cancelled dialog leaves no setting behind.
// The short wait gives a wrongly started batch the chance to report itself.
void TestLumetto::cancelledBatchDialogStartsNothing()
{
    LumettoWindow analyzer(emptyPluginFolder());
    DecimatingPlugin plugin;
    analyzer.lumetto.addProcessingPlugin(&plugin);
    whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QSignalSpy started(analyzer.lumetto.operationQueue(), &OperationQueue::batchStarted);
    analyzer.lumetto.view()->form()->tb_batchProcessing->click();
    QTest::qWait(100);
    QCOMPARE(started.count(), 0);
    QVERIFY(analyzer.lumetto.destinationType().isEmpty());
}

// Saves the same three traces twice, the second time pressing "clear all" while the save is under
// way, and expects identical files. The traces are large so that the writing takes a while. They
// are filled in once only, so the undisturbed save has to come first.
void TestLumetto::saveDuringClearAllStaysComplete()
{
    LumettoWindow analyzer(emptyPluginFolder());
    auto fill = [&analyzer] {
        for (int i = 0; i < 3; ++i)
            analyzer.lumetto.model()->addSeries(trace(QStringLiteral("T%1").arg(i), 100.0, 200000));
    };
    auto save = [&analyzer](const QString& path, bool clearMeanwhile) {
        ScriptedPrompt prompt;
        prompt.queuePath(path);
        whenModal([](QWidget* modal) {
            auto* selector = qobject_cast<FrameSelector*>(modal);
            QVERIFY(selector);
            selector->findChild<QListWidget*>(QStringLiteral("list_Frames"))->selectAll();
            static_cast<QDialog*>(selector)->accept();
        });
        // The save is over when the processor reports 100 %: the file exists, and the
        // processor says it is busy, only a moment after the save has begun. The processor
        // reports from its own thread: the report is queued to this one, never read while
        // it is being written.
        bool done = false;
        // The receiver lives in this thread, so the queued lambda runs here too. It is declared
        // after the flag and therefore destroyed before it, which cuts the connection before the
        // captured reference can dangle.
        QObject receiver;
        QObject::connect(analyzer.lumetto.traceProcessor(), &AbstractProcessor::reportProgress, &receiver,
                         [&done](const QString&, int percent) { done = done || percent == 100; },
                         Qt::QueuedConnection);
        auto ended = [&done] { return done; };
        // The click returns after the column dialog has been accepted, and "clear all" follows at
        // once, without waiting for the 100 % report.
        analyzer.lumetto.view()->form()->pb_save->click();
        if (clearMeanwhile)
            analyzer.lumetto.view()->form()->pb_clearall->click();
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
        QVERIFY(QFile::exists(path));
    };
    fill();
    save(mDir->filePath("reference.csv"), false);
    save(mDir->filePath("during.csv"), true);
    // Proves that the clearing took effect, so the second file was completed although the model
    // had been emptied.
    QVERIFY(analyzer.lumetto.model()->getHeaders().isEmpty());
    const QByteArray reference = readAll(mDir->filePath("reference.csv"));
    // Rules out a match between two empty or nearly empty files.
    QVERIFY(reference.size() > 1000000);
    QCOMPARE(QCryptographicHash::hash(readAll(mDir->filePath("during.csv")), QCryptographicHash::Sha256),
             QCryptographicHash::hash(reference, QCryptographicHash::Sha256));
}

void TestLumetto::screenshot()
{
    // A generated recording: three photometry channels over 60 s at 100 Hz, with notes.
    const QString csv = mDir->filePath("mouse7.csv");
    QByteArray text("Time(s),GCaMP_470,Isosbestic_405,Red_560\n");
    for (int i = 0; i < 6000; ++i) {
        const double t = i / 100.0;
        // A jump every 12 s that fades with a time constant of 1.5 s. At exactly 0, 12, 24 s the
        // remainder is 0 and the last factor holds the sample at the baseline. The next sample,
        // 0.01 s later, is already at about 0.99.
        const double transient = std::exp(-std::fmod(t, 12.0) / 1.5) * (std::fmod(t, 12.0) > 0 ? 1 : 0);
        text += QByteArray::number(t, 'g', 9) + ',' + QByteArray::number(1.0 + 0.4 * transient + 0.02 * std::sin(t * 7), 'g', 6)
                + ',' + QByteArray::number(0.8 + 0.01 * std::sin(t * 3), 'g', 6) + ','
                + QByteArray::number(0.5 + 0.1 * std::sin(t / 4), 'g', 6) + '\n';
    }
    writeText(csv, text);
    const QString notes = mDir->filePath("mouse7.json");
    writeText(notes, R"({"Timestamps": [{"Note": "tone", "Time": 12}, {"Note": "shock", "Time": 30.5},
                                        {"Note": "end", "Time": 48}]})");

    LumettoWindow analyzer(binDir() + QStringLiteral("/plugins"));
    FakeArithmeticPlugin plugin;
    analyzer.lumetto.addProcessingPlugin(&plugin);
    analyzer.lumetto.view()->addBatchButton(); // behind the buttons added after the scan
    // Must be armed before the CSV is loaded, since loading it opens the column selector. The
    // notes loaded afterwards need no answer.
    whenModal([](QWidget* modal) {
        auto* selector = qobject_cast<FrameSelector*>(modal);
        QVERIFY(selector);
        selector->findChild<QListWidget*>(QStringLiteral("list_Frames"))->selectAll();
        static_cast<QDialog*>(selector)->accept();
    });
    analyzer.lumetto.loadFromFile(csv);
    QTRY_COMPARE_WITH_TIMEOUT(analyzer.lumetto.model()->getHeaders().size(), 3, 10000);
    analyzer.lumetto.loadFromFile(notes);
    MultitraceAnalyzerView* view = analyzer.lumetto.view();
    view->resize(1200, 860);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    view->form()->tb_cursor->click();
    // 30.5 s is the time of the "shock" note, so the cursor is placed on a note.
    QMetaObject::invokeMethod(view, "graphClicked", Q_ARG(double, 30.5));
    view->form()->tw_control->setCurrentIndex(2);
    QTest::qWait(200);
    const QImage image = view->grab().toImage();
    QVERIFY(!image.isNull());
    // Without the variable no picture is written, and the test only checks that the view can be
    // grabbed. The folder it names must already exist, because saving an image does not create it.
    const QByteArray dir = qgetenv("ORVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/issue-53-analyzer.png")));
}

// After a CSV load one stacked plot started 14-26 px left of the others (margins read before
// the deferred layout), so one time stood at different x. Every axis rect and both strips
// share one left edge after a load, a zoom and a result trace added, read on screen once the
// event loop has settled.
void TestLumetto::stackedPlotsShareOneLeftEdge()
{
    const QString csv = mDir->filePath("labels.csv");
    // The newest plot (on top) has the widest labels.
    QByteArray text("Time(s),Plain,Small,Large\n");
    // The three columns are made to need labels of very different width: whole numbers from 0 to
    // 6, values around 0.00001 and values up to 123456.
    for (int i = 0; i < 200; ++i)
        text += QByteArray::number(i * 0.01) + ',' + QByteArray::number(i % 7) + ','
                + QByteArray::number(1e-5 * std::sin(i * 0.1), 'g', 9) + ','
                + QByteArray::number(123456.0 * std::cos(i * 0.1), 'g', 9) + '\n';
    writeText(csv, text);
    const QString notes = mDir->filePath("labels.json");
    writeText(notes, R"({"Timestamps": [{"Note": "a", "Time": 0.5}]})");

    LumettoWindow analyzer(emptyPluginFolder());
    analyzer.widget->resize(1100, 900);
    analyzer.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(analyzer.widget.data()));
    const MultitraceAnalyzerView::Form* form = analyzer.lumetto.view()->form();
    QCPProcessing* master = form->qcp_master;

    // Collects the left edge of each plot area, which begins to the right of the axis labels. The
    // stacked plots and the two strips are separate widgets with their own origins, so the
    // positions are compared in screen coordinates.
    const auto edges = [&]() {
        QList<int> x;
        for (QCPAxisRect* rect : master->axisRects())
            x << master->mapToGlobal(QPoint(rect->left(), 0)).x();
        for (QCPProcessing* strip : {form->qcp_xAxis, form->qcp_notes})
            x << strip->mapToGlobal(QPoint(strip->axisRect()->left(), 0)).x();
        return x;
    };
    // Text for a failed check: the moment, followed by the edges, which after the load are five
    // numbers, one for each of the three plots and two for the strips.
    const auto shown = [&](const char* when) {
        QStringList text;
        for (int v : edges())
            text << QString::number(v);
        return QStringLiteral("%1: %2").arg(QLatin1String(when), text.join(QLatin1Char(' ')));
    };
    const auto aligned = [&]() {
        const QList<int> x = edges();
        return std::all_of(x.cbegin(), x.cend(), [&x](int v) { return v == x.first(); });
    };

    // The notes come first so that their strip is visible and takes part in the layout when the
    // traces are loaded.
    analyzer.lumetto.loadFromFile(notes);
    whenModal([](QWidget* modal) {
        auto* list = modal->findChild<QListWidget*>(QStringLiteral("list_Frames"));
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setSelected(true);
        static_cast<QDialog*>(modal)->accept();
    });
    analyzer.lumetto.loadFromFile(csv);
    QTRY_COMPARE(master->axisRectCount(), 3);
    QVERIFY(form->qcp_notes->isVisible());
    // The margins are settled by a deferred layout, so the edges are read only after the event
    // loop has had time to run.
    QTest::qWait(200);
    QVERIFY2(aligned(), qPrintable(shown("after the load")));
    // The labels differ in width: the shared edge is the widest one's.
    QVERIFY(edges().first() > master->mapToGlobal(QPoint(0, 0)).x() + 50);

    // A zoom that widens the narrowest plot's labels beyond the others moves every edge.
    const int before = edges().first();
    // New plots go on top, so the last axis rect belongs to the first column, "Plain", whose
    // labels were the narrowest.
    QCPAxisRect* plain = master->axisRects().last();
    plain->axis(QCPAxis::atLeft)->setRange(-12345.9, -12345.1); // labels such as "-12345.8"
    // Setting a range on an axis does not redraw the plot by itself. The replot makes the new
    // labels, and with them the new margin, take effect.
    master->replot();
    QTest::qWait(200);
    QVERIFY2(aligned(), qPrintable(shown("after a zoom")));
    QVERIFY(edges().first() > before);

    // A result trace added on top.
    FakeArithmeticPlugin plugin;
    QSignalSpy finished(analyzer.lumetto.operationQueue(), &OperationQueue::finishedOperationProcess);
    analyzer.lumetto.applyAction(plugin.action(QStringLiteral("Scale")));
    QTRY_COMPARE(finished.count(), 1);
    // The result plots may appear a little after the finish signal, so the test waits for the
    // first new one and then lets the layout settle before it measures again.
    QTRY_VERIFY(master->axisRectCount() > 3);
    QTest::qWait(200);
    QVERIFY2(aligned(), qPrintable(shown("after a result")));
}

// Creates the QApplication that the widgets need and runs the slots of the class. The moc include
// below is required because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestLumetto)
#include "test_lumetto.moc"
