// Trace arithmetic of the data arithmetic plug-in: the four operations and their symbols,
// result names, pairing by position on one time base only (other time bases refused), the
// second calculation of batches, output names typed by the user, batch files read back with
// the plain HDF5 API, and the built plug-in in the photometry analyzer.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QMouseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QMutex>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>

#include "pluginframework/MultitraceAnalyzerView.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Lumetto/analyzer/Lumetto.h"
#include "plugins/Sumvane/arithmetic/ArithmeticOperations.h"
#include "plugins/Sumvane/arithmetic/DataArithmeticOperation.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"
#include "tests/traceops/TraceFixtures.h"

namespace {
// Times come from start + i * step rather than a running sum, so rounding does not build up and
// two traces with the same start and step have identical times.
DataSeries trace(int n, double step, double start, double (*f)(int))
{
    QVector<QPointF> points;
    for (int i = 0; i < n; ++i)
        points << QPointF(start + i * step, f(i));
    DataSeries s;
    s.setData(points);
    return s;
}

// Starts at 1 and stays above zero, so dividing it by zero gives infinity and not NaN.
double ramp(int i)
{
    return 1.0 + i;
}

double twice(int i)
{
    return 2.0 * i;
}

// Picks an item of a combo box as from its list (the boxes are editable for centring).
void pick(QWidget* form, const char* name, const QString& text)
{
    // A missing item is caught here, because setCurrentIndex(-1) would silently clear the choice
    // and the test would go on with no operand.
    auto* box = form->findChild<QComboBox*>(QLatin1String(name));
    QVERIFY(box);
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
}

// Picks the operands, symbol and constants of the first calculation in the form.
void choose(QWidget* form, const QString& a, const QString& symbol, const QString& b, double c1 = 1.0, double c2 = 1.0)
{
    // The values go in through the widgets, as a user would enter them, so the operation's own
    // handling of form changes is tested too. The constants default to 1, which leaves the
    // operands unscaled.
    pick(form, "cb_operand_1", a);
    pick(form, "cb_operand_2", b);
    pick(form, "cb_operation", symbol);
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_mul1"))->setValue(c1);
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_mul2"))->setValue(c2);
}
} // namespace

class TestArithmetic : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void symbolsAndDefaults();
    void resultNames();
    void calculations_data();
    void calculations();
    void bitsOfEveryOperation_data();
    void bitsOfEveryOperation();
    void otherTimeBases_data();
    void otherTimeBases();
    void addCalculationOnlyInBatches();
    void typedOutputName();
    void batchWritesCalculatedFile();
    void batchLackingThirdOperand();
    void plugin();
    void analyzerShowsBothButtons();
    void pressOnTheTextOpensTheList();

private:
    // Owned here and replaced before a test runs; files written by one test are gone in the next.
    QScopedPointer<QTemporaryDir> mDir;
};

void TestArithmetic::init()
{
    // QtTest calls init() before each test function and each data row. Resetting the pointer
    // deletes the previous folder along with its contents.
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

void TestArithmetic::symbolsAndDefaults()
{
    OperationFactory factory;
    // The order is checked as well: minus comes first, and the form below starts on it.
    // Multiplication and division use the signs U+00D7 and U+00F7.
    QCOMPARE(factory.symbols(), (QStringList{"-", "+", QString(QChar(0x00D7)), QString(QChar(0x00F7))}));
    QCOMPARE(factory.operationForSymbol(QStringLiteral("+"))->name(), QStringLiteral("addition"));
    QCOMPARE(factory.operationForSymbol(QString(QChar(0x00F7)))->name(), QStringLiteral("division"));
    // An ASCII asterisk is not one of the symbols, and an unknown symbol gives a null operation.
    QVERIFY(!factory.operationForSymbol(QStringLiteral("*")));
    DataArithmeticOperation op;
    QWidget* form = op.optionsWidget();
    QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("cb_operation"))->currentText(), QStringLiteral("-"));
    QCOMPARE(form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_mul1"))->prefix(), QStringLiteral("x "));
    // The name field stays locked until the box for changing the name is ticked; typedOutputName()
    // covers that path.
    QVERIFY(!form->findChild<QLineEdit*>(QStringLiteral("line_outputName"))->isEnabled());
    QVERIFY(op.isUsableInBatch());
    QVERIFY(!op.mayRunFilesConcurrently());
}

