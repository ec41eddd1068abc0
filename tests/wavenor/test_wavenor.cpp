// The digital filter plug-in as it ships: its metadata, interfaces and button from the
// built plug-in file, and the real plug-in in the photometry analyzer: an interactive
// high-pass of two traces and a batch over a folder (one recording refused) whose results
// are read back with the plain HDF5 API.

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <functional>

#include "pluginframework/BatchTracesProcessingView.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/MultitraceAnalyzerView.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Lumetto/analyzer/Lumetto.h"
#include "plugins/Wavenor/filter/DspFilterFactory.h"
#include "tests/wavenor/FilterFixtures.h"
#include "tests/support/BuiltPlugins.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowHelpers.h"
#include "tests/traceops/TraceFixtures.h"

namespace {
// Values written to text with four decimals and read back as the CSV loader reads them.
QString valueText(int i, double phase)
{
    // The four decimals are part of the test data: both the input and the expected result are
    // built from this text, so the two start from the same rounded doubles.
    return QString::number(waveValue(i, phase), 'f', 4);
}

// Expected output, worked out by factoryFiltered on the same rounded input. The tests compare it
// with QCOMPARE on whole vectors, which has no tolerance, so the plug-in's values must match to
// the last bit.
QVector<double> highPassed(const QVector<double>& v, double rate, double cutoff)
{
    return factoryFiltered(v, rate, QStringLiteral("HighPass"), cutoff, 0.0);
}

// Keeps the values in container order and leaves the times out, so comparisons made through it say
// nothing about the time axis.
QVector<double> valuesOf(const DataSeries* s)
{
    QVector<double> v;
    for (auto it = s->getData()->constBegin(); it != s->getData()->constEnd(); ++it)
        v << it->value;
    return v;
}

// Sets the filter form inside a dialog: every trace, a high-pass at cutoff Hz.
void chooseHighPass(QWidget* dialog, double cutoff)
{
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    QVERIFY(list);
    list->selectAll();
    // On a combo box that is not editable, setCurrentText changes nothing when no entry has the
    // text, so the type must be spelled exactly as the form lists it.
    dialog->findChild<QComboBox*>(QStringLiteral("cb_type"))->setCurrentText(QStringLiteral("HighPass"));
    dialog->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_low"))->setValue(cutoff);
}

} // namespace

class TestWavenor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, so no test sees files left by another.
    void init();
    void metadataInterfacesAndButton();
    void interactiveHighPassOfTwoTraces();
    void batchWritesHighPassFiles();

private:
    QString pluginFolder();
    // Holds the plug-in folder, the recordings and the results of one test. Resetting it deletes
    // the previous folder with its contents.
    QScopedPointer<QTemporaryDir> mDir;
};

void TestWavenor::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

QString TestWavenor::pluginFolder()
{
    // The folder is asked for with Wavenor alone, which is why the analyzer is expected to report
    // exactly one plug-in.
    return pluginFolderWith(mDir->filePath(QStringLiteral("plugins")), {QStringLiteral("Wavenor")});
}

