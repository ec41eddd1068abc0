// The ΔF/F0 plug-in as it ships: metadata, interfaces and button from the built plug-in
// file; the real plug-in with the data arithmetic plug-in in the photometry analyzer (their
// buttons, an interactive ΔF/F0, and a batch chaining decimation and ΔF/F0 whose result files
// are read back with the plain HDF5 API); screenshots of the arithmetic and ΔF/F0 forms.

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QListWidget>
#include <QMainWindow>
#include <QPluginLoader>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <functional>

#include "common/CommonResources.h"
#include "common/constants/ProcessingConstants.h"
#include "app/ShellTexts.h"
#include "pluginframework/BatchTracesProcessingView.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/MultitraceAnalyzerView.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Lumaflux/dfoverf/TracesDfOverFOperation.h"
#include "plugins/Lumetto/analyzer/Lumetto.h"
#include "plugins/Sumvane/arithmetic/DataArithmeticOperation.h"
#include "tests/support/BuiltPlugins.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowHelpers.h"
#include "tests/traceops/TraceFixtures.h"
#include "tests/support/ProgramLook.h"

namespace {
// ΔF/F0 in percent against the mean of the whole trace mirrored at both ends without
// repeating the end samples, centred on each sample: written out sample by sample.
QVector<double> dfOverFOfWholeTrace(const QVector<double>& x)
{
    const int n = x.size();
    QVector<double> out;
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = i - n / 2; j < i - n / 2 + n; ++j) {
            int r = j;
            while (r < 0 || r >= n)
                r = r < 0 ? -r : 2 * (n - 1) - r;
            sum += x.at(r);
        }
        const double f0 = sum / n;
        out << (x.at(i) - f0) * 100.0 / f0;
    }
    return out;
}

} // namespace

class TestLumaflux : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void metadataInterfacesAndButton();
    void analyzerShowsTheTracePluginsButtons();
    void interactiveDfOverFThroughTheAnalyzer();
    void batchChainsDecimationAndDfOverF();
    void screenshots();

private:
    QString pluginFolder();
    QScopedPointer<QTemporaryDir> mDir;
};

void TestLumaflux::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

QString TestLumaflux::pluginFolder()
{
    return pluginFolderWith(mDir->filePath(QStringLiteral("plugins")), {QStringLiteral("Lumaflux"), QStringLiteral("Sumvane")});
}

void TestLumaflux::metadataInterfacesAndButton()
{
    QPluginLoader loader(builtPluginFile(QStringLiteral("Lumaflux")));
    verifyPluginMetaData(loader, QStringLiteral("Lumaflux"), QJsonObject({{QStringLiteral("version"), QStringLiteral("1.2")}}));
    QObject* plugin = loader.instance();
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    for (const char* name : {"PhotometryProcessingInterface", PhotometryProcessingInterface_iid, ProcessingPluginInterface_iid})
        QVERIFY2(plugin->qt_metacast(name), name);
    QVERIFY(!plugin->qt_metacast(DspFilterInterface_iid));

    verifyOneProcessingButton(plugin, QStringLiteral("%1F/F0").arg(QChar(0x0394)));
    auto* processing = static_cast<ProcessingPluginInterface*>(plugin->qt_metacast(ProcessingPluginInterface_iid));

    const QSharedPointer<Operation> operation = processing->createOperation(dfOverFButtonText);
    QVERIFY(operation);
    QVERIFY(operation->inherits("TracesDfOverFOperation"));
    QVERIFY(!operation->parent());
    QVERIFY(processing->createOperation(dfOverFButtonText) != operation);
    QVERIFY(!processing->createOperation(QStringLiteral("%1f/f0").arg(QChar(0x0394))));
    QVERIFY(!processing->createOperation(QStringLiteral("DF/F0")));
}

void TestLumaflux::analyzerShowsTheTracePluginsButtons()
{
    LumettoWindow analyzer(pluginFolder());
    QCOMPARE(analyzer.lumetto.plugins().size(), 2);
    for (const QString& text : {QStringLiteral("Arithmetics"), QStringLiteral("Decimation"), dfOverFButtonText})
        QVERIFY2(toolButtonWithText(analyzer.lumetto.view(), text), qPrintable(text));
}