void TestArithmetic::resultNames()
{
    DataArithmeticOperation op;
    // The spy is attached before the headers are set, so it records the changes from the start.
    QSignalSpy announced(&op, &TracesOperation::resultHeadersChanged);
    op.setHeaders({"AIN01", "AIN02"});
    QWidget* form = op.optionsWidget();
    choose(form, "AIN01", "-", "AIN02");
    // The name is built from the formula, with constants in their short form: 1, not 1.0. Without
    // a typed name it is also the header of the result.
    QCOMPARE(op.outputName(), QStringLiteral("(AIN01 * 1) - (AIN02 * 1)"));
    QCOMPARE(op.resultHeaders(), QStringList{"(AIN01 * 1) - (AIN02 * 1)"});
    QCOMPARE(op.selectedHeaders(), (QStringList{"AIN01", "AIN02"}));
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_mul2"))->setValue(2.5);
    QCOMPARE(op.outputName(), QStringLiteral("(AIN01 * 1) - (AIN02 * 2.5)"));
    // A lower bound, because one edit of the form may announce more than one change. At least two
    // must come from the edits above.
    QVERIFY(announced.count() >= 2);
}

void TestArithmetic::calculations_data()
{
    // The constant c2 scales B, and countA and countB set the lengths of the traces. When "same"
    // is set, A is both operands and B stays unused.
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<double>("c2");
    QTest::addColumn<int>("countB");
    QTest::addColumn<bool>("same");
    QTest::addColumn<int>("countA");
    // Pairing goes by position, so 1000 points against 800 give 800 results, and A's last 200
    // points have no partner.
    QTest::newRow("A - B, B shorter: B's count at A's times") << "-" << 1.0 << 800 << false << 1000;
    QTest::newRow("A - B, A shorter: A's count") << "-" << 1.0 << 1000 << false << 800;
    QTest::newRow("A - A: zeros") << "-" << 1.0 << 1000 << true << 1000;
    QTest::newRow("A + B") << "+" << 1.0 << 1000 << false << 1000;
    QTest::newRow("A x B") << QString(QChar(0x00D7)) << 1.0 << 1000 << false << 1000;
    QTest::newRow("A / B with c2 = 0: infinite or NaN, still done") << QString(QChar(0x00F7)) << 0.0 << 1000 << false << 1000;
    // Over 4 MiB of result: its storage is made resident as it is reserved.
    QTest::newRow("A - B of 300 000 points, B shorter") << "-" << 1.0 << 299000 << false << 300000;
}

void TestArithmetic::calculations()
{
    QFETCH(QString, symbol);
    QFETCH(double, c2);
    QFETCH(int, countB);
    QFETCH(bool, same);
    QFETCH(int, countA);
    // Both traces start at 5 s with the same step, so point i of one lies at the time of point i
    // of the other, and different lengths are the sole mismatch.
    DataSeries a = trace(countA, 0.01, 5.0, ramp);
    DataSeries b = trace(countB, 0.01, 5.0, twice);
    DataSeries::DataMap map{{"A", &a}, {"B", &b}};
    auto op = QSharedPointer<DataArithmeticOperation>::create();
    op->setAvailableHeaders({"A", "B"}, 15);
    choose(op->optionsWidget(), "A", symbol, same ? "A" : "B", 1.0, c2);
    // The progress spy must exist before run(), since the last report is read right after it
    // returns.
    QSignalSpy progress(op.data(), &Operation::reportProgress);
    operationData data;
    data.dataMap = &map;
    op->run(data);
    // "Done" has to be the last report, also in the row that divides by zero: infinite values are
    // a result, not an error.
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Done"));
    QCOMPARE(data.series.size(), 1);
    QCOMPARE(data.headers, QStringList{op->outputName()});
    QVERIFY(data.suffix.isEmpty()); // added under the output name alone
    const DataSeries& r = data.series.first();
    QCOMPARE(r.size(), std::min(countA, countB));
    int i = 0;
    for (auto it = r.getData()->constBegin(); it != r.getData()->constEnd(); ++it, ++i) {
        // The times of the result come from A, whichever trace is shorter.
        QCOMPARE(it->key, a.getData()->at(i)->key);
        const double x = ramp(i);
        const double y = same ? ramp(i) : twice(i);
        // The first three branches leave c2 out because it is 1 in their rows; c1 is 1 in all
        // rows. A new row with another constant for these symbols needs it in the expected value
        // too. With c2 = 0 the point i = 1 gives 2 / (0 * 2), which is infinite.
        double expected = 0.0;
        if (symbol == "-")
            expected = x - y;
        else if (symbol == "+")
            expected = x + y;
        else if (symbol == QString(QChar(0x00D7)))
            expected = x * y;
        else
            expected = x / (c2 * y);
        // NaN is not equal to itself, so it is tested by kind instead of by value.
        if (std::isnan(expected))
            QVERIFY(std::isnan(it->value));
        else
            QCOMPARE(it->value, expected);
    }
    // Index 500 exists because the row with equal operands has 1000 points.
    if (same)
        QCOMPARE(r.getData()->at(500)->value, 0.0);
}

