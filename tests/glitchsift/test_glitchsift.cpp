// The LED-artifact removal plug-in as it ships: metadata, button and operation from the
// built plug-in file, the blanking cases (edges from the LED trace's central difference,
// blanking by width, the end of the trace, the 0.5 threshold), and that the photometry
// analyzer does not take the plug-in.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QPluginLoader>
#include <QToolButton>
#include <QtTest>

#include "pluginframework/Operation.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Lumetto/analyzer/Lumetto.h"
#include "tests/support/BuiltPlugins.h"

namespace {
// Returns the plug-in's processing interface, or null when the file does not load or lacks it. The
// static loader is set up on the first call and then reused. `qt_metacast` yields a void pointer
// already adjusted to the interface, which is what makes the static_cast valid.
ProcessingPluginInterface* plugin()
{
    static QPluginLoader loader(builtPluginFile(QStringLiteral("Glitchsift")));
    QObject* instance = loader.instance();
    if (!instance)
        qWarning() << loader.errorString();
    return instance ? static_cast<ProcessingPluginInterface*>(instance->qt_metacast(ProcessingPluginInterface_iid))
                    : nullptr;
}

// Builds evenly spaced samples starting at 0, with the time in seconds: at a step of 0.2 ms,
// sample 100 lies at 100 * 0.2 / 1000 = 0.02 s.
DataSeries trace(const QVector<double>& values, double stepMs)
{
    QVector<QPointF> points;
    for (int i = 0; i < values.size(); ++i)
        points << QPointF(i * stepMs / 1000.0, values.at(i));
    DataSeries s;
    s.setData(points);
    return s;
}

// Chooses the electrode traces, the LED trace and the width in the form, then runs.
operationData runArtifacts(Operation* op, DataSeries::DataMap& map, const QStringList& electrodes,
                           const QString& led, double widthMs)
{
    // The headers go in first, since the list and the combo box are filled from them. The slot is
    // called by name, and the direct connection has it finish before the next line.
    QMetaObject::invokeMethod(op, "setAvailableHeaders", Qt::DirectConnection, Q_ARG(QStringList, map.keys()),
                              Q_ARG(double, 1.0));
    QWidget* form = op->optionsWidget();
    auto* list = form->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(electrodes.contains(list->item(i)->text()));
    form->findChild<QComboBox*>(QStringLiteral("cb_led"))->setCurrentText(led);
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_cutoff"))->setValue(widthMs);
    // Takes the form's choices into the operation; `missingTraces` later runs the same operation
    // again on these kept choices.
    op->readOptions();
    operationData data;
    // Stores only the address of the caller's map, so the map has to outlive the returned data.
    data.dataMap = &map;
    op->run(data);
    return data;
}
} // namespace

// The cases that run an operation create their own, so choices made in one form do not carry over
// to another case or row.
class TestGlitchsift : public QObject
{
    Q_OBJECT

private slots:
    void metadataButtonAndOperation();
    void form();
    void blanking_data();
    void blanking();
    void missingTraces();
    void analyzerDoesNotTakeIt();
};

void TestGlitchsift::metadataButtonAndOperation()
{
    QPluginLoader loader(builtPluginFile(QStringLiteral("Glitchsift")));
    verifyPluginMetaData(loader, QStringLiteral("Glitchsift"), QJsonObject({{QStringLiteral("Keys"), QJsonArray()}}));
    QObject* instance = loader.instance();
    QVERIFY(instance);
    for (const char* name : {"ArtifactFilterInterface", ArtifactFilterInterface_iid, ProcessingPluginInterface_iid})
        QVERIFY2(instance->qt_metacast(name), name);

    ProcessingPluginInterface* p = plugin();
    QVERIFY(p);
    verifyOneProcessingButton(instance, QStringLiteral("Artifact \n Remover"));
    const QSharedPointer<Operation> op = p->createOperation(QStringLiteral("Artifact \n Remover"));
    QVERIFY(op);
    QVERIFY(op->inherits("ArtifactRemoverOperation"));
    QVERIFY(!op->isUsableInBatch()); // never offered in batches
    // The button text is the key, line break included; the same words without it create nothing.
    QVERIFY(!p->createOperation(QStringLiteral("Artifact Remover")));
}