void TestWavenor::metadataInterfacesAndButton()
{
    // QPluginLoader can read the metadata without loading the library, so that check comes before
    // instance(), which does load it.
    QPluginLoader loader(builtPluginFile(QStringLiteral("Wavenor")));
    verifyPluginMetaData(loader, QStringLiteral("Wavenor"), QJsonObject({{QStringLiteral("Keys"), QJsonArray()}}));
    QObject* plugin = loader.instance();
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    QCOMPARE(loader.instance(), plugin); // one object per process
    // qobject_cast finds the plug-in under both interface IDs (and its marker's class name).
    for (const char* name : {"DspFilterInterface", DspFilterInterface_iid, ProcessingPluginInterface_iid})
        QVERIFY2(plugin->qt_metacast(name), name);
    QVERIFY(qobject_cast<DspFilterInterface*>(plugin));
    QVERIFY(qobject_cast<ProcessingPluginInterface*>(plugin));
    // The plug-in must not answer to an interface it does not offer, or a host asking by interface
    // ID would take it for an arithmetic plug-in.
    QVERIFY(!plugin->qt_metacast(DataArithmeticInterface_iid));

    verifyOneProcessingButton(plugin, QStringLiteral("Filter"));
    // qt_metacast returns a void pointer already adjusted to the interface's part of the object,
    // so a static_cast to that same interface is correct here.
    auto* processing = static_cast<ProcessingPluginInterface*>(plugin->qt_metacast(ProcessingPluginInterface_iid));
    const QList<QToolButton*> buttons = processing->buttons();
    QCOMPARE(buttons.first()->actions().first()->text(), QStringLiteral("Filter"));
    const QList<QToolButton*> again = processing->buttons();
    QVERIFY(again.first() != buttons.first()); // a new button per call
    // The caller owns the buttons. Both lists are deleted only after the comparison: had the first
    // button been freed earlier, the second could have received its address.
    qDeleteAll(buttons);
    qDeleteAll(again);

    const QSharedPointer<Operation> operation = processing->createOperation(QStringLiteral("Filter"));
    QVERIFY(operation);
    QVERIFY(operation->inherits("DspFilterOperation"));
    QVERIFY(operation->inherits("TracesOperation"));
    // The shared pointer must be the only owner; a QObject parent would delete the operation a
    // second time.
    QVERIFY(!operation->parent());
    QVERIFY(processing->createOperation(QStringLiteral("Filter")) != operation);
    // Names are matched exactly: another case or a trailing space gives a null operation.
    QVERIFY(!processing->createOperation(QStringLiteral("filter")));
    QVERIFY(!processing->createOperation(QStringLiteral("Filter ")));
}

void TestWavenor::interactiveHighPassOfTwoTraces()
{
    LumettoWindow analyzer(pluginFolder());
    QCOMPARE(analyzer.lumetto.plugins().size(), 1);
    QToolButton* filter = toolButtonWithText(analyzer.lumetto.view(), QStringLiteral("Filter"));
    QVERIFY(filter);

    QVector<double> a, b;
    QVector<QPointF> pa, pb;
    // 2000 points 1 ms apart, from 0 to 1.999 s, which makes the rate 1000 Hz in the expected
    // values below.
    for (int i = 0; i < 2000; ++i) {
        a << valueText(i, 0.0).toDouble();
        b << valueText(i, 1.0).toDouble();
        pa << QPointF(i / 1000.0, a.last());
        pb << QPointF(i / 1000.0, b.last());
    }
    DataSeries sa, sb;
    sa.setData(pa);
    sa.setHeader(QStringLiteral("A"));
    sb.setData(pb);
    sb.setHeader(QStringLiteral("B"));
    MultitraceAnalyzerModel* model = analyzer.lumetto.model();
    model->addSeries(sa);
    model->addSeries(sb);

    bool answered = false;
    // Set up before the click, because the dialog is answered while click() is still running; the
    // check of answered straight after the click relies on that.
    whenModal([&answered](QWidget* modal) {
        chooseHighPass(modal, 5.0);
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("OK"))
                button->click();
        }
        answered = true;
    });
    // Watched from this thread only: the queue signals from its own thread.
    filter->click();
    QVERIFY(answered);
    // The results arrive from the queue's thread, so the headers are polled for up to 10 s: two
    // inputs plus two results make four. On a timeout the message lists the headers present.
    QTRY_VERIFY2_WITH_TIMEOUT(model->getHeaders().size() == 4, qPrintable(model->getHeaders().join(QLatin1Char('|'))),
                              10000);
    QVERIFY(model->getHeaders().contains(QStringLiteral("A HighPass")));
    QVERIFY(model->getHeaders().contains(QStringLiteral("B HighPass")));
    QCOMPARE(valuesOf(model->getSeries(QStringLiteral("A HighPass"))), highPassed(a, 1000.0, 5.0));
    QCOMPARE(valuesOf(model->getSeries(QStringLiteral("B HighPass"))), highPassed(b, 1000.0, 5.0));
}