void TestArithmetic::bitsOfEveryOperation_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("n");
    QTest::newRow("-") << "-" << 5000;
    QTest::newRow("+") << "+" << 5000;
    QTest::newRow("x") << QString(QChar(0x00D7)) << 5000;
    QTest::newRow("/") << QString(QChar(0x00F7)) << 5000;
    // Large enough to be written in stretches on several threads (where the test may use
    // several cores), with counts that do not split evenly; the larger one in more stretches
    // than threads.
    QTest::newRow("- of 2 200 001 points") << "-" << 2200001;
    QTest::newRow("/ of 1 100 001 points") << QString(QChar(0x00F7)) << 1100001;
}

void TestArithmetic::bitsOfEveryOperation()
{
    // Values with every bit of the mantissa in use and constants that are not powers of two:
    // the result must carry the very bits of (c1 x A) op (c2 x B) in double, and the inputs
    // must keep their points.
    QFETCH(QString, symbol);
    QFETCH(int, n);
    // A fixed seed gives the same values on every run, so a reported mismatch can be reproduced.
    std::mt19937_64 generator(104);
    // The range spans zero, so both signs occur in either operand.
    std::uniform_real_distribution<double> uniform(-3.0, 7.0);
    QVector<QPointF> pa, pb;
    for (int i = 0; i < n; ++i) {
        // The two draws are separate statements, which fixes their order: A takes the first value
        // of a pair and B the second. Most times of the form i / 1017 have no exact binary value,
        // so a time that was recomputed instead of copied could differ in its last bits.
        pa << QPointF(0.25 + i / 1017.0, uniform(generator));
        pb << QPointF(0.25 + i / 1017.0, uniform(generator));
    }
    DataSeries a;
    a.setData(pa);
    DataSeries b;
    b.setData(pb);
    const double c1 = 1.7;
    const double c2 = 0.3;
    DataSeries::DataMap map{{"A", &a}, {"B", &b}};
    DataArithmeticOperation op;
    op.setAvailableHeaders({"A", "B"}, 6);
    choose(op.optionsWidget(), "A", symbol, "B", c1, c2);
    operationData data;
    data.dataMap = &map;
    op.run(data);
    QCOMPARE(data.series.size(), 1);
    const DataSeries& r = data.series.constFirst();
    QCOMPARE(r.size(), n);
    QCOMPARE(a.size(), n);
    QCOMPARE(b.size(), n);
    // The result must have a container of its own. Writing into one of the inputs would change a
    // trace that is still in the data map.
    QVERIFY(r.getData() != a.getData() && r.getData() != b.getData());
    // Comparing bit patterns is stricter than QCOMPARE, which accepts small relative differences
    // for doubles, and it also separates 0.0 from -0.0. Copying with memcpy reads the bits without
    // breaking the aliasing rules.
    auto bits = [](double x) {
        quint64 u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    };
    int i = 0;
    for (auto it = r.getData()->constBegin(); it != r.getData()->constEnd(); ++it, ++i) {
        const double x = pa.at(i).y();
        const double y = pb.at(i).y();
        // Each operand is scaled first and the operation applied afterwards. Another grouping,
        // such as (c1 * c2) * (x * y), can round differently and would fail the bit comparison.
        double expected = 0.0;
        if (symbol == "-")
            expected = c1 * x - c2 * y;
        else if (symbol == "+")
            expected = c1 * x + c2 * y;
        else if (symbol == QString(QChar(0x00D7)))
            expected = (c1 * x) * (c2 * y);
        else
            expected = (c1 * x) / (c2 * y);
        // A macro is reached just on a mismatch, which keeps millions of points quick to check.
        // The 17 significant digits in the message are enough to identify a double.
        if (bits(it->key) != bits(pa.at(i).x()) || bits(it->value) != bits(expected))
            QFAIL(qPrintable(QStringLiteral("point %1: (%2, %3) against (%4, %5)")
                                 .arg(i)
                                 .arg(it->key, 0, 'g', 17)
                                 .arg(it->value, 0, 'g', 17)
                                 .arg(pa.at(i).x(), 0, 'g', 17)
                                 .arg(expected, 0, 'g', 17)));
        // The vectors pa and pb still hold the original values, so they show whether the run
        // changed its inputs.
        if (bits(a.getData()->at(i)->value) != bits(x) || bits(b.getData()->at(i)->value) != bits(y))
            QFAIL(qPrintable(QStringLiteral("input point %1 changed").arg(i)));
    }
    // Confirms that the loop really visited n points and did not pass by ending early.
    QCOMPARE(i, n);
}