void TestLumaflux::interactiveDfOverFThroughTheAnalyzer()
{
    LumettoWindow analyzer(pluginFolder());
    if (!qEnvironmentVariableIsEmpty("ORVEX_SCREENSHOT_DIR")) {
        analyzer.lumetto.view()->resize(1366, 768);
        analyzer.lumetto.view()->show();
    }
    QToolButton* button = toolButtonWithText(analyzer.lumetto.view(), dfOverFButtonText);
    QVERIFY(button);
    // 20 Hz for 33.85 s: the trace does not end on a whole second.
    QVector<QPointF> pa, pb;
    for (int i = 0; i <= 677; ++i) {
        pa << QPointF(i * 0.05, 5.0 + std::sin(i * 0.025));
        pb << QPointF(i * 0.05, 3.0);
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
    whenModal([&answered](QWidget* modal) {
        auto* list = modal->findChild<QListWidget*>(QStringLiteral("list_Frames"));
        QVERIFY(list);
        list->selectAll();
        // The upper bound starts at the longest trace's end (33.85 s), not its whole seconds.
        QCOMPARE(modal->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_RangeMax"))->value(), 33.85);
        if (const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QTest::qWait(300);
            QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/08-dfoverf-dialog.png"));
        }
        modal->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_RangeMin"))->setValue(10.0);
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("OK"))
                b->click();
        }
        answered = true;
    });
    button->click();
    QVERIFY(answered);
    QTRY_VERIFY2_WITH_TIMEOUT(model->getHeaders().size() == 4, qPrintable(model->getHeaders().join(QLatin1Char('|'))),
                              20000);
    const DataSeries* a = model->getSeries(QStringLiteral("A Df"));
    const DataSeries* b = model->getSeries(QStringLiteral("B Df"));
    QVERIFY(a && b);
    // From the sample before 10 s to the last one, 33.85 s.
    QCOMPARE(a->size(), 677 - 199 + 1);
    QCOMPARE(a->getData()->constBegin()->key, 199 * 0.05);
    QCOMPARE((a->getData()->constEnd() - 1)->key, 677 * 0.05);
    // The result is named in the analyzer's status bar.
    QStatusBar* status = qobject_cast<QMainWindow*>(analyzer.lumetto.view())->statusBar();
    QTRY_VERIFY2(status->currentMessage().contains(QStringLiteral(" Df")), qPrintable(status->currentMessage()));
    if (const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QTest::qWait(800);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/09-dfoverf-result.png"));
    }
    for (auto it = b->getData()->constBegin(); it != b->getData()->constEnd(); ++it)
        QCOMPARE(it->value, 0.0);
}