void TestWavenor::batchWritesHighPassFiles()
{
    // Two recordings, A and B at 1 kHz, converted, high-passed and kept as data files.
    QVector<double> a, b;
    for (const QString& name : {QStringLiteral("mouse1"), QStringLiteral("mouse2")}) {
        QByteArray text("Time(s),A,B\n");
        // Cleared for each file, so after the loop a and b hold the values of mouse2 only. Column
        // b has phase 1.0 in both files and therefore stands for either one.
        a.clear();
        b.clear();
        for (int i = 0; i < 1500; ++i) {
            const QString va = valueText(i, name == QLatin1String("mouse1") ? 0.0 : 0.7);
            const QString vb = valueText(i, 1.0);
            a << va.toDouble();
            b << vb.toDouble();
            text += QByteArray::number(i / 1000.0, 'g', 9) + ',' + va.toLatin1() + ',' + vb.toLatin1() + '\n';
        }
        fixtures::writeText(mDir->filePath(name + QStringLiteral(".csv")), text);
    }

    // A third recording sampled at 8 Hz: a 5 Hz high-pass is above half of its rate.
    QByteArray slowText("Time(s),A,B\n");
    // Samples lie 0.125 s apart, so half the rate is 4 Hz, below the 5 Hz cutoff chosen in the
    // dialog.
    for (int i = 0; i < 100; ++i)
        slowText += QByteArray::number(i / 8.0, 'g', 9) + ',' + valueText(i, 0.0).toLatin1() + ",1\n";
    fixtures::writeText(mDir->filePath(QStringLiteral("slow.csv")), slowText);

    LumettoWindow analyzer(pluginFolder());
    ScriptedPrompt prompt;
    // Queued before the dialog opens, since its browse button asks for the folder. The error log
    // and the results are later looked for in this same folder.
    prompt.queuePath(mDir->path());
    bool answered = false;
    // A failed QVERIFY in here returns from the lambda only and leaves answered false, so the
    // check after the click also stops the test.
    whenModal([&answered](QWidget* modal) {
        auto* dialog = qobject_cast<BatchTracesProcessingView*>(modal);
        QVERIFY(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        QToolButton* filter = toolButtonWithText(dialog, QStringLiteral("Filter"));
        QVERIFY(filter);
        filter->click();
        QCOMPARE(dialog->workflowCount(), 1);
        // The form is filled only after the Filter step has been added to the workflow, which the
        // count of 1 confirms.
        chooseHighPass(dialog, 5.0);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
        answered = true;
    });
    analyzer.lumetto.view()->form()->tb_batchProcessing->click();
    QVERIFY(answered);
    // The end of the batch is its "Finished" message, shown on this thread.
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 20000);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Finished"));
    // The refused recording is in the error log, gets no result, and no box came from a worker.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QByteArray log = fixtures::readText(mDir->filePath(QStringLiteral("ErrorLogFile_0.txt")));
    QVERIFY2(log.contains("slow") && log.contains("Trace(s) not filtered"), log.constData());
    // One refused recording must not bring the good ones into the log.
    QVERIFY(!log.contains("mouse"));
    QVERIFY(!QFileInfo::exists(mDir->filePath(QStringLiteral("slow_HighPass.orvex"))));

    for (const QString& name : {QStringLiteral("mouse1"), QStringLiteral("mouse2")}) {
        const QString out = mDir->filePath(name + QStringLiteral("_HighPass.orvex"));
        QVERIFY2(QFileInfo::exists(out), qPrintable(out));
        QStringList groups = fixtures::memberNames(out, QStringLiteral("/Traces"));
        // The time group is expected beside the traces and is taken out first. What remains must
        // be the two results alone, so the unfiltered A and B must not be in the file.
        groups.removeAll(QStringLiteral("Time(s)"));
        QCOMPARE(groups, (QStringList{"A HighPass", "B HighPass"}));
        const QVector<double> gotB = fixtures::readDoubles(out, QStringLiteral("/Traces/B HighPass/B HighPass"));
        QCOMPARE(gotB, highPassed(b, 1000.0, 5.0));
        // Only the length is checked for both files, because a no longer holds mouse1's values;
        // mouse2's are compared after the loop.
        QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/A HighPass/A HighPass")).size(), 1500);
    }
    const QVector<double> gotA = fixtures::readDoubles(mDir->filePath(QStringLiteral("mouse2_HighPass.orvex")),
                                                       QStringLiteral("/Traces/A HighPass/A HighPass"));
    QCOMPARE(gotA, highPassed(a, 1000.0, 5.0));
}

// Supplies main() with the application object that the widgets need.
QTEST_MAIN(TestWavenor)
#include "test_wavenor.moc"