void TestArithmetic::otherTimeBases_data()
{
    // B's times against A's (0, 0.01, 0.02, ...): shifted within or beyond half a sample, some
    // points late, or one missing (which shifts every later point by a sample).
    QTest::addColumn<int>("n");
    // Samples are 0.01 apart, so the limit is 0.005: a shift of 0.006 is refused and 0.004 is
    // accepted.
    QTest::addColumn<double>("shift"); // added to every time of B
    QTest::addColumn<int>("lateFrom"); // B's points [lateFrom, lateTo) lie a further 0.006 late
    QTest::addColumn<int>("lateTo");
    // With point 50 missing, B's entry 50 has the time 0.51 against A's 0.50, a whole sample
    // apart.
    QTest::addColumn<int>("gapAt"); // B lacks this point (-1: none)
    QTest::addColumn<bool>("combined");
    QTest::newRow("shifted by more than half a sample") << 100 << 0.006 << 0 << 0 << -1 << false;
    QTest::newRow("shifted by less than half a sample: the same base") << 100 << 0.004 << 0 << 0 << -1 << true;
    QTest::newRow("a gap in B") << 100 << 0.0 << 0 << 0 << 50 << false;
    // Nothing follows the missing point, so the 99 remaining pairs match and B simply counts as
    // shorter.
    QTest::newRow("a gap at B's last point: B shorter") << 100 << 0.0 << 0 << 0 << 99 << true;
    // Written in stretches on several threads: a pair apart in any one of them refuses all.
    const int n = 1100000;
    // The late range is half-open: from n - 1 to n it holds one point, the last.
    QTest::newRow("only the last point late, 1 100 000 points") << n << 0.0 << n - 1 << n << -1 << false;
    QTest::newRow("only the first point late, 1 100 000 points") << n << 0.0 << 0 << 1 << -1 << false;
    QTest::newRow("late from the middle on, 1 100 000 points") << n << 0.0 << n / 2 << n << -1 << false;
    // The gap lies at index 800 000, so the points before it match and those after it are a sample
    // off.
    QTest::newRow("a gap in B, 1 100 000 points") << n << 0.0 << 0 << 0 << n - 300000 << false;
    QTest::newRow("1 100 000 points on one base") << n << 0.004 << 0 << 0 << -1 << true;
}