void TestGlitchsift::form()
{
    const QSharedPointer<Operation> op = plugin()->createOperation(QStringLiteral("Artifact \n Remover"));
    // Five headers are offered, but the empty one and the lone line break must be left out, which
    // gives the 3 entries below. The LED is then combo row 2 while its data stays 4, the index in
    // the offered list.
    QMetaObject::invokeMethod(op.data(), "setAvailableHeaders", Qt::DirectConnection,
                              Q_ARG(QStringList, (QStringList{"E1", "", "\n", "E2", "LED"})), Q_ARG(double, 1.0));
    QWidget* form = op->optionsWidget();
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    auto* list = form->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->selectionMode(), QAbstractItemView::MultiSelection);
    auto* led = form->findChild<QComboBox*>(QStringLiteral("cb_led"));
    QCOMPARE(led->count(), 3);
    QCOMPARE(led->currentText(), QStringLiteral("LED"));
    QCOMPARE(led->currentData().toInt(), 4); // its place among the offered headers
    auto* width = form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_cutoff"));
    QCOMPARE(width->value(), 0.5);
    QCOMPARE(width->minimum(), 0.1);
    QCOMPARE(width->maximum(), 1000.0);
    QCOMPARE(width->decimals(), 1);
    QCOMPARE(width->suffix(), QStringLiteral(" ms"));
}

void TestGlitchsift::blanking_data()
{
    QTest::addColumn<QVector<double>>("led");
    QTest::addColumn<double>("stepMs");
    QTest::addColumn<double>("widthMs");
    QTest::addColumn<QVector<int>>("zeros");
    // Builds a trace that flips between 0 and `high` at each listed index. The indices must
    // ascend, as only the next one is looked at: {100, 200} is high from 100 to 199, and {298}
    // stays high to the end.
    auto square = [](int n, double high, const QVector<int>& switches) {
        QVector<double> v(n, 0.0);
        bool on = false;
        int next = 0;
        for (int i = 0; i < n; ++i) {
            if (next < switches.size() && i == switches.at(next)) {
                on = !on;
                ++next;
            }
            v[i] = on ? high : 0.0;
        }
        return v;
    };
    // A step at 100 shows in the central difference at 99 and at 100, whose neighbours lie on
    // either side of it. Each of them blanks the samples less than 0.5 ms on, here at offsets 0,
    // 0.2 and 0.4 ms: 99 to 101 and 100 to 102, together 99 to 102.
    QTest::newRow("steps at 100 and 200, 0.2 ms, width 0.5 ms")
        << square(300, 5.0, {100, 200}) << 0.2 << 0.5 << QVector<int>{99, 100, 101, 102, 199, 200, 201, 202};
    QTest::newRow("width 0.1 ms at 1 ms: the edge samples only")
        << square(300, 5.0, {100, 200}) << 1.0 << 0.1 << QVector<int>{99, 100, 199, 200};
    // By width alone the edges at 297 and 298 would reach to 300; the last sample, 299, has to
    // keep its value.
    QTest::newRow("edge near the end stops before the last sample")
        << square(300, 5.0, {298}) << 0.2 << 0.5 << QVector<int>{297, 298};
    QTest::newRow("a step of 0.4 is no edge") << square(300, 0.4, {100}) << 0.2 << 0.5 << QVector<int>{};
    QTest::newRow("a step of 0.6 is one") << square(300, 0.6, {100}) << 0.2 << 0.5 << QVector<int>{99, 100, 101, 102};
    // A steady level of 3.0 is far above the threshold, but only changes count.
    QTest::newRow("no edge: a copy") << QVector<double>(50, 3.0) << 1.0 << 5.0 << QVector<int>{};
}