void TestLumaflux::batchChainsDecimationAndDfOverF()
{
    // Two recordings of A and B at 10 Hz; decimated by 2, then ΔF/F0 of the decimated traces.
    QMap<QString, QVector<double>> decimatedA;
    for (const QString& name : {QStringLiteral("mouse1"), QStringLiteral("mouse2")}) {
        QByteArray text("Time(s),A,B\n");
        const double phase = name == QLatin1String("mouse1") ? 0.0 : 0.9;
        for (int i = 0; i < 401; ++i) {
            const QString a = QString::number(4.0 + std::sin(i * 0.05 + phase) + 0.01 * i, 'f', 4);
            if (i % 2 == 0)
                decimatedA[name] << a.toDouble();
            text += QByteArray::number(i / 10.0, 'g', 9) + ',' + a.toLatin1() + ",2.5\n";
        }
        fixtures::writeText(mDir->filePath(name + QStringLiteral(".csv")), text);
    }

    LumettoWindow analyzer(pluginFolder());
    ScriptedPrompt prompt;
    prompt.queuePath(mDir->path());
    bool answered = false;
    whenModal([&answered](QWidget* modal) {
        auto* dialog = qobject_cast<BatchTracesProcessingView*>(modal);
        QVERIFY(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        QToolButton* decimation = toolButtonWithText(dialog, QStringLiteral("Decimation"));
        QToolButton* dfOverF = toolButtonWithText(dialog, dfOverFButtonText);
        QVERIFY(decimation && dfOverF);
        decimation->click();
        dfOverF->click();
        QCOMPARE(dialog->workflowCount(), 2);
        const QList<QListWidget*> lists = dialog->findChildren<QListWidget*>(QStringLiteral("list_Frames"));
        QCOMPARE(lists.size(), 2);
        // The decimation offers the recordings' traces; the ΔF/F0 then offers its results.
        QListWidget* first = lists.at(0);
        QListWidget* second = lists.at(1);
        if (first->findItems(QStringLiteral("A Decimation"), Qt::MatchExactly).size() > 0)
            std::swap(first, second);
        first->selectAll();
        QStringList offered;
        for (int i = 0; i < second->count(); ++i)
            offered << second->item(i)->text();
        QCOMPARE(offered, (QStringList{"A Decimation", "B Decimation"}));
        second->selectAll();
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
        answered = true;
    });
    analyzer.lumetto.view()->form()->tb_batchProcessing->click();
    QVERIFY(answered);
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 30000);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Finished"));
    // Both header checks passed: no file failed.
    QVERIFY2(!QFileInfo::exists(mDir->filePath(QStringLiteral("ErrorLogFile_0.txt"))),
             fixtures::readText(mDir->filePath(QStringLiteral("ErrorLogFile_0.txt"))).constData());

    for (const QString& name : {QStringLiteral("mouse1"), QStringLiteral("mouse2")}) {
        const QString out = mDir->filePath(name + QStringLiteral("_Decimation_Df.orvex"));
        QVERIFY2(QFileInfo::exists(out), qPrintable(QDir(mDir->path()).entryList().join(QLatin1Char('|'))));
        QStringList groups = fixtures::memberNames(out, QStringLiteral("/Traces"));
        groups.removeAll(QStringLiteral("Time(s)"));
        QCOMPARE(groups, (QStringList{"A Decimation Df", "B Decimation Df"}));
        const QVector<double> got = fixtures::readDoubles(out, QStringLiteral("/Traces/A Decimation Df/A Decimation Df"));
        const QVector<double> expected = dfOverFOfWholeTrace(decimatedA.value(name));
        QCOMPARE(got.size(), 201);
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(std::abs(got.at(i) - expected.at(i)) < 1e-9,
                     qPrintable(QStringLiteral("%1 at %2: %3 against %4").arg(name).arg(i).arg(got.at(i)).arg(expected.at(i))));
        QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/B Decimation Df/B Decimation Df")),
                 QVector<double>(201, 0.0));
        // The intermediate decimation file was removed.
        QVERIFY(!QFileInfo::exists(mDir->filePath(name + QStringLiteral("_Decimation.orvex"))));
    }
}

void TestLumaflux::screenshots()
{
    // As the program shows them: under its dark style sheet.
    initCommonResources();
    QFile sheet(darkStyleResource);
    QVERIFY(sheet.open(QFile::ReadOnly | QFile::Text));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });

    DataArithmeticOperation arithmetic;
    arithmetic.setHeaders({"GCaMP_470", "Isosbestic_405", "Red_560"});
    QWidget* form = arithmetic.batchOptionsWidget();
    const auto pick = [form](const char* name, const QString& text) {
        auto* box = form->findChild<QComboBox*>(QLatin1String(name));
        box->setCurrentIndex(box->findText(text));
    };
    pick("cb_operand_1", QStringLiteral("GCaMP_470"));
    pick("cb_operand_2", QStringLiteral("Isosbestic_405"));
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_mul2"))->setValue(0.85);
    form->findChild<QPushButton*>(QStringLiteral("pb_extraOperation"))->click();
    pick("cb_operand_3", QStringLiteral("Red_560"));
    pick("cb_operand_4", QStringLiteral("Isosbestic_405"));
    pick("cb_operation_2", QString(QChar(0x00F7)));
    form->resize(760, form->sizeHint().height());
    saveShot(form, QStringLiteral("issue-55-arithmetic-form.png"));

    TracesDfOverFOperation dfOverF;
    dfOverF.setAvailableHeaders({"GCaMP_470", "Isosbestic_405", "Red_560", "(GCaMP_470 * 1) - (Isosbestic_405 * 0.85)"},
                                600);
    QWidget* dfForm = dfOverF.optionsWidget();
    dfForm->findChild<QListWidget*>(QStringLiteral("list_Frames"))->item(3)->setSelected(true);
    dfForm->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_RangeMin"))->setValue(30.0);
    dfForm->resize(640, 150);
    saveShot(dfForm, QStringLiteral("issue-55-dfoverf-form.png"));
}

QTEST_MAIN(TestLumaflux)
#include "test_lumaflux.moc"