void TestArithmetic::otherTimeBases()
{
    QFETCH(int, n);
    QFETCH(double, shift);
    QFETCH(int, lateFrom);
    QFETCH(int, lateTo);
    QFETCH(int, gapAt);
    QFETCH(bool, combined);
    // Set up before the run so that a message raised by it is recorded here.
    ScriptedPrompt prompt;
    QVector<QPointF> pa, pb;
    for (int i = 0; i < n; ++i) {
        pa << QPointF(i * 0.01, ramp(i));
        // Leaving the point out, rather than changing its time, moves each later point of B down
        // by one position. With gapAt = -1 nothing is skipped.
        if (i != gapAt)
            pb << QPointF(i * 0.01 + shift + (i >= lateFrom && i < lateTo ? 0.006 : 0.0), twice(i));
    }
    DataSeries a;
    a.setData(pa);
    DataSeries b;
    b.setData(pb);
    DataSeries::DataMap map{{"A", &a}, {"B", &b}};
    DataArithmeticOperation op;
    op.setAvailableHeaders({"A", "B"}, 1);
    choose(op.optionsWidget(), "A", "-", "B");
    operationData data;
    data.dataMap = &map;
    op.run(data);
    // An accepted pair gives one series as long as the shorter input, and no message.
    if (combined) {
        QCOMPARE(data.series.size(), 1);
        QCOMPARE(data.series.first().size(), std::min(pa.size(), pb.size()));
        QCOMPARE(prompt.count(QStringLiteral("message")), 0);
        return;
    }
    // A refusal must be complete: no partial series, and no header without a series.
    QVERIFY(data.series.isEmpty());
    QVERIFY(data.headers.isEmpty());
    // The waiting form of the comparison runs the event loop, so a message that comes after run()
    // has returned still counts.
    QTRY_COMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY(prompt.asked().first().text.contains(QStringLiteral("different time bases")));
}

void TestArithmetic::addCalculationOnlyInBatches()
{
    DataArithmeticOperation op;
    op.setHeaders({"A", "B"});
    QWidget* form = op.optionsWidget();
    auto* extra = form->findChild<QPushButton*>(QStringLiteral("pb_extraOperation"));
    // The form is never shown in this test, so isVisible() would be false for all its widgets.
    // isHidden() tells whether a widget was itself hidden explicitly.
    QVERIFY(extra->isHidden());
    QVERIFY(form->findChild<QComboBox*>(QStringLiteral("cb_operand_3"))->isHidden());
    // The batch form is the same widget, not a second one. Asking for it is what reveals the
    // button for the extra calculation.
    QCOMPARE(op.batchOptionsWidget(), form);
    QVERIFY(!extra->isHidden());
    // The button works as a toggle: the first click adds the second calculation and its operand
    // box, the next one removes it again. Its text names what the next click will do.
    extra->click();
    QVERIFY(op.extraCalculation());
    QCOMPARE(extra->text(), QStringLiteral("Remove Extra Calculation"));
    QVERIFY(!form->findChild<QComboBox*>(QStringLiteral("cb_operand_3"))->isHidden());
    extra->click();
    QCOMPARE(extra->text(), QStringLiteral("Add Calculation"));
    QVERIFY(!op.extraCalculation());
}

void TestArithmetic::typedOutputName()
{
    DataSeries a = trace(10, 0.1, 0.0, ramp);
    DataSeries b = trace(10, 0.1, 0.0, twice);
    DataSeries::DataMap map{{"A", &a}, {"B", &b}};
    DataArithmeticOperation op;
    op.setAvailableHeaders({"A", "B"}, 1);
    QWidget* form = op.optionsWidget();
    choose(form, "A", QString(QChar(0x00F7)), "B");
    // Ticking the box unlocks the name field, which is disabled by default.
    form->findChild<QCheckBox*>(QStringLiteral("cb_modifyName"))->setChecked(true);
    auto* line = form->findChild<QLineEdit*>(QStringLiteral("line_outputName"));
    QVERIFY(line->isEnabled());
    line->setText(QStringLiteral("ratio"));
    // setText() does not emit editingFinished, which a user triggers with Enter or by leaving the
    // field, so it is emitted by hand.
    emit line->editingFinished();
    // Later edits of the formula leave a typed name alone.
    form->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_mul1"))->setValue(3.0);
    QCOMPARE(op.outputName(), QStringLiteral("ratio"));
    operationData data;
    data.dataMap = &map;
    op.run(data);
    // The typed name has to reach both places, the header list of the run and the series itself.
    QCOMPARE(data.headers, QStringList{"ratio"});
    QCOMPARE(data.series.first().getHeader(), QStringLiteral("ratio"));
}