void TestGlitchsift::blanking()
{
    QFETCH(QVector<double>, led);
    QFETCH(double, stepMs);
    QFETCH(double, widthMs);
    QFETCH(QVector<int>, zeros);
    const QSharedPointer<Operation> op = plugin()->createOperation(QStringLiteral("Artifact \n Remover"));
    DataSeries ledTrace = trace(led, stepMs);
    // A constant 7.0 makes each 0 in the result a blanked sample.
    DataSeries electrode = trace(QVector<double>(led.size(), 7.0), stepMs);
    electrode.setTimeAxisHeader(QStringLiteral("Time(s)"));
    electrode.setGroupName(QStringLiteral("Antenna 1"));
    electrode.setNames(QStringLiteral("E1"), QStringLiteral("E1"));
    DataSeries::DataMap map{{QStringLiteral("E1"), &electrode}, {QStringLiteral("LED"), &ledTrace}};
    const operationData out = runArtifacts(op.data(), map, {QStringLiteral("E1")}, QStringLiteral("LED"), widthMs);
    QCOMPARE(out.suffix, QStringLiteral("Artifacts Removed"));
    QCOMPARE(out.headers, QStringList{QStringLiteral("E1")});
    QCOMPARE(out.series.size(), 1);
    const DataSeries& result = out.series.first();
    QCOMPARE(result.getHeader(), QStringLiteral("E1"));
    QCOMPARE(result.getTimeAxisHeader(), QStringLiteral("Time(s)"));
    QCOMPARE(result.getGroupName(), QStringLiteral("Antenna 1"));
    QCOMPARE(result.size(), led.size());
    QVector<int> gotZeros;
    int i = 0;
    for (auto it = result.getData()->constBegin(); it != result.getData()->constEnd(); ++it, ++i) {
        // Blanking sets values to 0 and removes no samples, so the times must match even inside a
        // gap.
        QCOMPARE(it->key, i * stepMs / 1000.0);
        if (it->value == 0.0)
            gotZeros << i;
        else
            QCOMPARE(it->value, 7.0);
    }
    QCOMPARE(gotZeros, zeros);
    // Looks at the first blanked sample, or at sample 0 when the row expects none.
    QCOMPARE(electrode.getData()->at(zeros.value(0, 0))->value, 7.0); // the input is left alone
}

void TestGlitchsift::missingTraces()
{
    const QSharedPointer<Operation> op = plugin()->createOperation(QStringLiteral("Artifact \n Remover"));
    QVector<double> square(100, 0.0);
    for (int i = 50; i < 100; ++i)
        square[i] = 5.0;
    DataSeries led = trace(square, 1.0);
    // The electrode traces differ in level, so a value tells which one a result came from.
    DataSeries e2 = trace(QVector<double>(100, 2.0), 1.0);
    DataSeries e1 = trace(QVector<double>(100, 1.0), 1.0);
    DataSeries::DataMap map{{"E1", &e1}, {"E2", &e2}, {"LED", &led}};
    operationData out = runArtifacts(op.data(), map, {"E1", "E2"}, QStringLiteral("LED"), 1.0);
    QCOMPARE(out.headers, (QStringList{"E1", "E2"}));
    QCOMPARE(out.series.at(1).getData()->at(0)->value, 2.0); // each result under its own header

    // The chosen LED trace gone from the data: no result at all.
    DataSeries::DataMap noLed{{"E1", &e1}, {"E2", &e2}};
    // A fresh result object, so what the first run left cannot pass for output of this one. The
    // form is not read again.
    out = operationData();
    out.dataMap = &noLed;
    op->run(out);
    QVERIFY(out.series.isEmpty());
    QVERIFY(out.headers.isEmpty());

    // An electrode trace missing from the data: skipped, the others keep their headers.
    DataSeries::DataMap noE1{{"E2", &e2}, {"LED", &led}};
    out = operationData();
    out.dataMap = &noE1;
    op->run(out);
    QCOMPARE(out.headers, QStringList{"E2"});
    // Headers and series have to stay in step: one of each, both for E2.
    QCOMPARE(out.series.size(), 1);
    QCOMPARE(out.series.first().getData()->at(0)->value, 2.0);
}

void TestGlitchsift::analyzerDoesNotTakeIt()
{
    QPluginLoader loader(builtPluginFile(QStringLiteral("Glitchsift")));
    QObject* instance = loader.instance();
    QVERIFY(instance);
    Lumetto lumetto;
    // The analyzer must refuse the plug-in's root object and also keep nothing of it in its list.
    QVERIFY(!lumetto.acceptPlugin(instance));
    QVERIFY(lumetto.plugins().isEmpty());
}

QTEST_MAIN(TestGlitchsift)
#include "test_glitchsift.moc"