void TestArithmetic::batchWritesCalculatedFile()
{
    const QString input = mDir->filePath(QStringLiteral("mouse1.orvex"));
    // B runs opposite to A, so swapped operands or a constant applied to the wrong one would give
    // other values.
    fixtures::writeAnalysisFile(input, fixtures::seconds(5), {{"A", {1, 2, 3, 4, 5}}, {"B", {5, 4, 3, 2, 1}}});
    auto op = QSharedPointer<DataArithmeticOperation>::create();
    op->setHeaders({"A", "B"});
    choose(op->batchOptionsWidget(), "A", "-", "B", 2.0, 1.0);
    QStringList reports;
    // A direct connection runs the lambda inside the emitting call, whichever thread that is, so
    // the list needs no event loop to fill up. Using the operation as context ends the connection
    // with it.
    connect(op.data(), &Operation::sendErrorFile, op.data(), [&reports](QString f, QString t) { reports << f + t; },
            Qt::DirectConnection);
    OperationQueue queue;
    queue.setOperations({op});
    queue.setFileCount(1);
    // The checks follow immediately, so the batch must have finished by the time this call
    // returns.
    queue.startBatchForFilenames({input});
    QVERIFY(reports.isEmpty());
    const QString out = mDir->filePath(QStringLiteral("mouse1_Calculated.orvex"));
    QVERIFY(QFileInfo::exists(out));
    QStringList groups = fixtures::memberNames(out, QStringLiteral("/Traces"));
    // Apart from the time entry, the result must be the sole member: the operands A and B are not
    // copied to the output.
    groups.removeAll(QStringLiteral("Time(s)"));
    QVERIFY2(groups == QStringList{"(A * 2) - (B * 1)"}, qPrintable(groups.join('|') + " in " + QDir(mDir->path()).entryList().join('|')));
    // The trace is stored as a dataset inside a group of the same name, hence the repeated path.
    // The first value is 1 * 2 - 5 * 1 = -3 and the last 5 * 2 - 1 * 1 = 9.
    QCOMPARE(fixtures::readDoubles(out, QStringLiteral("/Traces/(A * 2) - (B * 1)/(A * 2) - (B * 1)")),
             (QVector<double>{-3, 0, 3, 6, 9}));
}

void TestArithmetic::batchLackingThirdOperand()
{
    const QString input = mDir->filePath(QStringLiteral("rec.orvex"));
    fixtures::writeAnalysisFile(input, fixtures::seconds(3), {{"A", {1, 2, 3}}, {"B", {1, 1, 1}}});
    auto op = QSharedPointer<DataArithmeticOperation>::create();
    // The form offers C although the file has just A and B, as can happen when a batch mixes files
    // with different traces.
    op->setHeaders({"A", "B", "C"});
    QWidget* form = op->batchOptionsWidget();
    // The extra calculation has to be switched on, since the third operand matters only with it.
    form->findChild<QPushButton*>(QStringLiteral("pb_extraOperation"))->click();
    choose(form, "A", "-", "B");
    pick(form, "cb_operand_3", QStringLiteral("C"));
    QStringList reports;
    connect(op.data(), &Operation::sendErrorFile, op.data(), [&reports](QString f, QString t) { reports << f + "|" + t; },
            Qt::DirectConnection);
    OperationQueue queue;
    queue.setOperations({op});
    queue.setFileCount(1);
    queue.startBatchForFilenames({input});
    // Exactly one report for the file, with the reason "header" after the separator.
    QCOMPARE(reports, QStringList{input + QStringLiteral("|header")});
    // The first calculation has both its operands, yet no file is written: a file lacking one
    // operand gives no partial output.
    QVERIFY(!QFileInfo::exists(mDir->filePath(QStringLiteral("rec_Calculated.orvex"))));
}

void TestArithmetic::plugin()
{
    QPluginLoader loader(binDir() + QStringLiteral("/plugins/Sumvane.so"));
    // Metadata can be read without loading the library, so these checks do not depend on
    // instance().
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral("com.orvexoptics.Sumvane"));
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("Sumvane"));
    // The whole object is compared, so an additional or missing key fails as well as a wrong
    // value.
    QCOMPARE(meta.value(QStringLiteral("MetaData")).toObject(),
             QJsonObject({{QStringLiteral("name"), QStringLiteral("Sumvane")}, {QStringLiteral("version"), QStringLiteral("1.2")}}));
    QObject* instance = loader.instance();
    QVERIFY(instance);
    QVERIFY(instance->qt_metacast("DataArithmeticInterface"));
    QVERIFY(instance->qt_metacast(DataArithmeticInterface_iid));
    // qt_metacast() returns a void pointer already adjusted to the interface, so static_cast is
    // correct here. With multiple inheritance the interface need not lie at the address of the
    // QObject.
    auto* p = static_cast<ProcessingPluginInterface*>(instance->qt_metacast(ProcessingPluginInterface_iid));
    QVERIFY(p);
    const QList<QToolButton*> buttons = p->buttons();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons.at(0)->text(), QStringLiteral("Arithmetics"));
    QCOMPARE(buttons.at(1)->text(), QStringLiteral("Decimation"));
    for (QToolButton* b : buttons) {
        QVERIFY(!b->icon().isNull());
        // The action belongs to the plug-in instance and not to the button, so deleting the
        // buttons below leaves the actions alive.
        QCOMPARE(b->actions().first()->parent(), instance);
    }
    qDeleteAll(buttons);
    QVERIFY(p->createOperation(QStringLiteral("Arithmetics"))->inherits("DataArithmeticOperation"));
    QVERIFY(p->createOperation(QStringLiteral("Decimation"))->inherits("DecimationOperation"));
    // Operation names are case-sensitive: the lower-case spelling gives a null operation, not the
    // nearest match.
    QVERIFY(!p->createOperation(QStringLiteral("arithmetics")));
    QVERIFY(!p->createOperation(QStringLiteral("decimation")));
}

void TestArithmetic::analyzerShowsBothButtons()
{
    const QString folder = mDir->filePath(QStringLiteral("plugins"));
    QDir().mkpath(folder);
    // The plug-in is copied into a new, otherwise empty folder, so the count of one below does not
    // depend on what else has been built.
    QVERIFY(QFile::copy(binDir() + QStringLiteral("/plugins/Sumvane.so"), folder + QStringLiteral("/Sumvane.so")));
    Lumetto lumetto;
    // The folder has to be set before initialize(), or the analyzer would not look in the test's
    // own folder.
    lumetto.setPluginFolder(folder);
    lumetto.initialize();
    // Declared after the analyzer, the widget is destroyed before it, in reverse order of
    // declaration.
    QScopedPointer<QWidget> widget(lumetto.createWidget(nullptr));
    QCOMPARE(lumetto.plugins().size(), 1);
    QStringList texts;
    // The buttons are looked up anywhere below the view, so the test does not depend on the layout
    // that holds them.
    for (QToolButton* b : lumetto.view()->findChildren<QToolButton*>())
        texts << b->text();
    QVERIFY(texts.contains(QStringLiteral("Arithmetics")));
    QVERIFY(texts.contains(QStringLiteral("Decimation")));
}

void TestArithmetic::pressOnTheTextOpensTheList()
{
    DataArithmeticOperation op;
    op.setHeaders({"A", "B"});
    QWidget* form = op.optionsWidget();
    // A popup needs a parent window that is really on screen, so the form is shown and the test
    // waits for it to be exposed.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto* box = form->findChild<QComboBox*>(QStringLiteral("cb_operand_1"));
    QLineEdit* text = box->lineEdit();
    // The box is editable to get a line edit whose text can be centred. Read-only keeps the user
    // from typing an operand that does not exist.
    QVERIFY(text && text->isReadOnly());
    QCOMPARE(text->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // A press on the centred text opens the list and goes no further.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The press goes straight to the line edit, not to the box, since that is the widget under the
    // mouse when the text is clicked.
    QVERIFY(QApplication::sendEvent(text, &press));
    // Showing and hiding a popup can take several turns of the event loop, so both are polled, for
    // up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(box->view()->isVisible(), 10000);
    box->hidePopup();
    QTRY_VERIFY_WITH_TIMEOUT(!box->view()->isVisible(), 10000);
    // A disabled box stays shut.
    box->setEnabled(false);
    QMouseEvent again(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &again);
    // An absence cannot be polled for. The short wait gives a popup that opens late the time to
    // appear before the check.
    QTest::qWait(50);
    QVERIFY(!box->view()->isVisible());
    form->hide();
}

// With the widgets module in use this macro creates a QApplication, which the forms in these tests
// need.
QTEST_MAIN(TestArithmetic)
#include "test_arithmetic.moc"
